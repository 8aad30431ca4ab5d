#ifndef BENCHHARNESS_H
#define BENCHHARNESS_H

#include "contentdirectoryhost.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QList>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What every benchmark program shares: the environments the sides run in, a reporter that
// keeps the mean time per unit (row, path, look-up, list) of each benchmark, the table of
// object-vs-plain ratios printed from it, and the body of main.

// The host of the benchmarks that need no content directory: what the connector logs goes
// to stderr at once, beside the figures, where a run that went wrong shows why.
class EchoingHost : public ContentDirectoryHost
{
public:
    void log(const QString& message) override { std::fprintf(stderr, "%s\n", qUtf8Printable(message)); }
};

// A private cluster with an object database open on it and a plain libpqxx connection to
// the same server beside it. A benchmark's environment derives from it and adds its rows.
struct BenchDatabase
{
    TestClusterFolder folder;
    std::unique_ptr<VkPostgreSQLObjectDatabase> db;
    std::unique_ptr<TestConnection> plain;

    // Registers the prototypes (the database deletes them), opens the database and connects
    // the plain side; answers why it could not, or nothing.
    QString open(const QList<IVkDBObject*>& prototypes);
};

// A connector manager on a private cluster of its own, with a plain libpqxx connection to
// its server beside it. The host is made before the manager, so a set-up can fill it first.
template <class Host>
struct BenchManagerOn
{
    TestClusterFolder folder;
    Host host;
    std::unique_ptr<VkCMSConnectorMgr> manager;
    std::unique_ptr<TestConnection> plain;

    // Starts the manager without the service and connects the plain side; answers the
    // manager's database, or null when it did not open.
    VkPostgreSQLObjectDatabase* open()
    {
        manager.reset(new VkCMSConnectorMgr(&host, folder.options(), false));
        auto* db = qobject_cast<VkPostgreSQLObjectDatabase*>(manager->getObjectDatabase()->toQObject());
        if (!db || !db->curDBConnection())
            return nullptr;
        plain.reset(new TestConnection(db->getConnStr(QString())));
        return db;
    }
};

using BenchManager = BenchManagerOn<EchoingHost>;

// Which figure: a benchmark's name up to its first '/' and its first argument (0 when it
// has none), so that the runs of one benchmark at one size meet under one key.
struct BenchKey
{
    std::string name;
    long argument = 0;

    bool operator<(const BenchKey& other) const;
};

// Prints as usual and keeps the mean time per unit of every benchmark, over its rounds and
// repetitions; failed runs and aggregates are left out.
class BenchMeanReporter : public benchmark::ConsoleReporter
{
public:
    // How many units one iteration of a benchmark handles, given its first argument.
    using UnitsPerIteration = double (*)(long argument);

    // Without a count, an iteration is one unit.
    explicit BenchMeanReporter(UnitsPerIteration units = nullptr);

    void ReportRuns(const std::vector<Run>& runs) override;

    // The mean time per unit in seconds; false when no run of the key came through.
    bool meanSeconds(const BenchKey& key, double* seconds) const;

    // A mean the benchmarks measured themselves (sides timed in turn inside one
    // benchmark), in seconds per unit, kept as one run of the key.
    void addMean(const BenchKey& key, double seconds);

private:
    struct Mean
    {
        double sum = 0;
        int count = 0;
    };

    UnitsPerIteration m_units;
    std::map<BenchKey, Mean> m_means;
};

// One line of the table: the object's time over the plain alternative's.
struct BenchPair
{
    std::string label;
    BenchKey object;
    BenchKey plain;
};

// The summary table, for example with heading "operation", argumentHeading "rows", unit
// "us/row", unitsPerSecond 1e6 and decimals 1:
//     operation                 rows object us/row  plain us/row    ratio
//     insert                    1000         121.2         109.6    1.106
struct BenchTable
{
    std::string heading;
    // Empty: no such column; otherwise the object's argument stands under it.
    std::string argumentHeading;
    std::string unit;
    double unitsPerSecond = 1e6;
    int decimals = 1;
    std::vector<BenchPair> pairs;
    // More where the object is orders of magnitude faster, so that its ratio does not read 0.
    int ratioDecimals = 3;
};

// A line whose two sides did not both run (a filter, a failure) is left out.
void printRatioTable(const BenchMeanReporter& reporter, const BenchTable& table);

// One benchmark function under its name.
struct BenchSide
{
    const char* name;
    void (*run)(benchmark::State&);
};

// One side at `argument`, run `iterations` times in real time, `repetitions` times over.
void registerRealTime(const BenchSide& side, long argument, int iterations, int repetitions);

// Registers the sides one after the other, `rounds` times over, each run `iterations` times
// in real time: sides that change the tables meet them at about the same state.
void registerAlternatingRounds(std::initializer_list<BenchSide> sides, int rounds, int iterations);

// One side of an interleaved run: its name and what it runs.
struct BenchRoundSide
{
    std::string name;
    std::function<void(benchmark::State&)> run;
};

// Registers the sides at `argument` one after the other, `rounds` times over, each run
// `iterations` times in real time (with `manualTime`, in the time each side sets itself):
// whatever slows the machine for a while falls on every side, not on the one running then.
void registerInterleavedRounds(const std::vector<BenchRoundSide>& sides, long argument, int rounds, int iterations,
                               bool manualTime = false);

// One benchmark program: its set-up, its benchmarks and its summary.
struct BenchProgram
{
    // Answers why the benchmarks cannot run, or nothing when they can; none: nothing to set up.
    std::function<QString()> setUp;
    // Registers the benchmarks in the order they run.
    std::function<void()> registerBenchmarks;
    // Releases what setUp made, also after a failed set-up; none: nothing to release.
    std::function<void()> tearDown;
    BenchMeanReporter::UnitsPerIteration units = nullptr;
    // Hands the reporter, before the table, the means the benchmarks measured themselves;
    // none: the table's figures all come from the runs.
    std::function<void(BenchMeanReporter&)> reportMeans;
    BenchTable table;
};

// For benchmarks whose first argument is the number of units one iteration handles.
double argumentUnits(long argument);

// A program whose set-up makes `environment` before it runs `setUp` and whose tear-down
// runs `beforeRelease` (when given) and releases it, also after a failed set-up.
template <class Environment>
BenchProgram programWith(std::unique_ptr<Environment>& environment, QString (*setUp)(),
                         void (*beforeRelease)() = nullptr)
{
    BenchProgram program;
    program.setUp = [&environment, setUp] {
        environment.reset(new Environment);
        return setUp();
    };
    program.tearDown = [&environment, beforeRelease] {
        if (beforeRelease && environment)
            beforeRelease();
        environment.reset();
    };
    return program;
}

// The body of main: the Qt application, the server check, set-up, the runs with the
// reporter, the table and tear-down. Answers the program's exit code.
int runBenchProgram(int argc, char** argv, const BenchProgram& program);

#endif // BENCHHARNESS_H
