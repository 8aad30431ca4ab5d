// The clean-up of 2,000 content items that lost their last file, each with a notes row:
// VkDBContentTable::cleanContentTable with nothing to count (one DELETE for the items and
// one for the unlinked texts), beside the same statements sent with plain libpqxx over a
// second connection, and beside the clean-up that must go item by item because one of the
// items is new. Prints every figure and, at the end, each side's time per clean-up over the
// plain time.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkdbcontenttable_bench

#include "contentschema.h"
#include "testserver.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace
{
const int orphanCount = 2000;

struct Environment
{
    TestClusterFolder folder;
    std::unique_ptr<VkPostgreSQLObjectDatabase> db;
    std::unique_ptr<TestConnection> plain;
    QString error;
};

Environment* environment = nullptr;

// Items without files, each linking a notes row of its own; one of them new when asked.
void storeOrphans(bool oneNew)
{
    pqxx::nontransaction run(*environment->plain);
    run.exec("WITH notes AS (INSERT INTO \"tblNotes\" (\"fldNotes\") SELECT 'note ' || n FROM generate_series(1, " +
             std::to_string(orphanCount) +
             ") n RETURNING \"RecID\") "
             "INSERT INTO \"tblContent\" (\"fldOriginalFilename\", \"fldOriginalPath\", \"fldNotesPtr\", "
             "\"fldNewContent\", \"fldAudience\", \"fldHide\", \"fldIsVendor\", \"fldPoserType\", \"fldVormaType\") "
             "SELECT 'item' || \"RecID\" || '.pp2', 'Gone', \"RecID\", FALSE, 0, FALSE, FALSE, 3, 0 FROM notes;");
    if (oneNew)
        run.exec("UPDATE \"tblContent\" SET \"fldNewContent\" = TRUE WHERE \"RecID\" = (SELECT min(\"RecID\") FROM "
                 "\"tblContent\");");
}

int storedItems()
{
    pqxx::nontransaction run(*environment->plain);
    return run.exec("SELECT count(*) FROM \"tblContent\";")[0][0].as<int>();
}

bool setUp()
{
    environment = new Environment;
    environment->db.reset(new VkPostgreSQLObjectDatabase);
    VkPostgreSQLObjectDatabase& db = *environment->db;
    for (IVkDBObject* prototype : contentSchemaPrototypes())
        db.registerObject(prototype);
    QMap<QString, QVariant> options = environment->folder.options();
    if (!db.init(options)) {
        environment->error = QStringLiteral("the object database did not open");
        return false;
    }
    environment->plain.reset(new TestConnection(db.getConnStr(QString())));
    return true;
}

void tearDown()
{
    delete environment;
    environment = nullptr;
}

void runCleanUp(benchmark::State& state, bool oneNew)
{
    VkDBContentTable cleaner;
    cleaner.setDB(environment->db.get());
    for (auto _ : state) {
        state.PauseTiming();
        storeOrphans(oneNew);
        state.ResumeTiming();
        if (!cleaner.cleanContentTable() || storedItems() != 0) {
            state.SkipWithError("the clean-up left items");
            return;
        }
    }
}

void BM_CleanUpObject(benchmark::State& state)
{
    runCleanUp(state, false);
}

void BM_CleanUpItemByItem(benchmark::State& state)
{
    runCleanUp(state, true);
}

// The statements the object sends for a clean-up with nothing to count, in one autocommit
// each, as the object runs them.
void BM_CleanUpPlain(benchmark::State& state)
{
    pqxx::connection& plain = *environment->plain;
    for (auto _ : state) {
        state.PauseTiming();
        storeOrphans(false);
        state.ResumeTiming();
        for (const char* statement :
             {"DELETE FROM \"tblContent\" WHERE \"RecID\" IN (SELECT \"tblContent\".\"RecID\" FROM \"tblContent\" "
              "LEFT OUTER JOIN \"tblContentInstance\" "
              "ON \"tblContent\".\"RecID\" = \"tblContentInstance\".\"fldContent\" "
              "WHERE \"tblContentInstance\".\"RecID\" IS NULL);",
              "DELETE FROM \"tblNotes\" WHERE \"RecID\" IN (SELECT \"tblNotes\".\"RecID\" FROM \"tblNotes\" "
              "LEFT OUTER JOIN \"tblContent\" ON \"tblNotes\".\"RecID\" = \"tblContent\".\"fldNotesPtr\" "
              "WHERE \"tblContent\".\"RecID\" IS NULL);",
              "DELETE FROM \"tblDescription\" WHERE \"RecID\" IN (SELECT \"tblDescription\".\"RecID\" FROM "
              "\"tblDescription\" LEFT OUTER JOIN \"tblContent\" ON \"tblDescription\".\"RecID\" = "
              "\"tblContent\".\"fldDescriptionPtr\" WHERE \"tblContent\".\"RecID\" IS NULL);"}) {
            pqxx::nontransaction autocommit(plain);
            autocommit.exec(statement);
        }
        if (storedItems() != 0) {
            state.SkipWithError("the plain side left items");
            return;
        }
    }
}

// Prints as usual and keeps the mean time per clean-up of every side for the summary.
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
            Mean& mean = m_perCleanUp[name.substr(0, name.find('/'))];
            mean.sum += run.GetAdjustedRealTime();
            ++mean.count;
        }
    }

    void printSummary() const
    {
        const auto plain = m_perCleanUp.find("BM_CleanUpPlain");
        if (plain == m_perCleanUp.end())
            return;
        std::printf("\n%-44s %12s %12s %8s\n", "clean-up of 2000 items with notes", "side ms", "plain ms", "ratio");
        for (const char* side : {"BM_CleanUpObject", "BM_CleanUpItemByItem"}) {
            const auto found = m_perCleanUp.find(side);
            if (found == m_perCleanUp.end())
                continue;
            std::printf("%-44s %12.2f %12.2f %8.2f\n", side, found->second.value(), plain->second.value(),
                        found->second.value() / plain->second.value());
        }
    }

private:
    struct Mean
    {
        double sum = 0;
        int count = 0;
        double value() const { return count > 0 ? sum / count : 0; }
    };
    std::map<std::string, Mean> m_perCleanUp;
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
    // The sides alternate, so that all meet the tables at about the same state.
    for (int round = 0; round < 3; ++round) {
        for (const auto& side : {std::make_pair("BM_CleanUpObject", BM_CleanUpObject),
                                 std::make_pair("BM_CleanUpPlain", BM_CleanUpPlain),
                                 std::make_pair("BM_CleanUpItemByItem", BM_CleanUpItemByItem)}) {
            benchmark::RegisterBenchmark(side.first, side.second)
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    tearDown();
    benchmark::Shutdown();
    return 0;
}
