#include "testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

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

std::unique_ptr<QProcess> startExampleHost(const QStringList& arguments)
{
    std::unique_ptr<QProcess> host(new QProcess);
    host->setProcessChannelMode(QProcess::MergedChannels);
    host->start(exampleHostPath(), arguments);
    return host;
}

HostRun finishedRun(QProcess& host)
{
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

HostRun runExampleHost(const QStringList& arguments)
{
    return finishedRun(*startExampleHost(arguments));
}

// Stops what a failed run left running in the data folder's cluster.
bool privateServerStopped(const QString& dataFolder)
{
    const QString clusterDir = dataFolder + QStringLiteral("/ContentCluster");
    if (waitUntilServerStopped(clusterDir))
        return true;
    runPgCtl({QStringLiteral("stop"), QStringLiteral("-D"), clusterDir, QStringLiteral("-m"),
              QStringLiteral("immediate")});
    return false;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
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
    const bool stopped = privateServerStopped(data.path());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("\nClosed the catalogue and stopped its server.\n")))
        << run.output.toStdString();
    EXPECT_TRUE(stopped) << "the private cluster's server still runs after the host ended";
}

TEST_F(ExampleHost, TwoHostsStartedAtOnceOnANewDataFolderAgreeOnItsPortAndBothOpen)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    std::unique_ptr<QProcess> hosts[2];
    for (auto& host : hosts)
        host = startExampleHost({QStringLiteral("--data"), data.path()});
    HostRun runs[2];
    for (int i = 0; i < 2; ++i)
        runs[i] = finishedRun(*hosts[i]);
    const bool stopped = privateServerStopped(data.path());

    static const QRegularExpression portLine(QStringLiteral("/ContentCluster on port (\\d+)\n"));
    QString ports[2];
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(runs[i].exitCode, 0) << "host " << i << ":\n" << runs[i].output.toStdString();
        EXPECT_TRUE(runs[i].output.contains(QLatin1String("The catalogue is open.")))
            << "host " << i << ":\n" << runs[i].output.toStdString();
        ports[i] = portLine.match(runs[i].output).captured(1);
    }
    EXPECT_FALSE(ports[0].isEmpty()) << runs[0].output.toStdString();
    EXPECT_EQ(ports[0], ports[1]) << "the hosts chose different ports for one data folder";
    EXPECT_TRUE(stopped) << "the private cluster's server still runs after both hosts ended";
}

TEST_F(ExampleHost, APathItCannotReadIsReportedAsUnreadableNotAsMissing)
{
    SharedTestServer* server = SharedTestServer::instance();
    ASSERT_NE(server, nullptr) << SharedTestServer::unavailableReason().toStdString();
    std::unique_ptr<TestServerDatabase> base = server->createDatabase();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString root = scratch.path();
    const QByteArray document = "<ContentDBInstall><Products/></ContentDBInstall>";
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/closed")) && QDir().mkpath(root + QStringLiteral("/shelf")));
    for (const char* name : {"/closed/doc.xml", "/locked.xml", "/shelf/locked.xml", "/good.xml"})
        ASSERT_TRUE(writeFile(root + QLatin1String(name), document)) << name;
    const QStringList closed = {"/closed", "/locked.xml", "/shelf/locked.xml"};
    for (const QString& name : closed)
        ASSERT_TRUE(QFile::setPermissions(root + name, QFileDevice::Permissions()));

    struct Case
    {
        QStringList arguments;
        QString expected;
    };
    const Case cases[] = {
        {{"import", root + "/missing.xml"}, "No metadata documents at " + root + "/missing.xml"},
        {{"import", root + "/closed/doc.xml"}, "Cannot read " + root + "/closed/doc.xml: "},
        {{"import", root + "/closed"}, "Cannot read " + root + "/closed: "},
        {{"import", root + "/locked.xml"}, "Cannot read " + root + "/locked.xml: "},
        {{"import", root + "/shelf"}, "Cannot read " + root + "/shelf/locked.xml: "},
        {{"import", root + "/good.xml", "--content", root + "/closed"}, "Cannot read " + root + "/closed: "},
    };
    for (const Case& c : cases) {
        const HostRun run = runExampleHost(QStringList(c.arguments) << QStringLiteral("--uri")
                                                                    << QString::fromUtf8(base->url()));
        const std::string name = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, 1) << name << ":\n" << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(c.expected)) << name << ": expected \"" << c.expected.toStdString()
                                                     << "\" in:\n" << run.output.toStdString();
        EXPECT_FALSE(run.output.contains(QLatin1String("The catalogue is open.")))
            << name << ": the catalogue was opened before the paths were checked";
    }
    for (const QString& name : closed)
        QFile::setPermissions(root + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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
