// A category path of depth 5 found or created 1,000 times through findCategory, beside the
// same generated path function called with plain libpqxx over a second connection to the
// same server in the same run. Two cases: every path new below four existing levels (one
// row created per call), and one path that exists (every row found). Prints every figure
// and, at the end, the object's time per path over the plain time per path.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkdbcategoriestable_bench

#include "testserver.h"
#include "vkdbcategoriestable.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>
#include <pqxx/result>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int pathsPerRun = 1000;

struct Environment
{
    TestClusterFolder folder;
    std::unique_ptr<VkPostgreSQLObjectDatabase> db;
    std::unique_ptr<TestConnection> plain;
    long next = 0;
};

Environment* environment = nullptr;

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

bool setUp(QString* error)
{
    environment = new Environment;
    environment->db.reset(new VkPostgreSQLObjectDatabase);
    environment->db->registerObject(new VkDBCategoriesTable);
    QMap<QString, QVariant> options = environment->folder.options();
    if (!environment->db->init(options)) {
        *error = QStringLiteral("the object database did not open");
        return false;
    }
    // The four upper levels and the existing leaf, so both sides start from the same tree.
    if (VkDBCategoriesTable::findCategory(environment->db.get(), pathNames(false).join(QLatin1Char('/')), false, true)
            .isNull()) {
        *error = QStringLiteral("the warm-up path failed");
        return false;
    }
    environment->plain.reset(new TestConnection(environment->db->getConnStr(QString())));
    return true;
}

// Prints as usual and keeps the mean time per path of every benchmark for the summary.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.benchmark_name();
            Mean& mean = m_perPath[name.substr(0, name.find('/'))];
            mean.sum += run.GetAdjustedRealTime() * 1000.0 / pathsPerRun;
            ++mean.count;
        }
    }

    void printSummary() const
    {
        const struct
        {
            const char* what;
            const char* object;
            const char* plain;
        } pairs[] = {{"new leaf below 4 levels", "BM_NewLeafObject", "BM_NewLeafPlain"},
                     {"existing path", "BM_ExistingObject", "BM_ExistingPlain"}};
        std::printf("\n%-26s %15s %15s %8s\n", "depth-5 path", "object us/path", "plain us/path", "ratio");
        for (const auto& pair : pairs) {
            const auto object = m_perPath.find(pair.object);
            const auto plain = m_perPath.find(pair.plain);
            if (object == m_perPath.end() || plain == m_perPath.end())
                continue;
            std::printf("%-26s %15.1f %15.1f %8.2f\n", pair.what, object->second.value(), plain->second.value(),
                        object->second.value() / plain->second.value());
        }
    }

private:
    struct Mean
    {
        double sum = 0;
        int count = 0;
        double value() const { return count > 0 ? sum / count : 0; }
    };
    std::map<std::string, Mean> m_perPath;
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
    QString error;
    if (!setUp(&error)) {
        std::fprintf(stderr, "cannot run: %s\n", qUtf8Printable(error));
        delete environment;
        return 1;
    }
    // Object and plain alternate, so that both meet the table at about the same size.
    const std::pair<const char*, void (*)(benchmark::State&)> order[] = {
        {"BM_NewLeafObject", BM_NewLeafObject},   {"BM_NewLeafPlain", BM_NewLeafPlain},
        {"BM_ExistingObject", BM_ExistingObject}, {"BM_ExistingPlain", BM_ExistingPlain}};
    for (int round = 0; round < 3; ++round) {
        for (const auto& side : order)
            benchmark::RegisterBenchmark(side.first, side.second)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    delete environment;
    benchmark::Shutdown();
    return 0;
}
