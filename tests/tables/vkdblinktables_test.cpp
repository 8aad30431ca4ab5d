// The link tables on a real server: one row per (content item, target) pair, found or
// created so that a stored link keeps its vendor flag, and removed with either row.

#include "contentschematest.h"
#include "forwardingdatabase.h"
#include "qtprinters.h"
#include "recordingdatabase.h"
#include "vkdbcontentcontenttable.h"
#include "tables/vkdblinkrows.h"
#include "testserver.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One registered link table, its target row and the link rules typed on its class.
struct LinkCase
{
    // Goes into the raw SQL as it stands, and storedLinks also picks the name of the target column
    // by it.
    QString table;
    // The add and remove functions hold only the bare row pointer, so the row has to stay alive
    // for as long as they may be called; this pointer travels with them for that.
    VkDBObjectBasePtr target;
    // The last argument is the vendor flag. The answer is true for a pair that was already linked
    // as well as for a new one.
    std::function<bool(IVkObjectDatabase*, VkDBContentTable*, bool)> add;
    std::function<bool(IVkObjectDatabase*, VkDBContentTable*)> remove;
    // Works on row ids instead of row objects, so the targets come from the items passed in and
    // not from the target field. The outcomes pointer may be null.
    std::function<bool(IVkObjectDatabase*, const QList<VkLinkRows::ItemTargets>&, bool, VkLinkRows::PairOutcomes*)>
        addMany;
};

// Wraps the calls typed on Link in plain functions, so that one loop in a test can run the same
// checks over link classes that differ only as template arguments.
template <class Link>
LinkCase linkCase(const char* table, const VkCMSSharedPointer<typename Link::AssociationTable>& target)
{
    typename Link::AssociationTable* row = target.data();
    return {QString::fromLatin1(table), VkDBObjectBasePtr(row),
            [row](IVkObjectDatabase* db, VkDBContentTable* content, bool isVendor) {
                return VkLinkRows::addLink<Link>(db, content, row, isVendor);
            },
            [row](IVkObjectDatabase* db, VkDBContentTable* content) {
                return VkLinkRows::removeLink<Link>(db, content, row);
            },
            [](IVkObjectDatabase* db, const QList<VkLinkRows::ItemTargets>& items, bool isVendor,
               VkLinkRows::PairOutcomes* outcomes) {
                return VkLinkRows::addLinksOfItems<Link>(db, items, isVendor, outcomes);
            }};
}

// Takes over a newly allocated row and inserts it, because links are made between stored rows. A
// failed insert is reported without ending SetUp, so later failures in the same test may only
// follow from it.
template <class Row>
VkCMSSharedPointer<Row> storedRow(Row* row)
{
    VkCMSSharedPointer<Row> held(row);
    EXPECT_TRUE(held->insert()) << "could not store a " << held->className().toStdString();
    return held;
}
} // namespace

// Each test starts with one stored content item and one stored target per link table, and no links
// between them. A test that needs a second item creates it itself.
class LinkTables : public ContentSchemaTest
{
protected:
    // The link tables are not named here: a link does not outlast its content item or its target,
    // which the deletion test below checks.
    QStringList tablesToEmpty() const override
    {
        return {"tblContent", "tblProduct", "tblKeyword", "tblCategories", "tblCompatibilityBase"};
    }

    void SetUp() override
    {
        ContentSchemaTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be asked for here before anything touches the database.
        if (IsSkipped() || HasFatalFailure())
            return;

        content = newContent(QStringLiteral("Chair.vxe"));
        VkDBCategoriesTable* category = new VkDBCategoriesTable;
        category->setCategoryName(QStringLiteral("Furniture"));
        category->setCategoryParent(treeRoot<VkDBCategoriesTable>().data());
        VkDBProductTable* product = new VkDBProductTable;
        product->setProductName(QStringLiteral("Living Room"));
        product->setGuid(QUuid::createUuid().toString());
        VkDBKeywordTable* keyword = new VkDBKeywordTable;
        keyword->setKeyword(QStringLiteral("Chair"));
        VkDBCompatibilityBaseTable* base = new VkDBCompatibilityBaseTable;
        base->setCompatibilityBase(QStringLiteral("Figure"));
        base->setCompatibilityBaseParent(treeRoot<VkDBCompatibilityBaseTable>().data());
        // The order matters: the keyword test takes its case by index 2. A new case belongs at the
        // end, and storedLinks must know its target column.
        cases = {linkCase<VkDBCategoriesContentTable>("tblCategoriesContent", storedRow(category)),
                 linkCase<VkDBProductContentTable>("tblProductContent", storedRow(product)),
                 linkCase<VkDBContentKeywordTable>("tblContentKeyword", storedRow(keyword)),
                 linkCase<VkDBContentCompatibilityBaseTable>("tblContentCompatibilityBase", storedRow(base))};
    }

    // "content id/target id/vendor flag" of every row of the link table.
    static QStringList storedLinks(const LinkCase& link)
    {
        // The target column has a different name in three of the tables; any other table falls
        // through to fldAssociation, which is the one tblContentKeyword uses.
        const QString second = link.table == QLatin1String("tblCategoriesContent")          ? "fldCategory"
                               : link.table == QLatin1String("tblProductContent")           ? "fldProduct"
                               : link.table == QLatin1String("tblContentCompatibilityBase") ? "fldCompatibilityBase"
                                                                                            : "fldAssociation";
        // concat_ws writes a boolean as t or f, the letters pair uses. The order is that of the
        // text, not of the numbers, so a row starting with 10/ comes before one starting with 9/.
        return sql(QStringLiteral("SELECT concat_ws('/', \"fldContent\", \"%1\", \"fldIsVendor\") FROM \"%2\" "
                                  "ORDER BY 1;")
                       .arg(second, link.table));
    }
    // Builds the text storedLinks returns for the fixture's own item: content 3, target 5 and a
    // vendor link give 3/5/t. Links of other items have to be spelled out in the test.
    QString pair(const LinkCase& link, bool isVendor) const
    {
        return QStringLiteral("%1/%2/%3")
            .arg(content->getRowID())
            .arg(link.target->getRowID())
            .arg(isVendor ? QStringLiteral("t") : QStringLiteral("f"));
    }

    VkCMSSharedPointer<VkDBContentTable> content;
    std::vector<LinkCase> cases;
};

TEST_F(LinkTables, AddingALinkedPairAgainAnswersTrueAndKeepsTheStoredVendorFlag)
{
    for (const LinkCase& link : cases) {
        for (const bool first : {false, true}) {
            // Both passes use the same pair, so without emptying the table the second pass would
            // find the row of the first one.
            sql(QStringLiteral("DELETE FROM \"%1\";").arg(link.table));
            EXPECT_TRUE(link.add(db(), content.data(), first)) << link.table.toStdString();
            EXPECT_TRUE(link.add(db(), content.data(), !first)) << link.table.toStdString() << ": second add";
            EXPECT_TRUE(link.add(db(), content.data(), first)) << link.table.toStdString() << ": third add";
            EXPECT_EQ(storedLinks(link), QStringList{pair(link, first)})
                << link.table.toStdString() << ", first added as " << (first ? "vendor" : "user") << " link";
        }
    }
    EXPECT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
}

// The links of many items in a few statements, nothing read back, tell the same links
// created, and store the same rows, as the links one by one: a stored link is found and keeps
// its vendor flag, a pair named twice is created once, and an item not stored is linked to
// nothing.
TEST_F(LinkTables, LinksOfManyItemsTellAndStoreWhatTheLinksOneByOneDo)
{
    const VkCMSSharedPointer<VkDBContentTable> other = newContent(QStringLiteral("Table.vxe"));
    // Writes two characters per pair, L for linked and C for created with a dash where not, a
    // space between pairs and a bar between items. Comparing one string then checks the flags,
    // their order and their number at once.
    const auto outcomesText = [](const VkLinkRows::PairOutcomes& outcomes) {
        QStringList items;
        for (const QVector<VkLinkRows::PairOutcome>& item : outcomes) {
            QString pairs;
            for (const VkLinkRows::PairOutcome& outcome : item)
                pairs += QString::fromLatin1(outcome.linked ? "L" : "-") + QLatin1String(outcome.created ? "C " : "- ");
            items << pairs.trimmed();
        }
        return items.join(QStringLiteral(" | "));
    };
    for (const LinkCase& link : cases) {
        SCOPED_TRACE(link.table.toStdString());
        const qint64 target = link.target->getRowID();
        // The first item names its target twice, the second once, and the third has row id 0,
        // which stands for an item that is not stored.
        const QList<VkLinkRows::ItemTargets> items{{content->getRowID(), {target, target}},
                                                   {other->getRowID(), {target}},
                                                   {0, {target}}};
        QStringList told;
        QStringList stored;
        for (const bool oneByOne : {true, false}) {
            SCOPED_TRACE(oneByOne ? "one by one" : "in a few statements");
            sql(QStringLiteral("DELETE FROM \"%1\";").arg(link.table));
            // This user link is there before the vendor call below, so that call meets both a
            // stored pair and a new one.
            ASSERT_TRUE(link.add(db(), content.data(), false));
            // The set of extensions given here is the only difference between the two passes; both
            // run the same calls from the same stored rows.
            ForwardingDatabase forwarding(*db(), oneByOne ? QSet<IVkObjectDatabase::Extensions>{
                                                                IVkObjectDatabase::FindOrCreateListExtension}
                                                          : QSet<IVkObjectDatabase::Extensions>{});
            VkLinkRows::PairOutcomes outcomes;
            // One item that cannot be linked makes the whole answer false, yet the links of the
            // other items stay stored, as the expected rows show.
            EXPECT_FALSE(link.addMany(&forwarding, items, true, &outcomes)) << "an item not stored was linked";
            told << outcomesText(outcomes);
            // mid(1, 1) passes the second item alone. Its link was created as a vendor link just
            // above, so asking for a user link answers true and leaves the flag at t.
            EXPECT_TRUE(link.addMany(&forwarding, items.mid(1, 1), false, nullptr)) << "a stored link was not found";
            stored << storedLinks(link).join(QLatin1Char(' '));
        }
        // The stored pair is linked but not created, both times it is named; the second item's
        // pair is linked and created; the item with id 0 gets neither.
        EXPECT_EQ(told.first(), QStringLiteral("L- L- | LC | --"));
        EXPECT_EQ(told.last(), told.first());
        QStringList expected{QStringLiteral("%1/%2/f").arg(content->getRowID()).arg(target),
                             QStringLiteral("%1/%2/t").arg(other->getRowID()).arg(target)};
        // Sorted as text to match the ORDER BY in storedLinks, since the ids may differ in their
        // number of digits.
        expected.sort();
        EXPECT_EQ(stored.first(), expected.join(QLatin1Char(' ')));
        EXPECT_EQ(stored.last(), stored.first());
    }
    EXPECT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
}

TEST_F(LinkTables, RemovingALinkDeletesThatPairOnlyAndAnAbsentPairAnswersFalse)
{
    const VkCMSSharedPointer<VkDBContentTable> other = newContent(QStringLiteral("Table.vxe"));
    for (const LinkCase& link : cases) {
        ASSERT_TRUE(link.add(db(), content.data(), true)) << link.table.toStdString();
        // Both items share the target, so a removal that matched on the target alone would take
        // this row too and fail the check below.
        ASSERT_TRUE(link.add(db(), other.data(), false)) << link.table.toStdString();
        EXPECT_TRUE(link.remove(db(), content.data())) << link.table.toStdString();
        EXPECT_FALSE(link.remove(db(), content.data())) << link.table.toStdString() << ": removed twice";
        const QString otherPair = QStringLiteral("%1/%2/f").arg(other->getRowID()).arg(link.target->getRowID());
        EXPECT_EQ(storedLinks(link), QStringList{otherPair})
            << link.table.toStdString();
    }
}

TEST_F(LinkTables, PairWithoutDatabaseOrWithAnUnstoredRowIsRefusedWithoutAWrite)
{
    // Never inserted, so it has no row id to link by.
    VkCMSSharedPointer<VkDBContentTable> unstored(new VkDBContentTable);
    for (const LinkCase& link : cases) {
        EXPECT_FALSE(link.add(nullptr, content.data(), false)) << link.table.toStdString() << ": no database";
        EXPECT_FALSE(link.add(db(), nullptr, false)) << link.table.toStdString() << ": no content";
        EXPECT_FALSE(link.add(db(), unstored.data(), false)) << link.table.toStdString() << ": unstored content";
        EXPECT_FALSE(link.remove(db(), unstored.data())) << link.table.toStdString() << ": unstored content";
        EXPECT_TRUE(storedLinks(link).isEmpty()) << link.table.toStdString();
    }
    // The targets in cases are all stored, so the unstored target side needs a row and a typed
    // call of its own.
    VkCMSSharedPointer<VkDBKeywordTable> unstoredKeyword(new VkDBKeywordTable);
    EXPECT_FALSE(VkLinkRows::addLink<VkDBContentKeywordTable>(db(), content.data(), unstoredKeyword.data(), false));
    // An empty log shows that these pairs are turned down quietly, unlike the failed write in the
    // next test, which must be logged.
    EXPECT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
}

TEST_F(LinkTables, LinkToARowThatIsGoneAnswersFalseAndStoresNothing)
{
    VkCMSSharedPointer<VkDBContentTable> gone(new VkDBContentTable);
    // With an id set by hand the row looks stored, so the call gets past the check for unstored
    // rows and fails on the missing content row instead.
    gone->setRowID(content->getRowID() + 1000);
    for (const LinkCase& link : cases) {
        // Cleared for each table, so that a message logged for an earlier one cannot satisfy the
        // check at the end of the loop.
        capture().clear();
        EXPECT_FALSE(link.add(db(), gone.data(), false)) << link.table.toStdString();
        EXPECT_TRUE(storedLinks(link).isEmpty()) << link.table.toStdString();
        EXPECT_FALSE(capture().loggedMessages().isEmpty())
            << link.table.toStdString() << ": the failure was not logged";
    }
}

TEST_F(LinkTables, DeletingTheContentItemOrTheTargetDeletesItsLinks)
{
    for (const LinkCase& link : cases)
        ASSERT_TRUE(link.add(db(), content.data(), true)) << link.table.toStdString();
    // One removal has to clear the links in all the tables, so they are all added first and
    // checked afterwards.
    ASSERT_TRUE(content->removeObj());
    for (const LinkCase& link : cases)
        EXPECT_TRUE(storedLinks(link).isEmpty()) << link.table.toStdString() << " after deleting the item";

    // The first item is gone, so the second half needs a new one to link to the targets, which are
    // still stored.
    content = newContent(QStringLiteral("Sofa.vxe"));
    for (const LinkCase& link : cases) {
        ASSERT_TRUE(link.add(db(), content.data(), false)) << link.table.toStdString();
        ASSERT_TRUE(link.target->removeObj()) << link.table.toStdString();
        EXPECT_TRUE(storedLinks(link).isEmpty()) << link.table.toStdString() << " after deleting the target";
    }
    // The new item is the only one left, and it must survive the removal of every target it was
    // linked to.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContent\";")), QStringList{"1"})
        << "deleting a target took the item with it";
}

TEST_F(LinkTables, KeywordAddContentKeepsAnExistingUserLink)
{
    VkDBKeywordTable* keyword = tableCast<VkDBKeywordTable>(cases[2].target);
    // Fatal, because the pointer is used on the next line.
    ASSERT_NE(keyword, nullptr);
    ASSERT_TRUE(keyword->addContent(content.data(), false));
    // Asking for a vendor link on a pair stored as a user link answers true, and the stored flag
    // stays f.
    EXPECT_TRUE(keyword->addContent(content.data(), true));
    EXPECT_EQ(storedLinks(cases[2]), QStringList{pair(cases[2], false)});
}

TEST_F(LinkTables, ContentToContentRowsLiveOnlyInMemory)
{
    const VkCMSSharedPointer<VkDBContentTable> other = newContent(QStringLiteral("Table.vxe"));
    VkCMSSharedPointer<VkDBContentContentTable> link(new VkDBContentContentTable);
    link->setContent(content.data());
    link->setAssociation(other.data());
    link->setIsVendor(true);
    EXPECT_EQ(link->getContent(), content.data());
    EXPECT_EQ(link->getAssociation(), other.data());
    EXPECT_TRUE(link->getIsVendor());
    EXPECT_FALSE(link->insert()) << "the table is never created";
    // Fatal, because first() must not be called on an empty list. Only the start of the message is
    // compared below.
    ASSERT_FALSE(capture().loggedMessages().isEmpty());
    EXPECT_TRUE(capture().loggedMessages().first().startsWith(QStringLiteral("db insert error: ")))
        << capture().dump();
}

// Uses no fixture and no server: the recording database notes the calls made to it, and row ids
// set by hand are enough for the rows to count as stored.
TEST(LinkRulesWithoutFindOrCreate, PairIsSelectedByItsTwoLinksBeforeItIsInserted)
{
    RecordingDatabase db;
    VkCMSSharedPointer<VkDBContentTable> content(new VkDBContentTable);
    content->setRowID(7);
    VkCMSSharedPointer<VkDBKeywordTable> keyword(new VkDBKeywordTable);
    keyword->setRowID(9);
    EXPECT_TRUE(VkLinkRows::addLink<VkDBContentKeywordTable>(&db, content.data(), keyword.data(), true));
    EXPECT_FALSE(VkLinkRows::removeLink<VkDBContentKeywordTable>(&db, content.data(), keyword.data()))
        << "nothing was found to remove";
    // Adding gives the first two calls: the select finds no pair, so the insert follows. Removing
    // gives the last select, and as it finds nothing, no delete is sent.
    EXPECT_EQ(db.calls, (QStringList{"select", "insert(0)", "select"}));
}
