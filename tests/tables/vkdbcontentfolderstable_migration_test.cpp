// Content folders behind a connector manager on a private cluster, whose host maps content
// directories: folders and files found through the base-path registry, a base path's
// folders deleted with the items they leave without a file, a subtree marked seen, and
// unmapped chains migrated under the base path that now holds them.

#include "contentfolderstestbase.h"

#include <pqxx/nontransaction>

namespace
{
VkPostgreSQLObjectDatabase* postgresOf(VkCMSConnectorMgr& manager)
{
    return qobject_cast<VkPostgreSQLObjectDatabase*>(manager.getObjectDatabase()->toQObject());
}

// Every folder below Root as its path: a base path's chain starts with the base path in
// brackets, an unmapped chain with its top folder's name.
const char* const folderPaths
    = "WITH RECURSIVE t(id, path) AS ("
      " SELECT f.\"RecID\", CASE WHEN b.\"fldBasePath\" IS NULL THEN f.\"fldContentFolderName\"::text"
      "  ELSE '[' || b.\"fldBasePath\" || ']' END"
      " FROM \"tblContentFolders\" f LEFT JOIN \"tblBasePath\" b ON b.\"RecID\" = f.\"fldBasePathID\""
      " WHERE f.\"fldContentFolderParent\" = 1"
      " UNION ALL SELECT f.\"RecID\", t.path || '/' || f.\"fldContentFolderName\""
      " FROM t JOIN \"tblContentFolders\" f ON f.\"fldContentFolderParent\" = t.id) ";
} // namespace

// The cluster and the manager are made once for the suite, so tests keep apart by using top
// directories of their own, such as /e1 or /m1, and pass them as prefixes to folders() and
// files(). A new test needs a directory no other test uses.
class FoldersWithRegistry : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!serverTestsUnavailableReason().isEmpty())
            return;
        cluster.reset(new TestClusterFolder);
        // The manager gets the host's address, so a test changes the mapping of the running
        // manager just by setting host.directories.
        manager.reset(new VkCMSConnectorMgr(&host, cluster->options(), false));
    }

    static void TearDownTestSuite()
    {
        manager.reset();
        cluster.reset();
    }

    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(cluster && cluster->isValid());
        ASSERT_NE(postgresOf(*manager)->curDBConnection(), nullptr) << "the manager did not open its database";
        // A test starts with no directory mapped. The folder cache outlives a test too, and a row
        // left in it could answer in place of the database.
        host.directories.clear();
        VkDBContentFoldersTable::clearCache();
    }

    static IVkObjectDatabase* db() { return manager->getObjectDatabase(); }
    static QByteArray url() { return postgresOf(*manager)->getConnStr(QString()); }
    // Queries go by connection string instead of through the manager's row objects, so they show
    // what is stored and not what a row or the cache still holds.
    static QStringList sql(const QString& query) { return queryColumn(url(), query); }

    // The folders whose path starts with the prefix, with their new counts.
    static QStringList folders(const QString& prefix)
    {
        // The prefix replaces %1 and the % after it is left for LIKE. Since a mapped chain begins
        // with a bracket, [/m1/ picks folders under a base path and /m1 those of an unmapped
        // chain. A row reads like [/m1/Lib]/People 1.
        return sql(QString::fromLatin1(folderPaths)
                   + QStringLiteral("SELECT t.path || ' ' || f.\"fldNewCount\" FROM t JOIN \"tblContentFolders\" f"
                                    " ON f.\"RecID\" = t.id WHERE t.path LIKE '%1%' ORDER BY 1;")
                         .arg(prefix));
    }

    // The files below the prefix: folder path and name, then the relative path of their
    // item and the new flag of the file.
    static QStringList files(const QString& prefix)
    {
        // A file reads like [/s1/Lib]/a/x.cr2 -> a|x.cr2 new. The left join keeps files without a
        // content item, and those show none after the arrow.
        return sql(QString::fromLatin1(folderPaths)
                   + QStringLiteral("SELECT t.path || '/' || i.\"fldFilename\" || ' -> ' || "
                                    "coalesce(c.\"fldOriginalPath\" || '|' || c.\"fldOriginalFilename\", 'none')"
                                    " || CASE WHEN i.\"fldNewContent\" THEN ' new' ELSE '' END"
                                    " FROM t JOIN \"tblContentInstance\" i ON i.\"fldContentFolder\" = t.id"
                                    " LEFT JOIN \"tblContent\" c ON c.\"RecID\" = i.\"fldContent\""
                                    " WHERE t.path LIKE '%1%' ORDER BY 1;")
                         .arg(prefix));
    }

    // The folders whose new count is not the number of new files in and below them.
    static QStringList miscountedFolders()
    {
        // sub pairs every folder with itself and with each folder below it, so the joined count
        // covers the whole subtree; counting the file's RecID gives 0 where there is no new file.
        // It looks at the whole table, Root included, and an empty answer means that the stored
        // counts add up.
        return sql(QStringLiteral(
            "WITH RECURSIVE sub(top, id) AS (SELECT \"RecID\", \"RecID\" FROM \"tblContentFolders\""
            " UNION ALL SELECT s.top, f.\"RecID\" FROM sub s"
            " JOIN \"tblContentFolders\" f ON f.\"fldContentFolderParent\" = s.id)"
            " SELECT f.\"RecID\" || ': ' || f.\"fldNewCount\" || ' counted, ' || count(i.\"RecID\") || ' new'"
            " FROM \"tblContentFolders\" f JOIN sub s ON s.top = f.\"RecID\""
            " LEFT JOIN \"tblContentInstance\" i ON i.\"fldContentFolder\" = s.id AND i.\"fldNewContent\""
            " GROUP BY f.\"RecID\", f.\"fldNewCount\" HAVING f.\"fldNewCount\" <> count(i.\"RecID\");"));
    }

    // The next statement of the manager's session that waits for a lock gives up at once.
    static void failOnLocks(bool fail)
    {
        // SET lasts for the session, and a nontransaction has no rollback that could undo it. The
        // limit of 100 milliseconds therefore stays until the call with false sets 0, which turns
        // it off. The object must be gone before the manager uses the connection again, as pqxx
        // allows one transaction object at a time.
        pqxx::nontransaction set(*postgresOf(*manager)->curDBConnection());
        set.exec(fail ? "SET lock_timeout TO 100;" : "SET lock_timeout TO 0;");
    }

    // The empty prototype only lends its database to the call. The second argument asks for a
    // content item as well, and isNew marks the file as new, which the counts of the folders above
    // it follow.
    static VkCMSSharedPointer<VkDBContentInstanceTable> file(const QString& absolutePath, bool isNew)
    {
        VkDBContentInstanceTable prototype;
        prototype.setDB(db());
        return prototype.createFromPath(absolutePath, true, isNew);
    }

    static qint64 itemOf(const VkCMSSharedPointer<VkDBContentInstanceTable>& row)
    {
        return row.isNull() || !row->getContent() ? 0 : row->getContent()->getRowID();
    }

    // Holds just the database and an id, so names, parents and counts have to come from the
    // database or the cache instead of from an object made earlier.
    static VkDBContentFoldersTablePtr stub(qint64 id)
    {
        VkDBContentFoldersTablePtr row(new VkDBContentFoldersTable);
        row->setDB(db());
        row->setRowID(id);
        return row;
    }

    static TestPathHost host;
    static std::unique_ptr<TestClusterFolder> cluster;
    static std::unique_ptr<VkCMSConnectorMgr> manager;
};

// Statics of one file are destroyed in reverse order of definition. With the host first, it
// outlives the manager that has its address.
TestPathHost FoldersWithRegistry::host;
std::unique_ptr<TestClusterFolder> FoldersWithRegistry::cluster;
std::unique_ptr<VkCMSConnectorMgr> FoldersWithRegistry::manager;

// ---- Through the base-path registry ----------------------------------------------------

TEST_F(FoldersWithRegistry, BasePathAndRelativePathFindTheChainAndTeachTheRegistryTheBasePath)
{
    ASSERT_EQ(manager->findBasePathID(QStringLiteral("/e1/Content"), false), 0);
    // Creates three folders: the base folder that carries the base path's id, People and Anna. The
    // registry had no id for the path, so it gets one on the way.
    const VkDBContentFoldersTablePtr anna = VkDBContentFoldersTable::findContentFolder(
        db(), QStringLiteral("/e1/Content"), QStringLiteral("People/Anna"), true);
    ASSERT_FALSE(anna.isNull());
    const qint64 basePath = manager->findBasePathID(QStringLiteral("/e1/Content"), false);
    EXPECT_NE(basePath, 0) << "the registry did not learn the base path";
    EXPECT_EQ(anna->getContentFolderPath(), QStringLiteral("People/Anna"));
    EXPECT_EQ(anna->getFullPath(), QStringLiteral("/e1/Content/People/Anna"));
    EXPECT_EQ(anna->getRootBasePathID(), basePath);
    EXPECT_EQ(folders(QStringLiteral("[/e1/")),
              (QStringList{"[/e1/Content] 0", "[/e1/Content]/People 0", "[/e1/Content]/People/Anna 0"}));

    // The leading part stands for the base folder itself and empty parts drop out, so this comes
    // to People/Anna again.
    const VkDBContentFoldersTablePtr again = VkDBContentFoldersTable::findContentFolder(
        db(), QStringLiteral("/e1/Content"), QStringLiteral("<base_folder>/People//Anna/"), true);
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again->getRowID(), anna->getRowID());
    EXPECT_EQ(folders(QStringLiteral("[/e1/")).size(), 3) << "the second look-up created folders";

    // A fresh row walks up through the database, not through the rows above.
    EXPECT_EQ(stub(anna->getRowID())->getFullPath(), QStringLiteral("/e1/Content/People/Anna"));
    EXPECT_EQ(stub(anna->getContentFolderParent()->getContentFolderParent()->getRowID())->getFullPath(),
              QStringLiteral("/e1/Content"))
        << "a base folder answers its base path";
}

TEST_F(FoldersWithRegistry, AbsolutePathInsideABasePathIsSplitByTheHost)
{
    // Both directories hold the path looked up below: seen from /e2/Lib it is Props/Chairs, from
    // /e2/Lib/Props just Chairs. The shorter one wins, which puts the folder under the innermost
    // base path.
    host.directories = QStringList{QStringLiteral("/e2/Lib"), QStringLiteral("/e2/Lib/Props")};
    const VkDBContentFoldersTablePtr chairs
        = VkDBContentFoldersTable::findContentFolder(db(), QStringLiteral("/e2/Lib/Props/Chairs"), true);
    ASSERT_FALSE(chairs.isNull());
    const qint64 props = manager->findBasePathID(QStringLiteral("/e2/Lib/Props"), false);
    EXPECT_NE(props, 0) << "the shortest of the host's relative paths decides the base path";
    EXPECT_EQ(chairs->getRootBasePathID(), props);
    EXPECT_EQ(chairs->getContentFolderPath(), QStringLiteral("Chairs"));
    EXPECT_EQ(stub(chairs->getRowID())->getFullPath(), QStringLiteral("/e2/Lib/Props/Chairs"));

    // A path equal to a base path has no relative part left, so the find gives the base folder
    // itself, with its fixed name and an empty folder path.
    const VkDBContentFoldersTablePtr base
        = VkDBContentFoldersTable::findContentFolder(db(), QStringLiteral("/e2/Lib"), true);
    ASSERT_FALSE(base.isNull());
    EXPECT_EQ(base->getContentFolderName(), VkDBContentFoldersTable::s_baseFolderName);
    EXPECT_EQ(base->getBasePathID(), manager->findBasePathID(QStringLiteral("/e2/Lib"), false));
    EXPECT_EQ(base->getContentFolderPath(), QString());
    EXPECT_EQ(stub(base->getRowID())->getFullPath(), QStringLiteral("/e2/Lib"));

    EXPECT_TRUE(VkDBContentFoldersTable::findContentFolder(db(), QStringLiteral("/e2/Lib/Gone"), false).isNull())
        << "a look-up without create made a folder";
    EXPECT_EQ(folders(QStringLiteral("[/e2/")),
              (QStringList{"[/e2/Lib/Props] 0", "[/e2/Lib/Props]/Chairs 0", "[/e2/Lib] 0"}));
}

TEST_F(FoldersWithRegistry, RelativeFileUnderTwoBasePathsIsOneItemWithOnePriorityFile)
{
    VkDBContentInstanceTable prototype;
    prototype.setDB(db());
    host.directories = QStringList{QStringLiteral("/e3/LibA")};
    const VkCMSSharedPointer<VkDBContentInstanceTable> first
        = prototype.createFromRelativePath(QStringLiteral("Props/chair.cr2"), true, true);
    ASSERT_FALSE(first.isNull());
    // The host turns the relative path into an absolute one, so changing the directory makes the
    // same relative path land under another base path. The leading slash makes no difference: both
    // files have the item path Props.
    host.directories = QStringList{QStringLiteral("/e3/LibB")};
    const VkCMSSharedPointer<VkDBContentInstanceTable> second
        = prototype.createFromRelativePath(QStringLiteral("/Props/chair.cr2"), true, true);
    ASSERT_FALSE(second.isNull());

    EXPECT_NE(first->getRowID(), second->getRowID());
    EXPECT_EQ(itemOf(first), itemOf(second)) << "the same relative file is one item";
    EXPECT_TRUE(first->getPriority());
    EXPECT_FALSE(second->getPriority()) << "only the file that created the item is its priority file";
    EXPECT_EQ(first->getFullPath(), QStringLiteral("/e3/LibA/Props/chair.cr2"));
    EXPECT_EQ(second->getFullPath(), QStringLiteral("/e3/LibB/Props/chair.cr2"));
    EXPECT_EQ(files(QStringLiteral("[/e3/")),
              (QStringList{"[/e3/LibA]/Props/chair.cr2 -> Props|chair.cr2 new",
                           "[/e3/LibB]/Props/chair.cr2 -> Props|chair.cr2 new"}))
        << "each file of a new item counts as new in its folders";
    EXPECT_EQ(miscountedFolders(), QStringList());

    // With this switch the host answers with absoluteAnswer, here empty, as for a path it cannot
    // place. It is set back below because SetUp() resets just the directories.
    host.useAbsoluteAnswer = true;
    host.absoluteAnswer.clear();
    EXPECT_TRUE(prototype.createFromRelativePath(QStringLiteral("Props/table.cr2"), true, true).isNull())
        << "a relative path the host cannot place";
    host.useAbsoluteAnswer = false;
}

// ---- Removing a base path and marking content seen ---------------------------------------

TEST_F(FoldersWithRegistry, DeletingABasePathsFoldersRemovesTheItemsLeftWithoutAFile)
{
    host.directories = QStringList{QStringLiteral("/d1/Lib"), QStringLiteral("/d2/Lib")};
    // shared.cr2 has the relative path Props/shared.cr2 under both base paths, so its two files
    // have one item. only.cr2 has its one file under /d1.
    const auto onlyHere = file(QStringLiteral("/d1/Lib/Props/only.cr2"), true);
    const auto shared = file(QStringLiteral("/d1/Lib/Props/shared.cr2"), false);
    const auto sharedElsewhere = file(QStringLiteral("/d2/Lib/Props/shared.cr2"), false);
    ASSERT_FALSE(onlyHere.isNull() || shared.isNull() || sharedElsewhere.isNull());
    ASSERT_TRUE(onlyHere->getContent()->setNotes(QStringLiteral("goes with its item")));
    const qint64 d1 = manager->findBasePathID(QStringLiteral("/d1/Lib"), false);
    const QStringList before = folders(QStringLiteral("[/d1/"));

    // The files' table refuses the cascade: the folders stay, and so do the counts.
    failOnLocks(true);
    {
        // The lock is taken through a connection of its own. EXCLUSIVE lets plain reads pass but
        // holds up writes, so the delete gets as far as the files and then fails at the time
        // limit. The inner block releases the lock before the next attempt.
        TestTableLock lock(url(), QStringLiteral("tblContentInstance"), QStringLiteral("EXCLUSIVE"));
        EXPECT_FALSE(VkDBContentFoldersTable::deleteBasePathFolders(d1)) << "a failed delete reported success";
    }
    failOnLocks(false);
    EXPECT_EQ(folders(QStringLiteral("[/d1/")), before);
    EXPECT_EQ(miscountedFolders(), QStringList());

    ASSERT_TRUE(VkDBContentFoldersTable::deleteBasePathFolders(d1));
    EXPECT_EQ(folders(QStringLiteral("[/d1/")), QStringList());
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldOriginalFilename\" FROM \"tblContent\""
                                 " WHERE \"RecID\" IN (%1, %2) ORDER BY 1;")
                      .arg(itemOf(onlyHere))
                      .arg(itemOf(shared))),
              QStringList{"shared.cr2"})
        << "the item with a file left under another base path stays, the other goes";
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblNotes\" WHERE \"fldNotes\" = 'goes with its item';")),
              QStringList{"0"});
    EXPECT_EQ(miscountedFolders(), QStringList());
}

TEST_F(FoldersWithRegistry, MarkingAFolderSeenClearsItsSubtreeAndNothingElse)
{
    host.directories = QStringList{QStringLiteral("/s1/Lib")};
    const auto top = file(QStringLiteral("/s1/Lib/a/x.cr2"), true);
    const auto deep = file(QStringLiteral("/s1/Lib/a/b/y.cr2"), true);
    const auto beside = file(QStringLiteral("/s1/Lib/c/z.cr2"), true);
    ASSERT_FALSE(top.isNull() || deep.isNull() || beside.isNull());
    const qint64 a = top->getContentFolder()->getRowID();
    // Read once, so that the folder's row sits in the cache when its subtree is marked.
    EXPECT_EQ(stub(a)->getContentFolderPath(), QStringLiteral("a"));
    // x.cr2, y.cr2 and z.cr2 are new. A folder counts the new files in and below it: x and y for
    // a, y for a/b, and all three for the base folder.
    EXPECT_EQ(folders(QStringLiteral("[/s1/")), (QStringList{"[/s1/Lib] 3", "[/s1/Lib]/a 2", "[/s1/Lib]/a/b 1",
                                                             "[/s1/Lib]/c 1"}));

    EXPECT_TRUE(stub(a)->markAllChildrenAsSeen());
    // The two files seen come off the folders above as well: the base folder goes from 3 to 1 and
    // keeps the one for z.cr2.
    EXPECT_EQ(folders(QStringLiteral("[/s1/")), (QStringList{"[/s1/Lib] 1", "[/s1/Lib]/a 0", "[/s1/Lib]/a/b 0",
                                                             "[/s1/Lib]/c 1"}));
    EXPECT_EQ(files(QStringLiteral("[/s1/")),
              (QStringList{"[/s1/Lib]/a/b/y.cr2 -> a/b|y.cr2", "[/s1/Lib]/a/x.cr2 -> a|x.cr2",
                           "[/s1/Lib]/c/z.cr2 -> c|z.cr2 new"}));
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldNewContent\" FROM \"tblContent\" WHERE \"RecID\" IN (%1, %2);")
                      .arg(itemOf(top))
                      .arg(itemOf(deep))),
              (QStringList{"f", "f"}));
    EXPECT_EQ(miscountedFolders(), QStringList());
    const VkDBContentFoldersTablePtr reread = stub(a);
    EXPECT_EQ(reread->getContentFolderPath(), QStringLiteral("a"));
    EXPECT_EQ(reread->getNewCount(), 0) << "the cache kept the count from before";

    EXPECT_FALSE(stub(1)->markAllChildrenAsSeen()) << "Root is no folder to mark";
}

// ---- Migrating unmapped chains -------------------------------------------------------------

TEST_F(FoldersWithRegistry, ChainUnderANewBasePathMovesIntoItsBaseFolderWithItsCounts)
{
    // No directory is mapped yet, so the chain starts at the top folder /m1 and has no base path.
    // Two of the four files are new, top.cr2 and anna.cr2, which gives /m1 the count 2.
    const auto top = file(QStringLiteral("/m1/Lib/top.cr2"), true);
    const auto anna = file(QStringLiteral("/m1/Lib/People/anna.cr2"), true);
    const auto kid = file(QStringLiteral("/m1/Lib/People/Kids/kid.cr2"), false);
    const auto other = file(QStringLiteral("/m1/other.cr2"), false);
    ASSERT_FALSE(top.isNull() || anna.isNull() || kid.isNull() || other.isNull());
    ASSERT_EQ(folders(QStringLiteral("/m1")), (QStringList{"/m1 2", "/m1/Lib 2", "/m1/Lib/People 1",
                                                           "/m1/Lib/People/Kids 0"}));
    const QStringList rootCount = sql(QStringLiteral("SELECT \"fldNewCount\" FROM \"tblContentFolders\""
                                                     " WHERE \"RecID\" = 1;"));

    host.directories = QStringList{QStringLiteral("/m1/Lib")};
    EXPECT_TRUE(VkDBContentFoldersTable::migrateUmappedFoldersToMapped());

    // /m1 lies above the mapped directory and still holds other.cr2, so it stays. Its count drops
    // from 2 to 0, while /m1/Lib and the folders below it are gone from the old chain.
    EXPECT_EQ(folders(QStringLiteral("/m1")), QStringList{"/m1 0"}) << "the new files left the old chain";
    EXPECT_EQ(folders(QStringLiteral("[/m1/")), (QStringList{"[/m1/Lib] 2", "[/m1/Lib]/People 1",
                                                             "[/m1/Lib]/People/Kids 0"}));
    // The items' paths are rewritten relative to the base path: m1/Lib/People becomes People, and
    // for top.cr2, right in the base folder, the path is empty, hence nothing before the bar.
    EXPECT_EQ(files(QStringLiteral("[/m1/")),
              (QStringList{"[/m1/Lib]/People/Kids/kid.cr2 -> People/Kids|kid.cr2",
                           "[/m1/Lib]/People/anna.cr2 -> People|anna.cr2 new", "[/m1/Lib]/top.cr2 -> |top.cr2 new"}));
    EXPECT_EQ(files(QStringLiteral("/m1")), QStringList{"/m1/other.cr2 -> m1|other.cr2"});
    // The two new files leave one chain below Root and enter another, so Root ends where it began.
    // Adding them without taking them off the old chain would leave it 2 too high.
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldNewCount\" FROM \"tblContentFolders\" WHERE \"RecID\" = 1;")),
              rootCount)
        << "Root counts the moved files once";
    EXPECT_EQ(miscountedFolders(), QStringList());

    // The rows keep their ids: the items and files moved, nothing was made anew.
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldContent\" FROM \"tblContentInstance\" WHERE \"RecID\" = %1;")
                      .arg(anna->getRowID())),
              QStringList{QString::number(itemOf(anna))});
    VkDBContentInstanceTable prototype;
    prototype.setDB(db());
    // Looking up by absolute path has to reach the file through the new base path, and must still
    // give the row made before the move.
    const VkDBObjectList moved = prototype.fetchByPath(QStringLiteral("/m1/Lib/People/Kids/kid.cr2"));
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.first()->getRowID(), kid->getRowID());
    EXPECT_EQ(tableCast<VkDBContentInstanceTable>(moved.first())->getFullPath(),
              QStringLiteral("/m1/Lib/People/Kids/kid.cr2"));

    EXPECT_TRUE(VkDBContentFoldersTable::migrateUmappedFoldersToMapped()) << "a second run has nothing to do";
    EXPECT_EQ(folders(QStringLiteral("[/m1/")).size(), 3);
}

TEST_F(FoldersWithRegistry, FileOnBothSidesMergesItsItemIntoTheMappedOne)
{
    const auto unmapped = file(QStringLiteral("/m2/Lib/People/anna.cr2"), true);
    const auto onlyUnmapped = file(QStringLiteral("/m2/Lib/People/bob.cr2"), false);
    const auto below = file(QStringLiteral("/m2/Lib/People/Kids/kid.cr2"), true);
    ASSERT_FALSE(unmapped.isNull() || onlyUnmapped.isNull() || below.isNull());
    ASSERT_TRUE(unmapped->getContent()->setNotes(QStringLiteral("written before the library was mapped")));
    host.directories = QStringList{QStringLiteral("/m2/Lib")};
    // Now that the directory is mapped, the same absolute path leads to a second file with a
    // second item: the old one has the item path m2/Lib/People, this one People.
    const auto mapped = file(QStringLiteral("/m2/Lib/People/anna.cr2"), false);
    ASSERT_FALSE(mapped.isNull());
    ASSERT_NE(itemOf(mapped), itemOf(unmapped));

    EXPECT_TRUE(VkDBContentFoldersTable::migrateUmappedFoldersToMapped());

    // /m2 stays although no file is left below it: the folders that were moved leave the old
    // chain, not the one above the mapped directory.
    EXPECT_EQ(folders(QStringLiteral("/m2")), QStringList{"/m2 0"});
    EXPECT_EQ(files(QStringLiteral("[/m2/")), (QStringList{"[/m2/Lib]/People/Kids/kid.cr2 -> People/Kids|kid.cr2 new",
                                                           "[/m2/Lib]/People/anna.cr2 -> People|anna.cr2 new",
                                                           "[/m2/Lib]/People/bob.cr2 -> People|bob.cr2"}))
        << "the mapped file stays and takes over the unmapped item's new flag";
    // anna.cr2 was not new under the base path and becomes new in the merge, so together with
    // kid.cr2 it gives both People and the base folder the count 2.
    EXPECT_EQ(folders(QStringLiteral("[/m2/")),
              (QStringList{"[/m2/Lib] 2", "[/m2/Lib]/People 2", "[/m2/Lib]/People/Kids 1"}));
    EXPECT_EQ(sql(QStringLiteral("SELECT \"RecID\" FROM \"tblContentInstance\" WHERE \"fldFilename\" = 'anna.cr2'"
                                 " AND \"RecID\" IN (%1, %2);")
                      .arg(mapped->getRowID())
                      .arg(unmapped->getRowID())),
              QStringList{QString::number(mapped->getRowID())});
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContent\" WHERE \"RecID\" = %1;").arg(itemOf(unmapped))),
              QStringList{"0"})
        << "the merged item was not removed";
    // Read through a row that has only the id of the mapped item, so the notes must have been
    // moved to that item in the database.
    VkDBContentTable item;
    item.setDB(db());
    item.setRowID(itemOf(mapped));
    EXPECT_EQ(item.getNotes(), QStringLiteral("written before the library was mapped"));
    EXPECT_EQ(miscountedFolders(), QStringList());
}

TEST_F(FoldersWithRegistry, MappedFileWithoutAnItemTakesTheUnmappedFilesItem)
{
    const auto unmapped = file(QStringLiteral("/m6/Lib/anna.cr2"), false);
    ASSERT_FALSE(unmapped.isNull());
    ASSERT_TRUE(unmapped->getContent()->setNotes(QStringLiteral("kept")));
    host.directories = QStringList{QStringLiteral("/m6/Lib")};
    VkDBContentInstanceTable prototype;
    prototype.setDB(db());
    // Passing false as the second argument makes a file without a content item, so there is
    // nothing to merge into and the unmapped file's item must be handed over whole.
    const auto bare = prototype.createFromPath(QStringLiteral("/m6/Lib/anna.cr2"), false, false);
    ASSERT_FALSE(bare.isNull());
    ASSERT_EQ(bare->getContent(), nullptr);

    EXPECT_TRUE(VkDBContentFoldersTable::migrateUmappedFoldersToMapped());
    EXPECT_EQ(files(QStringLiteral("[/m6/")), QStringList{"[/m6/Lib]/anna.cr2 -> |anna.cr2"})
        << "the item and its notes would have gone with the unmapped file";
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldContent\" FROM \"tblContentInstance\" WHERE \"RecID\" = %1;")
                      .arg(bare->getRowID())),
              QStringList{QString::number(itemOf(unmapped))});
    EXPECT_EQ(files(QStringLiteral("/m6")), QStringList());
}

TEST_F(FoldersWithRegistry, MovedFileWhosePathAnotherBasePathsItemOwnsJoinsThatItem)
{
    host.directories = QStringList{QStringLiteral("/m5/Other")};
    const auto elsewhere = file(QStringLiteral("/m5/Other/Props/lamp.cr2"), false);
    host.directories.clear();
    // With no mapping, this file's item has the path m5/Lib/Props and so is another item than the
    // one above. Once /m5/Lib is a base path, its relative path becomes Props/lamp.cr2, which the
    // item under /m5/Other has already.
    const auto unmapped = file(QStringLiteral("/m5/Lib/Props/lamp.cr2"), true);
    ASSERT_FALSE(elsewhere.isNull() || unmapped.isNull());

    host.directories = QStringList{QStringLiteral("/m5/Other"), QStringLiteral("/m5/Lib")};
    EXPECT_TRUE(VkDBContentFoldersTable::migrateUmappedFoldersToMapped());
    // The moved file keeps its row but changes its item. Its old item was new, so the item it
    // joins becomes new, and with it the other base path's file that started as seen.
    EXPECT_EQ(files(QStringLiteral("[/m5/")), (QStringList{"[/m5/Lib]/Props/lamp.cr2 -> Props|lamp.cr2 new",
                                                           "[/m5/Other]/Props/lamp.cr2 -> Props|lamp.cr2 new"}));
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldContent\" FROM \"tblContentInstance\" WHERE \"RecID\" = %1;")
                      .arg(unmapped->getRowID())),
              QStringList{QString::number(itemOf(elsewhere))})
        << "the relative path names one item";
    EXPECT_EQ(miscountedFolders(), QStringList());
}

TEST_F(FoldersWithRegistry, RootUnmappedFoldersAreTheTopFoldersWithoutABasePath)
{
    host.directories = QStringList{QStringLiteral("/u1/Lib")};
    ASSERT_FALSE(file(QStringLiteral("/u1/Lib/Props/mapped.cr2"), false).isNull());
    // Clearing the mapping puts the next file into an unmapped chain, though its directory was
    // mapped a moment ago. /u1 therefore exists beside the base folder for /u1/Lib, and the base
    // folder must not be listed.
    host.directories.clear();
    ASSERT_FALSE(file(QStringLiteral("/u1/Lib/Props/unmapped.cr2"), false).isNull());
    ASSERT_FALSE(file(QStringLiteral("/u2/loose.cr2"), false).isNull());

    QStringList tops;
    for (const VkDBObjectBasePtr& row : VkDBContentFoldersTable::getRootUnmappedContentFolders()) {
        VkDBContentFoldersTable* folder = tableCast<VkDBContentFoldersTable>(row);
        ASSERT_NE(folder, nullptr);
        tops << folder->getFullPath();
    }
    tops.sort();
    EXPECT_EQ(tops, (QStringList{"/u1", "/u2"}));
}

TEST_F(FoldersWithRegistry, ChainWithoutABasePathStaysAsItIs)
{
    const auto lone = file(QStringLiteral("/m3/Lib/People/x.cr2"), true);
    ASSERT_FALSE(lone.isNull());
    const QStringList before = folders(QStringLiteral("/m3")) + files(QStringLiteral("/m3"));
    // Neither directory holds a folder of the chain: one is a text prefix of a name only.
    host.directories = QStringList{QStringLiteral("/m3/Li"), QStringLiteral("/m3/Lib/People/x")};

    // A run that finds nothing to move counts as success, and makes no base folder for a directory
    // that matches nothing.
    EXPECT_TRUE(VkDBContentFoldersTable::migrateUmappedFoldersToMapped());
    EXPECT_EQ(folders(QStringLiteral("/m3")) + files(QStringLiteral("/m3")), before);
    EXPECT_EQ(folders(QStringLiteral("[/m3/")), QStringList());
}

TEST_F(FoldersWithRegistry, FailedMoveKeepsTheUnmappedFolderForTheNextRun)
{
    const auto stuck = file(QStringLiteral("/m4/Lib/a.cr2"), true);
    ASSERT_FALSE(stuck.isNull());
    host.directories = QStringList{QStringLiteral("/m4/Lib")};
    failOnLocks(true);
    {
        TestTableLock lock(url(), QStringLiteral("tblContentInstance"), QStringLiteral("EXCLUSIVE"));
        EXPECT_FALSE(VkDBContentFoldersTable::migrateUmappedFoldersToMapped()) << "a failed move reported success";
    }
    failOnLocks(false);
    // The item still has its old path m4/Lib, so nothing of the move was kept. That lets the
    // second run below start from the same state and finish.
    EXPECT_EQ(files(QStringLiteral("/m4")), QStringList{"/m4/Lib/a.cr2 -> m4/Lib|a.cr2 new"})
        << "the unmapped folder went with the file that could not move";
    EXPECT_EQ(miscountedFolders(), QStringList());

    EXPECT_TRUE(VkDBContentFoldersTable::migrateUmappedFoldersToMapped());
    EXPECT_EQ(files(QStringLiteral("/m4")), QStringList());
    EXPECT_EQ(files(QStringLiteral("[/m4/")), QStringList{"[/m4/Lib]/a.cr2 -> |a.cr2 new"});
    EXPECT_EQ(miscountedFolders(), QStringList());
}
