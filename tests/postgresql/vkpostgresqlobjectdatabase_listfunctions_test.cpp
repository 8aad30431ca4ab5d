#include "vkpostgresqlobjectdatabase.h"

#include "contentschema.h"
#include "testserver.h"

#include <gtest/gtest.h>

#include <pqxx/connection>
#include <pqxx/nontransaction>
#include <pqxx/transaction>

#include <memory>
#include <thread>

// The generated find-or-create-list functions of the content schema answer, element by
// element, what the find-or-create function of one row answers when called for each
// element in turn: the same rows, ids and created flags, on new and existing keys,
// duplicates within one list and nullable parent keys.

namespace
{
// The rows that exist before the calls, alike in both databases.
const char* const kSetUp = "INSERT INTO \"tblContent\" (\"fldOriginalFilename\", \"fldOriginalPath\", "
                           "\"fldNewContent\", \"fldAudience\", \"fldHide\", \"fldIsVendor\", \"fldPoserType\", "
                           "\"fldVormaType\") SELECT 'o' || n || '.pp2', 'Gone', FALSE, 0, FALSE, FALSE, 3, 0 "
                           "FROM generate_series(1, 3) n;"
                           "INSERT INTO \"tblKeyword\" (\"fldKeyword\") SELECT 'k' || n FROM generate_series(1, 4) n;"
                           "INSERT INTO \"tblBasePath\" (\"fldBasePath\") VALUES ('/base');"
                           "INSERT INTO \"tblCategories\" (\"fldCategoryName\", \"fldCategoryParent\", \"fldIsVendor\", "
                           "\"fldIsUnassigned\", \"fldNewCount\") VALUES ('Cat', 1, TRUE, FALSE, 0);"
                           "SELECT 1;";

struct ListCase
{
    const char* table;
    const char* fixedArguments; // named arguments of the columns that do not vary
    const char* listArgument;   // the row function's argument of the list column
    const char* elementType;
    std::vector<const char*> lists; // called one after the other
};

const std::vector<ListCase>& listCases()
{
    static const std::vector<ListCase> cases = {
        {"tblKeyword", "", "vfldKeyword", "citext", {"'Chair','Hat','chair','k1'", "'Hat','Desk','Desk','HAT'"}},
        {"tblType", "\"vfldDefaultLoad\" => TRUE", "vfldType", "citext", {"'A','B','a'", "'b','C'"}},
        {"tblBasePath", "", "vfldBasePath", "citext", {"'/x','/y','/x'", "'/y','/z'"}},
        {"tblCategories", "\"vfldCategoryParent\" => 1, \"vfldIsVendor\" => TRUE, \"vfldIsUnassigned\" => FALSE, "
                          "\"vfldNewCount\" => 0",
         "vfldCategoryName", "citext", {"'Cat','Dog','cat','Dog'", "'Dog','Eel'"}},
        {"tblCompatibilityBase", "\"vfldCompatibilityBaseParent\" => 1, \"vfldIsFilter\" => FALSE, \"vfldIsVendor\" => TRUE",
         "vfldCompatibilityBase", "citext", {"'Base','Next','base'", "'Next','Last'"}},
        // NULL and 0 are one base path.
        {"tblContentFolders", "\"vfldContentFolderParent\" => 1, \"vfldBasePathID\" => NULL, \"vfldNewCount\" => 0",
         "vfldContentFolderName", "citext", {"'People','Anna','people'", "'Anna','Bo'"}},
        {"tblContentFolders", "\"vfldContentFolderParent\" => 1, \"vfldBasePathID\" => 0, \"vfldNewCount\" => 0",
         "vfldContentFolderName", "citext", {"'Anna','people','Anna'"}},
        {"tblContentFolders", "\"vfldContentFolderParent\" => 1, \"vfldBasePathID\" => 1, \"vfldNewCount\" => 0",
         "vfldContentFolderName", "citext", {"'Anna','Cy','Cy'"}},
        {"tblContentKeyword", "\"vfldContent\" => 1, \"vfldIsVendor\" => TRUE", "vfldAssociation", "bigint",
         {"1,2,1,3", "3,4,4"}},
        {"tblContentKeyword", "\"vfldContent\" => 2, \"vfldIsVendor\" => FALSE", "vfldAssociation", "bigint", {"4,1"}},
        {"tblCategoriesContent", "\"vfldContent\" => 1, \"vfldIsVendor\" => TRUE", "vfldCategory", "bigint",
         {"1,(SELECT max(\"RecID\") FROM \"tblCategories\"),1", "(SELECT min(\"RecID\") FROM \"tblCategories\"),1"}},
        {"tblContentCompatibilityBase", "\"vfldContent\" => 3, \"vfldIsVendor\" => TRUE", "vfldCompatibilityBase",
         "bigint", {"1,1"}},
    };
    return cases;
}

// The first column of the rows of a query; a failing query fails the test with its message.
QStringList run(TestObjectDatabase& database, const QString& query)
{
    try {
        return database.sql(query);
    } catch (const std::exception& e) {
        ADD_FAILURE() << query.toStdString() << " failed: " << e.what();
        return {QStringLiteral("failed")};
    } catch (...) {
        ADD_FAILURE() << query.toStdString() << " failed";
        return {QStringLiteral("failed")};
    }
}

QString arguments(const char* fixed, const QString& last)
{
    return QString::fromUtf8(fixed).isEmpty() ? last : QString::fromUtf8(fixed) + QStringLiteral(", ") + last;
}

// The rows a list function answers, each as its row text.
QStringList listCall(TestObjectDatabase& database, const ListCase& c, const char* list)
{
    return run(database, QStringLiteral("SELECT f::text FROM \"%1FindOrCreateList\"(%2) f;")
                            .arg(QString::fromUtf8(c.table),
                                 arguments(c.fixedArguments, QStringLiteral("avals => ARRAY[%1]::%2[]")
                                                                 .arg(QString::fromUtf8(list),
                                                                      QString::fromUtf8(c.elementType)))));
}

// The rows of the row function called for each element in turn.
QStringList rowByRowCalls(TestObjectDatabase& database, const ListCase& c, const char* list)
{
    QStringList rows;
    for (const QString& element : QString::fromUtf8(list).split(QLatin1Char(','))) {
        rows << run(database, QStringLiteral("SELECT f::text FROM \"%1FindOrCreate\"(%2) f;")
                                 .arg(QString::fromUtf8(c.table),
                                      arguments(c.fixedArguments, QStringLiteral("\"%1\" => %2::%3")
                                                                      .arg(QString::fromUtf8(c.listArgument), element,
                                                                           QString::fromUtf8(c.elementType)))));
    }
    return rows;
}


// What the calls answered and the rows they left in the tables.
QStringList answersAndRows(bool asLists)
{
    // One object database lives at a time, so the two ways run one after the other.
    TestObjectDatabase database(contentSchemaPrototypes());
    if (!database.setUpFailure().isEmpty()) {
        ADD_FAILURE() << database.setUpFailure().toStdString();
        return {};
    }
    run(database, QString::fromUtf8(kSetUp));
    QStringList answers;
    for (const ListCase& c : listCases()) {
        for (const char* list : c.lists) {
            answers << QStringLiteral("%1(%2) on [%3]:").arg(QString::fromUtf8(c.table),
                                                              QString::fromUtf8(c.fixedArguments),
                                                              QString::fromUtf8(list));
            answers << (asLists ? listCall(database, c, list) : rowByRowCalls(database, c, list));
        }
    }
    for (const ListCase& c : listCases()) {
        answers << QString::fromUtf8(c.table) + QStringLiteral(" holds:");
        answers << run(database, QStringLiteral("SELECT t::text FROM \"%1\" t ORDER BY 1;").arg(QString::fromUtf8(c.table)));
    }
    return answers;
}
} // namespace

TEST(ListFunctions, AnswerWhatTheRowFunctionAnswersElementByElement)
{
    VKCMS_REQUIRE_SERVER();
    const QStringList expected = answersAndRows(false);
    ASSERT_FALSE(expected.isEmpty());
    const QStringList answered = answersAndRows(true);
    EXPECT_EQ(answered.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

TEST(ListFunctions, TwoSessionsCreatingOverlappingKeysAtOnceBothSucceedWithOneRowAKey)
{
    VKCMS_REQUIRE_SERVER();
    TestObjectDatabase database({new VkDBKeywordTable});
    ASSERT_TRUE(database.setUpFailure().isEmpty()) << database.setUpFailure().toStdString();
    const QByteArray url = database.serverDatabase().url();

    // Each session's list overlaps the other's by half, in the same order; each call is a
    // transaction of its own, so both keep inserting while the other holds new keys.
    const auto call = [&url](int from, QStringList* created, std::string* failure) {
        try {
            pqxx::connection connection(url.constData());
            for (int round = 0; round < 20; ++round) {
                const QString query = QStringLiteral("SELECT \"fldKeyword\" FROM \"tblKeywordFindOrCreateList\"("
                                                     "ARRAY(SELECT 'r%1k' || n FROM generate_series(%2, %3) n)::citext[]) "
                                                     "WHERE created_in_find;")
                                          .arg(QString::number(round), QString::number(from), QString::number(from + 199));
                *created += queryColumn(connection, query);
            }
        } catch (const std::exception& e) {
            *failure = e.what();
        }
    };
    QStringList createdA, createdB;
    std::string failureA, failureB;
    std::thread a(call, 0, &createdA, &failureA);
    std::thread b(call, 100, &createdB, &failureB);
    a.join();
    b.join();
    EXPECT_EQ(failureA, "");
    EXPECT_EQ(failureB, "");

    EXPECT_EQ(database.sql("SELECT count(*) || ' ' || count(DISTINCT \"fldKeyword\") FROM \"tblKeyword\";"),
              QStringList{"6000 6000"})
        << "every key once, 300 keys a round";
    QStringList created = createdA + createdB;
    created.sort();
    created.removeDuplicates();
    EXPECT_EQ(created.size(), createdA.size() + createdB.size()) << "a key was created by both sessions";
    EXPECT_EQ(created.size(), 6000) << "a created key was not reported";
}

namespace
{
// The rows the session's current transaction has read from a table so far, by scans and
// through indexes.
long long rowsRead(pqxx::transaction_base& work, const char* table)
{
    return work
        .exec1(std::string("SELECT seq_tup_read + coalesce(idx_tup_fetch, 0) FROM pg_stat_xact_user_tables "
                           "WHERE schemaname = 'vkcontent' AND relname = ")
               + work.quote(table) + ";")[0]
        .as<long long>();
}
} // namespace

// An import's session calls the list functions for many short lists and then for long
// ones, while the statistics still describe the small catalogue it began with. An element
// must still cost a look-up through the keys' index, or its share of one read of the item's
// own links: never a read of what the table has grown to, of every link of a keyword that
// many items share, or of every link the call itself has just added.
TEST(ListFunctions, AListReadsItsElementsAndItsItemsRowsWhateverTheStatisticsSay)
{
    VKCMS_REQUIRE_SERVER();
    TestObjectDatabase database(contentSchemaPrototypes());
    ASSERT_TRUE(database.setUpFailure().isEmpty()) << database.setUpFailure().toStdString();
    // A small catalogue, analysed: 20 items of 20 keyword links each out of 250 keywords,
    // and 2,000 items to come.
    run(database, "INSERT INTO \"tblContent\" (\"fldOriginalFilename\", \"fldOriginalPath\", \"fldNewContent\", "
                  "\"fldAudience\", \"fldHide\", \"fldIsVendor\", \"fldPoserType\", \"fldVormaType\") "
                  "SELECT 'i' || n || '.vx', 'Small', FALSE, 0, FALSE, TRUE, 0, 0 FROM generate_series(1, 21) n;"
                  "INSERT INTO \"tblKeyword\" (\"fldKeyword\") SELECT 'small' || n FROM generate_series(1, 250) n;"
                  "INSERT INTO \"tblContentKeyword\" (\"fldContent\", \"fldAssociation\", \"fldIsVendor\") "
                  "SELECT c, (c * 13 + l * 12) % 250 + 1, TRUE FROM generate_series(1, 20) c, generate_series(1, 20) l;"
                  "ANALYZE \"tblContent\", \"tblKeyword\", \"tblContentKeyword\";"
                  "INSERT INTO \"tblContent\" (\"fldOriginalFilename\", \"fldOriginalPath\", \"fldNewContent\", "
                  "\"fldAudience\", \"fldHide\", \"fldIsVendor\", \"fldPoserType\", \"fldVormaType\") "
                  "SELECT 'more' || n || '.vx', 'Large', FALSE, 0, FALSE, TRUE, 0, 0 FROM generate_series(1, 2000) n;"
                  "SELECT 1;");

    pqxx::connection session(database.serverDatabase().url().constData());
    for (int call = 0; call < 8; ++call) {
        pqxx::nontransaction shortList(session);
        shortList.exec("SELECT count(*) FROM \"tblKeywordFindOrCreateList\"(ARRAY(SELECT 'short" + std::to_string(call)
                       + "k' || n FROM generate_series(1, 10) n)::citext[]);");
        shortList.exec("SELECT count(*) FROM \"tblContentKeywordFindOrCreateList\"(" + std::to_string(call % 20 + 1)
                       + ", TRUE, ARRAY(SELECT generate_series(1, 60, 6))::bigint[]);");
    }

    const int length = 3000;
    pqxx::work work(session);
    long long before = rowsRead(work, "tblKeyword");
    work.exec("SELECT count(*) FROM \"tblKeywordFindOrCreateList\"(ARRAY(SELECT 'long' || n FROM generate_series(1, "
              + std::to_string(length) + ") n)::citext[]);");
    EXPECT_LE(rowsRead(work, "tblKeyword") - before, 2 * length) << "keywords read for a list of " << length;

    // The new item's links are unknown to the statistics, and the call adds all of them.
    const std::string ids = "ARRAY(SELECT \"RecID\" FROM \"tblKeyword\" WHERE \"fldKeyword\" LIKE 'long%' "
                            "ORDER BY 1)::bigint[]";
    before = rowsRead(work, "tblContentKeyword");
    const pqxx::result linked
        = work.exec("SELECT count(*) FILTER (WHERE created_in_find) FROM "
                    "\"tblContentKeywordFindOrCreateList\"(21, TRUE, " + ids + ");");
    EXPECT_EQ(linked[0][0].as<long long>(), length);
    EXPECT_LE(rowsRead(work, "tblContentKeyword") - before, 2 * length) << "links read for a list of " << length;

    // A short list after them costs what its elements cost, not what the table now holds.
    before = rowsRead(work, "tblKeyword");
    work.exec("SELECT count(*) FROM \"tblKeywordFindOrCreateList\"(ARRAY['after1','after2','long1']::citext[]);");
    EXPECT_LE(rowsRead(work, "tblKeyword") - before, 6) << "keywords read for a list of 3";

    // Each of the 2,000 new items gets the keywords small1 and small2, as a product's items
    // share its name; one more item linked to them reads its own links, not theirs.
    for (int item = 22; item < 2022; item += 100) {
        work.exec("SELECT count(*) FROM (VALUES " + [item] {
            std::string rows;
            for (int i = item; i < item + 100; ++i)
                rows += (i > item ? "," : "") + std::string("(") + std::to_string(i) + ")";
            return rows;
        }() + ") AS v(c) CROSS JOIN LATERAL \"tblContentKeywordFindOrCreateList\"(v.c, TRUE, ARRAY[1,2]::bigint[]);");
    }
    before = rowsRead(work, "tblContentKeyword");
    work.exec("SELECT count(*) FROM \"tblContentKeywordFindOrCreateList\"(20, TRUE, ARRAY[1,2,3]::bigint[]);");
    const long long read = rowsRead(work, "tblContentKeyword") - before;
    const long long ownLinks
        = work.exec1("SELECT count(*) FROM \"tblContentKeyword\" WHERE \"fldContent\" = 20;")[0].as<long long>();
    EXPECT_LE(read, 2 * (3 + ownLinks)) << "links read for a list of 3 onto an item of " << ownLinks << " links";
    work.commit();
}
