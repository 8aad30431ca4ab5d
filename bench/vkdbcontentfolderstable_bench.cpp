// Folder walks through the process-wide folder cache: 10,000 look-ups of 100 known
// folders of depth 4 with the cache warm, and 1,000 first look-ups with the cache cold,
// beside one direct select of the same row by parent and name with plain libpqxx over a
// second connection to the same server in the same run. Prints every figure and, at the
// end, the time per look-up of each cache side over the direct select's.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkdbcontentfolderstable_bench

#include "benchharness.h"
#include "testserver.h"
#include "vkdbbasepathtable.h"
#include "vkdbcontentfolderstable.h"
#include "vkpostgresqlobjectdatabase.h"

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>

#include <memory>
#include <string>
#include <vector>

namespace
{
const int folderCount = 100;
// Look-ups per iteration: the warm cache needs more to be measured at all.
const long warmLookUps = 10000;
const long lookUps = 1000;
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
};

Environment* environment = nullptr;

VkDBContentFoldersTablePtr folderRow(qint64 id)
{
    VkDBContentFoldersTablePtr row(new VkDBContentFoldersTable);
    row->setDB(environment->db.get());
    row->setRowID(id);
    return row;
}

QString setUp()
{
    environment = new Environment;
    environment->db.reset(new VkPostgreSQLObjectDatabase);
    VkPostgreSQLObjectDatabase& db = *environment->db;
    db.registerObject(new VkDBBasePathTable);
    db.registerObject(new VkDBContentFoldersTable);
    QMap<QString, QVariant> options = environment->folder.options();
    if (!db.init(options))
        return QStringLiteral("the object database did not open");
    VkDBContentFoldersTablePtr root = folderRow(1);
    root->setToStateUnChanged();
    for (int i = 0; i < folderCount; ++i) {
        const QStringList names{QStringLiteral("bench"), QStringLiteral("set%1").arg(i), QStringLiteral("models"),
                                QStringLiteral("leaf")};
        const VkDBContentFoldersTablePtr leaf = VkDBContentFoldersTable::findOrCreateContentFolder(&db, root, names, 0);
        if (leaf.isNull())
            return QStringLiteral("the folders were not made");
        environment->leaves.push_back({leaf->getRowID(), leaf->getContentFolderParent()->getRowID(),
                                       leaf->getContentFolderName().toStdString(), names.join(QLatin1Char('/'))});
    }
    environment->plain.reset(new TestConnection(db.getConnStr(QString())));
    environment->plain->prepare(directSelect,
                                "SELECT * FROM \"tblContentFolders\" WHERE \"fldContentFolderParent\" = $1 "
                                "AND \"fldContentFolderName\" = $2");
    return QString();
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

} // namespace

int main(int argc, char** argv)
{
    BenchProgram program;
    program.setUp = setUp;
    program.tearDown = tearDown;
    program.registerBenchmarks = [] {
        const struct
        {
            const char* name;
            void (*run)(benchmark::State&);
            long count;
        } benches[] = {
            {"BM_LookUpWarmCache", BM_LookUpWarmCache, warmLookUps},
            {"BM_LookUpColdCache", BM_LookUpColdCache, lookUps},
            {"BM_DirectSelect", BM_DirectSelect, lookUps},
        };
        for (const auto& bench : benches) {
            benchmark::RegisterBenchmark(bench.name, bench.run)
                ->Arg(bench.count)
                ->Iterations(3)
                ->Repetitions(3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    };
    // The argument is the number of look-ups in one iteration.
    program.units = [](long count) { return double(count); };
    const BenchKey direct{"BM_DirectSelect", lookUps};
    program.table = {"look-up", "", "us/look-up", 1e6, 2,
                     {{"warm cache vs direct select", {"BM_LookUpWarmCache", warmLookUps}, direct},
                      {"cold cache vs direct select", {"BM_LookUpColdCache", lookUps}, direct}}};
    return runBenchProgram(argc, argv, program);
}
