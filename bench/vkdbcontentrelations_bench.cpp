// The keywords of one imported content item: 200 stored keywords linked to a new item
// through VkDBContentTable::addKeywordRelations (one list call per 50), beside the same
// generated list function called directly with plain libpqxx (a prepared call per 50 ids
// with the slice as an array parameter, autocommit) over a second connection to the same
// server, and beside linking the same keywords one by one through addKeywordRelation. Prints
// every figure and, at the end, the time per item of each side over the plain time.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkdbcontentrelations_bench

#include "contentschema.h"
#include "testserver.h"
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
const int keywordCount = 200;
const int sliceSize = 50;
const char* const plainListCall = "keyword_link_list_call";

struct Environment
{
    TestClusterFolder folder;
    std::unique_ptr<VkPostgreSQLObjectDatabase> db;
    std::unique_ptr<TestConnection> plain;
    VkDBObjectList keywords;
    int next = 0;
    QString error;
};

Environment* environment = nullptr;

// A new stored item, so that every side writes all its links.
VkCMSSharedPointer<VkDBContentTable> nextItem()
{
    VkCMSSharedPointer<VkDBContentTable> content(new VkDBContentTable);
    content->setDB(environment->db.get());
    content->setOriginalFilename(QStringLiteral("Item %1.vx").arg(++environment->next));
    content->setOriginalPath(QStringLiteral("Props"));
    if (!content->insert())
        return VkCMSSharedPointer<VkDBContentTable>();
    return content;
}

std::string idArray(int first, int count)
{
    std::string text = "{";
    for (int i = first; i < first + count; ++i) {
        if (i > first)
            text += ',';
        text += std::to_string(environment->keywords.at(i)->getRowID());
    }
    return text + "}";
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
    QStringList texts;
    for (int i = 0; i < keywordCount; ++i)
        texts << QStringLiteral("Keyword %1").arg(i);
    environment->keywords = VkDBKeywordTable::findOrCreateKeywords(&db, texts);
    if (environment->keywords.size() != keywordCount) {
        environment->error = QStringLiteral("the keywords could not be stored");
        return false;
    }
    environment->plain.reset(new TestConnection(db.getConnStr(QString())));
    environment->plain->prepare(plainListCall, "SELECT \"RecID\", \"fldContent\", \"fldAssociation\", \"fldIsVendor\" "
                                               "FROM \"tblContentKeywordFindOrCreateList\"($1, TRUE, $2::bigint[]);");
    return true;
}

void tearDown()
{
    delete environment;
    environment = nullptr;
}

template <class Link>
void runSide(benchmark::State& state, Link link)
{
    for (auto _ : state) {
        state.PauseTiming();
        const VkCMSSharedPointer<VkDBContentTable> item = nextItem();
        state.ResumeTiming();
        if (item.isNull() || !link(item.data())) {
            state.SkipWithError("the keywords were not linked");
            return;
        }
    }
}

void BM_KeywordLinksObject(benchmark::State& state)
{
    runSide(state, [](VkDBContentTable* item) { return item->addKeywordRelations(environment->keywords, false); });
}

void BM_KeywordLinksOneByOne(benchmark::State& state)
{
    runSide(state, [](VkDBContentTable* item) {
        for (const VkDBObjectBasePtr& row : environment->keywords) {
            if (!item->addKeywordRelation(tableCast<VkDBKeywordTable>(row), false))
                return false;
        }
        return true;
    });
}

void BM_KeywordLinksPlain(benchmark::State& state)
{
    runSide(state, [](VkDBContentTable* item) {
        pqxx::connection& plain = *environment->plain;
        // The plain side reads what the object reads: every column of each link row.
        std::vector<std::pair<long long, bool>> rows;
        for (int first = 0; first < keywordCount; first += sliceSize) {
            pqxx::nontransaction autocommit(plain);
            const pqxx::result linked = autocommit.exec_prepared(plainListCall, (long long)item->getRowID(),
                                                                 idArray(first, qMin(sliceSize, keywordCount - first)));
            for (const pqxx::row& row : linked)
                rows.emplace_back(row[2].as<long long>(), row[3].as<bool>());
        }
        return int(rows.size()) == keywordCount;
    });
}

// Prints as usual and keeps the mean time per item of every side for the summary.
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
            Mean& mean = m_perItem[name.substr(0, name.find('/'))];
            mean.sum += run.GetAdjustedRealTime();
            ++mean.count;
        }
    }

    void printSummary() const
    {
        const auto plain = m_perItem.find("BM_KeywordLinksPlain");
        if (plain == m_perItem.end())
            return;
        std::printf("\n%-40s %12s %12s %8s\n", "operation (200 keywords, new item)", "side ms", "plain ms", "ratio");
        for (const char* side : {"BM_KeywordLinksObject", "BM_KeywordLinksOneByOne"}) {
            const auto found = m_perItem.find(side);
            if (found == m_perItem.end())
                continue;
            std::printf("%-40s %12.2f %12.2f %8.2f\n", side, found->second.value(), plain->second.value(),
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
    std::map<std::string, Mean> m_perItem;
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
    // The sides alternate, so that all of them meet the link table at about the same size.
    for (int round = 0; round < 3; ++round) {
        for (const auto& side : {std::make_pair("BM_KeywordLinksObject", BM_KeywordLinksObject),
                                 std::make_pair("BM_KeywordLinksPlain", BM_KeywordLinksPlain),
                                 std::make_pair("BM_KeywordLinksOneByOne", BM_KeywordLinksOneByOne)}) {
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
