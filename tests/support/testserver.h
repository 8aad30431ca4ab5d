#ifndef TESTSERVER_H
#define TESTSERVER_H

#include "qtprinters.h"
#include "vkcmsconnectormgr.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <pqxx/connection>
#include <pqxx/errorhandler>
#include <pqxx/result>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The harness of the tests that run against a real PostgreSQL server: private clusters
// in temporary folders, the server started once per run for the ConnectionURI tests,
// and capture of what the database logs.
//
// PostgreSQL's programs refuse to run as root. Where a server-backed test cannot run it
// is skipped, except in CI (CI=true), where it fails.

// Why server-backed tests cannot run here; empty when they can.
QString serverTestsUnavailableReason();
bool isCiRun();

#define VKCMS_REQUIRE_SERVER()                                                                      \
    do {                                                                                            \
        const QString vkcmsReason = serverTestsUnavailableReason();                                 \
        if (!vkcmsReason.isEmpty()) {                                                               \
            if (isCiRun())                                                                          \
                FAIL() << "server-backed test cannot run: " << vkcmsReason.toStdString();           \
            GTEST_SKIP() << "server-backed test cannot run: " << vkcmsReason.toStdString();         \
        }                                                                                           \
    } while (false)

// The folder of the server programs the tests use.
QString testPgBin();
// A loopback port that nothing listens on right now, outside the range the kernel hands
// out by itself.
int freeLoopbackPort();
// Runs pg_ctl of testPgBin() and answers its exit code.
int runPgCtl(const QStringList& arguments);
bool serverRunsIn(const QString& dataDir);
// Waits until no server runs in the folder and every process of it has ended (a stop
// without waiting returns early, and the server writes its last log line after it
// removes postmaster.pid).
bool waitUntilServerStopped(const QString& dataDir, int milliseconds = 30000);

// A temporary folder for one private cluster and the options that put it there: the
// cluster folder is path() + "/ContentCluster" (the default name). Whatever server still
// runs in the cluster folder is stopped when the folder goes.
class TestClusterFolder
{
public:
    TestClusterFolder();
    ~TestClusterFolder();

    bool isValid() const;
    QString path() const;
    QString clusterDir() const;
    int port() const;
    // DatabaseClusterPath, PgBin and Port; every other option at its default.
    QMap<QString, QVariant> options() const;

    TestClusterFolder(const TestClusterFolder&) = delete;
    TestClusterFolder& operator=(const TestClusterFolder&) = delete;

private:
    QTemporaryDir m_folder;
    int m_port;
};

// A folder to give as PgBin whose pg_ctl records every command line it is run with (its
// arguments joined by single blanks, one line per run) and then runs the real pg_ctl of
// testPgBin() with them.
class TestRecordingPgCtl
{
public:
    TestRecordingPgCtl();

    bool isValid() const;
    QString pgBin() const;
    QStringList commandLines() const;
    // The recorded command lines that begin with the command ("stop", "start", ...).
    QStringList commandLines(const QString& command) const;

    TestRecordingPgCtl(const TestRecordingPgCtl&) = delete;
    TestRecordingPgCtl& operator=(const TestRecordingPgCtl&) = delete;

private:
    QTemporaryDir m_folder;
    bool m_valid = false;
};

// Whether a new session can connect to the URL and run a query.
bool acceptsConnection(const QByteArray& url);

// A libpqxx connection for looking at server state, quiet about notices.
class TestConnection : public pqxx::connection
{
public:
    explicit TestConnection(const QByteArray& url);

private:
    pqxx::quiet_errorhandler m_quiet;
};

// The first column of every row of a result ("NULL" for a null field; nothing for a
// result without columns), for comparing results without reading past their end.
QStringList firstColumn(const pqxx::result& result);
// Runs the statements in a transaction of their own and answers the first column of every
// row of the last one ("NULL" for a null field).
QStringList queryColumn(pqxx::connection& connection, const QString& sql);
QStringList queryColumn(const QByteArray& url, const QString& sql);
// Runs the statements outside a transaction.
void execute(const QByteArray& url, const QString& sql);

// A role (LOGIN, not a superuser) and a database it owns on the shared server, both
// dropped when this object goes.
class TestServerDatabase
{
public:
    TestServerDatabase(const QByteArray& adminUrl, const QString& name, const QString& password, int port);
    ~TestServerDatabase();

    QString name() const { return m_name; }
    QString role() const { return m_name; }
    // postgresql://role:password@localhost:port/name
    QByteArray url() const;
    QByteArray adminUrl() const;

    TestServerDatabase(const TestServerDatabase&) = delete;
    TestServerDatabase& operator=(const TestServerDatabase&) = delete;

private:
    QByteArray m_adminUrl;
    QString m_name;
    QString m_password;
    int m_port;
};

// The server the harness starts once per run (a ctest fixture) for the ConnectionURI
// path; a test program run by hand starts one of its own, stopped when it exits.
class SharedTestServer
{
public:
    // Null when no server can run; the reason is then in unavailableReason().
    static SharedTestServer* instance();
    static QString unavailableReason();

    int port() const { return m_port; }
    // The superuser of the server, for preparing and checking state only.
    QByteArray adminUrl(const QString& database = QStringLiteral("postgres")) const;
    // A fresh role with a fresh database it owns.
    std::unique_ptr<TestServerDatabase> createDatabase();

    // The fixture: starts a server and records it in the state file, stopping first
    // whatever an earlier run left recorded there; and stops it again.
    static bool startFixture(const QString& stateFile, QString* error);
    static void stopFixture(const QString& stateFile);

    ~SharedTestServer();

private:
    SharedTestServer() = default;
    bool start(QString* error);
    void stop();
    bool save(const QString& stateFile) const;
    bool load(const QString& stateFile);

    QString m_folder;
    int m_port = -1;
    QString m_adminPassword;
    bool m_ownsServer = false;
};

// Captures the log lines written to the debug output and the messages the database hands
// to the host, through a connector manager made with the host-database constructor.
class TestLogCapture : public IVkCMSAppHelper
{
public:
    explicit TestLogCapture(IVkObjectDatabase* database);
    ~TestLogCapture() override;

    QStringList logLines() const;
    QStringList hostMessages() const { return m_hostMessages; }
    void clear();
    // "src/vkpostgresqlobjectdatabase.cpp(<line>): <message>" lines, reduced to their message.
    QStringList loggedMessages() const;
    // Everything captured, for failure messages.
    std::string dump() const;

    // The category id paths reported to the host, in order.
    QList<QVariantList> categoryChanges() const { return m_categoryChanges; }
    void emitCategoryChanged(QVariantList idPath) override { m_categoryChanges << idPath; }
    QStringList getRelativePaths(const QString&, bool) override { return QStringList(); }
    QString getAbsolutePath(const QString&, bool, const QString&) override { return QString(); }
    void log(const QString& message) override { m_hostMessages << message; }
    void connectorMgrDestroyed() override {}

private:
    QStringList m_hostMessages;
    QList<QVariantList> m_categoryChanges;
    std::unique_ptr<VkCMSConnectorMgr> m_manager;
};

// An object database on a fresh database of the shared server, with its log captured:
// tests of one program that need no fresh database of their own share one (SetUpTestSuite).
class TestObjectDatabase
{
public:
    // Registers the prototypes (the database owns them from then on) and runs init with the
    // database's ConnectionURI and the extra options; a failed init shows in setUpFailure().
    explicit TestObjectDatabase(const QList<IVkDBObject*>& prototypes,
                                const QMap<QString, QVariant>& extraOptions = {});
    ~TestObjectDatabase();

    // Why the database cannot be used; empty when it can.
    QString setUpFailure() const { return m_failure; }
    VkPostgreSQLObjectDatabase& db() { return *m_db; }
    TestLogCapture& capture() { return *m_capture; }
    TestServerDatabase& serverDatabase() { return *m_base; }
    // Runs the statements in a new session of the database's role and answers the first
    // column of every row of the last one.
    QStringList sql(const QString& query);

    TestObjectDatabase(const TestObjectDatabase&) = delete;
    TestObjectDatabase& operator=(const TestObjectDatabase&) = delete;

private:
    std::unique_ptr<TestServerDatabase> m_base;
    std::unique_ptr<VkPostgreSQLObjectDatabase> m_db;
    std::unique_ptr<TestLogCapture> m_capture;
    QString m_failure;
};

// Holds a lock on a table from a session of its own until destroyed, so that a statement
// of the object database that needs a conflicting lock waits (and fails with the
// lock_timeout of its own session).
class TestTableLock
{
public:
    TestTableLock(const QByteArray& url, const QString& table, const QString& mode);
    ~TestTableLock();

    TestTableLock(const TestTableLock&) = delete;
    TestTableLock& operator=(const TestTableLock&) = delete;

private:
    std::unique_ptr<TestConnection> m_connection;
};

// The first line of a message, for comparing server texts that go on with DETAIL lines.
QString firstLine(const QString& message);

#endif // TESTSERVER_H
