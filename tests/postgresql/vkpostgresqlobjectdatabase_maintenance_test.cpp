#include "vkpostgresqlobjectdatabase.h"

#include "contentschema.h"
#include "testrows.h"
#include "testserver.h"
#include "testtreerows.h"
#include "tables/vkdbcontentfolderscache.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <pqxx/nontransaction>

#include <functional>
#include <memory>

// Maintenance and service control: a lost connection and the way back, vacuum, rebuild,
// and starting and stopping the service, on a given server and on a private cluster.

namespace
{
void cacheOneFolder()
{
    VkDBTestFolderTable* folder = new VkDBTestFolderTable;
    folder->setRowID(12);
    vkContentFolderCacheInsert({VkDBObjectBasePtr(folder)});
}

// The first lines of what was logged, after checking that the host got the same.
QStringList loggedFirstLines(const TestLogCapture& capture)
{
    const QStringList messages = capture.loggedMessages();
    EXPECT_EQ(messages.size(), capture.logLines().size()) << capture.dump();
    EXPECT_EQ(messages, capture.hostMessages()) << capture.dump();
    QStringList lines;
    for (const QString& message : messages)
        lines << firstLine(message);
    return lines;
}

QString noteTextsOf(pqxx::connection& connection)
{
    return queryColumn(connection, "SELECT \"fldText\" FROM \"tblTestNote\" ORDER BY \"RecID\";")
        .join(QLatin1Char(','));
}

void setOnSession(pqxx::connection& connection, const std::string& statement)
{
    pqxx::nontransaction set(connection);
    set.exec(statement);
}

VkDBTestNoteTable* newNote(const QString& text)
{
    VkDBTestNoteTable* note = new VkDBTestNoteTable;
    note->data()->text.value = text;
    return note;
}
} // namespace

// ---- A server named by ConnectionURI -------------------------------------------------------------

class GivenServerService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        server = SharedTestServer::instance();
        ASSERT_NE(server, nullptr) << SharedTestServer::unavailableReason().toStdString();
        base = server->createDatabase();
        QObject::connect(db.get(), &VkPostgreSQLObjectDatabase::connectionLost, [this] { ++lost; });
    }

    void TearDown() override { vkContentFolderCacheClear(); }

    bool initWith(const QList<IVkDBObject*>& prototypes, const QMap<QString, QVariant>& changes = {})
    {
        for (IVkDBObject* prototype : prototypes)
            EXPECT_TRUE(db->registerObject(prototype));
        QMap<QString, QVariant> options{{QStringLiteral("ConnectionURI"), QString::fromUtf8(base->url())}};
        for (auto change = changes.begin(); change != changes.end(); ++change)
            options[change.key()] = change.value();
        return db->init(options);
    }

    // Ends the object's session from the server's side, as a server restart would.
    void terminateSessions()
    {
        execute(server->adminUrl(),
                QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                               "WHERE usename = '%1';")
                    .arg(base->role()));
    }

    QStringList sql(const QString& query) { return queryColumn(base->url(), query); }

    SharedTestServer* server = nullptr;
    std::unique_ptr<TestServerDatabase> base;
    std::unique_ptr<VkPostgreSQLObjectDatabase> db{new VkPostgreSQLObjectDatabase};
    std::unique_ptr<TestLogCapture> capture{new TestLogCapture(db.get())};
    int lost = 0;
};

TEST_F(GivenServerService, LostConnectionClosesOnceSilencesEveryOperationAndStartServiceBringsItBack)
{
    ASSERT_TRUE(initWith(QList<IVkDBObject*>{new VkDBTestTargetTable, new VkDBTestAllKindsTable,
                                             new VkDBTestFolderTable, new VkDBTestNoteTable}
                         + registryPrototypes()))
        << capture->dump();
    VkDBTestNoteTable note;
    note.data()->text.value = QStringLiteral("kept");
    ASSERT_TRUE(db->insert(&note)) << capture->dump();
    cacheOneFolder();

    terminateSessions();
    note.data()->text.value = QStringLiteral("changed");
    EXPECT_FALSE(db->update(&note));
    const QStringList messages = loggedFirstLines(*capture);
    ASSERT_EQ(messages.size(), 1) << capture->dump();
    // libpqxx's own text: the server's farewell is lost with the connection.
    EXPECT_EQ(messages.first(), QStringLiteral("db error: Could not obtain client encoding: not connected."))
        << capture->dump();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(db->curDBConnection(), nullptr);
    EXPECT_EQ(db->getQuery(), nullptr);
    EXPECT_EQ(vkContentFolderCacheSize(), 0) << "the folder cache survived the lost connection";

    // Until the host restarts the service, every operation answers nothing and says nothing.
    capture->clear();
    VkDBTestFolderTable folder;
    folder.setRowID(1);
    VkDBTestAllKindsTable linking;
    VkDBSelect select;
    select.resultOnlyCol(QStringLiteral("1"), true);
    VkDBCriteria none;
    bool created = false;
    const struct
    {
        const char* name;
        std::function<bool()> answersNothing;
    } operations[] = {
        {"insert", [&] { return !db->insert(&note); }},
        {"insertDirect", [&] { return !db->insertDirect(&note); }},
        {"insertAll", [&] { return !db->insertAll({newNote("x")}, false); }},
        {"update", [&] { return !db->update(&note); }},
        {"updateAll", [&] { return !db->updateAll({newNote("x")}); }},
        {"updateByCriteria", [&] { return !db->updateByCriteria("fldText", "''", &note, none); }},
        {"deleteObject", [&] { return !db->deleteObject(&note); }},
        {"deleteByCriteria", [&] { return !db->deleteByCriteria(&note, none); }},
        {"deleteTableData", [&] { return !db->deleteTableData(&note); }},
        {"fetch", [&] { return !db->fetch(&note); }},
        {"fetchByFindFields", [&] { return !db->fetchByFindFields(&folder); }},
        {"fetchOrCreateByFindFields", [&] { return !db->fetchOrCreateByFindFields(&folder, &created); }},
        {"fetchHierarchical",
         [&] { return db->fetchHierarchical(&folder, IVkObjectDatabase::ToChildren, true).isEmpty(); }},
        {"selectSingleColumn", [&] { return db->selectSingleColumn(select).isEmpty(); }},
        {"select of values", [&] { return db->select(select).isEmpty(); }},
        {"select by value", [&] { return db->select(&note, &note.data()->text, QStringLiteral("kept")).isEmpty(); }},
        {"criteria select", [&] { return db->select(&note, none, VkDBIndex(), -1, 0).isEmpty(); }},
        {"select form", [&] { return db->select(&note, select, false).isEmpty(); }},
        {"modifyingSelect", [&] { return db->modifyingSelect(&folder, select, true).isEmpty(); }},
        {"selectWithReferences",
         [&] { return db->selectWithReferences(&linking, none, VkDBIndex(), -1, 0).isEmpty(); }},
        {"serverVersion", [&] { return !db->serverVersion().isValid(); }},
        {"vacuum", [&] { return !db->vacuum(); }},
        {"createTable", [&] { return !db->createTable(&note); }},
    };
    for (const auto& operation : operations)
        EXPECT_TRUE(operation.answersNothing()) << operation.name;
    EXPECT_TRUE(capture->logLines().isEmpty()) << "a closed object logged:\n" << capture->dump();
    EXPECT_EQ(lost, 1) << "connectionLost was emitted again";

    cacheOneFolder();
    db->startService();
    ASSERT_NE(db->curDBConnection(), nullptr) << capture->dump();
    EXPECT_NE(db->getQuery(), nullptr);
    EXPECT_EQ(vkContentFolderCacheSize(), 0) << "startService left the folder cache";
    note.data()->text.value = QStringLiteral("changed");
    EXPECT_TRUE(db->update(&note)) << "the statements were not defined again\n" << capture->dump();
    EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" ORDER BY \"RecID\";"), (QStringList{"welcome", "changed"}));
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

TEST_F(GivenServerService, ServiceControlOnAGivenServerOnlyClosesAndReconnects)
{
    ASSERT_TRUE(initWith(QList<IVkDBObject*>{new VkDBTestNoteTable} + registryPrototypes())) << capture->dump();
    pqxx::connection* first = db->curDBConnection();
    db->startService();
    EXPECT_EQ(db->curDBConnection(), first) << "an open object was connected again";
    EXPECT_FALSE(db->vacuum()) << "a given server is not ours to vacuum";

    cacheOneFolder();
    EXPECT_FALSE(db->stopService(VkPostgreSQLObjectDatabase::StopFast, true, 0)) << "stopping an open object";
    EXPECT_EQ(db->curDBConnection(), nullptr);
    EXPECT_EQ(vkContentFolderCacheSize(), 0) << "stopService left the folder cache";
    EXPECT_TRUE(db->stopService(VkPostgreSQLObjectDatabase::StopFast, true, 0)) << "stopping a closed object";

    db->startService();
    ASSERT_NE(db->curDBConnection(), nullptr) << capture->dump();
    std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("after")));
    EXPECT_TRUE(db->insert(note.get())) << capture->dump();
    EXPECT_EQ(sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                  "AND pid <> pg_backend_pid();"),
              QStringList{"1"})
        << "the server was touched or a session was left behind";
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

TEST_F(GivenServerService, RebuildLeavesAWorkingEmptySchemaWhetherOpenOrClosed)
{
    ASSERT_TRUE(initWith({new VkDBTestNoteTable, new VkDBTestTargetTable})) << capture->dump();
    for (const bool open : {true, false}) {
        std::unique_ptr<VkDBTestNoteTable> mine(newNote(QStringLiteral("mine")));
        ASSERT_TRUE(db->insert(mine.get())) << capture->dump();
        sql("CREATE TABLE vkcontent.extra (x int); SELECT 1;");
        if (!open)
            db->close();

        ASSERT_TRUE(db->rebuild()) << (open ? "open" : "closed") << "\n" << capture->dump();
        ASSERT_NE(db->curDBConnection(), nullptr) << (open ? "open" : "closed");
        EXPECT_EQ(noteTextsOf(*db->curDBConnection()), QStringLiteral("welcome")) << (open ? "open" : "closed");
        EXPECT_TRUE(sql("SELECT table_name FROM information_schema.tables WHERE table_schema = 'vkcontent' "
                        "AND table_name = 'extra';")
                        .isEmpty())
            << (open ? "open" : "closed") << ": the old schema survived";
        VkDBTestTargetTable target;
        target.setName(QStringLiteral("new"));
        bool created = false;
        EXPECT_TRUE(db->fetchOrCreateByFindFields(&target, &created) && created)
            << (open ? "open" : "closed") << ": the functions are missing\n"
            << capture->dump();
    }
    EXPECT_EQ(sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                  "AND pid <> pg_backend_pid();"),
              QStringList{"1"})
        << "the temporary connection was left open";
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

TEST_F(GivenServerService, RebuildFailuresAreLoggedWithTheRebuildPrefix)
{
    ASSERT_TRUE(initWith({new VkDBTestNoteTable})) << capture->dump();
    terminateSessions();
    EXPECT_FALSE(db->rebuild());
    EXPECT_EQ(loggedFirstLines(*capture),
              QStringList{"rebuild error: Could not obtain client encoding: not connected."})
        << capture->dump();
    EXPECT_EQ(db->curDBConnection(), nullptr) << "a lost connection left the object open";
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestNote\";"), QStringList{"1"}) << "the schema went nevertheless";

    // Closed, with nothing listening at the URL.
    capture.reset();
    db.reset();
    db.reset(new VkPostgreSQLObjectDatabase);
    capture.reset(new TestLogCapture(db.get()));
    QMap<QString, QVariant> options{
        {"ConnectionURI", QStringLiteral("postgresql://nobody:secret@localhost:%1/none").arg(freeLoopbackPort())},
        {"InitOnly", true}};
    ASSERT_TRUE(db->init(options));
    EXPECT_FALSE(db->rebuild());
    const QStringList messages = loggedFirstLines(*capture);
    ASSERT_EQ(messages.size(), 1) << capture->dump();
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("rebuild error: "))) << capture->dump();
    EXPECT_TRUE(messages.first().contains(QStringLiteral("Connection refused"))) << capture->dump();
    EXPECT_EQ(capture->dump().find("secret"), std::string::npos) << "the URL's password was logged";
}

// ---- The private cluster ---------------------------------------------------------------------------

class PrivateClusterService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override { vkContentFolderCacheClear(); }

    bool initWith(const QList<IVkDBObject*>& prototypes)
    {
        for (IVkDBObject* prototype : prototypes)
            EXPECT_TRUE(db->registerObject(prototype));
        QMap<QString, QVariant> options = folder.options();
        return db->init(options);
    }

    // A session of the cluster's role on the object's database.
    QByteArray url() { return db->getConnStr(QString()); }
    QStringList sql(const QString& query) { return queryColumn(url(), query); }

    TestClusterFolder folder;
    std::unique_ptr<VkPostgreSQLObjectDatabase> db{new VkPostgreSQLObjectDatabase};
    std::unique_ptr<TestLogCapture> capture{new TestLogCapture(db.get())};
};

TEST_F(PrivateClusterService, VacuumRunsWithoutTimeOutAndRestoresItAfterwards)
{
    ASSERT_TRUE(initWith({new VkDBTestNoteTable})) << capture->dump();
    pqxx::connection& session = *db->curDBConnection();
    execute(url(), "ALTER SYSTEM SET log_statement = 'all';");
    execute(url(), "SELECT pg_reload_conf();");
    QElapsedTimer waited;
    waited.start();
    while (queryColumn(session, "SHOW log_statement;") != QStringList{"all"} && waited.elapsed() < 10000)
        QThread::msleep(20);

    QFile log(folder.clusterDir() + QStringLiteral("/dblog.txt"));
    const qint64 logged = log.size();
    ASSERT_TRUE(db->vacuum()) << capture->dump();
    ASSERT_TRUE(log.open(QIODevice::ReadOnly | QIODevice::Text));
    log.seek(logged);
    QStringList statements;
    const QRegularExpression statement(QStringLiteral("LOG:  statement: (.*)$"));
    for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = statement.match(line);
        if (match.hasMatch())
            statements << match.captured(1);
    }
    EXPECT_EQ(statements,
              (QStringList{"SET statement_timeout TO 0;", "VACUUM (FULL,FREEZE,ANALYZE)",
                           "REINDEX DATABASE \"Content\";", "SET statement_timeout TO 300000;"}))
        << statements.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(queryColumn(session, "SHOW statement_timeout;"), QStringList{"5min"});
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();

    // A table in use keeps the compaction waiting until the session's lock time-out.
    setOnSession(session, "SET lock_timeout TO 200;");
    {
        TestTableLock inUse(url(), QStringLiteral("tblTestNote"), QStringLiteral("ACCESS SHARE"));
        EXPECT_FALSE(db->vacuum());
    }
    EXPECT_EQ(loggedFirstLines(*capture),
              QStringList{"DB Vacuum Internal error: ERROR:  canceling statement due to lock timeout"})
        << capture->dump();
    EXPECT_EQ(queryColumn(session, "SHOW statement_timeout;"), QStringList{"0"})
        << "the time-out is left at 0 after a failed step until the next open";

    capture->clear();
    db->close();
    EXPECT_FALSE(db->vacuum());
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

TEST_F(PrivateClusterService, RebuildLeavesAWorkingEmptySchema)
{
    ASSERT_TRUE(initWith({new VkDBTestNoteTable, new VkDBTestTargetTable})) << capture->dump();
    std::unique_ptr<VkDBTestNoteTable> mine(newNote(QStringLiteral("mine")));
    ASSERT_TRUE(db->insert(mine.get())) << capture->dump();
    sql("CREATE TABLE vkcontent.extra (x int); SELECT 1;");

    ASSERT_TRUE(db->rebuild()) << capture->dump();
    EXPECT_TRUE(serverRunsIn(folder.clusterDir()));
    ASSERT_NE(db->curDBConnection(), nullptr);
    EXPECT_EQ(noteTextsOf(*db->curDBConnection()), QStringLiteral("welcome"));
    EXPECT_TRUE(sql("SELECT table_name FROM information_schema.tables WHERE table_name = 'extra';").isEmpty())
        << "the old cluster survived";
    VkDBTestTargetTable target;
    target.setName(QStringLiteral("new"));
    bool created = false;
    EXPECT_TRUE(db->fetchOrCreateByFindFields(&target, &created) && created) << capture->dump();
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

TEST_F(PrivateClusterService, StopServiceStopsTheServerAndStartServiceBringsItBack)
{
    ASSERT_TRUE(initWith(QList<IVkDBObject*>{new VkDBTestNoteTable} + registryPrototypes())) << capture->dump();
    const QString dir = folder.clusterDir();
    EXPECT_FALSE(db->stopService(3, true, 0)) << "an unknown stop mode";
    EXPECT_NE(db->curDBConnection(), nullptr) << "an unknown stop mode closed the object";

    pqxx::connection* first = db->curDBConnection();
    db->startService();
    EXPECT_EQ(db->curDBConnection(), first) << "an open object with a running server was opened again";

    cacheOneFolder();
    EXPECT_TRUE(db->stopService(VkPostgreSQLObjectDatabase::StopFast, true, 0)) << capture->dump();
    EXPECT_EQ(db->curDBConnection(), nullptr);
    EXPECT_FALSE(serverRunsIn(dir)) << "the server still runs";
    EXPECT_EQ(vkContentFolderCacheSize(), 0) << "stopService left the folder cache";
    EXPECT_TRUE(db->stopService(VkPostgreSQLObjectDatabase::StopFast, true, 0)) << "nothing left to stop";

    cacheOneFolder();
    db->startService();
    ASSERT_NE(db->curDBConnection(), nullptr) << capture->dump();
    EXPECT_TRUE(serverRunsIn(dir));
    EXPECT_EQ(vkContentFolderCacheSize(), 0) << "startService left the folder cache";
    std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("after restart")));
    EXPECT_TRUE(db->insert(note.get())) << capture->dump();

    // A server that went away under the open object is started again.
    ASSERT_EQ(runPgCtl({"stop", "-w", "-D", dir, "-m", "fast"}), 0);
    db->startService();
    ASSERT_NE(db->curDBConnection(), nullptr) << capture->dump();
    EXPECT_TRUE(serverRunsIn(dir));
    EXPECT_EQ(noteTextsOf(*db->curDBConnection()), QStringLiteral("welcome,after restart"));
    std::unique_ptr<VkDBTestNoteTable> again(newNote(QStringLiteral("again")));
    EXPECT_TRUE(db->insert(again.get())) << capture->dump();
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

TEST_F(PrivateClusterService, ClosingStopsTheServerOnlyWhenNoOtherClientIsConnected)
{
    ASSERT_TRUE(initWith({new VkDBTestNoteTable})) << capture->dump();
    const QString dir = folder.clusterDir();
    {
        TestConnection otherClient(url());
        capture.reset();
        db.reset();
        EXPECT_TRUE(serverRunsIn(dir)) << "the server was stopped under another client";
    }

    db.reset(new VkPostgreSQLObjectDatabase);
    capture.reset(new TestLogCapture(db.get()));
    ASSERT_TRUE(initWith({new VkDBTestNoteTable})) << capture->dump();
    const std::string log = capture->dump();
    capture.reset();
    db.reset();
    EXPECT_TRUE(waitUntilServerStopped(dir)) << "the server kept running without clients\n" << log;
}
