// The keywords of one imported content item: 200 stored keywords linked to a new item
// through VkDBContentTable::addKeywordRelations (one list call per 50), beside the same
// generated list function called directly with plain libpqxx (a prepared call per 50 ids
// with the slice as an array parameter, autocommit) over a second connection to the same
// server, and beside linking the same keywords one by one through addKeywordRelation. Prints
// every figure and, at the end, the time per item of each side over the plain time.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkdbcontentrelations_bench

#include "benchharness.h"
#include "contentschema.h"
#include "testserver.h"
#include "vkpostgresqlobjectdatabase.h"

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>
#include <pqxx/result>

#include <memory>
#include <string>
#include <vector>

namespace
{
const int keywordCount = 200;
const int sliceSize = 50;
const char* const plainListCall = "keyword_link_list_call";

struct Environment : BenchDatabase
{
    VkDBObjectList keywords;
    int next = 0;
};

std::unique_ptr<Environment> environment;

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

QString setUp()
{
    const QString unopened = environment->open(contentSchemaPrototypes());
    if (!unopened.isEmpty())
        return unopened;
    VkPostgreSQLObjectDatabase& db = *environment->db;
    QStringList texts;
    for (int i = 0; i < keywordCount; ++i)
        texts << QStringLiteral("Keyword %1").arg(i);
    environment->keywords = VkDBKeywordTable::findOrCreateKeywords(&db, texts);
    if (environment->keywords.size() != keywordCount)
        return QStringLiteral("the keywords could not be stored");
    environment->plain->prepare(plainListCall, "SELECT \"RecID\", \"fldContent\", \"fldAssociation\", \"fldIsVendor\" "
                                               "FROM \"tblContentKeywordFindOrCreateList\"($1, TRUE, $2::bigint[]);");
    return QString();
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

} // namespace

int main(int argc, char** argv)
{
    BenchProgram program = programWith(environment, setUp);
    // The sides alternate, so that all of them meet the link table at about the same size.
    program.registerBenchmarks = [] {
        registerAlternatingRounds({{"BM_KeywordLinksObject", BM_KeywordLinksObject},
                                   {"BM_KeywordLinksPlain", BM_KeywordLinksPlain},
                                   {"BM_KeywordLinksOneByOne", BM_KeywordLinksOneByOne}},
                                  3, 20);
    };
    program.table = {"200 keywords onto a new item", "", "ms/item", 1e3, 2,
                     {{"list calls of 50", {"BM_KeywordLinksObject"}, {"BM_KeywordLinksPlain"}},
                      {"one by one", {"BM_KeywordLinksOneByOne"}, {"BM_KeywordLinksPlain"}}}};
    return runBenchProgram(argc, argv, program);
}
