// The category tree on a real server: paths found and created through the generated path
// function and name by name, vendor and user paths, the "Default/Unassigned" subtree and
// its pruning, new counts as links come and go and subtrees move, and the reports to the host.

#include "manyrowwrites.h"
#include "testcatalogue.h"
#include "testserver.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <pqxx/transaction>

namespace
{
// Works on category objects over a live PostgreSQL database and compares what the objects answer
// with what plain SQL reads from the tables, so that a stale object cannot hide a wrong row. A
// test typically builds a tree with find, links items made by newContent, acts through one object
// and then checks through stored, newCount or idOf. Two or more objects of one row often exist
// side by side, because a write through one does not show in the memory of the others. Root is the
// row with id 1, and its count is compared with a value read beforehand, so the result does not
// depend on what Root held at the start.
typedef VkCMSSharedPointer<VkDBCategoriesTable> CategoryPtr;

// The helpers are static, so the captureless lambdas that wrap the path finders further down can
// call find and db without holding the fixture object.
class Categories : public CatalogueTest
{
protected:
    // Creates missing names unless told otherwise, so a check that must not write has to pass
    // false for create. The result is null when nothing was found or made.
    static CategoryPtr find(const QString& path, bool create = true, bool isVendor = false)
    {
        // The two flags change places here: findCategory takes the vendor flag before the create
        // flag, find takes them the other way round. Both are bool, so a swapped call compiles
        // without a word; find(path, true, true) is the vendor path that may create.
        return VkDBCategoriesTable::findCategory(db(), path, isVendor, create);
    }

    // Looks up without creating, so an expectation built on it cannot bring about the category it
    // asks for. A missing path gives 0, which lets tests assert absence by comparing with 0.
    static qint64 idOf(const QString& path)
    {
        const CategoryPtr category = find(path, false);
        return category.isNull() ? 0 : category->getRowID();
    }

    // "name|vendor|unassigned|count" of the stored row, or empty when it is gone.
    static QString stored(qint64 id)
    {
        // Joining the columns with || turns the booleans into the words true and false, as in
        // "Mix|true|false|0". A boolean column selected by itself arrives as "t" instead, which is
        // what the link checks further down compare with.
        const QStringList rows = sql(QStringLiteral("SELECT \"fldCategoryName\" || '|' || \"fldIsVendor\" || '|' || "
                                                    "\"fldIsUnassigned\" || '|' || \"fldNewCount\" FROM "
                                                    "\"tblCategories\" WHERE \"RecID\" = %1;")
                                         .arg(id));
        return rows.isEmpty() ? QString() : rows.first();
    }

    // A second object of a stored item, as another part of the host reads it.
    static VkCMSSharedPointer<VkDBContentTable> copyOf(const VkCMSSharedPointer<VkDBContentTable>& item)
    {
        // Only the id is taken over and the rest is fetched, so the copy is a snapshot of the
        // stored row and does not follow later changes made through the item. EXPECT is used
        // because ASSERT cannot leave a function that returns a value; a failed fetch is recorded
        // and the copy is still returned.
        VkCMSSharedPointer<VkDBContentTable> copy(new VkDBContentTable);
        copy->setDB(db());
        copy->setRowID(item->getRowID());
        EXPECT_TRUE(copy->fetch());
        return copy;
    }

    // Reads the stored count, not the one an object holds. A missing row gives -1, so an expected
    // 0 also proves that the category still exists.
    static int newCount(qint64 id)
    {
        const QStringList rows =
            sql(QStringLiteral("SELECT \"fldNewCount\" FROM \"tblCategories\" WHERE \"RecID\" = %1;").arg(id));
        return rows.isEmpty() ? -1 : rows.first().toInt();
    }

    // The count stays text, as it is only compared with another count taken the same way. The
    // table name goes between double quotes because PostgreSQL folds unquoted names to lower case.
    static QString rowCount(const QString& table)
    {
        return sql(QStringLiteral("SELECT count(*) FROM \"%1\";").arg(table)).value(0);
    }

    // Builds the expected id path: the word "Categories", then the ids from the outermost category
    // inwards. Root's own id is left out, so idPath({}) is the one-element path expected for Root
    // itself.
    static QList<QVariant> idPath(std::initializer_list<qint64> ids)
    {
        QList<QVariant> path{QStringLiteral("Categories")};
        for (qint64 id : ids)
            path << QVariant(qlonglong(id));
        return path;
    }

    // Keeps the order of the rows, so comparing with a list of names checks the sorting too. A row
    // of none of the three types adds no name, and the comparison then fails on the shorter list.
    static QStringList namesOf(const VkDBObjectList& rows)
    {
        QStringList names;
        for (const VkDBObjectBasePtr& row : rows) {
            // The casts are tried in turn and the first one that fits supplies the name, which
            // lets one helper serve lists of categories, of content items and of files.
            if (VkDBCategoriesTable* category = tableCast<VkDBCategoriesTable>(row))
                names << category->getCategoryName();
            else if (VkDBContentTable* content = tableCast<VkDBContentTable>(row))
                names << content->getOriginalFilename();
            else if (VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(row))
                names << file->getFilename();
        }
        return names;
    }
};

TEST_F(Categories, EveryWayOfWritingAPathNamesTheSameCategory)
{
    const CategoryPtr hats = find(QStringLiteral("Props/Hats"));
    ASSERT_FALSE(hats.isNull());
    // createdByFind tells an inserted row from one that was already there; the loop below expects
    // false for the same category.
    EXPECT_TRUE(hats->createdByFind());
    EXPECT_EQ(hats->getCategoryPath(), QStringLiteral("/Props/Hats"));
    // Props was never asked for by itself. It exists because creating a path also creates the
    // names above its last one.
    const qint64 props = idOf(QStringLiteral("Props"));
    EXPECT_EQ(hats->getCategoryIDPath(), idPath({props, hats->getRowID()}));

    // These spellings cover doubled, leading and trailing separators, backslashes, blanks around
    // names and letter case. In "Props/ /Hats" the middle name is a single blank, which trims to
    // nothing and is dropped, leaving Props and Hats.
    const char* const spellings[] = {"/Props//Hats/", "Props\\Hats", "\\Props\\Hats\\", " Props / Hats ",
                                     "props/HATS", "Props/ /Hats"};
    for (const char* spelling : spellings) {
        const QString path = QString::fromUtf8(spelling);
        // Create comes first on purpose: a spelling that is not recognised would insert a row,
        // which the id check here and the row count after the loop both notice.
        for (bool create : {true, false}) {
            const CategoryPtr found = find(path, create);
            ASSERT_FALSE(found.isNull()) << spelling << " create " << create;
            EXPECT_EQ(found->getRowID(), hats->getRowID()) << spelling << " create " << create;
            EXPECT_FALSE(found->createdByFind()) << spelling;
            // The path is built from the stored names, so asking for "props/HATS" still answers
            // "/Props/Hats".
            EXPECT_EQ(found->getCategoryPath(), QStringLiteral("/Props/Hats")) << spelling;
        }
    }
    // The wildcards also catch a second row stored with leftovers around its name, such as " Hats
    // ", which an exact comparison would miss.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblCategories\" WHERE \"fldCategoryName\" LIKE '%Hats%';")),
              QStringList{"1"});

    // After splitting and trimming no name is left, and the answer is null even though find may
    // create here. Such a path does not stand for Root.
    for (const char* nothing : {"", "/", "///", "\\", " / "})
        EXPECT_TRUE(find(QString::fromUtf8(nothing)).isNull()) << "'" << nothing << "'";
    EXPECT_TRUE(find(QStringLiteral("Props/NoSuchHat"), false).isNull());
    EXPECT_EQ(idOf(QStringLiteral("Props/NoSuchHat")), 0) << "a look-up creates nothing";

    // The path counts from the top of the tree, not from the row the call is made on. Taken
    // relative to Props, "props\\hats" would mean /Props/Props/Hats, which does not exist.
    const CategoryPtr member = find(QStringLiteral("Props"))->findCategory(QStringLiteral("props\\hats"), false, false);
    ASSERT_FALSE(member.isNull()) << "the member form finds on the row's database";
    EXPECT_EQ(member->getRowID(), hats->getRowID());
    VkDBCategoriesTable rootRow;
    rootRow.setDB(db());
    rootRow.setRowID(1);
    EXPECT_EQ(rootRow.getCategoryPath(), QString());
    EXPECT_EQ(rootRow.getCategoryIDPath(), idPath({}));
}

TEST_F(Categories, NamesWithQuotesAreStoredExactlyAsWritten)
{
    // Split at its slashes this gives three names. The middle one holds a doubled single quote
    // that must stay doubled, and the last one would end a carelessly built statement early.
    const QString path = QStringLiteral("Kid's/O''Brien \"Hats\"/x'); DROP TABLE \"tblCategories\"; --");
    const CategoryPtr created = find(path);
    ASSERT_FALSE(created.isNull()) << "the path with quotes was created";
    EXPECT_EQ(created->getCategoryPath(), QLatin1Char('/') + path);
    EXPECT_EQ(stored(created->getRowID()),
              QStringLiteral("x'); DROP TABLE \"tblCategories\"; --|false|false|0"));
    // The look-up puts the names into a search instead of an insert, so it checks the quoting of
    // that statement separately.
    const CategoryPtr again = find(path, false);
    ASSERT_FALSE(again.isNull()) << "the stored path is found again";
    EXPECT_EQ(again->getRowID(), created->getRowID());
}

// Each tree table's path finder: written as a literal of the path call, an unpaired
// surrogate would be stored as "?" and a NUL would cut the call short.
TEST_F(Categories, APathHoldingTextNoRowCanHoldFindsAndCreatesNothing)
{
    // Each entry pairs a table with its finder, reduced to found or not found, so one loop can
    // test three finders that return different row types.
    const struct
    {
        const char* table;
        std::function<bool(const QString&, bool)> finds;
    } finders[] = {
        {"tblCategories", [](const QString& path, bool create) { return !find(path, create).isNull(); }},
        {"tblCompatibilityBase",
         [](const QString& path, bool create) {
             return !VkDBCompatibilityBaseTable::findCompatibilityBase(db(), path, create).isNull();
         }},
        {"tblContentFolders",
         [](const QString& path, bool create) {
             return !VkDBContentFoldersTable::findContentFolder(db(), QLatin1Char('/') + path, create).isNull();
         }},
    };
    // 0xDC00 is the second half of a surrogate pair with no first half before it. The NUL sits
    // inside the name, and because a QString keeps its own length the "x" after it still belongs
    // to the text.
    const struct
    {
        QString name;
        const char* reason;
    } names[] = {
        {QStringLiteral("Bad") + QChar(0xDC00), "Text holds an unpaired UTF-16 surrogate, which cannot be stored"},
        {QStringLiteral("Nul") + QChar(0) + QStringLiteral("x"), "Text holds a NUL character, which cannot be stored"},
    };
    for (const auto& finder : finders) {
        const QString rows = QStringLiteral("SELECT count(*) FROM \"%1\";").arg(QLatin1String(finder.table));
        // A stored first name, so that a look-up reaches the name that cannot be stored.
        ASSERT_TRUE(finder.finds(QStringLiteral("Good"), true)) << finder.table;
        for (const auto& name : names) {
            for (const bool create : {true, false}) {
                SCOPED_TRACE(std::string(finder.table) + (create ? " with create" : " without create"));
                // The count is taken afresh for each pass, after "Good" exists, so any difference
                // comes from this one call.
                const QStringList before = sql(rows);
                // Emptied first, so that the message found below was reported by this call and not
                // by an earlier pass with the same name.
                capture().clear();
                // The name that cannot be stored stands between a stored one and "Below". Neither
                // it nor the name after it may leave a row, whether or not creating is allowed.
                EXPECT_FALSE(finder.finds(QStringLiteral("Good/") + name.name + QStringLiteral("/Below"), create));
                EXPECT_EQ(sql(rows), before) << "rows were written";
                EXPECT_FALSE(capture().hostMessages().filter(QLatin1String(name.reason)).isEmpty())
                    << capture().dump();
            }
        }
    }
}

TEST_F(Categories, AStubOrAMissingRowBuildsItsPathFromTheServer)
{
    const CategoryPtr deep = find(QStringLiteral("Deep/A/B/C"));
    ASSERT_FALSE(deep.isNull());
    CategoryPtr stub(new VkDBCategoriesTable);
    stub->setDB(db());
    stub->setRowID(deep->getRowID());
    // The path is asked for before the name: this call reads the chain from the server and fills
    // the stub on the way, so the name check that follows needs no fetch of its own.
    EXPECT_EQ(stub->getCategoryPath(), QStringLiteral("/Deep/A/B/C"));
    EXPECT_EQ(stub->getCategoryName(), QStringLiteral("C")) << "the stub was filled by its hierarchy fetch";
    EXPECT_EQ(stub->getCategoryIDPath(),
              idPath({idOf(QStringLiteral("Deep")), idOf(QStringLiteral("Deep/A")), idOf(QStringLiteral("Deep/A/B")),
                      deep->getRowID()}));

    // A row object whose id has no stored row. Both its paths are empty, which sets it apart from
    // Root, whose id path still holds the leading "Categories".
    CategoryPtr missing(new VkDBCategoriesTable);
    missing->setDB(db());
    missing->setRowID(987654);
    EXPECT_EQ(missing->getCategoryPath(), QString());
    EXPECT_TRUE(missing->getCategoryIDPath().isEmpty());
    VkDBCategoriesTable unsaved;
    EXPECT_TRUE(unsaved.getCategoryIDPath().isEmpty());
    CategoryPtr root(new VkDBCategoriesTable);
    root->setDB(db());
    root->setRowID(1);
    EXPECT_FALSE(missing->isChildOfCategory(root.data())) << "a broken chain is below nothing";
    EXPECT_TRUE(stub->isChildOfCategory(root.data()));

    // Without a database nothing answers, Root included.
    root->setDB(nullptr);
    // With a database this same row answers the one-element path, so the empty list shows that the
    // missing database decides, not the id.
    EXPECT_TRUE(root->getCategoryIDPath().isEmpty());
    EXPECT_TRUE(VkDBCategoriesTable::findCategory(nullptr, QStringLiteral("Deep"), false, true).isNull());
    EXPECT_FALSE(root->markAddNew(true));
}

TEST_F(Categories, VendorAndUserPathsCrossWithoutTurningVendorCategoriesBack)
{
    // The user path comes first so that Mix starts out as a user category; otherwise the change to
    // vendor below could not be seen.
    const CategoryPtr user = find(QStringLiteral("Mix/User"));
    ASSERT_FALSE(user.isNull());
    const qint64 mix = idOf(QStringLiteral("Mix"));
    EXPECT_EQ(stored(mix), QStringLiteral("Mix|false|false|0"));

    // The vendor flag spreads over the whole path: the new leaf gets it, and so does the existing
    // Mix above it.
    const CategoryPtr vendor = find(QStringLiteral("Mix/Vendor"), true, true);
    ASSERT_FALSE(vendor.isNull());
    EXPECT_EQ(stored(mix), QStringLiteral("Mix|true|false|0")) << "a vendor path makes the user category a vendor's";
    EXPECT_EQ(stored(vendor->getRowID()), QStringLiteral("Vendor|true|false|0"));
    EXPECT_TRUE(vendor->getCategoryParent()->getIsVendor());

    // A new leaf takes the flag of the call that creates it, so Other is a user category below a
    // vendor parent.
    ASSERT_FALSE(find(QStringLiteral("Mix/Other")).isNull());
    EXPECT_EQ(stored(mix), QStringLiteral("Mix|true|false|0")) << "a user path leaves it a vendor category";
    EXPECT_EQ(stored(idOf(QStringLiteral("Mix/Other"))), QStringLiteral("Other|false|false|0"));

    // Here the leaf itself already exists as a user category, and the vendor path raises it. The
    // look-up after it asks with the vendor flag off and must not lower it again.
    ASSERT_FALSE(find(QStringLiteral("Mix/User"), true, true).isNull());
    EXPECT_EQ(stored(user->getRowID()), QStringLiteral("User|true|false|0"));
    ASSERT_FALSE(find(QStringLiteral("Mix/User"), false, false).isNull());
    EXPECT_EQ(stored(user->getRowID()), QStringLiteral("User|true|false|0"));
}

TEST_F(Categories, UnassignedPathsGiveDefaultToTheVendorAndMarkEverythingBelowIt)
{
    // The odd casing shows two things at once: the special subtree is recognised regardless of
    // case, and rows keep the spelling they were created with, while later look-ups with
    // "Default/Unassigned" still reach them.
    const CategoryPtr foo = find(QStringLiteral("default/UNASSIGNED/Foo/Bar"));
    ASSERT_FALSE(foo.isNull());
    EXPECT_TRUE(foo->createdByFind());
    const qint64 fallback = idOf(QStringLiteral("Default"));
    const qint64 unassigned = idOf(QStringLiteral("Default/Unassigned"));
    // The call asked for a user path, yet Default becomes a vendor category. The unassigned flag
    // starts one level lower, at Unassigned, and goes on to everything made below it.
    EXPECT_EQ(stored(fallback), QStringLiteral("default|true|false|0"));
    EXPECT_EQ(stored(unassigned), QStringLiteral("UNASSIGNED|false|true|0"));
    EXPECT_EQ(stored(idOf(QStringLiteral("Default/Unassigned/Foo"))), QStringLiteral("Foo|false|true|0"));
    EXPECT_EQ(stored(foo->getRowID()), QStringLiteral("Bar|false|true|0"));
    EXPECT_EQ(foo->getCategoryPath(), QStringLiteral("/default/UNASSIGNED/Foo/Bar"));
    EXPECT_TRUE(VkDBCategoriesTable::dbHasUnassignedCategories());

    // A sibling of Unassigned gets neither flag, so lying below Default is not enough to count as
    // unassigned.
    const CategoryPtr notUnassigned = find(QStringLiteral("Default/Elsewhere"));
    ASSERT_FALSE(notUnassigned.isNull());
    EXPECT_EQ(stored(notUnassigned->getRowID()), QStringLiteral("Elsewhere|false|false|0"));

    // createSubCategory takes one name, not a path: the outer blanks go and each separator becomes
    // a dash, so " a/b\\c " makes the single child "a-b-c" and no nested categories.
    const CategoryPtr child = foo->createSubCategory(QStringLiteral(" a/b\\c "), false);
    ASSERT_FALSE(child.isNull());
    EXPECT_EQ(stored(child->getRowID()), QStringLiteral("a-b-c|false|true|0")) << "a sub-category inherits the flag";
    // The call passes the vendor flag, but an existing child is only found and not raised, unlike
    // the path form, which turns a user category into a vendor's.
    EXPECT_EQ(foo->createSubCategory(QStringLiteral("a-b-c"), true)->getRowID(), child->getRowID());
    EXPECT_EQ(stored(child->getRowID()), QStringLiteral("a-b-c|false|true|0")) << "a found child is left as it is";
    EXPECT_TRUE(foo->createSubCategory(QStringLiteral("  "), false).isNull());

}

TEST_F(Categories, ContentLeavesTheUnassignedSubtreeWhenItGetsARealCategory)
{
    const CategoryPtr waiting = find(QStringLiteral("Default/Unassigned/Waiting"));
    ASSERT_FALSE(waiting.isNull());
    const qint64 fallback = idOf(QStringLiteral("Default"));
    const qint64 unassigned = idOf(QStringLiteral("Default/Unassigned"));
    const VkCMSSharedPointer<VkDBContentTable> item = newContent(QStringLiteral("waiting"), true);
    ASSERT_TRUE(waiting->addContent(item.data(), false));
    EXPECT_EQ(newCount(waiting->getRowID()), 1);
    EXPECT_EQ(newCount(unassigned), 1);

    const CategoryPtr real = find(QStringLiteral("Real/Shelf"));
    // Not new, so linking it leaves every count alone and the numbers below concern the waiting
    // item only.
    const VkCMSSharedPointer<VkDBContentTable> placed = newContent(QStringLiteral("placed"), false);
    ASSERT_TRUE(real->addContent(placed.data(), false));
    EXPECT_FALSE(waiting->addContent(placed.data(), false)) << "content with a category is never unassigned";
    // The one link left is that of the waiting item, so the refused call did not add a link for
    // the placed one.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblCategoriesContent\" WHERE \"fldCategory\" = %1;")
                      .arg(waiting->getRowID())),
              QStringList{"1"});

    capture().clear();
    // One call does several things: it links the item to Shelf, drops its link to Waiting, prunes
    // Waiting, then prunes Unassigned, which has nothing left below it, and takes the item out of
    // Default's count.
    ASSERT_TRUE(real->addContent(item.data(), true));
    EXPECT_EQ(stored(waiting->getRowID()), QString()) << "the empty unassigned category is pruned";
    EXPECT_EQ(stored(unassigned), QString()) << "and so is Unassigned once it is empty";
    // Sections 1 to 2 are the vendor and unassigned flags: "Default|true|false|0" gives
    // "true|false". Name and count are left out, and the count has its own check next.
    EXPECT_EQ(stored(fallback).section(QLatin1Char('|'), 1, 2), QStringLiteral("true|false")) << "Default stays";
    EXPECT_EQ(newCount(fallback), 0) << "the new item left the counts of the pruned chain";
    EXPECT_EQ(newCount(real->getRowID()), 1);
    EXPECT_TRUE(capture().categoryChanges().contains(idPath({fallback})))
        << "the kept parent is reported to the host; reports: " << capture().categoryChanges().size();
    EXPECT_FALSE(VkDBCategoriesTable::dbHasUnassignedCategories());
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblCategoriesContent\" WHERE \"fldContent\" = %1;")
                      .arg(item->getRowID())),
              QStringList{"1"});
}

TEST_F(Categories, NewCountsMoveOnlyWhenALinkIsMadeOrGoes)
{
    const CategoryPtr hats = find(QStringLiteral("Shop/Hats"));
    ASSERT_FALSE(hats.isNull());
    const qint64 shop = idOf(QStringLiteral("Shop"));
    // Root counts the new items of the whole tree, so the steps below are measured as a difference
    // from this value.
    const int rootBefore = newCount(1);
    const VkCMSSharedPointer<VkDBContentTable> fresh = newContent(QStringLiteral("fresh"), true);
    const VkCMSSharedPointer<VkDBContentTable> old = newContent(QStringLiteral("old"), false);

    // The expected value is the count after the step, not the change it makes. Each step starts
    // from what the one before left behind, so the order of the table matters.
    struct Step
    {
        const char* what;
        std::function<bool()> run;
        int expected;
    };
    // The count runs 1, 1, 1, 0, 0, 1, 1. Repeating an add or a removal succeeds without counting
    // twice, the old item never counts, and the last step succeeds although it finds no vendor
    // link to remove.
    const Step steps[] = {
        {"adding a new item", [&] { return hats->addContent(fresh.data(), false); }, 1},
        {"adding it again, now as the vendor's", [&] { return hats->addContent(fresh.data(), true); }, 1},
        {"adding an item that is not new", [&] { return hats->addContent(old.data(), false); }, 1},
        {"removing the new item", [&] { return hats->removeContent(fresh.data()); }, 0},
        {"removing it again", [&] { return hats->removeContent(fresh.data()); }, 0},
        {"adding it back", [&] { return hats->addContent(fresh.data(), true); }, 1},
        {"removing it as a vendor link when it is the user's",
         [&] { return hats->removeContentIfVendor(old.data()); }, 1},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(step.run()) << step.what;
        EXPECT_EQ(newCount(hats->getRowID()), step.expected) << step.what;
        EXPECT_EQ(newCount(shop), step.expected) << step.what;
        // The same number must arrive at all three levels: with 1 expected, Hats and Shop hold 1
        // and Root holds one more than before.
        EXPECT_EQ(newCount(1), rootBefore + step.expected) << step.what;
    }
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldIsVendor\" FROM \"tblCategoriesContent\" WHERE \"fldContent\" = %1;")
                      .arg(fresh->getRowID())),
              QStringList{"t"})
        << "the link made again after its removal carries the new flag";
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblCategoriesContent\" WHERE \"fldContent\" = %1;")
                      .arg(old->getRowID())),
              QStringList{"1"})
        << "a user link is no vendor link";

    EXPECT_TRUE(hats->getHasContent());
    EXPECT_FALSE(hats->getHasSubCategories());
    // Shop has Hats below it but no link of its own, so getHasContent looks at direct links only
    // and not at the subtree.
    VkCMSSharedPointer<VkDBCategoriesTable> shopRow(hats->getCategoryParent());
    EXPECT_TRUE(shopRow->getHasSubCategories());
    EXPECT_FALSE(shopRow->getHasContent());
    EXPECT_EQ(namesOf(hats->getContent()), (QStringList{"fresh.vx", "old.vx"}));
    // Only the fresh item gets a file. The old one is linked as well but has none, so the list of
    // files is shorter than the list of items.
    newFile(fresh, QStringLiteral("freshfile"));
    EXPECT_EQ(namesOf(hats->getContentInstances()), QStringList{"freshfile.vx"});
    EXPECT_EQ(namesOf(shopRow->getSubCategories()), QStringList{"Hats"});

    // A vendor link goes as a vendor link, and counts its new item out.
    EXPECT_TRUE(hats->removeContentIfVendor(fresh.data()));
    EXPECT_EQ(newCount(hats->getRowID()), 0) << "the removed vendor link of the new item still counts it";
    EXPECT_EQ(namesOf(hats->getContent()), QStringList{"old.vx"});
}

TEST_F(Categories, FileFormsActOnTheFilesContentItem)
{
    const CategoryPtr shelf = find(QStringLiteral("Files/Shelf"));
    const VkCMSSharedPointer<VkDBContentTable> item = newContent(QStringLiteral("filed"), true);
    const VkCMSSharedPointer<VkDBContentInstanceTable> file = newFile(item, QStringLiteral("filed"));
    // The file as a host gets it back: a row id, with its content item only a stub.
    VkCMSSharedPointer<VkDBContentInstanceTable> stub(new VkDBContentInstanceTable);
    stub->setDB(db());
    stub->setRowID(file->getRowID());
    ASSERT_TRUE(shelf->addContent(stub.data(), false));
    EXPECT_EQ(newCount(shelf->getRowID()), 1) << "the stub's item was read to learn that it is new";
    ASSERT_TRUE(shelf->removeContent(stub.data()));
    EXPECT_EQ(newCount(shelf->getRowID()), 0);
    // addContent takes items as well as files, so the null pointer needs a type to say which form
    // is meant.
    EXPECT_FALSE(shelf->addContent(static_cast<VkDBContentInstanceTable*>(nullptr), false));
    // Without an id or a database there is no file to read, so no content item can be found and
    // the call fails.
    VkCMSSharedPointer<VkDBContentInstanceTable> unsaved(new VkDBContentInstanceTable);
    EXPECT_FALSE(shelf->removeContent(unsaved.data()));
}

TEST_F(Categories, MovingASubtreeMovesItsNewCountsAndWritesOnlyItsParent)
{
    const CategoryPtr hats = find(QStringLiteral("From/Hats"));
    const CategoryPtr to = find(QStringLiteral("To/Here"));
    const qint64 from = idOf(QStringLiteral("From"));
    const qint64 toTop = idOf(QStringLiteral("To"));
    const VkCMSSharedPointer<VkDBContentTable> item = newContent(QStringLiteral("moved"), true);
    // The item goes into Small, so the 1 that Hats and From show comes up from a descendant and
    // has to travel with the subtree when Hats moves.
    ASSERT_TRUE(hats->createSubCategory(QStringLiteral("Small"), false)->addContent(item.data(), false));
    // Taken after the item was linked, so Root already counts it and must show the same number
    // after the move.
    const int rootBefore = newCount(1);
    ASSERT_EQ(newCount(hats->getRowID()), 1);
    ASSERT_EQ(newCount(from), 1);

    // What a host may hold: a row with only its id, whose name and count in memory are empty.
    CategoryPtr stub(new VkDBCategoriesTable);
    stub->setDB(db());
    stub->setRowID(hats->getRowID());
    // From loses the 1, Here and To gain it. The stub holds neither name nor count, so writing the
    // whole row from it would blank the name and reset the count.
    ASSERT_TRUE(to->addSubCategory(stub.data()));
    EXPECT_EQ(stored(hats->getRowID()), QStringLiteral("Hats|false|false|1")) << "name and count were kept";
    EXPECT_EQ(newCount(from), 0);
    EXPECT_EQ(newCount(to->getRowID()), 1);
    EXPECT_EQ(newCount(toTop), 1);
    EXPECT_EQ(newCount(1), rootBefore) << "Root is above both places";
    // Small is reached by the new path although the move concerned Hats only, because it still
    // hangs from Hats.
    EXPECT_EQ(find(QStringLiteral("To/Here/Hats/Small"), false).isNull(), false);
    EXPECT_EQ(stub->getCategoryPath(), QStringLiteral("/To/Here/Hats"));

    // Into the unassigned subtree and out of it: the moved subtree takes the new parent's flag.
    const CategoryPtr parking = find(QStringLiteral("Default/Unassigned/Parking"));
    ASSERT_TRUE(parking->addSubCategory(stub.data()));
    // Small is checked rather than Hats, to show that the flag reaches the whole subtree and not
    // only the moved row.
    EXPECT_EQ(stored(idOf(QStringLiteral("Default/Unassigned/Parking/Hats/Small"))),
              QStringLiteral("Small|false|true|1"));
    ASSERT_TRUE(to->addSubCategory(stub.data()));
    EXPECT_EQ(stored(idOf(QStringLiteral("To/Here/Hats/Small"))), QStringLiteral("Small|false|false|1"));
    EXPECT_EQ(stored(parking->getRowID()), QString()) << "the unassigned parent left empty is pruned";
    // Expecting 0 also shows that Default survived the pruning: a removed Default would give id 0
    // and a count of -1.
    EXPECT_EQ(newCount(idOf(QStringLiteral("Default"))), 0);
}

TEST_F(Categories, AMoveThatWouldMakeACycleIsRefusedAndWritesNothing)
{
    const CategoryPtr alpha = find(QStringLiteral("Alpha"));
    const CategoryPtr beta = find(QStringLiteral("Alpha/Beta"));
    // The name begins with the whole of "Alpha", so comparing paths as plain text would wrongly
    // place it below Alpha.
    const CategoryPtr alpha2 = find(QStringLiteral("Alpha2"));
    VkDBCategoriesTable root;
    root.setDB(db());
    root.setRowID(1);
    // The pointers are borrowed from the shared pointers and from the root object above, which
    // outlive the loop.
    struct Case
    {
        const char* what;
        VkDBCategoriesTable* parent;
        VkDBCategoriesTable* moved;
    };
    const Case refused[] = {{"an ancestor below its descendant", beta.data(), alpha.data()},
                            {"a category below itself", alpha.data(), alpha.data()},
                            {"Root", alpha.data(), &root},
                            {"nothing", alpha.data(), nullptr}};
    for (const Case& c : refused) {
        EXPECT_FALSE(c.parent->addSubCategory(c.moved)) << c.what;
    }
    CategoryPtr missing(new VkDBCategoriesTable);
    missing->setDB(db());
    missing->setRowID(987654);
    EXPECT_FALSE(alpha->addSubCategory(missing.data())) << "a missing row is not moved";
    // After all the refusals Beta must still be in its place, both in its own object and by a
    // look-up from the top.
    EXPECT_EQ(beta->getCategoryPath(), QStringLiteral("/Alpha/Beta"));
    EXPECT_EQ(idOf(QStringLiteral("Alpha/Beta")), beta->getRowID());

    EXPECT_FALSE(alpha2->isChildOfCategory(alpha.data())) << "/Alpha2 is not below /Alpha";
    EXPECT_TRUE(beta->isChildOfCategory(alpha.data()));
    EXPECT_TRUE(beta->isChildOfCategory(beta.data()));
    EXPECT_TRUE(beta->isChildOfCategory(&root));
    EXPECT_FALSE(beta->isChildOfCategory(nullptr));
    // A permitted move closes the test, showing that the refusals did not leave the objects or the
    // tree unable to move anything.
    EXPECT_TRUE(alpha->addSubCategory(alpha2.data()));
    EXPECT_EQ(alpha2->getCategoryPath(), QStringLiteral("/Alpha/Alpha2"));
}

// A host holds the categories it read (a tree view, for minutes): a write through such a
// copy keeps the count and the place the category has as stored, and a move through one is
// decided from the stored tree.
TEST_F(Categories, CopiesReadEarlierWriteBackNeitherACountNorAPlaceAndCloseNoLoop)
{
    // Both objects are read while Hats lies below Shop with a count of 0. The lines below change
    // the stored count through b and the stored place through a third object, and this one learns
    // of neither.
    const CategoryPtr a = find(QStringLiteral("Shop/Hats"));
    const CategoryPtr b = find(QStringLiteral("Shop/Hats"));
    const CategoryPtr other = find(QStringLiteral("Other"));
    const qint64 shop = idOf(QStringLiteral("Shop"));
    const int rootBefore = newCount(1);
    ASSERT_TRUE(b->addContent(newContent(QStringLiteral("worn"), true).data(), false));
    ASSERT_TRUE(find(QStringLiteral("Other"))->addSubCategory(find(QStringLiteral("Shop/Hats")).data()));

    // The name is the only thing changed on purpose. Writing back everything the object holds
    // would also restore a count of 0 and Shop as the parent.
    a->setCategoryName(QStringLiteral("Caps"));
    ASSERT_TRUE(a->update());
    EXPECT_EQ(stored(a->getRowID()), QStringLiteral("Caps|false|false|1")) << "the copy wrote its count back";
    EXPECT_EQ(idOf(QStringLiteral("Other/Caps")), a->getRowID()) << "the copy moved the category back";
    EXPECT_EQ(newCount(shop), 0);
    EXPECT_EQ(newCount(other->getRowID()), 1);
    EXPECT_EQ(newCount(1), rootBefore + 1);

    const CategoryPtr inner = find(QStringLiteral("Outer/Inner"));
    const CategoryPtr third = find(QStringLiteral("Third"));
    // Asking for the path now makes the object read its chain while Outer still lies directly
    // below Root, so it holds an outdated chain once Outer has moved.
    ASSERT_EQ(inner->getCategoryPath(), QStringLiteral("/Outer/Inner"));
    ASSERT_TRUE(find(QStringLiteral("Third"))->addSubCategory(find(QStringLiteral("Outer")).data()));
    // In the object's own chain Third is no ancestor and the move looks harmless. The stored tree
    // is Third, Outer, Inner, so the move would close a loop.
    EXPECT_FALSE(inner->addSubCategory(third.data())) << "Third moved below its own descendant";
    EXPECT_EQ(idOf(QStringLiteral("Third/Outer/Inner")), inner->getRowID()) << "the tree no longer reaches Inner";
}

// The same copies written back as a list, through a row or through the database: each keeps
// the count and the place its category has as stored, and shows them once written.
TEST_F(Categories, ListsOfCopiesReadEarlierWriteBackNeitherACountNorAPlace)
{
    for (ManyRowWrite form : manyRowWrites()) {
        SCOPED_TRACE(nameOf(form));
        // Gives each write form names of its own, so no pass meets rows of another. arg replaces
        // every %1 in the text: with n as 2, "LA%1/LB%1" becomes "LA2/LB2".
        const QString n = QString::number(int(form));
        // Root > LA > LB, and a host's copy of LB; then LB goes to Root and LA below LB.
        const CategoryPtr lb = find(QStringLiteral("LA%1/LB%1").arg(n));
        const qint64 la = idOf(QStringLiteral("LA%1").arg(n));
        const CategoryPtr root = treeRoot<VkDBCategoriesTable>();
        root->setDB(db());
        ASSERT_TRUE(root->addSubCategory(find(QStringLiteral("LA%1/LB%1").arg(n)).data()));
        // The stored order is now LB above LA, while the first copy still believes LA to be its
        // parent. Writing that parent back would make the two each other's parent and cut both off
        // from Root.
        ASSERT_TRUE(find(QStringLiteral("LB%1").arg(n))->addSubCategory(find(QStringLiteral("LA%1").arg(n)).data()));
        // A copy read while its item was new, written back after the item was marked seen.
        const CategoryPtr counted = find(QStringLiteral("Counted%1").arg(n));
        const VkCMSSharedPointer<VkDBContentTable> item = newContent(QStringLiteral("listed%1").arg(n), true);
        ASSERT_TRUE(counted->addContent(item.data(), false));
        const CategoryPtr countedCopy = find(QStringLiteral("Counted%1").arg(n));
        ASSERT_EQ(countedCopy->getNewCount(), 1);
        // Marking goes through a separate object, so the stored count falls to 0 while the copy
        // read before still says 1.
        ASSERT_TRUE(copyOf(item)->markNew(false));
        ASSERT_EQ(newCount(counted->getRowID()), 0);

        // Changing a flag gives both copies something to write; the same call must then carry the
        // flag without the outdated count or parent.
        lb->setIsVendor(true);
        countedCopy->setIsVendor(true);
        ASSERT_TRUE(updateMany(form, db(), {lb.data(), countedCopy.data()})) << capture().dump();
        EXPECT_EQ(stored(lb->getRowID()), QStringLiteral("LB%1|true|false|0").arg(n));
        EXPECT_EQ(idOf(QStringLiteral("LB%1").arg(n)), lb->getRowID()) << "the copy moved LB back below LA";
        EXPECT_EQ(idOf(QStringLiteral("LB%1/LA%1").arg(n)), la) << "the tree no longer reaches LA";
        // The stored values also have to reach the objects in the list, so a host that goes on
        // using them sees the real place and count.
        EXPECT_EQ(lb->getCategoryPath(), QStringLiteral("/LB%1").arg(n)) << "the copy does not show its stored place";
        EXPECT_EQ(stored(counted->getRowID()), QStringLiteral("Counted%1|true|false|0").arg(n))
            << "the copy wrote its count back";
        EXPECT_EQ(countedCopy->getNewCount(), 0) << "the copy does not show its stored count";
        EXPECT_FALSE(countedCopy->getIsDirty());
    }
}

// A list that names a category removed meanwhile writes nothing; the removed category's copy
// stored again as it was read comes back counting no item, for it has none, and its parent's
// count stays right.
TEST_F(Categories, ARemovedCategorysCopyFailsItsListAndComesBackCountingNothing)
{
    for (ManyRowWrite form : manyRowWrites()) {
        SCOPED_TRACE(nameOf(form));
        const QString n = QString::number(int(form));
        const CategoryPtr gone = find(QStringLiteral("Keep%1/Gone%1").arg(n));
        const qint64 keep = idOf(QStringLiteral("Keep%1").arg(n));
        ASSERT_TRUE(gone->addContent(newContent(QStringLiteral("removed%1").arg(n), true).data(), false));
        // Read while the item is linked, so the copy keeps a count of 1 after the category and its
        // link are gone.
        const CategoryPtr goneCopy = find(QStringLiteral("Keep%1/Gone%1").arg(n));
        const CategoryPtr other = find(QStringLiteral("Other%1").arg(n));
        ASSERT_EQ(goneCopy->getNewCount(), 1);
        ASSERT_TRUE(gone->removeObj());
        ASSERT_EQ(newCount(keep), 0);

        capture().clear();
        other->setIsVendor(true);
        goneCopy->setIsVendor(true);
        // The valid category comes first in the list, so the failure is met after a row that could
        // have been written, and that row must be undone too.
        EXPECT_FALSE(updateMany(form, db(), {other.data(), goneCopy.data()}));
        EXPECT_EQ(stored(other->getRowID()), QStringLiteral("Other%1|false|false|0").arg(n))
            << "part of the list was written";
        // The whole log is compared, so the failing list must report the missing row once and
        // nothing else.
        EXPECT_EQ(capture().loggedMessages(),
                  QStringList{QStringLiteral("db update all error: No row to update in tblCategories with id: %1")
                                  .arg(goneCopy->getRowID())});
        EXPECT_EQ(stored(goneCopy->getRowID()), QString());

        // The copy is stored under its old id with the name and vendor flag it holds. Its count of
        // 1 is not taken over, because the link it stood for went with the removal.
        ASSERT_TRUE(insertMany(form, db(), {goneCopy.data()}, true)) << capture().dump();
        EXPECT_EQ(stored(goneCopy->getRowID()), QStringLiteral("Gone%1|true|false|0").arg(n))
            << "the category came back with the count of the item it lost";
        EXPECT_EQ(goneCopy->getNewCount(), 0);
        EXPECT_EQ(newCount(keep), 0);
    }
}

// A category removed meanwhile, or an id never stored, counts nothing, and says so.
TEST_F(Categories, CountingACategoryThatIsNotStoredFails)
{
    const CategoryPtr gone = find(QStringLiteral("Uncounted/Gone"));
    const qint64 parent = idOf(QStringLiteral("Uncounted"));
    const CategoryPtr copy = find(QStringLiteral("Uncounted/Gone"));
    ASSERT_TRUE(gone->removeObj());
    CategoryPtr neverStored(new VkDBCategoriesTable);
    neverStored->setDB(db());
    // An id far above the one just handed out, standing for a category that never had a row, next
    // to the copy whose row was removed.
    neverStored->setRowID(copy->getRowID() + 1000);
    const int rootBefore = newCount(1);
    // Both directions are tried, since counting an item in and counting one out must each report
    // that there was no row to change.
    for (const CategoryPtr& category : {copy, neverStored}) {
        EXPECT_FALSE(category->markAddNew(true)) << "category " << category->getRowID();
        EXPECT_FALSE(category->markAddNew(false)) << "category " << category->getRowID();
    }
    EXPECT_EQ(newCount(parent), 0);
    EXPECT_EQ(newCount(1), rootBefore);
}

// Another host on the same catalogue moves Alpha below Gamma while this one moves Gamma below
// Beta, each deciding before the other committed: the second move must wait for the first and
// then see the loop it would close.
TEST_F(Categories, AMoveWaitsForAnotherSessionsMoveAndRefusesTheLoopTheyWouldClose)
{
    const CategoryPtr beta = find(QStringLiteral("Alpha/Beta"));
    const CategoryPtr gamma = find(QStringLiteral("Gamma"));
    const qint64 alpha = idOf(QStringLiteral("Alpha"));
    TestConnection other(shared->serverDatabase().url());
    // The transaction holds its row locks until commit. Up to then the other connection can
    // neither see the new parent nor change the locked rows.
    pqxx::work otherMove(other);
    // The other host's move, as this connector makes it: the tree's Root row first.
    otherMove.exec("UPDATE \"tblCategories\" SET \"fldCategoryParent\" = \"fldCategoryParent\" WHERE \"RecID\" = 1;");
    // With this Gamma is above Alpha and so above Beta, but only inside the open transaction; the
    // other session still reads the old tree.
    otherMove.exec("UPDATE \"tblCategories\" SET \"fldCategoryParent\" = " + std::to_string(gamma->getRowID())
                   + " WHERE \"RecID\" = " + std::to_string(alpha) + ";");

    // -1 means the mover has not answered, 0 that the move was refused and 1 that it was made, so
    // the waiting loop can tell an answer from none.
    std::atomic<int> answer{-1};
    // The move runs in a thread because it is expected to block on the open transaction, which
    // this thread has to commit. Nothing before the join may leave the test early, as destroying a
    // thread that was not joined ends the process.
    std::thread mover([&] { answer = beta->addSubCategory(gamma.data()) ? 1 : 0; });
    const QByteArray admin = SharedTestServer::instance()->adminUrl(shared->serverDatabase().name());
    // Waits until a session is seen waiting for a lock or the mover has answered, for 500 rounds
    // of 10 ms, about five seconds plus the queries. The polling uses a connection of its own,
    // since the mover is busy on the test's.
    for (int waited = 0; waited < 500 && answer < 0; ++waited) {
        if (queryColumn(admin, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock';"))
                .value(0) == QLatin1String("1"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The commit has to come before the join: the mover waits for these locks, and joining first
    // would leave both threads waiting for each other.
    otherMove.commit();
    mover.join();

    EXPECT_EQ(answer, 0) << "the move closed a loop with the other session's";
    EXPECT_EQ(idOf(QStringLiteral("Gamma/Alpha/Beta")), beta->getRowID()) << "the tree no longer reaches Beta";
}

// A copy read while the category lay in the unassigned subtree does not prune it once another
// object moved it out: it is the user's category now.
TEST_F(Categories, ACategoryMovedOutOfTheUnassignedSubtreeIsNotPrunedThroughACopy)
{
    const CategoryPtr copy = find(QStringLiteral("Default/Unassigned/Drawer"));
    ASSERT_TRUE(copy->getIsUnassigned());
    // The item is not new, so the count stays 0 throughout and the stored text shows only the
    // change of the unassigned flag.
    const VkCMSSharedPointer<VkDBContentTable> item = newContent(QStringLiteral("drawn"), false);
    ASSERT_TRUE(copy->addContent(item.data(), false));
    ASSERT_TRUE(find(QStringLiteral("Kept"))->addSubCategory(find(QStringLiteral("Default/Unassigned/Drawer")).data()));
    ASSERT_EQ(stored(copy->getRowID()), QStringLiteral("Drawer|false|false|0"));

    // This empties the category through a copy that was read as unassigned. The stored flag is
    // false by now, and that is the one that must decide about pruning.
    ASSERT_TRUE(copy->removeContent(item.data()));
    EXPECT_EQ(stored(copy->getRowID()), QStringLiteral("Drawer|false|false|0"))
        << "the emptied category was pruned as if it were still unassigned";
    EXPECT_EQ(idOf(QStringLiteral("Kept/Drawer")), copy->getRowID());
}

// Whether a link counts is read from the item as stored, not from a copy the caller holds.
TEST_F(Categories, ALinkCountsTheItemAsStoredNotAsACopyHoldsIt)
{
    const CategoryPtr hats = find(QStringLiteral("Counted/Hats"));
    const qint64 counted = idOf(QStringLiteral("Counted"));
    // heldNew is the flag the copy reads, storedNew the one written afterwards through the
    // original object. They differ in both cases, so the count shows which of the two was used.
    const struct
    {
        const char* what;
        bool heldNew;
        bool storedNew;
    } cases[] = {{"a copy read before the item was marked new", false, true},
                 {"a copy read before the item was marked seen", true, false}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The number goes up before use, giving the items separate names, copied1 and copied2.
        const VkCMSSharedPointer<VkDBContentTable> item = newContent(QStringLiteral("copied%1").arg(++number), c.heldNew);
        const VkCMSSharedPointer<VkDBContentTable> copy = copyOf(item);
        ASSERT_TRUE(item->markNew(c.storedNew));
        const int expected = c.storedNew ? 1 : 0;
        ASSERT_TRUE(hats->addContent(copy.data(), false));
        EXPECT_EQ(newCount(hats->getRowID()), expected);
        EXPECT_EQ(newCount(counted), expected);
        // The removal must go by the stored flag as well. Going by the held one, the first case
        // would leave the count at 1 and the second would take away an item that was never
        // counted.
        ASSERT_TRUE(hats->removeContent(copy.data()));
        EXPECT_EQ(newCount(hats->getRowID()), 0);
        EXPECT_EQ(newCount(counted), 0);
    }
}

TEST_F(Categories, RemovingACategoryTakesItsCountFromTheAncestors)
{
    const CategoryPtr hats = find(QStringLiteral("Gone/Hats"));
    const qint64 gone = idOf(QStringLiteral("Gone"));
    const VkCMSSharedPointer<VkDBContentTable> first = newContent(QStringLiteral("first"), true);
    const VkCMSSharedPointer<VkDBContentTable> second = newContent(QStringLiteral("second"), true);
    ASSERT_TRUE(hats->addContent(first.data(), false));
    // The server refuses to delete a category of this name. Placed below Hats, it makes the
    // removal of the whole subtree fail, not just that of one row.
    ASSERT_TRUE(hats->createSubCategory(QStringLiteral("Locked"), false)->addContent(second.data(), false));
    const int rootBefore = newCount(1);
    ASSERT_EQ(newCount(gone), 2);

    capture().clear();
    EXPECT_FALSE(hats->removeObj()) << "the server refused to delete the subtree";
    EXPECT_EQ(newCount(gone), 2) << "a failed removal moves no count";
    EXPECT_EQ(newCount(1), rootBefore);
    EXPECT_EQ(stored(hats->getRowID()), QStringLiteral("Hats|false|false|2"));

    // Renaming by plain SQL lifts the refusal without going through any category object, so the
    // counts are as the failed removal left them.
    sql(QStringLiteral("UPDATE \"tblCategories\" SET \"fldCategoryName\" = 'Unlocked' WHERE \"fldCategoryName\" = "
                       "'Locked'; SELECT 1;"));
    // Kept aside so that the check below does not depend on what the object holds once its row is
    // gone.
    const qint64 hatsID = hats->getRowID();
    EXPECT_TRUE(hats->removeObj());
    EXPECT_EQ(stored(hatsID), QString());
    EXPECT_EQ(newCount(gone), 0);
    // Both items counted in Root, one directly in Hats and one in the sub-category, so the removal
    // takes off 2.
    EXPECT_EQ(newCount(1), rootBefore - 2);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblCategoriesContent\" WHERE \"fldContent\" IN (%1, %2);")
                      .arg(first->getRowID())
                      .arg(second->getRowID())),
              QStringList{"0"});

    VkDBCategoriesTable root;
    root.setDB(db());
    root.setRowID(1);
    EXPECT_FALSE(root.removeObj());
    VkDBCategoriesTable unsaved;
    unsaved.setDB(db());
    EXPECT_FALSE(unsaved.removeObj());
    // The log was emptied before the first removal, so refusing Root and an unsaved row must not
    // add a message of its own.
    EXPECT_EQ(capture().loggedMessages().size(), 1) << "only the refused delete is logged\n" << capture().dump();
}

TEST_F(Categories, AFailedWriteFindsNothingAndLeavesNothingHalfWritten)
{
    const QString before = rowCount(QStringLiteral("tblCategories"));
    // The server refuses the last name. Half and Way come before it on the path, so they would
    // stay behind if the names were not written as one unit.
    EXPECT_TRUE(find(QStringLiteral("Half/Way/Refused")).isNull()) << "through the path function";
    EXPECT_TRUE(find(QStringLiteral("Default/Unassigned/Half/Refused")).isNull()) << "name by name";
    EXPECT_EQ(rowCount(QStringLiteral("tblCategories")), before);
    EXPECT_EQ(idOf(QStringLiteral("Half")), 0);
    // Default is made on the way to the refused name and must go as well, although it is a special
    // category that otherwise stays.
    EXPECT_EQ(idOf(QStringLiteral("Default")), 0);

    const CategoryPtr parent = find(QStringLiteral("Parent"));
    EXPECT_TRUE(parent->createSubCategory(QStringLiteral("Refused"), false).isNull());
    EXPECT_FALSE(parent->getHasSubCategories());

    // The server refuses to delete the link of an item with this name, so the removal fails after
    // the link and its count are in place.
    const VkCMSSharedPointer<VkDBContentTable> locked = newContent(QStringLiteral("Locked"), true);
    ASSERT_TRUE(parent->addContent(locked.data(), false));
    ASSERT_EQ(newCount(parent->getRowID()), 1);
    EXPECT_FALSE(parent->removeContent(locked.data())) << "the server refused to delete the link";
    EXPECT_EQ(newCount(parent->getRowID()), 1) << "a link that stays keeps its count";
    EXPECT_TRUE(parent->getHasContent());
}

TEST_F(Categories, CategoryTreesOfCompatibilityBasesHoldEveryAncestor)
{
    // The vendor path makes Tree a vendor category too, which is why both come before Root in the
    // sorted result.
    const CategoryPtr hats = find(QStringLiteral("Tree/Hats"), true, true);
    const CategoryPtr coats = find(QStringLiteral("Tree/Coats"));
    const VkCMSSharedPointer<VkDBContentTable> item = newContent(QStringLiteral("fits"), false);
    ASSERT_TRUE(hats->addContent(item.data(), false));
    // This item is not in the compatibility base, so Coats must be missing from the result
    // although it shares its parent with Hats.
    ASSERT_TRUE(coats->addContent(newContent(QStringLiteral("other"), false).data(), false));
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> base =
        VkDBCompatibilityBaseTable::findCompatibilityBase(db(), QStringLiteral("Figure/Shape"), true);
    ASSERT_TRUE(base->addContent(item.data(), false));

    // The blanks around the name are trimmed before the base is looked up; the second list, for
    // types, stays empty here.
    const VkDBObjectList rows =
        VkDBCategoriesTable::getCategoriesWithCompatiblityBases({QStringLiteral(" Figure/Shape ")}, QStringList());
    // Vendor categories first, then by parent (Root's none last) and name.
    ASSERT_EQ(namesOf(rows), (QStringList{"Tree", "Hats", "Root"}));
    // The order is Tree, Hats, Root, so Hats must point at row 0 and Tree at row 2. The pointers
    // themselves are compared, as a parent with the same id in another object would not do.
    EXPECT_EQ(tableCast<VkDBCategoriesTable>(rows.at(1))->getCategoryParent(), rows.at(0).data())
        << "the rows are linked to each other";
    EXPECT_EQ(tableCast<VkDBCategoriesTable>(rows.at(0))->getCategoryParent(), rows.at(2).data());

    EXPECT_TRUE(VkDBCategoriesTable::getCategoriesWithCompatiblityBases({QStringLiteral("No/Such")}, QStringList())
                    .isEmpty());
    EXPECT_TRUE(VkDBCategoriesTable::getCategoriesWithCompatiblityBases(QStringList(), {QStringLiteral("Figure")})
                    .isEmpty())
        << "types the manager does not know select nothing";

    VkCMSSharedPointer<VkDBTypeTable> type(new VkDBTypeTable);
    type->setDB(db());
    type->setType(QStringLiteral("Loaded"));
    type->setDefaultLoad(true);
    ASSERT_TRUE(type->insert());
    // Only this item gets the type that loads by default, so the same three categories come back,
    // this time chosen by type and not by base.
    item->setContentType(type->getRowID());
    ASSERT_TRUE(item->update());
    EXPECT_EQ(namesOf(VkDBCategoriesTable::getDefaultLoadCategories()), (QStringList{"Tree", "Hats", "Root"}));
}
} // namespace

// Stands outside the unnamed namespace but can still use its fixture, as names in an unnamed
// namespace remain visible in the rest of the same source file.
TEST_F(Categories, ALinkOfANewItemWhoseCountTheServerRefusesGoesBackWithIt)
{
    const CategoryPtr category = find(QStringLiteral("Uncountable"));
    ASSERT_FALSE(category.isNull());
    const VkCMSSharedPointer<VkDBContentTable> counted = newContent(QStringLiteral("counted"), true);
    // Linked before the trigger exists, so there is a counted link whose removal can be refused
    // later.
    ASSERT_TRUE(category->addContent(counted.data(), false));
    ASSERT_EQ(newCount(category->getRowID()), 1);
    // The trigger rejects any update of the row with this name, and so any change of its count.
    // The link table is not touched, which lets the link be written first and the count fail after
    // it.
    sql(QStringLiteral("CREATE FUNCTION vkcontent.test_refuse_count() RETURNS trigger LANGUAGE plpgsql AS $$ "
                       "BEGIN IF NEW.\"fldCategoryName\" = 'Uncountable' THEN RAISE EXCEPTION 'refused'; END IF; "
                       "RETURN NEW; END $$; CREATE TRIGGER test_refuse_count BEFORE UPDATE ON \"tblCategories\" "
                       "FOR EACH ROW EXECUTE FUNCTION vkcontent.test_refuse_count(); SELECT 1;"));
    const VkCMSSharedPointer<VkDBContentTable> uncounted = newContent(QStringLiteral("uncounted"), true);
    const auto links = [](qint64 content) {
        return sql(QStringLiteral("SELECT count(*) FROM \"tblCategoriesContent\" WHERE \"fldContent\" = %1;")
                       .arg(content))
            .value(0);
    };

    // Writing the link works and counting it does not, so the two have to be undone together. The
    // removal below checks the same from the other side.
    EXPECT_FALSE(category->addContent(uncounted.data(), false)) << "a link whose count failed was reported made";
    EXPECT_EQ(links(uncounted->getRowID()), QStringLiteral("0")) << "the link stayed without its count";
    EXPECT_FALSE(category->removeContent(counted.data())) << "a removal whose count failed was reported done";
    EXPECT_EQ(links(counted->getRowID()), QStringLiteral("1")) << "the link went without its count";
    EXPECT_EQ(newCount(category->getRowID()), 1);

    // The trigger goes first, since PostgreSQL does not drop a function that a trigger still uses.
    // The checks before this use EXPECT, so a failing one still gets here and the trigger does not
    // stay on the table.
    sql(QStringLiteral("DROP TRIGGER test_refuse_count ON \"tblCategories\"; "
                       "DROP FUNCTION vkcontent.test_refuse_count(); SELECT 1;"));
    // The same call on the same objects now works, so the failure left nothing behind in them. The
    // count of 2 is the first item plus this one.
    EXPECT_TRUE(category->addContent(uncounted.data(), false));
    EXPECT_EQ(newCount(category->getRowID()), 2);
}
