// The clean-up of 2,000 content items that lost their last file, each with a notes row:
// VkDBContentTable::cleanContentTable with nothing to count (one DELETE for the items and
// one for the unlinked texts), beside the same statements sent with plain libpqxx over a
// second connection, and beside the clean-up that must go item by item because one of the
// items is new. Prints every figure and, at the end, each side's time per clean-up over the
// plain time.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkdbcontenttable_bench

#include "benchharness.h"
#include "contentschema.h"
#include "testserver.h"
#include "vkpostgresqlobjectdatabase.h"

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>

#include <memory>
#include <string>

namespace
{
const int orphanCount = 2000;

std::unique_ptr<BenchDatabase> environment;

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

QString setUp()
{
    return environment->open(contentSchemaPrototypes());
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

} // namespace

int main(int argc, char** argv)
{
    BenchProgram program = programWith(environment, setUp);
    // The sides alternate, so that all meet the tables at about the same state.
    program.registerBenchmarks = [] {
        registerAlternatingRounds({{"BM_CleanUpObject", BM_CleanUpObject},
                                   {"BM_CleanUpPlain", BM_CleanUpPlain},
                                   {"BM_CleanUpItemByItem", BM_CleanUpItemByItem}},
                                  3, 5);
    };
    program.table = {"clean-up of 2000 items with notes", "", "ms/clean-up", 1e3, 2,
                     {{"one DELETE per table", {"BM_CleanUpObject"}, {"BM_CleanUpPlain"}},
                      {"item by item (one item new)", {"BM_CleanUpItemByItem"}, {"BM_CleanUpPlain"}}}};
    return runBenchProgram(argc, argv, program);
}
