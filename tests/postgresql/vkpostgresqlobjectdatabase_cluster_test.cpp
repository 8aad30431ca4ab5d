/*
 * Takes a VkPostgreSQLObjectDatabase through opening, closing, freeing, moving and rebuilding its
 * cluster, and compares the files in the cluster folder, the pg_ctl calls and the running server
 * with what is expected. Tests on PrivateCluster work with a real server. Those on
 * PrivateClusterFolder do without one by passing InitOnly. RecordingControlProgram puts a shell
 * script in the place of pg_ctl through the PgBin option, so that exact command lines and failures
 * can be checked. Closing ends the object's session but leaves the server up, so tests that need
 * it down free the resources and wait.
 */
#include "vkpostgresqlobjectdatabase.h"

#include "contentschema.h"
#include "testserver.h"
#include "testtreerows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The private cluster: what the object creates, configures, starts and stops in its
// cluster folder, checked in the folder and on the running server.

namespace
{
// The object keeps the role's password in this file inside the cluster folder. Tests read it to
// see whether a cluster was initialised again, since a new initialisation brings a new password.
const QString rolePasswordFile = QStringLiteral("vkcms_role_password");

// A file that cannot be opened gives an empty list, just as an empty file does.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

// Reads the bytes as they are, without text conversion, so two results can be compared to see
// whether a file changed at all.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed assertion leaves this helper but not the test that called it. Existing content is
// replaced, not appended to.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

std::string join(const QStringList& list)
{
    return list.join(QStringLiteral("\n")).toStdString();
}

// The line right after the first line that starts with the sample, or a note that none is.
QString lineAfter(const QStringList& lines, const QString& sample)
{
    // The loop stops one line before the end because a match on the last line has nothing after
    // it. This condition also covers an empty list.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines.at(i).startsWith(sample))
            return lines.at(i + 1);
    }
    return QStringLiteral("<no line starting with ") + sample + QLatin1Char('>');
}

QStringList linesStartingWith(const QStringList& lines, const QString& start)
{
    QStringList found;
    for (const QString& line : lines) {
        if (line.startsWith(start))
            found << line;
    }
    return found;
}

// The methods of pg_hba.conf by connection type.
QMap<QString, QSet<QString>> authenticationMethods(const QStringList& lines)
{
    QMap<QString, QSet<QString>> methods;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.isEmpty() || fields.first().startsWith(QLatin1Char('#')))
            continue;
        methods[fields.first()].insert(fields.last());
    }
    return methods;
}
} // namespace

class PrivateCluster : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(folder.isValid());
    }

    // The changes override the folder's own options. A test may call this several times on the
    // same object, which then opens again with the new options.
    bool initWith(const QMap<QString, QVariant>& changes = {})
    {
        QMap<QString, QVariant> options = folder.options();
        for (auto change = changes.begin(); change != changes.end(); ++change)
            options[change.key()] = change.value();
        return db->init(options);
    }

    // Runs a query as the cluster's role on the object's database.
    QStringList sql(const QString& query, const QString& database = QString())
    {
        return queryColumn(db->getConnStr(database), query);
    }

    // Reads the file anew on each call, so after a rebuild it gives the password of the new
    // cluster.
    QString password() const
    {
        return QString::fromUtf8(fileContent(folder.clusterDir() + QLatin1Char('/') + rolePasswordFile));
    }

    // Frees the resources, which stops the server without waiting, and waits for the stop.
    void freeAndWaitForStop()
    {
        db->close();
        db->freeResources();
        // The wait matters to callers that go on to change files in the folder or to start a
        // server there again, which must not overlap with a server still shutting down.
        ASSERT_TRUE(waitUntilServerStopped(folder.clusterDir())) << "the server did not stop\n" << capture->dump();
    }

    // Members are destroyed in reverse order: the log capture goes before the database object it
    // was built on, and that object before the folder its server works in. Keep this order when
    // adding members.
    TestClusterFolder folder;
    std::unique_ptr<VkPostgreSQLObjectDatabase> db{new VkPostgreSQLObjectDatabase};
    std::unique_ptr<TestLogCapture> capture{new TestLogCapture(db.get())};
};

TEST_F(PrivateCluster, FirstOpenInitialisesConfiguresAndStartsTheClusterFolder)
{
    ASSERT_TRUE(initWith()) << capture->dump();
    const QString dir = folder.clusterDir();
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/PG_VERSION")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/dblog.txt")));
    EXPECT_TRUE(serverRunsIn(dir));
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();

    const QStringList config = fileLines(dir + QStringLiteral("/postgresql.conf"));
    // Each pair names a commented sample line of the server's configuration file and the setting
    // expected directly below it. The sample line itself stays.
    const QPair<QString, QString> edits[] = {
        {"#port", QStringLiteral("port = %1").arg(folder.port())},
        {"#synchronous_commit", "synchronous_commit = off"},
        {"#checkpoint_completion_target", "checkpoint_completion_target = 0.8"},
        {"#work_mem", "work_mem = 32MB"},
        {"#effective_cache_size", "effective_cache_size = 512MB"},
        {"#listen_addresses", "listen_addresses = 'localhost'"},
        {"#unix_socket_directories", "unix_socket_directories = ''"},
    };
    for (const auto& edit : edits)
        EXPECT_EQ(lineAfter(config, edit.first), edit.second) << "after " << edit.first.toStdString();
    // The configuration file of the server used here has no checkpoint_segments sample, so the
    // setting must be left out. Where the sample exists, as in the recorded initdb test further
    // down, it is written.
    EXPECT_TRUE(linesStartingWith(config, QStringLiteral("checkpoint_segments")).isEmpty())
        << "a setting without its sample line was written";

    const QMap<QString, QSet<QString>> methods = authenticationMethods(fileLines(dir + QStringLiteral("/pg_hba.conf")));
    // Local sockets are rejected and TCP connections need a password. Comparing whole sets also
    // catches one leftover line with another method, such as trust.
    EXPECT_EQ(methods.value(QStringLiteral("local")), QSet<QString>{QStringLiteral("reject")});
    EXPECT_EQ(methods.value(QStringLiteral("host")), QSet<QString>{QStringLiteral("md5")});

    // The defaults: database "Content", role "vkcms", a superuser with a password.
    EXPECT_EQ(sql("SELECT current_user || '@' || current_database();"), QStringList{"vkcms@Content"});
    EXPECT_EQ(sql("SELECT rolsuper::text FROM pg_roles WHERE rolname = 'vkcms';"), QStringList{"true"});
    EXPECT_EQ(sql("SELECT pg_encoding_to_char(encoding) || ' ' || datcollate FROM pg_database "
                  "WHERE datname = 'Content';"),
              QStringList{"UTF8 C"});
    EXPECT_EQ(sql("SELECT extname FROM pg_extension WHERE extname = 'citext';"), QStringList{"citext"});
    EXPECT_EQ(sql("SELECT nspname FROM pg_namespace WHERE nspname = 'vkcontent';"), QStringList{"vkcontent"});
    // These settings are stored with the role, so they hold for its later sessions as well. The
    // time-out is in milliseconds: 300 seconds give 300000.
    EXPECT_EQ(sql("SELECT unnest(setconfig) FROM pg_db_role_setting WHERE setrole = 'vkcms'::regrole "
                  "ORDER BY 1;"),
              (QStringList{"search_path=vkcontent, public", "statement_timeout=300000"}));
    EXPECT_EQ(sql("SHOW listen_addresses;"), QStringList{"localhost"});
    EXPECT_EQ(sql("SHOW unix_socket_directories;"), QStringList{""});

    ASSERT_NE(db->curDBConnection(), nullptr);
    ASSERT_NE(db->getQuery(), nullptr);
    pqxx::connection& session = *db->curDBConnection();
    // The server prints 300000 ms as 5min. This asks the object's own session, while the query
    // above read the stored role setting.
    EXPECT_EQ(queryColumn(session, "SHOW statement_timeout;"), QStringList{"5min"});
    EXPECT_EQ(queryColumn(session, "SHOW search_path;"), QStringList{"vkcontent, public"});
    EXPECT_EQ(queryColumn(session, "SHOW standard_conforming_strings;"), QStringList{"on"});

    // Opening an object that is already open succeeds and must keep the session. Code that holds
    // the connection pointer would otherwise be left with a dangling one.
    EXPECT_TRUE(db->open());
    EXPECT_EQ(db->curDBConnection(), &session) << "a second open replaced the connection";
    // Closing drops the connection and the query object together, so both getters return null,
    // while the server goes on running until the resources are freed.
    EXPECT_TRUE(db->close());
    EXPECT_EQ(db->curDBConnection(), nullptr);
    EXPECT_EQ(db->getQuery(), nullptr);
    EXPECT_TRUE(serverRunsIn(dir)) << "close stopped the server";
}

TEST_F(PrivateCluster, RolePasswordIsRandomOwnerOnlyAndNeverShown)
{
    ASSERT_TRUE(initWith()) << capture->dump();
    const QString secret = password();
    // A URL-safe character carries 6 bits, so 22 of them hold 132 bits, whereas 21 would hold 126
    // and miss the 128. The failure text shows the length and not the password itself.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22,}$")).match(secret).hasMatch())
        << "not a URL-safe password of at least 128 bits: " << secret.size() << " characters";
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther
                                            | QFileDevice::ExeOther;
    // The mask holds the group and other bits, so a result of 0 means that nobody but the owner
    // has any access. The owner's own bits are not checked.
    EXPECT_EQ(QFile(folder.clusterDir() + QLatin1Char('/') + rolePasswordFile).permissions() & others, 0);
    // Hidden entries are listed too, so a temporary password file with a leading dot would also be
    // found next to the cluster folder.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    == QStringList{QStringLiteral("ContentCluster")})
        << "initdb's password file was left behind";

    // A failure whose text would carry a statement.
    VkDBTestAllKindsTable orphan;
    EXPECT_FALSE(db->createTable(&orphan));
    // Without a message the search below would have nothing to look through and would pass without
    // having tested anything.
    ASSERT_FALSE(capture->hostMessages().isEmpty());
    const QString shown = QString::fromStdString(capture->dump());
    EXPECT_FALSE(shown.contains(secret)) << "the password was logged";
    EXPECT_FALSE(fileContent(folder.clusterDir() + QStringLiteral("/dblog.txt")).contains(secret.toUtf8()))
        << "the password reached the server log";
    EXPECT_FALSE(fileContent(folder.clusterDir() + QStringLiteral("/postgresql.conf")).contains(secret.toUtf8()));

    // Another cluster gets another password.
    TestClusterFolder other;
    // The capture was built on the old object and has to go before it.
    capture.reset();
    db.reset();
    db.reset(new VkPostgreSQLObjectDatabase);
    QMap<QString, QVariant> options = other.options();
    ASSERT_TRUE(db->init(options));
    EXPECT_NE(QString::fromUtf8(fileContent(other.clusterDir() + QLatin1Char('/') + rolePasswordFile)), secret);
    // The object is destroyed here because the local folder it uses goes away at the end of the
    // test, before the fixture's members do.
    db.reset();
}

TEST_F(PrivateCluster, FreeResourcesStopsTheServerOnlyWithoutOtherClientsAndOnlyOnce)
{
    // Its folder is passed as PgBin, so the object's pg_ctl calls are recorded while a real server
    // still starts and stops.
    TestRecordingPgCtl pgCtl;
    ASSERT_TRUE(pgCtl.isValid());
    ASSERT_TRUE(initWith({{"PgBin", pgCtl.pgBin()}})) << capture->dump();
    const QString dir = folder.clusterDir();
    db->close();
    {
        // The connection lives until the end of this block. While it is open, freeing the
        // resources must not ask for a stop at all.
        TestConnection otherClient(db->getConnStr(QString()));
        db->freeResources();
        EXPECT_TRUE(serverRunsIn(dir)) << "the server was stopped under another client";
    }
    // A smart stop asked for while the client was there would only now end the server,
    // and it refuses new sessions meanwhile.
    EXPECT_TRUE(acceptsConnection(db->getConnStr(QString())))
        << "the server no longer accepts sessions once the other client left";
    EXPECT_EQ(pgCtl.commandLines(QStringLiteral("stop")), QStringList())
        << "a stop was asked for while another client was connected; pg_ctl ran:\n" << join(pgCtl.commandLines());

    db->freeResources();
    // The expected stop uses -W and returns at once, so the test has to wait for the server's end
    // itself.
    ASSERT_TRUE(waitUntilServerStopped(dir)) << capture->dump();
    EXPECT_EQ(pgCtl.commandLines(QStringLiteral("stop")),
              QStringList{QStringLiteral("stop -W -D %1 -s -m smart").arg(dir)})
        << "expected one smart stop without waiting; pg_ctl ran:\n" << join(pgCtl.commandLines());
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();

    // Once stopped by the object, it is not stopped by it again.
    ASSERT_EQ(runPgCtl({"start", "-w", "-D", dir, "-l", dir + "/dblog.txt"}), 0);
    db->freeResources();
    EXPECT_TRUE(serverRunsIn(dir)) << "a second freeResources stopped the server again";
    EXPECT_EQ(pgCtl.commandLines(QStringLiteral("stop")).size(), 1)
        << "a second stop was asked for; pg_ctl ran:\n" << join(pgCtl.commandLines());
}

TEST_F(PrivateCluster, LaterOpenStartsTheServerWithoutInitialisingTheClusterAgain)
{
    ASSERT_TRUE(initWith()) << capture->dump();
    const QString dir = folder.clusterDir();
    const QString secret = password();
    // The table exists only in this database, so it tells later whether the database was kept. The
    // closing SELECT gives queryColumn a row to return.
    sql("CREATE TABLE vkcontent.kept (x int); SELECT 1;");
    freeAndWaitForStop();
    // A file that no server writes: it would be lost if the folder were emptied and initialised
    // again.
    writeFile(dir + QStringLiteral("/marker"), "left alone");

    // The new time-out of 60 seconds must reach the existing role, so settings are renewed on a
    // later open too: 60 becomes 60000 ms, shown as 1min.
    ASSERT_TRUE(initWith({{"TimeOut", 60}})) << capture->dump();
    EXPECT_TRUE(serverRunsIn(dir));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/marker")));
    EXPECT_EQ(password(), secret) << "the cluster was initialised again";
    // An answer of 0 means that the table is still there and empty; in a newly created database
    // the query would fail for want of the table.
    EXPECT_EQ(sql("SELECT count(*) FROM vkcontent.kept;"), QStringList{"0"}) << "the database was created again";
    EXPECT_EQ(sql("SELECT unnest(setconfig) FROM pg_db_role_setting WHERE setrole = 'vkcms'::regrole "
                  "ORDER BY 1;"),
              (QStringList{"search_path=vkcontent, public", "statement_timeout=60000"}));
    EXPECT_EQ(queryColumn(*db->curDBConnection(), "SHOW statement_timeout;"), QStringList{"1min"});
}

TEST_F(PrivateCluster, ServerLogLargerThanTenMiBIsDeletedBeforeTheStart)
{
    ASSERT_TRUE(initWith()) << capture->dump();
    // The first open was needed to create the cluster. The server must be down before its log is
    // replaced, and the size is tested when the object starts it.
    freeAndWaitForStop();
    const QString log = folder.clusterDir() + QStringLiteral("/dblog.txt");
    const struct
    {
        // 10 MiB are 10 * 1024 * 1024 = 10485760 bytes. A log of exactly this size is kept, and
        // one byte more gets it deleted.
        qint64 size;
        bool kept;
    } cases[] = {{10485760, true}, {10485761, false}};
    for (const auto& c : cases) {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // resize brings the file to the wanted length without writing ten megabytes of content.
        ASSERT_TRUE(file.resize(c.size));
        file.close();
        ASSERT_TRUE(db->open()) << capture->dump();
        // The started server writes to the log as well, so the exact size is unknown. A kept log
        // can only have grown, while a deleted one starts over and stays far below the limit.
        const qint64 size = QFileInfo(log).size();
        if (c.kept)
            EXPECT_GE(size, c.size) << "a log of " << c.size << " bytes was not kept";
        else
            EXPECT_LT(size, c.size) << "a log of " << c.size << " bytes was not deleted";
        // Stops the server so that the next case can replace the log, and so that its open has to
        // start the server again.
        freeAndWaitForStop();
    }
}

TEST_F(PrivateCluster, SetPortMovesTheServerAndReopensOnlyAnOpenObject)
{
    for (IVkDBObject* prototype : registryPrototypes())
        db->registerObject(prototype);
    ASSERT_TRUE(initWith()) << capture->dump();
    const QString config = folder.clusterDir() + QStringLiteral("/postgresql.conf");
    const QByteArray before = fileContent(config);
    // Setting the port already in use must not touch the file. The comparison is on bytes, so even
    // a rewrite with different line ends would show.
    db->setPort(folder.port());
    EXPECT_EQ(fileContent(config), before) << "setPort with the current port changed the configuration";

    const int moved = freeLoopbackPort();
    // The object is open at this point, so it has to write the new port, restart the server and
    // connect again without a call to open.
    db->setPort(moved);
    EXPECT_EQ(db->getPort(), moved);
    // Exactly one line may start with "port". The commented sample starts with '#' and does not
    // count, so a second line would mean that the setting was added instead of replaced.
    EXPECT_EQ(linesStartingWith(fileLines(config), QStringLiteral("port")),
              QStringList{QStringLiteral("port = %1").arg(moved)});
    ASSERT_NE(db->curDBConnection(), nullptr) << "the open object was not reopened\n" << capture->dump();
    EXPECT_EQ(queryColumn(*db->curDBConnection(), "SHOW port;"), QStringList{QString::number(moved)});

    // After close the server still runs on the old port. setPort must then stop it and write the
    // new port, but leave the restart to a later open.
    db->close();
    const int third = freeLoopbackPort();
    db->setPort(third);
    EXPECT_EQ(linesStartingWith(fileLines(config), QStringLiteral("port")),
              QStringList{QStringLiteral("port = %1").arg(third)});
    EXPECT_EQ(db->curDBConnection(), nullptr) << "a closed object was opened";
    EXPECT_FALSE(serverRunsIn(folder.clusterDir())) << "the server of a closed object was restarted";
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

TEST_F(PrivateCluster, ChangeClusterMovesTheOpenObjectToTheNewFolderAndPort)
{
    ASSERT_TRUE(initWith()) << capture->dump();
    pqxx::connection* first = db->curDBConnection();
    // The path is compared without regard to case, and a match ends the call before the port is
    // looked at: although the port is one higher, the object keeps its connection.
    db->changeCluster(folder.path().toUpper(), folder.port() + 1);
    EXPECT_EQ(db->curDBConnection(), first) << "the same folder in other letter case changed the cluster";

    TestClusterFolder next;
    // The new folder holds no cluster yet, so this one call has to initialise it, write its port,
    // start its server and reconnect the open object.
    db->changeCluster(next.path(), next.port());
    EXPECT_EQ(db->getClusterDirectory(), next.path());
    EXPECT_EQ(db->getPort(), next.port());
    EXPECT_TRUE(QFileInfo::exists(next.clusterDir() + QStringLiteral("/PG_VERSION")));
    EXPECT_EQ(linesStartingWith(fileLines(next.clusterDir() + QStringLiteral("/postgresql.conf")),
                                QStringLiteral("port")),
              QStringList{QStringLiteral("port = %1").arg(next.port())});
    ASSERT_NE(db->curDBConnection(), nullptr) << capture->dump();
    // The running server names its own data folder, which proves that the new session does not
    // talk to the old server.
    EXPECT_EQ(queryColumn(*db->curDBConnection(), "SHOW data_directory;"), QStringList{next.clusterDir()});
    // changeCluster does not wait for the old server to stop, hence the wait here.
    EXPECT_TRUE(waitUntilServerStopped(folder.clusterDir())) << "the old cluster's server still runs";
}

TEST_F(PrivateCluster, RebuildDBClusterEmptiesTheFolderAndRecreatesTablesOnRequest)
{
    db->registerObject(new VkDBTestNoteTable);
    ASSERT_TRUE(initWith()) << capture->dump();
    const QString dir = folder.clusterDir();
    const QString firstPassword = password();

    // With false the call ends after emptying: the folder itself remains, the server is down and
    // the object is closed.
    EXPECT_TRUE(db->rebuildDBCluster(false));
    EXPECT_TRUE(QDir(dir).exists());
    EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << join(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_FALSE(serverRunsIn(dir));
    EXPECT_EQ(db->curDBConnection(), nullptr);

    ASSERT_TRUE(db->open()) << capture->dump();
    // A new password shows that open ran the initialisation again. Opening prepares the database
    // but not the tables of registered objects.
    EXPECT_NE(password(), firstPassword) << "the emptied folder was not initialised anew";
    EXPECT_TRUE(sql("SELECT table_name FROM information_schema.tables WHERE table_schema = 'vkcontent';").isEmpty())
        << "open alone created tables";

    // With true the object is opened again and its tables are created. The row "welcome" comes
    // with the new table and not from this test.
    EXPECT_TRUE(db->rebuildDBCluster(true)) << capture->dump();
    EXPECT_EQ(sql("SELECT \"fldText\" FROM vkcontent.\"tblTestNote\";"), QStringList{"welcome"});
    // This extra row must disappear with the next rebuild, which leaves the single row a fresh
    // table starts with.
    sql("INSERT INTO vkcontent.\"tblTestNote\" (\"fldText\") VALUES ('mine'); SELECT 1;");
    EXPECT_TRUE(db->rebuildDBCluster(true)) << capture->dump();
    EXPECT_EQ(sql("SELECT \"fldText\" FROM vkcontent.\"tblTestNote\";"), QStringList{"welcome"})
        << "the rebuilt database kept old rows";
    EXPECT_TRUE(capture->logLines().isEmpty()) << capture->dump();
}

TEST_F(PrivateCluster, NeverStartCMSConnectsToARunningServerAndFreeingStopsItWithoutAStatusCheck)
{
    ASSERT_TRUE(initWith()) << capture->dump();
    // The server stays up after close, and that is what the next step needs: with NeverStartCMS
    // the object can only join a server that already runs.
    db->close();
    ASSERT_TRUE(initWith({{"NeverStartCMS", true}})) << capture->dump();
    ASSERT_NE(db->curDBConnection(), nullptr);
    // NeverStartCMS prevents the start but not the stop, so freeing the resources still shuts the
    // server down.
    freeAndWaitForStop();

    // Drops earlier messages so that the first one checked below comes from the failed open.
    capture->clear();
    EXPECT_FALSE(initWith({{"NeverStartCMS", true}})) << "opened without a running server";
    EXPECT_FALSE(serverRunsIn(folder.clusterDir())) << "NeverStartCMS started the server";
    ASSERT_FALSE(capture->hostMessages().isEmpty());
    EXPECT_TRUE(capture->hostMessages().first().startsWith(QStringLiteral("postgres create new db error: ")))
        << capture->dump();
}

// Seconds are passed on as milliseconds, so 3000000 become 3000000000, more than the 2147483647
// that statement_timeout accepts. The server has started by then, so the failure falls into the
// set-up of the database.
TEST_F(PrivateCluster, DatabaseThatCannotBeSetUpIsDroppedSoTheNextOpenCreatesItAgain)
{
    // A time-out beyond the server's range fails the set-up of the new database.
    EXPECT_FALSE(initWith({{"TimeOut", 3000000}}));
    ASSERT_FALSE(capture->hostMessages().isEmpty()) << capture->dump();
    EXPECT_TRUE(capture->hostMessages().first().startsWith(QStringLiteral("db init error: "))) << capture->dump();
    // The same messages must reach both the log and the host, in the same order.
    EXPECT_EQ(capture->loggedMessages(), capture->hostMessages()) << capture->dump();
    EXPECT_EQ(db->curDBConnection(), nullptr);
    ASSERT_TRUE(waitUntilServerStopped(folder.clusterDir())) << "the failed open left the server running";

    // The cluster itself is still there and is used again with the normal time-out. If the
    // half-made database had been kept, open would find it and pass over its set-up; the extension
    // and schema checked below show that the set-up ran in full.
    ASSERT_TRUE(initWith()) << capture->dump();
    EXPECT_EQ(sql("SELECT extname FROM pg_extension WHERE extname = 'citext';"), QStringList{"citext"});
    EXPECT_EQ(sql("SELECT nspname FROM pg_namespace WHERE nspname = 'vkcontent';"), QStringList{"vkcontent"});
}

// ---- Without a server -------------------------------------------------------------------------

TEST(PrivateClusterFolder, SetPortRewritesOrAppendsThePortLine)
{
    struct Case
    {
        const char* name;
        QByteArray before;
        QStringList after;
    };
    // A commented "#port" line is not a port line: it is left as it is in both cases, and in the
    // second the setting goes to the end of the file.
    const Case cases[] = {
        {"port line replaced in place", "a = 1\nport = 1\n#port = 2\nb = 2\n",
         {"a = 1", "port = 6001", "#port = 2", "b = 2"}},
        {"port line appended", "a = 1\n#port = 2\n", {"a = 1", "#port = 2", "port = 6001"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vkpg-XXXXXX"));
        const QString cluster = scratch.path() + QStringLiteral("/ContentCluster");
        QDir().mkpath(cluster);
        writeFile(cluster + QStringLiteral("/postgresql.conf"), c.before);
        VkPostgreSQLObjectDatabase db;
        QMap<QString, QVariant> options{{"DatabaseClusterPath", scratch.path()}, {"PgBin", testPgBin()},
                                        {"Port", 6000}, {"InitOnly", true}};
        // With InitOnly init succeeds although the folder holds nothing but a configuration file,
        // so neither an initialised cluster nor a server is needed.
        ASSERT_TRUE(db.init(options));
        db.setPort(6001);
        EXPECT_EQ(fileLines(cluster + QStringLiteral("/postgresql.conf")), c.after) << c.name;
    }
}

TEST(PrivateClusterFolder, RebuildDBClusterRefusesAFolderThatHoldsNoCluster)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vkpg-XXXXXX"));
    const QString cluster = scratch.path() + QStringLiteral("/ContentCluster");
    QDir().mkpath(cluster);
    // The folder has a file but no PG_VERSION, so it is not a cluster. The refusal protects user
    // files when the path points to the wrong folder.
    writeFile(cluster + QStringLiteral("/keep.txt"), "mine");
    VkPostgreSQLObjectDatabase db;
    QMap<QString, QVariant> options{{"DatabaseClusterPath", scratch.path()}, {"PgBin", testPgBin()},
                                    {"Port", 6000}, {"InitOnly", true}};
    ASSERT_TRUE(db.init(options));
    EXPECT_FALSE(db.rebuildDBCluster(false));
    EXPECT_TRUE(QFileInfo::exists(cluster + QStringLiteral("/keep.txt"))) << "a folder without a cluster was wiped";
}

TEST(PrivateClusterFolder, ClearDirRemovesEntriesButFollowsNoLink)
{
    // Both modes start from the same tree: a plain file, a hidden file, nested folders and a link
    // to a folder outside.
    for (const bool recursive : {true, false}) {
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vkpg-XXXXXX"));
        const QString root = scratch.path() + QStringLiteral("/wiped");
        const QString outside = scratch.path() + QStringLiteral("/outside");
        QDir().mkpath(root + QStringLiteral("/sub/deeper"));
        QDir().mkpath(outside);
        writeFile(root + QStringLiteral("/file"), "x");
        writeFile(root + QStringLiteral("/.hidden"), "x");
        writeFile(root + QStringLiteral("/sub/deeper/file"), "x");
        writeFile(outside + QStringLiteral("/precious"), "x");
        // The link leads to a folder next to the wiped one. Clearing must remove the link as an
        // entry and never descend through it, or the file behind it would be lost.
        ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/link")));

        VkPostgreSQLObjectDatabase::clearDir(QDir(root), recursive);
        // QDir::System makes the listing include broken links as well, which would otherwise be
        // left unnoticed.
        const QStringList left = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot);
        // Without recursion the files and the link go, and the subfolder stays. With recursion
        // nothing remains.
        EXPECT_EQ(left, recursive ? QStringList() : QStringList{QStringLiteral("sub")})
            << "recursive " << recursive << ": " << join(left);
        EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious")))
            << "recursive " << recursive << ": the wipe followed a link";
    }
}

// ---- The control program's command lines ------------------------------------------------------

// A stand-in for pg_ctl that records its arguments and answers with preset exit codes; its
// initdb writes a given configuration file. It checks which commands the object runs.
class RecordingControlProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bin.isValid() && data.isValid());
        QFile script(bin.path() + QStringLiteral("/pg_ctl"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script appends its arguments to the file calls, one per line, and ends each call
        // with "--". For initdb the third argument is the target folder and the fifth the option
        // text, from which sed takes the password file's path. Mode, content and path are saved at
        // once because the object deletes that file afterwards. Then PG_VERSION and a prepared
        // configuration are put in place. The exit code comes from a file named after the command,
        // or is 0.
        script.write("#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$dir/calls\"; done\n"
                     "echo -- >> \"$dir/calls\"\n"
                     "if [ \"$1\" = initdb ]; then\n"
                     "  pw=$(printf '%s' \"$5\" | sed -n 's/.*--pwfile=\"\\([^\"]*\\)\".*/\\1/p')\n"
                     "  stat -c %a \"$pw\" > \"$dir/pwmode\"; cat \"$pw\" > \"$dir/pwcontent\"; echo \"$pw\" > \"$dir/pwpath\"\n"
                     "  touch \"$3/PG_VERSION\"\n"
                     "  [ -f \"$dir/initdb.conf\" ] && cp \"$dir/initdb.conf\" \"$3/postgresql.conf\"\n"
                     "fi\n"
                     "[ -f \"$dir/$1.rc\" ] && exit $(cat \"$dir/$1.rc\")\n"
                     "exit 0\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // For example, answer("status", 3) writes "3" to status.rc, and the script then exits with 3
    // for each status call until the file is changed.
    void answer(const QString& command, int exitCode)
    {
        writeFile(bin.path() + QLatin1Char('/') + command + QStringLiteral(".rc"), QByteArray::number(exitCode));
    }

    // Trimming removes the line end that the script's echo and stat add. A file that does not
    // exist gives an empty string.
    QString binFile(const QString& name) const
    {
        return QString::fromUtf8(fileContent(bin.path() + QLatin1Char('/') + name)).trimmed();
    }

    // Each call's arguments joined by blanks.
    QStringList calls() const
    {
        QStringList joined;
        QStringList current;
        for (const QString& line : fileLines(bin.path() + QStringLiteral("/calls"))) {
            // The marker closes a call. Arguments are joined by blanks, so the option text passed
            // to initdb as one argument reads like several words in the result.
            if (line == QLatin1String("--")) {
                joined << current.join(QLatin1Char(' '));
                current.clear();
            } else {
                current << line;
            }
        }
        return joined;
    }

    // The script appends, so calls pile up until the file is removed; the next call creates it
    // again.
    void clearCalls() { QFile::remove(bin.path() + QStringLiteral("/calls")); }

    QMap<QString, QVariant> options(bool initOnly = false) const
    {
        return {{"DatabaseClusterPath", data.path()}, {"PgBin", bin.path()}, {"Port", 6000}, {"InitOnly", initOnly}};
    }

    // canonicalPath gives an empty string for a folder that does not exist, so call this after the
    // object has created it.
    QString clusterDir() const { return QDir(data.path() + QStringLiteral("/ContentCluster")).canonicalPath(); }

    QTemporaryDir bin{QDir::tempPath() + QStringLiteral("/vkbin-XXXXXX")};
    QTemporaryDir data{QDir::tempPath() + QStringLiteral("/vkpg-XXXXXX")};
};

TEST_F(RecordingControlProgram, OpenRunsInitdbWithAPasswordFileThenEditsTheConfigurationAndStarts)
{
    // Holds a sample line for each setting the object edits, among them checkpoint_segments, plus
    // one unrelated line that has to come through unchanged.
    writeFile(bin.path() + QStringLiteral("/initdb.conf"),
              "#port = 5432\t\t# (change requires restart)\n"
              "#synchronous_commit = on\n"
              "#checkpoint_segments = 3\n"
              "#checkpoint_completion_target = 0.5\n"
              "#work_mem = 1MB\n"
              "#effective_cache_size = 128MB\n"
              "#listen_addresses = '*'\n"
              "#unix_socket_directories = '/tmp'\n"
              "other = 1\n");
    // pg_ctl status exits with 3 when no server runs, which makes the object go on to the start.
    answer(QStringLiteral("status"), 3);
    // There is no real server behind the script, so the start is made to fail and the object does
    // not try to connect.
    answer(QStringLiteral("start"), 1);
    VkPostgreSQLObjectDatabase db;
    TestLogCapture capture(&db);
    QMap<QString, QVariant> opts = options();
    EXPECT_FALSE(db.init(opts)) << "the start failed, so the open must";
    EXPECT_TRUE(capture.logLines().isEmpty()) << capture.dump();

    const QString dir = clusterDir();
    const QString passwordFile = binFile(QStringLiteral("pwpath"));
    // The order counts: initdb fills the folder before the first status call, and the start
    // follows because that call reports no server. The second status call comes after the failed
    // start.
    const QStringList expectedCalls{
        QStringLiteral("initdb -D %1 -o --auth-host=md5 --auth-local=reject -E UTF8 --locale=C --lc-ctype=C.UTF-8 -U \"vkcms\" "
                       "--pwfile=\"%2\"")
            .arg(dir, passwordFile),
        QStringLiteral("status -D %1").arg(dir),
        QStringLiteral("start -w -t 30 -D %1 -l %1/dblog.txt").arg(dir),
        QStringLiteral("status -D %1").arg(dir),
    };
    EXPECT_EQ(calls(), expectedCalls) << join(calls());
    // The mode was noted while initdb ran, the time at which the password lay in the temporary
    // file.
    EXPECT_EQ(binFile(QStringLiteral("pwmode")), QStringLiteral("600"));
    // The recorded content is trimmed and the kept file is not, so a line end in the kept file
    // would also fail here.
    EXPECT_EQ(binFile(QStringLiteral("pwcontent")), QString::fromUtf8(fileContent(dir + "/" + rolePasswordFile)))
        << "initdb got another password than the one kept";
    EXPECT_FALSE(QFileInfo::exists(passwordFile)) << "initdb's password file was not removed";
    // initdb refuses a folder that is not empty, so its password file has to lie elsewhere.
    EXPECT_FALSE(passwordFile.startsWith(dir)) << "the password file was put into the folder initdb fills";

    // Each setting stands directly below its sample, and the samples keep their text, including
    // the tabs and the remark on the port line.
    EXPECT_EQ(fileLines(dir + QStringLiteral("/postgresql.conf")),
              (QStringList{"#port = 5432\t\t# (change requires restart)", "port = 6000",
                           "#synchronous_commit = on", "synchronous_commit = off",
                           "#checkpoint_segments = 3", "checkpoint_segments = 10",
                           "#checkpoint_completion_target = 0.5", "checkpoint_completion_target = 0.8",
                           "#work_mem = 1MB", "work_mem = 32MB",
                           "#effective_cache_size = 128MB", "effective_cache_size = 512MB",
                           "#listen_addresses = '*'", "listen_addresses = 'localhost'",
                           "#unix_socket_directories = '/tmp'", "unix_socket_directories = ''",
                           "other = 1"}));
}

TEST_F(RecordingControlProgram, FailedInitialisationLeavesTheFolderEmptyForTheNextOpen)
{
    struct Case
    {
        const char* name;
        int initdbExitCode;
        QByteArray config;
        bool hiddenFileBefore;
    };
    // The second case has a successful initdb but no "#port" line, so the port cannot be placed
    // and the initialisation counts as failed too. The third starts with a hidden file that was
    // there before the object came.
    const Case cases[] = {
        {"initdb failed", 1, "#port = 5432\n", false},
        {"configuration without a port sample", 0, "listen_addresses = 'localhost'\n", false},
        {"initdb failed on a folder with a hidden file", 1, "#port = 5432\n", true},
    };
    const QString folder = data.path() + QStringLiteral("/ContentCluster");
    for (const Case& c : cases) {
        // Each case begins without the folder, so nothing from the one before can affect the
        // outcome.
        QDir(folder).removeRecursively();
        if (c.hiddenFileBefore) {
            QDir().mkpath(folder);
            writeFile(folder + QStringLiteral("/.keep"), "mine");
        }
        answer(QStringLiteral("initdb"), c.initdbExitCode);
        writeFile(bin.path() + QStringLiteral("/initdb.conf"), c.config);
        clearCalls();
        VkPostgreSQLObjectDatabase db;
        QMap<QString, QVariant> opts = options();
        EXPECT_FALSE(db.init(opts)) << c.name;
        ASSERT_FALSE(calls().isEmpty()) << c.name;
        EXPECT_TRUE(calls().first().startsWith(QStringLiteral("initdb "))) << c.name << ": " << join(calls());
        // After the failed initialisation neither status nor start may follow.
        EXPECT_EQ(calls().size(), 1) << c.name << ": the server was started: " << join(calls());
        const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // What a failed run leaves behind is cleared only if the folder was empty to begin with.
        // Otherwise existing content could be deleted along with it.
        if (c.hiddenFileBefore)
            EXPECT_TRUE(left.contains(QStringLiteral(".keep"))) << c.name << ": a folder that held a file was wiped";
        else
            EXPECT_TRUE(left.isEmpty()) << c.name << ": " << join(left);
        // The temporary password file has to go on the failing paths as well, not just after a
        // successful initdb.
        EXPECT_FALSE(QFileInfo::exists(binFile(QStringLiteral("pwpath")))) << c.name;
    }
}

TEST_F(RecordingControlProgram, ServerOperationsStopWithTheirModes)
{
    const QString folder = data.path() + QStringLiteral("/ContentCluster");
    QDir().mkpath(folder);
    // Written by hand, this file makes the folder count as an initialised cluster, so the
    // operations work on it without an initdb.
    writeFile(folder + QStringLiteral("/PG_VERSION"), "15");
    writeFile(folder + QStringLiteral("/postgresql.conf"), "port = 6000\n");
    // 0 means that a server runs. The answer never changes, not even after a stop, and the last
    // check of this test relies on that.
    answer(QStringLiteral("status"), 0);

    TestClusterFolder elsewhere;
    struct Case
    {
        const char* name;
        std::function<void(VkPostgreSQLObjectDatabase&)> operation;
        QString expectedStop;
    };
    // The stop mode and the wait flag differ by purpose. setPort uses -w, since the same folder
    // gets a new port; changeCluster leaves its folder and uses -W; rebuildDBCluster discards the
    // data, so it can use immediate, but it has to wait before it deletes files.
    const Case cases[] = {
        {"setPort stops fast and waits", [](VkPostgreSQLObjectDatabase& db) { db.setPort(6001); },
         QStringLiteral("stop -w -D %1 -s -m fast").arg(folder)},
        {"changeCluster stops fast without waiting",
         [&](VkPostgreSQLObjectDatabase& db) { db.changeCluster(elsewhere.path(), 0); },
         QStringLiteral("stop -W -D %1 -s -m fast").arg(folder)},
        {"rebuildDBCluster stops immediately and waits",
         [](VkPostgreSQLObjectDatabase& db) { db.rebuildDBCluster(false); },
         QStringLiteral("stop -w -D %1 -s -m immediate").arg(folder)},
    };
    for (const Case& c : cases) {
        VkPostgreSQLObjectDatabase db;
        QMap<QString, QVariant> opts = options(true);
        ASSERT_TRUE(db.init(opts));
        // Calls made during init are dropped, so the list holds what the operation itself caused.
        clearCalls();
        c.operation(db);
        QStringList stops;
        for (const QString& call : calls()) {
            // Other calls, such as status, may come in between and are ignored. The comparison
            // below still fails if an operation stops the server twice.
            if (call.startsWith(QStringLiteral("stop ")))
                stops << call;
        }
        EXPECT_EQ(stops, QStringList{c.expectedStop}) << c.name << ": " << join(calls());
    }
    // rebuildDBCluster was the last operation, and status went on reporting a running server after
    // the stop. The folder must then be kept, because deleting files under a live server would
    // ruin its data.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/PG_VERSION")))
        << "the folder of a server that still answers as running was wiped";
}
