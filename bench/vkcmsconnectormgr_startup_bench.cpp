// How long a host waits at start-up: from constructing the connector manager to a
// ready database, on a new and on an existing private cluster, beside the same work done
// by hand with the server's own programs in the same run. Prints every figure and, at the
// end, the manager's time per start-up over the time by hand.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkcmsconnectormgr_startup_bench

#include "benchharness.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
bool runProgram(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto entry = environment.begin(); entry != environment.end(); ++entry)
        env.insert(entry.key(), entry.value());
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(testPgBin() + QLatin1Char('/') + program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The schema the manager creates, as DDL text, to replay by hand.
QString catalogueSchema()
{
    static const QString schema = [] {
        TestClusterFolder folder;
        EchoingHost host;
        VkCMSConnectorMgr manager(&host, folder.options(), true);
        auto* db = qobject_cast<VkPostgreSQLObjectDatabase*>(manager.getObjectDatabase()->toQObject());
        QTemporaryDir dump;
        const QString file = dump.path() + QStringLiteral("/schema.sql");
        const QByteArray url = db->getConnStr(QString());
        runProgram(QStringLiteral("pg_dump"), {QStringLiteral("--schema-only"), QStringLiteral("--no-owner"),
                                               QStringLiteral("-f"), file, QString::fromUtf8(url)});
        QFile text(file);
        text.open(QIODevice::ReadOnly);
        return QString::fromUtf8(text.readAll());
    }();
    return schema;
}

// What the connector does to a new cluster, by hand: initdb, configure the port, start,
// create the database and run the catalogue's DDL through psql, then connect.
void createClusterByHand(const TestClusterFolder& folder, const QString& schemaFile)
{
    const QString dir = folder.clusterDir();
    QFile password(folder.path() + QStringLiteral("/pw"));
    password.open(QIODevice::WriteOnly);
    password.write("benchmark");
    password.close();
    runProgram(QStringLiteral("initdb"), {QStringLiteral("-D"), dir, QStringLiteral("-A"), QStringLiteral("md5"),
                                          QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                                          QStringLiteral("-U"), QStringLiteral("vkcms"),
                                          QStringLiteral("--pwfile=") + password.fileName()});
    QFile config(dir + QStringLiteral("/postgresql.conf"));
    config.open(QIODevice::Append);
    config.write(QStringLiteral("\nport = %1\nlisten_addresses = 'localhost'\nunix_socket_directories = ''\n")
                     .arg(folder.port())
                     .toUtf8());
    config.close();
    runProgram(QStringLiteral("pg_ctl"), {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-D"), dir,
                                          QStringLiteral("-l"), dir + QStringLiteral("/dblog.txt")});
    const QString server = QStringLiteral("postgresql://vkcms:benchmark@localhost:%1/").arg(folder.port());
    const QMap<QString, QString> quiet{{QStringLiteral("PGOPTIONS"), QStringLiteral("-c client_min_messages=warning")}};
    runProgram(QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-c"),
                                        QStringLiteral("CREATE DATABASE \"Content\";"), server + QStringLiteral("postgres")},
               quiet);
    runProgram(QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("CREATE EXTENSION citext;"),
                                        QStringLiteral("-f"), schemaFile, server + QStringLiteral("Content")},
               quiet);
    TestConnection connection(server.toUtf8() + "Content");
}

void stopServer(const QString& dir)
{
    runProgram(QStringLiteral("pg_ctl"), {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-D"), dir,
                                          QStringLiteral("-m"), QStringLiteral("fast")});
}

void BM_ManagerOnNewCluster(benchmark::State& state)
{
    EchoingHost host;
    for (auto _ : state) {
        TestClusterFolder folder;
        QElapsedTimer timer;
        timer.start();
        auto manager = std::make_unique<VkCMSConnectorMgr>(&host, folder.options(), true);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        manager.reset();
    }
}

void BM_ByHandOnNewCluster(benchmark::State& state)
{
    QTemporaryDir schemaFolder;
    const QString schemaFile = schemaFolder.path() + QStringLiteral("/schema.sql");
    QFile schema(schemaFile);
    schema.open(QIODevice::WriteOnly);
    schema.write(catalogueSchema().toUtf8());
    schema.close();
    for (auto _ : state) {
        TestClusterFolder folder;
        QElapsedTimer timer;
        timer.start();
        createClusterByHand(folder, schemaFile);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        stopServer(folder.clusterDir());
    }
}

void BM_ManagerOnExistingCluster(benchmark::State& state)
{
    EchoingHost host;
    TestClusterFolder folder;
    std::make_unique<VkCMSConnectorMgr>(&host, folder.options(), true).reset(); // create, then stop
    for (auto _ : state) {
        waitUntilServerStopped(folder.clusterDir());
        QElapsedTimer timer;
        timer.start();
        auto manager = std::make_unique<VkCMSConnectorMgr>(&host, folder.options(), true);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        manager.reset();
    }
}

void BM_ByHandOnExistingCluster(benchmark::State& state)
{
    EchoingHost host;
    TestClusterFolder folder;
    std::unique_ptr<VkCMSConnectorMgr> manager(new VkCMSConnectorMgr(&host, folder.options(), true));
    const QByteArray url = qobject_cast<VkPostgreSQLObjectDatabase*>(manager->getObjectDatabase()->toQObject())
                               ->getConnStr(QString());
    manager.reset();
    for (auto _ : state) {
        waitUntilServerStopped(folder.clusterDir());
        QElapsedTimer timer;
        timer.start();
        runProgram(QStringLiteral("pg_ctl"), {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-D"),
                                              folder.clusterDir(), QStringLiteral("-l"),
                                              folder.clusterDir() + QStringLiteral("/dblog.txt")});
        { TestConnection connection(url); }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        stopServer(folder.clusterDir());
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchProgram program;
    program.registerBenchmarks = [] {
        const struct
        {
            const char* name;
            void (*run)(benchmark::State&);
            int iterations;
        } benches[] = {
            {"BM_ManagerOnNewCluster", BM_ManagerOnNewCluster, 3},
            {"BM_ByHandOnNewCluster", BM_ByHandOnNewCluster, 3},
            {"BM_ManagerOnExistingCluster", BM_ManagerOnExistingCluster, 5},
            {"BM_ByHandOnExistingCluster", BM_ByHandOnExistingCluster, 5},
        };
        for (const auto& bench : benches) {
            benchmark::RegisterBenchmark(bench.name, bench.run)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(bench.iterations);
        }
    };
    program.table = {"start-up", "", "ms", 1e3, 1,
                     {{"new cluster, manager vs by hand", {"BM_ManagerOnNewCluster"}, {"BM_ByHandOnNewCluster"}},
                      {"existing cluster, manager vs by hand", {"BM_ManagerOnExistingCluster"},
                       {"BM_ByHandOnExistingCluster"}}}};
    return runBenchProgram(argc, argv, program);
}
