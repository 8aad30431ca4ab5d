#include "testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
struct HostRun
{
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
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(exampleHostPath(), arguments);
    HostRun run;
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
    if (!stopped)
        runPgCtl({QStringLiteral("stop"), QStringLiteral("-D"), clusterDir, QStringLiteral("-m"),
                  QStringLiteral("immediate")});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("\nClosed the catalogue and stopped its server.\n")))
        << run.output.toStdString();
    EXPECT_TRUE(stopped) << "the private cluster's server still runs after the host ended";
}

// The summary said what the document held: a global id given twice counted two products, one
// written with braces got no line, repeated Asset elements of one file counted as missing,
// and an asset naming a folder was answered with the folder.
TEST_F(ExampleHost, ImportReportsWhatWasStored)
{
    SharedTestServer* server = SharedTestServer::instance();
    ASSERT_NE(server, nullptr) << SharedTestServer::unavailableReason().toStdString();
    std::unique_ptr<TestServerDatabase> base = server->createDatabase();
    QTemporaryDir library;
    ASSERT_TRUE(library.isValid());
    const QDir folder(library.path());
    for (const char* file : {"content/Props/Chair.vx", "content/Props/Odd/plain.vx", "content/Props/Lamp.vx"}) {
        ASSERT_TRUE(folder.mkpath(QFileInfo(folder.filePath(QLatin1String(file))).path()));
        QFile content(folder.filePath(QLatin1String(file)));
        ASSERT_TRUE(content.open(QIODevice::WriteOnly));
    }
    QFile document(folder.filePath(QStringLiteral("twice.xml")));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(R"(<ContentDBInstall><Products>
<Product VALUE="Twice"><globalid VALUE="{6fa459ea-ee8a-3ca4-894e-db77e160355e}"/><assets>
<Asset VALUE="Props/Chair.vx"/><Asset VALUE="Props/Chair.vx"/><Asset VALUE="Props\Chair.vx"/>
<Asset VALUE="Props/Odd"/><Asset VALUE="Props/Odd/./plain.vx"/></assets></Product>
<Product VALUE="Twice"><globalid VALUE="6fa459ea-ee8a-3ca4-894e-db77e160355e"/><assets>
<Asset VALUE="Props/Lamp.vx"/><Asset VALUE="Props/Gone.vx"/></assets></Product>
</Products></ContentDBInstall>)");
    document.close();

    const HostRun run = runExampleHost({QStringLiteral("import"), document.fileName(), QStringLiteral("--content"),
                                        folder.filePath(QStringLiteral("content")), QStringLiteral("--uri"),
                                        QString::fromUtf8(base->url())});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("\n  Twice: 3 assets found, 2 missing\n"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("\nImported 1 products with 3 assets; 2 files not found;")))
        << run.output.toStdString();
    EXPECT_EQ(queryColumn(base->url(), QStringLiteral("SELECT \"fldFilename\" FROM vkcontent.\"tblContentInstance\" "
                                                      "ORDER BY 1;")),
              QStringList({"Chair.vx", "Lamp.vx", "plain.vx"}))
        << "a folder was stored as a content file";
}
