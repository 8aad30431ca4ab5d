// The keyword list of a product import: 1,000 keywords, half of them stored already, found
// or created through VkDBKeywordTable::findOrCreateKeywords, beside the same generated list
// function called directly with plain libpqxx (a prepared call per 50 keywords with the
// slice as an array parameter, autocommit) over a second connection to the same server in
// the same run. Prints every figure and, at the end, the object's time per list over the
// plain time per list.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkdbkeywordtable_bench

#include "benchharness.h"
#include "testserver.h"
#include "vkdbkeywordtable.h"
#include "vkpostgresqlobjectdatabase.h"

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>
#include <pqxx/result>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
const int listSize = 1000;
const int sliceSize = 50;
const char* const plainListCall = "keyword_list_call";

struct Environment : BenchDatabase
{
    // The half of every list that is stored before the first run.
    QStringList stored;
    int next = 0;
};

std::unique_ptr<Environment> environment;

// A list of the stored half and a new half, interleaved as an import meets them.
QStringList nextList()
{
    QStringList list;
    for (int i = 0; i < listSize / 2; ++i) {
        list << environment->stored.at(i);
        list << QStringLiteral("New keyword %1").arg(++environment->next);
    }
    return list;
}

// The array parameter a plain libpqxx program passes: {"a","b"} with quotes and
// backslashes escaped.
std::string arrayLiteral(const QStringList& list, int first, int count)
{
    std::string text = "{";
    for (int i = first; i < first + count; ++i) {
        if (i > first)
            text += ',';
        text += '"';
        for (const char c : list.at(i).toStdString()) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "}";
}

QString setUp()
{
    const QString unopened = environment->open({new VkDBKeywordTable});
    if (!unopened.isEmpty())
        return unopened;
    VkPostgreSQLObjectDatabase& db = *environment->db;
    for (int i = 0; i < listSize / 2; ++i)
        environment->stored << QStringLiteral("Stored keyword %1").arg(i);
    if (VkDBKeywordTable::findOrCreateKeywords(&db, environment->stored).size() != environment->stored.size())
        return QStringLiteral("the stored half could not be written");
    environment->plain->prepare(plainListCall,
                                "SELECT \"RecID\", \"fldKeyword\" FROM \"tblKeywordFindOrCreateList\"($1::citext[]);");
    return QString();
}

void BM_KeywordListObject(benchmark::State& state)
{
    IVkObjectDatabase* db = environment->db.get();
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList list = nextList();
        state.ResumeTiming();
        const VkDBObjectList rows = VkDBKeywordTable::findOrCreateKeywords(db, list);
        if (rows.size() != list.size()) {
            state.SkipWithError("the object answered too few rows");
            return;
        }
    }
}

void BM_KeywordListPlain(benchmark::State& state)
{
    pqxx::connection& plain = *environment->plain;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList list = nextList();
        state.ResumeTiming();
        // The plain side reads what the object reads: each row's id and text.
        std::vector<std::pair<long long, std::string>> rows;
        rows.reserve(size_t(list.size()));
        for (int first = 0; first < list.size(); first += sliceSize) {
            pqxx::nontransaction autocommit(plain);
            const int count = qMin(sliceSize, list.size() - first);
            const pqxx::result found = autocommit.exec_prepared(plainListCall, arrayLiteral(list, first, count));
            for (const pqxx::row& row : found)
                rows.emplace_back(row[0].as<long long>(), row[1].as<std::string>());
        }
        if (int(rows.size()) != list.size()) {
            state.SkipWithError("the plain side answered too few rows");
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchProgram program = programWith(environment, setUp);
    // Object and plain alternate, so that both meet the table at about the same size.
    program.registerBenchmarks = [] {
        registerAlternatingRounds({{"BM_KeywordListObject", BM_KeywordListObject},
                                   {"BM_KeywordListPlain", BM_KeywordListPlain}},
                                  3, 20);
    };
    program.table = {"operation", "", "ms/list", 1e3, 2,
                     {{"keyword list (1000, half new)", {"BM_KeywordListObject"}, {"BM_KeywordListPlain"}}}};
    return runBenchProgram(argc, argv, program);
}
