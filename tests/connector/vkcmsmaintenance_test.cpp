// The manager's whole-catalogue maintenance: compacting, rebuilding with the reload of every
// registry, clearing every new mark, and the metadata server's name.

#include "vkcmsconnectormgr.h"

#include "managercluster.h"
#include "qtprinters.h"
#include "recordingdatabase.h"
#include "testserver.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbstoretable.h"

#include <gtest/gtest.h>

#include <pqxx/nontransaction>

#include <memory>

namespace
{
// Every registry signal the manager emits, by short name, in emission order.
class SignalLog
{
public:
    // The lambdas write through this, so a log must stay where it was made. Signals emitted before
    // it is constructed are not in it, which lets a test finish its setup first and record only
    // the call it is about.
    explicit SignalLog(VkCMSConnectorMgr& manager)
    {
        QObject::connect(&manager, &VkCMSConnectorMgr::typeListChanged, &m_context, [this] { names << "types"; });
        QObject::connect(&manager, &VkCMSConnectorMgr::basePathsChanged, &m_context,
                         [this] { names << "basePaths"; });
        QObject::connect(&manager, &VkCMSConnectorMgr::storeListChanged, &m_context, [this] { names << "stores"; });
    }

    QStringList names;

private:
    // The receiver the connections hang on. Declared after names, it is destroyed first, so Qt has
    // cut the connections before the list they append to goes.
    QObject m_context;
};

// The new marks of the whole catalogue, by name: counting categories, counting folders, new
// items, new files, one line each ("NULL" for none).
const QString newMarksSql = QStringLiteral(
    "SELECT marks FROM ("
    " SELECT 1 AS k, string_agg(\"fldCategoryName\" || '=' || \"fldNewCount\", ' ' ORDER BY \"RecID\") AS marks"
    " FROM \"tblCategories\" WHERE \"fldNewCount\" <> 0"
    " UNION ALL SELECT 2, string_agg(\"fldContentFolderName\" || '=' || \"fldNewCount\", ' ' ORDER BY \"RecID\")"
    " FROM \"tblContentFolders\" WHERE \"fldNewCount\" <> 0"
    " UNION ALL SELECT 3, string_agg(\"fldOriginalFilename\"::text, ' ' ORDER BY \"RecID\")"
    " FROM \"tblContent\" WHERE \"fldNewContent\""
    " UNION ALL SELECT 4, string_agg(\"fldFilename\"::text, ' ' ORDER BY \"RecID\")"
    " FROM \"tblContentInstance\" WHERE \"fldNewContent\") AS m ORDER BY k;");
// An aggregate without GROUP BY gives one row even when nothing matches, so the query answers four
// rows in each state and an empty kind reads as NULL instead of shifting the others.
const QStringList noNewMarks{"NULL", "NULL", "NULL", "NULL"};
// What buildCatalogue leaves: the new figure counted in its categories, both new files in
// their folders up to the folders' Root.
const QStringList builtNewMarks{"Root=1 Figures=1 Female=1", "Root=2 <base_folder>=2 People=1 Anna=1 Props=1",
                                "Anna.vx Chair.vx", "Anna.vx Chair.vx"};
// The rows of the catalogue's tables with the row versions they are at.
const QString rowVersionsSql = QStringLiteral(
    "SELECT string_agg(t || ':' || id || '@' || v, ',' ORDER BY t, id) FROM ("
    " SELECT 'category' AS t, \"RecID\" AS id, xmin::text AS v FROM \"tblCategories\""
    " UNION ALL SELECT 'folder', \"RecID\", xmin::text FROM \"tblContentFolders\""
    " UNION ALL SELECT 'content', \"RecID\", xmin::text FROM \"tblContent\""
    " UNION ALL SELECT 'file', \"RecID\", xmin::text FROM \"tblContentInstance\") AS r;");
} // namespace

// ---- Without a database ----------------------------------------------------------------

TEST(Maintenance, WithoutADatabaseNothingIsDoneAndVacuumFails)
{
    // The cast picks the constructor that takes a database rather than the one that takes
    // connection options.
    VkCMSConnectorMgr manager(nullptr, static_cast<IVkObjectDatabase*>(nullptr), false);
    SignalLog signalLog(manager);
    EXPECT_FALSE(manager.vacuumDatabase());
    manager.resetDatabase();
    manager.markAllContentSeen();
    // Both calls return nothing, so the empty log is what shows that no registry was reported as
    // reloaded.
    EXPECT_TRUE(signalLog.names.isEmpty());
}

// The recording database stands in for the server: one start and one commit around four updates
// show that the four clears share a transaction. Which table each update names is not recorded
// here; the cluster tests read the result.
TEST(Maintenance, MarkingAllSeenClearsTheFourTablesInOneGuardedRun)
{
    RecordingDatabase db;
    VkCMSConnectorMgr manager(nullptr, &db, false);
    manager.markAllContentSeen();
    EXPECT_EQ(db.calls, (QStringList{"updateByCriteria", "updateByCriteria", "updateByCriteria", "updateByCriteria"}));
    EXPECT_EQ(db.query->calls, (QStringList{"start", "commit"}));
}

TEST(Maintenance, TheMetaHostIsABareHostNameThatNeedsNoDatabase)
{
    RecordingDatabase db;
    VkCMSConnectorMgr manager(nullptr, &db, false);
    const QString host = manager.getMetaHost();
    EXPECT_FALSE(host.isEmpty());
    for (const char* notInAHostName : {"/", ":", " ", "@"})
        EXPECT_FALSE(host.contains(QLatin1String(notInAHostName))) << host.toStdString();
    EXPECT_TRUE(db.calls.isEmpty());
}

// ---- On a private cluster --------------------------------------------------------------

class MaintenanceOnCluster : public ManagerOnCluster
{
protected:
    // A new figure in a category and a new prop, each with one file; an old scene.
    void buildCatalogue()
    {
        // Kept because its content item is linked to the category below; the other two files only
        // need to exist.
        const VkCMSSharedPointer<VkDBContentInstanceTable> anna = registerFile("People/Anna/Anna.vx", true);
        registerFile("Props/Chair.vx", true);
        registerFile("Scenes/Garden.vx", false);
        // A failed ASSERT leaves this helper, not the test that called it. Callers that need the
        // whole catalogue therefore compare its marks with builtNewMarks before going on.
        ASSERT_FALSE(anna.isNull());
        const VkCMSSharedPointer<VkDBCategoriesTable> female
            = VkDBCategoriesTable::findCategory(db(), QStringLiteral("Figures/Female"), false, true);
        ASSERT_FALSE(female.isNull()) << hostLog();
        // The link counts the new item in Female and in each category above it, which gives Root=1
        // Figures=1 Female=1.
        ASSERT_TRUE(female->addContent(anna->getContent(), false)) << hostLog();
    }

    // ASSERT needs a function that returns nothing, so a failure here is only recorded and a null
    // pointer handed back; callers that use the file check it. With isNew the item, the file and
    // the counts of the folders above are all marked.
    VkCMSSharedPointer<VkDBContentInstanceTable> registerFile(const char* relativePath, bool isNew)
    {
        VkDBContentInstanceTable prototype;
        prototype.setDB(db());
        const VkCMSSharedPointer<VkDBContentInstanceTable> file
            = prototype.createFromPath(inLibrary(QString::fromLatin1(relativePath)), true, isNew);
        EXPECT_FALSE(file.isNull()) << relativePath << "\n" << hostLog();
        return file;
    }

    // The next statement of the manager's session that waits for a lock gives up at once.
    void failOnLocks(bool fail)
    {
        // A connection takes one pqxx transaction object at a time, so this one must end with the
        // helper, before the manager uses the session again. The setting itself stays on the
        // session until the helper is called with false.
        pqxx::nontransaction set(*postgres()->curDBConnection());
        set.exec(fail ? "SET lock_timeout TO 100;" : "SET lock_timeout TO 0;");
    }

    // The last argument keeps this a pure lookup: an absent folder gives null and is not created,
    // which the reset test relies on.
    VkDBContentFoldersTablePtr peopleFolder()
    {
        return VkDBContentFoldersTable::findContentFolder(db(), host.directories.first(), QStringLiteral("People"), false);
    }

    // The new count of the folder as a walk up its chain reads it, through the folder cache.
    int cachedNewCount(qint64 folderID)
    {
        // The object starts with nothing but its row id. Asking for the path loads it, so the path
        // must be read before the count.
        VkCMSSharedPointer<VkDBContentFoldersTable> folder(new VkDBContentFoldersTable);
        folder->setDB(db());
        folder->setRowID(folderID);
        EXPECT_EQ(folder->getContentFolderPath(), QStringLiteral("People")) << hostLog();
        return folder->getNewCount();
    }
};

TEST_F(MaintenanceOnCluster, MarkingAllSeenClearsEveryFlagAndCountAndTheCachedFolders)
{
    buildCatalogue();
    ASSERT_EQ(sql(newMarksSql), builtNewMarks) << hostLog();
    const VkDBContentFoldersTablePtr people = peopleFolder();
    ASSERT_FALSE(people.isNull());
    // Puts the folder in the cache while its count is still 1. Without this read the check after
    // the clear would pass even if the cache kept old counts.
    ASSERT_EQ(cachedNewCount(people->getRowID()), 1) << "the folder is now cached with its count";

    manager->markAllContentSeen();
    EXPECT_EQ(sql(newMarksSql), noNewMarks);
    EXPECT_EQ(cachedNewCount(people->getRowID()), 0) << "the cached folder was read again";

    // Nothing is left to clear: no row is written again.
    const QStringList versions = sql(rowVersionsSql);
    // PostgreSQL gives a row a new xmin whenever it is updated, even to the same values, so equal
    // texts show that the second call wrote no row at all.
    manager->markAllContentSeen();
    EXPECT_EQ(sql(rowVersionsSql), versions);

    // The counts work on from zero.
    const VkCMSSharedPointer<VkDBContentInstanceTable> hat = registerFile("People/Anna/Hat.vx", true);
    ASSERT_FALSE(hat.isNull());
    // The hat is in no category, so the first line stays NULL, and Props is not listed because its
    // count is still zero.
    EXPECT_EQ(sql(newMarksSql), (QStringList{"NULL", "Root=1 <base_folder>=1 People=1 Anna=1", "Hat.vx", "Hat.vx"}));
    EXPECT_EQ(cachedNewCount(people->getRowID()), 1);
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
}

// The counts and the flags they count are cleared together: a clear that stopped halfway
// would leave new items that no count holds.
TEST_F(MaintenanceOnCluster, AFailedClearIsLoggedAndLeavesEveryMarkAsItWas)
{
    buildCatalogue();
    ASSERT_EQ(sql(newMarksSql), builtNewMarks) << hostLog();
    // The lock below is released only after the manager returns. Without a timeout the manager
    // would wait for it forever and the test would hang.
    failOnLocks(true);
    {
        // SHARE lets others read the table but conflicts with the lock an UPDATE takes, so the
        // clear fails at tblContent. The braces release it before the marks are read again.
        TestTableLock lock(postgres()->getConnStr(QString()), QStringLiteral("tblContent"), QStringLiteral("SHARE"));
        manager->markAllContentSeen();
    }
    failOnLocks(false);
    EXPECT_EQ(sql(newMarksSql), builtNewMarks) << "a clear that failed changed marks";
    EXPECT_EQ(host.messages().size(), 1) << hostLog();
}

TEST_F(MaintenanceOnCluster, VacuumKeepsTheCatalogueAndALockedTableMakesItFail)
{
    buildCatalogue();
    const QStringList marks = sql(newMarksSql);
    EXPECT_TRUE(manager->vacuumDatabase()) << hostLog();
    EXPECT_EQ(sql(newMarksSql), marks);
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblContentInstance\";"), QStringList{"3"});
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();

    failOnLocks(true);
    {
        // ACCESS SHARE is the weakest table lock, the one a plain SELECT takes, and only ACCESS
        // EXCLUSIVE conflicts with it. A failure under it shows that compacting asks for the
        // exclusive lock.
        TestTableLock lock(postgres()->getConnStr(QString()), QStringLiteral("tblContent"),
                           QStringLiteral("ACCESS SHARE"));
        EXPECT_FALSE(manager->vacuumDatabase()) << "compacting needs every table to itself";
    }
    failOnLocks(false);
    EXPECT_FALSE(host.messages().isEmpty()) << "the failure was logged";
    // A new type can still be stored, so the failed run left neither the session nor an open
    // transaction in the way.
    EXPECT_NE(manager->createType(QStringLiteral("Prop"), false), 0) << "the database works on: " << hostLog();
}

TEST_F(MaintenanceOnCluster, ResetRebuildsTheCatalogueAndReloadsEveryRegistry)
{
    // Every registry is given something before the reset and read once, so that an empty answer
    // afterwards means it was loaded anew and not that it had been empty all along.
    buildCatalogue();
    ASSERT_NE(manager->createType(QStringLiteral("Actor/Female"), true), 0) << hostLog();
    ASSERT_TRUE(manager->createStore(QStringLiteral("Shop"), QStringLiteral("{id}"), QStringLiteral("https://s/{id}")));
    sql("INSERT INTO \"tblRootCategories\" (\"fldCategory\") VALUES ('Scenes'); SELECT 1;");
    ASSERT_EQ(manager->getRootCategoryStrings(), QStringList{"Scenes"});
    ASSERT_EQ(manager->getBasePaths(), QStringList{host.directories.first()});
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> base(manager->findCompatibilityBaseTable(QStringLiteral("Figure")));
    ASSERT_FALSE(base.isNull()) << hostLog();
    // The test's own reference keeps the object alive through the reset, so the count can still be
    // read when the manager has dropped its share.
    ASSERT_EQ(base->getRefCount(), 2) << "held here and by the manager";
    ASSERT_FALSE(peopleFolder().isNull());

    // Made after the setup, whose createType and createStore calls could otherwise add signals of
    // their own.
    SignalLog signalLog(*manager);
    manager->resetDatabase();
    // The base paths are emptied too, as checked below, but without a basePathsChanged signal.
    EXPECT_EQ(signalLog.names, (QStringList{"types", "stores"}));
    EXPECT_EQ(base->getRefCount(), 1) << "the manager let go of the old catalogue's base";

    EXPECT_EQ(sql("SELECT (SELECT count(*) FROM \"tblContent\") || ' ' || (SELECT count(*) FROM \"tblType\") || ' '"
                  " || (SELECT count(*) FROM \"tblBasePath\") || ' ' || (SELECT count(*) FROM \"tblRootCategories\");"),
              QStringList{"0 0 0 0"});
    EXPECT_TRUE(manager->getTypes().isEmpty());
    EXPECT_TRUE(manager->getBasePaths().isEmpty());
    EXPECT_TRUE(manager->getRootCategoryStrings().isEmpty());
    EXPECT_EQ(manager->getStoresIDs(), QStringList{VkDBStoreTable::s_vokaSiteID}) << "the default row is back";
    EXPECT_TRUE(peopleFolder().isNull()) << "no folder of the old catalogue is answered";

    // The new catalogue works like a first one.
    ASSERT_FALSE(registerFile("People/Anna/Anna.vx", true).isNull());
    EXPECT_EQ(sql(newMarksSql), (QStringList{"NULL", "Root=1 <base_folder>=1 People=1 Anna=1", "Anna.vx", "Anna.vx"}));
    EXPECT_EQ(manager->getBasePaths(), QStringList{host.directories.first()});
    EXPECT_NE(manager->createType(QStringLiteral("Actor"), false), 0);
    EXPECT_EQ(manager->getTypes(), QStringList{"Actor"});
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
}

// ---- On a given server -----------------------------------------------------------------

TEST(MaintenanceOnServer, AFailedResetIsLoggedAndKeepsEveryRegistry)
{
    VKCMS_REQUIRE_SERVER();
    SharedTestServer* server = SharedTestServer::instance();
    ASSERT_NE(server, nullptr) << SharedTestServer::unavailableReason().toStdString();
    // Declared before the manager, and so destroyed after it: the manager's session ends before
    // its database goes. The host outlives the manager for the same reason.
    const std::unique_ptr<TestServerDatabase> database = server->createDatabase();
    ContentDirectoryHost host;
    host.directories = QStringList{QStringLiteral("/srv/library")};
    QMap<QString, QVariant> options;
    options.insert(QStringLiteral("ConnectionURI"), QString::fromUtf8(database->url()));
    std::unique_ptr<VkCMSConnectorMgr> manager(new VkCMSConnectorMgr(&host, options, false));
    ASSERT_NE(manager->createType(QStringLiteral("Prop"), false), 0) << host.messages().join('\n').toStdString();
    ASSERT_NE(manager->createBasePath(host.directories.first()), 0);
    // The statements run as the administrator, who becomes the owner of the schema. The manager's
    // role keeps the right to use it and create in it, so ordinary work goes on, but PostgreSQL
    // lets only the owner drop it, and the reset fails there.
    execute(database->adminUrl(),
            QStringLiteral("INSERT INTO vkcontent.\"tblRootCategories\" (\"fldCategory\") VALUES ('Scenes');"
                           "ALTER SCHEMA vkcontent OWNER TO CURRENT_USER;"
                           "GRANT USAGE, CREATE ON SCHEMA vkcontent TO \"%1\";")
                .arg(database->role()));
    ASSERT_EQ(manager->getRootCategoryStrings(), QStringList{"Scenes"});

    EXPECT_FALSE(manager->vacuumDatabase()) << "only a private cluster is compacted";
    // The refused vacuum may have left messages; from here on they belong to the reset.
    host.clear();
    SignalLog signalLog(*manager);
    manager->resetDatabase();
    EXPECT_TRUE(signalLog.names.isEmpty());
    EXPECT_EQ(manager->getTypes(), QStringList{"Prop"});
    EXPECT_EQ(manager->getBasePaths(), QStringList{host.directories.first()});
    EXPECT_EQ(manager->getRootCategoryStrings(), QStringList{"Scenes"});
    EXPECT_EQ(manager->getStoresIDs(), QStringList{VkDBStoreTable::s_vokaSiteID});
    ASSERT_FALSE(host.messages().isEmpty());
    EXPECT_TRUE(host.messages().last().startsWith(QStringLiteral("Database reset failed")))
        << host.messages().join('\n').toStdString();
    // Read over its own connection, so it sees what is really committed and not what the manager
    // remembers.
    EXPECT_EQ(queryColumn(database->url(), "SELECT count(*) FROM vkcontent.\"tblType\";"), QStringList{"1"})
        << "the refused drop left the catalogue";
}
