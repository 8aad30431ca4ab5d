// Server faults in the middle of a large metadata import and of a search, and host threads
// searching while another imports, on private clusters: the host hears of a lost connection
// once, nothing crashes, what was committed stays consistent, and importing the document
// again completes the catalogue as an import without the fault would have. Then another
// session in the middle of a product: a second host (this program again) importing or
// removing categories, a session that deadlocks with it; and the answer against a server
// stopped at once.

#include "childhost.h"
#include "contentdirectoryhost.h"
#include "testserver.h"

#include "qtprinters.h"
#include "vkcmsconnectormgr.h"
#include "vkdbcategoriestable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <pqxx/transaction>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <sys/types.h>

namespace
{
const int productCount = 32;
const int assetsPerProduct = 40;

// The host of a content folder: relative paths are relative to it, and name files there.
class FolderHost : public ContentDirectoryHost
{
public:
    explicit FolderHost(const QString& folder) : ContentDirectoryHost({folder}, Resolve::ExistingFile) {}

    // Called with each relative path the connector asks about, before it is answered: the
    // import asks while it writes a product, inside the product's transaction.
    std::function<void(const QString&)> onAsked;

    QString getAbsolutePath(const QString& relativePath, bool useImportFolders, const QString& preferred) override
    {
        if (onAsked)
            onAsked(relativePath);
        return ContentDirectoryHost::getAbsolutePath(relativePath, useImportFolders, preferred);
    }
};

QString guidOf(int product)
{
    return QStringLiteral("6fa459ea-ee8a-3ca4-894e-%1").arg(product, 12, 10, QLatin1Char('0'));
}

QString assetPath(int product, int asset)
{
    return QStringLiteral("Library/Set%1/Part%2/Item_%1_%3.vx")
        .arg(product, 3, 10, QLatin1Char('0'))
        .arg(asset % 3)
        .arg(asset, 3, 10, QLatin1Char('0'));
}

// A library of many products, each with assets that share types, categories, compatibility
// bases and tags with the other products, and its asset files below the folder: the products
// numbered from `first`.
QByteArray writeLibrary(const QString& folder, int products = productCount, int first = 0)
{
    QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<ContentDBInstall VERSION=\"1.0\">\n <Products>\n");
    for (int p = first; p < first + products; ++p) {
        document += QStringLiteral("  <Product VALUE=\"Set %1\">\n   <globalid VALUE=\"%2\"/>\n"
                                   "   <artists><artist VALUE=\"Artist %3\"/></artists>\n   <assets>\n")
                        .arg(p)
                        .arg(guidOf(p))
                        .arg(p % 7);
        for (int a = 0; a < assetsPerProduct; ++a) {
            const QString relative = assetPath(p, a);
            const QString file = folder + QLatin1Char('/') + relative;
            QDir().mkpath(QFileInfo(file).path());
            QFile asset(file);
            if (asset.open(QIODevice::WriteOnly))
                asset.write("x");
            document += QStringLiteral("    <Asset VALUE=\"%1\">\n"
                                       "     <contenttype VALUE=\"Props/Kind%2\"/>\n"
                                       "     <compatibilitybase VALUE=\"/Human/Form%3\"/>\n"
                                       "     <compatibilities><compatibility VALUE=\"/Human/Form%4\"/></compatibilities>\n"
                                       "     <tags><tag VALUE=\"tone%5\"/><tag VALUE=\"shade%6\"/></tags>\n"
                                       "     <categories><category VALUE=\"Things/Group%7/Sub%8\"/></categories>\n"
                                       "     <description><![CDATA[Item %9 of set %10.]]></description>\n"
                                       "    </Asset>\n")
                            .arg(relative)
                            .arg(a % 5)
                            .arg(a % 4)
                            .arg((a + p) % 6)
                            .arg(a % 11)
                            .arg((a * p) % 13)
                            .arg(p % 5)
                            .arg(a % 3)
                            .arg(a)
                            .arg(p);
        }
        document += QStringLiteral("   </assets>\n  </Product>\n");
    }
    document += QStringLiteral(" </Products>\n</ContentDBInstall>\n");
    return document.toUtf8();
}

// The catalogue in words, free of row ids (a fault leaves gaps in the sequences): the
// products, items, files with their new marks and every link by the names at its two ends.
const char* const catalogueQueries[] = {
    "SELECT 'product ' || \"fldGuid\" || ' ' || \"fldProductName\" || ' ' || \"fldIsVendor\" || ' ' || \"fldIsMiniMeta\""
    " FROM \"tblProduct\"",
    "SELECT 'item ' || c.\"fldOriginalFilename\" || ' ' || c.\"fldIsVendor\" || ' ' || c.\"fldNewContent\""
    " || ' ' || c.\"fldAudience\" || ' '"
    " || coalesce(t.\"fldType\", '-') || ' ' || coalesce(b.\"fldCompatibilityBase\", '-')"
    " || ' ' || coalesce(d.\"fldDescription\", '-') FROM \"tblContent\" c"
    " LEFT JOIN \"tblType\" t ON t.\"RecID\" = c.\"fldContentType\""
    " LEFT JOIN \"tblCompatibilityBase\" b ON b.\"RecID\" = c.\"fldCompatibilityBase\""
    " LEFT JOIN \"tblDescription\" d ON d.\"RecID\" = c.\"fldDescriptionPtr\"",
    "SELECT 'file ' || f.\"fldFilename\" || ' ' || d.\"fldContentFolderName\" || ' ' || c.\"fldOriginalFilename\""
    " || ' ' || f.\"fldPriority\" || ' ' || f.\"fldNewContent\""
    " FROM \"tblContentInstance\" f JOIN \"tblContentFolders\" d ON d.\"RecID\" = f.\"fldContentFolder\""
    " JOIN \"tblContent\" c ON c.\"RecID\" = f.\"fldContent\"",
    "SELECT 'product link ' || p.\"fldProductName\" || ' ' || c.\"fldOriginalFilename\" || ' ' || l.\"fldIsVendor\""
    " FROM \"tblProductContent\" l JOIN \"tblProduct\" p ON p.\"RecID\" = l.\"fldProduct\""
    " JOIN \"tblContent\" c ON c.\"RecID\" = l.\"fldContent\"",
    "SELECT 'keyword link ' || k.\"fldKeyword\" || ' ' || c.\"fldOriginalFilename\" || ' ' || l.\"fldIsVendor\""
    " FROM \"tblContentKeyword\" l JOIN \"tblKeyword\" k ON k.\"RecID\" = l.\"fldAssociation\""
    " JOIN \"tblContent\" c ON c.\"RecID\" = l.\"fldContent\"",
    "SELECT 'category link ' || k.\"fldCategoryName\" || ' ' || c.\"fldOriginalFilename\" || ' ' || l.\"fldIsVendor\""
    " FROM \"tblCategoriesContent\" l JOIN \"tblCategories\" k ON k.\"RecID\" = l.\"fldCategory\""
    " JOIN \"tblContent\" c ON c.\"RecID\" = l.\"fldContent\"",
    "SELECT 'base link ' || k.\"fldCompatibilityBase\" || ' ' || c.\"fldOriginalFilename\" || ' ' || l.\"fldIsVendor\""
    " FROM \"tblContentCompatibilityBase\" l JOIN \"tblCompatibilityBase\" k ON k.\"RecID\" = l.\"fldCompatibilityBase\""
    " JOIN \"tblContent\" c ON c.\"RecID\" = l.\"fldContent\"",
    "SELECT 'category ' || \"fldCategoryName\" || ' ' || \"fldIsVendor\" FROM \"tblCategories\"",
    "SELECT 'folder ' || \"fldContentFolderName\" FROM \"tblContentFolders\"",
};

// Rows that a consistent catalogue never holds: links or files pointing nowhere, items
// without a file, and new counts that differ from the new items and files below them.
const char* const inconsistencyQueries[] = {
    "SELECT 'file without item ' || \"RecID\" FROM \"tblContentInstance\" f WHERE NOT EXISTS"
    " (SELECT 1 FROM \"tblContent\" c WHERE c.\"RecID\" = f.\"fldContent\")",
    "SELECT 'file without folder ' || \"RecID\" FROM \"tblContentInstance\" f WHERE NOT EXISTS"
    " (SELECT 1 FROM \"tblContentFolders\" d WHERE d.\"RecID\" = f.\"fldContentFolder\")",
    "SELECT 'dangling product link ' || \"RecID\" FROM \"tblProductContent\" l WHERE NOT EXISTS"
    " (SELECT 1 FROM \"tblProduct\" p WHERE p.\"RecID\" = l.\"fldProduct\")"
    " OR NOT EXISTS (SELECT 1 FROM \"tblContent\" c WHERE c.\"RecID\" = l.\"fldContent\")",
    "SELECT 'dangling keyword link ' || \"RecID\" FROM \"tblContentKeyword\" l WHERE NOT EXISTS"
    " (SELECT 1 FROM \"tblKeyword\" k WHERE k.\"RecID\" = l.\"fldAssociation\")"
    " OR NOT EXISTS (SELECT 1 FROM \"tblContent\" c WHERE c.\"RecID\" = l.\"fldContent\")",
    "SELECT 'dangling category link ' || \"RecID\" FROM \"tblCategoriesContent\" l WHERE NOT EXISTS"
    " (SELECT 1 FROM \"tblCategories\" k WHERE k.\"RecID\" = l.\"fldCategory\")"
    " OR NOT EXISTS (SELECT 1 FROM \"tblContent\" c WHERE c.\"RecID\" = l.\"fldContent\")",
    "SELECT 'dangling base link ' || \"RecID\" FROM \"tblContentCompatibilityBase\" l WHERE NOT EXISTS"
    " (SELECT 1 FROM \"tblCompatibilityBase\" k WHERE k.\"RecID\" = l.\"fldCompatibilityBase\")"
    " OR NOT EXISTS (SELECT 1 FROM \"tblContent\" c WHERE c.\"RecID\" = l.\"fldContent\")",
    "WITH RECURSIVE below(top, id) AS (SELECT \"RecID\", \"RecID\" FROM \"tblCategories\""
    " UNION ALL SELECT b.top, c.\"RecID\" FROM below b JOIN \"tblCategories\" c ON c.\"fldCategoryParent\" = b.id"
    " AND c.\"RecID\" <> c.\"fldCategoryParent\")"
    " SELECT 'category count ' || k.\"fldCategoryName\" || ' ' || k.\"fldNewCount\" FROM \"tblCategories\" k"
    " WHERE k.\"fldNewCount\" <> (SELECT count(DISTINCT l.\"fldContent\") FROM below b"
    " JOIN \"tblCategoriesContent\" l ON l.\"fldCategory\" = b.id"
    " JOIN \"tblContent\" c ON c.\"RecID\" = l.\"fldContent\" AND c.\"fldNewContent\" WHERE b.top = k.\"RecID\")",
    "WITH RECURSIVE below(top, id) AS (SELECT \"RecID\", \"RecID\" FROM \"tblContentFolders\""
    " UNION ALL SELECT b.top, d.\"RecID\" FROM below b JOIN \"tblContentFolders\" d ON d.\"fldContentFolderParent\" = b.id"
    " AND d.\"RecID\" <> d.\"fldContentFolderParent\")"
    " SELECT 'folder count ' || k.\"fldContentFolderName\" || ' ' || k.\"fldNewCount\" FROM \"tblContentFolders\" k"
    " WHERE k.\"fldNewCount\" <> (SELECT count(*) FROM below b"
    " JOIN \"tblContentInstance\" f ON f.\"fldContentFolder\" = b.id AND f.\"fldNewContent\" WHERE b.top = k.\"RecID\")",
};

// A product is written in one transaction, so no fault leaves an item without its file (no
// search would find it, as searches go over files).
const char* const itemsWithoutFileQuery =
    "SELECT 'item without file ' || \"fldOriginalFilename\" FROM \"tblContent\" c WHERE NOT EXISTS"
    " (SELECT 1 FROM \"tblContentInstance\" f WHERE f.\"fldContent\" = c.\"RecID\")";

// The import stores a file of a new item with its mark in one write, so a fault never
// leaves the file unmarked, which a later import would not mend.
const char* const unmarkedFilesQuery =
    "SELECT 'unmarked file of a new item ' || f.\"fldFilename\" FROM \"tblContentInstance\" f"
    " JOIN \"tblContent\" c ON c.\"RecID\" = f.\"fldContent\" WHERE c.\"fldNewContent\" AND NOT f.\"fldNewContent\"";

// Whether a line of the catalogue in words belongs to the product alone: its product row and
// links, and its items, files and their links, and its own folder. Categories, bases and the
// folders above are shared.
bool isRowOf(const QString& row, int product)
{
    return row.contains(QStringLiteral("Item_%1_").arg(product, 3, 10, QLatin1Char('0')))
           || row.contains(QStringLiteral(" Set %1 ").arg(product))
           || row == QStringLiteral("folder Set%1").arg(product, 3, 10, QLatin1Char('0'));
}

// What a catalogue after a fault holds that an import without it does not: a row no clean
// import has, or a product stored in part. Each product must be whole or absent.
QStringList partlyStored(const QStringList& rows, const QStringList& expected, int products)
{
    QStringList faults;
    for (const QString& row : rows) {
        if (!expected.contains(row))
            faults << "a row a clean import lacks: " + row;
    }
    for (int product = 0; product < products; ++product) {
        QStringList own;
        QStringList expectedOwn;
        for (const QString& row : rows)
            if (isRowOf(row, product))
                own << row;
        for (const QString& row : expected)
            if (isRowOf(row, product))
                expectedOwn << row;
        if (own.isEmpty() || own == expectedOwn)
            continue;
        for (const QString& row : expectedOwn)
            if (!own.contains(row))
                faults << QStringLiteral("product %1 stored without: %2").arg(product).arg(row);
    }
    return faults;
}

// A manager on a private cluster of its own, with a host over a content folder.
struct Catalogue
{
    explicit Catalogue(const QString& contentFolder) : host(new FolderHost(contentFolder))
    {
        manager.reset(new VkCMSConnectorMgr(host.get(), cluster.options(), false));
        db = dynamic_cast<VkPostgreSQLObjectDatabase*>(manager->getObjectDatabase());
        if (db)
            QObject::connect(db, &VkPostgreSQLObjectDatabase::connectionLost, [this] { ++lost; });
    }
    ~Catalogue()
    {
        manager.reset();
        runPgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-D"),
                  cluster.clusterDir()});
    }

    bool ready() { return db && db->getQuery(); }
    QByteArray url() { return db->getConnStr(QString()); }
    QStringList sql(const char* const* begin, const char* const* end)
    {
        QStringList rows;
        for (const char* const* query = begin; query != end; ++query)
            rows << queryColumn(url(), QString::fromUtf8(*query) + QLatin1Char(';'));
        rows.sort();
        return rows;
    }
    QStringList rows() { return sql(std::begin(catalogueQueries), std::end(catalogueQueries)); }
    QStringList inconsistencies()
    {
        return sql(std::begin(inconsistencyQueries), std::end(inconsistencyQueries))
               + sql(&unmarkedFilesQuery, &unmarkedFilesQuery + 1);
    }
    QStringList itemsWithoutFile() { return sql(&itemsWithoutFileQuery, &itemsWithoutFileQuery + 1); }
    int products() { return queryColumn(url(), "SELECT count(*) FROM \"tblProduct\";").value(0).toInt(); }

    QStringList import(const QByteArray& document) { return manager->readMetaXml(document, true, true, true); }

    // The postmaster's process id, the first line of its pid file.
    pid_t postmaster()
    {
        QFile file(cluster.clusterDir() + QStringLiteral("/postmaster.pid"));
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readLine().trimmed().toLongLong()) : 0;
    }

    TestClusterFolder cluster;
    std::unique_ptr<FolderHost> host;
    std::unique_ptr<VkCMSConnectorMgr> manager;
    VkPostgreSQLObjectDatabase* db = nullptr;
    std::atomic<int> lost{0};
};

class ImportFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(content.isValid());
        folder = QDir(content.path()).canonicalPath();
        document = writeLibrary(folder);
    }

    // The catalogue a document of the first products gives without a fault, made once per
    // run and size.
    QStringList reference(int products = productCount)
    {
        static QMap<int, QStringList> made;
        QStringList& rows = made[products];
        if (rows.isEmpty()) {
            Catalogue clean(folder);
            if (!clean.ready())
                return QStringList{"no reference catalogue: " + clean.host->messages().join('\n')};
            clean.import(products == productCount ? document : writeLibrary(folder, products));
            rows = clean.rows();
        }
        return rows;
    }

    // Imports the document while the fault strikes from another thread once half the
    // products are stored, then checks what is left, brings the service back and imports
    // again.
    void importThrough(const std::function<void(Catalogue&)>& fault)
    {
        const QStringList expected = reference();
        ASSERT_GT(expected.size(), productCount) << expected.join('\n').toStdString();
        Catalogue catalogue(folder);
        ASSERT_TRUE(catalogue.ready()) << catalogue.host->messages().join('\n').toStdString();
        // The private cluster commits without waiting for the disk, so a server killed at once
        // may lose the products it committed last (whole); here a reported product is on disk.
        execute(catalogue.url(), QStringLiteral("ALTER SYSTEM SET synchronous_commit = on;"));
        execute(catalogue.url(), QStringLiteral("SELECT pg_reload_conf();"));

        std::atomic<bool> done{false};
        std::atomic<bool> struck{false};
        std::thread watcher([&] {
            TestConnection session(catalogue.url());
            while (!done) {
                if (queryColumn(session, "SELECT count(*) FROM \"tblProduct\";").value(0).toInt() >= productCount / 2) {
                    fault(catalogue);
                    struck = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const QStringList first = catalogue.import(document);
        done = true;
        watcher.join();
        ASSERT_TRUE(struck) << "the import ended before the fault";
        EXPECT_LT(first.size(), productCount) << "the import reported every product through the fault";
        EXPECT_EQ(catalogue.lost.load(), 1) << catalogue.host->messages().join('\n').toStdString();

        const QStringList told = catalogue.host->messages();
        EXPECT_EQ(told.filter(QStringLiteral("Metadata import stopped")).size(), 1) << told.join('\n').toStdString();

        // Closed, every call answers nothing and says nothing.
        catalogue.host->clear();
        EXPECT_TRUE(catalogue.import(document).isEmpty());
        VkDBSelect names;
        names.resultOnlyCol(VkDBContentInstanceTable::fldFilename::staticColumnName())
            .getSource()
            .table(VkDBContentInstanceTable().getTableName());
        EXPECT_TRUE(catalogue.db->selectSingleColumn(names).isEmpty());
        EXPECT_TRUE(VkCMSConnectorMgr::searchAutoComplete({}, QStringLiteral("to"), {}, {}, {}, 0).isEmpty());
        EXPECT_EQ(catalogue.host->messages(), QStringList()) << "a closed catalogue spoke";
        EXPECT_EQ(catalogue.lost.load(), 1);

        catalogue.db->startService();
        ASSERT_TRUE(catalogue.ready()) << catalogue.host->messages().join('\n').toStdString();
        const int kept = catalogue.products();
        RecordProperty("productsReported", int(first.size()));
        RecordProperty("productsKept", kept);
        RecordProperty("itemsWithoutFile", int(catalogue.itemsWithoutFile().size()));
        EXPECT_GE(kept, first.size()) << "products reported before the fault were lost";
        EXPECT_EQ(catalogue.inconsistencies(), QStringList()) << "after the fault";
        EXPECT_EQ(catalogue.itemsWithoutFile(), QStringList()) << "after the fault";
        EXPECT_EQ(partlyStored(catalogue.rows(), expected, productCount).mid(0, 20), QStringList())
            << "after the fault";

        catalogue.host->clear();
        EXPECT_EQ(catalogue.import(document).size(), productCount) << catalogue.host->messages().join('\n').toStdString();
        EXPECT_EQ(catalogue.inconsistencies(), QStringList()) << "after importing again";
        EXPECT_EQ(catalogue.itemsWithoutFile(), QStringList()) << "after importing again";
        const QStringList rows = catalogue.rows();
        EXPECT_EQ(rows.size(), expected.size());
        QStringList missing;
        QStringList extra;
        for (const QString& row : expected)
            if (!rows.contains(row))
                missing << row;
        for (const QString& row : rows)
            if (!expected.contains(row))
                extra << row;
        EXPECT_EQ(missing.mid(0, 20), QStringList()) << "rows of the clean import that are missing";
        EXPECT_EQ(extra.mid(0, 20), QStringList()) << "rows a clean import does not have";
    }

    QTemporaryDir content;
    QString folder;
    QByteArray document;
};

// The names of the files a search text finds, as the host searches: a condition over the
// file rows and a select of their names.
QStringList filesFound(IVkObjectDatabase* db, const QString& text)
{
    VkDBCriteria condition;
    VkCMSConnectorMgr::buildSearchCriteria(text, condition, {QStringLiteral("Things")}, {}, {});
    VkDBSelect names;
    names.resultOnlyCol(VkDBContentInstanceTable::fldFilename::staticColumnName())
        .getSource()
        .table(VkDBContentInstanceTable().getTableName());
    names.whereStmt(condition);
    QStringList found;
    for (const QVariant& name : db->selectSingleColumn(names))
        found << name.toString();
    found.sort();
    return found;
}

QStringList proposals(const QString& text)
{
    return VkCMSConnectorMgr::searchAutoComplete({}, text, {}, {}, {}, 0);
}

TEST_F(ImportFaults, ServerKilledHalfwayLosesNothingCommittedAndAnImportAgainCompletesIt)
{
    importThrough([](Catalogue& catalogue) {
        const pid_t pid = catalogue.postmaster();
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGKILL);
        // The host restarts the service once the dead server is gone, not while its
        // processes still hold the cluster.
        for (int waited = 0; waited < 20000 && serverRunsIn(catalogue.cluster.clusterDir()); waited += 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
}

TEST_F(ImportFaults, ServerStoppedFastHalfwayLosesNothingCommittedAndAnImportAgainCompletesIt)
{
    importThrough([](Catalogue& catalogue) {
        runPgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-D"),
                  catalogue.cluster.clusterDir()});
    });
}

// The session ended by the server at the exact write that follows a count: the count and
// the write it goes with land together or not at all, whichever write of the pair it is.
TEST_F(ImportFaults, ASessionEndedBetweenAWriteAndItsCountLeavesNeither)
{
    const struct
    {
        const char* what;
        const char* table;
        const char* when;
    } cases[] = {
        {"a new file's row after its folders' counts", "\"tblContentInstance\"",
         "AFTER INSERT OR UPDATE ON %1 FOR EACH ROW WHEN (NEW.\"fldNewContent\")"},
        {"a category count after the new item's link", "\"tblCategories\"",
         "BEFORE UPDATE ON %1 FOR EACH ROW WHEN (NEW.\"fldNewCount\" > OLD.\"fldNewCount\")"},
    };
    const int products = 2;
    const QByteArray library = writeLibrary(folder, products);
    const QStringList expected = reference(products);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Catalogue catalogue(folder);
        ASSERT_TRUE(catalogue.ready()) << catalogue.host->messages().join('\n').toStdString();
        execute(catalogue.url(),
                QStringLiteral("CREATE FUNCTION test_end_session() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                               "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); RETURN NEW; "
                               "END $$; CREATE TRIGGER test_end_session %1 EXECUTE FUNCTION test_end_session();")
                    .arg(QString::fromLatin1(c.when).arg(QLatin1String(c.table))));
        EXPECT_LT(catalogue.import(library).size(), products) << "the session was never ended";
        EXPECT_EQ(catalogue.lost.load(), 1);

        catalogue.db->startService();
        ASSERT_TRUE(catalogue.ready()) << catalogue.host->messages().join('\n').toStdString();
        execute(catalogue.url(), QStringLiteral("DROP TRIGGER test_end_session ON %1;")
                                     .arg(QLatin1String(c.table)));
        EXPECT_EQ(catalogue.inconsistencies(), QStringList()) << "after the session ended";
        EXPECT_EQ(catalogue.itemsWithoutFile(), QStringList()) << "after the session ended";
        EXPECT_EQ(partlyStored(catalogue.rows(), expected, products), QStringList()) << "after the session ended";

        EXPECT_EQ(catalogue.import(library).size(), products) << catalogue.host->messages().join('\n').toStdString();
        EXPECT_EQ(catalogue.inconsistencies(), QStringList()) << "after importing again";
        EXPECT_EQ(catalogue.itemsWithoutFile(), QStringList()) << "after importing again";
        EXPECT_EQ(catalogue.rows(), expected) << "the catalogue differs from an import without the fault";
    }
}

// A search whose statement waits on a lock when its session is ended from the server's
// side: the search answers nothing, the host hears of it once, and after startService the
// same search finds what it found before.
TEST_F(ImportFaults, ASearchWhoseSessionEndsAnswersNothingAndFindsAgainAfterStartService)
{
    Catalogue catalogue(folder);
    ASSERT_TRUE(catalogue.ready()) << catalogue.host->messages().join('\n').toStdString();
    ASSERT_EQ(catalogue.import(writeLibrary(folder, 2)).size(), 2) << catalogue.host->messages().join('\n').toStdString();
    const struct
    {
        const char* what;
        const char* lockedTable;
        std::function<QStringList()> search;
    } searches[] = {
        {"file search", "tblContentInstance", [&] { return filesFound(catalogue.db, QStringLiteral("item_001")); }},
        {"completion", "tblKeyword", [] { return proposals(QStringLiteral("to")); }},
    };
    int lostBefore = 0;
    for (const auto& search : searches) {
        const QStringList expected = search.search();
        ASSERT_FALSE(expected.isEmpty()) << search.what;
        QStringList during{"not run"};
        {
            TestTableLock held(catalogue.url(), QString::fromLatin1(search.lockedTable), QStringLiteral("ACCESS EXCLUSIVE"));
            std::thread searching([&] { during = search.search(); });
            TestConnection session(catalogue.url());
            QStringList ended;
            for (int waited = 0; waited < 20000 && ended.isEmpty(); waited += 20) {
                ended = queryColumn(session, "SELECT pg_terminate_backend(pid)::text FROM pg_stat_activity "
                                             "WHERE wait_event_type = 'Lock' AND datname = current_database();");
                if (ended.isEmpty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            searching.join();
            EXPECT_EQ(ended, QStringList{"true"}) << search.what << ": the search never waited on the lock";
        }
        EXPECT_EQ(during, QStringList()) << search.what;
        EXPECT_EQ(catalogue.lost.load(), lostBefore + 1) << search.what;
        catalogue.host->clear();
        EXPECT_EQ(search.search(), QStringList()) << search.what;
        EXPECT_EQ(catalogue.host->messages(), QStringList()) << search.what << ": a closed catalogue spoke";

        catalogue.db->startService();
        ASSERT_TRUE(catalogue.ready()) << search.what;
        EXPECT_EQ(search.search(), expected) << search.what;
        lostBefore = catalogue.lost.load();
    }
}

// Host threads searching and completing while another thread imports: each statement
// waits its turn at the database's lock, every answer is whole, and all of it ends.
TEST_F(ImportFaults, SearchesWhileAnImportRunsAnswerWholeRowsAndAllEnds)
{
    // One manager at a time: the reference is made before this test's. Fewer products keep
    // the import long enough for many searches beside it.
    const int products = productCount / 2;
    const QStringList expected = reference(products);
    const QByteArray library = writeLibrary(folder, products);
    Catalogue catalogue(folder);
    ASSERT_TRUE(catalogue.ready()) << catalogue.host->messages().join('\n').toStdString();
    std::atomic<bool> importing{true};
    std::atomic<int> searches{0};
    QElapsedTimer clock;
    clock.start();
    QStringList imported;
    std::thread importer([&] {
        imported = catalogue.import(library);
        importing = false;
    });
    const QRegularExpression fileName(QStringLiteral("^Item_\\d{3}_\\d{3}\\.vx$"));
    const QRegularExpression tone(QStringLiteral("^tone\\d+$"));
    std::vector<QStringList> faults(3);
    std::vector<std::thread> hosts;
    for (std::size_t h = 0; h < faults.size(); ++h) {
        hosts.emplace_back([&, h] {
            while (importing) {
                for (const QString& name : filesFound(catalogue.db, QStringLiteral("item_01")))
                    if (!fileName.match(name).hasMatch())
                        faults[h] << "file " + name;
                for (const QString& word : proposals(QStringLiteral("tone")))
                    if (!tone.match(word).hasMatch())
                        faults[h] << "proposal " + word;
                ++searches;
                // A host searches as its user types, not in a tight loop.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    importer.join();
    for (std::thread& host : hosts)
        host.join();
    // A guard against a deadlock, not a speed figure: generous enough for a sanitizer build
    // on a loaded machine.
    EXPECT_LT(clock.elapsed(), 240000) << "the import and the searches did not end: a deadlock?";
    EXPECT_EQ(imported.size(), products) << catalogue.host->messages().join('\n').toStdString();
    EXPECT_GT(searches.load(), 0);
    RecordProperty("searchRounds", searches.load());
    for (const QStringList& found : faults)
        EXPECT_EQ(found, QStringList());
    EXPECT_EQ(catalogue.lost.load(), 0);
    EXPECT_EQ(catalogue.host->messages(), QStringList());
    EXPECT_EQ(catalogue.inconsistencies(), QStringList());
    EXPECT_EQ(catalogue.itemsWithoutFile(), QStringList());
    EXPECT_EQ(catalogue.rows(), expected) << "the import with searches beside it stored something else";
    EXPECT_EQ(filesFound(catalogue.db, QStringLiteral("item")).size(), products * assetsPerProduct);
}

// ---- Another host on the same catalogue ---------------------------------------------------

// Whether the session of the server process waits for a lock another session holds.
bool waitsForALock(TestConnection& session, qint64 backend)
{
    return queryColumn(session, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1 AND "
                                               "wait_event_type = 'Lock';")
                                    .arg(backend))
           == QStringList{"1"};
}

// What the other host does once told to go, by the action's first word, and what it answers:
//   import FILE          imports the metadata document in the file: the ids the import answered;
//   remove CATEGORY...   removes each vendor category: "CATEGORY removed" or "CATEGORY kept".
QStringList actAsOtherHost(VkCMSConnectorMgr& manager, const QStringList& action)
{
    const QString verb = action.value(0);
    if (verb == QLatin1String("import")) {
        QStringList ids;
        for (const QString& file : action.mid(1))
            ids << manager.readMetaXml(readWholeFile(file), true, true, true);
        return ids;
    }
    QStringList answer;
    if (verb == QLatin1String("remove")) {
        for (const QString& path : action.mid(1)) {
            const VkCMSSharedPointer<VkDBCategoriesTable> category
                = VkDBCategoriesTable::findCategory(manager.getObjectDatabase(), path, true, false);
            answer << path + (!category.isNull() && category->removeObj() ? QStringLiteral(" removed")
                                                                          : QStringLiteral(" kept"));
        }
        return answer;
    }
    return {QStringLiteral("unknown action ") + action.join(QLatin1Char(' '))};
}

QByteArray listsAsBytes(const QStringList& first, const QStringList& second)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << first << second;
    return bytes;
}

// Disabled: it runs only as the other host that the tests of two hosts start. It opens the
// catalogue, writes "open" (its session's process id, or "failed" and what it was told), waits
// for "go", acts, and writes "done": the answer and what it was told.
TEST(OtherHostProcess, DISABLED_OpensTheCatalogueAndActsWhenToldTo)
{
    const QStringList settings = childHostSettings();
    if (settings.size() < 5)
        GTEST_SKIP() << "only run as the other host of the tests of two hosts on one catalogue";
    const QString signalDir = settings.at(3);
    FolderHost host(settings.at(2));
    const QMap<QString, QVariant> options{{QStringLiteral("DatabaseClusterPath"), settings.at(0)},
                                          {QStringLiteral("PgBin"), testPgBin()},
                                          {QStringLiteral("Port"), settings.at(1).toInt()}};
    VkCMSConnectorMgr manager(&host, options, false);
    auto* db = dynamic_cast<VkPostgreSQLObjectDatabase*>(manager.getObjectDatabase());
    const bool ready = db && db->getQuery() && db->curDBConnection();
    publishFile(signalDir + QStringLiteral("/open"),
            ready ? QByteArray::number(db->curDBConnection()->backendpid())
                  : QStringLiteral("failed\n%1").arg(host.messages().join(QLatin1Char('\n'))).toUtf8());
    ASSERT_TRUE(ready) << host.messages().join(QLatin1Char('\n')).toStdString();
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(signalDir + QStringLiteral("/go"))) {
        ASSERT_LT(waited.elapsed(), 60000) << "never told to go";
        QThread::msleep(2);
    }
    const QStringList answer = actAsOtherHost(manager, settings.mid(4));
    publishFile(signalDir + QStringLiteral("/done"), listsAsBytes(answer, host.messages()));
}

// The other host: this test program again, on the catalogue's cluster and over a content
// folder, running the child's part above.
class OtherHost
{
public:
    OtherHost(Catalogue& catalogue, const QString& contentFolder, const QStringList& action)
        : m_url(catalogue.url()),
          m_child(QStringLiteral("OtherHostProcess.DISABLED_OpensTheCatalogueAndActsWhenToldTo"),
                  QStringList{catalogue.cluster.path(), QString::number(catalogue.cluster.port()), contentFolder,
                              m_signals.path()}
                      + action)
    {
    }

    // Waits until the host has opened the catalogue.
    ::testing::AssertionResult opened(int milliseconds)
    {
        const QString open = m_signals.path() + QStringLiteral("/open");
        if (!m_child.waitForFile(open, milliseconds))
            return ::testing::AssertionFailure() << "the other host had not opened the catalogue when it ended or after "
                                                 << milliseconds / 1000 << " s:\n" << m_child.output();
        bool isNumber = false;
        m_backend = readWholeFile(open).toLongLong(&isNumber);
        if (!isNumber)
            return ::testing::AssertionFailure() << "the other host could not open the catalogue:\n"
                                                 << readWholeFile(open).toStdString();
        return ::testing::AssertionSuccess();
    }

    void go() { publishFile(m_signals.path() + QStringLiteral("/go")); }

    // Waits until the action is done or the host's session waits for a lock another session
    // holds (then it goes on once that session's transaction ends).
    ::testing::AssertionResult doneOrWaiting(int milliseconds)
    {
        TestConnection session(m_url);
        if (m_child.waitFor([&] { return isDone() || waitsForALock(session, m_backend); }, milliseconds))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the other host neither ended its action nor waited for a lock within "
                                             << milliseconds / 1000 << " s:\n" << m_child.output();
    }

    // Waits for the end of the action: what it answered and what the host was told.
    ::testing::AssertionResult finished(int milliseconds, QStringList& answer, QStringList& told)
    {
        if (!m_child.waitForFile(m_signals.path() + QStringLiteral("/done"), milliseconds))
            return ::testing::AssertionFailure() << "the other host had not ended its action when it ended or after "
                                                 << milliseconds / 1000 << " s:\n" << m_child.output();
        QByteArray bytes = readWholeFile(m_signals.path() + QStringLiteral("/done"));
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        stream >> answer >> told;
        return m_child.endsWell(30000);
    }

private:
    bool isDone() const { return QFileInfo::exists(m_signals.path() + QStringLiteral("/done")); }

    QByteArray m_url;
    QTemporaryDir m_signals;
    ChildHost m_child;
    qint64 m_backend = 0;
};

// Writes the document into the folder for the other host to read.
QString savedDocument(const QString& folder, const QString& name, const QByteArray& document)
{
    const QString path = folder + QLatin1Char('/') + name;
    return publishFile(path, document) ? path : QString();
}

// Waits until the session of the server process waits for a lock; false when it does not
// within the time.
bool waitsForALock(const QByteArray& url, qint64 backend, int milliseconds)
{
    TestConnection session(url);
    QElapsedTimer waited;
    waited.start();
    while (!waitsForALock(session, backend)) {
        if (waited.elapsed() >= milliseconds)
            return false;
        QThread::msleep(5);
    }
    return true;
}

QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// The other host removes three categories while this one imports a product: the products
// after it that name them find them gone from what the document looked up, and are written
// again with the categories made anew, as an import after the removal makes them.
TEST_F(ImportFaults, CategoriesAnotherHostRemovesMidDocumentAreMadeAgainForTheProductsAfter)
{
    const int products = 10;
    const QStringList removed{QStringLiteral("Things/Group0"), QStringLiteral("Things/Group1"),
                              QStringLiteral("Things/Group2")};
    QStringList expected;
    {
        // One host: the first four products, the removal, the other six.
        Catalogue clean(folder);
        ASSERT_TRUE(clean.ready()) << joined(clean.host->messages()).toStdString();
        ASSERT_EQ(clean.import(writeLibrary(folder, 4)).size(), 4) << joined(clean.host->messages()).toStdString();
        for (const QString& path : removed) {
            const VkCMSSharedPointer<VkDBCategoriesTable> category
                = VkDBCategoriesTable::findCategory(clean.db, path, true, false);
            ASSERT_TRUE(!category.isNull() && category->removeObj()) << path.toStdString();
        }
        ASSERT_EQ(clean.import(writeLibrary(folder, products - 4, 4)).size(), products - 4);
        expected = clean.rows();
    }
    Catalogue catalogue(folder);
    ASSERT_TRUE(catalogue.ready()) << joined(catalogue.host->messages()).toStdString();
    OtherHost other(catalogue, folder, QStringList{QStringLiteral("remove")} + removed);
    ASSERT_TRUE(other.opened(60000));
    // While the fourth product is written, its transaction open.
    bool told = false;
    ::testing::AssertionResult removing = ::testing::AssertionFailure() << "the import never asked for the fourth product's files";
    catalogue.host->onAsked = [&](const QString& path) {
        if (told || !path.contains(QLatin1String("Item_003_000")))
            return;
        told = true;
        other.go();
        removing = other.doneOrWaiting(30000);
    };
    const QStringList ids = catalogue.import(writeLibrary(folder, products));
    catalogue.host->onAsked = nullptr;
    ASSERT_TRUE(removing);
    QStringList answer;
    QStringList otherTold;
    ASSERT_TRUE(other.finished(30000, answer, otherTold));
    EXPECT_EQ(answer, QStringList({"Things/Group0 removed", "Things/Group1 removed", "Things/Group2 removed"}))
        << joined(otherTold).toStdString();
    EXPECT_EQ(ids.size(), products) << joined(catalogue.host->messages()).toStdString();
    EXPECT_EQ(catalogue.host->messages(), QStringList()) << "the host heard of a product written again";
    EXPECT_EQ(catalogue.inconsistencies(), QStringList());
    EXPECT_EQ(catalogue.rows(), expected) << "the catalogue differs from one host's import, removal and import";
}

// Another session holds a folder the product counts into and waits for the product's own row:
// the server ends the product's transaction as the deadlock's victim, and the product is
// written again once the other session is done. Neither the deadlock nor files missing are
// told: the host's helper found every file.
TEST_F(ImportFaults, AProductDeadlockedWithAnotherSessionIsWrittenAgainAndTheHostHearsNothingOfIt)
{
    const int products = 4;
    const QStringList expected = reference(products);
    Catalogue catalogue(folder);
    ASSERT_TRUE(catalogue.ready()) << joined(catalogue.host->messages()).toStdString();
    TestConnection session(catalogue.url());
    // The server picks the session whose wait ends first as the victim: the import.
    queryColumn(session, QStringLiteral("SET deadlock_timeout = '60s'; SELECT 1;"));
    const int backend = session.backendpid();
    std::unique_ptr<pqxx::work> held;
    std::thread inserting;
    std::atomic<bool> inserted{false};
    std::string insertFailure;
    bool struck = false;
    ::testing::AssertionResult waiting = ::testing::AssertionFailure() << "the import never asked for the third product's files";
    catalogue.host->onAsked = [&](const QString& path) {
        if (struck || !path.contains(QLatin1String("Item_002_000")))
            return;
        struck = true;
        held.reset(new pqxx::work(session));
        held->exec("UPDATE \"tblContentFolders\" SET \"fldNewCount\" = \"fldNewCount\" WHERE \"fldContentFolderName\" "
                   "= 'Library';");
        // A product with the global id of the import's, whose row it has stored and not kept yet.
        inserting = std::thread([&] {
            const std::string columns = "\"fldProductName\",\"fldSiteID\",\"fldToken\",\"fldSupportFile\","
                                        "\"fldArtists\",\"fldDescription\",\"fldLastUpdate\",\"fldHide\","
                                        "\"fldIsVendor\",\"fldIsMiniMeta\"";
            try {
                held->exec("INSERT INTO \"tblProduct\" (\"fldGuid\"," + columns + ") SELECT '"
                           + guidOf(2).toStdString() + "'," + columns + " FROM \"tblProduct\" WHERE \"fldGuid\" = '"
                           + guidOf(0).toStdString() + "';");
                inserted = true;
            } catch (const std::exception& failure) {
                insertFailure = failure.what();
            }
            held->abort();
        });
        waiting = waitsForALock(catalogue.url(), backend, 10000)
                      ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << "the other session never waited for the product's row";
        if (!waiting && inserting.joinable())
            inserting.join();
    };
    const QStringList ids = catalogue.import(writeLibrary(folder, products));
    catalogue.host->onAsked = nullptr;
    if (inserting.joinable())
        inserting.join();
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(inserted) << "the product's transaction was not the one the deadlock ended: " << insertFailure;
    EXPECT_EQ(ids.size(), products) << joined(catalogue.host->messages()).toStdString();
    EXPECT_EQ(catalogue.host->messages(), QStringList()) << "the host heard of a product written again";
    EXPECT_EQ(catalogue.inconsistencies(), QStringList());
    EXPECT_EQ(catalogue.rows(), expected);
}

// A failure of the kind another session causes that comes back on every try: the product is
// given up after its last try, told once as the database's failure and the product not
// stored, and nothing of it is kept; the files the host found are not told as missing.
TEST_F(ImportFaults, AFailureThatComesBackOnEveryTryIsToldOnceAndLeavesTheProductOut)
{
    const int products = 3;
    const QStringList expected = reference(products);
    Catalogue catalogue(folder);
    ASSERT_TRUE(catalogue.ready()) << joined(catalogue.host->messages()).toStdString();
    execute(catalogue.url(),
            QStringLiteral("CREATE FUNCTION test_deadlock() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "RAISE EXCEPTION 'deadlock detected' USING ERRCODE = 'deadlock_detected'; END $$; "
                           "CREATE TRIGGER test_deadlock BEFORE UPDATE ON \"tblContentFolders\" FOR EACH ROW "
                           "WHEN (OLD.\"fldContentFolderName\" = 'Set001') EXECUTE FUNCTION test_deadlock();"));
    const QStringList ids = catalogue.import(writeLibrary(folder, products));
    EXPECT_EQ(ids, QStringList({guidOf(0), guidOf(2)}));
    const QStringList told = catalogue.host->messages();
    ASSERT_EQ(told.size(), 2) << joined(told).toStdString();
    EXPECT_TRUE(told.at(0).startsWith(QLatin1String("db delete error: ERROR:  deadlock detected")))
        << told.at(0).toStdString();
    EXPECT_EQ(told.at(1), "Product Set 1 not stored (line 330): the database refused one of its writes, and none of "
                          "them were kept");
    EXPECT_EQ(catalogue.inconsistencies(), QStringList());
    const QStringList rows = catalogue.rows();
    EXPECT_EQ(partlyStored(rows, expected, products), QStringList());
    for (const QString& row : rows)
        EXPECT_FALSE(isRowOf(row, 1)) << "a row of the product given up was kept: " << row.toStdString();
}

// The connection ends at the product's own row: the host hears that the import stopped, and
// that alone; the global id is a valid one.
TEST_F(ImportFaults, AConnectionLostAtAProductsRowIsToldOnlyAsTheImportsStop)
{
    Catalogue catalogue(folder);
    ASSERT_TRUE(catalogue.ready()) << joined(catalogue.host->messages()).toStdString();
    ASSERT_EQ(catalogue.import(writeLibrary(folder, 1)).size(), 1) << joined(catalogue.host->messages()).toStdString();
    execute(catalogue.url(),
            QStringLiteral("CREATE FUNCTION test_end_session() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); RETURN NEW; END $$; "
                           "CREATE TRIGGER test_end_session BEFORE INSERT ON \"tblProduct\" FOR EACH ROW "
                           "EXECUTE FUNCTION test_end_session();"));
    catalogue.host->clear();
    // The first product is there already; the second one's row ends the session.
    EXPECT_EQ(catalogue.import(writeLibrary(folder, 2)), QStringList())
        << "an answer after a lost connection names products whose commits it cannot tell are on disk";
    EXPECT_EQ(catalogue.lost.load(), 1);
    const QStringList told = catalogue.host->messages();
    ASSERT_EQ(told.size(), 2) << joined(told).toStdString();
    EXPECT_TRUE(told.at(0).startsWith(QLatin1String("db error: "))) << told.at(0).toStdString();
    EXPECT_TRUE(told.at(1).startsWith(QLatin1String("Metadata import stopped at line 330: the connection to the "
                                                    "database was lost while product Set 1 was written")))
        << told.at(1).toStdString();
}

// Two hosts import at once, one of them in the middle of a product when the other comes to
// the same rows: the other waits for the product's transaction and then finds what it stored.
// Each answers every product of its document, and the catalogue is the one a single host makes
// importing both documents.
TEST_F(ImportFaults, TwoHostsImportingAtOnceEachAnswerEveryProductAndStoreEachRowOnce)
{
    // The first product's first asset requires a file, which the import places after it made
    // the asset's folders, and so its base path.
    const QString required = QStringLiteral("Library/Set000/Needed.vx");
    {
        QFile file(folder + QLatin1Char('/') + required);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QByteArray withRequirement = writeLibrary(folder, 3);
    const QByteArray firstAsset = "<Asset VALUE=\"" + assetPath(0, 0).toUtf8() + "\">";
    ASSERT_TRUE(withRequirement.contains(firstAsset));
    withRequirement.replace(firstAsset, firstAsset + "<requirements><requirement VALUE=\"" + required.toUtf8()
                                            + "\"/></requirements>");
    const struct
    {
        const char* what;
        QByteArray mine;
        QByteArray theirs;
        // The file this host is asked for when the other host starts.
        QString pausedAt;
    } cases[] = {
        // The other host comes to the product this one is writing.
        {"the same document, met at its second product", writeLibrary(folder, 3), writeLibrary(folder, 3),
         assetPath(1, 0)},
        // The other host needs the base path this one stored and has not kept yet.
        {"another document, met at a new base path", withRequirement, writeLibrary(folder, 1, 100), required},
    };
    QTemporaryDir documents;
    ASSERT_TRUE(documents.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList expected;
        QStringList mineIds;
        QStringList theirIds;
        {
            Catalogue clean(folder);
            ASSERT_TRUE(clean.ready()) << joined(clean.host->messages()).toStdString();
            mineIds = clean.import(c.mine);
            theirIds = clean.import(c.theirs);
            expected = clean.rows();
        }
        Catalogue catalogue(folder);
        ASSERT_TRUE(catalogue.ready()) << joined(catalogue.host->messages()).toStdString();
        const QString path = savedDocument(documents.path(), QStringLiteral("theirs.xml"), c.theirs);
        ASSERT_FALSE(path.isEmpty());
        OtherHost other(catalogue, folder, {QStringLiteral("import"), path});
        ASSERT_TRUE(other.opened(60000));
        bool told = false;
        ::testing::AssertionResult meeting = ::testing::AssertionFailure() << "the import never asked for "
                                                                           << c.pausedAt.toStdString();
        catalogue.host->onAsked = [&](const QString& asked) {
            if (told || asked != c.pausedAt)
                return;
            told = true;
            other.go();
            meeting = other.doneOrWaiting(30000);
        };
        const QStringList ids = catalogue.import(c.mine);
        catalogue.host->onAsked = nullptr;
        ASSERT_TRUE(meeting);
        QStringList answer;
        QStringList otherTold;
        ASSERT_TRUE(other.finished(30000, answer, otherTold));
        EXPECT_EQ(ids, mineIds) << joined(catalogue.host->messages()).toStdString();
        EXPECT_EQ(answer, theirIds) << joined(otherTold).toStdString();
        EXPECT_EQ(catalogue.host->messages(), QStringList());
        EXPECT_EQ(otherTold, QStringList());
        EXPECT_EQ(queryColumn(catalogue.url(), "SELECT count(*) FROM \"tblBasePath\";"), QStringList{"1"});
        EXPECT_EQ(catalogue.inconsistencies(), QStringList());
        EXPECT_EQ(catalogue.rows(), expected) << "the catalogue differs from one host's import of both documents";
    }
}

// The private cluster commits without waiting for the disk; what the import answers must be
// there after the server stops at once, however long the server waits before it writes.
TEST_F(ImportFaults, EveryProductAnImportAnswersIsOnDiskWhenItReturns)
{
    const int products = 6;
    Catalogue catalogue(folder);
    ASSERT_TRUE(catalogue.ready()) << joined(catalogue.host->messages()).toStdString();
    execute(catalogue.url(), QStringLiteral("ALTER SYSTEM SET wal_writer_delay = '10s';"));
    execute(catalogue.url(), QStringLiteral("SELECT pg_reload_conf();"));
    const QStringList ids = catalogue.import(writeLibrary(folder, products));
    runPgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-D"),
              catalogue.cluster.clusterDir()});
    ASSERT_EQ(ids.size(), products) << joined(catalogue.host->messages()).toStdString();
    ASSERT_TRUE(waitUntilServerStopped(catalogue.cluster.clusterDir()));
    catalogue.db->startService();
    ASSERT_TRUE(catalogue.ready()) << joined(catalogue.host->messages()).toStdString();
    QStringList answered = ids;
    answered.sort();
    EXPECT_EQ(queryColumn(catalogue.url(), "SELECT \"fldGuid\"::text FROM \"tblProduct\" ORDER BY 1;"), answered)
        << "products answered were lost when the server stopped";
}
} // namespace
