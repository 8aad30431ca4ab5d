#ifndef BENCHHARNESS_H
#define BENCHHARNESS_H

#include "contentdirectoryhost.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// What every benchmark program shares: a reporter that keeps the mean time per unit (row,
// path, look-up, list) of each benchmark, the table of object-vs-plain ratios printed from
// it, and the body of main.

// The host of the benchmarks that need no content directory: what the connector logs goes
// to stderr at once, beside the figures, where a run that went wrong shows why.
class EchoingHost : public ContentDirectoryHost
{
public:
    void log(const QString& message) override { std::fprintf(stderr, "%s\n", qUtf8Printable(message)); }
};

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

// Registers the sides one after the other, `rounds` times over, each run `iterations` times
// in real time: sides that change the tables meet them at about the same state.
void registerAlternatingRounds(std::initializer_list<BenchSide> sides, int rounds, int iterations);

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
    BenchTable table;
};

// The body of main: the Qt application, the server check, set-up, the runs with the
// reporter, the table and tear-down. Answers the program's exit code.
int runBenchProgram(int argc, char** argv, const BenchProgram& program);

#endif // BENCHHARNESS_H
