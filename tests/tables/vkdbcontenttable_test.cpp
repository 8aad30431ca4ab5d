// Content items against a real server: find-or-create by path with the file kinds of the
// extension, the new flag and the category and folder counts it feeds, removal with the
// item's texts, merging one item into another, the clean-up of items without files, the
// items with user data, and the item's description and notes.

#include "contentfolderstestbase.h"
#include "contentschematest.h"
#include "forwardingdatabase.h"
#include "manyrowwrites.h"
#include "recordingdatabase.h"
#include "tables/vkdblinkrows.h"

#include <stdexcept>

namespace
{
typedef VkCMSSharedPointer<VkDBContentTable> ContentPtr;
typedef VkCMSSharedPointer<VkDBContentInstanceTable> FilePtr;
} // namespace

// Only the part after the last dot of the file name counts, and it is compared without case. In
// "dir.cr2/file" the dot belongs to the folder, so both kinds are 0, as they are for a name
// without an extension or with an unrelated one.
TEST(ContentItemKinds, FileKindsComeFromTheExtension)
{
    const struct
    {
        const char* name;
        int poser;
        int vorma;
    } cases[] = {
        {"Props/Chair.CR2", 1, 0}, {"Props/Chair.vuf", 0, 1}, {"Scripts/do.vxa", 0, 2}, {"x.pz3", 10, 0},
        {"scene.PZZ", 10, 0},      {"a.hd2", 8, 0},           {"b.mcz", 9, 0},          {"c.voka", 0, 1},
        {"noextension", 0, 0},     {"dir.cr2/file", 0, 0},    {"d.vxe", 0, 2},          {"e.png", 0, 0},
    };
    // Both functions are asked for every name, so a name of one kind is also shown not to be taken
    // for the other.
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(int(VkDBContentTable::getPoserTypeForFile(name)), c.poser) << c.name;
        EXPECT_EQ(int(VkDBContentTable::getVormaTypeForFile(name)), c.vorma) << c.name;
    }
}

// The refusal has to come before any access: the recorded list of calls must still be empty after
// the four look-ups have thrown.
TEST(ContentItemsWithoutFindOrCreate, LookUpsThrowAndCreateNothing)
{
    // Declared before the prototype that points to it, so it is destroyed after it.
    RecordingDatabase db;
    VkDBContentTable prototype;
    prototype.setDB(&db);
    EXPECT_THROW(prototype.createFromRelativePath(QStringLiteral("Props/a.png"), true), std::invalid_argument);
    EXPECT_THROW(prototype.createFromPath(QStringLiteral("/srv/Props/a.png"), true), std::invalid_argument);
    EXPECT_THROW(prototype.fetchByPath(QStringLiteral("Props/a.png")), std::invalid_argument);
    EXPECT_THROW(VkDBContentTable::findExisting(&prototype, &db, QStringLiteral("a.png"), QStringLiteral("Props")),
                 std::invalid_argument);
    EXPECT_TRUE(db.calls.isEmpty()) << db.calls.join(QLatin1Char(',')).toStdString();
}

// With no database the operations answer with a null pointer, an empty list or text, or false, and
// do not throw. Callers can tell this apart from a database that cannot find or create, which
// throws.
TEST(ContentItemsWithoutDatabase, EveryOperationAnswersNothing)
{
    VkDBContentTable item;
    item.setDB(nullptr);
    VkDBContentTable other;
    other.setDB(nullptr);
    // The id makes the other item look stored, so that a missing id on that side is not what makes
    // the merge refuse.
    other.setRowID(7);
    EXPECT_TRUE(item.createFromRelativePath(QStringLiteral("Props/a.png"), true).isNull());
    EXPECT_TRUE(item.createFromPath(QStringLiteral("/srv/Props/a.png"), true).isNull());
    EXPECT_TRUE(item.fetchByPath(QStringLiteral("Props/a.png")).isEmpty());
    EXPECT_TRUE(VkDBContentTable::findExisting(&item, nullptr, QStringLiteral("a.png"), QString()).isEmpty());
    EXPECT_FALSE(item.markNew(true));
    EXPECT_FALSE(item.getNewContent());
    EXPECT_FALSE(item.removeObj());
    EXPECT_FALSE(item.mergeContent(&other));
    EXPECT_FALSE(item.cleanContentTable());
    EXPECT_FALSE(item.setNotes(QStringLiteral("n")));
    EXPECT_FALSE(item.setDescription(QStringLiteral("d"), true));
    EXPECT_EQ(item.getNotes(), QString());
    EXPECT_EQ(item.getDescription(), QString());
}

class ContentItems : public ContentSchemaTest
{
protected:
    // Several tests read or count a whole table, such as tblNotes and tblDescription, so rows left
    // by an earlier test would change their results.
    QStringList tablesToEmpty() const override
    {
        return {"tblContent", "tblNotes", "tblDescription", "tblKeyword", "tblProduct", "tblType",
                "tblContentInstance", "tblCategories", "tblCompatibilityBase", "tblContentFolders", "tblBasePath"};
    }

    // Also called by tests that run several cases in one body, to begin each case with emptied
    // tables. It therefore must not rely on being run only once for an object.
    void SetUp() override
    {
        ContentSchemaTest::SetUp();
        // The base class skips or fails when it has no usable server; going on would run
        // statements without one.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The root rows with RecID 1 are present in every test and collect the counts of
        // everything below them. A count left there would be added to the next test's.
        sql(QStringLiteral("UPDATE \"tblCategories\" SET \"fldNewCount\" = 0; "
                           "UPDATE \"tblContentFolders\" SET \"fldNewCount\" = 0;"));
        // The statements above go past the folder objects, and ids of emptied rows may still be
        // remembered, so the cache is dropped before a folder is looked up.
        VkDBContentFoldersTable::clearCache();
        VkDBBasePathTable basePath;
        basePath.setDB(db());
        basePath.setBasePath(QStringLiteral("/srv/items"));
        ASSERT_TRUE(basePath.insert());
        // The id exists only after the insert. registerFile needs it to place its folder chain
        // below this base path.
        basePathID = basePath.getRowID();
    }

    // One prototype serves all tests, and its database is set anew on each call. It must never
    // receive a row id: some tests pass it as the item that was never stored.
    static VkDBContentTable& items()
    {
        static VkDBContentTable prototype;
        prototype.setDB(db());
        return prototype;
    }

    static int rows(const char* table)
    {
        return sql(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1String(table))).value(0).toInt();
    }

    // filename|path|new|audience|hide|vendor|poser|vorma, as stored.
    static QString storedItem(qint64 id)
    {
        // concat_ws leaves out NULL values together with their separator, so a NULL shortens the
        // text, while an empty value shows as two bars side by side. "loose.vxf||f|..." thus
        // proves an empty path, not a missing one.
        return sql(QStringLiteral("SELECT concat_ws('|', \"fldOriginalFilename\", \"fldOriginalPath\", "
                                  "\"fldNewContent\", \"fldAudience\", \"fldHide\", \"fldIsVendor\", "
                                  "\"fldPoserType\", \"fldVormaType\") "
                                  "FROM \"tblContent\" WHERE \"RecID\" = %1")
                       .arg(id))
            .value(0);
    }

    // A missing row gives -1, so that a deleted category or folder is not mistaken for one whose
    // count is 0.
    static int newCount(const char* table, qint64 id)
    {
        const QStringList found = sql(QStringLiteral("SELECT \"fldNewCount\" FROM \"%1\" WHERE \"RecID\" = %2")
                                          .arg(QLatin1String(table))
                                          .arg(id));
        return found.isEmpty() ? -1 : found.first().toInt();
    }

    // Without a category it reads the root, RecID 1, where the counts of all links come together.
    static int categoryCount(const VkDBCategoriesTablePtr& category)
    {
        return newCount("tblCategories", category.isNull() ? 1 : category->getRowID());
    }

    // A parent that is not given means the root. An object that knows only the id 1 is enough to
    // name it; the root row itself is not read or written here.
    static VkDBCategoriesTablePtr category(const QString& name, const VkDBCategoriesTablePtr& parent = {})
    {
        VkDBCategoriesTablePtr row(new VkDBCategoriesTable);
        row->setDB(db());
        row->setCategoryName(name);
        VkDBCategoriesTablePtr root(new VkDBCategoriesTable);
        root->setDB(db());
        root->setRowID(1);
        row->setCategoryParent(parent.isNull() ? root.data() : parent.data());
        EXPECT_TRUE(row->insert()) << "storing the category " << name.toStdString();
        return row;
    }

    // Writes the link row directly. A link counts towards the category only when the item is
    // marked new afterwards, which is why the tests link first and mark later.
    static void link(const ContentPtr& item, const VkDBCategoriesTablePtr& category, bool isVendor)
    {
        EXPECT_TRUE(VkLinkRows::addLink<VkDBCategoriesContentTable>(db(), item.data(), category.data(), isVendor));
    }

    // A file registered in a folder chain below the base path, with its item found or
    // created by the folder path and name, as the host's scan registers it.
    FilePtr registerFile(const QStringList& folders, const QString& name, bool isNew)
    {
        // The root folder is named by its id alone. Marking it unchanged afterwards keeps the
        // assigned id from looking like an edit that waits to be written.
        VkDBContentFoldersTablePtr root(new VkDBContentFoldersTable);
        root->setDB(db());
        root->setRowID(1);
        root->setToStateUnChanged();
        QStringList names = folders;
        // The chain has to begin with the base folder's name. An empty list of folders therefore
        // leads to the base folder itself, where the item's path is empty.
        names.prepend(VkDBContentFoldersTable::s_baseFolderName);
        const VkDBContentFoldersTablePtr folder
            = VkDBContentFoldersTable::findOrCreateContentFolder(db(), root, names, basePathID);
        EXPECT_FALSE(folder.isNull());
        VkDBContentInstanceTable files;
        files.setDB(db());
        // The true asks for an item to be found or created along with the file; the clean-up test
        // passes false there to get a file without one. A missing folder gives a null file instead
        // of a call with a null folder.
        const FilePtr file = folder.isNull() ? FilePtr() : files.createFromPath(folder.data(), name, true, isNew);
        EXPECT_FALSE(file.isNull() || !file->getContent()) << "registering " << name.toStdString();
        return file;
    }

    static ContentPtr itemOf(const FilePtr& file)
    {
        return file.isNull() ? ContentPtr() : ContentPtr(file->getContent());
    }

    // Does not check for null, so callers assert the file first.
    static qint64 folderOf(const FilePtr& file) { return file->getContentFolder()->getRowID(); }

    // An object that knows nothing but its id. Whatever is done through it has to read the stored
    // row first, which shows that a method does not trust values that were never loaded.
    static ContentPtr stub(qint64 id)
    {
        ContentPtr row(new VkDBContentTable);
        row->setDB(db());
        row->setRowID(id);
        return row;
    }

    // A second object of a stored item, read now, as another part of the host holds it.
    static ContentPtr copyOf(const ContentPtr& item)
    {
        const ContentPtr copy = stub(item->getRowID());
        EXPECT_TRUE(copy->fetch());
        return copy;
    }

    // Holds a lock on the table that lets reads through and makes writes fail.
    struct WritesFail
    {
        // SHARE conflicts with the lock that INSERT, UPDATE and DELETE take, but not with that of
        // a plain SELECT. Code under test can therefore still read the item and fails only when it
        // writes.
        explicit WritesFail(const char* table, const char* mode = "SHARE")
        {
            // Without a limit the blocked statement would wait for a lock that this same thread
            // releases only later, and the test would hang. After 100 ms it fails instead.
            setLockTimeout(100);
            // Taken through the server's url and not through db(), because a session is not held
            // up by table locks it holds itself.
            lock.reset(new TestTableLock(shared->serverDatabase().url(), QLatin1String(table), QLatin1String(mode)));
        }
        ~WritesFail()
        {
            // The lock goes first, then the limit. A lock timeout of 0 means waiting without
            // limit, so the following statements run as usual.
            lock.reset();
            setLockTimeout(0);
        }
        std::unique_ptr<TestTableLock> lock;
    };

    // Stays 0 until SetUp has stored the base path.
    qint64 basePathID = 0;
};

// The folder tests' fixture is not used here; only its host helpers are.
std::unique_ptr<TestObjectDatabase> ContentFoldersTestBase::shared;

// Look-ups ignore case and surplus slashes, but a new item keeps the spelling it was created with.
// The new flag applies only at creation: a later call returns the stored item and leaves its flag
// alone.
TEST_F(ContentItems, ARelativePathFindsOrCreatesOneItem)
{
    // The leading and the doubled slash disappear, which leaves "Props" as the path and
    // "Chair.CR2" as the name. The 1 near the end of the stored text is the kind taken from the
    // extension.
    const ContentPtr chair = items().createFromRelativePath(QStringLiteral("/Props//Chair.CR2"), true);
    ASSERT_FALSE(chair.isNull());
    EXPECT_TRUE(chair->createdByCreateFromPath());
    EXPECT_EQ(storedItem(chair->getRowID()), QStringLiteral("Chair.CR2|Props|t|0|f|f|1|0"));

    const ContentPtr again = items().createFromRelativePath(QStringLiteral("props/chair.cr2"), false);
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again->getRowID(), chair->getRowID()) << "paths compare without case";
    EXPECT_FALSE(again->createdByCreateFromPath());
    EXPECT_TRUE(again->getNewContent()) << "a stored item comes back as stored";

    const ContentPtr stool = items().createFromRelativePath(QStringLiteral("Props/Stool.vuf"), false);
    ASSERT_FALSE(stool.isNull());
    ASSERT_FALSE(items().createFromRelativePath(QStringLiteral("Props/Stool.vuf"), true).isNull());
    EXPECT_EQ(storedItem(stool->getRowID()), QStringLiteral("Stool.vuf|Props|f|0|f|f|0|1"))
        << "the new flag of a second call was applied to an existing item";

    // Without a folder the path is empty. Creating the item and looking it up must agree on how
    // that is stored, or each call would add another row.
    const ContentPtr top = items().createFromRelativePath(QStringLiteral("top.png"), false);
    ASSERT_FALSE(top.isNull());
    EXPECT_EQ(items().createFromRelativePath(QStringLiteral("top.png"), false)->getRowID(), top->getRowID())
        << "an item directly in the base path was created twice";

    // These paths hold no file name. They have to give a null pointer and leave the number of rows
    // as it was.
    const int before = rows("tblContent");
    for (const char* path : {"", "/", "//"})
        EXPECT_TRUE(items().createFromRelativePath(QString::fromUtf8(path), true).isNull()) << '"' << path << '"';
    EXPECT_EQ(rows("tblContent"), before) << "an item without a file name was stored";
    // The result is an object of its own. If the prototype took over the id, the next call through
    // it would start from a stored item.
    EXPECT_EQ(items().getRowID(), 0) << "the prototype took the item's place";

    const VkDBObjectList found = items().fetchByPath(QStringLiteral("/PROPS/chair.cr2"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->getRowID(), chair->getRowID());
    EXPECT_TRUE(items().fetchByPath(QStringLiteral("Props/None.cr2")).isEmpty());
    EXPECT_TRUE(items().fetchByPath(QStringLiteral("Other/Chair.CR2")).isEmpty());
}

// The host offers a relative path for each directory that contains the file. Here these are
// "Runtime/Props/a.pp2" and "Props/a.pp2"; the shorter one wins, so the item's path is "Props".
TEST_F(ContentItems, AnAbsolutePathUsesTheHostsShortestOffer)
{
    TestPathHost host;
    host.directories = QStringList{QStringLiteral("/srv/lib"), QStringLiteral("/srv/lib/Runtime")};
    HostScope scope(host, db());
    const ContentPtr offered = items().createFromPath(QStringLiteral("/srv/lib/Runtime/Props/a.pp2"), false);
    ASSERT_FALSE(offered.isNull());
    EXPECT_EQ(storedItem(offered->getRowID()), QStringLiteral("a.pp2|Props|f|0|f|f|3|0"));

    // This file lies in neither directory. Only the leading slash is dropped, and "srv/elsewhere"
    // becomes the item's path.
    const ContentPtr unoffered = items().createFromPath(QStringLiteral("/srv/elsewhere/b.png"), false);
    ASSERT_FALSE(unoffered.isNull());
    EXPECT_EQ(storedItem(unoffered->getRowID()), QStringLiteral("b.png|srv/elsewhere|f|0|f|f|0|0"))
        << "without an offer the whole path stands for the relative one";
    EXPECT_TRUE(items().createFromPath(QString(), false).isNull());
}

// The item's path is the folder chain below the base path, joined by slashes, without the base
// folder's own name. The same item must then be found by the combined path alone.
TEST_F(ContentItems, RegisteredFilesFindTheirItemByFolderPathAndName)
{
    const FilePtr first
        = registerFile({QStringLiteral("People"), QStringLiteral("Hair")}, QStringLiteral("Bob.hr2"), false);
    const FilePtr loose = registerFile({}, QStringLiteral("loose.vxf"), false);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(loose.isNull());
    EXPECT_EQ(storedItem(itemOf(first)->getRowID()), QStringLiteral("Bob.hr2|People/Hair|f|0|f|f|4|0"));
    EXPECT_EQ(storedItem(itemOf(loose)->getRowID()), QStringLiteral("loose.vxf||f|0|f|f|0|1"));
    const VkDBObjectList found = items().fetchByPath(QStringLiteral("People/Hair/Bob.hr2"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->getRowID(), itemOf(first)->getRowID());
}

// A mark adds one for every link to the category and to each one above it, and one for the file to
// its folder and the folder above. Marking twice, or unmarking twice, must change nothing the
// second time.
TEST_F(ContentItems, MarkingNewCountsEachCategoryLinkAndEachFileOnce)
{
    const FilePtr file = registerFile({QStringLiteral("Props")}, QStringLiteral("Hat.pp2"), false);
    ASSERT_FALSE(file.isNull());
    const ContentPtr item = itemOf(file);
    const VkDBCategoriesTablePtr props = category(QStringLiteral("Props"));
    // Hats lies below Props and Shoes directly below the root, so the two links reach the root by
    // different ways.
    const VkDBCategoriesTablePtr hats = category(QStringLiteral("Hats"), props);
    const VkDBCategoriesTablePtr shoes = category(QStringLiteral("Shoes"));
    link(item, hats, true);
    link(item, shoes, false);
    const qint64 folder = folderOf(file);
    // The parent id is read from the table because registerFile hands out only the innermost
    // folder.
    const qint64 baseFolder = sql(QStringLiteral("SELECT \"fldContentFolderParent\" FROM \"tblContentFolders\" "
                                                 "WHERE \"RecID\" = %1")
                                      .arg(folder))
                                  .value(0)
                                  .toLongLong();
    // All counts and flags go into one text, so a single comparison covers them together and a
    // failure shows the whole state.
    const auto counts = [&] {
        return QStringLiteral("root %1 props %2 hats %3 shoes %4 folder %5 base %6 file %7 item %8")
            .arg(categoryCount({}))
            .arg(categoryCount(props))
            .arg(categoryCount(hats))
            .arg(categoryCount(shoes))
            .arg(newCount("tblContentFolders", folder))
            .arg(newCount("tblContentFolders", baseFolder))
            .arg(sql(QStringLiteral("SELECT \"fldNewContent\" FROM \"tblContentInstance\" WHERE \"RecID\" = %1")
                         .arg(file->getRowID()))
                     .value(0))
            .arg(sql(QStringLiteral("SELECT \"fldNewContent\" FROM \"tblContent\" WHERE \"RecID\" = %1")
                         .arg(item->getRowID()))
                     .value(0));
    };
    const QString seen = QStringLiteral("root 0 props 0 hats 0 shoes 0 folder 0 base 0 file f item f");
    // Hats gives 1 to itself, to Props and to the root; Shoes gives 1 to itself and to the root,
    // which makes root 2. The single file gives 1 to its folder and 1 to the base folder.
    const QString counted = QStringLiteral("root 2 props 1 hats 1 shoes 1 folder 1 base 1 file t item t");
    ASSERT_EQ(counts(), seen);
    EXPECT_FALSE(item->dbHasNewContent());

    ASSERT_TRUE(item->markNew(true));
    EXPECT_EQ(counts(), counted) << "Root holds one count per category link";
    EXPECT_TRUE(item->dbHasNewContent());
    ASSERT_TRUE(item->markNew(true));
    EXPECT_EQ(counts(), counted) << "marking a new item new counted it again";

    // A row that knows only its id is read before it is compared.
    ASSERT_TRUE(stub(item->getRowID())->markNew(false));
    EXPECT_EQ(counts(), seen);
    EXPECT_FALSE(item->dbHasNewContent());
    ASSERT_TRUE(stub(item->getRowID())->markNew(false));
    EXPECT_EQ(counts(), seen);

    {
        WritesFail lock("tblContent");
        // The item is stored as not new at this point, so the mark really has to write and runs
        // into the lock. The flag and the counts must change together or not at all.
        EXPECT_FALSE(stub(item->getRowID())->markNew(true)) << "a flag that could not be stored was reported as set";
    }
    EXPECT_EQ(counts(), seen) << "the categories kept the count of a flag that was not stored";
}

// A removal has to take the item's share out of the category and folder counts while links and
// files still exist to tell where it was counted, and it has to undo that if the delete fails.
TEST_F(ContentItems, RemovingANewItemCountsItOutAndTakesItsTexts)
{
    const FilePtr file = registerFile({QStringLiteral("Props")}, QStringLiteral("Lamp.pp2"), false);
    ASSERT_FALSE(file.isNull());
    const ContentPtr item = itemOf(file);
    const VkDBCategoriesTablePtr lamps = category(QStringLiteral("Lamps"));
    link(item, lamps, true);
    ASSERT_TRUE(item->markNew(true));
    ASSERT_TRUE(item->setNotes(QStringLiteral("mine")));
    ASSERT_TRUE(item->setDescription(QStringLiteral("A lamp"), true));
    const qint64 folder = folderOf(file);
    ASSERT_EQ(newCount("tblContentFolders", folder), 1);

    {
        // Reading the item still works under this lock; the write to tblContent is what fails,
        // after which everything must be as it was before the call.
        WritesFail lock("tblContent");
        EXPECT_FALSE(stub(item->getRowID())->removeObj());
    }
    EXPECT_EQ(rows("tblContent"), 1);
    EXPECT_EQ(categoryCount(lamps), 1) << "a failed removal left the item counted out";
    EXPECT_EQ(newCount("tblContentFolders", folder), 1);

    // Remembered because the id is used again after the row is gone, to show that a second removal
    // reports false.
    const qint64 id = item->getRowID();
    ASSERT_TRUE(stub(id)->removeObj());
    EXPECT_EQ(categoryCount(lamps), 0);
    EXPECT_EQ(categoryCount({}), 0);
    EXPECT_EQ(newCount("tblContentFolders", folder), 0);
    // The file row and the category link go as well, not only the item and its two texts.
    for (const char* table : {"tblContent", "tblNotes", "tblDescription", "tblContentInstance", "tblCategoriesContent"})
        EXPECT_EQ(rows(table), 0) << table;

    EXPECT_FALSE(stub(id)->removeObj()) << "a row that is gone";
    EXPECT_FALSE(items().removeObj()) << "a row never stored";
}

// A host holds the items it read: marking, writing and removing through a copy read before
// another object marked the item count as the item is stored.
TEST_F(ContentItems, ACopyReadBeforeTheItemWasMarkedCountsAsTheItemIsStored)
{
    const FilePtr file = registerFile({QStringLiteral("Props")}, QStringLiteral("Vase.pp2"), false);
    ASSERT_FALSE(file.isNull());
    const ContentPtr item = itemOf(file);
    const VkDBCategoriesTablePtr vases = category(QStringLiteral("Vases"));
    link(item, vases, false);
    const qint64 folder = folderOf(file);
    // All three are read while the item is not new, and each is used for one operation only, so
    // that no operation profits from what an earlier one has read.
    const ContentPtr markCopy = copyOf(item);
    const ContentPtr writeCopy = copyOf(item);
    const ContentPtr removeCopy = copyOf(item);
    // Marked through a further object, so neither item nor the copies learn of the change.
    ASSERT_TRUE(stub(item->getRowID())->markNew(true));
    ASSERT_EQ(categoryCount(vases), 1);
    ASSERT_EQ(newCount("tblContentFolders", folder), 1);

    // The copy still holds "not new", and comparing with that value would count the item a second
    // time. The stored flag has to decide.
    EXPECT_TRUE(markCopy->markNew(true));
    EXPECT_EQ(categoryCount(vases), 1) << "a copy read before the mark counted the item twice";
    EXPECT_EQ(newCount("tblContentFolders", folder), 1);
    // Only the hidden flag is changed on purpose. The copy also carries the old new flag, which
    // the update must not write back: the third field of the stored text stays t while the fifth
    // becomes t.
    writeCopy->setHide(true);
    ASSERT_TRUE(writeCopy->update());
    EXPECT_EQ(storedItem(item->getRowID()), QStringLiteral("Vase.pp2|Props|t|0|t|f|3|0"))
        << "the copy's write took the mark back";

    // This copy believes that the item is not new. Trusting it would skip the counting out and
    // leave 1 behind in the category, the root and the folder.
    ASSERT_TRUE(removeCopy->removeObj());
    EXPECT_EQ(categoryCount(vases), 0) << "the removed item stayed counted";
    EXPECT_EQ(categoryCount({}), 0);
    EXPECT_EQ(newCount("tblContentFolders", folder), 0) << "the removed item's file stayed counted";
    EXPECT_EQ(rows("tblContent"), 0);
}

// The same copies written back as a list, through a row or through the database: the new
// flag stays as stored, so a copy read while the item was new never marks it new again
// behind counts that stay 0, and the copy shows the stored flag once written.
TEST_F(ContentItems, ListsOfCopiesReadEarlierKeepTheStoredNewFlag)
{
    // The tables are not emptied between the rounds, so folder and category names carry the number
    // of the write form. With the same names the second round would find the first round's item.
    for (ManyRowWrite form : manyRowWrites()) {
        SCOPED_TRACE(nameOf(form));
        const QString n = QString::number(int(form));
        const FilePtr file = registerFile({QStringLiteral("Listed%1").arg(n)}, QStringLiteral("Vase.pp2"), false);
        ASSERT_FALSE(file.isNull());
        const ContentPtr item = itemOf(file);
        const VkDBCategoriesTablePtr vases = category(QStringLiteral("Vases%1").arg(n));
        link(item, vases, false);
        ASSERT_TRUE(stub(item->getRowID())->markNew(true));
        // Both copies are read between the two marks and therefore hold "new", while the row says
        // "not new" by the time they are written.
        const ContentPtr newCopy = copyOf(item);
        const ContentPtr other = copyOf(item);
        ASSERT_TRUE(stub(item->getRowID())->markNew(false));
        ASSERT_EQ(categoryCount(vases), 0);

        newCopy->setHide(true);
        ASSERT_TRUE(updateMany(form, db(), {newCopy.data()})) << capture().dump();
        EXPECT_EQ(storedItem(item->getRowID()), QStringLiteral("Vase.pp2|Listed%1|f|0|t|f|3|0").arg(n))
            << "the copy's write took the mark back";
        EXPECT_FALSE(newCopy->getNewContent()) << "the copy does not show its stored flag";
        EXPECT_EQ(categoryCount(vases), 0);
        EXPECT_EQ(newCount("tblContentFolders", folderOf(file)), 0);

        other->setHide(false);
        // The second entry has an id that no row carries, so the whole list must be refused. The
        // stored hidden flag is t and the first entry holds f, so a partly written list would show
        // in the stored text.
        EXPECT_FALSE(updateMany(form, db(), {other.data(), stub(item->getRowID() + 1000).data()}))
            << "a list naming an item that is not stored was written";
        EXPECT_EQ(storedItem(item->getRowID()), QStringLiteral("Vase.pp2|Listed%1|f|0|t|f|3|0").arg(n))
            << "part of the list was written";
    }
}

// Leaving the unassigned categories belongs to the removal: when the delete fails the item
// keeps them.
TEST_F(ContentItems, ARemovalWhoseDeleteFailsKeepsTheItemsUnassignedCategories)
{
    const ContentPtr item = newContent(QStringLiteral("Parked.vx"));
    // The last argument is true to have the category created; the look-up at the end of the test
    // passes false, so that asking does not bring it back.
    const VkDBCategoriesTablePtr parked
        = VkDBCategoriesTable::findCategory(db(), QStringLiteral("Default/Unassigned/Parked"), false, true);
    ASSERT_FALSE(parked.isNull());
    ASSERT_TRUE(parked->addContent(item.data(), false));
    {
        // The item's links to unassigned categories are taken away as part of the removal, so a
        // delete that fails must bring the link back too.
        WritesFail lock("tblContent");
        EXPECT_FALSE(stub(item->getRowID())->removeObj());
    }
    EXPECT_EQ(rows("tblContent"), 1);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblCategoriesContent\" WHERE \"fldContent\" = %1 AND "
                                 "\"fldCategory\" = %2")
                      .arg(item->getRowID())
                      .arg(parked->getRowID())),
              QStringList{"1"})
        << "the failed removal left the item without its unassigned category";
    ASSERT_TRUE(stub(item->getRowID())->removeObj());
    EXPECT_EQ(rows("tblCategoriesContent"), 0);
    EXPECT_TRUE(VkDBCategoriesTable::findCategory(db(), QStringLiteral("Default/Unassigned/Parked"), false, false).isNull())
        << "the emptied unassigned category was kept";
}

// The first text creates a row and links it to the item; later ones change that same row. Any
// other object of the item must find the row through the stored link.
TEST_F(ContentItems, TextsAreWrittenIntoOneRowPerItem)
{
    const ContentPtr item = items().createFromRelativePath(QStringLiteral("Props/Oak.pp2"), false);
    ASSERT_FALSE(item.isNull());
    EXPECT_EQ(stub(item->getRowID())->getNotes(), QString());
    EXPECT_EQ(stub(item->getRowID())->getDescription(), QString());

    ASSERT_TRUE(item->setDescription(QStringLiteral("Oak chair"), true));
    ASSERT_TRUE(item->setNotes(QStringLiteral("mine")));
    EXPECT_EQ(stub(item->getRowID())->getDescription(), QStringLiteral("Oak chair"));
    EXPECT_EQ(stub(item->getRowID())->getNotes(), QStringLiteral("mine"));
    // Kept to compare with after the second write: the same id proves that the row was changed and
    // not replaced by a new one.
    const QString descriptionID = sql(QStringLiteral("SELECT \"RecID\" FROM \"tblDescription\"")).value(0);

    // Written through objects that know only the item's id. Without reading the stored link first
    // they would each add a second row. The vendor flag follows the latest call and turns to f.
    ASSERT_TRUE(stub(item->getRowID())->setDescription(QStringLiteral("Oak stool"), false));
    ASSERT_TRUE(stub(item->getRowID())->setNotes(QStringLiteral("ours")));
    EXPECT_EQ(sql(QStringLiteral("SELECT concat_ws('|', \"RecID\", \"fldDescription\", \"fldIsVendor\") "
                                 "FROM \"tblDescription\"")),
              QStringList{descriptionID + QStringLiteral("|Oak stool|f")});
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldNotes\" FROM \"tblNotes\"")), QStringList{QStringLiteral("ours")});

    // An item not yet stored links its new row when it is inserted.
    ContentPtr fresh(new VkDBContentTable);
    fresh->setDB(db());
    fresh->setOriginalFilename(QStringLiteral("Fresh.pp2"));
    ASSERT_TRUE(fresh->setNotes(QStringLiteral("early")));
    ASSERT_TRUE(fresh->insert());
    EXPECT_EQ(stub(fresh->getRowID())->getNotes(), QStringLiteral("early"));

    const ContentPtr other = items().createFromRelativePath(QStringLiteral("Props/Pine.pp2"), false);
    ASSERT_FALSE(other.isNull());
    // Counted before the lock is taken, since the lock used here would stop the counting as well.
    const int notesBefore = rows("tblNotes");
    {
        // ACCESS EXCLUSIVE keeps out readers as well as writers, so no access to tblNotes gets
        // through until the block ends.
        WritesFail lock("tblNotes", "ACCESS EXCLUSIVE");
        EXPECT_FALSE(other->setNotes(QStringLiteral("lost")));
    }
    // The failure has to leave the object clean too. A link kept in memory would be stored with
    // the item's next update and point to a row that does not exist.
    EXPECT_EQ(other->getNotesPtr(), nullptr) << "a notes row that was never stored is linked";
    EXPECT_EQ(rows("tblNotes"), notesBefore);
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldNotesPtr\" IS NULL FROM \"tblContent\" WHERE \"RecID\" = %1")
                      .arg(other->getRowID())),
              QStringList{QStringLiteral("t")});
}

// The receiving item keeps its id, name and path, and takes over the other's values, texts, files
// and links. Its own notes row is kept and filled with the other's text, so removing the other
// item later cannot take it away.
TEST_F(ContentItems, MergeTakesOverValuesTextsFilesLinksAndCounts)
{
    // The same file name in two folders gives two items, because an item is found by path and name
    // together.
    const FilePtr mineFile = registerFile({QStringLiteral("Props")}, QStringLiteral("Chair.pp2"), false);
    const FilePtr theirFile = registerFile({QStringLiteral("Moved")}, QStringLiteral("Chair.pp2"), false);
    ASSERT_FALSE(mineFile.isNull());
    ASSERT_FALSE(theirFile.isNull());
    const ContentPtr mine = itemOf(mineFile);
    const ContentPtr theirs = itemOf(theirFile);
    ASSERT_NE(mine->getRowID(), theirs->getRowID());

    VkDBTypeTable type;
    type.setDB(db());
    type.setType(QStringLiteral("Props/Furniture"));
    ASSERT_TRUE(type.insert());
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> base(new VkDBCompatibilityBaseTable);
    base->setDB(db());
    base->setCompatibilityBase(QStringLiteral("Figure"));
    VkDBCompatibilityBaseTable* baseRoot = new VkDBCompatibilityBaseTable;
    baseRoot->setRowID(1);
    base->setCompatibilityBaseParent(baseRoot);
    ASSERT_TRUE(base->insert());
    // Each value differs from the one a new item starts with, so a value left out of the merge
    // shows in the comparison.
    theirs->setContentType(type.getRowID());
    theirs->setCompatibilityBase(base.data());
    theirs->setAudience(30);
    theirs->setHide(true);
    theirs->setIsVendor(true);
    ASSERT_TRUE(theirs->update());
    ASSERT_TRUE(mine->setNotes(QStringLiteral("mine")));
    ASSERT_TRUE(theirs->setNotes(QStringLiteral("theirs")));
    ASSERT_TRUE(theirs->setDescription(QStringLiteral("Their chair"), true));
    // The id of the receiving item's notes row before the merge; afterwards the item must still
    // point to it.
    const QString myNotesRow = sql(QStringLiteral("SELECT \"fldNotesPtr\" FROM \"tblContent\" WHERE \"RecID\" = %1")
                                       .arg(mine->getRowID()))
                                   .value(0);

    const VkDBCategoriesTablePtr chairs = category(QStringLiteral("Chairs"));
    const VkDBCategoriesTablePtr seats = category(QStringLiteral("Seats"));
    // Seats is linked to both items, by the user on this side and by the vendor on the other.
    // After the merge one link must remain, still marked f, while the Chairs link arrives with its
    // t.
    link(mine, seats, false);
    link(theirs, chairs, true);
    link(theirs, seats, true);
    // Only the other item is new, so the merge has to mark the receiving item new and count it in
    // its categories, including the one it gains.
    ASSERT_TRUE(theirs->markNew(true));
    const VkCMSSharedPointer<VkDBKeywordTable> keyword = VkDBKeywordTable::findKeyword(QStringLiteral("wood"), true);
    ASSERT_FALSE(keyword.isNull());
    ASSERT_TRUE(VkLinkRows::addLink<VkDBContentKeywordTable>(db(), theirs.data(), keyword.data(), false));

    // Both sides know only their ids, so the merge has to read everything it carries over.
    ASSERT_TRUE(stub(mine->getRowID())->mergeContent(stub(theirs->getRowID()).data()));
    EXPECT_EQ(storedItem(mine->getRowID()), QStringLiteral("Chair.pp2|Props|t|30|t|t|3|0"))
        << "the name and path stay; the rest is the other item's";
    EXPECT_EQ(sql(QStringLiteral("SELECT concat_ws('|', \"fldContentType\", \"fldCompatibilityBase\", \"fldNotesPtr\") "
                                 "FROM \"tblContent\" WHERE \"RecID\" = %1")
                      .arg(mine->getRowID())),
              QStringList{QStringLiteral("%1|%2|%3").arg(type.getRowID()).arg(base->getRowID()).arg(myNotesRow)});
    EXPECT_EQ(stub(mine->getRowID())->getNotes(), QStringLiteral("theirs")) << "the notes row is this item's own";
    EXPECT_EQ(stub(mine->getRowID())->getDescription(), QStringLiteral("Their chair"));
    // Both files now name the receiving item, so removing the other item no longer takes a file
    // with it.
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldContent\" FROM \"tblContentInstance\" ORDER BY 1")),
              (QStringList{QString::number(mine->getRowID()), QString::number(mine->getRowID())}));
    EXPECT_EQ(sql(QStringLiteral("SELECT concat_ws('|', \"fldCategory\", \"fldIsVendor\") "
                                 "FROM \"tblCategoriesContent\" WHERE \"fldContent\" = %1 ORDER BY 1")
                      .arg(mine->getRowID())),
              (QStringList{QStringLiteral("%1|t").arg(chairs->getRowID()),
                           QStringLiteral("%1|f").arg(seats->getRowID())}))
        << "a link this item had stays as it was";
    EXPECT_EQ(sql(QStringLiteral("SELECT concat_ws('|', \"fldAssociation\", \"fldIsVendor\") "
                                 "FROM \"tblContentKeyword\" WHERE \"fldContent\" = %1")
                      .arg(mine->getRowID())),
              QStringList{QStringLiteral("%1|f").arg(keyword->getRowID())});

    // The caller removes the other item: the counts end as one new item in both categories.
    ASSERT_TRUE(stub(theirs->getRowID())->removeObj());
    // One new item in two categories: each holds 1, and the root, which counts links, holds 2. A
    // removal that did not count out the other item would leave Seats at 2.
    EXPECT_EQ(categoryCount(chairs), 1);
    EXPECT_EQ(categoryCount(seats), 1);
    EXPECT_EQ(categoryCount({}), 2);
    EXPECT_EQ(stub(mine->getRowID())->getNotes(), QStringLiteral("theirs"));
    EXPECT_EQ(stub(mine->getRowID())->getDescription(), QStringLiteral("Their chair"));
    // One row for each kind of text is left: the other item's own rows went with it.
    EXPECT_EQ(rows("tblNotes"), 1);
    EXPECT_EQ(rows("tblDescription"), 1);
}

// An empty text on the other side means there is nothing to take over. It neither overwrites a
// text that exists nor creates a row where there was none.
TEST_F(ContentItems, MergeWithoutTextsKeepsTheseAndMakesNoEmptyRows)
{
    const ContentPtr mine = items().createFromRelativePath(QStringLiteral("Props/Desk.pp2"), false);
    const ContentPtr bare = items().createFromRelativePath(QStringLiteral("Moved/Desk.pp2"), false);
    const ContentPtr plain = items().createFromRelativePath(QStringLiteral("Other/Desk.pp2"), false);
    ASSERT_FALSE(mine.isNull() || bare.isNull() || plain.isNull());
    ASSERT_TRUE(mine->setNotes(QStringLiteral("mine")));

    // The same textless item is merged twice, once into an item with notes and once into one
    // without.
    ASSERT_TRUE(mine->mergeContent(bare.data()));
    ASSERT_TRUE(plain->mergeContent(bare.data()));
    EXPECT_EQ(stub(mine->getRowID())->getNotes(), QStringLiteral("mine"));
    EXPECT_EQ(rows("tblNotes"), 1) << "an empty notes row was made";
    EXPECT_EQ(rows("tblDescription"), 0) << "an empty description row was made";
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldNotesPtr\" IS NULL FROM \"tblContent\" WHERE \"RecID\" = %1")
                      .arg(plain->getRowID())),
              QStringList{QStringLiteral("t")});
}

// A caller removes the other item after a merge; were both the same row, that would delete the
// item itself. The ids are compared and not the objects, since the first call passes a second
// object of the same row.
TEST_F(ContentItems, MergeIntoTheSameRowDoesNothing)
{
    const ContentPtr item = items().createFromRelativePath(QStringLiteral("Props/Bed.pp2"), false);
    ASSERT_FALSE(item.isNull());
    ASSERT_TRUE(item->setNotes(QStringLiteral("mine")));
    const QString before = storedItem(item->getRowID());
    EXPECT_FALSE(item->mergeContent(stub(item->getRowID()).data()));
    EXPECT_FALSE(item->mergeContent(item.data()));
    EXPECT_FALSE(item->mergeContent(&items())) << "an item never stored";
    EXPECT_FALSE(item->mergeContent(nullptr));
    EXPECT_EQ(storedItem(item->getRowID()), before);
    EXPECT_EQ(stub(item->getRowID())->getNotes(), QStringLiteral("mine"));
}

TEST_F(ContentItems, CleanUpRemovesItemsWithoutFilesAndTextsWithoutItems)
{
    const struct
    {
        const char* what;
        // Extensions the database denies having, so that the clean-up has to manage without outer
        // joins on the same server.
        QSet<IVkObjectDatabase::Extensions> switchedOff;
        // An orphan marked new is still counted in its categories. A single DELETE would leave
        // those counts behind, so such items have to be removed one at a time.
        bool newOrphan;
    } cases[] = {
        {"one statement", {}, false},
        {"item by item", {}, true},
        {"one statement without outer joins", {IVkObjectDatabase::OuterJoinExtension}, false},
        {"item by item without outer joins", {IVkObjectDatabase::OuterJoinExtension}, true},
    };
    for (const auto& c : cases) {
        // Empties the tables for each case. It has to come before anything is registered, because
        // it also stores a new base path.
        SetUp();
        ForwardingDatabase switched(*db(), c.switchedOff);
        const FilePtr keptFile = registerFile({QStringLiteral("Props")}, QStringLiteral("Kept.pp2"), false);
        ASSERT_FALSE(keptFile.isNull()) << c.what;
        ASSERT_TRUE(itemOf(keptFile)->setNotes(QStringLiteral("kept")));
        // A file without an item: its empty link must not hide the orphans.
        VkDBContentInstanceTable files;
        files.setDB(db());
        // Registered without an item, so its fldContent is empty. In SQL, NOT IN over a list that
        // holds a NULL is never true, and a clean-up written that way would find no orphan at all.
        const FilePtr bare
            = files.createFromPath(keptFile->getContentFolder(), QStringLiteral("bare.png"), false, false);
        ASSERT_FALSE(bare.isNull()) << c.what;

        const ContentPtr orphan = items().createFromRelativePath(QStringLiteral("Gone/Orphan.pp2"), false);
        ASSERT_TRUE(orphan->setNotes(QStringLiteral("gone")));
        ASSERT_TRUE(orphan->setDescription(QStringLiteral("gone"), true));
        // A notes row that no item points to. It has to go as well, although no removed item leads
        // to it.
        VkDBNotesTable loose;
        loose.setDB(db());
        loose.setNotes(QStringLiteral("never linked"));
        ASSERT_TRUE(loose.insert());
        const VkDBCategoriesTablePtr gone = category(QStringLiteral("Gone"));
        if (c.newOrphan) {
            const ContentPtr fresh = items().createFromRelativePath(QStringLiteral("Gone/New.pp2"), false);
            link(fresh, gone, true);
            ASSERT_TRUE(fresh->markNew(true));
            ASSERT_EQ(categoryCount(gone), 1);
        }

        // Only this object works on the database with the extension switched off; the data is set
        // up and checked through the normal one.
        VkDBContentTable cleaner;
        cleaner.setDB(&switched);
        EXPECT_TRUE(cleaner.cleanContentTable()) << c.what;
        EXPECT_EQ(sql(QStringLiteral("SELECT \"fldOriginalFilename\" FROM \"tblContent\"")),
                  QStringList{QStringLiteral("Kept.pp2")})
            << c.what;
        EXPECT_EQ(sql(QStringLiteral("SELECT \"fldNotes\" FROM \"tblNotes\"")), QStringList{QStringLiteral("kept")})
            << c.what;
        EXPECT_EQ(rows("tblDescription"), 0) << c.what;
        // Both files stay, including the one without an item: the clean-up removes items and
        // texts, not files.
        EXPECT_EQ(rows("tblContentInstance"), 2) << c.what;
        EXPECT_EQ(categoryCount(gone), 0) << c.what;
        EXPECT_EQ(categoryCount({}), 0) << c.what;
    }
}

// The 5001 rows and New.pp2 are all without files, and one new item among them is enough to switch
// to removal item by item. The reading has to be repeated until nothing is left, not stopped after
// one batch.
TEST_F(ContentItems, CleanUpItemByItemReadsAgainWhileABatchIsFull)
{
    sql(QStringLiteral("INSERT INTO \"tblContent\" (\"fldOriginalFilename\", \"fldOriginalPath\", \"fldNewContent\", "
                       "\"fldAudience\", \"fldHide\", \"fldIsVendor\", \"fldPoserType\", \"fldVormaType\") "
                       "SELECT 'o' || n || '.pp2', 'Gone', FALSE, 0, FALSE, FALSE, 3, 0 "
                       "FROM generate_series(1, 5001) n;"));
    const ContentPtr fresh = items().createFromRelativePath(QStringLiteral("Gone/New.pp2"), false);
    const VkDBCategoriesTablePtr gone = category(QStringLiteral("Gone"));
    link(fresh, gone, true);
    ASSERT_TRUE(fresh->markNew(true));
    const FilePtr kept = registerFile({}, QStringLiteral("Kept.pp2"), false);
    ASSERT_FALSE(kept.isNull());

    EXPECT_TRUE(items().cleanContentTable());
    // The remaining row is Kept.pp2, the one item that has a file.
    EXPECT_EQ(rows("tblContent"), 1) << "items beyond the first read were left";
    EXPECT_EQ(categoryCount(gone), 0);
}

// Both ways of cleaning up are tried against a table that refuses writes. The result must be
// false, since a true would tell the caller that no orphans are left.
TEST_F(ContentItems, CleanUpReportsARemovalThatFailed)
{
    for (bool newOrphan : {false, true}) {
        SetUp();
        // The flag given at creation decides the way: a new orphan leads to removal item by item,
        // one that is not new to the single statement.
        const ContentPtr orphan = items().createFromRelativePath(QStringLiteral("Gone/Orphan.pp2"), newOrphan);
        ASSERT_FALSE(orphan.isNull());
        {
            WritesFail lock("tblContent");
            EXPECT_FALSE(items().cleanContentTable()) << (newOrphan ? "item by item" : "one statement");
        }
        EXPECT_EQ(rows("tblContent"), 1);
    }
}

// A keyword or category counts as the user's only when its link is not marked as the vendor's;
// notes always count.
TEST_F(ContentItems, UserDataIsNotesOrAUserKeywordOrCategory)
{
    const auto item = [](const char* path) {
        const ContentPtr row = items().createFromRelativePath(QString::fromUtf8(path), false);
        EXPECT_FALSE(row.isNull()) << path;
        return row;
    };
    const ContentPtr noted = item("b/z.pp2");
    // Has both a keyword and a category, but both links carry the vendor flag, so it must be
    // missing from the result like the item with nothing at all.
    const ContentPtr vendorOnly = item("a/v.pp2");
    const ContentPtr userKeyword = item("a/y.pp2");
    const ContentPtr userCategory = item("b/a.pp2");
    item("a/nothing.pp2");
    ASSERT_TRUE(noted->setNotes(QStringLiteral("mine")));
    const VkCMSSharedPointer<VkDBKeywordTable> keyword = VkDBKeywordTable::findKeyword(QStringLiteral("wood"), true);
    ASSERT_FALSE(keyword.isNull());
    const VkDBCategoriesTablePtr chairs = category(QStringLiteral("Chairs"));
    ASSERT_TRUE(VkLinkRows::addLink<VkDBContentKeywordTable>(db(), vendorOnly.data(), keyword.data(), true));
    link(vendorOnly, chairs, true);
    ASSERT_TRUE(VkLinkRows::addLink<VkDBContentKeywordTable>(db(), userKeyword.data(), keyword.data(), false));
    link(userCategory, chairs, false);

    QStringList found;
    for (const VkDBObjectBasePtr& row : VkDBContentTable::getContentWithUserData()) {
        // A row of another type would give a null pointer here; the text put in its place makes
        // the comparison fail readably instead of ending the test run.
        VkDBContentTable* content = tableCast<VkDBContentTable>(row);
        found << (content ? content->getOriginalPath() + QLatin1Char('/') + content->getOriginalFilename()
                          : QStringLiteral("<not a content item>"));
    }
    // The order is part of the expectation: by path and then by name. The items were created in
    // another order, "b/z.pp2" first, so the order of creation would not pass.
    EXPECT_EQ(found, (QStringList{QStringLiteral("a/y.pp2"), QStringLiteral("b/a.pp2"), QStringLiteral("b/z.pp2")}));
}
