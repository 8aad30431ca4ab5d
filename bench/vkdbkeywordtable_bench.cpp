// The keyword list of a product import: 1,000 keywords, half of them stored already, found
// or created through VkDBKeywordTable::findOrCreateKeywords, beside the same generated list
// function called directly with plain libpqxx (a prepared call per 50 keywords with the
// slice as an array parameter, autocommit) over a second connection to the same server in
// the same run. Prints every figure and, at the end, the object's time per list over the
// plain time per list.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkdbkeywordtable_bench

#include "testserver.h"
#include "vkdbkeywordtable.h"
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
const int listSize = 1000;
const int sliceSize = 50;
const char* const plainListCall = "keyword_list_call";

struct Environment
{
    TestClusterFolder folder;
    std::unique_ptr<VkPostgreSQLObjectDatabase> db;
    std::unique_ptr<TestConnection> plain;
    // The half of every list that is stored before the first run.
    QStringList stored;
    int next = 0;
    QString error;
};

Environment* environment = nullptr;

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

bool setUp()
{
    environment = new Environment;
    environment->db.reset(new VkPostgreSQLObjectDatabase);
    VkPostgreSQLObjectDatabase& db = *environment->db;
    db.registerObject(new VkDBKeywordTable);
    QMap<QString, QVariant> options = environment->folder.options();
    if (!db.init(options)) {
        environment->error = QStringLiteral("the object database did not open");
        return false;
    }
    for (int i = 0; i < listSize / 2; ++i)
        environment->stored << QStringLiteral("Stored keyword %1").arg(i);
    if (VkDBKeywordTable::findOrCreateKeywords(&db, environment->stored).size() != environment->stored.size()) {
        environment->error = QStringLiteral("the stored half could not be written");
        return false;
    }
    environment->plain.reset(new TestConnection(db.getConnStr(QString())));
    environment->plain->prepare(plainListCall,
                                "SELECT \"RecID\", \"fldKeyword\" FROM \"tblKeywordFindOrCreateList\"($1::citext[]);");
    return true;
}

void tearDown()
{
    delete environment;
    environment = nullptr;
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

// Prints as usual and keeps the mean time per list of every side for the summary.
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
            Mean& mean = m_perList[name.substr(0, name.find('/'))];
            mean.sum += run.GetAdjustedRealTime();
            ++mean.count;
        }
    }

    void printSummary() const
    {
        const auto object = m_perList.find("BM_KeywordListObject");
        const auto plain = m_perList.find("BM_KeywordListPlain");
        if (object == m_perList.end() || plain == m_perList.end())
            return;
        std::printf("\n%-36s %12s %12s %8s\n", "operation", "object ms", "plain ms", "ratio");
        std::printf("%-36s %12.2f %12.2f %8.2f\n", "keyword list (1000, half new)", object->second.value(),
                    plain->second.value(), object->second.value() / plain->second.value());
    }

private:
    struct Mean
    {
        double sum = 0;
        int count = 0;
        double value() const { return count > 0 ? sum / count : 0; }
    };
    std::map<std::string, Mean> m_perList;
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
    // Object and plain alternate, so that both meet the table at about the same size.
    for (int round = 0; round < 3; ++round) {
        for (const auto& side : {std::make_pair("BM_KeywordListObject", BM_KeywordListObject),
                                 std::make_pair("BM_KeywordListPlain", BM_KeywordListPlain)}) {
            benchmark::RegisterBenchmark(side.first, side.second)
                ->Iterations(20)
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
