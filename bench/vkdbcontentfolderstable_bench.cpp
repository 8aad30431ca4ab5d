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

struct Environment : BenchDatabase
{
    std::vector<Leaf> leaves;
};

std::unique_ptr<Environment> environment;

VkDBContentFoldersTablePtr folderRow(qint64 id)
{
    VkDBContentFoldersTablePtr row(new VkDBContentFoldersTable);
    row->setDB(environment->db.get());
    row->setRowID(id);
    return row;
}

QString setUp()
{
    const QString unopened = environment->open({new VkDBBasePathTable, new VkDBContentFoldersTable});
    if (!unopened.isEmpty())
        return unopened;
    VkPostgreSQLObjectDatabase& db = *environment->db;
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
    environment->plain->prepare(directSelect,
                                "SELECT * FROM \"tblContentFolders\" WHERE \"fldContentFolderParent\" = $1 "
                                "AND \"fldContentFolderName\" = $2");
    return QString();
}

// The cache outlives the database; its rows must not.
void clearCache()
{
    VkDBContentFoldersTable::clearCache();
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
    BenchProgram program = programWith(environment, setUp, clearCache);
    program.registerBenchmarks = [] {
        registerRealTime({"BM_LookUpWarmCache", BM_LookUpWarmCache}, warmLookUps, 3, 3);
        registerRealTime({"BM_LookUpColdCache", BM_LookUpColdCache}, lookUps, 3, 3);
        registerRealTime({"BM_DirectSelect", BM_DirectSelect}, lookUps, 3, 3);
    };
    // The argument is the number of look-ups in one iteration.
    program.units = argumentUnits;
    const BenchKey direct{"BM_DirectSelect", lookUps};
    program.table = {"look-up", "", "us/look-up", 1e6, 2,
                     {{"warm cache vs direct select", {"BM_LookUpWarmCache", warmLookUps}, direct},
                      {"cold cache vs direct select", {"BM_LookUpColdCache", lookUps}, direct}}};
    return runBenchProgram(argc, argv, program);
}
