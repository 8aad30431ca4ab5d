// Content folders against a real server: chains below Root, their paths, new counts,
// renames, moves and removals, and the folder cache that the walks go through.

#include "contentfolderstestbase.h"
#include "manyrowwrites.h"
#include "tables/vkdbcontentfolderscache.h"

#include <atomic>
#include <thread>
#include <vector>

// Defines the static member that the base class declares; the tests reach it directly, for
// instance for the log capture. Rows written by one test can still be there for the next, so each
// test below works in base paths or top folders of its own and compares Root's count with a value
// read earlier in the same test.
std::unique_ptr<TestObjectDatabase> ContentFoldersTestBase::shared;

namespace
{
class ContentFolders : public ContentFoldersTestBase
{
};

// Builds the expected id path: the table's name, then the ids from the top folder down. The ids 10
// and 11 give ContentFolders, 10, 11; an empty list leaves the name alone, which is what Root
// answers.
QList<QVariant> idPath(const QList<qint64>& ids)
{
    QList<QVariant> path{QStringLiteral("ContentFolders")};
    for (qint64 id : ids)
        path << QVariant(qlonglong(id));
    return path;
}

// Joins the values as text, so that two lists compare by what they show and not by the number type
// inside each QVariant, and a mismatch prints readably.
QString text(const QList<QVariant>& values)
{
    QStringList parts;
    for (const QVariant& value : values)
        parts << value.toString();
    return parts.join(QLatin1Char(','));
}
} // namespace

TEST_F(ContentFolders, RootIsRowOneAndStoredFoldersCountFromTen)
{
    // Stores at least one chain first; without it the query for the smallest id above 1 would have
    // no row to find.
    ASSERT_FALSE(baseChain(basePathRow(QStringLiteral("/srv/first")), {QStringLiteral("a")}).isNull());
    // concat_ws leaves out NULL arguments, so without the two coalesce calls a NULL parent and
    // base path would shorten the answer to "Root|0" instead of showing as zeros.
    EXPECT_EQ(sql(QStringLiteral("SELECT concat_ws('|', \"fldContentFolderName\", \"fldNewCount\", "
                                 "coalesce(\"fldContentFolderParent\", 0), coalesce(\"fldBasePathID\", 0)) "
                                 "FROM \"tblContentFolders\" WHERE \"RecID\" = 1")),
              QStringList{QStringLiteral("Root|0|0|0")});
    // The ids 2 to 9 stay unused. The answer is 10 only while the row with that id still exists,
    // so this check must run before anything removes the first folder stored.
    EXPECT_EQ(sql(QStringLiteral("SELECT min(\"RecID\") FROM \"tblContentFolders\" WHERE \"RecID\" > 1")),
              QStringList{QStringLiteral("10")});
    // A top folder without a base path answers its name.
    EXPECT_EQ(root()->getFullPath(), QStringLiteral("Root"));
    EXPECT_EQ(stub(1)->getFullPath(), QStringLiteral("Root"));
}

TEST_F(ContentFolders, BasePathChainCarriesItsBasePathOnTheBaseFolderOnly)
{
    const qint64 basePath = basePathRow(QStringLiteral("C:/Content"));
    const VkDBContentFoldersTablePtr anna = baseChain(basePath, {QStringLiteral("People"), QStringLiteral("Anna")});
    ASSERT_FALSE(anna.isNull());
    // The base path row is new, so no folder of this chain can have been there before and the find
    // must have created it. The second call further down expects the opposite answer.
    EXPECT_TRUE(anna->createdByFind());
    VkDBContentFoldersTable* people = anna->getContentFolderParent();
    ASSERT_NE(people, nullptr);
    VkDBContentFoldersTable* base = people->getContentFolderParent();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->getContentFolderName(), VkDBContentFoldersTable::s_baseFolderName);
    EXPECT_EQ(base->getBasePathID(), basePath);
    EXPECT_EQ(people->getBasePathID(), 0);
    EXPECT_EQ(anna->getContentFolderPath(), QStringLiteral("People/Anna"));
    // The base folder stands for the base path itself and adds nothing to the text path: Anna
    // answers "People/Anna", without a leading name or slash.
    EXPECT_EQ(base->getContentFolderPath(), QString());
    EXPECT_EQ(anna->getRootBasePathID(), basePath);
    // Unlike the text path, the id path includes the base folder. With ids 10, 11 and 12 both
    // sides read "ContentFolders,10,11,12".
    EXPECT_EQ(text(anna->getContentFolderIDPath()),
              text(idPath({base->getRowID(), people->getRowID(), anna->getRowID()})));
    EXPECT_EQ(text(root()->getContentFolderIDPath()), QStringLiteral("ContentFolders"));
    // Asks the server as well, because the getters above only show what the rows in memory hold.
    EXPECT_EQ(sql(QStringLiteral("SELECT coalesce(\"fldBasePathID\", 0) FROM \"tblContentFolders\" "
                                 "WHERE \"RecID\" IN (%1, %2) ORDER BY \"RecID\"")
                      .arg(people->getRowID())
                      .arg(anna->getRowID())),
              (QStringList{QStringLiteral("0"), QStringLiteral("0")}));

    // The same call again finds the chain and writes nothing; so does a stub's walk.
    const int rows = folderRows();
    const VkDBContentFoldersTablePtr again = baseChain(basePath, {QStringLiteral("People"), QStringLiteral("Anna")});
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again->getRowID(), anna->getRowID());
    EXPECT_FALSE(again->createdByFind());
    EXPECT_EQ(folderRows(), rows);
    // This row starts from its id alone, so the path and the base path have to come from walking
    // the parents, not from the chain built above.
    const VkDBContentFoldersTablePtr read = stub(anna->getRowID());
    EXPECT_EQ(read->getContentFolderPath(), QStringLiteral("People/Anna"));
    EXPECT_EQ(read->getRootBasePathID(), basePath);
}

TEST_F(ContentFolders, PathNamesReachTheServerTrimmedAndQuoted)
{
    const qint64 basePath = basePathRow(QStringLiteral("C:/Quoted"));
    // The spaces around the first name must go and the quote inside it must stay. An untrimmed
    // name would show in the path, and an unquoted one would break the statement.
    const VkDBContentFoldersTablePtr folder = baseChain(basePath, {QStringLiteral("  O'Brien's  "), QStringLiteral("x")});
    ASSERT_FALSE(folder.isNull());
    EXPECT_EQ(folder->getContentFolderPath(), QStringLiteral("O'Brien's/x"));
    // The doubled quotes are SQL's way to write one quote in a literal. The query compares the
    // bare name, so a row stored with its spaces would make the count 0.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContentFolders\" WHERE \"fldContentFolderName\" = "
                                 "'O''Brien''s'")),
              QStringList{QStringLiteral("1")});
}

// No base path holds these paths: each becomes a chain of its own below Root, and its
// full path is the path as the host gave it, root included.
TEST_F(ContentFolders, PathOutsideEveryBasePathBecomesAnUnmappedChain)
{
    // Each case has the path as first given, another spelling of the same place, and the full path
    // both must answer. The spellings differ in doubled and trailing slashes and in backslashes
    // against forward slashes.
    const struct
    {
        const char* given;
        const char* same;
        const char* fullPath;
    } cases[] = {
        {"/srv/content/a", "//srv/content//a/", "/srv/content/a"},
        {"C:\\Lib\\Runtime", "C:/Lib/Runtime/", "C:/Lib/Runtime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const int before = folderRows();
        // Has to come before the creating call: it shows that the path is unknown and that asking
        // for it leaves the number of rows as it was.
        EXPECT_TRUE(VkDBContentFoldersTable::findContentFolder(db(), QString::fromUtf8(c.given), false).isNull())
            << "a look-up without create wrote a chain";
        EXPECT_EQ(folderRows(), before);

        const VkDBContentFoldersTablePtr made
            = VkDBContentFoldersTable::findContentFolder(db(), QString::fromUtf8(c.given), true);
        ASSERT_FALSE(made.isNull());
        EXPECT_EQ(made->getFullPath(), QString::fromUtf8(c.fullPath));
        // A base path id of 0 means that the chain belongs to no base path.
        EXPECT_EQ(made->getRootBasePathID(), 0);
        EXPECT_EQ(stub(made->getRowID())->getFullPath(), QString::fromUtf8(c.fullPath));

        // Looks up without create, so an answer can only be the chain made above. If the two
        // spellings were not brought to one form, this would be null.
        const VkDBContentFoldersTablePtr found
            = VkDBContentFoldersTable::findContentFolder(db(), QString::fromUtf8(c.same), false);
        ASSERT_FALSE(found.isNull());
        EXPECT_EQ(found->getRowID(), made->getRowID());
        EXPECT_EQ(found->getFullPath(), QString::fromUtf8(c.fullPath));
    }
}

TEST_F(ContentFolders, LookUpWithoutCreateInAnUnknownBasePathWritesNothing)
{
    // The host places the paths in a content directory that no base path row names.
    TestPathHost host;
    host.directories << QStringLiteral("/srv/library");
    // Declared after the host and so destroyed before it; the host outlives the scope that uses
    // it.
    HostScope scope(host, db());
    const int before = folderRows();
    // Asks for the directory itself and then for a folder in it, as the first has no names below
    // the base path and the second has one.
    EXPECT_TRUE(VkDBContentFoldersTable::findContentFolder(db(), QStringLiteral("/srv/library"), false).isNull());
    EXPECT_TRUE(VkDBContentFoldersTable::findContentFolder(db(), QStringLiteral("/srv/library/People"), false).isNull());
    EXPECT_EQ(folderRows(), before);
    // Without this the test would also pass if the look-ups gave up before they reached the host,
    // and the case meant here would not be covered.
    EXPECT_GT(host.relativeQuestions(), 0) << "the host was not asked where the paths lie";
}

TEST_F(ContentFolders, ListsSubFoldersByNameWithTheirParentLinked)
{
    const VkDBContentFoldersTablePtr top = baseChain(basePathRow(QStringLiteral("/srv/lists")), {QStringLiteral("top")});
    ASSERT_FALSE(top.isNull());
    // Created in an order that is neither ascending nor descending by name, so a list that merely
    // kept the order of creation or reversed it would fail the comparison below.
    for (const char* name : {"zeta", "alpha", "mid"})
        ASSERT_FALSE(top->createSubContentFolder(QString::fromUtf8(name)).isNull());
    const VkDBObjectList sorted = top->getSubContentFolders();
    ASSERT_EQ(sorted.size(), 3) << "expected the three sub-folders";
    // Asking for a name that exists must hand back the stored folder. "alpha" comes first by name,
    // so its id is compared with the first entry of the list read before this call.
    const VkDBContentFoldersTablePtr again = top->createSubContentFolder(QStringLiteral("alpha"));
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again->getRowID(), sorted.first()->getRowID()) << "an existing sub-folder was created again";

    QStringList names;
    for (const VkDBObjectBasePtr& row : top->getSubContentFolders()) {
        VkDBContentFoldersTable* folder = tableCast<VkDBContentFoldersTable>(row);
        ASSERT_NE(folder, nullptr);
        // Compares addresses, not ids: the listed rows must point to the very object that listed
        // them, not to another copy of the same folder.
        EXPECT_EQ(folder->getContentFolderParent(), top.data());
        names << folder->getContentFolderName();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("alpha"), QStringLiteral("mid"), QStringLiteral("zeta")}));
    // Checks the number only, since this list promises no order.
    EXPECT_EQ(top->getUnsortedSubContentFolders().size(), 3);
    // Calling first() on an empty list is not allowed, so the test stops here rather than in the
    // next statement.
    ASSERT_FALSE(top->getSubContentFolders().isEmpty());
    EXPECT_EQ(tableCast<VkDBContentFoldersTable>(top->getSubContentFolders().first())->getContentFolderPath(),
              QStringLiteral("top/alpha"));
}

TEST_F(ContentFolders, NewCountsFollowTheTreeUpToRoot)
{
    const VkDBContentFoldersTablePtr deep
        = baseChain(basePathRow(QStringLiteral("/srv/counts")), {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_FALSE(deep.isNull());
    VkDBContentFoldersTable* a = deep->getContentFolderParent();
    ASSERT_NE(a, nullptr);
    VkDBContentFoldersTable* base = a->getContentFolderParent();
    ASSERT_NE(base, nullptr);
    // Ordered from the deepest folder up to Root, whose id is 1. The list of counts below uses the
    // same positions, so index 0 is the deep folder in both.
    const QList<qint64> ids{deep->getRowID(), a->getRowID(), base->getRowID(), 1};
    // Root also counts the files of other chains, so the checks compare differences. With counts
    // 0, 0, 0 and r at the start, two additions give 2, 2, 2 and r + 2, and one removal then
    // leaves 1, 1, 1 and r + 1.
    QList<int> before;
    for (qint64 id : ids)
        before << storedNewCount(id);

    ASSERT_TRUE(deep->markAddNew(true));
    ASSERT_TRUE(deep->markAddNew(true));
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(storedNewCount(ids[i]), before[i] + 2) << "folder " << ids[i];
    // The object that did the counting must show the new count itself, without being read again.
    EXPECT_EQ(deep->getNewCount(), 2) << "the row in memory kept the old count";
    ASSERT_TRUE(deep->markAddNew(false));
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(storedNewCount(ids[i]), before[i] + 1) << "folder " << ids[i];

    // A later write of the row keeps the count the tree holds.
    deep->setContentFolderName(QStringLiteral("b-renamed"));
    ASSERT_TRUE(deep->update());
    EXPECT_EQ(storedNewCount(deep->getRowID()), before[0] + 1);
}

TEST_F(ContentFolders, RemovingAFolderTakesItsCountsAndSubFoldersAlong)
{
    const VkDBContentFoldersTablePtr leaf = baseChain(basePathRow(QStringLiteral("/srv/remove")),
                                                      {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ASSERT_FALSE(leaf.isNull());
    // Three new files in the leaf count as 3 in c, b, a and the base folder, and add 3 to Root.
    // Removing b must take all 3 from each folder above it, although they lie in c.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(leaf->markAddNew(true));
    VkDBContentFoldersTablePtr b(leaf->getContentFolderParent());
    VkDBContentFoldersTablePtr a(b->getContentFolderParent());
    VkDBContentFoldersTablePtr base(a->getContentFolderParent());
    const int rootBefore = storedNewCount(1);

    // Removes through a row that knows little more than its id, so the count to subtract has to
    // come from what is stored.
    const VkDBContentFoldersTablePtr removed = stub(b->getRowID());
    ASSERT_TRUE(removed->removeObj());
    EXPECT_EQ(storedNewCount(a->getRowID()), 0);
    EXPECT_EQ(storedNewCount(base->getRowID()), 0);
    EXPECT_EQ(storedNewCount(1), rootBefore - 3);
    // storedNewCount answers -1 for a folder without a row, which tells a removed folder from one
    // that counts 0.
    EXPECT_EQ(storedNewCount(leaf->getRowID()), -1) << "the sub-folder outlived its parent";
    EXPECT_EQ(stub(leaf->getRowID())->getContentFolderPath(), QString());

    EXPECT_FALSE(root()->removeObj());
    // b is already gone at this point, so this asks for the removal of a name the folder does not
    // have; that must fail rather than pass as done.
    EXPECT_FALSE(a->removeDir(QStringLiteral("b")));
}

TEST_F(ContentFolders, RenameRefusesATakenNameAndIsSeenAtOnce)
{
    const VkDBContentFoldersTablePtr top = baseChain(basePathRow(QStringLiteral("/srv/rename")), {QStringLiteral("top")});
    ASSERT_FALSE(top.isNull());
    const VkDBContentFoldersTablePtr a = top->createSubContentFolder(QStringLiteral("a"));
    ASSERT_FALSE(top->createSubContentFolder(QStringLiteral("b")).isNull());
    const VkDBContentFoldersTablePtr inner = a->createSubContentFolder(QStringLiteral("inner"));
    ASSERT_FALSE(inner.isNull());
    // Also brings the chain with the name "a" into the folder cache. Without this walk the check
    // after the rename could not notice an old name left there.
    EXPECT_EQ(stub(inner->getRowID())->getContentFolderPath(), QStringLiteral("top/a/inner"));

    // The first call names a target that a sibling holds, the second a source that does not exist.
    // Both must fail and leave the path of the inner folder as it was.
    EXPECT_FALSE(top->updatePaths(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_FALSE(top->updatePaths(QStringLiteral("missing"), QStringLiteral("c")));
    EXPECT_EQ(stub(inner->getRowID())->getContentFolderPath(), QStringLiteral("top/a/inner"));

    ASSERT_TRUE(top->updatePaths(QStringLiteral("a"), QStringLiteral("c")));
    EXPECT_EQ(stub(inner->getRowID())->getContentFolderPath(), QStringLiteral("top/c/inner"))
        << "the cache answered the name from before the rename";
    // Names that differ only in case count as the same name, so a search for "C" finds the folder
    // being renamed. Its own row must not be taken for a sibling in the way.
    ASSERT_TRUE(top->updatePaths(QStringLiteral("c"), QStringLiteral("C")))
        << "a change of case alone was taken for a taken name";
    EXPECT_EQ(stub(inner->getRowID())->getContentFolderPath(), QStringLiteral("top/C/inner"));
}

TEST_F(ContentFolders, ChildTestComparesWholeSegmentsWithinOneBasePath)
{
    const qint64 first = basePathRow(QStringLiteral("/srv/childA"));
    const qint64 second = basePathRow(QStringLiteral("/srv/childB"));
    const VkDBContentFoldersTablePtr ab = baseChain(first, {QStringLiteral("a"), QStringLiteral("b")});
    // "a/bc" begins with the text "a/b" without lying in that folder, so a plain prefix comparison
    // would give the wrong answer for this pair.
    const VkDBContentFoldersTablePtr abc = baseChain(first, {QStringLiteral("a"), QStringLiteral("bc")});
    const VkDBContentFoldersTablePtr abx = baseChain(first, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("x")});
    const VkDBContentFoldersTablePtr otherAB = baseChain(second, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_FALSE(ab.isNull() || abc.isNull() || abx.isNull() || otherAB.isNull());
    // Both base folders have an empty path. Only their base path ids can tell that a/b lies in the
    // first and not in the second.
    VkDBContentFoldersTablePtr firstBase(ab->getContentFolderParent()->getContentFolderParent());
    VkDBContentFoldersTablePtr secondBase(otherAB->getContentFolderParent()->getContentFolderParent());

    // The expected answers also fix two edges: a folder counts as a child of itself, and Root
    // contains folders of a base path although it has none of its own.
    const struct
    {
        const char* what;
        VkDBContentFoldersTablePtr folder;
        VkDBContentFoldersTablePtr other;
        bool child;
    } cases[] = {
        {"a/b/x in a/b", abx, ab, true},
        {"a/b in itself", ab, ab, true},
        {"a/bc in a/b", abc, ab, false},
        {"a/b in a/b/x", ab, abx, false},
        {"a/b in the same path of another base path", ab, otherAB, false},
        {"a/b in its base folder", ab, firstBase, true},
        {"a/b in another base folder", ab, secondBase, false},
        {"a/b in Root", ab, root(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.folder->isChildOfContentFolder(c.other.data()), c.child) << c.what;
    // A null folder is answered with false, not followed.
    EXPECT_FALSE(ab->isChildOfContentFolder(nullptr));
}

TEST_F(ContentFolders, MoveRefusesLoopsAndFixedFoldersAndCarriesTheCounts)
{
    const qint64 basePath = basePathRow(QStringLiteral("/srv/move"));
    const VkDBContentFoldersTablePtr leaf = baseChain(basePath, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    const VkDBContentFoldersTablePtr target = baseChain(basePath, {QStringLiteral("t")});
    ASSERT_FALSE(leaf.isNull() || target.isNull());
    VkDBContentFoldersTablePtr b(leaf->getContentFolderParent());
    VkDBContentFoldersTablePtr a(b->getContentFolderParent());
    VkDBContentFoldersTablePtr base(a->getContentFolderParent());

    // The folder called on is the new parent and the argument is the one that moves. The first two
    // calls would close a loop, as a contains b and b contains the leaf; the next two name folders
    // that have a fixed place.
    EXPECT_FALSE(b->addSubContentFolder(b.data())) << "moved below itself";
    EXPECT_FALSE(leaf->addSubContentFolder(a.data())) << "moved below its own descendant";
    EXPECT_FALSE(target->addSubContentFolder(base.data())) << "a base folder moved";
    EXPECT_FALSE(target->addSubContentFolder(root().data())) << "Root moved";
    EXPECT_FALSE(target->addSubContentFolder(nullptr));

    // Counted only after the refused moves. It adds 1 to the leaf, b, a and the base folder, so
    // the successful move has exactly one file to carry.
    ASSERT_TRUE(leaf->markAddNew(true));
    ASSERT_TRUE(target->addSubContentFolder(stub(b->getRowID()).data()));
    EXPECT_EQ(stub(leaf->getRowID())->getContentFolderPath(), QStringLiteral("t/b/c"));
    EXPECT_EQ(storedNewCount(a->getRowID()), 0) << "the old parent kept the moved file";
    EXPECT_EQ(storedNewCount(target->getRowID()), 1);
    EXPECT_EQ(storedNewCount(b->getRowID()), 1);
    // The base folder lies above both the old and the new parent. It loses 1 by way of a and gains
    // 1 by way of t, so it has to end at 1, not 0 or 2.
    EXPECT_EQ(storedNewCount(base->getRowID()), 1) << "the shared ancestor counted the file twice or not at all";

    // A folder of another base path may take a folder whose path text lies in its own.
    const VkDBContentFoldersTablePtr elsewhere = baseChain(basePathRow(QStringLiteral("/srv/move2")), {QStringLiteral("t"), QStringLiteral("b")});
    ASSERT_FALSE(elsewhere.isNull());
    // The moved folder's path is "t" and the new parent's is "t/b". Compared as text alone this
    // looks like a move into its own descendant; the base path ids show that it is none.
    EXPECT_TRUE(elsewhere->addSubContentFolder(stub(target->getRowID()).data()));
}

// The server refuses a move onto a name the new parent has taken: the write refused is the
// moved folder's update, logged as one, and nothing of the move stays.
TEST_F(ContentFolders, AMoveOntoATakenNameIsRefusedAndLoggedAsAnUpdate)
{
    const qint64 basePath = basePathRow(QStringLiteral("/srv/taken"));
    const VkDBContentFoldersTablePtr moved = baseChain(basePath, {QStringLiteral("from"), QStringLiteral("x")});
    // The names differ only in case, so the refusal also shows that the server treats "x" and "X"
    // below one parent as the same name.
    const VkDBContentFoldersTablePtr taken = baseChain(basePath, {QStringLiteral("to"), QStringLiteral("X")});
    ASSERT_FALSE(moved.isNull() || taken.isNull());
    ASSERT_TRUE(moved->markAddNew(true));
    const qint64 from = moved->getContentFolderParent()->getRowID();
    const qint64 to = taken->getContentFolderParent()->getRowID();
    // Drops what was logged so far, so that the single message expected below can only come from
    // the move.
    shared->capture().clear();

    EXPECT_FALSE(stub(to)->addSubContentFolder(stub(moved->getRowID()).data()));
    const QStringList logged = shared->capture().loggedMessages();
    ASSERT_EQ(logged.size(), 1) << shared->capture().dump();
    EXPECT_TRUE(logged.first().startsWith(QLatin1String("db insert error: ")) && logged.first().contains("duplicate key"))
        << "expected the update's prefix and the server's refusal, got: " << logged.first().toStdString();
    // The path and both counts must be as before. If the counts were moved in a step that outlived
    // the refused update, the file would show up under "to" while the folder stayed in "from".
    EXPECT_EQ(stub(moved->getRowID())->getContentFolderPath(), QStringLiteral("from/x"));
    EXPECT_EQ(storedNewCount(from), 1);
    EXPECT_EQ(storedNewCount(to), 0);
}

// A host holds the folders it read (a tree view, for minutes): a move, a rename and a removal
// through such a copy carry the count as stored, and a move never closes a loop.
TEST_F(ContentFolders, CopiesReadEarlierMoveRenameAndRemoveAsTheTreeIsStored)
{
    const qint64 basePath = basePathRow(QStringLiteral("/srv/copies"));
    const VkDBContentFoldersTablePtr f = baseChain(basePath, {QStringLiteral("old"), QStringLiteral("f")});
    const VkDBContentFoldersTablePtr target = baseChain(basePath, {QStringLiteral("new")});
    ASSERT_FALSE(f.isNull() || target.isNull());
    const qint64 old = f->getContentFolderParent()->getRowID();
    const qint64 base = target->getContentFolderParent()->getRowID();
    const int rootBefore = storedNewCount(1);
    // Makes sure that f holds the count 0 before the file arrives; the checks after this rely on
    // its being out of date.
    ASSERT_EQ(f->getNewCount(), 0);
    // A new file arrives through another object.
    ASSERT_TRUE(stub(f->getRowID())->markAddNew(true));
    ASSERT_EQ(f->getNewCount(), 0) << "the copy read before the file";

    // The copy still holds 0 while 1 is stored. The update may write the new name but must leave
    // the count alone.
    f->setContentFolderName(QStringLiteral("renamed"));
    ASSERT_TRUE(f->update());
    EXPECT_EQ(storedNewCount(f->getRowID()), 1) << "the rename wrote the count it read back";

    // Taken between the rename and the move, and asking for its path makes it load its place, so
    // it holds "old" as parent when it is written back after the move.
    const VkDBContentFoldersTablePtr placeCopy = stub(f->getRowID());
    ASSERT_EQ(placeCopy->getContentFolderPath(), QStringLiteral("old/renamed"));
    ASSERT_TRUE(target->addSubContentFolder(f.data()));
    EXPECT_EQ(stub(f->getRowID())->getContentFolderPath(), QStringLiteral("new/renamed"));
    ASSERT_TRUE(placeCopy->update());
    EXPECT_EQ(stub(f->getRowID())->getContentFolderPath(), QStringLiteral("new/renamed"))
        << "a copy read before the move moved the folder back";
    // The file has moved with its folder: 0 in the old parent, 1 in the new one, and still 1 in
    // the base folder they share.
    EXPECT_EQ(storedNewCount(f->getRowID()), 1);
    EXPECT_EQ(storedNewCount(old), 0) << "the old parent kept the moved file";
    EXPECT_EQ(storedNewCount(target->getRowID()), 1) << "the new parent did not get the moved file";
    EXPECT_EQ(storedNewCount(base), 1);

    // A copy read before another object moved `old` below `f` closes no loop through it.
    const VkDBContentFoldersTablePtr beneath = stub(old)->createSubContentFolder(QStringLiteral("beneath"));
    ASSERT_FALSE(beneath.isNull());
    ASSERT_EQ(beneath->getContentFolderPath(), QStringLiteral("old/beneath"));
    ASSERT_TRUE(stub(f->getRowID())->addSubContentFolder(stub(old).data()));
    // In this copy's memory the chain runs base, old, beneath, without f. Only the stored links
    // show that old now lies below f, so a loop check on the copy's own parents would let the move
    // through.
    EXPECT_FALSE(beneath->addSubContentFolder(f.data())) << "f moved below its own descendant";
    EXPECT_EQ(stub(beneath->getRowID())->getContentFolderPath(), QStringLiteral("new/renamed/old/beneath"));

    // The stored count of f is now 2. The removal must take both files from the folders above, not
    // the number the copy last saw, or the target would keep a rest.
    ASSERT_TRUE(stub(f->getRowID())->markAddNew(true));
    ASSERT_TRUE(f->removeObj()) << "removing through the copy";
    EXPECT_EQ(storedNewCount(target->getRowID()), 0) << "the removed folder's files stayed counted";
    EXPECT_EQ(storedNewCount(base), 0);
    EXPECT_EQ(storedNewCount(1), rootBefore);

    // The chain's base path changes only by its replacement, never by a copy's write.
    const VkDBContentFoldersTablePtr baseCopy = stub(base);
    ASSERT_TRUE(baseCopy->fetch());
    const qint64 otherBasePath = basePathRow(QStringLiteral("/srv/copies-moved"));
    ASSERT_TRUE(root()->replaceAllMatchingBasePaths(basePath, otherBasePath));
    ASSERT_TRUE(baseCopy->update());
    // Read through a folder below the base folder, so the answer comes from the walk up the chain
    // and not from the copy that was written.
    EXPECT_EQ(stub(target->getRowID())->getRootBasePathID(), otherBasePath) << "the copy's write took the chain back";
}

// The same copy written back as a list, through a row or through the database: its count,
// its parent and its chain's base path stay as stored and show in the copy once written. A
// list that names a folder that is not stored writes nothing.
TEST_F(ContentFolders, ListsOfCopiesReadEarlierKeepTheStoredCountParentAndBasePath)
{
    for (ManyRowWrite form : manyRowWrites()) {
        SCOPED_TRACE(nameOf(form));
        // Puts the form's number into the directory names, so that each pass has base paths of its
        // own and starts with fresh folders and counts of 0.
        const QString n = QString::number(int(form));
        const qint64 basePath = basePathRow(QStringLiteral("/srv/lists%1").arg(n));
        const VkDBContentFoldersTablePtr f = baseChain(basePath, {QStringLiteral("old"), QStringLiteral("f")});
        const VkDBContentFoldersTablePtr target = baseChain(basePath, {QStringLiteral("new")});
        ASSERT_FALSE(f.isNull() || target.isNull());
        const qint64 old = f->getContentFolderParent()->getRowID();
        // The second row of the list. Its outdated value is the base path id, while f brings an
        // outdated count and parent; together they cover the three values that must survive the
        // write.
        const VkDBContentFoldersTablePtr baseCopy = stub(target->getContentFolderParent()->getRowID());
        ASSERT_TRUE(baseCopy->fetch());
        // Through other objects: the folder's only new file arrives, the folder moves, and
        // the chain moves to another base path.
        ASSERT_TRUE(stub(f->getRowID())->markAddNew(true));
        ASSERT_TRUE(target->addSubContentFolder(stub(f->getRowID()).data()));
        const qint64 otherBasePath = basePathRow(QStringLiteral("/srv/lists%1-moved").arg(n));
        ASSERT_TRUE(root()->replaceAllMatchingBasePaths(basePath, otherBasePath));

        f->setContentFolderName(QStringLiteral("renamed"));
        // Only the new name of f may reach the table. Its old parent would bring back
        // "old/renamed", and its old count would turn the stored 1 into 0.
        ASSERT_TRUE(updateMany(form, db(), {f.data(), baseCopy.data()})) << shared->capture().dump();
        EXPECT_EQ(stub(f->getRowID())->getContentFolderPath(), QStringLiteral("new/renamed"))
            << "the copy moved the folder back";
        EXPECT_EQ(storedNewCount(f->getRowID()), 1) << "the copy wrote its count back";
        EXPECT_EQ(storedNewCount(old), 0);
        EXPECT_EQ(storedNewCount(target->getRowID()), 1);
        EXPECT_EQ(stub(target->getRowID())->getRootBasePathID(), otherBasePath) << "the copy took the chain back";
        // From here on the rows in memory are checked: after the write they must show what is
        // stored, so that a host need not read them again.
        EXPECT_EQ(f->getNewCount(), 1) << "the copy does not show its stored count";
        EXPECT_EQ(f->getContentFolderParent()->getRowID(), target->getRowID())
            << "the copy does not show its stored parent";
        EXPECT_EQ(baseCopy->getBasePathID(), otherBasePath);

        const VkDBContentFoldersTablePtr missing = stub(f->getRowID() + 1000);
        f->setContentFolderName(QStringLiteral("lost"));
        // The good row comes first in the list. If rows were written one by one until the first
        // failure, "lost" would already be stored when the missing id is reached.
        EXPECT_FALSE(updateMany(form, db(), {f.data(), missing.data()}));
        EXPECT_EQ(stub(f->getRowID())->getContentFolderPath(), QStringLiteral("new/renamed"))
            << "part of the list was written";
        EXPECT_EQ(storedNewCount(target->getRowID()), 1);
    }
}

// A folder removed meanwhile, or an id never stored, counts no new file, and says so.
TEST_F(ContentFolders, CountingAFolderThatIsNotStoredFails)
{
    const VkDBContentFoldersTablePtr gone = baseChain(basePathRow(QStringLiteral("/srv/uncounted")), {QStringLiteral("gone")});
    ASSERT_FALSE(gone.isNull());
    // Read before the removal, while the row still has its parent at hand.
    const qint64 parent = gone->getContentFolderParent()->getRowID();
    const VkDBContentFoldersTablePtr copy = stub(gone->getRowID());
    ASSERT_TRUE(gone->removeObj());
    const int rootBefore = storedNewCount(1);
    // Covers a row whose folder was stored and then removed, and an id far enough above it to have
    // no row. Either must refuse to add, to add several and to take away.
    for (const VkDBContentFoldersTablePtr& folder : {copy, stub(copy->getRowID() + 1000)}) {
        EXPECT_FALSE(folder->markAddNew(true)) << "folder " << folder->getRowID();
        EXPECT_FALSE(folder->countNewFiles(5)) << "folder " << folder->getRowID();
        EXPECT_FALSE(folder->markAddNew(false)) << "folder " << folder->getRowID();
    }
    // A failed count must not have climbed the tree: the parent of the removed folder and Root
    // keep their numbers.
    EXPECT_EQ(storedNewCount(parent), 0);
    EXPECT_EQ(storedNewCount(1), rootBefore);
}

TEST_F(ContentFolders, DeletingABasePathsFoldersLeavesTheOthers)
{
    const qint64 gone = basePathRow(QStringLiteral("/srv/gone"));
    const qint64 kept = basePathRow(QStringLiteral("/srv/kept"));
    // Both chains have the same names, so only the base path can decide which of them is deleted.
    const VkDBContentFoldersTablePtr goneLeaf = baseChain(gone, {QStringLiteral("a"), QStringLiteral("b")});
    const VkDBContentFoldersTablePtr keptLeaf = baseChain(kept, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_FALSE(goneLeaf.isNull() || keptLeaf.isNull());
    // Besides checking the chain, this brings it into the cache, so that the walk after the
    // deletion would find it there if the deletion left it behind.
    EXPECT_FALSE(stub(goneLeaf->getRowID())->getContentFolderPath().isEmpty());

    ASSERT_TRUE(VkDBContentFoldersTable::deleteBasePathFolders(gone));
    EXPECT_EQ(storedNewCount(goneLeaf->getRowID()), -1);
    EXPECT_EQ(stub(goneLeaf->getRowID())->getContentFolderPath(), QString()) << "a deleted folder still answered";
    EXPECT_EQ(stub(keptLeaf->getRowID())->getContentFolderPath(), QStringLiteral("a/b"));
}

// Stored links that never reach Root: a walk ends with the failure answer and neither
// hangs nor answers part of a path.
TEST_F(ContentFolders, WalksThatDoNotReachRootAnswerNothing)
{
    const VkDBContentFoldersTablePtr leaf = loopedChain(QStringLiteral("/srv/loop"));
    ASSERT_FALSE(leaf.isNull());
    const qint64 a = leaf->getContentFolderParent()->getRowID();
    // Checks two folders of the chain, since a walk may start at different points. The questions
    // go to fresh rows, so an answer kept in one row cannot serve the next.
    for (qint64 id : {leaf->getRowID(), a}) {
        const VkDBContentFoldersTablePtr folder = stub(id);
        EXPECT_EQ(folder->getContentFolderPath(), QString()) << id;
        EXPECT_EQ(stub(id)->getFullPath(), QString()) << id;
        EXPECT_TRUE(stub(id)->getContentFolderIDPath().isEmpty()) << id;
        EXPECT_EQ(stub(id)->getRootBasePathID(), 0) << id;
    }
    // An id without a row is the other way a walk can fail; it must give the same empty answers.
    EXPECT_EQ(stub(987654321)->getContentFolderPath(), QString());
    EXPECT_TRUE(stub(987654321)->getContentFolderIDPath().isEmpty());
}

TEST_F(ContentFolders, CacheAnswersWalksWithoutTheServerAndHandsOutCopies)
{
    const VkDBContentFoldersTablePtr leaf = baseChain(basePathRow(QStringLiteral("/srv/cache")),
                                                      {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_FALSE(leaf.isNull());
    const qint64 parentID = leaf->getContentFolderParent()->getRowID();
    // Empties the cache of what building the chain may have left, so that the next walk has to
    // read from the server and fills the cache by itself.
    VkDBContentFoldersTable::clearCache();

    const VkDBContentFoldersTablePtr first = stub(leaf->getRowID());
    ASSERT_EQ(first->getContentFolderPath(), QStringLiteral("a/b"));
    // What the caller does with its rows stays out of the cache.
    first->getContentFolderParent()->setContentFolderName(QStringLiteral("changed"));
    first->setContentFolderName(QStringLiteral("changed"));

    // With the stored names changed behind it only the cache can answer the old ones, for
    // the folder and for every folder of its chain. (Closing the database would empty it.)
    sql(QStringLiteral("UPDATE \"tblContentFolders\" SET \"fldContentFolderName\" = 'renamed' || \"RecID\" "
                       "WHERE \"RecID\" IN (%1, %2);")
            .arg(leaf->getRowID())
            .arg(parentID));
    EXPECT_EQ(stub(leaf->getRowID())->getContentFolderPath(), QStringLiteral("a/b"));
    EXPECT_EQ(stub(parentID)->getContentFolderPath(), QStringLiteral("a"));
    // Once emptied, the cache must give way to the stored names. This also proves that the UPDATE
    // took effect and that the old names above did not come from the server.
    VkDBContentFoldersTable::clearCache();
    EXPECT_EQ(stub(leaf->getRowID())->getContentFolderPath(),
              QStringLiteral("renamed%1/renamed%2").arg(parentID).arg(leaf->getRowID()));
}

// Readers walk folders and look them up by path on several threads while one writer
// renames and removes them. Every answer is a whole state of the tree, and the writer,
// right after each of its writes, never gets the state from before it.
TEST_F(ContentFolders, ConcurrentLookUpsNeverSeeTornOrStaleFolders)
{
    const VkDBContentFoldersTablePtr deep = VkDBContentFoldersTable::findContentFolder(
        db(), QStringLiteral("/mt/a/b/c/d"), true);
    const VkDBContentFoldersTablePtr holder = VkDBContentFoldersTable::findContentFolder(
        db(), QStringLiteral("/mt/x/y"), true);
    ASSERT_FALSE(deep.isNull() || holder.isNull());
    // Four steps up from d lead over c, b and a to the top folder, which bears the name "/mt" with
    // its slash.
    const VkDBContentFoldersTablePtr top(deep->getContentFolderParent()->getContentFolderParent()
                                             ->getContentFolderParent()->getContentFolderParent());
    ASSERT_EQ(top->getContentFolderName(), QStringLiteral("/mt"));
    const QString before = QStringLiteral("/mt/a/b/c/d");
    const QString after = QStringLiteral("/mt/a2/b/c/d");
    const QString removable = QStringLiteral("/mt/x/y/z");

    // The reader threads share these with the main thread, so they have to be atomic; the plain
    // counter further down is touched by the writer alone.
    std::atomic<bool> done(false);
    std::atomic<int> torn(0);
    std::atomic<int> wrongFind(0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // The lambda captures the test's locals by reference, so the threads must be joined before
        // this function ends.
        readers.emplace_back([&] {
            while (!done.load()) {
                const QString path = stub(deep->getRowID())->getFullPath();
                if (path != before && path != after)
                    ++torn;
                // Looks up without create, so that the writer stays the only one that changes the
                // tree.
                const VkDBContentFoldersTablePtr z
                    = VkDBContentFoldersTable::findContentFolder(db(), removable, false);
                if (!z.isNull()) {
                    const QString zPath = stub(z->getRowID())->getFullPath();
                    // The writer may remove z between the look-up and this walk, so an empty path
                    // is a valid answer. Any other path means that the look-up or the walk led to
                    // the wrong folder.
                    if (zPath != removable && !zPath.isEmpty())
                        ++wrongFind;
                }
            }
        });
    }

    int stale = 0;
    // Even rounds rename a to a2 and odd rounds rename it back, so each round starts from the name
    // the last one left, and after 60 rounds the folder is called a again.
    for (int round = 0; round < 60; ++round) {
        const bool renamed = round % 2 == 0;
        // Failures in this loop are recorded without leaving the function. A return with the
        // readers still running would destroy joinable threads, which ends the whole program.
        if (!top->updatePaths(renamed ? QStringLiteral("a") : QStringLiteral("a2"),
                              renamed ? QStringLiteral("a2") : QStringLiteral("a")))
            ADD_FAILURE() << "rename failed in round " << round;
        if (stub(deep->getRowID())->getFullPath() != (renamed ? after : before))
            ++stale;
        const VkDBContentFoldersTablePtr z = VkDBContentFoldersTable::findContentFolder(db(), removable, true);
        if (z.isNull() || !stub(holder->getRowID())->removeDir(QStringLiteral("z"))) {
            ADD_FAILURE() << "making or removing z failed in round " << round;
            // z may be null here or still stored, so the check for an empty path is skipped for
            // this round.
            continue;
        }
        // The removal went through another row object, so an old path here would mean that the
        // cache kept the folder after it was deleted.
        if (!stub(z->getRowID())->getFullPath().isEmpty())
            ++stale;
    }
    // Has to be set before the joins, because the readers loop until they see it.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0) << "walks answered a path that the tree never had";
    EXPECT_EQ(wrongFind.load(), 0) << "a look-up by path found some other folder";
    EXPECT_EQ(stale, 0) << "a walk right after a write answered the tree from before it";
}
