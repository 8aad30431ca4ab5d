// Two hosts on one catalogue: this test program is one host, a copy of it started as a child
// process the other, both on one private cluster. Each test holds one host at a known point
// (inside its transaction, waiting for a file, or blocked on a row another session holds)
// while the other works, so that the interleaving the test is about happens in every run;
// every wait has an end and says what did not come.

#include "cataloguechecks.h"
#include "childhost.h"
#include "managercluster.h"
#include "testserver.h"

#include "vkcmsconnectormgr.h"
#include "vkdbcategoriestable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <pqxx/transaction>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
const QString childTest = QStringLiteral("SharedCatalogueOtherHost.DISABLED_TakesOneStepBesideTheFirstHost");

// How long a host may take to start and open the catalogue, and how long one host waits for
// the other to reach a step: far below ctest's limit, far above what either takes.
const int startWait = 30000;
const int stepWait = 20000;

// The server processes of the catalogue's database that wait for a lock some session holds.
QStringList lockWaiters(const QByteArray& url)
{
    return queryColumn(url, QStringLiteral("SELECT pid::text FROM pg_stat_activity WHERE datname = current_database()"
                                           " AND wait_event_type = 'Lock' AND pid <> pg_backend_pid()"));
}

bool sessionIsGone(const QByteArray& url, const QString& pid)
{
    return queryColumn(url, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid))
           == QStringList{"0"};
}

struct Asset
{
    QString path;
    QString category;
};

// A document of one product: each asset a prop in one category.
QByteArray productDocument(const QString& name, int id, const QList<Asset>& assets)
{
    QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ContentDBInstall VERSION=\"1.0\">\n"
                                      " <Products>\n  <Product VALUE=\"%1\">\n"
                                      "   <globalid VALUE=\"7d2c41a0-3b5e-4c8f-9a61-%2\"/>\n   <assets>\n")
                           .arg(name)
                           .arg(id, 12, 10, QLatin1Char('0'));
    for (const Asset& asset : assets) {
        document += QStringLiteral("    <Asset VALUE=\"%1\"><contenttype VALUE=\"Props/Things\"/>"
                                   "<categories><category VALUE=\"%2\"/></categories></Asset>\n")
                        .arg(asset.path, asset.category);
    }
    document += QStringLiteral("   </assets>\n  </Product>\n </Products>\n</ContentDBInstall>\n");
    return document.toUtf8();
}

QByteArray productsDocument(const QList<QByteArray>& products)
{
    // One document of several products: the products of single documents, joined.
    QByteArray joined;
    for (const QByteArray& product : products) {
        const int from = product.indexOf("  <Product ");
        const int to = product.indexOf(" </Products>");
        joined += product.mid(from, to - from);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ContentDBInstall VERSION=\"1.0\">\n <Products>\n" + joined
           + " </Products>\n</ContentDBInstall>\n";
}

// A host that runs a step of the test the first time the import asks where a file lies whose
// relative path has the marker: the import is then inside that product's transaction.
class HoldingHost : public ContentDirectoryHost
{
public:
    QString marker;
    std::function<void()> onMarkedFile;

    QString getAbsolutePath(const QString& relativePath, bool useImportFolders, const QString& preferredPath) override
    {
        if (onMarkedFile && !marker.isEmpty() && relativePath.contains(marker)) {
            const std::function<void()> step = onMarkedFile;
            onMarkedFile = nullptr;
            step();
        }
        return ContentDirectoryHost::getAbsolutePath(relativePath, useImportFolders, preferredPath);
    }
};

class SharedCatalogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(folder.isValid() && signalFolder.isValid());
        ASSERT_EQ(vkCMSConnectorMgr, nullptr) << "the manager below must be the global one";
        host.directories = QStringList{folder.path() + QStringLiteral("/Library")};
        manager.reset(new VkCMSConnectorMgr(&host, folder.options(), false));
        ASSERT_NE(postgres()->curDBConnection(), nullptr) << hostLog();
    }

    void TearDown() override
    {
        other.reset();
        manager.reset();
    }

    VkPostgreSQLObjectDatabase* postgres() const
    {
        return qobject_cast<VkPostgreSQLObjectDatabase*>(manager->getObjectDatabase()->toQObject());
    }
    IVkObjectDatabase* db() const { return manager->getObjectDatabase(); }
    QByteArray url() const { return postgres()->getConnStr(QString()); }
    QStringList sql(const QString& query) const { return queryColumn(url(), query); }
    std::string hostLog() const { return host.messages().join(QLatin1Char('\n')).toStdString(); }
    QString signal(const char* name) const { return signalFolder.path() + QLatin1Char('/') + QLatin1String(name); }

    // The other host, on the same cluster folder, taking one step with two row ids.
    void startOtherHost(const char* step, qint64 first, qint64 second)
    {
        for (const char* name : {"open", "moved", "go", "done"})
            QFile::remove(signal(name));
        other.reset(new ChildHost(childTest, {folder.path(), QString::number(folder.port()), signalFolder.path(),
                                              QLatin1String(step), QString::number(first), QString::number(second)}));
    }
    QString otherReport() const { return QString::fromUtf8(readWholeFile(signal("done"))); }

    QStringList importNew(const QByteArray& document) { return manager->readMetaXml(document, false, false, true); }

    // Every count as the stored rows give it: empty when all hold.
    QStringList miscounted() const
    {
        return sql(QString::fromLatin1(CatalogueChecks::miscountedCategories))
               + sql(QString::fromLatin1(CatalogueChecks::miscountedFolders));
    }

    qint64 categoryID(const QString& path) const
    {
        const VkCMSSharedPointer<VkDBCategoriesTable> row = VkDBCategoriesTable::findCategory(db(), path, false, false);
        return row.isNull() ? 0 : row->getRowID();
    }
    qint64 folderID(const QString& relativePath) const
    {
        const VkDBContentFoldersTablePtr row
            = VkDBContentFoldersTable::findContentFolder(db(), host.directories.first(), relativePath, false);
        return row.isNull() ? 0 : row->getRowID();
    }
    // The row id of the file with the name and of its item.
    qint64 fileID(const QString& filename) const
    {
        return sql(QStringLiteral("SELECT \"RecID\" FROM \"tblContentInstance\" WHERE \"fldFilename\" = '%1'")
                       .arg(filename))
            .value(0)
            .toLongLong();
    }
    qint64 itemID(const QString& filename) const
    {
        return sql(QStringLiteral("SELECT \"fldContent\" FROM \"tblContentInstance\" WHERE \"fldFilename\" = '%1'")
                       .arg(filename))
            .value(0)
            .toLongLong();
    }

    TestClusterFolder folder;
    QTemporaryDir signalFolder;
    HoldingHost host;
    std::unique_ptr<VkCMSConnectorMgr> manager;
    std::unique_ptr<ChildHost> other;
};

// The other host's part: a move of a subtree held open until another session waits for it,
// a category removal once told to, or an item marked seen.
bool moveCategory(IVkObjectDatabase* db, qint64 moved, qint64 newParent)
{
    VkCMSSharedPointer<VkDBCategoriesTable> category(new VkDBCategoriesTable);
    category->setDB(db);
    category->setRowID(moved);
    VkCMSSharedPointer<VkDBCategoriesTable> parent(new VkDBCategoriesTable);
    parent->setDB(db);
    parent->setRowID(newParent);
    return parent->addSubCategory(category.data());
}

bool moveFolder(IVkObjectDatabase* db, qint64 moved, qint64 newParent)
{
    VkDBContentFoldersTablePtr folder(new VkDBContentFoldersTable);
    folder->setDB(db);
    folder->setRowID(moved);
    VkDBContentFoldersTablePtr parent(new VkDBContentFoldersTable);
    parent->setDB(db);
    parent->setRowID(newParent);
    return parent->addSubContentFolder(folder.data());
}
} // namespace

// Disabled: it runs only as the other host that the tests below start. Its settings are the
// folder above the cluster folder, the port, the signal folder, the step and two row ids.
TEST(SharedCatalogueOtherHost, DISABLED_TakesOneStepBesideTheFirstHost)
{
    const QStringList settings = childHostSettings();
    if (settings.size() != 6)
        GTEST_SKIP() << "only run as the other host of the tests of a shared catalogue";
    const QString signalDir = settings.at(2) + QLatin1Char('/');
    const QString step = settings.at(3);
    const qint64 first = settings.at(4).toLongLong();
    const qint64 second = settings.at(5).toLongLong();
    ContentDirectoryHost host;
    VkCMSConnectorMgr manager(&host,
                              {{QStringLiteral("DatabaseClusterPath"), settings.at(0)},
                               {QStringLiteral("PgBin"), testPgBin()},
                               {QStringLiteral("Port"), settings.at(1).toInt()}},
                              false);
    IVkObjectDatabase* db = manager.getObjectDatabase();
    VkPostgreSQLObjectDatabase* postgres = qobject_cast<VkPostgreSQLObjectDatabase*>(db->toQObject());
    ASSERT_TRUE(postgres && postgres->curDBConnection()) << host.messages().join(QLatin1Char('\n')).toStdString();
    const QByteArray url = postgres->getConnStr(QString());
    publishFile(signalDir + QStringLiteral("open"));

    QString report;
    if (step == QLatin1String("move-category") || step == QLatin1String("move-folder")) {
        bool moved = false;
        bool waited = false;
        const bool kept = db->runAtomically([&] {
            moved = step == QLatin1String("move-category") ? moveCategory(db, first, second)
                                                           : moveFolder(db, first, second);
            publishFile(signalDir + QStringLiteral("moved"));
            // The move stays uncommitted until the first host's next write waits for it.
            waited = waitUntil([&] { return !lockWaiters(url).isEmpty(); }, stepWait);
            return moved;
        });
        report = QStringLiteral("kept %1, waited %2").arg(kept ? "yes" : "no", waited ? "yes" : "no");
    } else if (step == QLatin1String("remove-category")) {
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(signalDir + QStringLiteral("go")); }, stepWait))
            << "the first host never said to remove the category";
        VkCMSSharedPointer<VkDBCategoriesTable> category(new VkDBCategoriesTable);
        category->setDB(db);
        category->setRowID(first);
        report = QStringLiteral("removed %1").arg(category->removeObj() ? "yes" : "no");
    } else if (step == QLatin1String("mark-seen")) {
        VkCMSSharedPointer<VkDBContentTable> item(new VkDBContentTable);
        item->setDB(db);
        item->setRowID(first);
        // The first host ends this process while the mark waits for a row it holds.
        report = QStringLiteral("marked %1").arg(item->markNew(false) ? "yes" : "no");
    } else {
        FAIL() << "no such step: " << step.toStdString();
    }
    publishFile(signalDir + QStringLiteral("done"), report.toUtf8());
    EXPECT_TRUE(host.messages().isEmpty()) << host.messages().join(QLatin1Char('\n')).toStdString();
}

// Another host moves a subtree with new content while this one counts new content into it:
// the count that reads the ancestors meets the moved subtree either before the move or after
// it, never the old ancestors once the subtree has left them.
TEST_F(SharedCatalogue, CountsStayRightWhenAnotherHostMovesTheSubtreeTheyCountInto)
{
    enum class Count { Import, MarkItemNew, MarkFileNew };
    struct Round
    {
        const char* what;
        const char* move;
        Count count;
    };
    const Round rounds[] = {
        {"an import into a category moved meanwhile", "move-category", Count::Import},
        {"an import into a folder moved meanwhile", "move-folder", Count::Import},
        {"an item marked new in a category moved meanwhile", "move-category", Count::MarkItemNew},
        {"a file marked new in a folder moved meanwhile", "move-folder", Count::MarkFileNew},
    };
    ASSERT_EQ(miscounted(), QStringList());
    int round = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        ++round;
        const QString top = QStringLiteral("Top%1").arg(round);
        const QString leaf = top + QStringLiteral("/Old/Sub/Leaf");
        const QList<Asset> before{{leaf + QStringLiteral("/a1.vx"), QLatin1Char('/') + leaf},
                                  {leaf + QStringLiteral("/a2.vx"), QLatin1Char('/') + leaf},
                                  {top + QStringLiteral("/New/n1.vx"), QLatin1Char('/') + top + QStringLiteral("/New")}};
        ASSERT_EQ(importNew(productDocument(top + QStringLiteral(" new"), round * 10 + 1, before)).size(), 1)
            << hostLog();
        const QString seen = QStringLiteral("seen%1.vx").arg(round);
        ASSERT_EQ(manager
                      ->readMetaXml(productDocument(top + QStringLiteral(" seen"), round * 10 + 2,
                                                    {{leaf + QLatin1Char('/') + seen, QLatin1Char('/') + leaf}}),
                                    false, false, false)
                      .size(),
                  1)
            << hostLog();
        const bool categories = r.move == QLatin1String("move-category");
        const qint64 moved = categories ? categoryID(top + QStringLiteral("/Old/Sub")) : folderID(top + QStringLiteral("/Old/Sub"));
        const qint64 newParent = categories ? categoryID(top + QStringLiteral("/New")) : folderID(top + QStringLiteral("/New"));
        ASSERT_TRUE(moved != 0 && newParent != 0) << hostLog();
        // Each round is judged alone: a count an earlier one left wrong shows there.
        const QStringList miscountedBefore = miscounted();

        startOtherHost(r.move, moved, newParent);
        ASSERT_TRUE(other->waitForFile(signal("moved"), startWait))
            << "the other host did not move the subtree:\n" << other->output();
        switch (r.count) {
        case Count::Import:
            EXPECT_EQ(importNew(productDocument(top + QStringLiteral(" more"), round * 10 + 3,
                                                {{leaf + QStringLiteral("/b1.vx"), QLatin1Char('/') + leaf},
                                                 {leaf + QStringLiteral("/b2.vx"), QLatin1Char('/') + leaf}}))
                          .size(),
                      1)
                << hostLog();
            break;
        case Count::MarkItemNew: {
            VkCMSSharedPointer<VkDBContentTable> item(new VkDBContentTable);
            item->setDB(db());
            item->setRowID(itemID(seen));
            EXPECT_TRUE(item->markNew(true)) << hostLog();
            break;
        }
        case Count::MarkFileNew: {
            VkCMSSharedPointer<VkDBContentInstanceTable> file(new VkDBContentInstanceTable);
            file->setDB(db());
            file->setRowID(fileID(seen));
            EXPECT_TRUE(file->markAddNew(true)) << hostLog();
            break;
        }
        }
        ASSERT_TRUE(other->endsWell(stepWait));
        EXPECT_EQ(otherReport(), QStringLiteral("kept yes, waited yes"))
            << "the move was to stay open until this host's count waited for it";
        EXPECT_EQ(miscounted(), miscountedBefore) << "counts that differ from what their rows give";
        EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
        host.clear();
    }
}

// A category removed by another host while a product of a document that uses it is being
// written: the removal waits for the product, which is stored whole, and then takes the
// category with the product's links and their counts.
TEST_F(SharedCatalogue, ARemovalByAnotherHostWaitsForTheProductInFlightAndBothSucceed)
{
    const QString gone = QStringLiteral("/Shared/Gone");
    ASSERT_FALSE(VkDBCategoriesTable::findCategory(db(), gone, false, true).isNull()) << hostLog();
    const qint64 goneID = categoryID(gone);
    const QByteArray document = productsDocument(
        {productDocument(QStringLiteral("First"), 1, {{QStringLiteral("Shared/f1.vx"), gone}}),
         productDocument(QStringLiteral("Second"), 2,
                         {{QStringLiteral("Shared/s1.vx"), gone}, {QStringLiteral("Shared/s2.vx"), QStringLiteral("/Shared/Kept")}})});

    startOtherHost("remove-category", goneID, 0);
    ASSERT_TRUE(other->waitForFile(signal("open"), startWait)) << "the other host did not open:\n" << other->output();
    bool removalWaited = false;
    host.marker = QStringLiteral("s1.vx");
    host.onMarkedFile = [&] {
        publishFile(signal("go"));
        // Inside the second product's transaction: the removal either waits for it or is done.
        waitUntil([&] { return QFileInfo::exists(signal("done")) || !lockWaiters(url()).isEmpty(); }, stepWait);
        removalWaited = !lockWaiters(url()).isEmpty();
    };
    const QStringList ids = importNew(document);
    ASSERT_TRUE(other->endsWell(stepWait));
    EXPECT_TRUE(removalWaited) << "the removal did not wait for the product being written";
    EXPECT_EQ(otherReport(), QStringLiteral("removed yes"));
    EXPECT_EQ(ids.size(), 2) << "both products are stored; " << hostLog();
    EXPECT_EQ(categoryID(gone), 0) << "the category was removed after the product";
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblContent\" WHERE \"fldNewContent\"")),
              QStringList{"3"});
    EXPECT_EQ(miscounted(), QStringList());
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
}

// A host ended while it marks an item seen, its file's mark still waiting for a row another
// session holds: nothing of the mark stays, so the item and its file stay new together.
TEST_F(SharedCatalogue, AHostEndedWhileMarkingAnItemSeenLeavesItAndItsFilesAsTheyWere)
{
    ASSERT_EQ(importNew(productDocument(QStringLiteral("Marked"), 1,
                                        {{QStringLiteral("Marked/m1.vx"), QStringLiteral("/Marked/Items")}}))
                  .size(),
              1)
        << hostLog();
    const qint64 file = fileID(QStringLiteral("m1.vx"));
    const qint64 item = itemID(QStringLiteral("m1.vx"));
    ASSERT_TRUE(file != 0 && item != 0);
    const QString flags = QStringLiteral("SELECT c.\"fldNewContent\"::text || ' ' || i.\"fldNewContent\"::text"
                                         " FROM \"tblContentInstance\" i JOIN \"tblContent\" c ON c.\"RecID\" = i.\"fldContent\""
                                         " WHERE i.\"RecID\" = %1")
                              .arg(file);
    ASSERT_EQ(sql(flags), QStringList{"true true"});

    TestConnection holder(url());
    pqxx::work held(holder);
    held.exec(QStringLiteral("SELECT 1 FROM \"tblContentInstance\" WHERE \"RecID\" = %1 FOR UPDATE")
                  .arg(file)
                  .toStdString());
    startOtherHost("mark-seen", item, 0);
    ASSERT_TRUE(other->waitForFile(signal("open"), startWait)) << "the other host did not open:\n" << other->output();
    QStringList waiting;
    ASSERT_TRUE(waitUntil([&] { return !(waiting = lockWaiters(url())).isEmpty(); }, startWait))
        << "the other host's mark never waited for the file:\n" << other->output();
    other->kill();
    held.commit();
    ASSERT_TRUE(waitUntil([&] { return sessionIsGone(url(), waiting.first()); }, stepWait))
        << "the ended host's session stayed";

    EXPECT_EQ(sql(flags), QStringList{"true true"}) << "item and file, new";
    EXPECT_EQ(miscounted(), QStringList());
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
}
