#include "vkpostgresqlobjectdatabase.h"

#include "testserver.h"
#include "testtreerows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <unistd.h>
#endif

// The first open of a private cluster as hosts meet it: cut short by a kill, raced by a
// second host, given unusual options or folders, and the text rules of the cluster it
// makes. Everything runs against real servers in private clusters.

namespace
{
const QString rolePasswordFile = QStringLiteral("vkcms_role_password");

// A file that is missing or cannot be opened gives the same empty result as an empty file, so
// callers that need content test for non-empty.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the whole content was accepted. Empty content still creates the file, since 0
// bytes written equals size 0; the marker and release files rely on that.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Works on its own copy of the options, so the caller's map stays as it was. A key in both maps
// takes the value from the changes.
QMap<QString, QVariant> withChanges(QMap<QString, QVariant> options, const QMap<QString, QVariant>& changes)
{
    for (auto change = changes.begin(); change != changes.end(); ++change)
        options[change.key()] = change.value();
    return options;
}

// The line breaks on both sides make this a whole-line match. For port 5433, neither "#port =
// 5433" nor "port = 54330" counts.
bool configSetsPort(const QString& clusterDir, int port)
{
    return fileContent(clusterDir + QStringLiteral("/postgresql.conf"))
        .contains(QStringLiteral("\nport = %1\n").arg(port).toUtf8());
}

// An object database with its log captured; the database is destroyed first, which
// frees its resources as a host's shutdown does.
struct OpenedDatabase
{
    // The log capture already exists when this body runs, because member initialisers come first.
    // Prototypes are registered here so that they are known before init is called.
    explicit OpenedDatabase(const QList<IVkDBObject*>& prototypes = {})
    {
        for (IVkDBObject* prototype : prototypes)
            db->registerObject(prototype);
    }
    ~OpenedDatabase()
    {
        capture.reset();
        db.reset();
    }

    bool init(QMap<QString, QVariant> options) { return db->init(options); }
    // Asks through a connection string and not through the object's own fetch methods, so the
    // answer shows what the server holds independently of the code under test.
    QStringList sql(const QString& query, const QString& database = QString())
    {
        return queryColumn(db->getConnStr(database), query);
    }

    // Must stay declared before the capture, whose initialiser reads this pointer; members are
    // initialised in declaration order.
    std::unique_ptr<VkPostgreSQLObjectDatabase> db{new VkPostgreSQLObjectDatabase};
    std::unique_ptr<TestLogCapture> capture{new TestLogCapture(db.get())};
};

// Closes and frees, which stops the server without waiting, and waits for the stop.
::testing::AssertionResult closedAndStopped(OpenedDatabase& opened, const QString& clusterDir)
{
    opened.db->close();
    opened.db->freeResources();
    if (waitUntilServerStopped(clusterDir))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the server still runs in " << clusterDir.toStdString();
}

class FirstOpen : public ::testing::Test
{
protected:
    // The fatal check here keeps the test body from running when there is no usable folder.
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(folder.isValid());
    }

    // googletest builds a new fixture for each test, so this folder is shared by the rounds of one
    // test but not between tests.
    TestClusterFolder folder;
};
} // namespace

// ---- A first open cut short -------------------------------------------------------------------

TEST_F(FirstOpen, ClusterWhoseCreationWasCutShortIsMadeAgain)
{
    struct Case
    {
        const char* name;
        // Returns false when the state could not be prepared, so a broken setup is not mistaken
        // for a failed open.
        std::function<bool(const TestClusterFolder&)> leaveBehind;
    };
    // The two states need different detection. The first has the marker, and its PG_VERSION file
    // shows that this file alone does not prove a finished cluster. The second has no marker at
    // all and is complete as far as initdb goes, so only the missing configuration and password
    // file give it away.
    const Case cases[] = {
        {"killed during initdb: part of a cluster, the marker beside it",
         [](const TestClusterFolder& f) {
             return QDir().mkpath(f.clusterDir() + QStringLiteral("/base/1"))
                    && QDir().mkpath(f.clusterDir() + QStringLiteral("/global"))
                    && writeFile(f.clusterDir() + QStringLiteral("/PG_VERSION"), "15\n")
                    && writeFile(f.path() + QStringLiteral("/.ContentCluster.incomplete"), QByteArray());
         }},
        {"killed after initdb by an earlier build: no configuration edit, no role password",
         [](const TestClusterFolder& f) {
             return runPgCtl({"initdb", "-D", f.clusterDir(), "-o", "-U vkcms --auth=trust -E UTF8"}) == 0;
         }},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, so the cluster made for one case cannot hide the crash
        // state of the next.
        TestClusterFolder cut;
        ASSERT_TRUE(cut.isValid());
        ASSERT_TRUE(c.leaveBehind(cut)) << c.name << ": the crash state could not be set up";
        OpenedDatabase opened({new VkDBTestWordTable});
        ASSERT_TRUE(opened.init(cut.options())) << c.name << "\n" << opened.capture->dump();
        const QString dir = cut.clusterDir();
        EXPECT_TRUE(configSetsPort(dir, cut.port())) << c.name << ": the configuration was not edited";
        EXPECT_FALSE(fileContent(dir + QLatin1Char('/') + rolePasswordFile).isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(cut.path() + QStringLiteral("/.ContentCluster.incomplete")))
            << c.name << ": the marker of an unfinished cluster stayed";
        // One row proves two things: the answering server listens on the configured port, and the
        // registered table was created. With port 5433 the expected text is "5433 1".
        EXPECT_EQ(opened.sql("SELECT inet_server_port()::text || ' ' || count(*) FROM pg_tables "
                             "WHERE schemaname = 'vkcontent' AND tablename = 'tblTestWord';"),
                  QStringList{QStringLiteral("%1 1").arg(cut.port())})
            << c.name;
        EXPECT_TRUE(closedAndStopped(opened, dir)) << c.name;
    }
}

TEST_F(FirstOpen, DatabaseCreatedWithoutItsSchemaIsFinishedByTheNextOpen)
{
    {
        // A cluster whose database "Content" was created and then the host was killed:
        // neither the extension, the schema nor the role's search path came.
        OpenedDatabase first;
        // Opening under another database name completes the cluster itself but leaves "Content"
        // absent, so the interrupted creation can be imitated by hand.
        ASSERT_TRUE(first.init(withChanges(folder.options(), {{"DatabaseName", "Other"}})))
            << first.capture->dump();
        const QByteArray maintenance = first.db->getConnStr(QStringLiteral("postgres"));
        execute(maintenance, QStringLiteral("CREATE DATABASE \"Content\";"));
        // The search path is a setting of the role, not of one database, so the open of "Other"
        // has already set it. Without this reset the last check would pass even if the second open
        // never set the path.
        execute(maintenance, QStringLiteral("ALTER USER vkcms RESET search_path;"));
        ASSERT_TRUE(closedAndStopped(first, folder.clusterDir()));
    }
    OpenedDatabase opened({new VkDBTestWordTable});
    ASSERT_TRUE(opened.init(folder.options())) << opened.capture->dump();
    // Finishing the half-made database has to be silent: a logged line fails the test even though
    // the open succeeded.
    EXPECT_TRUE(opened.capture->logLines().isEmpty()) << opened.capture->dump();
    EXPECT_EQ(opened.sql("SELECT extname FROM pg_extension WHERE extname = 'citext';"), QStringList{"citext"});
    EXPECT_EQ(opened.sql("SELECT tablename FROM pg_tables WHERE schemaname = 'vkcontent';"),
              QStringList{"tblTestWord"});
    // A role's setting is applied when a session starts, so this shows what a new connection gets.
    EXPECT_EQ(opened.sql("SHOW search_path;"), QStringList{"vkcontent, public"});
}

// ---- Other hosts on one folder: at once, or killed halfway ------------------------------------------

namespace
{
const char* const childVariable = "VKCMS_FIRSTOPEN_CHILD";

// What an open logs when it connects elsewhere than its Port option says.
QString listensElsewhereMessage(int serverPort, int optionPort)
{
    return QStringLiteral("The cluster's server listens on port %1, not on port %2: connecting there")
        .arg(serverPort)
        .arg(optionPort);
}

// The second process's part: open the folder named in the variable, say on which server
// and what it logged, and stay open until released. Its settings are the folder above the
// cluster folder, the port, the signal folder, its name and, optionally, a path under the
// folder above whose appearance makes it fork a copy of itself (see CopyWhenPathAppears).
QStringList childSettings()
{
    return QString::fromUtf8(qgetenv(childVariable)).split(QLatin1Char('\n'));
}

// Written whole or not at all: the other process polls for the file and reads it at once.
bool publish(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

// Another host: this test program again, running only the child's part below. It writes
// "<signal folder>/<name>.open" once its open has ended, "failed" and its log on its first
// lines when the open failed.
std::unique_ptr<QProcess> startChildHost(const QString& clusterPath, int port, const QString& signalDir,
                                         const QString& name, const QString& forkWhenAppears = QString())
{
    std::unique_ptr<QProcess> host(new QProcess);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList settings{clusterPath, QString::number(port), signalDir, name};
    if (!forkWhenAppears.isEmpty())
        settings << forkWhenAppears;
    environment.insert(QString::fromLatin1(childVariable), settings.join(QLatin1Char('\n')));
    host->setProcessEnvironment(environment);
    host->setProcessChannelMode(QProcess::MergedChannels);
    host->start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FirstOpenChildProcess.*"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    return host;
}

// Waits until the file exists, the process has ended (it never will write it then) or the
// wait is over; true when the file is there.
bool waitForFile(const QString& path, QProcess& process, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(path)) {
        if (process.state() == QProcess::NotRunning || waited.elapsed() >= milliseconds)
            return QFileInfo::exists(path);
        QThread::msleep(20);
    }
    return true;
}

// The test's own limit on its waits, far below ctest's: what is left of the budget, at
// most the given time.
int within(const QDeadlineTimer& budget, int milliseconds)
{
    return int(qMin<qint64>(milliseconds, budget.remainingTime()));
}

// What a child host reports and what it printed, for failure messages.
std::string childOutput(QProcess& host)
{
    return QString::fromUtf8(host.readAll()).toStdString();
}

// A child host that must end now: asked to through the release file, killed when it does
// not end within the wait. True when it ended by itself with success.
::testing::AssertionResult endedWell(QProcess& host, const QString& signalDir, int milliseconds)
{
    publish(signalDir + QStringLiteral("/release"), QByteArray());
    if (!host.waitForFinished(milliseconds)) {
        host.kill();
        host.waitForFinished(10000);
        return ::testing::AssertionFailure() << "the host did not end within " << milliseconds / 1000 << " s:\n"
                                             << childOutput(host);
    }
    if (host.exitStatus() != QProcess::NormalExit || host.exitCode() != 0)
        return ::testing::AssertionFailure() << "the host failed:\n" << childOutput(host);
    return ::testing::AssertionSuccess();
}

#if defined(Q_OS_UNIX)
// Forks a copy of this process as soon as the path appears. The copy keeps every descriptor
// the process had open at that moment and never runs a program: what a host leaves behind
// when it is killed while a fork of it waits for it before exec. The copy's process id goes
// to the file.
class CopyWhenPathAppears
{
public:
    CopyWhenPathAppears(const QString& path, const QString& pidFile)
    {
        if (!path.isEmpty())
            m_watcher = std::thread([this, path, pidFile] { copyOnAppearance(path, pidFile); });
    }
    ~CopyWhenPathAppears()
    {
        m_stop = true;
        if (m_watcher.joinable())
            m_watcher.join();
    }

    CopyWhenPathAppears(const CopyWhenPathAppears&) = delete;
    CopyWhenPathAppears& operator=(const CopyWhenPathAppears&) = delete;

private:
    void copyOnAppearance(const QString& path, const QString& pidFile)
    {
        const QByteArray native = QFile::encodeName(path);
        while (::access(native.constData(), F_OK) != 0) {
            if (m_stop)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const pid_t copy = ::fork();
        if (copy == 0) {
            for (;;)
                ::pause();
        }
        publish(pidFile, QByteArray::number(qint64(copy)));
    }

    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
};

// Whether the process has ended: gone, or a zombie nobody reaps (the copy's new parent
// may never reap it).
bool processEnded(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    const QByteArray stat = fileContent(QStringLiteral("/proc/%1/stat").arg(pid));
    const int end = stat.lastIndexOf(')');
    return end > 0 && stat.size() > end + 2 && (stat.at(end + 2) == 'Z' || stat.at(end + 2) == 'X');
}

// Kills the process when the scope ends, so that a failing test leaves no copy behind.
struct KilledAtEnd
{
    explicit KilledAtEnd(qint64 process) : pid(process) {}
    ~KilledAtEnd() { killNow(); }
    void killNow()
    {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }
    bool ended(int milliseconds) const
    {
        if (pid <= 0)
            return true;
        QElapsedTimer waited;
        waited.start();
        while (!processEnded(pid)) {
            if (waited.elapsed() >= milliseconds)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    qint64 pid;
};
#endif

// Everything beside the cluster folder (hidden entries too) but the folder itself.
QStringList entriesBesideCluster(const TestClusterFolder& f)
{
    QStringList entries = QDir(f.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                   | QDir::System);
    entries.removeAll(QStringLiteral("ContentCluster"));
    return entries;
}
} // namespace

// Disabled: it runs only as the other process that the tests below start.
TEST(FirstOpenChildProcess, DISABLED_OpensTheFolderAndStaysOpenUntilReleased)
{
    const QStringList settings = childSettings();
    if (settings.size() != 4 && settings.size() != 5)
        GTEST_SKIP() << "only run as the other process of the tests of hosts on one folder";
    const QString clusterPath = settings.at(0);
    const int port = settings.at(1).toInt();
    const QString signalDir = settings.at(2);
    const QString name = settings.at(3);
#if defined(Q_OS_UNIX)
    CopyWhenPathAppears copy(settings.size() == 5 ? clusterPath + QLatin1Char('/') + settings.at(4) : QString(),
                             signalDir + QLatin1Char('/') + name + QStringLiteral(".fork"));
#endif

    OpenedDatabase opened({new VkDBTestTargetTable, new VkDBTestWordTable, new VkDBTestFolderTable});
    const bool ok = opened.init({{"DatabaseClusterPath", clusterPath}, {"PgBin", testPgBin()}, {"Port", port}});
    QString server;
    if (ok)
        server = opened.sql("SELECT inet_server_port()::text || ' ' || pg_postmaster_start_time()::text || ' ' || "
                            "count(*) FROM pg_tables WHERE schemaname = 'vkcontent';")
                     .join(QLatin1Char(' '));
    const QStringList loggedAtOpen = opened.capture->loggedMessages();
    publish(signalDir + QLatin1Char('/') + name + QStringLiteral(".open"),
            (ok ? QStringList(server) + loggedAtOpen
                : QStringList(QStringLiteral("failed")) + loggedAtOpen
                      + QStringList{QString::fromStdString(opened.capture->dump())})
                .join(QLatin1Char('\n'))
                .toUtf8());
    ASSERT_TRUE(ok) << opened.capture->dump();
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(signalDir + QStringLiteral("/release")) && waited.elapsed() < 240000)
        QThread::msleep(50);
    EXPECT_EQ(opened.capture->logLines().size(), loggedAtOpen.size()) << opened.capture->dump();
}

TEST_F(FirstOpen, TwoHostsOnOneFolderShareOneServerAndTheLastToCloseStopsIt)
{
    struct Round
    {
        const char* name;
        bool newFolder;
        bool portEach;
    };
    // The second round opens the cluster the first made; the third gives each host a Port
    // of its own: the one that comes second connects where the first one's server listens.
    const Round rounds[] = {
        {"empty folder", false, false},
        {"existing cluster", false, false},
        {"empty folder, a port each", true, true},
    };
    const QDeadlineTimer budget(180000);
    for (const Round& round : rounds) {
        ASSERT_FALSE(budget.hasExpired()) << "the test's budget was used up before the round " << round.name;
        std::unique_ptr<TestClusterFolder> own(round.newFolder ? new TestClusterFolder : nullptr);
        const TestClusterFolder& f = own ? *own : folder;
        ASSERT_TRUE(f.isValid()) << round.name;
        const int ports[2] = {f.port(), round.portEach ? freeLoopbackPort() : f.port()};
        QTemporaryDir signalDir;
        ASSERT_TRUE(signalDir.isValid());
        std::unique_ptr<QProcess> hosts[2];
        for (int i = 0; i < 2; ++i)
            hosts[i] = startChildHost(f.path(), ports[i], signalDir.path(), QStringLiteral("host%1").arg(i));

        const auto openFile = [&](int i) { return signalDir.path() + QStringLiteral("/host%1.open").arg(i); };
        QStringList reports[2];
        for (int i = 0; i < 2; ++i) {
            const int wait = within(budget, 120000);
            ASSERT_TRUE(waitForFile(openFile(i), *hosts[i], wait))
                << round.name << ": host " << i << " had not ended its open when it ended or after " << wait / 1000
                << " s:\n" << childOutput(*hosts[i]);
            reports[i] = QString::fromUtf8(fileContent(openFile(i))).split(QLatin1Char('\n'));
        }
        const QString server = reports[0].first();
        EXPECT_EQ(server, reports[1].first()) << round.name << ": the hosts are not open on the same server";
        EXPECT_TRUE(server.endsWith(QStringLiteral(" 3"))) << round.name << ": expected every table, got "
                                                           << server.toStdString();
        const int serverPort = server.section(QLatin1Char(' '), 0, 0).toInt();
        for (int i = 0; i < 2; ++i) {
            const QStringList expected = ports[i] == serverPort
                                             ? QStringList()
                                             : QStringList{listensElsewhereMessage(serverPort, ports[i])};
            EXPECT_EQ(reports[i].mid(1), expected) << round.name << ": host " << i << " on port " << ports[i];
        }
        if (!round.portEach) {
            EXPECT_EQ(serverPort, f.port()) << round.name;
        }

        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(endedWell(*hosts[i], signalDir.path(), within(budget, 60000)))
                << round.name << ": host " << i;
        }
        EXPECT_TRUE(waitUntilServerStopped(f.clusterDir()))
            << round.name << ": a server was left running after both hosts closed";
    }
}

TEST_F(FirstOpen, AnOpenConnectsWhereTheClustersServerListensAndSaysSo)
{
    struct Case
    {
        const char* name;
        bool serverLeftRunning;
    };
    const Case cases[] = {
        {"the server left running by a host with another Port", true},
        {"the server stopped, its configuration naming another port", false},
    };
    for (const Case& c : cases) {
        TestClusterFolder own;
        ASSERT_TRUE(own.isValid());
        {
            OpenedDatabase first;
            ASSERT_TRUE(first.init(withChanges(own.options(), {{"StopDBOnClose", !c.serverLeftRunning}})))
                << c.name << "\n" << first.capture->dump();
            if (!c.serverLeftRunning) {
                ASSERT_TRUE(closedAndStopped(first, own.clusterDir())) << c.name;
            }
        }
        const int otherPort = freeLoopbackPort();
        OpenedDatabase opened({new VkDBTestWordTable});
        ASSERT_TRUE(opened.init(withChanges(own.options(), {{"Port", otherPort}})))
            << c.name << "\n" << opened.capture->dump();
        EXPECT_EQ(opened.capture->loggedMessages(), QStringList{listensElsewhereMessage(own.port(), otherPort)})
            << c.name;
        EXPECT_EQ(opened.db->getPort(), own.port()) << c.name;
        EXPECT_EQ(opened.sql("SELECT inet_server_port()::text;"), QStringList{QString::number(own.port())}) << c.name;
        EXPECT_TRUE(closedAndStopped(opened, own.clusterDir())) << c.name;
    }
}

namespace
{
// A child host's report: its server ("port start-time tables") or "failed", then its log.
QStringList reportOf(const QString& signalDir, const QString& name)
{
    return QString::fromUtf8(fileContent(signalDir + QLatin1Char('/') + name + QStringLiteral(".open")))
        .split(QLatin1Char('\n'));
}

// Opens the folder in a child host, waits for its report at most the given time and ends
// it; the report, or a failure that says why there is none.
::testing::AssertionResult openInChildHost(const TestClusterFolder& f, const QString& signalDir, const QString& name,
                                           int milliseconds, QStringList& report)
{
    QFile::remove(signalDir + QStringLiteral("/release"));
    std::unique_ptr<QProcess> host = startChildHost(f.path(), f.port(), signalDir, name);
    QElapsedTimer took;
    took.start();
    if (!waitForFile(signalDir + QLatin1Char('/') + name + QStringLiteral(".open"), *host, milliseconds)) {
        host->kill();
        host->waitForFinished(10000);
        return ::testing::AssertionFailure() << "the open had not ended after " << took.elapsed() / 1000
                                             << " s:\n" << childOutput(*host);
    }
    report = reportOf(signalDir, name);
    const bool failed = report.first() == QLatin1String("failed");
    const ::testing::AssertionResult ended = endedWell(*host, signalDir, 60000);
    if (!failed && !ended)
        return ended;
    return ::testing::AssertionSuccess();
}
} // namespace

TEST_F(FirstOpen, AnOpenRightAfterAHostKilledInItsFirstOpenWorksAndLeavesNothingBeside)
{
    // Each host is killed as soon as the path (under the folder) appears: the control
    // program, initdb and the server it started go on without it.
    struct Case
    {
        const char* name;
        const char* appears;
    };
    const Case cases[] = {
        {"before initdb", ".ContentCluster.incomplete"},
        {"as initdb begins", "ContentCluster/global"},
        {"while initdb writes the configuration", "ContentCluster/postgresql.conf"},
        {"while initdb makes the first database", "ContentCluster/base/1"},
        {"while initdb makes the last database", "ContentCluster/base/5"},
        {"while the server starts", "ContentCluster/postmaster.pid"},
    };
    // Every wait is bounded, and all of them together by the test's own budget, far from
    // ctest's time limit: a case that would wait longer fails with its reason.
    const QDeadlineTimer budget(180000);
    for (const Case& c : cases) {
        ASSERT_FALSE(budget.hasExpired()) << "the test's budget was used up before the case " << c.name;
        TestClusterFolder cut;
        QTemporaryDir signalDir;
        ASSERT_TRUE(cut.isValid() && signalDir.isValid());
        std::unique_ptr<QProcess> host = startChildHost(cut.path(), cut.port(), signalDir.path(), "killed");
        const QString watched = cut.path() + QLatin1Char('/') + QLatin1String(c.appears);
        QElapsedTimer waited;
        waited.start();
        const int wait = within(budget, 60000);
        bool appeared = false;
        while (!(appeared = QFileInfo::exists(watched)) && host->state() != QProcess::NotRunning
               && waited.elapsed() < wait)
            QThread::msleep(2);
        host->kill();
        ASSERT_TRUE(host->waitForFinished(10000)) << c.name << ": the killed host did not end";
        ASSERT_TRUE(appeared) << c.name << ": " << c.appears << " had not appeared when the host ended or after "
                              << waited.elapsed() / 1000 << " s:\n" << childOutput(*host);
        EXPECT_FALSE(QFileInfo::exists(signalDir.path() + QStringLiteral("/killed.open")))
            << c.name << ": the host finished its open before it was killed";

        QStringList report;
        ASSERT_TRUE(openInChildHost(cut, signalDir.path(), QStringLiteral("next"), within(budget, 120000), report))
            << c.name;
        EXPECT_TRUE(report.first().endsWith(QStringLiteral(" 3")))
            << c.name << ": expected an open with every table, got:\n" << report.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(entriesBesideCluster(cut), QStringList()) << c.name;
        EXPECT_TRUE(waitUntilServerStopped(cut.clusterDir())) << c.name << ": the server was left running";
    }
}

#if defined(Q_OS_UNIX)
TEST_F(FirstOpen, ALockKeptByACopyOfAKilledHostFailsTheNextOpenEarlyAndNamesTheCopy)
{
    // The host forks a copy of itself while it holds the folder's lock and the marker of its
    // creation, a copy that never runs a program, and is killed: the copy keeps both. No
    // wait mends that, and the next open must say so soon rather than wait for it.
    QTemporaryDir signalDir;
    ASSERT_TRUE(signalDir.isValid());
    std::unique_ptr<QProcess> host = startChildHost(folder.path(), folder.port(), signalDir.path(), "killed",
                                                    QStringLiteral(".ContentCluster.incomplete"));
    const QString copyFile = signalDir.path() + QStringLiteral("/killed.fork");
    const bool copied = waitForFile(copyFile, *host, 60000);
    const qint64 killedHost = host->processId();
    host->kill();
    ASSERT_TRUE(host->waitForFinished(10000)) << "the killed host did not end";
    ASSERT_TRUE(copied) << "the host made no copy of itself in its first open:\n" << childOutput(*host);
    KilledAtEnd copy(fileContent(copyFile).toLongLong());
    ASSERT_GT(copy.pid, 0) << "the host could not fork";

    QStringList report;
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(openInChildHost(folder, signalDir.path(), QStringLiteral("next"), 30000, report))
        << "expected the open to give up within seconds";
    const QString expected =
        QStringLiteral("Could not lock the cluster folder: \"%1\": process %2, a copy of the ended host process %3 "
                       "that never started a program, keeps its lock; end process %2 to open it")
            .arg(QDir(folder.clusterDir()).canonicalPath())
            .arg(copy.pid)
            .arg(killedHost);
    EXPECT_EQ(report.first(), QStringLiteral("failed")) << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(report.contains(expected)) << "expected the message\n  " << expected.toStdString() << "\ngot\n"
                                           << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(took.elapsed(), 20000) << "the open gave up only after " << took.elapsed() / 1000 << " s";

    // Once the copy has ended the folder opens again, and the cluster is made whole.
    copy.killNow();
    ASSERT_TRUE(copy.ended(10000)) << "the copy " << copy.pid << " did not end";
    ASSERT_TRUE(openInChildHost(folder, signalDir.path(), QStringLiteral("after"), 120000, report));
    EXPECT_TRUE(report.first().endsWith(QStringLiteral(" 3")))
        << "expected an open with every table, got:\n" << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(entriesBesideCluster(folder), QStringList());
    EXPECT_TRUE(waitUntilServerStopped(folder.clusterDir())) << "the server was left running";
}
#endif

// ---- Text rules of a new cluster ----------------------------------------------------------------

TEST_F(FirstOpen, AHostOpeningRightAfterAnotherClosedFindsTheServerStoppedAndStartsIt)
{
    // The closing host's stop does not wait, and a server still shutting down looks as if it
    // ran: the next host must not meet it in that state.
    for (int round = 0; round < 3; ++round) {
        {
            // Round 0 creates the cluster, while the later rounds start an existing one. The
            // repetition gives a timing fault more than one chance to show.
            OpenedDatabase first({new VkDBTestWordTable});
            ASSERT_TRUE(first.init(folder.options())) << "round " << round << "\n" << first.capture->dump();
            first.db->close();
            first.db->freeResources();
            // Looks once and does not poll as closedAndStopped does, because the promise tested is
            // that the server is already down when freeResources returns. The object is still
            // alive here, so its destructor cannot have helped.
            EXPECT_FALSE(serverRunsIn(folder.clusterDir())) << "round " << round << ": freeResources returned "
                                                               "before the server had stopped";
        }
        OpenedDatabase next({new VkDBTestWordTable});
        ASSERT_TRUE(next.init(folder.options())) << "round " << round << "\n" << next.capture->dump();
        EXPECT_TRUE(closedAndStopped(next, folder.clusterDir())) << "round " << round;
    }
}

TEST_F(FirstOpen, CaseInsensitiveColumnsTreatEveryScriptsLettersAlike)
{
    OpenedDatabase opened({new VkDBTestWordTable});
    ASSERT_TRUE(opened.init(folder.options())) << opened.capture->dump();
    struct Pair
    {
        const char* stored;
        const char* other;
    };
    // The letters that differ lie outside ASCII, in Latin, Greek, Cyrillic and Armenian.
    // Lower-casing under the plain C locale would leave them unchanged and keep each pair apart.
    const Pair pairs[] = {
        {"Ärger", "ärger"}, {"ÉCOLE", "école"}, {"Ωμέγα", "ωμέγα"}, {"Москва", "МОСКВА"}, {"Ելք", "ելք"},
    };
    for (const Pair& pair : pairs) {
        const QString stored = QString::fromUtf8(pair.stored);
        const QString other = QString::fromUtf8(pair.other);
        VkCMSSharedPointer<VkDBTestWordTable> first(new VkDBTestWordTable);
        first->data()->word.value = stored;
        bool created = false;
        ASSERT_TRUE(opened.db->fetchOrCreateByFindFields(first.data(), &created)) << opened.capture->dump();
        EXPECT_TRUE(created) << pair.stored;

        // The lookup that cannot create comes before the find-or-create call, so a row added by
        // that call could not make this check pass.
        VkCMSSharedPointer<VkDBTestWordTable> probe(new VkDBTestWordTable);
        probe->data()->word.value = other;
        EXPECT_TRUE(opened.db->fetchByFindFields(probe.data())) << pair.other << " did not find " << pair.stored;
        EXPECT_EQ(probe->getRowID(), first->getRowID()) << pair.other;

        VkCMSSharedPointer<VkDBTestWordTable> twin(new VkDBTestWordTable);
        twin->data()->word.value = other;
        // The flag still holds true from the first call, so the check below also requires that the
        // call writes false when it finds an existing row.
        ASSERT_TRUE(opened.db->fetchOrCreateByFindFields(twin.data(), &created)) << opened.capture->dump();
        EXPECT_FALSE(created) << pair.other << " entered the unique column beside " << pair.stored;
        EXPECT_EQ(twin->getRowID(), first->getRowID()) << pair.other;
    }
    // Sorting stays the plain code-point order.
    EXPECT_EQ(opened.sql("SELECT string_agg(w, '' ORDER BY w) FROM unnest(ARRAY['b', 'a', 'B', 'ä']) w;"),
              QStringList{QString::fromUtf8("Babä")});
}

// ---- Options and folders ---------------------------------------------------------------------------

TEST_F(FirstOpen, PortOutsideTheRangeOrNotANumberIsRefusedBeforeAnythingIsCreated)
{
    // 0 and 65536 are the nearest values outside the valid ports 1 to 65535, and the text covers a
    // value that does not convert to a number.
    const QVariant ports[] = {0, 65536, 70000, QStringLiteral("abc")};
    for (const QVariant& port : ports) {
        OpenedDatabase opened;
        EXPECT_FALSE(opened.init(withChanges(folder.options(), {{"Port", port}}))) << port.toString().toStdString();
        // Comparing the whole list requires exactly this one message, so a later failure that logs
        // something more would not pass as a refusal.
        EXPECT_EQ(opened.capture->loggedMessages(), QStringList{"Invalid options"})
            << port.toString().toStdString() << "\n" << opened.capture->dump();
        EXPECT_FALSE(QFileInfo::exists(folder.clusterDir() + QStringLiteral("/PG_VERSION")))
            << port.toString().toStdString() << ": a cluster was created";
    }
}

TEST_F(FirstOpen, RoleNamesSafeForTheControlProgramAndAtMost63BytesAreAccepted)
{
    // PostgreSQL keeps at most 63 bytes of a name, so this is the longest role that is not
    // shortened; one more letter is refused below.
    const QString longest(63, QLatin1Char('r'));
    for (const QString& role : {QStringLiteral("cms-user"), QStringLiteral("vk.cms"), longest}) {
        // Each accepted role needs a folder of its own, because the role belongs to the cluster
        // made with it. The refused names can share the fixture's folder, since no cluster should
        // come of them.
        TestClusterFolder own;
        OpenedDatabase opened;
        ASSERT_TRUE(opened.init(withChanges(own.options(), {{"User", role}})))
            << role.toStdString() << "\n" << opened.capture->dump();
        // An exact comparison, so a role name that was cut or altered on its way to the server
        // would show.
        EXPECT_EQ(opened.sql("SELECT current_user;"), QStringList{role});
        EXPECT_TRUE(closedAndStopped(opened, own.clusterDir())) << role.toStdString();
    }
    for (const QString& role : {QStringLiteral("vk\"cms"), QStringLiteral("vk$cms"), longest + QLatin1Char('r')}) {
        OpenedDatabase opened;
        EXPECT_FALSE(opened.init(withChanges(folder.options(), {{"User", role}}))) << role.toStdString();
        EXPECT_EQ(opened.capture->loggedMessages(), QStringList{"Invalid options"}) << role.toStdString();
    }
}

TEST_F(FirstOpen, ClusterIsCreatedInAFolderWhoseParentIsReadOnly)
{
    // The cluster folder has to exist before the parent loses its write permission, as it could
    // not be created afterwards.
    ASSERT_TRUE(QDir().mkpath(folder.clusterDir()));
    const QFile::Permissions before = QFile::permissions(folder.path());
    // Read and execute still allow the path to be entered, but no entry can be added beside the
    // cluster folder, which is where the marker of an unfinished cluster would go.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The outcome is carried out of the inner scope, so the permissions are restored before it is
    // asserted. The folder can then be cleaned up even when the open failed.
    bool opened = false;
    QString dump;
    {
        OpenedDatabase db;
        opened = db.init(folder.options());
        dump = QString::fromStdString(db.capture->dump());
        if (opened) {
            EXPECT_TRUE(closedAndStopped(db, folder.clusterDir()));
        }
    }
    QFile::setPermissions(folder.path(), before);
    EXPECT_TRUE(opened) << dump.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.clusterDir() + QLatin1Char('/') + rolePasswordFile));
}

TEST_F(FirstOpen, OpenWithoutTheRolePasswordFileFailsAndStopsTheServerItStarted)
{
    {
        OpenedDatabase first;
        ASSERT_TRUE(first.init(folder.options())) << first.capture->dump();
        ASSERT_TRUE(closedAndStopped(first, folder.clusterDir()));
    }
    ASSERT_TRUE(QFile::remove(folder.clusterDir() + QLatin1Char('/') + rolePasswordFile));
    OpenedDatabase opened;
    EXPECT_FALSE(opened.init(folder.options()));
    EXPECT_FALSE(opened.capture->loggedMessages().isEmpty()) << "the failure was not logged";
    // Checked while the object is still alive, so the stop has to be the work of the failed init
    // itself and not of the destructor.
    EXPECT_FALSE(serverRunsIn(folder.clusterDir())) << "the failed open left its server running\n"
                                                    << opened.capture->dump();
    // A missing password file does not by itself mark a cluster as unfinished. The one in the
    // first test, whose configuration was never edited, is made again; this one completed its
    // setup and has to keep its data.
    EXPECT_TRUE(QFileInfo::exists(folder.clusterDir() + QStringLiteral("/PG_VERSION")))
        << "a finished cluster was wiped";
}

TEST_F(FirstOpen, RebuildingAClusterFolderThatIsALinkRebuildsWhereItPoints)
{
    const QString target = folder.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    // The link is made before the first open, so the cluster is created through it from the start.
    ASSERT_TRUE(QFile::link(target, folder.clusterDir()));
    OpenedDatabase opened;
    ASSERT_TRUE(opened.init(folder.options())) << opened.capture->dump();
    ASSERT_TRUE(QFileInfo::exists(target + QStringLiteral("/PG_VERSION")));
    // Kept for comparison: after the rebuild a different password shows that the cluster is new
    // and not the old one left in place.
    const QByteArray password = fileContent(target + QLatin1Char('/') + rolePasswordFile);

    // With false the rebuild ends with an emptied folder and no new cluster. The link itself has
    // to survive, since removing and recreating the path would leave a plain folder there.
    EXPECT_TRUE(opened.db->rebuildDBCluster(false)) << opened.capture->dump();
    EXPECT_TRUE(QFileInfo(folder.clusterDir()).isSymLink()) << "the link was replaced";
    // The hidden and system flags make the check strict: without them a leftover dot file or
    // broken link would go unnoticed.
    EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

    // With true a new cluster is made and opened in the same call, so the query below works
    // without another init.
    EXPECT_TRUE(opened.db->rebuildDBCluster(true)) << opened.capture->dump();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/PG_VERSION")));
    EXPECT_NE(fileContent(target + QLatin1Char('/') + rolePasswordFile), password) << "the cluster was not made anew";
    EXPECT_EQ(opened.sql("SELECT current_database();"), QStringList{"Content"});
    EXPECT_TRUE(closedAndStopped(opened, target));
}
