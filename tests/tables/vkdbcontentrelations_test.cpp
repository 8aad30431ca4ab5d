// A content item's relations on a real server: keywords one by one and fifty to a list call,
// categories and the "Default/Unassigned" paths, compatibility bases with their descendants,
// products and files; replacing one kind of keyword, copying every link of one item onto
// another, and removing the vendor relations while the user's stay.

#include "contentschematest.h"
#include "forwardingdatabase.h"
#include "qtprinters.h"
#include "tables/vkdbcontentrelations.h"
#include "testserver.h"

#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef VkCMSSharedPointer<VkDBContentTable> ContentPtr;
typedef VkCMSSharedPointer<VkDBKeywordTable> KeywordPtr;
typedef VkCMSSharedPointer<VkDBCategoriesTable> CategoryPtr;
typedef VkCMSSharedPointer<VkDBCompatibilityBaseTable> BasePtr;

// Sorts the names, so the callers check which keywords are there and not their order. A row of
// another table becomes a visible marker instead of being dropped, which would hide it from the
// comparison.
QStringList keywordsOf(const VkDBObjectList& rows)
{
    QStringList names;
    for (const VkDBObjectBasePtr& row : rows) {
        VkDBKeywordTable* keyword = tableCast<VkDBKeywordTable>(row);
        names << (keyword ? keyword->getKeyword() : QStringLiteral("<not a keyword>"));
    }
    names.sort();
    return names;
}

// Keeps the order of the rows, unlike keywordsOf(). Callers that care only about the content sort
// the result themselves. tableCast gives null for a row of another class, so the chain goes on
// until a class fits; a row that fits none appears under its class name.
QStringList namesOf(const VkDBObjectList& rows)
{
    QStringList names;
    for (const VkDBObjectBasePtr& row : rows) {
        if (VkDBCategoriesTable* category = tableCast<VkDBCategoriesTable>(row))
            names << category->getCategoryPath();
        else if (VkDBCompatibilityBaseTable* base = tableCast<VkDBCompatibilityBaseTable>(row))
            names << base->getCompatibilityBasePath();
        else if (VkDBProductTable* product = tableCast<VkDBProductTable>(row))
            names << product->getProductName();
        else if (VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(row))
            names << file->getFilename();
        else
            names << QStringLiteral("<%1>").arg(!row.isNull() ? row->className() : QStringLiteral("null"));
    }
    return names;
}
} // namespace

class ContentRelations : public ContentSchemaTest
{
protected:
    // The database is opened first, since the guard names one of its tables. Only the keyword
    // links are guarded, and the refused deletes on "Locked.vx" further down are checked on that
    // table.
    static void SetUpTestSuite()
    {
        openSuiteDatabase(contentSchemaPrototypes());
        guardLinks({"tblContentKeyword"});
    }

    // Several tests count whole tables, for example "0" keywords after a refused link. Those
    // numbers hold only if no rows from an earlier test remain.
    QStringList tablesToEmpty() const override
    {
        return {"tblContent", "tblProduct", "tblKeyword", "tblCategories", "tblCompatibilityBase", "tblContentFolders"};
    }

    // The item has a database and a name but no row id. When a call on it fails, the cause is the
    // missing row and not a missing connection.
    static ContentPtr unstoredContent()
    {
        ContentPtr content(new VkDBContentTable);
        content->setDB(db());
        content->setOriginalFilename(QStringLiteral("Loose.vx"));
        content->setOriginalPath(QStringLiteral("Props"));
        return content;
    }

    // The last argument creates the keyword when it is not stored yet. Unlike the two helpers
    // below, this one passes no database.
    static KeywordPtr keyword(const QString& text)
    {
        return VkDBKeywordTable::findKeyword(text, true);
    }

    static BasePtr base(const QString& path)
    {
        return VkDBCompatibilityBaseTable::findCompatibilityBase(db(), path, true);
    }

    // With create set, a path that does not exist yet is made. The flag says whether the category
    // is made as the vendor's, which is separate from the vendor flag of a link to it.
    static CategoryPtr category(const QString& path, bool isVendor = false)
    {
        return VkDBCategoriesTable::findCategory(db(), path, isVendor, true);
    }

    static VkCMSSharedPointer<VkDBProductTable> newProduct(const QString& name)
    {
        VkCMSSharedPointer<VkDBProductTable> product(new VkDBProductTable);
        product->setDB(db());
        product->setProductName(name);
        // A fresh GUID for each product keeps two products made in one test from sharing one.
        product->setGuid(QUuid::createUuid().toString());
        EXPECT_TRUE(product->insert()) << "the product " << name.toStdString() << " was not stored";
        return product;
    }

    // "target|vendor flag" of every link of the item in one link table, sorted here (the
    // server's collation orders case apart from Qt); the target is
    // named by its keyword, category name, base name or product name.
    static QStringList links(const ContentPtr& content, const QString& table)
    {
        // Describes one link table: its name, the column that points to the target, the table of
        // the target, and the column there that names it. With this, one query text serves all
        // four kinds of link.
        struct Target
        {
            const char* link;
            const char* column;
            const char* targetTable;
            const char* name;
        };
        static const std::vector<Target> targets{
            {"tblContentKeyword", "fldAssociation", "tblKeyword", "fldKeyword"},
            {"tblCategoriesContent", "fldCategory", "tblCategories", "fldCategoryName"},
            {"tblContentCompatibilityBase", "fldCompatibilityBase", "tblCompatibilityBase", "fldCompatibilityBase"},
            {"tblProductContent", "fldProduct", "tblProduct", "fldProductName"}};
        for (const Target& target : targets) {
            if (table != QLatin1String(target.link))
                continue;
            // The first arg() call fills %1 to %4 together and leaves %5 for the row id. Joined
            // with ||, a boolean becomes "true" or "false" and not the t and f that concat_ws
            // gives. "Wood|true" therefore reads as a vendor link to Wood.
            QStringList rows = sql(QStringLiteral("SELECT t.\"%4\" || '|' || l.\"fldIsVendor\" FROM \"%1\" l "
                                                  "JOIN \"%3\" t ON t.\"RecID\" = l.\"%2\" "
                                                  "WHERE l.\"fldContent\" = %5;")
                                       .arg(target.link, target.column, target.targetTable, target.name)
                                       .arg(content->getRowID()));
            rows.sort();
            return rows;
        }
        // An unknown table name fails the test. The empty list alone would look like an item
        // without links and could satisfy a check by accident.
        ADD_FAILURE() << "no link table " << table.toStdString();
        return QStringList();
    }

    // Reads the stored count and not the one in the category object. The result is text, so
    // callers compare it with "0" or "1", and a missing row gives an empty string.
    static QString newCount(const CategoryPtr& category)
    {
        return sql(QStringLiteral("SELECT \"fldNewCount\" FROM \"tblCategories\" WHERE \"RecID\" = %1;")
                       .arg(category->getRowID()))
            .value(0);
    }

};

// ---- Keywords ----------------------------------------------------------------------------

TEST_F(ContentRelations, KeywordTextsAreTrimmedAndLinkedAsUserOrVendorKeywords)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"));
    // The second argument says that the keyword is the user's, while the table stores whether it
    // is the vendor's. True here is therefore stored as false: "Chair|false" is a user keyword,
    // "Wood|true" a vendor keyword.
    EXPECT_TRUE(chair->addKeywordRelation(QStringLiteral("  Chair \t"), true));
    EXPECT_TRUE(chair->addKeywordRelation(QStringLiteral("Wood"), false));
    EXPECT_TRUE(chair->addKeywordRelation(keyword(QStringLiteral("Oak")).data(), false));

    // Trimming leaves nothing of this text. It must be refused before the keyword is looked up or
    // made, otherwise an empty keyword would stay behind, which the query below checks.
    EXPECT_FALSE(chair->addKeywordRelation(QStringLiteral("   "), true)) << "a blank keyword was linked";
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblKeyword\" WHERE btrim(\"fldKeyword\") = '';")),
              QStringList{"0"})
        << "a blank keyword was stored";

    EXPECT_EQ(links(chair, "tblContentKeyword"), (QStringList{"Chair|false", "Oak|true", "Wood|true"}));
    EXPECT_EQ(chair->getUserKeywordList(), QStringList{"Chair"});
    // getKeywordObjects() answers the vendor keywords only; the user's come in with
    // getAllKeywordObjects(). The text versions below split the two kinds in the same way.
    EXPECT_EQ(keywordsOf(chair->getKeywordObjects()), (QStringList{"Oak", "Wood"}));
    EXPECT_EQ(keywordsOf(chair->getAllKeywordObjects()), (QStringList{"Chair", "Oak", "Wood"}));
    EXPECT_EQ(chair->getUserKeywords(), QStringLiteral("Chair"));
    // The text joins the names with commas in an order that is not part of the check, so the parts
    // are compared as a set.
    const QStringList vendor = chair->getKeywords().split(',');
    EXPECT_EQ(QSet<QString>(vendor.begin(), vendor.end()), (QSet<QString>{"Oak", "Wood"}))
        << "vendor keywords as text: " << chair->getKeywords().toStdString();
}

TEST_F(ContentRelations, RelinkingAKeywordKeepsTheStoredKindAndRemovingTakesEitherKind)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"));
    const KeywordPtr wood = keyword(QStringLiteral("Wood"));
    const KeywordPtr mine = keyword(QStringLiteral("Mine"));
    ASSERT_TRUE(chair->addKeywordRelation(wood.data(), false));
    ASSERT_TRUE(chair->addKeywordRelation(mine.data(), true));

    // Linking again is a success, but the stored kind wins: Wood stays a vendor keyword although
    // it is linked as the user's here. The next line does the reverse, and "mine" finds the stored
    // "Mine".
    EXPECT_TRUE(chair->addKeywordRelation(wood.data(), true)) << "relinking a vendor keyword as the user's";
    EXPECT_TRUE(chair->addKeywordRelation(QStringLiteral("mine"), false)) << "relinking a user keyword as vendor";
    EXPECT_EQ(links(chair, "tblContentKeyword"), (QStringList{"Mine|false", "Wood|true"}));

    EXPECT_TRUE(chair->removeKeywordRelation(wood.data(), true)) << "the flag of the removal is not the link's kind";
    EXPECT_TRUE(chair->removeKeywordRelation(mine.data(), false));
    EXPECT_TRUE(links(chair, "tblContentKeyword").isEmpty());
    // The link went with the line above, so there is nothing left to delete. False here means that
    // no link was removed.
    EXPECT_FALSE(chair->removeKeywordRelation(mine.data(), false)) << "removing a link that is not there";
}

TEST_F(ContentRelations, KeywordListLinksFiftyKeywordsToACall)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"));
    QStringList texts;
    // Numbers padded to three digits, from "Keyword 000" to "Keyword 119", give 120 different
    // texts. That is two full calls and a partial one.
    for (int i = 0; i < 120; ++i)
        texts << QStringLiteral("Keyword %1").arg(i, 3, 10, QLatin1Char('0'));
    const VkDBObjectList keywords = VkDBKeywordTable::findOrCreateKeywords(db(), texts);
    ASSERT_EQ(keywords.size(), 120);

    // Forwards to the real database and records the selects that modify data. The keywords were
    // created through the plain database before, so only the linking shows up in the record.
    ForwardingDatabase recorded(*db());
    chair->setDB(&recorded);
    EXPECT_TRUE(chair->addKeywordRelations(keywords, false));

    ASSERT_EQ(recorded.modifyingSelects.size(), 3) << recorded.modifyingSelects.join('\n').toStdString();
    // 120 keywords at fifty to a call make 50, 50 and 20. A list of exactly 120 also shows that
    // the rest after the last full call is sent and not forgotten.
    const QList<int> expected{50, 50, 20};
    for (int call = 0; call < 3; ++call) {
        const QString& text = recorded.modifyingSelects.at(call);
        // Counts the ids in the array of the call: the commas after the first bracket, plus one.
        // "ARRAY[7,8,9]" has two commas and so three ids. The arguments before the bracket are cut
        // off, since their commas would be counted too.
        const int ids = text.mid(text.indexOf('[')).count(',') + 1;
        EXPECT_EQ(ids, expected.at(call)) << "call " << call << ": " << text.toStdString();
    }
    QStringList firstTwo;
    for (int i = 0; i < 2; ++i)
        firstTwo << QString::number(keywords.at(i)->getRowID());
    // Checks the beginning of the first call: the item, then TRUE for the vendor kind because the
    // list was linked with the user flag false, then the ids in the order of the list.
    EXPECT_TRUE(recorded.modifyingSelects.first().startsWith(
        QStringLiteral("\"tblContentKeywordFindOrCreateList\"( %1, TRUE, ARRAY[%2,")
            .arg(chair->getRowID())
            .arg(firstTwo.join(','))))
        << recorded.modifyingSelects.first().toStdString();
    EXPECT_TRUE(recorded.modifyingSelects.last().endsWith(QStringLiteral("]::bigint[])")))
        << recorded.modifyingSelects.last().toStdString();
    // The recorded text shows only what was asked for. This query proves that all 120 links
    // arrived, and with the vendor flag.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContentKeyword\" WHERE \"fldContent\" = %1 AND "
                                 "\"fldIsVendor\";")
                      .arg(chair->getRowID())),
              QStringList{"120"});
}

TEST_F(ContentRelations, KeywordListAnswersFalseWhenNotEveryElementWasLinked)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"));
    const KeywordPtr wood = keyword(QStringLiteral("Wood"));
    ForwardingDatabase recorded(*db());
    chair->setDB(&recorded);

    // A row of another table is skipped in the call, and the answer tells.
    const CategoryPtr props = category(QStringLiteral("Props"));
    // Wood is linked although the answer is false. The category has a row id as well, and that id
    // must not reach the call, where it would be taken for the id of a keyword. The second shared
    // pointers can be built from the bare pointers because the reference count lives in the
    // object.
    EXPECT_FALSE(chair->addKeywordRelations({VkDBObjectBasePtr(wood.data()), VkDBObjectBasePtr(props.data())}, true));
    ASSERT_EQ(recorded.modifyingSelects.size(), 1);
    EXPECT_TRUE(recorded.modifyingSelects.first().contains(QStringLiteral("ARRAY[%1]").arg(wood->getRowID())))
        << recorded.modifyingSelects.first().toStdString();
    EXPECT_EQ(links(chair, "tblContentKeyword"), QStringList{"Wood|false"});

    // A list with nothing to link sends nothing.
    recorded.modifyingSelects.clear();
    // An empty list and a list without a single keyword both answer false. No call with an empty
    // array goes to the server for either of them.
    EXPECT_FALSE(chair->addKeywordRelations({}, true));
    EXPECT_FALSE(chair->addKeywordRelations({VkDBObjectBasePtr(props.data())}, true));
    EXPECT_TRUE(recorded.modifyingSelects.isEmpty()) << recorded.modifyingSelects.join('\n').toStdString();

    // A keyword the server does not hold fails the call: nothing of it is linked.
    KeywordPtr missing(new VkDBKeywordTable);
    // An id this far above a stored one belongs to no keyword in this test.
    missing->setRowID(wood->getRowID() + 1000);
    const KeywordPtr oak = keyword(QStringLiteral("Oak"));
    // Oak is a stored keyword and comes first in the list, yet it is not linked. The ids of one
    // call succeed or fail together, unlike the foreign row above, which is left out before the
    // call is made.
    EXPECT_FALSE(chair->addKeywordRelations({VkDBObjectBasePtr(oak.data()), VkDBObjectBasePtr(missing.data())}, true));
    EXPECT_EQ(links(chair, "tblContentKeyword"), QStringList{"Wood|false"});
}

TEST_F(ContentRelations, KeywordListWithoutTheListFunctionLinksOneByOne)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"));
    // The second argument names the extension that this database reports as missing. The item then
    // has to take the other way, one keyword after the other.
    ForwardingDatabase withoutList(*db(), {IVkObjectDatabase::FindOrCreateListExtension});
    chair->setDB(&withoutList);
    const KeywordPtr wood = keyword(QStringLiteral("Wood"));
    const KeywordPtr oak = keyword(QStringLiteral("Oak"));
    EXPECT_TRUE(chair->addKeywordRelations({VkDBObjectBasePtr(wood.data()), VkDBObjectBasePtr(oak.data())}, true));
    // No list call is recorded, and the links below are the same as a list call would have made.
    // Callers need not know which way was taken.
    EXPECT_TRUE(withoutList.modifyingSelects.isEmpty());
    EXPECT_EQ(links(chair, "tblContentKeyword"), (QStringList{"Oak|false", "Wood|false"}));
}

TEST_F(ContentRelations, SettingKeywordsReplacesOnlyTheirOwnKind)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"));
    ASSERT_TRUE(chair->addKeywordRelation(QStringLiteral("Mine"), true));
    ASSERT_TRUE(chair->addKeywordRelation(QStringLiteral("Old"), false));

    // Splitting at the commas gives "a", an empty part, " b " and another empty part. The empty
    // parts are dropped and the rest is trimmed, which leaves a and b. Old, a vendor keyword, is
    // replaced; Mine belongs to the user and stays.
    chair->setKeywords(QStringLiteral("a,, b ,"));
    EXPECT_EQ(links(chair, "tblContentKeyword"), (QStringList{"Mine|false", "a|true", "b|true"}));

    // The list form trims and drops empty texts in the same way. Now the user's Mine is replaced,
    // while the vendor's a and b stay.
    chair->setUserKeywords(QStringList{" x ", "", "y"});
    EXPECT_EQ(links(chair, "tblContentKeyword"), (QStringList{"a|true", "b|true", "x|false", "y|false"}));

    chair->setKeywords(QStringList());
    EXPECT_EQ(links(chair, "tblContentKeyword"), (QStringList{"x|false", "y|false"}))
        << "an empty list clears the vendor keywords";
}

TEST_F(ContentRelations, SettingKeywordsOfAnItemThatIsNotStoredLinksNothing)
{
    const ContentPtr loose = unstoredContent();
    // The vendor setter leaves the keyword table untouched when the item has no row. The user
    // setter below behaves differently: it stores the keyword, but still no link.
    loose->setKeywords(QStringLiteral("Vendorword"));
    EXPECT_TRUE(sql(QStringLiteral("SELECT \"fldKeyword\" FROM \"tblKeyword\";")).isEmpty())
        << "setKeywords on an unstored item touched the keywords";
    loose->setUserKeywords(QStringLiteral("Userword"));
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldKeyword\" FROM \"tblKeyword\";")), QStringList{"Userword"});
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContentKeyword\";")), QStringList{"0"});
}

// An item removed meanwhile (or an id never stored) can be linked to nothing, and what a link
// would have needed is not made for it: no keyword, no category.
TEST_F(ContentRelations, LinkingAnItemThatIsGoneStoresNothing)
{
    const ContentPtr gone = newContent(QStringLiteral("Gone.vx"));
    const ContentPtr copy(new VkDBContentTable);
    copy->setDB(db());
    // The id is taken over before the removal, because an object may lose its id once its row is
    // gone. The copy then stands for a host that still holds an item which someone else has
    // removed.
    copy->setRowID(gone->getRowID());
    ASSERT_TRUE(gone->removeObj());
    const ContentPtr neverStored(new VkDBContentTable);
    neverStored->setDB(db());
    // An id that was never given out, next to the one that once existed. Both must be refused in
    // the same way.
    neverStored->setRowID(copy->getRowID() + 1000);
    for (const ContentPtr& item : {copy, neverStored}) {
        EXPECT_FALSE(item->addKeywordRelation(QStringLiteral("knx"), true));
        EXPECT_TRUE(item->addToCategory(QStringLiteral("NXCat"), false).isNull());
        // A path with two levels could leave its parent behind even if the last category were not
        // made. The count below covers both.
        EXPECT_TRUE(item->addToCategory(QStringLiteral("NXParent/NXCat"), true).isNull());
    }
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblKeyword\";")), QStringList{"0"})
        << "a keyword was made for an item that is gone";
    // Row 1 is left out of the count, since it does not come from these calls.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblCategories\" WHERE \"RecID\" <> 1;")), QStringList{"0"})
        << "a category was made for an item that is gone";
}

TEST_F(ContentRelations, RemovingKeywordsTakesOneKindOrAllAndReportsAFailedDelete)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"));
    // Brings the item back to one keyword of each kind. After each removal only the missing link
    // is made again, because linking what is still there changes nothing.
    const auto linkBoth = [&] {
        ASSERT_TRUE(chair->addKeywordRelation(QStringLiteral("Mine"), true));
        ASSERT_TRUE(chair->addKeywordRelation(QStringLiteral("Wood"), false));
    };
    linkBoth();
    // The three calls differ in the kind they take: the user's, the vendor's, then both. The check
    // after each shows what must survive.
    EXPECT_TRUE(chair->removeUserKeywords());
    EXPECT_EQ(links(chair, "tblContentKeyword"), QStringList{"Wood|true"});
    linkBoth();
    EXPECT_TRUE(chair->removeKeywords());
    EXPECT_EQ(links(chair, "tblContentKeyword"), QStringList{"Mine|false"});
    linkBoth();
    EXPECT_TRUE(chair->removeAllKeywords());
    EXPECT_TRUE(links(chair, "tblContentKeyword").isEmpty());

    // The server refuses to delete the links of this item. Both ways of removing must then answer
    // false, and the link must still be stored afterwards.
    const ContentPtr locked = newContent(QStringLiteral("Locked.vx"));
    ASSERT_TRUE(locked->addKeywordRelation(QStringLiteral("Wood"), false));
    EXPECT_FALSE(locked->removeKeywords()) << "a refused delete was reported as done";
    EXPECT_FALSE(locked->removeKeywordRelation(keyword(QStringLiteral("Wood")).data(), false))
        << "a refused delete was reported as done";
    EXPECT_EQ(links(locked, "tblContentKeyword"), QStringList{"Wood|true"});
}

// ---- Categories ----------------------------------------------------------------------------

TEST_F(ContentRelations, CategoriesAreReadByKindAndByUnassignedState)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"));
    EXPECT_FALSE(chair->getHasCategories());
    // The path is given without a leading slash and comes back with one. The item is linked to the
    // last category only, so the links below list Chairs and not Furniture.
    const CategoryPtr vendor = chair->addToCategory(QStringLiteral("Furniture/Chairs"), true);
    ASSERT_FALSE(vendor.isNull());
    EXPECT_EQ(vendor->getCategoryPath(), QStringLiteral("/Furniture/Chairs"));
    ASSERT_FALSE(chair->addToCategory(QStringLiteral("Favourites"), false).isNull());

    EXPECT_TRUE(chair->getHasCategories());
    EXPECT_EQ(links(chair, "tblCategoriesContent"), (QStringList{"Chairs|true", "Favourites|false"}));
    QStringList all = namesOf(chair->getCategories());
    // The order of the categories is not part of this check, so the names are sorted before the
    // comparison.
    all.sort();
    EXPECT_EQ(all, (QStringList{"/Favourites", "/Furniture/Chairs"}));
    EXPECT_EQ(namesOf(chair->getUserCategories()), QStringList{"/Favourites"});
    EXPECT_TRUE(chair->getUnassignedCategories().isEmpty());

    // A category that refuses the item gives no category back.
    EXPECT_TRUE(chair->addToDefaultUnassignedCategory().isNull())
        << "an item with categories was put below Default/Unassigned";
    // The refused call must not announce a change either, since no category gained or lost the
    // item.
    EXPECT_TRUE(capture().categoryChanges().isEmpty());
}

TEST_F(ContentRelations, DefaultUnassignedPathCutsOnlyTheWholeLibrariesFolder)
{
    // The leading "Runtime/Libraries" is cut without regard to case, but only as two whole
    // segments: "librariesX" stays in full. A leading slash is dropped, so "/Props" does not give
    // a doubled slash. If nothing remains, the result keeps its trailing slash,
    // "Default/Unassigned/".
    const struct
    {
        const char* path;
        const char* expected;
    } cases[] = {
        {"Runtime/Libraries/Props/Chairs", "Default/Unassigned/Props/Chairs"},
        {"runtime/libraries/Props", "Default/Unassigned/Props"},
        {"People/Figures", "Default/Unassigned/People/Figures"},
        {"", "Default/Unassigned/"},
        {"Runtime/Libraries", "Default/Unassigned/"},
        {"runtime/librariesX/Props", "Default/Unassigned/runtime/librariesX/Props"},
        {"/Props", "Default/Unassigned/Props"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VkDBContentTable::getDefaultUnassignedPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected))
            << "path \"" << c.path << "\"";
}

TEST_F(ContentRelations, AnItemWithoutCategoryGoesBelowDefaultUnassignedUntilItGetsOne)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"), QStringLiteral("Runtime/Libraries/Props/Chairs"));
    // Only the row id is set here. The path depends on where the item came from, so the item has
    // to read its row before it can answer.
    ContentPtr stub(new VkDBContentTable);
    stub->setDB(db());
    stub->setRowID(chair->getRowID());
    EXPECT_EQ(stub->getDefaultUnassignedCategoryPath(), QStringLiteral("Default/Unassigned/Props/Chairs"))
        << "the path of an item that was not read yet";

    const CategoryPtr unassigned = stub->addToDefaultUnassignedCategory();
    ASSERT_FALSE(unassigned.isNull());
    EXPECT_EQ(unassigned->getCategoryPath(), QStringLiteral("/Default/Unassigned/Props/Chairs"));
    EXPECT_TRUE(unassigned->getIsUnassigned());
    // Exactly one change is announced, and it names the category by its path of ids and not by
    // names.
    ASSERT_EQ(capture().categoryChanges().size(), 1);
    EXPECT_EQ(capture().categoryChanges().first(), unassigned->getCategoryIDPath());
    // The link is stored as a user link, although nobody chose the category by hand.
    EXPECT_EQ(links(chair, "tblCategoriesContent"), QStringList{"Chairs|false"});
    EXPECT_EQ(namesOf(chair->getUnassignedCategories()), QStringList{"/Default/Unassigned/Props/Chairs"});

    // The first real category takes the item out of the unassigned one, so the links below hold
    // Furniture alone. Without this the item would show up in both places.
    ASSERT_FALSE(chair->addToCategory(QStringLiteral("Furniture"), true).isNull());
    EXPECT_TRUE(chair->getUnassignedCategories().isEmpty()) << "the item stayed unassigned";
    EXPECT_EQ(links(chair, "tblCategoriesContent"), QStringList{"Furniture|true"});
}

// ---- Compatibility bases ------------------------------------------------------------------

TEST_F(ContentRelations, CompatibilityBasesAreLinkedByIdOrPathAndRemovedAgain)
{
    const ContentPtr shirt = newContent(QStringLiteral("Shirt.vx"));
    const BasePtr figure = base(QStringLiteral("Figure"));
    // With an id, the second argument is the vendor flag itself and is stored as given: true
    // becomes "Figure|true". This is the reverse of the keyword calls, where true means the user.
    EXPECT_TRUE(shirt->addCompatibilityBaseRelation(figure->getRowID(), true));
    // With a path, the second argument allows the base to be created and the third is the vendor
    // flag. The line below passes false and so gets neither a base nor a link.
    EXPECT_TRUE(shirt->addCompatibilityBaseRelation(QStringLiteral("Figure/Female"), true, false));
    EXPECT_FALSE(shirt->addCompatibilityBaseRelation(QStringLiteral("Unknown"), false, false));
    EXPECT_FALSE(shirt->addCompatibilityBaseRelation(figure->getRowID() + 1000, false)) << "a base that is not stored";
    EXPECT_TRUE(sql(QStringLiteral("SELECT 1 FROM \"tblCompatibilityBase\" WHERE \"fldCompatibilityBase\" = "
                                   "'Unknown';"))
                    .isEmpty())
        << "a base was created without being asked to";
    // Linked to a filter, the item is linked to the base above it too.
    EXPECT_TRUE(shirt->addCompatibilityBaseRelation(QStringLiteral("Animal#Tall"), true, false));

    // The filter "Animal#Tall" accounts for two of the four links, Animal and Tall. The rows are
    // named by their last part, while the paths below show the full place of each.
    EXPECT_EQ(links(shirt, "tblContentCompatibilityBase"),
              (QStringList{"Animal|false", "Female|false", "Figure|true", "Tall|false"}));
    QStringList paths = namesOf(shirt->getAssociatedCompatibilityBases());
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"/Animal", "/Animal#Tall", "/Figure", "/Figure/Female"}));

    // An id of 0 names no row. The cast makes this the call by id and not the one by path.
    EXPECT_FALSE(shirt->removeCompatibilityBaseRelation(qint64(0)));
    EXPECT_TRUE(shirt->removeCompatibilityBaseRelation(figure->getRowID()));
    // Removing the filter takes only its own link. The link to Animal, which was added along with
    // it, stays, as the last check shows.
    EXPECT_TRUE(shirt->removeCompatibilityBaseRelation(QStringLiteral("Animal#Tall")));
    EXPECT_FALSE(shirt->removeCompatibilityBaseRelation(QStringLiteral("Unknown")));
    EXPECT_FALSE(shirt->removeCompatibilityBaseRelation(figure->getRowID())) << "removing a link that is not there";
    EXPECT_EQ(links(shirt, "tblContentCompatibilityBase"), (QStringList{"Animal|false", "Female|false"}));
}

TEST_F(ContentRelations, AssociatedBasesFindTheFilesOfItemsOfThoseBasesAndTheirDescendants)
{
    // The shirt is linked to Figure, so the search covers Figure, Female and Male. Animal stands
    // beside them and must not be found, nor an item without a base.
    const BasePtr figure = base(QStringLiteral("Figure"));
    const BasePtr female = base(QStringLiteral("Figure/Female"));
    const BasePtr male = base(QStringLiteral("Figure/Male"));
    const BasePtr animal = base(QStringLiteral("Animal"));
    const ContentPtr shirt = newContent(QStringLiteral("Shirt.vx"));
    ASSERT_TRUE(shirt->addCompatibilityBaseRelation(figure->getRowID(), true));

    const struct
    {
        const char* name;
        VkDBCompatibilityBaseTable* own;
    } items[] = {{"Body.vx", figure.data()}, {"Her.vx", female.data()}, {"His.vx", male.data()},
                 {"Dog.vx", animal.data()}, {"None.vx", nullptr}};
    for (const auto& item : items) {
        const ContentPtr content = newContent(QString::fromUtf8(item.name));
        if (item.own) {
            // This sets the item's own base, a field of its row, and not a relation. It takes
            // effect for the search only once update() has stored it.
            content->setCompatibilityBase(item.own);
            ASSERT_TRUE(content->update());
        }
        newFile(content, QStringLiteral("File ") + QString::fromUtf8(item.name));
    }

    // The names are compared in the order they arrive, so this also checks that the files come
    // sorted by name.
    EXPECT_EQ(namesOf(shirt->getAssociatedCompatibilityBaseInstances()),
              (QStringList{"File Body.vx", "File Her.vx", "File His.vx"}));
    const VkDBObjectList files = shirt->getAssociatedCompatibilityBaseInstances();
    ASSERT_FALSE(files.isEmpty());
    VkDBContentInstanceTable* first = tableCast<VkDBContentInstanceTable>(files.first());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->getContent(), nullptr);
    EXPECT_EQ(first->getContent()->getOriginalFilename(), QStringLiteral("Body.vx")) << "the item comes with its file";

    VkDBSelect items2;
    // With true, the select delivers the ids of the items instead of their files. That is why the
    // names are looked up in tblContent below.
    ASSERT_TRUE(shirt->loadAssociatedCompatibilityBaseInstancesSelect(items2, true));
    QStringList itemNames;
    for (const QVariant& id : db()->selectSingleColumn(items2))
        itemNames << sql(QStringLiteral("SELECT \"fldOriginalFilename\" FROM \"tblContent\" WHERE \"RecID\" = %1;")
                             .arg(id.toLongLong()))
                         .value(0);
    itemNames.sort();
    EXPECT_EQ(itemNames, (QStringList{"Body.vx", "Her.vx", "His.vx"}));

    const ContentPtr plain = newContent(QStringLiteral("Plain.vx"));
    VkDBSelect untouched;
    // An item without linked bases has nothing to search for. The call answers false and leaves
    // the select empty, so a caller must check the answer before running it.
    EXPECT_FALSE(plain->loadAssociatedCompatibilityBaseInstancesSelect(untouched, false));
    EXPECT_TRUE(untouched.create().isEmpty()) << untouched.create().toStdString();
    EXPECT_TRUE(plain->getAssociatedCompatibilityBaseInstances().isEmpty());
}

TEST_F(ContentRelations, AnItemsOwnBaseFindsTheFilesOfItemsLinkedToItOrToABaseAboveIt)
{
    const BasePtr figure = base(QStringLiteral("Figure"));
    const BasePtr female = base(QStringLiteral("Figure/Female"));
    const BasePtr male = base(QStringLiteral("Figure/Male"));
    const BasePtr hair = base(QStringLiteral("Figure/Female#Hair"));
    const ContentPtr dress = newContent(QStringLiteral("Dress.vx"));
    // Here the direction is turned round: the starting point is the dress's own base, Female, and
    // the search looks for items linked to Female or to Figure above it. His, linked to Male, lies
    // on another branch.
    dress->setCompatibilityBase(female.data());
    ASSERT_TRUE(dress->update());

    const struct
    {
        const char* name;
        VkDBCompatibilityBaseTable* linked;
    } items[] = {{"Body.vx", figure.data()}, {"Her.vx", female.data()}, {"His.vx", male.data()},
                 {"Braid.vx", hair.data()}, {"None.vx", nullptr}};
    for (const auto& item : items) {
        const ContentPtr content = newContent(QString::fromUtf8(item.name));
        if (item.linked) {
            // The link is made from the side of the base. For the filter Hair this also links
            // Braid to Female, which is the only reason Braid is found.
            ASSERT_TRUE(item.linked->addContent(content.data(), false)) << item.name;
        }
        newFile(content, QStringLiteral("File ") + QString::fromUtf8(item.name));
    }

    // Read back, so that the own base comes from the stored row.
    ContentPtr stored(new VkDBContentTable);
    stored->setDB(db());
    stored->setRowID(dress->getRowID());
    // The filter's content is linked to the base above it as well.
    const QStringList expected{"File Body.vx", "File Braid.vx", "File Her.vx"};
    EXPECT_EQ(namesOf(stored->getInstancesAssociatedWithCompatibilityBase()), expected);

    VkDBSelect wrapped;
    // The same search on the object that set the base, this time for item ids instead of files.
    // Both forms must agree on the three items.
    ASSERT_TRUE(dress->loadInstancesAssociatedWithCompatibilityBaseSelect(wrapped, true));
    QStringList itemNames;
    for (const QVariant& id : db()->selectSingleColumn(wrapped))
        itemNames << sql(QStringLiteral("SELECT \"fldOriginalFilename\" FROM \"tblContent\" WHERE \"RecID\" = %1;")
                             .arg(id.toLongLong()))
                         .value(0);
    itemNames.sort();
    EXPECT_EQ(itemNames, (QStringList{"Body.vx", "Braid.vx", "Her.vx"}));

    // No own base, Root as own base, and a base whose stored name the search cannot
    // resolve as a path: nothing is found, rather than every item of the catalogue.
    sql(QStringLiteral("UPDATE \"tblCompatibilityBase\" SET \"fldCompatibilityBase\" = 'Odd/Name' WHERE \"RecID\" = %1;")
            .arg(male->getRowID()));
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> root(new VkDBCompatibilityBaseTable);
    root->setDB(db());
    root->setRowID(1);
    // The new name "Odd/Name" holds a slash, so as a path it would read as two levels and lead to
    // no stored base. The other two cases have no base to search from, or only Root, which stands
    // above them all.
    const struct
    {
        const char* what;
        VkDBCompatibilityBaseTable* own;
    } unresolved[] = {{"no own base", nullptr}, {"Root", root.data()}, {"an unresolvable name", male.data()}};
    for (const auto& c : unresolved) {
        const ContentPtr content = newContent(QStringLiteral("Loose %1.vx").arg(QString::fromUtf8(c.what)));
        if (c.own) {
            content->setCompatibilityBase(c.own);
            ASSERT_TRUE(content->update()) << c.what;
        }
        // A second object reads the item, so the own base comes from the database and not from the
        // pointer set above.
        ContentPtr reread(new VkDBContentTable);
        reread->setDB(db());
        reread->setRowID(content->getRowID());
        VkDBSelect untouched;
        EXPECT_FALSE(reread->loadInstancesAssociatedWithCompatibilityBaseSelect(untouched, true)) << c.what;
        // The select must stay untouched. One that had its source but no condition would deliver
        // the whole catalogue if the caller ran it anyway.
        EXPECT_TRUE(untouched.create().isEmpty()) << c.what << ": " << untouched.create().toStdString();
        EXPECT_EQ(namesOf(reread->getInstancesAssociatedWithCompatibilityBase()), QStringList()) << c.what;
    }
    EXPECT_TRUE(unstoredContent()->getInstancesAssociatedWithCompatibilityBase().isEmpty());
}

// ---- Products and files ---------------------------------------------------------------------

TEST_F(ContentRelations, ProductsAndFilesOfTheItemAreRead)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"));
    const ContentPtr table = newContent(QStringLiteral("Table.vx"));
    const VkCMSSharedPointer<VkDBProductTable> room = newProduct(QStringLiteral("Living Room"));
    // The second product and the second file belong to the table. They show that both lists are
    // limited to the chair and do not return whatever is stored.
    newProduct(QStringLiteral("Kitchen"))->addContent(table.data(), true);
    ASSERT_TRUE(room->addContent(chair.data(), true));
    newFile(chair, QStringLiteral("Chair.vx"));
    newFile(table, QStringLiteral("Table.vx"));

    EXPECT_EQ(namesOf(chair->getProducts()), QStringList{"Living Room"});
    EXPECT_EQ(namesOf(chair->getPhysicalFiles()), QStringList{"Chair.vx"});
}

// ---- Copying and removing links -----------------------------------------------------------

TEST_F(ContentRelations, MergingCopiesEveryLinkWithItsKindAndKeepsWhatTheItemHas)
{
    const ContentPtr other = newContent(QStringLiteral("Old.vx"));
    // The chair is made as a new item, so a category that gains it has to count it. The count of
    // Furniture is checked after the merge.
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"), QStringLiteral("Props/Furniture"), true);
    const CategoryPtr furniture = category(QStringLiteral("Furniture"), true);
    ASSERT_TRUE(furniture->addContent(other.data(), true));
    ASSERT_TRUE(other->addKeywordRelation(QStringLiteral("Mine"), true));
    // Wood is a user keyword on the old item and will be a vendor keyword on the chair. The merge
    // meets an existing link of the other kind and must not overwrite it.
    ASSERT_TRUE(other->addKeywordRelation(QStringLiteral("Wood"), true));
    ASSERT_TRUE(newProduct(QStringLiteral("Living Room"))->addContent(other.data(), true));
    ASSERT_TRUE(other->addCompatibilityBaseRelation(QStringLiteral("Figure"), true, false));
    // The item has Wood already, as a vendor keyword: that link stays as it is.
    ASSERT_TRUE(chair->addKeywordRelation(QStringLiteral("Wood"), false));

    // The first item is the source, the second receives the links. The source is only read, which
    // the checks on the old item confirm.
    EXPECT_TRUE(VkContentRelations::mergeAllLinks(other.data(), chair.data()));

    EXPECT_EQ(links(chair, "tblCategoriesContent"), QStringList{"Furniture|true"});
    EXPECT_EQ(links(chair, "tblContentKeyword"), (QStringList{"Mine|false", "Wood|true"}));
    EXPECT_EQ(links(chair, "tblProductContent"), QStringList{"Living Room|true"});
    EXPECT_EQ(links(chair, "tblContentCompatibilityBase"), QStringList{"Figure|false"});
    EXPECT_EQ(newCount(furniture), QStringLiteral("1")) << "the new item was not counted in its new category";
    EXPECT_EQ(links(other, "tblContentKeyword"), (QStringList{"Mine|false", "Wood|false"}))
        << "the other item lost links";
    EXPECT_EQ(links(other, "tblCategoriesContent"), QStringList{"Furniture|true"});

    // With each link already in place, the second merge still succeeds. The count of Furniture
    // stays at 1, because only a link that is really added may raise it.
    EXPECT_TRUE(VkContentRelations::mergeAllLinks(other.data(), chair.data())) << "merging twice";
    EXPECT_EQ(newCount(furniture), QStringLiteral("1")) << "a link that stood was counted again";
    // A source without a row and a null source are both refused with false, not treated as a
    // source that has no links.
    EXPECT_FALSE(VkContentRelations::mergeAllLinks(unstoredContent().data(), chair.data()));
    EXPECT_FALSE(VkContentRelations::mergeAllLinks(nullptr, chair.data()));
}

TEST_F(ContentRelations, RemovingVendorRelationsKeepsTheUsersRelations)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"), QStringLiteral("Props/Furniture"), true);
    const CategoryPtr furniture = category(QStringLiteral("Furniture"), true);
    ASSERT_TRUE(furniture->addContent(chair.data(), true));
    ASSERT_FALSE(chair->addToCategory(QStringLiteral("Favourites"), false).isNull());
    ASSERT_TRUE(chair->addKeywordRelation(QStringLiteral("Wood"), false));
    ASSERT_TRUE(chair->addKeywordRelation(QStringLiteral("Mine"), true));
    ASSERT_TRUE(newProduct(QStringLiteral("Living Room"))->addContent(chair.data(), true));
    // For each of the four kinds the chair gets one vendor link and one user link. This one is the
    // user's product, which has to survive.
    ASSERT_TRUE(newProduct(QStringLiteral("My Set"))->addContent(chair.data(), false));
    ASSERT_TRUE(chair->addCompatibilityBaseRelation(QStringLiteral("Figure"), true, true));
    ASSERT_TRUE(chair->addCompatibilityBaseRelation(QStringLiteral("Animal"), true, false));
    const ContentPtr table = newContent(QStringLiteral("Table.vx"));
    // The table shares the vendor keyword Wood with the chair. The removal may delete the chair's
    // link only, not the keyword or the links other items have to it.
    ASSERT_TRUE(table->addKeywordRelation(QStringLiteral("Wood"), false));
    // Makes sure that the category counts the new chair before the removal. Otherwise the 0
    // expected afterwards would prove nothing.
    ASSERT_EQ(newCount(furniture), QStringLiteral("1"));

    chair->removeVendorRelations();

    EXPECT_EQ(links(chair, "tblCategoriesContent"), QStringList{"Favourites|false"});
    EXPECT_EQ(links(chair, "tblContentKeyword"), QStringList{"Mine|false"});
    EXPECT_EQ(links(chair, "tblProductContent"), QStringList{"My Set|false"});
    EXPECT_EQ(links(chair, "tblContentCompatibilityBase"), QStringList{"Animal|false"});
    // Removing the link also has to count the item out, because the chair itself is still new.
    EXPECT_EQ(newCount(furniture), QStringLiteral("0")) << "the category still counts the new item";
    EXPECT_EQ(links(table, "tblContentKeyword"), QStringList{"Wood|true"}) << "another item lost a link";
}

// ---- What an item without database row answers, and what is never stored -----------------

TEST_F(ContentRelations, AnItemThatIsNotStoredReadsNothingAndWritesNothing)
{
    const ContentPtr loose = unstoredContent();
    // This keyword is stored, so the calls that use it fail because of the item and not because of
    // the keyword.
    const KeywordPtr wood = keyword(QStringLiteral("Wood"));
    // Pairs of a name and a call, so that a failure names the method. getHasCategories() only
    // reads, but it answers a bool like the others and so fits this table.
    const std::vector<std::pair<const char*, std::function<bool()>>> writers{
        {"addKeywordRelation(row)", [&] { return loose->addKeywordRelation(wood.data(), true); }},
        {"addKeywordRelation(text)", [&] { return loose->addKeywordRelation(QStringLiteral("Oak"), true); }},
        {"addKeywordRelations", [&] { return loose->addKeywordRelations({VkDBObjectBasePtr(wood.data())}, true); }},
        {"removeKeywordRelation", [&] { return loose->removeKeywordRelation(wood.data(), true); }},
        {"removeUserKeywords", [&] { return loose->removeUserKeywords(); }},
        {"removeKeywords", [&] { return loose->removeKeywords(); }},
        {"removeAllKeywords", [&] { return loose->removeAllKeywords(); }},
        {"addToCategory", [&] { return !loose->addToCategory(QStringLiteral("Props"), false).isNull(); }},
        {"addCompatibilityBaseRelation", [&] { return loose->addCompatibilityBaseRelation("Figure", true, true); }},
        {"getHasCategories", [&] { return loose->getHasCategories(); }},
    };
    for (const auto& writer : writers)
        EXPECT_FALSE(writer.second()) << writer.first;

    // For an item without a row the answer is an empty list. Callers can loop over it without
    // asking first whether the item is stored.
    const std::vector<std::pair<const char*, std::function<VkDBObjectList()>>> readers{
        {"getAllKeywordObjects", [&] { return loose->getAllKeywordObjects(); }},
        {"getCategories", [&] { return loose->getCategories(); }},
        {"getUserCategories", [&] { return loose->getUserCategories(); }},
        {"getUnassignedCategories", [&] { return loose->getUnassignedCategories(); }},
        {"getAssociatedCompatibilityBases", [&] { return loose->getAssociatedCompatibilityBases(); }},
        {"getProducts", [&] { return loose->getProducts(); }},
        {"getPhysicalFiles", [&] { return loose->getPhysicalFiles(); }},
        {"getAssociatedCompatibilityBaseInstances", [&] { return loose->getAssociatedCompatibilityBaseInstances(); }},
    };
    for (const auto& reader : readers)
        EXPECT_TRUE(reader.second().isEmpty()) << reader.first;

    // This call gives no answer that could be checked, so the empty link tables below have to show
    // that it did nothing. They cover the writers above as well.
    loose->removeVendorRelations();
    for (const char* table : {"tblContentKeyword", "tblCategoriesContent", "tblContentCompatibilityBase",
                              "tblProductContent"})
        EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"%1\";").arg(table)), QStringList{"0"}) << table;
    // The refusals are silent. An error in the log would mean that a statement had been sent to
    // the server and failed there.
    EXPECT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
}

TEST_F(ContentRelations, RelationsBetweenItemsAndToFilesAreNeverStored)
{
    const ContentPtr chair = newContent(QStringLiteral("Chair.vx"));
    const ContentPtr table = newContent(QStringLiteral("Table.vx"));
    newFile(table, QStringLiteral("Table.vx"));
    // The list keeps the file row alive while the bare pointer taken from it below is in use.
    const VkDBObjectList files = table->getPhysicalFiles();
    ASSERT_EQ(files.size(), 1);
    VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(files.first());

    // Both items and the file are stored, so these calls are refused because of the kind of
    // relation and not because a row is missing.
    EXPECT_FALSE(chair->addContentRelation(file, true));
    EXPECT_FALSE(chair->addContentRelation(table.data(), true));
    EXPECT_FALSE(chair->removeContentRelation(file));
    EXPECT_FALSE(chair->removeContentRelation(table.data()));
    VkDBSelect select;
    // The select is given a column and a table first, so that a change to it would show. Its text
    // is kept and compared after both calls.
    select.resultOnlyCol(QStringLiteral("RecID")).getSource().table(QStringLiteral("tblContent"));
    const QString before = select.create();
    EXPECT_FALSE(chair->loadAssociatedFilesInstacesSelect(select, true));
    EXPECT_FALSE(chair->loadFilesAssociatedWithInstancesSelect(select, false));
    EXPECT_EQ(select.create(), before) << "the select was changed";
    // The four readers answer empty lists, and together with the empty log below this shows that
    // no failing statement stands behind them.
    EXPECT_TRUE(chair->getAssociatedFiles().isEmpty());
    EXPECT_TRUE(chair->getFilesAssociatedWith().isEmpty());
    EXPECT_TRUE(chair->getAssociatedFilesInstances().isEmpty());
    EXPECT_TRUE(chair->getFilesAssociatedWithInstances().isEmpty());
    EXPECT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
}
