/*
 * Starts the example host as a separate process, once with the URL of a running server and once
 * with an empty data folder, and checks its exit code, its closing message and whether the server
 * still runs afterwards. runExampleHost waits for the process to end before it returns, so the
 * server checks that follow see the state the host left behind. The tests are skipped when the
 * host has not been built.
 */
#include "testserver.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
struct HostRun
{
    // -1 stays in place when the host times out or does not end normally, so neither case can pass
    // for an exit code of 0.
    int exitCode = -1;
    QString output;
};

QString exampleHostPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../examples/vkcms-example-host");
}

HostRun runExampleHost(const QStringList& arguments)
{
    QProcess host;
    // Standard error is merged into standard output, so a failed check prints the host's error
    // text as well.
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(exampleHostPath(), arguments);
    HostRun run;
    // The limit is 120000 ms, two minutes. After a kill the second wait lets the process end
    // before the QProcess object is destroyed.
    if (!host.waitForFinished(120000)) {
        host.kill();
        host.waitForFinished();
        run.output = QStringLiteral("the example host did not finish: ") + host.errorString();
        return run;
    }
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    run.output = QString::fromUtf8(host.readAll());
    return run;
}

class ExampleHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        if (!QFileInfo(exampleHostPath()).isExecutable())
            GTEST_SKIP() << "the example host is not built";
    }
};
} // namespace

TEST_F(ExampleHost, LeavesAServerGivenByURLRunningAndSaysSo)
{
    SharedTestServer* server = SharedTestServer::instance();
    ASSERT_NE(server, nullptr) << SharedTestServer::unavailableReason().toStdString();
    std::unique_ptr<TestServerDatabase> base = server->createDatabase();

    const HostRun run = runExampleHost({QStringLiteral("--uri"), QString::fromUtf8(base->url())});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("The catalogue is open."))) << run.output.toStdString();
    EXPECT_TRUE(
        run.output.contains(QLatin1String("\nClosed the catalogue; the server at the given URL keeps running.\n")))
        << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QLatin1String("stopped its server"))) << run.output.toStdString();
    // This query runs after the host has exited, so an answer shows that the server outlived it.
    EXPECT_EQ(queryColumn(base->url(), QStringLiteral("SELECT 1;")), QStringList{QStringLiteral("1")})
        << "the server given by URL no longer answers";
}

TEST_F(ExampleHost, StopsThePrivateClustersServerAndSaysSo)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const HostRun run = runExampleHost({QStringLiteral("--data"), data.path()});
    const QString clusterDir = data.path() + QStringLiteral("/ContentCluster");
    const bool stopped = waitUntilServerStopped(clusterDir);
    // A server that is still up is stopped here, before the temporary folder it works in is
    // removed at the end of the test. The stopped flag was taken earlier, so this clean-up does
    // not hide the failure.
    if (!stopped)
        runPgCtl({QStringLiteral("stop"), QStringLiteral("-D"), clusterDir, QStringLiteral("-m"),
                  QStringLiteral("immediate")});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("\nClosed the catalogue and stopped its server.\n")))
        << run.output.toStdString();
    EXPECT_TRUE(stopped) << "the private cluster's server still runs after the host ended";
}
