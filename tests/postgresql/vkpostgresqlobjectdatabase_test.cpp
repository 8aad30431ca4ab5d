#include "vkpostgresqlobjectdatabase.h"

#include "testrows.h"
#include "testserver.h"
#include "testtreerows.h"
#include "tables/vkdbcontentfolderscache.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The object itself, its options and failure logging, and the connection to a server
// named by ConnectionURI (the shared test server).

namespace
{
std::string join(const QStringList& list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

QMap<QString, QVariant> uriOptions(const QByteArray& url)
{
    return {{QStringLiteral("ConnectionURI"), QString::fromUtf8(url)}};
}

int lineOf(const QString& logLine)
{
    static const QRegularExpression format(QStringLiteral("^src/vkpostgresqlobjectdatabase\\.cpp\\((\\d+)\\): "));
    const QRegularExpressionMatch match = format.match(logLine);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString firstLineStartingWith(const QStringList& lines, const QString& start)
{
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("): ") + start))
            return line;
    }
    return QString();
}
} // namespace

TEST(VkPostgreSQLObjectDatabase, SecondObjectThrowsPlainStringWhileTheFirstLives)
{
    ASSERT_EQ(vkPostgreSQLDB, nullptr);
    {
        VkPostgreSQLObjectDatabase first;
        EXPECT_EQ(vkPostgreSQLDB, &first);
        std::string thrown;
        try {
            VkPostgreSQLObjectDatabase second;
            ADD_FAILURE() << "a second object was constructed";
        } catch (const char* message) {
            thrown = message;
        }
        EXPECT_EQ(thrown, "VkPostgreSQLObjectDatabase has already been created");
        EXPECT_EQ(vkPostgreSQLDB, &first) << "the failed constructor changed the global";
    }
    EXPECT_EQ(vkPostgreSQLDB, nullptr);
    VkPostgreSQLObjectDatabase again;
    EXPECT_EQ(vkPostgreSQLDB, &again);
}

TEST(VkPostgreSQLObjectDatabase, RegisterObjectKeepsOnePrototypePerTableInRegistrationOrder)
{
    VkPostgreSQLObjectDatabase db;
    IVkDBObject* target = new VkDBTestTargetTable;
    IVkDBObject* word = new VkDBTestWordTable;
    std::unique_ptr<VkDBTestTargetTable> duplicate(new VkDBTestTargetTable);

    EXPECT_FALSE(db.registerObject(nullptr));
    EXPECT_TRUE(db.registerObject(target));
    EXPECT_TRUE(db.registerObject(word));
    EXPECT_FALSE(db.registerObject(duplicate.get())) << "a second prototype of tblTestTarget was taken";

    const QList<IVkDBObject*> expected{target, word};
    EXPECT_EQ(db.getRegisteredObjects(), expected);
}

TEST(VkPostgreSQLObjectDatabase, HasExtenstionAnswersTrueForZeroToTenOnly)
{
    VkPostgreSQLObjectDatabase db;
    for (int feature = -2; feature <= 12; ++feature) {
        const bool expected = feature >= 0 && feature <= 10;
        EXPECT_EQ(db.hasExtenstion(IVkObjectDatabase::Extensions(feature)), expected) << "feature " << feature;
    }
}

TEST(VkPostgreSQLObjectDatabase, QtFaceOffersInterfaceSignalAndSlotsByName)
{
    VkPostgreSQLObjectDatabase db;
    QObject* object = db.toQObject();
    EXPECT_EQ(object, static_cast<QObject*>(&db));
    EXPECT_EQ(qobject_cast<IVkObjectDatabase*>(object), static_cast<IVkObjectDatabase*>(&db));
    EXPECT_EQ(object->qt_metacast("VkPostgreSQLObjectDatabase"), static_cast<void*>(&db));

    QStringList methods;
    const QMetaObject* meta = object->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        methods << QString::fromLatin1(meta->method(i).methodSignature());
    const QStringList expected{QStringLiteral("connectionLost()"), QStringLiteral("setPort(int)"),
                               QStringLiteral("getPort()"), QStringLiteral("changeCluster(QString,int)"),
                               QStringLiteral("getClusterDirectory()")};
    EXPECT_EQ(methods, expected) << join(methods);

    QMap<QString, QVariant> options{{QStringLiteral("Port"), 6543},
                                    {QStringLiteral("DatabaseClusterPath"), QStringLiteral("folder")},
                                    {QStringLiteral("InitOnly"), true}};
    ASSERT_TRUE(db.init(options));
    int port = 0;
    QString folder;
    ASSERT_TRUE(QMetaObject::invokeMethod(object, "getPort", Q_RETURN_ARG(int, port)));
    ASSERT_TRUE(QMetaObject::invokeMethod(object, "getClusterDirectory", Q_RETURN_ARG(QString, folder)));
    EXPECT_EQ(port, 6543);
    EXPECT_EQ(folder, QStringLiteral("folder"));
}

TEST(VkPostgreSQLObjectDatabase, QueryObjectDoesNothingAndExistsOnlyWhileOpen)
{
    VkPostgreSQLObjectDatabase db;
    EXPECT_EQ(db.getQuery(), nullptr);
    EXPECT_EQ(db.curDBConnection(), nullptr);

    VkPostgreSQLQuery query(&db);
    EXPECT_FALSE(query.exec(QStringLiteral("SELECT 1")));
    EXPECT_FALSE(query.next());
    EXPECT_FALSE(query.value(0).isValid());
    EXPECT_TRUE(query.lastError().isEmpty());
    EXPECT_EQ(qobject_cast<IVkSqlQuery*>(query.toQObject()), static_cast<IVkSqlQuery*>(&query));
    VkTransactionHelper guard(&query);
    EXPECT_TRUE(guard.commit()) << "the guard over a query that does nothing reports success";
}

TEST(VkPostgreSQLObjectDatabase, InitWithoutOptionsFailsWithInvalidOptionsOnTheDebugOutputOnly)
{
    VkPostgreSQLObjectDatabase db;
    TestLogCapture capture(&db);
    QMap<QString, QVariant> options;
    EXPECT_FALSE(db.init(options));
    EXPECT_EQ(db.getPort(), -1);
    EXPECT_TRUE(db.getClusterDirectory().isEmpty());
    ASSERT_EQ(capture.logLines().size(), 1) << capture.dump();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^src/vkpostgresqlobjectdatabase\\.cpp\\(\\d+\\): Invalid options$"))
                    .match(capture.logLines().first())
                    .hasMatch())
        << capture.dump();
    EXPECT_TRUE(capture.hostMessages().isEmpty()) << capture.dump();
}

// Every refusal happens before any folder is made or any program runs.
TEST(VkPostgreSQLObjectDatabase, OpenRefusesOptionsThatCannotWork)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vkpg-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    const QString emptyBin = scratch.path() + QStringLiteral("/bin");
    QDir().mkpath(emptyBin);
    QFile blocker(scratch.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString pgBin = testPgBin().isEmpty() ? emptyBin : testPgBin();

    struct Case
    {
        const char* name;
        QMap<QString, QVariant> changes;
        QString message;
        QString folderThatMustNotExist;
    };
    const QString invalid = QStringLiteral("Invalid options");
    const QString root = scratch.path();
    const Case cases[] = {
        {"negative port", {{"Port", -1}}, invalid, root + "/ContentCluster"},
        {"no cluster path", {{"DatabaseClusterPath", QString()}}, invalid, QString()},
        {"no cluster name", {{"ClusterName", QString()}}, invalid, QString()},
        {"no database name", {{"DatabaseName", QString()}}, invalid, root + "/ContentCluster"},
        {"no user", {{"User", QString()}}, invalid, root + "/ContentCluster"},
        {"no program folder", {{"PgBin", QString()}}, invalid, root + "/ContentCluster"},
        {"user with a quote", {{"User", "vk\"cms"}}, invalid, root + "/ContentCluster"},
        {"user with a blank", {{"User", "vk cms"}}, invalid, root + "/ContentCluster"},
        {"user with a dollar", {{"User", "vk$cms"}}, invalid, root + "/ContentCluster"},
        {"user with a line end", {{"User", "vkcms\n"}}, invalid, root + "/ContentCluster"},
        {"cluster name with a slash", {{"ClusterName", "a/b"}}, invalid, root + "/a"},
        {"cluster name dot dot", {{"ClusterName", ".."}}, invalid, QString()},
        {"cluster path with a quote", {{"DatabaseClusterPath", root + "/x\"y"}}, invalid, root + "/x\"y"},
        {"cluster path with a dollar", {{"DatabaseClusterPath", root + "/$HOME"}}, invalid, root + "/$HOME"},
        {"cluster path with a backquote", {{"DatabaseClusterPath", root + "/a`id`"}}, invalid, root + "/a`id`"},
        {"cluster path with a backslash", {{"DatabaseClusterPath", root + "/a\\b"}}, invalid, root + "/a\\b"},
        {"cluster path with a line end", {{"DatabaseClusterPath", root + "/a\nb"}}, invalid, root + "/a\nb"},
        {"missing control program", {{"PgBin", emptyBin}}, QStringLiteral("Cannot find binary \"pg_ctl\""),
         root + "/ContentCluster"},
        {"folder below a file", {{"DatabaseClusterPath", root + "/file/below"}},
         QStringLiteral("Could not create path: \"") + root + "/file/below/ContentCluster\"", QString()},
    };
    for (const Case& c : cases) {
        VkPostgreSQLObjectDatabase db;
        TestLogCapture capture(&db);
        QMap<QString, QVariant> options{{"DatabaseClusterPath", root}, {"PgBin", pgBin}, {"Port", 5999}};
        for (auto change = c.changes.begin(); change != c.changes.end(); ++change)
            options[change.key()] = change.value();
        EXPECT_FALSE(db.init(options)) << c.name;
        EXPECT_EQ(capture.loggedMessages(), QStringList{c.message}) << c.name << "\n" << capture.dump();
        EXPECT_TRUE(capture.hostMessages().isEmpty()) << c.name << "\n" << capture.dump();
        if (!c.folderThatMustNotExist.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.folderThatMustNotExist)) << c.name;
        }
        EXPECT_EQ(db.getQuery(), nullptr) << c.name;
    }
}

TEST(VkPostgreSQLObjectDatabase, InitOnlyStoresTheOptionsAndOpensNothing)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vkpg-XXXXXX"));
    VkPostgreSQLObjectDatabase db;
    TestLogCapture capture(&db);
    QMap<QString, QVariant> options{{"DatabaseClusterPath", scratch.path()}, {"PgBin", testPgBin()},
                                    {"Port", 5999}, {"InitOnly", true}};
    EXPECT_TRUE(db.init(options));
    EXPECT_EQ(db.getPort(), 5999);
    EXPECT_EQ(db.getClusterDirectory(), scratch.path());
    EXPECT_EQ(db.getQuery(), nullptr);
    EXPECT_EQ(db.curDBConnection(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(scratch.path() + QStringLiteral("/ContentCluster")));
    EXPECT_TRUE(capture.logLines().isEmpty()) << capture.dump();
}

TEST(VkPostgreSQLObjectDatabase, ConnectionStringNamesLocalhostPortUserDatabaseAndApplication)
{
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setOrganizationName(QStringLiteral("Org"));
    QCoreApplication::setApplicationName(QStringLiteral("App"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));

    VkPostgreSQLObjectDatabase db;
    QMap<QString, QVariant> options{{"Port", 5432}, {"User", "someone"}, {"DatabaseName", "My Base"},
                                    {"InitOnly", true}};
    ASSERT_TRUE(db.init(options));
    EXPECT_EQ(db.getConnStr(QString()).toStdString(),
              "postgresql://someone@localhost:5432/My%20Base?client_encoding=UTF8&application_name=Org-App%20v1.2");
    EXPECT_EQ(db.getConnStr(QStringLiteral("postgres")).toStdString(),
              "postgresql://someone@localhost:5432/postgres?client_encoding=UTF8&application_name=Org-App%20v1.2");

    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationName(application);
    QCoreApplication::setApplicationVersion(version);
}

TEST(VkPostgreSQLObjectDatabase, InvalidConnectionUriFallsBackToThePrivateCluster)
{
    VkPostgreSQLObjectDatabase db;
    TestLogCapture capture(&db);
    QMap<QString, QVariant> options{{"ConnectionURI", "postgresql://[::1"}};
    EXPECT_FALSE(db.init(options));
    EXPECT_EQ(capture.loggedMessages(), QStringList{QStringLiteral("Invalid options")}) << capture.dump();
}

// ---- A server named by ConnectionURI ----------------------------------------------------------

class GivenServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        server = SharedTestServer::instance();
        ASSERT_NE(server, nullptr) << SharedTestServer::unavailableReason().toStdString();
    }

    SharedTestServer* server = nullptr;
};

TEST_F(GivenServer, OpenTakesTheServersUserAndAddsExtensionSchemaAndSearchPath)
{
    struct Case
    {
        const char* name;
        const char* roleSearchPath; // null: the server's default
        const char* expectedSession;
        const char* expectedRoleSetting; // null: no setting is written
    };
    const Case cases[] = {
        {"default path", nullptr, "\"$user\", public, vkcontent", "search_path=\"$user\", public, vkcontent"},
        {"schema already in the path", "vkcontent, public", "vkcontent, public", "search_path=vkcontent, public"},
        {"schema after a blank", "public, vkcontent", "public, vkcontent", "search_path=public, vkcontent"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TestServerDatabase> base = server->createDatabase();
        if (c.roleSearchPath)
            execute(server->adminUrl(), QStringLiteral("ALTER ROLE %1 SET search_path TO %2;")
                                            .arg(base->role(), QLatin1String(c.roleSearchPath)));
        VkPostgreSQLObjectDatabase db;
        TestLogCapture capture(&db);
        QMap<QString, QVariant> options{
            {"ConnectionURI", QString::fromUtf8(base->url()) + "?client_encoding=LATIN1&application_name=other"},
            {"User", "nobody"}};
        ASSERT_TRUE(db.init(options)) << c.name << "\n" << capture.dump();
        ASSERT_NE(db.curDBConnection(), nullptr) << c.name;
        EXPECT_NE(db.getQuery(), nullptr) << c.name;
        EXPECT_TRUE(capture.logLines().isEmpty()) << c.name << "\n" << capture.dump();

        pqxx::connection& session = *db.curDBConnection();
        const QString application = QStringLiteral("-") + QCoreApplication::applicationName() + QStringLiteral(" v");
        EXPECT_EQ(queryColumn(session, "SELECT current_user;"), QStringList{base->role()}) << c.name;
        EXPECT_EQ(queryColumn(session, "SHOW client_encoding;"), QStringList{"UTF8"}) << c.name;
        EXPECT_EQ(queryColumn(session, "SHOW application_name;"), QStringList{application}) << c.name;
        EXPECT_EQ(queryColumn(session, "SHOW search_path;"), QStringList{c.expectedSession}) << c.name;
        EXPECT_EQ(queryColumn(session, "SHOW statement_timeout;"), QStringList{"0"})
            << c.name << ": a given server gets no time-out";
        EXPECT_EQ(queryColumn(session, "SHOW standard_conforming_strings;"), QStringList{"on"}) << c.name;
        EXPECT_EQ(queryColumn(session, "SELECT extname FROM pg_extension WHERE extname = 'citext';"),
                  QStringList{"citext"})
            << c.name;
        EXPECT_EQ(queryColumn(session, "SELECT nspname FROM pg_namespace WHERE nspname = 'vkcontent';"),
                  QStringList{"vkcontent"})
            << c.name;
        EXPECT_EQ(queryColumn(session, QStringLiteral("SELECT unnest(setconfig) FROM pg_db_role_setting "
                                                      "WHERE setrole = '%1'::regrole AND setdatabase = 0;")
                                           .arg(base->role())),
                  QStringList{c.expectedRoleSetting})
            << c.name;
        EXPECT_EQ(queryColumn(session, "SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user;"),
                  QStringList{"false"})
            << c.name;
    }
}

TEST_F(GivenServer, EveryOpenLeavesTheSearchPathSettingsAsTheFirstOneLeftThem)
{
    // The role's stored setting and the session's path can differ: a database's setting or
    // the URL's options stand in for the role's. Each case opens three times.
    struct Case
    {
        const char* name;
        const char* setUp; // run by the superuser in the database; %1 is the role and the database
        const char* urlQuery;
        const char* expectedSession;
        const char* expectedRoleSetting; // null: the role has no setting
    };
    const Case cases[] = {
        {"the server's default", "", "", "\"$user\", public, vkcontent", "search_path=\"$user\", public, vkcontent"},
        {"the schema after a blank", "ALTER ROLE %1 SET search_path TO public, vkcontent;", "", "public, vkcontent",
         "search_path=public, vkcontent"},
        {"quoted names and letter case", "ALTER ROLE %1 SET search_path TO \"My, Schema\", PUBLIC;", "",
         "\"My, Schema\", public, vkcontent", "search_path=\"My, Schema\", public, vkcontent"},
        {"the URL's path, the schema in other letter case, unquoted", "", "?options=-c%20search_path%3Dpublic,VKContent",
         "public,VKContent", nullptr},
        {"the database's setting with the schema", "ALTER DATABASE %1 SET search_path TO public, vkcontent;", "",
         "public, vkcontent", nullptr},
        {"the URL's path, the role's setting with the schema", "ALTER ROLE %1 SET search_path TO \"$user\", vkcontent;",
         "?options=-c%20search_path%3Dpublic", "public, vkcontent", "search_path=\"$user\", vkcontent"},
        {"the URL's path, the role's setting without the schema", "ALTER ROLE %1 SET search_path TO \"$user\";",
         "?options=-c%20search_path%3Dpublic", "public, vkcontent", "search_path=\"$user\", vkcontent"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TestServerDatabase> base = server->createDatabase();
        if (*c.setUp)
            execute(base->adminUrl(), QString::fromUtf8(c.setUp).arg(base->role()));
        const QStringList expectedRole =
            c.expectedRoleSetting ? QStringList{QString::fromUtf8(c.expectedRoleSetting)} : QStringList();
        const QString roleSettings = QStringLiteral("SELECT unnest(setconfig) FROM pg_db_role_setting "
                                                    "WHERE setrole = '%1'::regrole AND setdatabase = 0;")
                                         .arg(base->role());
        for (int open = 1; open <= 3; ++open) {
            VkPostgreSQLObjectDatabase db;
            TestLogCapture capture(&db);
            QMap<QString, QVariant> options = uriOptions(base->url() + c.urlQuery);
            ASSERT_TRUE(db.init(options)) << c.name << "\n" << capture.dump();
            EXPECT_TRUE(capture.logLines().isEmpty()) << c.name << "\n" << capture.dump();
            pqxx::connection& session = *db.curDBConnection();
            EXPECT_EQ(queryColumn(session, "SHOW search_path;"), QStringList{QString::fromUtf8(c.expectedSession)})
                << c.name << ", open " << open;
            EXPECT_EQ(queryColumn(session, roleSettings), expectedRole) << c.name << ", open " << open;
        }
    }
}

TEST_F(GivenServer, SchemaFailureIsLoggedAndLeavesTheObjectOpen)
{
    std::unique_ptr<TestServerDatabase> base = server->createDatabase();
    // A database of another owner, where the role may connect but create nothing.
    const QString foreign = base->name() + QStringLiteral("_foreign");
    execute(server->adminUrl(), QStringLiteral("CREATE DATABASE %1;").arg(foreign));
    struct DropForeign
    {
        QByteArray admin;
        QString name;
        ~DropForeign() { execute(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE);").arg(name)); }
    } dropForeign{server->adminUrl(), foreign};
    execute(server->adminUrl(foreign), QStringLiteral("CREATE EXTENSION citext;"));
    QByteArray url = base->url();
    url.replace(url.lastIndexOf('/') + 1, base->name().size(), foreign.toUtf8());

    VkPostgreSQLObjectDatabase db;
    TestLogCapture capture(&db);
    QMap<QString, QVariant> options = uriOptions(url);
    EXPECT_TRUE(db.init(options)) << capture.dump();
    EXPECT_NE(db.curDBConnection(), nullptr);
    const QString expected = QStringLiteral("db setup user error: ERROR:  permission denied for database ") + foreign;
    ASSERT_EQ(capture.hostMessages().size(), 1) << capture.dump();
    EXPECT_TRUE(capture.hostMessages().first().startsWith(expected)) << capture.dump();
    EXPECT_EQ(capture.loggedMessages(), capture.hostMessages()) << capture.dump();
}

TEST_F(GivenServer, UnreachableServerFailsWithDbInitError)
{
    VkPostgreSQLObjectDatabase db;
    TestLogCapture capture(&db);
    QMap<QString, QVariant> options =
        uriOptions(QStringLiteral("postgresql://nobody:secret@localhost:%1/none").arg(freeLoopbackPort()).toUtf8());
    EXPECT_FALSE(db.init(options));
    EXPECT_EQ(db.getQuery(), nullptr);
    EXPECT_EQ(db.curDBConnection(), nullptr);
    ASSERT_EQ(capture.hostMessages().size(), 1) << capture.dump();
    EXPECT_TRUE(capture.hostMessages().first().startsWith(QStringLiteral("db init error: "))) << capture.dump();
    EXPECT_EQ(capture.loggedMessages(), capture.hostMessages()) << capture.dump();
    EXPECT_FALSE(capture.dump().find("secret") != std::string::npos) << "the URL's password was logged";
}

TEST_F(GivenServer, LostConnectionClosesOnceClearsTheFolderCacheAndEmitsConnectionLost)
{
    std::unique_ptr<TestServerDatabase> base = server->createDatabase();
    VkPostgreSQLObjectDatabase db;
    TestLogCapture capture(&db);
    int lost = 0;
    QObject::connect(&db, &VkPostgreSQLObjectDatabase::connectionLost, [&lost] { ++lost; });
    QMap<QString, QVariant> options = uriOptions(base->url());
    ASSERT_TRUE(db.init(options)) << capture.dump();

    VkDBTestTargetTable* cached = new VkDBTestTargetTable;
    cached->setRowID(12);
    vkContentFolderCacheInsert({VkDBObjectBasePtr(cached)});
    ASSERT_EQ(vkContentFolderCacheSize(), 1);

    execute(server->adminUrl(), QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                                               "WHERE usename = '%1';")
                                    .arg(base->role()));
    VkDBTestWordTable word;
    EXPECT_FALSE(db.createTable(&word));
    ASSERT_EQ(capture.hostMessages().size(), 1) << capture.dump();
    EXPECT_TRUE(capture.hostMessages().first().startsWith(QStringLiteral("db error: "))) << capture.dump();
    EXPECT_EQ(capture.loggedMessages(), capture.hostMessages()) << capture.dump();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(db.getQuery(), nullptr);
    EXPECT_EQ(db.curDBConnection(), nullptr);
    EXPECT_EQ(vkContentFolderCacheSize(), 0) << "the folder cache survived the lost connection";

    capture.clear();
    EXPECT_FALSE(db.createTable(&word));
    EXPECT_TRUE(capture.logLines().isEmpty()) << "a closed object logged again:\n" << capture.dump();
    EXPECT_EQ(lost, 1) << "connectionLost was emitted again";
}

TEST_F(GivenServer, FailuresShareTheLoggingHelpersLineWhileDirectMessagesCarryTheirOwn)
{
    std::unique_ptr<TestServerDatabase> base = server->createDatabase();
    VkPostgreSQLObjectDatabase db;
    TestLogCapture capture(&db);
    // Its link target is not registered, so its table cannot be created.
    db.registerObject(new VkDBTestAllKindsTable);
    QMap<QString, QVariant> options = uriOptions(base->url());
    EXPECT_FALSE(db.init(options));
    const QString setUpFailure = firstLineStartingWith(capture.logLines(), QStringLiteral("Init db error: "));
    ASSERT_FALSE(setUpFailure.isEmpty()) << capture.dump();
    EXPECT_TRUE(capture.hostMessages().contains(setUpFailure.mid(setUpFailure.indexOf(QStringLiteral("): ")) + 3)))
        << capture.dump();

    VkPostgreSQLObjectDatabase::doWarning(QStringLiteral("prefix: "), QStringLiteral("text"));
    const QString warning = firstLineStartingWith(capture.logLines(), QStringLiteral("prefix: text"));
    EXPECT_TRUE(capture.hostMessages().contains(QStringLiteral("prefix: text"))) << capture.dump();

    db.close();
    QMap<QString, QVariant> invalid{{"Port", -1}};
    db.init(invalid);
    const QString direct = firstLineStartingWith(capture.logLines(), QStringLiteral("Invalid options"));
    ASSERT_FALSE(direct.isEmpty()) << capture.dump();

    EXPECT_GT(lineOf(setUpFailure), 0) << capture.dump();
    EXPECT_EQ(lineOf(warning), lineOf(setUpFailure)) << capture.dump();
    EXPECT_NE(lineOf(direct), lineOf(setUpFailure)) << capture.dump();
}
