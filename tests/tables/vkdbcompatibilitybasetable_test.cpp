// The compatibility-base tree on a real server: paths with filters found and created
// through the generated path function and name by name, refused paths, paths and id paths,
// content links that reach a filter's parents, listings, moves and removal.

#include "manyrowwrites.h"
#include "testcatalogue.h"
#include "testserver.h"
#include "vkdbcompatibilitybasetable.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
typedef VkCMSSharedPointer<VkDBCompatibilityBaseTable> BasePtr;

// The tests judge a change in two ways: find and the methods of the returned rows show what the
// class reports, while stored, rowCount and linkedBases read the tables with plain SQL, so a wrong
// row cannot hide behind a correct object in memory. Row 1 serves as the root of the tree, and
// 987654 as an id that no row has.
class CompatibilityBases : public CatalogueTest
{
protected:
    // Creation is the default, so a bare find(path) writes whatever names are missing. A check
    // that must leave the tree alone has to pass false.
    static BasePtr find(const QString& path, bool create = true)
    {
        return VkDBCompatibilityBaseTable::findCompatibilityBase(db(), path, create);
    }

    // Looks without creating, so asking for an id never adds the base that is asked about. 0
    // stands for a path that leads nowhere.
    static qint64 idOf(const QString& path)
    {
        const BasePtr base = find(path, false);
        return base.isNull() ? 0 : base->getRowID();
    }

    // "name|filter|vendor|parent id" of the stored row, or empty when it is gone.
    static QString stored(qint64 id)
    {
        // The flags come out as the words true and false: a plain base Beta below row 5 reads
        // "Beta|false|false|5".
        const QStringList rows = sql(QStringLiteral("SELECT \"fldCompatibilityBase\" || '|' || \"fldIsFilter\" || '|' "
                                                    "|| \"fldIsVendor\" || '|' || \"fldCompatibilityBaseParent\" FROM "
                                                    "\"tblCompatibilityBase\" WHERE \"RecID\" = %1;")
                                         .arg(id));
        return rows.isEmpty() ? QString() : rows.first();
    }

    static QString rowCount()
    {
        return sql(QStringLiteral("SELECT count(*) FROM \"tblCompatibilityBase\";")).value(0);
    }

    // The bases the content item is linked to, by name.
    static QStringList linkedBases(const VkCMSSharedPointer<VkDBContentTable>& content)
    {
        // Sorted by name, so the result can be compared with a fixed list whatever order the links
        // were written in.
        return sql(QStringLiteral("SELECT b.\"fldCompatibilityBase\" FROM \"tblContentCompatibilityBase\" l JOIN "
                                  "\"tblCompatibilityBase\" b ON b.\"RecID\" = l.\"fldCompatibilityBase\" WHERE "
                                  "l.\"fldContent\" = %1 ORDER BY 1;")
                       .arg(content->getRowID()));
    }

    // Keeps the order of the rows, which lets a caller check sorting as well. The casts are tried
    // in turn because the listings return bases, content items or files through the same list
    // type; a row of another type adds no name, and the comparison then fails on the length.
    static QStringList namesOf(const VkDBObjectList& rows)
    {
        QStringList names;
        for (const VkDBObjectBasePtr& row : rows) {
            if (VkDBCompatibilityBaseTable* base = tableCast<VkDBCompatibilityBaseTable>(row))
                names << base->getCompatibilityBase();
            else if (VkDBContentTable* content = tableCast<VkDBContentTable>(row))
                names << content->getOriginalFilename();
            else if (VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(row))
                names << file->getFilename();
        }
        return names;
    }

    // Sets only the database and the id and reads nothing. A method called on the result has to
    // fetch name, flags and parent itself, which is what the tests using a stub are after.
    static BasePtr stubOf(qint64 id)
    {
        BasePtr stub(new VkDBCompatibilityBaseTable);
        stub->setDB(db());
        stub->setRowID(id);
        return stub;
    }
};

TEST_F(CompatibilityBases, EveryWayOfWritingAPathNamesTheSameBase)
{
    const BasePtr beta = find(QStringLiteral("Alpha/Beta"));
    ASSERT_FALSE(beta.isNull());
    EXPECT_TRUE(beta->createdByFind());
    EXPECT_EQ(beta->getCompatibilityBasePath(), QStringLiteral("/Alpha/Beta"));
    // Alpha was never asked for by itself; finding it without creation shows that the longer path
    // made it on the way.
    const qint64 alpha = idOf(QStringLiteral("Alpha"));
    // The id path runs from the top base down to the row itself and leaves out the root.
    EXPECT_EQ(beta->getCompatibilityBaseIDPath(), (QList<QVariant>{qlonglong(alpha), qlonglong(beta->getRowID())}));
    EXPECT_EQ(stored(beta->getRowID()), QStringLiteral("Beta|false|false|%1").arg(alpha));

    // The spellings cover backslashes, doubled separators, other letter case, and blanks around
    // names. In " Alpha/ /Beta " the middle part is only a blank and counts as empty, so two names
    // remain.
    for (const char* spelling : {"\\Alpha\\Beta\\", "Alpha//Beta", "/alpha/BETA", " Alpha/ /Beta "}) {
        // Both modes must reach the same row: with creation a different spelling must not produce
        // a second Beta, and without it the lookup has to treat the spelling in the same way.
        for (bool create : {true, false}) {
            const BasePtr found = find(QString::fromUtf8(spelling), create);
            ASSERT_FALSE(found.isNull()) << spelling << " create " << create;
            EXPECT_EQ(found->getRowID(), beta->getRowID()) << spelling << " create " << create;
        }
    }
    const BasePtr member = beta->findCompatibilityBase(QStringLiteral("Alpha"), false);
    ASSERT_FALSE(member.isNull()) << "the member form finds on the row's database";
    EXPECT_EQ(member->getRowID(), alpha);
    EXPECT_EQ(member->getCompatibilityBaseIDPath(), QList<QVariant>{qlonglong(alpha)});

    // The root has no path of its own, and a row that does not exist gives the same empty answers
    // instead of an error.
    const BasePtr root = stubOf(1);
    EXPECT_EQ(root->getCompatibilityBasePath(), QString());
    EXPECT_TRUE(root->getCompatibilityBaseIDPath().isEmpty());
    const BasePtr missing = stubOf(987654);
    EXPECT_EQ(missing->getCompatibilityBasePath(), QString());
    EXPECT_TRUE(missing->getCompatibilityBaseIDPath().isEmpty());
}

TEST_F(CompatibilityBases, NamesWithQuotesAreStoredExactlyAsWritten)
{
    // The path splits into Kid's, O''Brien "Figure" and, after the single #, a filter whose name
    // reads like the end of an SQL statement. The doubled quote in O''Brien must stay doubled:
    // quoting that is undone once too often would store O'Brien.
    const QString path = QStringLiteral("/Kid's/O''Brien \"Figure\"#x'); DROP TABLE \"tblCompatibilityBase\"; --");
    const BasePtr created = find(path);
    ASSERT_FALSE(created.isNull()) << "the path with quotes was created";
    EXPECT_EQ(created->getCompatibilityBasePath(), path);
    const BasePtr again = find(path, false);
    ASSERT_FALSE(again.isNull()) << "the stored path is found again";
    EXPECT_EQ(again->getRowID(), created->getRowID());
    // The row is read by SQL as well, since a path built from names held in memory would look
    // right even if the stored text differed.
    const QString row = stored(created->getRowID());
    EXPECT_TRUE(row.startsWith(QStringLiteral("x'); DROP TABLE \"tblCompatibilityBase\"; --|true|")))
        << "expected the last name stored as written and a filter, came " << row.toStdString();
}

TEST_F(CompatibilityBases, FilterPathsAndPathsThatAreRefused)
{
    // The # makes only the name after it a filter; Alpha and Beta before it are created as plain
    // bases.
    const BasePtr gamma = find(QStringLiteral("Alpha/Beta#Gamma"));
    ASSERT_FALSE(gamma.isNull());
    EXPECT_TRUE(gamma->getIsFilter());
    const qint64 beta = idOf(QStringLiteral("Alpha/Beta"));
    EXPECT_EQ(stored(gamma->getRowID()), QStringLiteral("Gamma|true|false|%1").arg(beta));
    EXPECT_EQ(stored(beta).section(QLatin1Char('|'), 0, 1), QStringLiteral("Beta|false"));
    EXPECT_EQ(gamma->getCompatibilityBasePath(), QStringLiteral("/Alpha/Beta#Gamma"));
    // Starting from the bare id gives the same path, so the # must come from the stored filter
    // flag and not from the text that was passed in.
    EXPECT_EQ(stubOf(gamma->getRowID())->getCompatibilityBasePath(), QStringLiteral("/Alpha/Beta#Gamma"));
    EXPECT_EQ(idOf(QStringLiteral("Alpha/Beta#Gamma#")), gamma->getRowID()) << "a trailing # is an empty part";

    // An existing plain base at the end of a filter path stays a plain base.
    ASSERT_FALSE(find(QStringLiteral("Alpha/Plain")).isNull());
    // The path asks for Plain as a filter below Alpha, but the row made by the slash path is found
    // first and keeps its flag.
    const BasePtr plain = find(QStringLiteral("Alpha#Plain"));
    ASSERT_FALSE(plain.isNull());
    EXPECT_FALSE(plain->getIsFilter());
    EXPECT_EQ(stored(plain->getRowID()).section(QLatin1Char('|'), 0, 1), QStringLiteral("Plain|false"));

    // A filter path walked name by name without creation finds the filter too.
    EXPECT_EQ(idOf(QStringLiteral("\\Alpha\\Beta#Gamma")), gamma->getRowID());

    // Fewer than two non-empty "#" parts: the "#" belongs to a name.
    const BasePtr hashEnd = find(QStringLiteral("a/b#"));
    ASSERT_FALSE(hashEnd.isNull());
    EXPECT_EQ(hashEnd->getCompatibilityBasePath(), QStringLiteral("/a/b#"));
    EXPECT_FALSE(hashEnd->getIsFilter());
    const BasePtr hashStart = find(QStringLiteral("#b"));
    ASSERT_FALSE(hashStart.isNull());
    EXPECT_EQ(hashStart->getCompatibilityBase(), QStringLiteral("#b"));

    // Counted after the creations above, so the refused paths alone are measured. A parent such as
    // x, written before its path is turned down, would show up here.
    const QString before = rowCount();
    // The first two have three non-empty parts around #, one more than a filter path may have. The
    // others hold no name at all once the separators are dropped.
    for (const char* refused : {"a#b#c", "x/y#z#w", "", "///", "\\\\"}) {
        EXPECT_TRUE(find(QString::fromUtf8(refused)).isNull()) << "'" << refused << "'";
        EXPECT_TRUE(find(QString::fromUtf8(refused), false).isNull()) << "'" << refused << "'";
    }
    EXPECT_EQ(rowCount(), before) << "a refused path writes nothing";
}

TEST_F(CompatibilityBases, AFailedWriteFindsNothingAndLeavesNothingHalfWritten)
{
    const QString before = rowCount();
    // The write of the last name is expected to fail after its parents are due. Half and Way must
    // not stay behind, which the row count and the lookup of Half check for both the slash and the
    // # form.
    EXPECT_TRUE(find(QStringLiteral("Half/Way/Refused")).isNull());
    EXPECT_TRUE(find(QStringLiteral("Half#Refused")).isNull());
    EXPECT_EQ(rowCount(), before);
    EXPECT_EQ(idOf(QStringLiteral("Half")), 0);

    const BasePtr parent = find(QStringLiteral("Parent"));
    EXPECT_TRUE(parent->createSubCompatibilityBase(QStringLiteral("Refused"), false).isNull());
    // A name of blanks is empty after trimming and is refused like a failed write, with a null
    // result and no row.
    EXPECT_TRUE(parent->createSubCompatibilityBase(QStringLiteral("   "), false).isNull());
    EXPECT_TRUE(parent->getSubCompatibilityBase().isEmpty());

    const VkCMSSharedPointer<VkDBContentTable> locked = newContent(QStringLiteral("Locked"), false);
    // The link itself can be written, only its deletion fails. removeContent must report that, and
    // the relation must still be seen afterwards.
    ASSERT_TRUE(parent->addContent(locked.data(), false));
    EXPECT_FALSE(parent->removeContent(locked.data())) << "the server refused to delete the link";
    EXPECT_TRUE(parent->contentRelation(locked.data()));
}

TEST_F(CompatibilityBases, SubBasesAreCreatedOnceAndListedByName)
{
    const BasePtr parent = find(QStringLiteral("Figure"));
    // The blanks around the name are trimmed before it is stored, so the later search for "zed"
    // can match it.
    const BasePtr zed = parent->createSubCompatibilityBase(QStringLiteral(" Zed "), true);
    ASSERT_FALSE(zed.isNull());
    EXPECT_EQ(stored(zed->getRowID()), QStringLiteral("Zed|true|false|%1").arg(parent->getRowID()));
    // Neither the other letter case nor the other filter flag makes a second row: the name decides
    // below one parent, and the flag counts only when a base is created.
    EXPECT_EQ(parent->createSubCompatibilityBase(QStringLiteral("zed"), false)->getRowID(), zed->getRowID());
    EXPECT_EQ(stored(zed->getRowID()).section(QLatin1Char('|'), 0, 1), QStringLiteral("Zed|true"))
        << "a found base is left as it is";
    ASSERT_FALSE(parent->createSubCompatibilityBase(QStringLiteral("Arm"), false).isNull());

    const VkDBObjectList subs = parent->getSubCompatibilityBase();
    // Zed was created before Arm, so this order can only come from sorting by name.
    EXPECT_EQ(namesOf(subs), (QStringList{"Arm", "Zed"}));
    // Compares pointers, not ids: each listed base must refer to the very object that listed it,
    // not to another copy of the same row.
    for (const VkDBObjectBasePtr& row : subs)
        EXPECT_EQ(tableCast<VkDBCompatibilityBaseTable>(row)->getCompatibilityBaseParent(), parent.data());
    EXPECT_EQ(tableCast<VkDBCompatibilityBaseTable>(subs.last())->getCompatibilityBasePath(),
              QStringLiteral("/Figure#Zed"));
}

TEST_F(CompatibilityBases, ContentOfAFilterIsLinkedUpToTheFirstBaseThatIsNoFilter)
{
    // Two filters in a row cannot be made by path, since "Body/Torso#Outer#Inner" has three parts
    // around # and would be refused. The inner one is therefore added by hand, although the path
    // reported for it has that form.
    const BasePtr inner = find(QStringLiteral("Body/Torso#Outer"))->createSubCompatibilityBase(QStringLiteral("Inner"), true);
    ASSERT_FALSE(inner.isNull());
    EXPECT_EQ(inner->getCompatibilityBasePath(), QStringLiteral("/Body/Torso#Outer#Inner"));
    const VkCMSSharedPointer<VkDBContentTable> item = newContent(QStringLiteral("shirt"), false);

    // Linked through a stub, as a host holds a base it found by id.
    const BasePtr stub = stubOf(inner->getRowID());
    // The link climbs from Inner over Outer, both filters, to Torso, the first plain base, and
    // stops there, so Body gets none. The stub holds neither flag nor parent, so the climb has to
    // work from the stored rows.
    ASSERT_TRUE(stub->addContent(item.data(), true));
    EXPECT_EQ(linkedBases(item), (QStringList{"Inner", "Outer", "Torso"}));
    EXPECT_TRUE(inner->contentRelation(item.data()));
    const BasePtr torso = find(QStringLiteral("Body/Torso"), false);
    EXPECT_TRUE(torso->contentRelation(item.data()));
    EXPECT_FALSE(find(QStringLiteral("Body"), false)->contentRelation(item.data()));

    // The three links were made with the vendor flag true and this call passes false. Counting
    // three flagged rows shows both that no link was doubled and that none was rewritten.
    ASSERT_TRUE(inner->addContent(item.data(), false)) << "adding an existing link again";
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContentCompatibilityBase\" WHERE \"fldContent\" = %1 AND "
                                 "\"fldIsVendor\";")
                      .arg(item->getRowID())),
              QStringList{"3"})
        << "the links keep the flag they were made with";

    EXPECT_EQ(namesOf(torso->getContent()), QStringList{"shirt.vx"});
    // The file is never linked to a base itself; Torso lists it because its content item is
    // linked.
    newFile(item, QStringLiteral("shirtfile"));
    EXPECT_EQ(namesOf(torso->getContentInstances()), QStringList{"shirtfile.vx"});

    // Removal does not climb as adding does: only the link to Inner goes.
    ASSERT_TRUE(inner->removeContent(item.data()));
    EXPECT_EQ(linkedBases(item), (QStringList{"Outer", "Torso"})) << "removal leaves the parents' links";
    EXPECT_FALSE(inner->removeContent(item.data())) << "there is no link left to remove";
    EXPECT_FALSE(inner->contentRelation(item.data()));
    // The cast picks the overload for content items, as a bare nullptr would fit the one for files
    // too.
    EXPECT_FALSE(inner->addContent(static_cast<VkDBContentTable*>(nullptr), false));
    // An item that was never saved has no row for a link to point to, so it is refused.
    VkCMSSharedPointer<VkDBContentTable> unsaved(new VkDBContentTable);
    EXPECT_FALSE(inner->addContent(unsaved.data(), false));
}

TEST_F(CompatibilityBases, FileFormsActOnTheFilesContentItem)
{
    const BasePtr base = find(QStringLiteral("Files"));
    const VkCMSSharedPointer<VkDBContentTable> item = newContent(QStringLiteral("filed"), false);
    const VkCMSSharedPointer<VkDBContentInstanceTable> file = newFile(item, QStringLiteral("filed"));
    // This file object knows only its id. Linking has to find out which content item the file
    // belongs to, because the link is stored for the item.
    VkCMSSharedPointer<VkDBContentInstanceTable> stub(new VkDBContentInstanceTable);
    stub->setDB(db());
    stub->setRowID(file->getRowID());
    ASSERT_TRUE(base->addContent(stub.data(), false));
    EXPECT_EQ(linkedBases(item), QStringList{"Files"});
    ASSERT_TRUE(base->removeContent(file.data()));
    EXPECT_TRUE(linkedBases(item).isEmpty());
    EXPECT_FALSE(base->addContent(static_cast<VkDBContentInstanceTable*>(nullptr), false));
}

TEST_F(CompatibilityBases, SearchFindsBasesByNameAndLeavesFiltersOutUnlessAsked)
{
    // The names carry the characters that are wildcards in SQL LIKE: an underscore in Hair_Long
    // and a percent sign in 100%. Hairy is the near match that tells a literal underscore from a
    // wildcard.
    ASSERT_FALSE(find(QStringLiteral("Search/Hair_Long")).isNull());
    ASSERT_FALSE(find(QStringLiteral("Search/Hair_Long#Hair Filter")).isNull());
    ASSERT_FALSE(find(QStringLiteral("Search/Hairy")).isNull());
    ASSERT_FALSE(find(QStringLiteral("Search/100%")).isNull());

    struct Case
    {
        const char* term;
        bool includeFilters;
        QStringList expected;
    };
    // "Hair_" must not find Hairy, which it would if the underscore stood for any character; "0%"
    // is literal too. The wildcards for the user are * for any run of characters and ? for a
    // single one. Matching ignores case and may start inside a name, and an empty term finds
    // nothing instead of everything.
    const Case cases[] = {
        {"hair", false, {"Hair_Long", "Hairy"}},
        {"hair", true, {"Hair Filter", "Hair_Long", "Hairy"}},
        {"Hair_", false, {"Hair_Long"}},
        {"H*y", false, {"Hairy"}},
        {"Hair?Long", false, {"Hair_Long"}},
        {"0%", false, {"100%"}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
        QStringList names = namesOf(VkDBCompatibilityBaseTable::findCompatibilityBaseLike(QString::fromUtf8(c.term),
                                                                                         c.includeFilters));
        // Sorted here, so the cases do not depend on the order the search returns.
        names.sort();
        EXPECT_EQ(names, c.expected) << "'" << c.term << "' with filters " << c.includeFilters;
    }
}

TEST_F(CompatibilityBases, AMoveIsRefusedBelowItselfAndWritesOnlyTheParent)
{
    const BasePtr alpha = find(QStringLiteral("Alpha"));
    const BasePtr beta = find(QStringLiteral("Alpha/Beta"));
    const BasePtr alpha2 = find(QStringLiteral("Alpha2"));
    const BasePtr filter = find(QStringLiteral("Alpha#Filter"));
    // The text "/Alpha2" starts with "/Alpha", so a comparison of bare path beginnings would
    // answer wrongly.
    EXPECT_FALSE(alpha2->isChildOfCompatibilityBase(alpha.data())) << "/Alpha2 is not below /Alpha";
    EXPECT_TRUE(beta->isChildOfCompatibilityBase(alpha.data()));
    // Below a plain base the next separator may be # instead of a slash, and both count as below.
    EXPECT_TRUE(filter->isChildOfCompatibilityBase(alpha.data()));
    // A base counts as below itself, which also covers the refusal to move a base into itself.
    // Everything stored lies below the root.
    EXPECT_TRUE(beta->isChildOfCompatibilityBase(beta.data()));
    EXPECT_TRUE(beta->isChildOfCompatibilityBase(stubOf(1).data()));
    EXPECT_FALSE(beta->isChildOfCompatibilityBase(nullptr));

    // Alpha below its own child Beta would form a loop cut off from the root. The refusals that
    // follow cover the base itself, null, the root and an id without a row, and none of them may
    // disturb the tree.
    EXPECT_FALSE(beta->addSubCompatibilityBase(alpha.data()));
    EXPECT_FALSE(alpha->addSubCompatibilityBase(alpha.data()));
    EXPECT_FALSE(alpha->addSubCompatibilityBase(nullptr));
    EXPECT_FALSE(alpha->addSubCompatibilityBase(stubOf(1).data()));
    EXPECT_FALSE(alpha->addSubCompatibilityBase(stubOf(987654).data())) << "a missing row is not moved";
    EXPECT_EQ(beta->getCompatibilityBasePath(), QStringLiteral("/Alpha/Beta"));

    // A stub holds no name in memory; the move must not write its empty name.
    const BasePtr stub = stubOf(alpha2->getRowID());
    ASSERT_TRUE(beta->addSubCompatibilityBase(stub.data()));
    EXPECT_EQ(stored(alpha2->getRowID()), QStringLiteral("Alpha2|false|false|%1").arg(beta->getRowID()));
    // The moved object must show its new place too, not just the stored row.
    EXPECT_EQ(stub->getCompatibilityBasePath(), QStringLiteral("/Alpha/Beta/Alpha2"));
    EXPECT_EQ(idOf(QStringLiteral("Alpha/Beta/Alpha2")), alpha2->getRowID());
}

// A host holds the bases it read: a move through such a copy is decided from the stored
// tree, and a write of a copy leaves the base where another object moved it.
TEST_F(CompatibilityBases, CopiesReadEarlierNeitherCloseALoopNorMoveABaseBack)
{
    const BasePtr outer = find(QStringLiteral("Outer"));
    const BasePtr inner = find(QStringLiteral("Outer/Inner"));
    const BasePtr third = find(QStringLiteral("Third"));
    // Both paths are read while Outer still lies at the top, so the copies have answered from the
    // old tree before the move happens.
    ASSERT_EQ(inner->getCompatibilityBasePath(), QStringLiteral("/Outer/Inner"));
    ASSERT_EQ(outer->getCompatibilityBasePath(), QStringLiteral("/Outer"));
    // Another object moves Outer below Third.
    ASSERT_TRUE(find(QStringLiteral("Third"))->addSubCompatibilityBase(find(QStringLiteral("Outer")).data()));

    // The stored tree is now Third/Outer/Inner, so this move would close a loop. Inner's earlier
    // path, /Outer/Inner, does not mention Third and would let it pass.
    EXPECT_FALSE(inner->addSubCompatibilityBase(third.data())) << "Third moved below its own descendant";
    // Changes a field that has nothing to do with the parent. The update must store the flag while
    // the row stays below Third, although this copy was read when Outer was at the top.
    outer->setIsVendor(true);
    ASSERT_TRUE(outer->update());
    EXPECT_EQ(stored(outer->getRowID()), QStringLiteral("Outer|false|true|%1").arg(third->getRowID()))
        << "the copy's write moved Outer back";
    EXPECT_EQ(idOf(QStringLiteral("Third/Outer/Inner")), inner->getRowID()) << "the tree no longer reaches Inner";
}

// The same copy written back as a list, through a row or through the database, leaves the
// base where another object moved it, and shows that place once written.
TEST_F(CompatibilityBases, ListsOfCopiesReadEarlierLeaveABaseWhereItWasMoved)
{
    for (ManyRowWrite form : manyRowWrites()) {
        SCOPED_TRACE(nameOf(form));
        // The number of the form goes into the names, so each round builds its own tree and does
        // not find the bases the round before has moved.
        const QString n = QString::number(int(form));
        const BasePtr outer = find(QStringLiteral("ListOuter%1").arg(n));
        const BasePtr inner = find(QStringLiteral("ListOuter%1/Inner").arg(n));
        const BasePtr third = find(QStringLiteral("ListThird%1").arg(n));
        // The move runs through freshly found objects, which leaves outer and inner as the copies
        // read earlier.
        ASSERT_TRUE(find(QStringLiteral("ListThird%1").arg(n))
                        ->addSubCompatibilityBase(find(QStringLiteral("ListOuter%1").arg(n)).data()));

        outer->setIsVendor(true);
        ASSERT_TRUE(updateMany(form, db(), {outer.data(), inner.data()})) << capture().dump();
        EXPECT_EQ(stored(outer->getRowID()), QStringLiteral("ListOuter%1|false|true|%2").arg(n).arg(third->getRowID()))
            << "the copy's write moved the base back";
        EXPECT_EQ(idOf(QStringLiteral("ListThird%1/ListOuter%1/Inner").arg(n)), inner->getRowID())
            << "the tree no longer reaches Inner";
        // Stops the test here if there is no parent, because the next check follows the pointer.
        ASSERT_NE(outer->getCompatibilityBaseParent(), nullptr);
        EXPECT_EQ(outer->getCompatibilityBaseParent()->getRowID(), third->getRowID())
            << "the copy does not show its stored parent";
    }
}

TEST_F(CompatibilityBases, RemovingABaseTakesItsSubtreeAndLinksWithIt)
{
    const BasePtr top = find(QStringLiteral("Gone"));
    // leaf is the filter at the end of the path, with the plain base Leaf between it and Gone.
    // Linking content to it links Leaf as well, so the removal has links on two levels to clear.
    const BasePtr leaf = find(QStringLiteral("Gone/Leaf#Filter"));
    const VkCMSSharedPointer<VkDBContentTable> item = newContent(QStringLiteral("gone"), false);
    ASSERT_TRUE(leaf->addContent(item.data(), false));
    // The item's own base is a column of its row, separate from the link table, and has to be
    // cleared separately.
    item->setCompatibilityBase(leaf.data());
    ASSERT_TRUE(item->update());

    // Neither the root nor a base that was never saved can be removed.
    EXPECT_FALSE(stubOf(1)->removeObj());
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> unsaved(new VkDBCompatibilityBaseTable);
    unsaved->setDB(db());
    EXPECT_FALSE(unsaved->removeObj());

    // The id is taken before the removal, so the check does not depend on what the object holds
    // afterwards.
    const qint64 topID = top->getRowID();
    ASSERT_TRUE(top->removeObj());
    EXPECT_EQ(stored(topID), QString());
    EXPECT_EQ(idOf(QStringLiteral("Gone/Leaf")), 0);
    EXPECT_TRUE(linkedBases(item).isEmpty());
    // One row with NULL also proves that the item itself survived; a deleted item would give an
    // empty list.
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldCompatibilityBase\" FROM \"tblContent\" WHERE \"RecID\" = %1;")
                      .arg(item->getRowID())),
              QStringList{"NULL"})
        << "the item's own base link is cleared";
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblCompatibilityBase\" WHERE \"RecID\" = 1;")),
              QStringList{"1"});
}
} // namespace
