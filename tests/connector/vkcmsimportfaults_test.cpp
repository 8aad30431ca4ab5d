// Server faults in the middle of a large metadata import and of a search, and host threads
// searching while another imports, on private clusters: the host hears of a lost connection
// once, nothing crashes, what was committed stays consistent, and importing the document
// again completes the catalogue as an import without the fault would have.

#include "contentdirectoryhost.h"
#include "testserver.h"

#include "qtprinters.h"
#include "vkcmsconnectormgr.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
// bases and tags with the other products, and its asset files below the folder.
QByteArray writeLibrary(const QString& folder, int products = productCount)
{
    QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<ContentDBInstall VERSION=\"1.0\">\n <Products>\n");
    for (int p = 0; p < products; ++p) {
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
    "SELECT 'product ' || \"fldGuid\" || ' ' || \"fldProductName\" || ' ' || \"fldIsVendor\" FROM \"tblProduct\"",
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
} // namespace
