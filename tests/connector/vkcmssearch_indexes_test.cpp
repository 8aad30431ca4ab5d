// The indexes that serve the searches. On a private cluster a new catalogue gets them, an
// existing one that lost them gets them back on its next set-up, and every search and
// completion finds the same rows through them as by scanning; on a given server whose role
// may not make an operator class, the set-up says so and the catalogue works without them.

#include "contentdirectoryhost.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkdbbasepathtable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbdescriptiontable.h"
#include "vkdbkeywordtable.h"
#include "vkdbnotestable.h"
#include "vkdbselect.h"
#include "vkdbtypetable.h"
#include "vkpostgresqlobjectdatabase.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Kept in the order that ORDER BY gives, because the tests compare this list directly with what
// presentIndexes() returns. The keyword trigram index must also stay last: the plan check takes
// its name with last().
const QStringList searchIndexes = {"tblContentInstance_on_fldFilename_trigrams",
                                   "tblContentKeyword_on_fldAssociation_fldContent",
                                   "tblKeyword_on_fldKeyword_trigrams"};

// Gives the connection string of the manager's database, or an empty array when that database is
// not a PostgreSQL one. The manager must have an object database, since its pointer is used
// without a check.
QByteArray urlOf(VkCMSConnectorMgr& manager)
{
    auto* db = qobject_cast<VkPostgreSQLObjectDatabase*>(manager.getObjectDatabase()->toQObject());
    return db ? db->getConnStr(QString()) : QByteArray();
}

// Asks the server's own catalogue rather than the manager, so the answer does not depend on what
// the set-up believes it made. Names outside searchIndexes never come back: a result equal to that
// list means all are there, an empty one means none are.
QStringList presentIndexes(const QByteArray& url)
{
    // The separator closes one quoted name and opens the next, so names a and b become IN
    // ('a','b').
    return queryColumn(url, QStringLiteral("SELECT indexname FROM pg_indexes WHERE indexname IN ('%1') ORDER BY 1")
                                .arg(searchIndexes.join(QStringLiteral("','"))));
}

// Thirty items whose keywords and file names hold case variants, letters of other scripts
// and LIKE's own wildcards; every item has a few keywords and one file. Unlinked keywords
// and more files of the first items make the trigram indexes worth the planner's while.
const char* const catalogueSql = R"SQL(
INSERT INTO "tblContent" ("RecID", "fldOriginalFilename", "fldOriginalPath", "fldNewContent", "fldAudience",
  "fldHide", "fldIsVendor", "fldPoserType", "fldVormaType")
  SELECT n, 'item' || n || '.vx', 'Runtime/item' || n, false, 0, false, false, 0, 0 FROM generate_series(1, 30) n;
INSERT INTO "tblKeyword" ("fldKeyword") VALUES ('Leather'), ('leather boots'), ('K' || chr(228) || 'se'),
  ('Cr' || chr(232) || 'me br' || chr(251) || 'l' || chr(233) || 'e'), ('50%'), ('500'), ('a_b'), ('axb'),
  ('wing back'), ('tan'), ('Tabby'), ('TALL'), ('t' || chr(228) || 'glich'), (chr(931) || chr(921) || chr(931)),
  ('x'), ('tar');
INSERT INTO "tblContentKeyword" ("fldContent", "fldAssociation", "fldIsVendor")
  SELECT c."RecID", k."RecID", false FROM "tblContent" c, "tblKeyword" k WHERE (c."RecID" + k."RecID") % 4 = 0;
INSERT INTO "tblContentInstance" ("fldFilename", "fldContent", "fldPriority", "fldContentFolder", "fldNewContent")
  SELECT (ARRAY['Leather_Jacket', 'K' || chr(196) || 'SE', 'wing back chair', '100%', 'a_b', 'Tall Tree', 'tarot',
    'plain'])[1 + n % 8] || ' ' || n || '.vx', n, false, 1, false FROM generate_series(1, 30) n;
INSERT INTO "tblKeyword" ("fldKeyword") SELECT 'filler' || n FROM generate_series(1, 20000) n;
INSERT INTO "tblContentInstance" ("fldFilename", "fldContent", "fldPriority", "fldContentFolder", "fldNewContent")
  SELECT 'filler' || n || '.png', 1 + n % 3, false, 1, false FROM generate_series(1, 20000) n;
ANALYZE;
)SQL";

// "leather" must stay first: the cluster test looks for Leather_Jacket in the first line of the
// results to see that the catalogue answers at all.
const QStringList searchTexts = {
    "leather", "LEATHER", "lea*er", "le?ther", "leather boots", "\"leather boots\"", "k\u00e4se", "K\u00c4SE",
    "50%", "%", "a_b", "_", "\"wing back\"", "wing back", "ta", "t", "x", "tar tall", "\u03c3\u03b9\u03c3",
    "\u03a3\u0399\u03a3", "cr\u00e8me", "100%", "tree*", "nowhere"};
const QStringList completionTexts = {"t", "ta", "T\u00c4", "", "le", "5", "a_", "\u03a3"};

// Every search's file names and every completion's proposals, one line each.
QStringList searchResults()
{
    // The rows are read through the global vkCMSConnectorMgr, so a manager must be alive during
    // the call. Each line begins with its search text, which names the failing search when two
    // runs are compared line by line.
    QStringList lines;
    for (const QString& text : searchTexts) {
        VkDBCriteria criteria;
        VkCMSConnectorMgr::buildSearchCriteria(text, criteria, {}, {}, {});
        VkDBSelect files;
        files.resultOnlyCol(QStringLiteral("fldFilename")).getSource().table(QStringLiteral("tblContentInstance"));
        files.whereStmt(criteria);
        // An index and a scan may deliver the same rows in different orders. Sorting by file name
        // makes the two runs comparable as text.
        VkDBIndex order;
        order.parts << VkDBIndexPart(QStringLiteral("fldFilename"), true);
        files.orderBy(order);
        QStringList names;
        for (const QVariant& name : vkCMSConnectorMgr->getObjectDatabase()->selectSingleColumn(files))
            names << name.toString();
        lines << text + QStringLiteral(": ") + names.join(QLatin1Char('|'));
    }
    for (const QString& text : completionTexts) {
        // With a limit of 5 the order decides which proposals are kept, so this line also shows a
        // ranking that differs between index and scan.
        lines << text + QStringLiteral(" completes to ")
                     + VkCMSConnectorMgr::searchAutoComplete({}, text, {}, {}, {}, 5).join(QLatin1Char('|'));
        lines << text + QStringLiteral(" within tall completes to ")
                     + VkCMSConnectorMgr::searchAutoComplete({"tall"}, text, {}, {}, {}, 5).join(QLatin1Char('|'));
    }
    return lines;
}
} // namespace

// Sets up the same cluster folder three times: as a new catalogue, as an existing one with its
// indexes, and after the indexes were dropped. Each manager must end and its server stop before
// the next one starts.
TEST(SearchIndexesOnCluster, NewAndExistingCataloguesGetThemAndSearchesFindWhatAScanFinds)
{
    VKCMS_REQUIRE_SERVER();
    TestClusterFolder folder;
    ContentDirectoryHost host;
    QByteArray url;
    {
        VkCMSConnectorMgr manager(&host, folder.options(), true);
        // Taken while the first manager runs and used again for the direct statements during the
        // second one's life.
        url = urlOf(manager);
        ASSERT_FALSE(url.isEmpty());
        EXPECT_EQ(presentIndexes(url), searchIndexes) << "a new catalogue has every search index";
        execute(url, QString::fromUtf8(catalogueSql));
        // Later sessions take an index wherever one serves.
        execute(url, QStringLiteral("ALTER DATABASE \"Content\" SET enable_seqscan = off;"));
    }
    EXPECT_TRUE(host.messages().isEmpty()) << host.messages().join('\n').toStdString();
    // The first manager ended with the block above. Waiting for its server makes the next set-up
    // start from a stopped cluster that already holds a catalogue.
    ASSERT_TRUE(waitUntilServerStopped(folder.clusterDir()));

    // Held by pointer so that it can be ended by reset() before the third set-up, while the
    // results it helped to collect stay in scope.
    auto manager = std::make_unique<VkCMSConnectorMgr>(&host, folder.options(), true);
    // Being present does not prove that an index can serve the searches, which write LIKE with an
    // ESCAPE clause. The plan lines are joined so that the index name is found on whichever line
    // it appears.
    const QString plan = queryColumn(url, QStringLiteral("EXPLAIN SELECT 1 FROM \"tblKeyword\" WHERE \"fldKeyword\" "
                                                         "LIKE '%leather%' ESCAPE '*'"))
                             .join('\n');
    EXPECT_TRUE(plan.contains(searchIndexes.last()))
        << "expected " << searchIndexes.last().toStdString() << " to serve a LIKE with escape in\n" << plan.toStdString();

    // Must run before the DROP below, as it is the half of the comparison that has the indexes.
    const QStringList throughIndexes = searchResults();
    try {
        // The separator supplies quotes and schema for each further name, so a and b become
        // vkcontent."a", vkcontent."b".
        execute(url, QStringLiteral("DROP INDEX vkcontent.\"%1\";")
                         .arg(searchIndexes.join(QStringLiteral("\", vkcontent.\""))));
    } catch (const std::exception& failure) {
        FAIL() << "the indexes were not dropped: " << failure.what();
    }
    // An index left behind could still serve the second run, which would then compare the indexes
    // with themselves. The session setting enable_seqscan = off only discourages scans; PostgreSQL
    // still scans where no index serves.
    ASSERT_EQ(presentIndexes(url), QStringList());
    const QStringList byScanning = searchResults();
    // The loop below reads both lists by the same position, so differing lengths must end the test
    // here.
    ASSERT_EQ(throughIndexes.size(), byScanning.size());
    for (int i = 0; i < throughIndexes.size(); ++i)
        EXPECT_EQ(throughIndexes.at(i), byScanning.at(i)) << "through the indexes, then by scanning";
    // Two runs that both found nothing would agree on every line. This check makes sure that there
    // was something to find.
    EXPECT_TRUE(throughIndexes.first().contains(QStringLiteral("Leather_Jacket")))
        << "the catalogue answers: " << throughIndexes.first().toStdString();

    manager.reset();
    ASSERT_TRUE(waitUntilServerStopped(folder.clusterDir()));
    {
        VkCMSConnectorMgr again(&host, folder.options(), true);
        EXPECT_EQ(presentIndexes(urlOf(again)), searchIndexes) << "the next set-up makes the lost indexes again";
    }
    EXPECT_TRUE(host.messages().isEmpty()) << host.messages().join('\n').toStdString();
}

// The other half of the rule: lacking the right to make an operator class costs the trigram
// indexes, but neither the set-up nor the remaining index.
TEST(SearchIndexesOnGivenServer, ARoleThatMayNotMakeOperatorClassesKeepsAWorkingCatalogueAndIsTold)
{
    VKCMS_REQUIRE_SERVER();
    TestObjectDatabase given({new VkDBCompatibilityBaseTable, new VkDBTypeTable, new VkDBNotesTable,
                              new VkDBDescriptionTable, new VkDBContentTable, new VkDBKeywordTable,
                              new VkDBBasePathTable, new VkDBContentFoldersTable, new VkDBContentInstanceTable,
                              new VkDBContentKeywordTable});
    ASSERT_TRUE(given.setUpFailure().isEmpty()) << given.setUpFailure().toStdString();
    const QStringList messages = given.capture().loggedMessages();
    // The two filters apply one after the other, so only a message holding both texts counts, and
    // it must come exactly once although two trigram indexes are concerned.
    EXPECT_TRUE(messages.filter(QStringLiteral("Table set-up skipped: ")).filter(QStringLiteral("superuser")).size()
                == 1)
        << "expected one message that the operator class was skipped, got:\n"
        << messages.join('\n').toStdString();
    // The pattern takes in index names ending in "trigrams" whatever their table, so the single
    // expected name shows both that the plain index was made and that no trigram index was.
    EXPECT_EQ(given.sql(QStringLiteral("SELECT indexname FROM pg_indexes WHERE indexname LIKE '%trigrams' OR "
                                       "indexname = 'tblContentKeyword_on_fldAssociation_fldContent'")),
              QStringList{"tblContentKeyword_on_fldAssociation_fldContent"});
    // The table is empty, so the count is 0; the point is that the escaped LIKE runs without its
    // index.
    EXPECT_EQ(given.sql(QStringLiteral("SELECT count(*) FROM \"tblKeyword\" WHERE \"fldKeyword\" LIKE '%a%' "
                                       "ESCAPE '*'")),
              QStringList{"0"});
}
