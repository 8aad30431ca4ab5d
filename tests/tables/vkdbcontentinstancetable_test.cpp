// Content files against a real server: splitting paths with the host, registering files
// with their content items, priority, and the new flag feeding the folder counts.

#include "contentfolderstestbase.h"
#include "manyrowwrites.h"

#include <functional>

// Storage for the static member that the base fixture declares; a static data member of this kind
// needs one definition in the program. The tests below reach the database through it, for example
// to read or clear the captured log messages.
std::unique_ptr<TestObjectDatabase> ContentFoldersTestBase::shared;

namespace
{
typedef VkCMSSharedPointer<VkDBContentInstanceTable> FilePtr;

class ContentFiles : public ContentFoldersTestBase
{
protected:
    // Gives an object without a row id, on which the lookups and registrations are called. It is
    // one static object for the whole run, so the database is set again on each call. Because it
    // has no row, it also serves as the unstored file in the priority test.
    static VkDBContentInstanceTable& files()
    {
        static VkDBContentInstanceTable prototype;
        prototype.setDB(db());
        return prototype;
    }

    // A second object of a stored file, as another part of the host reads it.
    static FilePtr copyOf(const FilePtr& file)
    {
        // Only the row id is carried over; fetch() reads the rest, so the copy shows the row as
        // stored at this moment and does not follow what other objects write later. The tests
        // below use that to hold outdated state on purpose. The failed fetch is an EXPECT because
        // ASSERT macros need a function that returns void.
        FilePtr copy(new VkDBContentInstanceTable);
        copy->setDB(db());
        copy->setRowID(file->getRowID());
        EXPECT_TRUE(copy->fetch());
        return copy;
    }

    // Reads the row by SQL, past the objects under test, as name|priority|new|has item. concat_ws
    // writes booleans as t and f, so "y.png|t|f|t" is a priority file that is not new and has an
    // item. An id without a row gives an empty string, since value(0) does not fail on an empty
    // list.
    static QString storedFile(qint64 id)
    {
        return sql(QStringLiteral("SELECT concat_ws('|', \"fldFilename\", \"fldPriority\", \"fldNewContent\", "
                                  "\"fldContent\" IS NOT NULL) FROM \"tblContentInstance\" WHERE \"RecID\" = %1")
                       .arg(id))
            .value(0);
    }
};
} // namespace

TEST_F(ContentFiles, SplitsAPathAtTheShortestOfferThatEndsIt)
{
    // In the first case the two directories leave "Runtime/Textures/a.png" and "Textures/a.png";
    // the shorter one wins, which makes the base the longer directory. Backslashes and the doubled
    // slash must come out as single forward slashes. In the last case "/srv/con" is a prefix of
    // the text, but what remains is "tent/a.png", which starts inside a segment, so the whole path
    // stays the base.
    const struct
    {
        const char* what;
        QStringList directories;
        const char* path;
        const char* relative;
        const char* base;
    } cases[] = {
        {"shortest offer", {"C:/Lib", "C:/Lib/Runtime"}, "C:\\Lib\\Runtime\\Textures\\a.png", "Textures/a.png",
         "C:/Lib/Runtime"},
        {"absolute Linux path", {"/srv/content"}, "/srv//content/People/a.png", "People/a.png", "/srv/content"},
        {"no offer", {}, "C:/Lib/a.png", "", "C:/Lib/a.png"},
        {"offer cut inside a segment", {"/srv/con"}, "/srv/content/a.png", "", "/srv/content/a.png"},
    };
    for (const auto& c : cases) {
        // A fresh host for each case keeps the offers apart. The scope is declared after the host
        // and therefore destroyed before it.
        TestPathHost host;
        host.directories = c.directories;
        HostScope scope(host, db());
        QString relative;
        QString base;
        VkDBContentInstanceTable::getBaseAndRelativePath(QString::fromUtf8(c.path), relative, base);
        EXPECT_EQ(relative, QString::fromUtf8(c.relative)) << c.what;
        EXPECT_EQ(base, QString::fromUtf8(c.base)) << c.what;
    }

    TestPathHost asked;
    HostScope scope(asked, db());
    // Both results start with a value, so the checks below show that an empty path clears them.
    // With empty strings at the start, a call that returned without touching them would pass as
    // well.
    QString relative = QStringLiteral("x");
    QString base = QStringLiteral("x");
    VkDBContentInstanceTable::getBaseAndRelativePath(QString(), relative, base);
    EXPECT_EQ(relative, QString());
    EXPECT_EQ(base, QString());
    EXPECT_EQ(asked.relativeQuestions(), 0) << "the host was asked about an empty path";
}

TEST_F(ContentFiles, AnOfferThatIsNotASuffixIsRefused)
{
    // The offer has the same file name and the same length as the real ending "Props/a.png", 11
    // characters. Cutting the path by the length of the offer would give the plausible base
    // "/srv/lib", so only a comparison of the text itself can refuse it.
    struct Offering : TestPathHost
    {
        QStringList getRelativePaths(const QString&, bool) override { return {QStringLiteral("Other/a.png")}; }
    } host;
    HostScope scope(host, db());
    QString relative;
    QString base;
    VkDBContentInstanceTable::getBaseAndRelativePath(QStringLiteral("/srv/lib/Props/a.png"), relative, base);
    EXPECT_EQ(relative, QString());
    EXPECT_EQ(base, QStringLiteral("/srv/lib/Props/a.png"));
}

TEST_F(ContentFiles, RegisteringAFileMakesItsItemAndCountsItOnce)
{
    // The chain is Root, the folder of the base path, then Props. A new file in Props is therefore
    // counted in three rows, which are checked one by one below.
    const VkDBContentFoldersTablePtr props = baseChain(basePathRow(QStringLiteral("/srv/libA")), {QStringLiteral("Props")});
    ASSERT_FALSE(props.isNull());
    VkDBContentFoldersTablePtr base(props->getContentFolderParent());
    // Row 1 is Root. Its count is compared with this starting value, so the test does not depend
    // on what Root counted before.
    const int rootBefore = storedNewCount(1);

    // The third argument asks for a content item, the fourth for the new flag. The flag takes
    // effect only together with an item, as the next test shows with false, true.
    const FilePtr file = files().createFromPath(props.data(), QStringLiteral("x.png"), true, true);
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(storedFile(file->getRowID()), QStringLiteral("x.png|t|t|t"))
        << "the first file of a new item is its new priority file";
    ASSERT_NE(file->getContent(), nullptr);
    // The item keeps the path below the base path, "Props" and not "/srv/libA/Props". This is what
    // lets the same file under another base path find the same item further down.
    EXPECT_EQ(file->getContent()->getOriginalPath(), QStringLiteral("Props"));
    EXPECT_EQ(file->getContent()->getOriginalFilename(), QStringLiteral("x.png"));
    EXPECT_EQ(storedNewCount(props->getRowID()), 1);
    EXPECT_EQ(storedNewCount(base->getRowID()), 1);
    EXPECT_EQ(storedNewCount(1), rootBefore + 1);

    const FilePtr again = files().createFromPath(props.data(), QStringLiteral("x.png"), true, true);
    ASSERT_FALSE(again.isNull());
    // The second registration must answer the row that is already there. A second row, or a second
    // pass through the counting, would raise the count of Props to 2.
    EXPECT_EQ(again->getRowID(), file->getRowID());
    EXPECT_EQ(storedNewCount(props->getRowID()), 1) << "registering the file again counted it again";

    // The same relative file under a second base path is the same item, not its priority file.
    const VkDBContentFoldersTablePtr otherProps = baseChain(basePathRow(QStringLiteral("/srv/libB")), {QStringLiteral("Props")});
    ASSERT_FALSE(otherProps.isNull());
    const FilePtr second = files().createFromPath(otherProps.data(), QStringLiteral("x.png"), true, true);
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(second->getRowID(), file->getRowID());
    ASSERT_NE(second->getContent(), nullptr);
    // Two file rows now share one item. Only the first of them has priority, so a file that joins
    // an existing item must not take the priority over.
    EXPECT_EQ(second->getContent()->getRowID(), file->getContent()->getRowID());
    EXPECT_FALSE(second->getPriority());
    EXPECT_TRUE(second->getNewContent()) << "a file of a new item is new";
    // Root counts files, not items: one new file below libA and one below libB make two, although
    // both belong to the same item.
    EXPECT_EQ(storedNewCount(1), rootBefore + 2);

    // Removing the new file counts it out of every folder above it first.
    const VkDBObjectList found = files().fetchByPath(props.data(), QStringLiteral("X.PNG"));
    ASSERT_EQ(found.size(), 1) << "file names compare without case";
    // The removal goes through an object that came from the lookup, not through the one that
    // registered the file. It has to find the folders to count down by itself.
    ASSERT_TRUE(found.first()->removeObj());
    EXPECT_EQ(storedNewCount(props->getRowID()), 0);
    EXPECT_EQ(storedNewCount(base->getRowID()), 0);
    // Only the file below libA is counted out. The one below libB is still stored and new, so one
    // of the two remains in Root's count.
    EXPECT_EQ(storedNewCount(1), rootBefore + 1);
    EXPECT_TRUE(files().fetchByPath(props.data(), QStringLiteral("x.png")).isEmpty());
}

TEST_F(ContentFiles, ExistingFileGetsItsItemLaterAndIsLeftAloneOnceItHasOne)
{
    const VkDBContentFoldersTablePtr folder = baseChain(basePathRow(QStringLiteral("/srv/later")), {QStringLiteral("f")});
    ASSERT_FALSE(folder.isNull());
    // The file is asked for as new but without an item. It is stored as neither new nor priority,
    // because both flags come only with an item here.
    const FilePtr bare = files().createFromPath(folder.data(), QStringLiteral("y.png"), false, true);
    ASSERT_FALSE(bare.isNull());
    EXPECT_EQ(storedFile(bare->getRowID()), QStringLiteral("y.png|f|f|f"));

    // The row exists already, so this call completes it instead of adding one: it gets its item
    // and, as that item's first file, the priority. The new flag follows this call's false.
    const FilePtr linked = files().createFromPath(folder.data(), QStringLiteral("y.png"), true, false);
    ASSERT_FALSE(linked.isNull());
    EXPECT_EQ(storedFile(bare->getRowID()), QStringLiteral("y.png|t|f|t"));

    // The file has its item by now, so the request for a new file changes nothing in the row and
    // counts nothing, yet the call still answers the file.
    const FilePtr untouched = files().createFromPath(folder.data(), QStringLiteral("y.png"), true, true);
    ASSERT_FALSE(untouched.isNull());
    EXPECT_EQ(storedFile(bare->getRowID()), QStringLiteral("y.png|t|f|t"));
    EXPECT_EQ(storedNewCount(folder->getRowID()), 0);
}

// A host holds the file rows it read; the mark and the removal count as the file is
// stored, whatever a copy read before another object changed it still holds.
TEST_F(ContentFiles, ACopyReadBeforeTheFileWasMarkedCountsAsTheFileIsStored)
{
    const VkDBContentFoldersTablePtr folder = baseChain(basePathRow(QStringLiteral("/srv/copies")), {QStringLiteral("f")});
    ASSERT_FALSE(folder.isNull());
    const int rootBefore = storedNewCount(1);
    const FilePtr file = files().createFromPath(folder.data(), QStringLiteral("copied.png"), false, false);
    ASSERT_FALSE(file.isNull());
    // This copy is read while the stored flag is false, and the next line sets the flag through
    // another object. From then on seenCopy is out of date.
    const FilePtr seenCopy = copyOf(file);
    ASSERT_TRUE(copyOf(file)->markAddNew(true));
    ASSERT_EQ(storedNewCount(folder->getRowID()), 1);

    // In memory this copy goes from not new to new, which would look like one more file to count.
    // The call must succeed and leave the count at 1, since the stored flag is already set.
    EXPECT_TRUE(seenCopy->markAddNew(true));
    EXPECT_EQ(storedNewCount(folder->getRowID()), 1) << "a copy read before the mark counted the file twice";
    const FilePtr renamed = copyOf(file);
    // The flag is cleared in memory only, together with a priority change that is meant to be
    // written. The expected "copied.png|t|t|f" shows that update() stores the priority and leaves
    // the new flag to markAddNew().
    renamed->setNewContent(false);
    renamed->setPriority(true);
    ASSERT_TRUE(renamed->update());
    EXPECT_EQ(storedFile(file->getRowID()), QStringLiteral("copied.png|t|t|f")) << "an update wrote the flag back";

    // The mirror case: newCopy is read while the flag is set, and another object clears it first.
    // Counting by the copy would take the file out twice.
    const FilePtr newCopy = copyOf(file);
    ASSERT_TRUE(copyOf(file)->markAddNew(false));
    EXPECT_TRUE(newCopy->markAddNew(false));
    EXPECT_EQ(storedNewCount(folder->getRowID()), 0) << "a copy read before the file was seen counted it out twice";

    ASSERT_TRUE(copyOf(file)->markAddNew(true));
    // The object called file dates from before the first mark, so its own flag is still false. The
    // removal has to count out by the stored flag, otherwise the folder would keep a count for a
    // row that no longer exists.
    ASSERT_TRUE(file->removeObj()) << "removing through the copy that never saw the mark";
    EXPECT_EQ(storedNewCount(folder->getRowID()), 0) << "the removed file stayed counted";
    EXPECT_EQ(storedNewCount(1), rootBefore);
}

// The same copies written back as a list, through a row or through the database: the new flag
// stays as stored and shows in the copy once written. A new file moves with its count only
// through its own update, so a list that moves one writes nothing; a file seen moves in a list.
TEST_F(ContentFiles, ListsOfCopiesReadEarlierKeepTheStoredNewFlagAndMoveNoNewFile)
{
    // The same steps run for each way of writing several rows. The number of the form goes into
    // the base path, so no round meets the folders or files of another.
    for (ManyRowWrite form : manyRowWrites()) {
        SCOPED_TRACE(nameOf(form));
        const QString n = QString::number(int(form));
        const qint64 basePath = basePathRow(QStringLiteral("/srv/listed%1").arg(n));
        const VkDBContentFoldersTablePtr folder = baseChain(basePath, {QStringLiteral("f")});
        // The two folders f and g lie below the same base path, so the later move changes the
        // folder and nothing else about the path.
        const VkDBContentFoldersTablePtr elsewhere = baseChain(basePath, {QStringLiteral("g")});
        ASSERT_FALSE(folder.isNull() || elsewhere.isNull());
        const FilePtr file = files().createFromPath(folder.data(), QStringLiteral("listed.png"), false, false);
        ASSERT_FALSE(file.isNull());
        ASSERT_TRUE(copyOf(file)->markAddNew(true));
        // newCopy is read between the mark and its removal, so it holds true while the row holds
        // false. Written as a list, it must store the priority and give up its outdated flag.
        const FilePtr newCopy = copyOf(file);
        ASSERT_TRUE(copyOf(file)->markAddNew(false));
        ASSERT_EQ(storedNewCount(folder->getRowID()), 0);

        newCopy->setPriority(true);
        ASSERT_TRUE(updateMany(form, db(), {newCopy.data()})) << shared->capture().dump();
        EXPECT_EQ(storedFile(file->getRowID()), QStringLiteral("listed.png|t|f|f")) << "the list wrote the flag back";
        EXPECT_FALSE(newCopy->getNewContent()) << "the copy does not show its stored flag";
        EXPECT_EQ(storedNewCount(folder->getRowID()), 0);

        ASSERT_TRUE(copyOf(file)->markAddNew(true));
        // The folder is changed in this object only; the row still links the old one. The capture
        // is cleared before the write so that the log holds just the refusal.
        const FilePtr moved = copyOf(file);
        moved->setContentFolder(elsewhere.data());
        shared->capture().clear();
        EXPECT_FALSE(updateMany(form, db(), {moved.data()})) << "a new file moved without its count";
        EXPECT_EQ(shared->capture().loggedMessages(),
                  QStringList{QStringLiteral("db update all error: tblContentInstance with id: %1 is counted into "
                                             "the row it links and moves only by its own update")
                                  .arg(file->getRowID())});
        // A fresh copy shows that the refused write left the row in its old folder, with the count
        // still there.
        EXPECT_EQ(copyOf(file)->getContentFolder()->getRowID(), folder->getRowID());
        EXPECT_EQ(storedNewCount(folder->getRowID()), 1);
        EXPECT_EQ(storedNewCount(elsewhere->getRowID()), 0);

        ASSERT_TRUE(copyOf(file)->markAddNew(false));
        // This is the same object whose write was refused above, read while the file was new. Only
        // the stored flag has changed since, so the move is decided by the row and not by what the
        // copy holds.
        ASSERT_TRUE(updateMany(form, db(), {moved.data()})) << shared->capture().dump();
        EXPECT_EQ(copyOf(file)->getContentFolder()->getRowID(), elsewhere->getRowID()) << "a seen file did not move";
        EXPECT_EQ(storedNewCount(folder->getRowID()), 0);
        EXPECT_EQ(storedNewCount(elsewhere->getRowID()), 0);
    }
}

// The host's own folder objects, which no shared pointer need hold, are only read: a file
// row found or made in them links a folder of its own.
TEST_F(ContentFiles, FoldersTheCallerHoldsOnTheStackOrMadeWithNewStayTheCallers)
{
    const VkDBContentFoldersTablePtr folder = baseChain(basePathRow(QStringLiteral("/srv/held")), {QStringLiteral("f")});
    ASSERT_FALSE(folder.isNull());
    ASSERT_FALSE(files().createFromPath(folder.data(), QStringLiteral("held.png"), false, false).isNull());
    // Takes a bare pointer so that the same steps run on a folder on the stack and on one made
    // with new. An ASSERT that fails in here leaves only this lambda, not the whole test.
    const auto use = [&](VkDBContentFoldersTable* held, const QString& name) {
        SCOPED_TRACE(name.toStdString());
        held->setDB(db());
        held->setRowID(folder->getRowID());
        EXPECT_EQ(files().fetchByPath(held, QStringLiteral("held.png")).size(), 1);
        // The file is renamed and renamed back. That frees the name for the file created next and
        // leaves "held.png" in place for the second run.
        EXPECT_TRUE(held->updateFile(QStringLiteral("held.png"), name));
        EXPECT_TRUE(held->updateFile(name, QStringLiteral("held.png")));
        const FilePtr made = files().createFromPath(held, name, true, true);
        ASSERT_FALSE(made.isNull());
        EXPECT_EQ(storedFile(made->getRowID()), name + QStringLiteral("|t|t|t"));
        ASSERT_NE(made->getContentFolder(), nullptr);
        // The new file has a folder object for the same row. Comparing row ids is enough, because
        // the reference count below shows that the caller's object was not taken over.
        EXPECT_EQ(made->getContentFolder()->getRowID(), folder->getRowID());
        EXPECT_EQ(made->getContent()->getOriginalPath(), QStringLiteral("f"));
        // The count lives in the folder object. A shared pointer left on it could delete the
        // folder on release, which must not happen to an object on the stack or to one the caller
        // deletes itself.
        EXPECT_EQ(held->getRefCount(), 0) << "a file row kept a reference on the caller's folder";
    };
    {
        VkDBContentFoldersTable onStack;
        use(&onStack, QStringLiteral("stack.png"));
    }
    VkDBContentFoldersTable* made = new VkDBContentFoldersTable;
    use(made, QStringLiteral("new.png"));
    EXPECT_EQ(made->getRowID(), folder->getRowID()) << "the caller's folder was freed";
    delete made;
    // The two new files are "stack.png" and "new.png". "held.png" was registered without the flag
    // and does not count.
    EXPECT_EQ(storedNewCount(folder->getRowID()), 2);
}

// Root, and a folder whose walk up to Root fails, give no path an item could have: a file
// asked for with its item is then neither stored nor answered.
TEST_F(ContentFiles, AFileAskedForWithItsItemIsNotStoredWhereNoItemCanBe)
{
    const VkDBContentFoldersTablePtr loop = loopedChain(QStringLiteral("/srv/noitem"));
    ASSERT_FALSE(loop.isNull());
    const int filesBefore = sql(QStringLiteral("SELECT count(*) FROM \"tblContentInstance\"")).value(0).toInt();
    const int itemsBefore = sql(QStringLiteral("SELECT count(*) FROM \"tblContent\"")).value(0).toInt();
    const int rootBefore = storedNewCount(1);
    const struct
    {
        const char* what;
        // The struct holds shared pointers, so the folder objects live as long as the table of
        // cases and the bare pointers passed in the loop stay valid.
        VkDBContentFoldersTablePtr folder;
    } cases[] = {{"Root", root()}, {"a folder whose walk never reaches Root", stub(loop->getRowID())}};
    for (const auto& c : cases) {
        for (bool isNew : {false, true}) {
            EXPECT_TRUE(files().createFromPath(c.folder.data(), QStringLiteral("orphan.png"), true, isNew).isNull())
                << c.what << " new " << isNew;
        }
    }
    // Both tables are compared, because a half-finished registration could leave a file without
    // its item or an item without a file.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContentInstance\"")).value(0).toInt(), filesBefore);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContent\"")).value(0).toInt(), itemsBefore);
    EXPECT_EQ(storedNewCount(1), rootBefore);

    // A file stored there without an item does not get one either, and is no success.
    const FilePtr bare = files().createFromPath(root().data(), QStringLiteral("bare.png"), false, false);
    ASSERT_FALSE(bare.isNull());
    // The file exists, but the item that was asked for cannot be made. The call answers null
    // instead of the bare file, and the row keeps its three cleared flags.
    EXPECT_TRUE(files().createFromPath(root().data(), QStringLiteral("bare.png"), true, true).isNull());
    EXPECT_EQ(storedFile(bare->getRowID()), QStringLiteral("bare.png|f|f|f"));
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContent\"")).value(0).toInt(), itemsBefore);
}

TEST_F(ContentFiles, FilesByAbsolutePathOutsideEveryBasePath)
{
    const FilePtr file = files().createFromPath(QStringLiteral("/srv/loose/dir/a.png"), false, false);
    ASSERT_FALSE(file.isNull());
    // No host is set and no base path covers the directory. The full path must still come back
    // unchanged, from the created object here and from a looked-up row below.
    EXPECT_EQ(file->getFullPath(), QStringLiteral("/srv/loose/dir/a.png"));
    const VkDBObjectList found = files().fetchByPath(QStringLiteral("/srv/loose/dir/a.png"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->getRowID(), file->getRowID());
    EXPECT_EQ(tableCast<VkDBContentInstanceTable>(found.first())->getFullPath(), QStringLiteral("/srv/loose/dir/a.png"));

    // A name without a directory, a directory without a file name, and an empty text. None of them
    // can be split into folder and file, so neither the registration nor the lookup finds anything
    // to work with.
    for (const char* path : {"a.png", "C:/Lib/", ""}) {
        EXPECT_TRUE(files().createFromPath(QString::fromUtf8(path), true, true).isNull()) << path;
        EXPECT_TRUE(files().fetchByPath(QString::fromUtf8(path)).isEmpty()) << path;
    }
    EXPECT_TRUE(files().fetchByPath(QStringLiteral("/srv/loose/none/a.png")).isEmpty());
}

TEST_F(ContentFiles, RelativePathNeedsAHostAnswerThatEndsWithIt)
{
    TestPathHost host;
    HostScope scope(host, db());
    EXPECT_TRUE(files().createFromRelativePath(QStringLiteral("Props/a.png"), true, true).isNull())
        << "no host answer";
    host.useAbsoluteAnswer = true;
    // "Other/b.png" is as long as "Props/a.png", so cutting by length would again give the base
    // "/srv/lib". The folder count taken next shows that the refusal comes before folders are made
    // for it.
    host.absoluteAnswer = QStringLiteral("/srv/lib/Other/b.png");
    const int before = folderRows();
    EXPECT_TRUE(files().createFromRelativePath(QStringLiteral("Props/a.png"), true, true).isNull())
        << "an answer for another file was cut by length";
    EXPECT_EQ(folderRows(), before);
}

TEST_F(ContentFiles, PriorityMovesToOneFileOfTheItem)
{
    QList<FilePtr> all;
    // The same "P/p.png" below three base paths gives three file rows of one item. The first one
    // registered starts with the priority.
    for (const char* base : {"/srv/prioA", "/srv/prioB", "/srv/prioC"}) {
        const VkDBContentFoldersTablePtr folder = baseChain(basePathRow(QString::fromUtf8(base)), {QStringLiteral("P")});
        ASSERT_FALSE(folder.isNull());
        all << files().createFromPath(folder.data(), QStringLiteral("p.png"), true, false);
        ASSERT_FALSE(all.last().isNull());
    }
    ASSERT_TRUE(all.at(2)->markAsPriority());
    // The query asks for each priority file of the item, not just for the flag of the third. A
    // list with exactly one id proves that the first file lost the flag as well.
    EXPECT_EQ(sql(QStringLiteral("SELECT \"RecID\" FROM \"tblContentInstance\" WHERE \"fldPriority\" AND "
                                 "\"fldContent\" = %1")
                      .arg(all.at(0)->getContent()->getRowID())),
              QStringList{QString::number(all.at(2)->getRowID())});
    EXPECT_FALSE(files().markAsPriority()) << "a file that is not stored";
}

TEST_F(ContentFiles, FolderListsAndRenamesItsFiles)
{
    const VkDBContentFoldersTablePtr folder = baseChain(basePathRow(QStringLiteral("/srv/listfiles")), {QStringLiteral("f")});
    ASSERT_FALSE(folder.isNull());
    // The files are created out of order, so the list checked below can only come out right by
    // sorting. Renaming "a.png" to "d.png" then moves that file from first to last place.
    for (const char* name : {"c.png", "a.png", "b.png"})
        ASSERT_FALSE(files().createFromPath(folder.data(), QString::fromUtf8(name), false, false).isNull());
    ASSERT_TRUE(folder->updateFile(QStringLiteral("a.png"), QStringLiteral("d.png")));
    EXPECT_FALSE(folder->updateFile(QStringLiteral("missing.png"), QStringLiteral("e.png")));

    QStringList names;
    for (const VkDBObjectBasePtr& row : folder->getContentInstances())
        names << tableCast<VkDBContentInstanceTable>(row)->getFilename();
    EXPECT_EQ(names, (QStringList{QStringLiteral("b.png"), QStringLiteral("c.png"), QStringLiteral("d.png")}));
    EXPECT_EQ(folder->getUnsortedContentInstances().size(), 3);
    EXPECT_TRUE(root()->getContentInstances().isEmpty());
}

TEST_F(ContentFiles, LookUpTextHashesTheFolderIdAndName)
{
    // The key is the folder id in angle brackets and the name in lower case. "Hair.PNG" and
    // "hair.png" in one folder share a key, which fits the lookup without regard to case tested
    // above.
    EXPECT_EQ(VkDBContentInstanceTable::buildFullPath(42, QStringLiteral("Hair.PNG")), QStringLiteral("<42>/hair.png"));
}

// The trigger compares the file name with the operation: an INSERT is refused only for
// "refuse-insert.png", so the other two files can be created normally. On DELETE there is no NEW
// row, hence the COALESCE with OLD. The same expression is returned, because a BEFORE trigger that
// returns null would skip the write without an error.
TEST_F(ContentFiles, AFileWriteTheServerRefusesTakesItsFolderCountsBackWithIt)
{
    // The server refuses the one write each case names, after the counts have moved.
    sql(QStringLiteral("CREATE FUNCTION vkcontent.test_refuse_file() RETURNS trigger LANGUAGE plpgsql AS $$ "
                       "BEGIN IF COALESCE(NEW.\"fldFilename\", OLD.\"fldFilename\") = 'refuse-' || lower(TG_OP) "
                       "|| '.png' THEN RAISE EXCEPTION 'refused'; END IF; RETURN COALESCE(NEW, OLD); END $$; "
                       "CREATE TRIGGER test_refuse_file BEFORE INSERT OR UPDATE OR DELETE ON vkcontent.\"tblContentInstance\" "
                       "FOR EACH ROW EXECUTE FUNCTION vkcontent.test_refuse_file(); SELECT 1;"));
    const VkDBContentFoldersTablePtr folder = baseChain(basePathRow(QStringLiteral("/srv/refused")), {QStringLiteral("f")});
    ASSERT_FALSE(folder.isNull());
    // The folder is read here so that its count in memory can be compared later as well as the
    // stored one.
    ASSERT_TRUE(folder->fetch());
    // Counted in before the refusals: the removal's file.
    const FilePtr removed = files().createFromPath(folder.data(), QStringLiteral("refuse-delete.png"), true, true);
    ASSERT_FALSE(removed.isNull());
    ASSERT_TRUE(removed->getNewContent());
    // Without an item this file is stored as not new, so the count of 1 asserted below comes from
    // "refuse-delete.png" alone.
    const FilePtr bare = files().createFromPath(folder.data(), QStringLiteral("refuse-update.png"), false, true);
    ASSERT_FALSE(bare.isNull());
    const int counted = storedNewCount(folder->getRowID());
    const int rootCounted = storedNewCount(1);
    ASSERT_EQ(counted, 1);

    const struct
    {
        const char* what;
        // The writes are kept as functions because they must run one at a time inside the loop,
        // between the checks of the counts. They refer to the local objects, which outlive the
        // table.
        std::function<bool()> write;
    } cases[] = {
        {"a new file's insert",
         [&] { return !files().createFromPath(folder.data(), QStringLiteral("refuse-insert.png"), true, true).isNull(); }},
        {"a mark's update", [&] { return bare->markAddNew(true); }},
        {"a new file's removal", [&] { return removed->removeObj(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.write()) << "reported stored";
        EXPECT_EQ(storedNewCount(folder->getRowID()), counted) << "the counts moved without the file";
        EXPECT_EQ(storedNewCount(1), rootCounted) << "Root's count moved without the file";
        // After a refusal the server takes back what it stored, but not what an object holds in
        // memory. The folder object has to return to the old count by itself.
        EXPECT_EQ(folder->getNewCount(), counted) << "the folder in memory moved without the file";
    }
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContentInstance\" WHERE \"fldFilename\" = 'refuse-insert.png'")),
              QStringList{"0"});
    EXPECT_FALSE(bare->getNewContent()) << "the refused mark stayed in memory";
    EXPECT_EQ(storedFile(bare->getRowID()), QStringLiteral("refuse-update.png|f|f|f"));
    // An object whose id had been cleared could not be removed in a second attempt, which is what
    // happens further down.
    EXPECT_NE(removed->getRowID(), 0) << "the file whose removal was refused lost its id";
    EXPECT_EQ(storedFile(removed->getRowID()), QStringLiteral("refuse-delete.png|t|t|t"));

    // The trigger has to go first, because the server will not drop a function that a trigger
    // still uses. With both gone, the objects that were refused are used again to show that they
    // still work.
    sql(QStringLiteral("DROP TRIGGER test_refuse_file ON vkcontent.\"tblContentInstance\"; "
                       "DROP FUNCTION vkcontent.test_refuse_file(); SELECT 1;"));
    ASSERT_TRUE(bare->markAddNew(true)) << "a mark after the refusals";
    EXPECT_EQ(storedNewCount(folder->getRowID()), counted + 1);
    ASSERT_TRUE(removed->removeObj());
    EXPECT_EQ(storedNewCount(folder->getRowID()), counted);
}
