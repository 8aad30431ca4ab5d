// Folder walks through the process-wide folder cache: 10,000 look-ups of 100 known
// folders of depth 4 with the cache warm, and 1,000 first look-ups with the cache cold,
// beside one direct select of the same row by parent and name with plain libpqxx over a
// second connection to the same server in the same run. Prints every figure and, at the
// end, the time per look-up of each cache side over the direct select's.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkdbcontentfolderstable_bench

#include "testserver.h"
#include "vkdbbasepathtable.h"
#include "vkdbcontentfolderstable.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int folderCount = 100;
const char* const directSelect = "bench_folder_by_parent_and_name";

struct Leaf
{
    qint64 id;
    qint64 parentID;
    std::string name;
    QString path;
};

struct Environment
{
    TestClusterFolder folder;
    std::unique_ptr<VkPostgreSQLObjectDatabase> db;
    std::unique_ptr<TestConnection> plain;
    std::vector<Leaf> leaves;
    QString error;
};

Environment* environment = nullptr;

VkDBContentFoldersTablePtr folderRow(qint64 id)
{
    VkDBContentFoldersTablePtr row(new VkDBContentFoldersTable);
    row->setDB(environment->db.get());
    row->setRowID(id);
    return row;
}

bool setUp()
{
    environment = new Environment;
    environment->db.reset(new VkPostgreSQLObjectDatabase);
    VkPostgreSQLObjectDatabase& db = *environment->db;
    db.registerObject(new VkDBBasePathTable);
    db.registerObject(new VkDBContentFoldersTable);
    QMap<QString, QVariant> options = environment->folder.options();
    if (!db.init(options)) {
        environment->error = QStringLiteral("the object database did not open");
        return false;
    }
    VkDBContentFoldersTablePtr root = folderRow(1);
    root->setToStateUnChanged();
    for (int i = 0; i < folderCount; ++i) {
        const QStringList names{QStringLiteral("bench"), QStringLiteral("set%1").arg(i), QStringLiteral("models"),
                                QStringLiteral("leaf")};
        const VkDBContentFoldersTablePtr leaf = VkDBContentFoldersTable::findOrCreateContentFolder(&db, root, names, 0);
        if (leaf.isNull()) {
            environment->error = QStringLiteral("the folders were not made");
            return false;
        }
        environment->leaves.push_back({leaf->getRowID(), leaf->getContentFolderParent()->getRowID(),
                                       leaf->getContentFolderName().toStdString(), names.join(QLatin1Char('/'))});
    }
    environment->plain.reset(new TestConnection(db.getConnStr(QString())));
    environment->plain->prepare(directSelect,
                                "SELECT * FROM \"tblContentFolders\" WHERE \"fldContentFolderParent\" = $1 "
                                "AND \"fldContentFolderName\" = $2");
    return true;
}

void tearDown()
{
    VkDBContentFoldersTable::clearCache();
    delete environment;
    environment = nullptr;
}

// One look-up: a folder known only by its id, walked up to Root for its path.
bool lookUp(const Leaf& leaf)
{
    return folderRow(leaf.id)->getContentFolderPath() == leaf.path;
}

void BM_LookUpWarmCache(benchmark::State& state)
{
    VkDBContentFoldersTable::clearCache();
    for (const Leaf& leaf : environment->leaves)
        lookUp(leaf);
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            if (!lookUp(environment->leaves[size_t(i % folderCount)]))
                return state.SkipWithError("a warm look-up answered the wrong path");
        }
    }
}

void BM_LookUpColdCache(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            VkDBContentFoldersTable::clearCache();
            if (!lookUp(environment->leaves[size_t(i % folderCount)]))
                return state.SkipWithError("a cold look-up answered the wrong path");
        }
    }
}

void BM_DirectSelect(benchmark::State& state)
{
    pqxx::connection& plain = *environment->plain;
    for (auto _ : state) {
        pqxx::nontransaction autocommit(plain);
        for (int i = 0; i < state.range(0); ++i) {
            const Leaf& leaf = environment->leaves[size_t(i % folderCount)];
            const pqxx::result found = autocommit.exec_prepared(directSelect, leaf.parentID, leaf.name);
            if (found.size() != 1)
                return state.SkipWithError("the direct select found no row");
            benchmark::DoNotOptimize(found[0][0].c_str());
        }
    }
}

// Prints as usual and keeps each run's time per look-up for the summary (mean over the
// repetitions).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // "BM_<name>/<look-ups>/iterations:<n>/repeats:<n>/real_time"
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            const long lookUps = std::stol(name.substr(slash + 1));
            Mean& mean = m_perLookUp[name.substr(0, slash)];
            mean.sum += run.GetAdjustedRealTime() * 1000.0 / double(lookUps);
            ++mean.count;
        }
    }

    void printSummary() const
    {
        const double direct = value("BM_DirectSelect");
        std::printf("\n%-28s %16s %10s\n", "look-up", "us per look-up", "vs direct");
        for (const char* side : {"BM_LookUpWarmCache", "BM_LookUpColdCache", "BM_DirectSelect"}) {
            const double time = value(side);
            std::printf("%-28s %16.2f %10.3f\n", side, time, direct > 0 ? time / direct : 0.0);
        }
    }

private:
    struct Mean
    {
        double sum = 0;
        int count = 0;
    };

    double value(const std::string& name) const
    {
        const auto found = m_perLookUp.find(name);
        return found == m_perLookUp.end() || found->second.count == 0 ? 0 : found->second.sum / found->second.count;
    }

    std::map<std::string, Mean> m_perLookUp;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!serverTestsUnavailableReason().isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qUtf8Printable(serverTestsUnavailableReason()));
        return 1;
    }
    if (!setUp()) {
        std::fprintf(stderr, "cannot run: %s\n", qUtf8Printable(environment->error));
        tearDown();
        return 1;
    }
    const struct
    {
        const char* name;
        void (*run)(benchmark::State&);
        int lookUps;
    } benches[] = {
        {"BM_LookUpWarmCache", BM_LookUpWarmCache, 10000},
        {"BM_LookUpColdCache", BM_LookUpColdCache, 1000},
        {"BM_DirectSelect", BM_DirectSelect, 1000},
    };
    for (const auto& bench : benches) {
        benchmark::RegisterBenchmark(bench.name, bench.run)
            ->Arg(bench.lookUps)
            ->Iterations(3)
            ->Repetitions(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    tearDown();
    benchmark::Shutdown();
    return 0;
}
