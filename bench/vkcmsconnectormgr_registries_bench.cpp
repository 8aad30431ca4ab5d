// Per-row look-ups of an import through the connector manager's registries, beside the
// query a program without them sends for each: a type's row id by name, a base path's row
// id by the backslash spelling a host hands in, and a store's URL template by site id,
// each against a prepared select over plain libpqxx on a second connection to the same
// server in the same run. A third side of the base-path look-up calls createBasePath for
// every folder, which is what a look-up that does not normalise its argument falls to.
// Prints every figure and, at the end, the time per look-up of each side and their ratio.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkcmsconnectormgr_registries_bench

#include "benchharness.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkdbstoretable.h"
#include "vkpostgresqlobjectdatabase.h"

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>
#include <pqxx/result>

#include <memory>
#include <string>

namespace
{
const int typeCount = 200;
const int basePathCount = 20;

struct Environment : BenchManager
{
    QStringList types;
    // As the host spells them, with backslashes; stored with "/".
    QStringList basePaths;
};

std::unique_ptr<Environment> environment;

QString setUp()
{
    if (!environment->open())
        return QStringLiteral("the manager's database did not open");
    VkCMSConnectorMgr& manager = *environment->manager;
    for (int i = 0; i < typeCount; ++i) {
        environment->types << QStringLiteral("Figure/Wardrobe/Item %1").arg(i);
        if (manager.createType(environment->types.last(), false) == 0)
            return QStringLiteral("a type could not be written");
    }
    for (int i = 0; i < basePathCount; ++i) {
        environment->basePaths << QStringLiteral("C:\\Users\\Anna\\Content %1").arg(i);
        if (manager.createBasePath(environment->basePaths.last()) == 0)
            return QStringLiteral("a base path could not be written");
    }
    environment->plain->prepare("type_id", "SELECT \"RecID\" FROM \"tblType\" WHERE \"fldType\" = $1;");
    environment->plain->prepare("base_path_id", "SELECT \"RecID\" FROM \"tblBasePath\" WHERE \"fldBasePath\" = $1;");
    environment->plain->prepare("store_url", "SELECT \"fldUrl\" FROM \"tblStore\" WHERE \"fldSiteID\" = $1;");
    return QString();
}

// The first field of the one row of a prepared select, or a skip when there is none.
bool plainFirstField(benchmark::State& state, const char* statement, const std::string& value)
{
    pqxx::nontransaction autocommit(*environment->plain);
    const pqxx::result found = autocommit.exec_prepared(statement, value);
    if (found.size() != 1) {
        state.SkipWithError("the plain select found nothing");
        return false;
    }
    benchmark::DoNotOptimize(found[0][0].c_str());
    return true;
}

void BM_TypeIdRegistry(benchmark::State& state)
{
    VkCMSConnectorMgr& manager = *environment->manager;
    int i = 0;
    for (auto _ : state) {
        if (manager.findTypeID(environment->types.at(i++ % typeCount)) == 0) {
            state.SkipWithError("the registry did not know a type");
            return;
        }
    }
}

void BM_TypeIdPlain(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        if (!plainFirstField(state, "type_id", environment->types.at(i++ % typeCount).toStdString()))
            return;
    }
}

void BM_BasePathIdRegistry(benchmark::State& state)
{
    VkCMSConnectorMgr& manager = *environment->manager;
    int i = 0;
    for (auto _ : state) {
        if (manager.findBasePathID(environment->basePaths.at(i++ % basePathCount), false) == 0) {
            state.SkipWithError("the registry did not know a base path");
            return;
        }
    }
}

void BM_BasePathIdCreateEachTime(benchmark::State& state)
{
    VkCMSConnectorMgr& manager = *environment->manager;
    int i = 0;
    for (auto _ : state) {
        if (manager.createBasePath(environment->basePaths.at(i++ % basePathCount)) == 0) {
            state.SkipWithError("createBasePath found nothing");
            return;
        }
    }
}

void BM_BasePathIdPlain(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        const QString path = VkDBObjectBase::normalizePath(environment->basePaths.at(i++ % basePathCount), false);
        if (!plainFirstField(state, "base_path_id", path.toStdString()))
            return;
    }
}

void BM_StoreUrlRegistry(benchmark::State& state)
{
    VkCMSConnectorMgr& manager = *environment->manager;
    for (auto _ : state) {
        if (manager.getStoreUrl(VkDBStoreTable::s_vokaSiteID).isEmpty()) {
            state.SkipWithError("the registry did not know the default store");
            return;
        }
    }
}

void BM_StoreUrlPlain(benchmark::State& state)
{
    const std::string siteID = VkDBStoreTable::s_vokaSiteID.toStdString();
    for (auto _ : state) {
        if (!plainFirstField(state, "store_url", siteID))
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchProgram program = programWith(environment, setUp);
    program.registerBenchmarks = [] {
        const std::pair<const char*, void (*)(benchmark::State&)> sides[] = {
            {"BM_TypeIdRegistry", BM_TypeIdRegistry},
            {"BM_TypeIdPlain", BM_TypeIdPlain},
            {"BM_BasePathIdRegistry", BM_BasePathIdRegistry},
            {"BM_BasePathIdCreateEachTime", BM_BasePathIdCreateEachTime},
            {"BM_BasePathIdPlain", BM_BasePathIdPlain},
            {"BM_StoreUrlRegistry", BM_StoreUrlRegistry},
            {"BM_StoreUrlPlain", BM_StoreUrlPlain},
        };
        for (const auto& side : sides)
            benchmark::RegisterBenchmark(side.first, side.second)->Unit(benchmark::kMicrosecond)->UseRealTime();
    };
    program.table = {"look-up", "", "us/look-up", 1e6, 3,
                     {{"type id by name", {"BM_TypeIdRegistry"}, {"BM_TypeIdPlain"}},
                      {"base path id by backslash spelling", {"BM_BasePathIdRegistry"}, {"BM_BasePathIdPlain"}},
                      {"  the same through createBasePath each time", {"BM_BasePathIdCreateEachTime"},
                       {"BM_BasePathIdPlain"}},
                      {"store URL by site id", {"BM_StoreUrlRegistry"}, {"BM_StoreUrlPlain"}}}};
    program.table.ratioDecimals = 4;
    return runBenchProgram(argc, argv, program);
}
