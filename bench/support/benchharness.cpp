#include "benchharness.h"

#include "testserver.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace
{
int cannotRun(const QString& reason)
{
    std::fprintf(stderr, "cannot run: %s\n", qUtf8Printable(reason));
    return 1;
}

void tearDown(const BenchProgram& program)
{
    if (program.tearDown)
        program.tearDown();
}
} // namespace

QString BenchDatabase::open(const QList<IVkDBObject*>& prototypes)
{
    db.reset(new VkPostgreSQLObjectDatabase);
    for (IVkDBObject* prototype : prototypes)
        db->registerObject(prototype);
    QMap<QString, QVariant> options = folder.options();
    if (!db->init(options))
        return QStringLiteral("the object database did not open");
    plain.reset(new TestConnection(db->getConnStr(QString())));
    return QString();
}

bool BenchKey::operator<(const BenchKey& other) const
{
    return std::tie(name, argument) < std::tie(other.name, other.argument);
}

BenchMeanReporter::BenchMeanReporter(UnitsPerIteration units)
    : m_units(units)
{
}

void BenchMeanReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration)
            continue;
        // args reads "1000" or "1000/5"; strtol stops at the first '/'.
        const BenchKey key{run.run_name.function_name, std::strtol(run.run_name.args.c_str(), nullptr, 10)};
        const double units = m_units ? m_units(key.argument) : 1.0;
        // With manual time the adjusted real time is the manual time.
        const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        Mean& mean = m_means[key];
        mean.sum += seconds / units;
        ++mean.count;
    }
}

bool BenchMeanReporter::meanSeconds(const BenchKey& key, double* seconds) const
{
    const auto found = m_means.find(key);
    if (found == m_means.end() || found->second.count == 0)
        return false;
    *seconds = found->second.sum / found->second.count;
    return true;
}

void BenchMeanReporter::addMean(const BenchKey& key, double seconds)
{
    Mean& mean = m_means[key];
    mean.sum += seconds;
    ++mean.count;
}

void printRatioTable(const BenchMeanReporter& reporter, const BenchTable& table)
{
    int labelWidth = int(table.heading.size());
    for (const BenchPair& pair : table.pairs)
        labelWidth = std::max(labelWidth, int(pair.label.size()));
    const std::string objectHeading = "object " + table.unit;
    const std::string plainHeading = "plain " + table.unit;
    const int timeWidth = std::max(12, int(std::max(objectHeading.size(), plainHeading.size())));
    const int argumentWidth = std::max(7, int(table.argumentHeading.size()));
    const bool withArgument = !table.argumentHeading.empty();

    std::printf("\n%-*s", labelWidth, table.heading.c_str());
    if (withArgument)
        std::printf(" %*s", argumentWidth, table.argumentHeading.c_str());
    const int ratioWidth = std::max(8, table.ratioDecimals + 3);
    std::printf(" %*s %*s %*s\n", timeWidth, objectHeading.c_str(), timeWidth, plainHeading.c_str(), ratioWidth,
                "ratio");
    for (const BenchPair& pair : table.pairs) {
        double object = 0;
        double plain = 0;
        if (!reporter.meanSeconds(pair.object, &object) || !reporter.meanSeconds(pair.plain, &plain))
            continue;
        std::printf("%-*s", labelWidth, pair.label.c_str());
        if (withArgument)
            std::printf(" %*ld", argumentWidth, pair.object.argument);
        std::printf(" %*.*f %*.*f %*.*f\n", timeWidth, table.decimals, object * table.unitsPerSecond, timeWidth,
                    table.decimals, plain * table.unitsPerSecond, ratioWidth, table.ratioDecimals,
                    plain > 0 ? object / plain : 0.0);
    }
}

void registerRealTime(const BenchSide& side, long argument, int iterations, int repetitions)
{
    benchmark::RegisterBenchmark(side.name, side.run)
        ->Arg(argument)
        ->Iterations(iterations)
        ->Repetitions(repetitions)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

double argumentUnits(long argument)
{
    return double(argument);
}

void registerAlternatingRounds(std::initializer_list<BenchSide> sides, int rounds, int iterations)
{
    for (int round = 0; round < rounds; ++round) {
        for (const BenchSide& side : sides)
            benchmark::RegisterBenchmark(side.name, side.run)
                ->Iterations(iterations)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
}

void registerInterleavedRounds(const std::vector<BenchRoundSide>& sides, long argument, int rounds, int iterations,
                               bool manualTime)
{
    for (int round = 0; round < rounds; ++round) {
        for (const BenchRoundSide& side : sides) {
            benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(side.name.c_str(), side.run)
                                                             ->Arg(argument)
                                                             ->Iterations(iterations)
                                                             ->Unit(benchmark::kMillisecond);
            if (manualTime)
                registered->UseManualTime();
            else
                registered->UseRealTime();
        }
    }
}

int runBenchProgram(int argc, char** argv, const BenchProgram& program)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString unavailable = serverTestsUnavailableReason();
    if (!unavailable.isEmpty())
        return cannotRun(unavailable);
    const QString error = program.setUp ? program.setUp() : QString();
    if (!error.isEmpty()) {
        tearDown(program);
        return cannotRun(error);
    }
    program.registerBenchmarks();
    BenchMeanReporter reporter(program.units);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (program.reportMeans)
        program.reportMeans(reporter);
    printRatioTable(reporter, program.table);
    tearDown(program);
    benchmark::Shutdown();
    return 0;
}
