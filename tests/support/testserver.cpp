/*
 * Runs a throwaway PostgreSQL server for the tests and hands out databases, connections, table
 * locks and captured log lines on it. SharedTestServer::instance either starts a server for this
 * process or, when an environment variable names a state file, uses the one a fixture started
 * earlier. Each TestServerDatabase is a fresh role and database on that server, and
 * TestObjectDatabase puts the object database and a log capture on top of it. Objects are torn
 * down in the reverse order, so that sessions end before their database is dropped.
 * TestClusterFolder stands apart: it offers a folder and a port for a cluster that the tested code
 * runs itself.
 */
#include "testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include <pqxx/nontransaction>
#include <pqxx/result>
#include <pqxx/transaction>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <vector>

namespace
{
// If this variable is set, the process uses a server it does not own; if not, it starts one and
// stops it at exit.
const char* const stateFileVariable = "VKCMS_TEST_SERVER_STATE";
const char* const adminRole = "vkcms_admin";

QString randomToken(int bytes)
{
    // Hex doubles the length, so 6 bytes give 12 characters. With digits and a to f alone, the
    // token can go into SQL text and a connection URL without escaping.
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& c : data)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(data.toHex());
}

bool writePrivateFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Narrowed while the file is still empty, so the password is not written under wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(content) == content.size();
}

// Runs a program with its output kept out of the test's output; answers the exit code.
int runQuietly(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Negative answers stand apart from exit codes: -2 for a program that did not start within 30
    // seconds, -1 for one that crashed. With -2, output is left as it was.
    if (!process.waitForStarted(30000))
        return -2;
    process.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString quotedIdentifier(const QString& name)
{
    // A quote inside the name is doubled, as SQL asks: a"b becomes "a""b". The copy is needed
    // because replace works in place.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QByteArray serverUrl(const QString& user, const QString& password, int port, const QString& database)
{
    // Nothing is percent-encoded, so the parts must be plain URL characters, which hex tokens and
    // the fixed role name are.
    return QStringLiteral("postgresql://%1:%2@localhost:%3/%4").arg(user, password).arg(port).arg(database).toUtf8();
}

// Without an application object (at process exit) QProcess cannot be used: the server
// is asked to shut down by signal and waited for.
void stopServerBySignal(const QString& dataDir)
{
    QFile pidFile(dataDir + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    // The first line of postmaster.pid holds the process id of the main server process.
    const pid_t pid = pid_t(QString::fromLatin1(pidFile.readLine()).trimmed().toLongLong());
    pidFile.close();
    // Zero or a negative number would make kill signal a whole group of processes. SIGINT asks
    // PostgreSQL for a fast shutdown, which ends open sessions and does not wait for clients.
    if (pid <= 0 || ::kill(pid, SIGINT) != 0)
        return;
    // The server removes its pid file when it has shut down; the wait ends after 300 steps of 100
    // ms, about 30 seconds.
    for (int i = 0; i < 300 && QFileInfo::exists(pidFile.fileName()); ++i)
        QThread::msleep(100);
}

// Qt takes a plain function as message handler, so the captured lines live in a global. That
// allows one TestLogCapture at a time.
QStringList* capturedLines = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Captured messages are kept and not passed on to the previous handler, so they stay out of
    // the test's output.
    if (capturedLines)
        capturedLines->append(message);
}
} // namespace

// ---- Availability -------------------------------------------------------------------------

QString testPgBin()
{
    return QStringLiteral(VKCMS_TEST_PGBIN);
}

// An empty answer means that server tests can run.
QString serverTestsUnavailableReason()
{
    if (::geteuid() == 0)
        return QStringLiteral("PostgreSQL refuses to run as root; run the tests as an unprivileged user");
    if (testPgBin().isEmpty() || !QFileInfo(testPgBin() + QStringLiteral("/pg_ctl")).isFile())
        return QStringLiteral("no PostgreSQL server programs found (pg_config --bindir)");
    return QString();
}

bool isCiRun()
{
    // Just the exact value "true" counts; "1" or an unset variable does not.
    return qgetenv("CI") == "true";
}

namespace
{
// Tries to bind the port on the loopback address and lets go of it at once. The answer holds for
// that moment only, which is why reserveForThisProcess is needed as well.
bool loopbackPortIsFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<quint16>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}

// The lowest port the kernel picks by itself, for bind(0) and for the local end of every
// client connection.
int lowestEphemeralPort()
{
    // The file holds the lower and upper bound, for example "32768 60999", and the first number is
    // taken.
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    bool ok = false;
    int low = 0;
    if (range.open(QIODevice::ReadOnly | QIODevice::Text))
        low = QString::fromLatin1(range.readAll()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                         Qt::SkipEmptyParts)
                  .value(0)
                  .toInt(&ok);
    // A missing file or a bound too close to 20000 would leave hardly any ports to choose from, so
    // 32768 is used instead. freeLoopbackPort then draws from 20000 to 32767.
    return ok && low > 20001 ? low : 32768;
}
} // namespace

namespace
{
// A port this process chose stays reserved for it, by a lock file per port that goes with
// the process: test programs running side by side would otherwise now and then choose the
// same free port before either server had bound it.
bool reserveForThisProcess(int port)
{
    auto lock = std::make_unique<QLockFile>(QDir::tempPath() + QStringLiteral("/vkcms-test-port-%1.lock").arg(port));
    // Only a lock whose process has ended is stale.
    lock->setStaleLockTime(0);
    // Does not wait: a held port is simply turned down, even if an earlier call in this same
    // process took it, and the caller draws another.
    if (!lock->tryLock(0))
        return false;
    static QMutex mutex;
    // The locks stay in this static list until the process ends; letting one go out of scope would
    // free its port for other test programs.
    static std::vector<std::unique_ptr<QLockFile>> held;
    QMutexLocker locker(&mutex);
    held.push_back(std::move(lock));
    return true;
}
} // namespace

int freeLoopbackPort()
{
    // A server binds its port a while after the port is chosen. A port the kernel hands out
    // by itself could meanwhile become the local end of one of the many client connections
    // the tests make, so the port is taken at random from below that range.
    const int high = lowestEphemeralPort() - 1;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The upper bound of bounded is exclusive, hence the plus one.
        const int port = QRandomGenerator::global()->bounded(20000, high + 1);
        // The bind test comes first, so a lock file is made just for ports that passed it.
        if (loopbackPortIsFree(port) && reserveForThisProcess(port))
            return port;
    }
    // No port found; TestClusterFolder::isValid recognises this by testing for a value above zero.
    return -1;
}

int runPgCtl(const QStringList& arguments)
{
    return runQuietly(testPgBin() + QStringLiteral("/pg_ctl"), arguments);
}

bool serverRunsIn(const QString& dataDir)
{
    // pg_ctl status exits with 0 when a server runs in the folder. A pg_ctl that could not be
    // started also counts as no server.
    return runPgCtl({QStringLiteral("status"), QStringLiteral("-D"), dataDir}) == 0;
}

namespace
{
// Whether a live (not yet ended) process works in the folder: the server and each of its
// processes run with the cluster folder as their working folder, and they go on writing
// the server log after postmaster.pid is gone.
bool processWorksIn(const QString& dataDir)
{
    // The links under /proc show resolved paths, so the folder must be resolved too before
    // comparing. A folder that does not exist gives an empty path.
    const QString folder = QFileInfo(dataDir).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        bool numeric = false;
        process.toInt(&numeric);
        if (!numeric)
            continue;
        const QString proc = QStringLiteral("/proc/") + process;
        // A process whose link may not be read gives an empty target and is passed over.
        if (QFileInfo(proc + QStringLiteral("/cwd")).symLinkTarget() != folder)
            continue;
        QFile stat(proc + QStringLiteral("/stat"));
        // The process may have ended since the folder was listed.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ...": a zombie has ended and only waits to be reaped.
        const QByteArray line = stat.readAll();
        // The name itself may contain brackets, so the last closing one is searched for; the state
        // letter comes two characters after it.
        const int nameEnd = line.lastIndexOf(')');
        if (nameEnd >= 0 && line.mid(nameEnd + 2, 1) != "Z")
            return true;
    }
    return false;
}
} // namespace

bool waitUntilServerStopped(const QString& dataDir, int milliseconds)
{
    // Both conditions are needed: the pid file goes away before the last server process has
    // finished writing.
    for (int waited = 0; waited < milliseconds; waited += 100) {
        if (!QFileInfo::exists(dataDir + QStringLiteral("/postmaster.pid")) && !processWorksIn(dataDir))
            return true;
        QThread::msleep(100);
    }
    // A killed server leaves its pid file behind, and then the loop above cannot succeed. The last
    // check asks pg_ctl instead, which does not take a left-over file for a running server.
    return !serverRunsIn(dataDir) && !processWorksIn(dataDir);
}

// ---- TestRecordingPgCtl ----------------------------------------------------------------------

TestRecordingPgCtl::TestRecordingPgCtl()
    : m_folder(QDir::tempPath() + QStringLiteral("/vkpgctl-XXXXXX"))
{
    if (!m_folder.isValid())
        return;
    // The script appends its arguments as one line to a file and then becomes the real pg_ctl
    // through exec, so the caller gets the real exit code. Both paths stand in single quotes and
    // so must not contain one.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "printf '%s\\n' \"$*\" >> '%1/commands'\n"
                                          "exec '%2/pg_ctl' \"$@\"\n")
                               .arg(m_folder.path(), testPgBin());
    QFile file(m_folder.path() + QStringLiteral("/pg_ctl"));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return;
    // Closing writes out the buffered text, so the script is complete before it is made
    // executable.
    file.close();
    m_valid = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool TestRecordingPgCtl::isValid() const
{
    return m_valid;
}

QString TestRecordingPgCtl::pgBin() const
{
    return m_folder.path();
}

QStringList TestRecordingPgCtl::commandLines() const
{
    QFile file(m_folder.path() + QStringLiteral("/commands"));
    // The file appears with the first recorded command; until then the list is empty.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringList();
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TestRecordingPgCtl::commandLines(const QString& command) const
{
    QStringList found;
    for (const QString& line : commandLines()) {
        // The added blank makes the whole first word count: "start" finds "start -w" but not
        // "startup".
        if (line == command || line.startsWith(command + QLatin1Char(' ')))
            found << line;
    }
    return found;
}

bool acceptsConnection(const QByteArray& url)
{
    // Any failure, from a refused connection to a failed query, counts as no.
    try {
        return queryColumn(url, QStringLiteral("SELECT 1;")) == QStringList{QStringLiteral("1")};
    } catch (const std::exception&) {
        return false;
    }
}

// ---- TestClusterFolder -----------------------------------------------------------------------

TestClusterFolder::TestClusterFolder()
    : m_folder(QDir::tempPath() + QStringLiteral("/vkpg-XXXXXX")), m_port(freeLoopbackPort())
{
}

TestClusterFolder::~TestClusterFolder()
{
    // Runs before the temporary folder is removed, so no server is left working in a deleted
    // folder. Immediate mode skips the orderly shutdown, as the data is thrown away anyway.
    if (QFileInfo::exists(clusterDir() + QStringLiteral("/postmaster.pid")))
        runPgCtl({QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-D"), clusterDir(),
                  QStringLiteral("-m"), QStringLiteral("immediate")});
}

bool TestClusterFolder::isValid() const
{
    return m_folder.isValid() && m_port > 0;
}

QString TestClusterFolder::path() const
{
    return m_folder.path();
}

QString TestClusterFolder::clusterDir() const
{
    return path() + QStringLiteral("/ContentCluster");
}

int TestClusterFolder::port() const
{
    return m_port;
}

QMap<QString, QVariant> TestClusterFolder::options() const
{
    // The path given is the parent folder; the cluster itself is expected in ContentCluster below
    // it, where the destructor looks for a running server.
    return {
        {QStringLiteral("DatabaseClusterPath"), path()},
        {QStringLiteral("PgBin"), testPgBin()},
        {QStringLiteral("Port"), m_port},
    };
}

// ---- Connections ---------------------------------------------------------------------------

TestConnection::TestConnection(const QByteArray& url) : pqxx::connection(url.toStdString()), m_quiet(*this) {}

QStringList firstColumn(const pqxx::result& result)
{
    QStringList values;
    // A statement that returns no columns, such as a plain INSERT, gives an empty list.
    if (result.columns() == 0)
        return values;
    // A null becomes the text NULL, so in the list it looks the same as a stored string "NULL".
    for (pqxx::result::size_type i = 0; i < result.size(); ++i)
        values << (result[i][0].is_null() ? QStringLiteral("NULL") : QString::fromUtf8(result[i][0].c_str()));
    return values;
}

QStringList queryColumn(pqxx::connection& connection, const QString& sql)
{
    // If the statement throws, the transaction is rolled back on the way out. The result holds its
    // own data and can be read after the commit.
    pqxx::work transaction(connection);
    const pqxx::result result = transaction.exec(sql.toStdString());
    transaction.commit();
    return firstColumn(result);
}

QStringList queryColumn(const QByteArray& url, const QString& sql)
{
    TestConnection connection(url);
    return queryColumn(connection, sql);
}

void execute(const QByteArray& url, const QString& sql)
{
    TestConnection connection(url);
    // CREATE DATABASE and DROP DATABASE are refused inside a transaction block, so no transaction
    // is opened here.
    pqxx::nontransaction statement(connection);
    statement.exec(sql.toStdString());
    statement.commit();
}

// ---- TestServerDatabase --------------------------------------------------------------------

TestServerDatabase::TestServerDatabase(const QByteArray& adminUrl, const QString& name, const QString& password,
                                       int port)
    : m_adminUrl(adminUrl), m_name(name), m_password(password), m_port(port)
{
    // The role comes first because the database is created with it as owner. These are separate
    // calls, since several statements sent together would run as one transaction. The password is
    // put in unescaped and must not contain a quote.
    execute(m_adminUrl, QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER PASSWORD '%2';")
                            .arg(quotedIdentifier(m_name), m_password));
    execute(m_adminUrl,
            QStringLiteral("CREATE DATABASE %1 OWNER %1;").arg(quotedIdentifier(m_name)));
}

TestServerDatabase::~TestServerDatabase()
{
    try {
        // The reverse order of creation: a role that still owns a database cannot be dropped.
        // FORCE ends sessions that are still connected, which would otherwise block the drop.
        execute(m_adminUrl, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE);").arg(quotedIdentifier(m_name)));
        execute(m_adminUrl, QStringLiteral("DROP ROLE IF EXISTS %1;").arg(quotedIdentifier(m_name)));
    } catch (const std::exception&) {
        // The whole server goes at the end of the run.
    }
}

QByteArray TestServerDatabase::url() const
{
    return serverUrl(m_name, m_password, m_port, m_name);
}

QByteArray TestServerDatabase::adminUrl() const
{
    QByteArray url = m_adminUrl;
    // Keeps the administrator's login and replaces what follows the last slash, so the superuser
    // gets into this test's database.
    return url.left(url.lastIndexOf('/') + 1) + m_name.toUtf8();
}

// ---- SharedTestServer ------------------------------------------------------------------------

SharedTestServer* SharedTestServer::instance()
{
    // The initialiser runs once, even with several threads, and a null result is kept too: after a
    // failed start no later call tries again.
    static const std::unique_ptr<SharedTestServer> server = []() -> std::unique_ptr<SharedTestServer> {
        if (!serverTestsUnavailableReason().isEmpty())
            return nullptr;
        std::unique_ptr<SharedTestServer> shared(new SharedTestServer);
        const QString stateFile = QString::fromLocal8Bit(qgetenv(stateFileVariable));
        if (!stateFile.isEmpty()) {
            // A state file that cannot be read is not reported here; unavailableReason turns the
            // null into a message.
            if (!shared->load(stateFile))
                return nullptr;
            return shared;
        }
        QString error;
        if (!shared->start(&error)) {
            ADD_FAILURE() << "the test server did not start: " << error.toStdString();
            return nullptr;
        }
        return shared;
    }();
    return server.get();
}

QString SharedTestServer::unavailableReason()
{
    const QString reason = serverTestsUnavailableReason();
    if (!reason.isEmpty())
        return reason;
    if (!instance())
        return QStringLiteral("the shared test server is not running (see its fixture, vkcms_testserver_start)");
    return QString();
}

SharedTestServer::~SharedTestServer()
{
    // Just start sets this, so an object that merely loaded a state file leaves the server
    // running.
    if (m_ownsServer)
        stop();
}

QByteArray SharedTestServer::adminUrl(const QString& database) const
{
    return serverUrl(QLatin1String(adminRole), m_adminPassword, m_port, database);
}

std::unique_ptr<TestServerDatabase> SharedTestServer::createDatabase()
{
    // Random names let test programs running side by side use one server; the prefix is followed
    // by 12 hex digits.
    return std::unique_ptr<TestServerDatabase>(new TestServerDatabase(
        adminUrl(), QStringLiteral("vkt_") + randomToken(6), randomToken(16), m_port));
}

bool SharedTestServer::start(QString* error)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vkcms-server-XXXXXX"));
    if (!folder.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // The server outlives this local object, so the folder must not be removed with it; stop does
    // that later.
    folder.setAutoRemove(false);
    m_folder = folder.path();
    m_adminPassword = randomToken(16);
    m_port = freeLoopbackPort();
    const QString dataDir = m_folder + QStringLiteral("/data");
    // Kept beside the data folder because initdb wants that folder empty or absent.
    const QString passwordFile = m_folder + QStringLiteral("/admin.pw");
    if (!writePrivateFile(passwordFile, m_adminPassword.toUtf8())) {
        *error = QStringLiteral("cannot write the password file");
        return false;
    }
    QString output;
    // Connections over TCP need a password and local sockets are rejected. Fixed encoding and no
    // locale make sorting and text the same on each machine; -N skips flushing to disk.
    const int initdb = runQuietly(testPgBin() + QStringLiteral("/initdb"),
                                  {QStringLiteral("-D"), dataDir, QStringLiteral("-U"), QLatin1String(adminRole),
                                   QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("--auth-host=md5"),
                                   QStringLiteral("--auth-local=reject"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                   QStringLiteral("--no-locale"), QStringLiteral("-N")},
                                  &output);
    // Removed before the exit code is looked at, so the password does not stay on disk after a
    // failure either.
    QFile::remove(passwordFile);
    if (initdb != 0) {
        *error = QStringLiteral("initdb failed: ") + output;
        return false;
    }
    QFile config(dataDir + QStringLiteral("/postgresql.conf"));
    // Appending is enough, because PostgreSQL uses the last value when a setting occurs more than
    // once.
    if (!config.open(QIODevice::Append | QIODevice::Text)) {
        *error = QStringLiteral("cannot edit postgresql.conf");
        return false;
    }
    // The server listens on the loopback name alone and has no Unix socket. fsync = off trades
    // crash protection for speed, which suits data that is thrown away. The temporary stream
    // flushes at the end of this statement, before the file is closed.
    QTextStream(&config) << "port = " << m_port << "\nlisten_addresses = 'localhost'\n"
                         << "unix_socket_directories = ''\nfsync = off\nmax_connections = 300\n";
    config.close();
    // With -w the call returns once the server accepts connections, or fails after 30 seconds.
    if (runQuietly(testPgBin() + QStringLiteral("/pg_ctl"),
                   {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
                    QStringLiteral("-D"), dataDir, QStringLiteral("-l"), m_folder + QStringLiteral("/server.log")},
                   &output)
        != 0) {
        *error = QStringLiteral("the server did not start: ") + output;
        return false;
    }
    m_ownsServer = true;
    return true;
}

void SharedTestServer::stop()
{
    // An empty folder name means nothing was started or it was stopped already; clearing the name
    // at the end makes a second call harmless.
    if (m_folder.isEmpty())
        return;
    const QString dataDir = m_folder + QStringLiteral("/data");
    // During static destruction the application object may be gone, and QProcess needs it, so the
    // signal route is used then.
    if (QCoreApplication::instance())
        runPgCtl({QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-D"), dataDir, QStringLiteral("-m"),
                  QStringLiteral("fast")});
    else
        stopServerBySignal(dataDir);
    QDir(m_folder).removeRecursively();
    m_folder.clear();
}

bool SharedTestServer::save(const QString& stateFile) const
{
    const QString state = QStringLiteral("folder=%1\nport=%2\nadminPassword=%3\n").arg(m_folder).arg(m_port).arg(m_adminPassword);
    // Written with owner-only permissions, as the state includes the administrator's password.
    return writePrivateFile(stateFile, state.toUtf8());
}

bool SharedTestServer::load(const QString& stateFile)
{
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Splits at the first equals sign, so a value may contain further ones. Lines with other
        // keys are ignored.
        const int equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1);
        if (key == QLatin1String("folder"))
            m_folder = value;
        else if (key == QLatin1String("port"))
            m_port = value.toInt();
        else if (key == QLatin1String("adminPassword"))
            m_adminPassword = value;
    }
    // All three values are needed to reach and stop the server; a partly written file counts as
    // not loaded.
    return !m_folder.isEmpty() && m_port > 0 && !m_adminPassword.isEmpty();
}

bool SharedTestServer::startFixture(const QString& stateFile, QString* error)
{
    // Stops a server left by an earlier run first. Once its state file was overwritten, nothing
    // would know its folder any more.
    stopFixture(stateFile);
    SharedTestServer server;
    if (!server.start(error))
        return false;
    if (!server.save(stateFile)) {
        *error = QStringLiteral("cannot write the state file ") + stateFile;
        server.stop();
        return false;
    }
    // From here on the server belongs to the run; the cleanup fixture stops it.
    server.m_ownsServer = false;
    return true;
}

void SharedTestServer::stopFixture(const QString& stateFile)
{
    SharedTestServer server;
    if (server.load(stateFile))
        server.stop();
    // Removed even if it could not be loaded, so that a broken file is not picked up by the next
    // run.
    QFile::remove(stateFile);
}

// ---- TestLogCapture --------------------------------------------------------------------------

TestLogCapture::TestLogCapture(IVkObjectDatabase* database)
{
    // The list must exist before the handler is installed, and the manager is made last so that
    // messages from its construction are captured as well.
    capturedLines = new QStringList;
    previousHandler = qInstallMessageHandler(captureMessage);
    m_manager.reset(new VkCMSConnectorMgr(this, database, false));
}

TestLogCapture::~TestLogCapture()
{
    // The manager goes first, while its messages can still be captured. The handler is then put
    // back before the list it writes to is deleted.
    m_manager.reset();
    qInstallMessageHandler(previousHandler);
    delete capturedLines;
    capturedLines = nullptr;
}

QStringList TestLogCapture::logLines() const
{
    return capturedLines ? *capturedLines : QStringList();
}

void TestLogCapture::clear()
{
    if (capturedLines)
        capturedLines->clear();
    m_hostMessages.clear();
    m_categoryChanges.clear();
}

QStringList TestLogCapture::loggedMessages() const
{
    // Picks the object database's own messages by their source prefix and strips it:
    // "src/vkpostgresqlobjectdatabase.cpp(12): text" gives "text". The dot also matches line
    // breaks, so a message of several lines is kept whole.
    static const QRegularExpression format(QStringLiteral("^src/vkpostgresqlobjectdatabase\\.cpp\\(\\d+\\): (.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QStringList messages;
    for (const QString& line : logLines()) {
        const QRegularExpressionMatch match = format.match(line);
        if (match.hasMatch())
            messages << match.captured(1);
    }
    return messages;
}

std::string TestLogCapture::dump() const
{
    std::ostringstream out;
    out << "log lines:";
    for (const QString& line : logLines())
        out << "\n  " << line.toStdString();
    out << "\nhost messages:";
    for (const QString& message : m_hostMessages)
        out << "\n  " << message.toStdString();
    return out.str();
}

// ---- TestObjectDatabase ----------------------------------------------------------------------

TestObjectDatabase::TestObjectDatabase(const QList<IVkDBObject*>& prototypes,
                                       const QMap<QString, QVariant>& extraOptions)
{
    m_failure = SharedTestServer::unavailableReason();
    if (!m_failure.isEmpty()) {
        // The prototypes belong to this constructor from the start, so without a server they are
        // deleted here. No database or capture is made in that case.
        for (IVkDBObject* prototype : prototypes)
            prototype->deleteSelf();
        return;
    }
    m_base = SharedTestServer::instance()->createDatabase();
    m_db.reset(new VkPostgreSQLObjectDatabase);
    // Made before the registration and init, so that a failure in either can be explained from the
    // log.
    m_capture.reset(new TestLogCapture(m_db.get()));
    for (IVkDBObject* prototype : prototypes) {
        if (!m_db->registerObject(prototype)) {
            m_failure = QStringLiteral("could not register ") + prototype->getTableName();
            // A refused prototype is still owned here. The loop goes on so that the remaining ones
            // also find an owner; with several refusals, m_failure names the last.
            prototype->deleteSelf();
        }
    }
    QMap<QString, QVariant> options = extraOptions;
    // Inserted after the extra options, so a ConnectionURI among those is replaced by that of the
    // fresh database.
    options.insert(QStringLiteral("ConnectionURI"), QString::fromUtf8(m_base->url()));
    if (m_failure.isEmpty() && !m_db->init(options))
        m_failure = QStringLiteral("init failed:\n") + QString::fromStdString(m_capture->dump());
}

TestObjectDatabase::~TestObjectDatabase()
{
    // The capture's manager uses the object database and goes first; the object database then
    // closes its sessions before the database is dropped.
    m_capture.reset();
    m_db.reset();
    m_base.reset();
}

QStringList TestObjectDatabase::sql(const QString& query)
{
    // Opens a session of its own, so it sees just what the object database has committed.
    return queryColumn(m_base->url(), query);
}

// ---- TestTableLock ---------------------------------------------------------------------------

TestTableLock::TestTableLock(const QByteArray& url, const QString& table, const QString& mode)
    : m_connection(new TestConnection(url))
{
    pqxx::nontransaction lock(*m_connection);
    // BEGIN is sent as plain text so that libpqxx does not know of the transaction and leaves it
    // open; the lock holds until the destructor. The mode is put into the SQL as it stands, for
    // example ACCESS EXCLUSIVE.
    lock.exec(QStringLiteral("BEGIN; LOCK TABLE %1 IN %2 MODE;").arg(quotedIdentifier(table), mode).toStdString());
    lock.commit();
}

TestTableLock::~TestTableLock()
{
    // The connection may already be broken, and an exception must not leave a destructor.
    try {
        pqxx::nontransaction end(*m_connection);
        end.exec("ROLLBACK;");
    } catch (const std::exception&) {
        // Closing the session ends its transaction too.
    }
}

QString firstLine(const QString& message)
{
    // A message without a line break comes back whole.
    return message.section(QLatin1Char('\n'), 0, 0);
}
