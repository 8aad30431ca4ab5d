// A category path of depth 5 found or created 1,000 times through findCategory, beside the
// same generated path function called with plain libpqxx over a second connection to the
// same server in the same run. Two cases: every path new below four existing levels (one
// row created per call), and one path that exists (every row found). Prints every figure
// and, at the end, the object's time per path over the plain time per path.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkdbcategoriestable_bench

#include "benchharness.h"
#include "testserver.h"
#include "vkdbcategoriestable.h"
#include "vkpostgresqlobjectdatabase.h"

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>
#include <pqxx/result>

#include <memory>
#include <string>
#include <utility>

namespace
{
const int pathsPerRun = 1000;

struct Environment : BenchDatabase
{
    long next = 0;
};

std::unique_ptr<Environment> environment;

// Four levels that exist and a fifth that is new on each call (or the same existing one).
QStringList pathNames(bool fresh)
{
    const QString leaf = fresh ? QStringLiteral("Leaf%1").arg(++environment->next) : QStringLiteral("Existing");
    return {QStringLiteral("Bench"), QStringLiteral("Props"), QStringLiteral("Hats"), QStringLiteral("Brimmed"), leaf};
}

void BM_PathObject(benchmark::State& state, bool fresh)
{
    IVkObjectDatabase* db = environment->db.get();
    for (auto _ : state) {
        for (int i = 0; i < pathsPerRun; ++i) {
            const VkCMSSharedPointer<VkDBCategoriesTable> found =
                VkDBCategoriesTable::findCategory(db, pathNames(fresh).join(QLatin1Char('/')), false, true);
            if (found.isNull() || found->createdByFind() != fresh)
                return state.SkipWithError("findCategory failed");
        }
    }
}

void BM_PathPlain(benchmark::State& state, bool fresh)
{
    pqxx::connection& plain = *environment->plain;
    for (auto _ : state) {
        pqxx::nontransaction autocommit(plain);
        for (int i = 0; i < pathsPerRun; ++i) {
            std::string names;
            for (const QString& name : pathNames(fresh))
                names += (names.empty() ? "" : ",") + autocommit.quote(name.toStdString());
            const pqxx::result rows = autocommit.exec(
                "SELECT * FROM \"tblCategoriesFindOrCreatePath\"( FALSE, FALSE, 0, 1, ARRAY[" + names
                + "]::citext[]);");
            if (rows.size() != 5)
                return state.SkipWithError("the path function did not answer five rows");
            for (const pqxx::row& row : rows) {
                for (const pqxx::field& field : row)
                    benchmark::DoNotOptimize(field.c_str());
            }
        }
    }
}

void BM_NewLeafObject(benchmark::State& state) { BM_PathObject(state, true); }
void BM_NewLeafPlain(benchmark::State& state) { BM_PathPlain(state, true); }
void BM_ExistingObject(benchmark::State& state) { BM_PathObject(state, false); }
void BM_ExistingPlain(benchmark::State& state) { BM_PathPlain(state, false); }

QString setUp()
{
    const QString unopened = environment->open({new VkDBCategoriesTable});
    if (!unopened.isEmpty())
        return unopened;
    // The four upper levels and the existing leaf, so both sides start from the same tree.
    if (VkDBCategoriesTable::findCategory(environment->db.get(), pathNames(false).join(QLatin1Char('/')), false, true)
            .isNull())
        return QStringLiteral("the warm-up path failed");
    return QString();
}
} // namespace

int main(int argc, char** argv)
{
    BenchProgram program = programWith(environment, setUp);
    // Object and plain alternate, so that both meet the table at about the same size.
    program.registerBenchmarks = [] {
        registerAlternatingRounds({{"BM_NewLeafObject", BM_NewLeafObject},
                                   {"BM_NewLeafPlain", BM_NewLeafPlain},
                                   {"BM_ExistingObject", BM_ExistingObject},
                                   {"BM_ExistingPlain", BM_ExistingPlain}},
                                  3, 1);
    };
    program.units = [](long) { return double(pathsPerRun); };
    program.table = {"depth-5 path", "", "us/path", 1e6, 1,
                     {{"new leaf below 4 levels", {"BM_NewLeafObject"}, {"BM_NewLeafPlain"}},
                      {"existing path", {"BM_ExistingObject"}, {"BM_ExistingPlain"}}}};
    return runBenchProgram(argc, argv, program);
}
