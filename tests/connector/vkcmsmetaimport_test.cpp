// The product metadata import on a real server: a whole document read back through the
// tables, vendor re-imports that replace the vendor's relations and keep the user's, and bad
// documents, each warned about with what and where, importing nothing wrong and losing
// nothing already stored.

#include "contentdirectoryhost.h"
#include "testinputs.h"
#include "testserver.h"

#include "qtprinters.h"
#include "vkcmsconnectormgr.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbproducttable.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

namespace
{
// The host of content folders in temporary directories: a relative path names the file in
// the first one that holds it, and some relative paths another file, as a host with links
// would. It keeps the category changes it is told of beside the messages.
class ContentHost : public ContentDirectoryHost
{
public:
    explicit ContentHost(const QString& folder) : ContentDirectoryHost({folder}, Resolve::ExistingFile) {}

    // Looks in placed first, then swaps the path for its alias if it has one, and takes the first
    // directory that holds the file, so the order of directories decides between two files of one
    // relative path. An empty answer is what the import reports as "could not be located".
    QString getAbsolutePath(const QString& relativePath, bool, const QString&) override
    {
        if (placed.contains(relativePath))
            return placed.value(relativePath);
        // A path without an alias falls back to itself.
        const QString relative = aliases.value(relativePath, relativePath);
        for (const QString& directory : directories) {
            const QString path = directory + QLatin1Char('/') + relative;
            if (QFileInfo::exists(path))
                return path;
        }
        return QString();
    }
    // Only records the call. The order and number of entries are what the rollback test compares,
    // so nothing is merged here.
    void emitCategoryChanged(QVariantList idPath) override { categoryChanges << idPath; }

    // An alias leads to a file under another relative path, so the absolute path the host answers
    // need not end in the path that was asked for.
    QMap<QString, QString> aliases;
    // Relative paths that name a file by its absolute path.
    QMap<QString, QString> placed;
    // Not emptied by clear(), which belongs to the base class; a test that counts changes clears
    // this list itself.
    QList<QVariantList> categoryChanges;
};

// The tables everyRow() dumps. A table that is not listed, tblBasePath for one, is not part of the
// before and after comparison.
const char* const tableNames[] = {"tblProduct",  "tblContent",  "tblContentInstance", "tblContentFolders",
                                  "tblKeyword",  "tblCategories", "tblCompatibilityBase", "tblSceneID",
                                  "tblType",     "tblNotes",    "tblDescription",     "tblContentKeyword",
                                  "tblCategoriesContent", "tblContentCompatibilityBase", "tblProductContent"};

// Each test gets its own database, a temporary content folder with a few one-byte files, and a
// manager between the two. Tests import a document, then read the result in three ways: through
// the table classes, by SQL on a separate connection, and from the host's messages.
class MetaImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(content.isValid());
        // The temporary folder may be reached through a link. The tests compare stored base paths
        // with the canonical form, so the host is given that form from the start.
        start(QDir(content.path()).canonicalPath());
        // The names are picked for their edge cases: Lamp!.vx loses its mark as a keyword, "!!"
        // has nothing left after the keyword rules, and one name holds a space. Props/Gone.vx is
        // left out on purpose, since the documents use it as the file that is not there.
        for (const char* file : {"Props/Chair.vx", "Props/Lamp!.vx", "Props/Sub/Table.vx", "Figures/Ann.vx",
                                 "Figures/Ann Hair.vx", "Shared/Base.vx", "Props/!!"})
            addFile(file);
        // Drops whatever starting the manager reported, so a test may compare the whole message
        // list with what its import said.
        host->clear();
    }

    // A manager on a fresh database of the shared server whose host maps the content folder.
    void start(const QString& contentFolder)
    {
        // Assigning here destroys an earlier database, and the next statement an earlier host. A
        // test that calls start() again must therefore reset the manager first, because it still
        // uses both.
        base = SharedTestServer::instance()->createDatabase();
        host.reset(new ContentHost(contentFolder));
        QMap<QString, QVariant> options;
        options.insert(QStringLiteral("ConnectionURI"), QString::fromUtf8(base->url()));
        manager.reset(new VkCMSConnectorMgr(host.get(), options, false));
        // A query object shows that the connection came up. The ASSERT ends only start(), so a
        // test that calls it goes on and fails at its next check.
        ASSERT_NE(manager->getObjectDatabase()->getQuery(), nullptr) << log();
    }

    // The manager goes first: PostgreSQL does not normally drop a database while a session is
    // connected to it. The destructors would keep the same order, as the manager is the last
    // member.
    void TearDown() override
    {
        manager.reset();
        base.reset();
    }

    void addFile(const QString& relative) { addFileIn(content.path(), relative); }

    // Makes the folders on the way and writes a single byte. The import tests need the file to
    // exist and do not look at its content.
    void addFileIn(const QString& directory, const QString& relative)
    {
        const QString path = directory + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("x");
    }

    // Mind the order: this helper takes vendor before quiet, readMetaXml takes quiet before
    // vendor. The last argument says that the files are not new content; tests about new marks
    // call the manager directly.
    QStringList import(const QString& document, bool vendor = true, bool quiet = false)
    {
        return manager->readMetaXml(document.toUtf8(), quiet, vendor, false);
    }

    // Uses a connection of its own, so it sees only what the manager has committed.
    QStringList sql(const QString& query) { return queryColumn(base->url(), query); }

    // Every row of the catalogue's tables, one line each, for comparing before and after.
    QStringList everyRow()
    {
        // row_to_json writes every column of a row, so a change in any field shows. The table name
        // in front keeps equal rows of two tables apart, and the sort makes two dumps comparable
        // whatever order the server reads in.
        QStringList rows;
        for (const char* table : tableNames)
            rows << sql(QStringLiteral("SELECT '%1 ' || row_to_json(t)::text FROM \"%1\" t ORDER BY 1;")
                            .arg(QLatin1String(table)));
        return rows;
    }

    // Gives a null pointer when no item has the path, which the tests use to show that something
    // was not stored. The shared pointer takes its own hold on the row, because the list it was
    // found in ends with this function.
    VkCMSSharedPointer<VkDBContentTable> item(const QString& relativePath)
    {
        VkDBContentTable prototype;
        prototype.setDB(manager->getObjectDatabase());
        const VkDBObjectList found = prototype.fetchByPath(relativePath);
        return found.isEmpty() ? VkCMSSharedPointer<VkDBContentTable>()
                               : VkCMSSharedPointer<VkDBContentTable>(tableCast<VkDBContentTable>(found.first()));
    }

    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    // One line that says everything the import attaches to an item.
    QString describe(const QString& relativePath)
    {
        // Every list is sorted before it is joined, since links have no promised order, so two
        // equal items give equal lines. An item that is not stored gives the single word "absent",
        // which no stored item can give.
        const VkCMSSharedPointer<VkDBContentTable> content = item(relativePath);
        if (content.isNull())
            return QStringLiteral("absent");
        QStringList categories;
        for (const VkDBObjectBasePtr& row : content->getCategories())
            categories << tableCast<VkDBCategoriesTable>(row)->getCategoryPath();
        QStringList bases;
        for (const VkDBObjectBasePtr& row : content->getAssociatedCompatibilityBases())
            bases << tableCast<VkDBCompatibilityBaseTable>(row)->getCompatibilityBasePath();
        QStringList products;
        for (const VkDBObjectBasePtr& row : content->getProducts())
            products << tableCast<VkDBProductTable>(row)->getProductName();
        QString own;
        // Only the row id of the item's own base is used; the row is fetched again through a fresh
        // object, so the path printed is the stored one. An item without a base prints nothing
        // after "base=".
        if (VkDBCompatibilityBaseTable* base = content->getCompatibilityBase()) {
            VkDBCompatibilityBaseTable stored;
            stored.setDB(manager->getObjectDatabase());
            stored.setRowID(base->getRowID());
            stored.fetch();
            own = stored.getCompatibilityBasePath();
        }
        // The texts go in with one arg() call that fills %3 to %10 together. In a chain of single
        // calls a percent sign and digit inside a description would be taken for a placeholder.
        return QStringLiteral("type=%1 audience=%2 base=%3 vendor=[%4] user=[%5] categories=[%6] bases=[%7] "
                              "products=[%8] description=%9 notes=%10")
            .arg(manager->getType(content->getContentType()))
            .arg(content->getAudience())
            .arg(own, sorted(content->getKeywordList()).join(','), sorted(content->getUserKeywordList()).join(','),
                 sorted(categories).join(','), sorted(bases).join(','), sorted(products).join(','),
                 content->getDescription(), content->getNotes());
    }

    // The host is null when SetUp stopped before start(), and a failure message must not crash on
    // that.
    std::string log() const { return host ? host->messages().join('\n').toStdString() : std::string(); }

    QTemporaryDir content;
    // Host and database are declared before the manager and so outlive it when the fixture is
    // destroyed.
    std::unique_ptr<TestServerDatabase> base;
    std::unique_ptr<ContentHost> host;
    std::unique_ptr<VkCMSConnectorMgr> manager;
};

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro, Clang answers through __has_feature. The second test stands in an #if of
// its own because a compiler without __has_feature could not parse the call, even behind a
// defined() in the same condition.
constexpr bool builtWithAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool builtWithAddressSanitizer = true;
#else
constexpr bool builtWithAddressSanitizer = false;
#endif
#else
constexpr bool builtWithAddressSanitizer = false;
#endif

// The import returns ids as text and the tests compare them as written here. The two only need to
// be valid and different, so that they name two products.
const char* const chairGuid = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
const char* const figureGuid = "6fa459ea-ee8a-3ca4-894e-db77e160355e";

// The tags are put in as markup, so a caller can repeat or respell them between two imports of an
// otherwise equal product. The rest covers spellings that must be evened out: a repeated artist, a
// category ending in a slash, a path with a backslash, one with spaces around it, and an asset
// whose file does not exist.
QString chairProduct(const QString& tags)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ContentDBInstall VERSION="1.0">
 <Products>
  <Product VALUE="Parlour Set">
   <description><![CDATA[A set for the parlour.]]></description>
   <globalid VALUE="%1"/>
   <storeid VALUE="shop"/>
   <producttoken VALUE="42"/>
   <artists><artist VALUE="Ann"/><artist VALUE="ann"/><artist VALUE="Ann"/></artists>
   <supportassets VALUE="Support/Parlour.dsx"/>
   <assets>
    <Asset VALUE="Props/Chair.vx">
     <contenttype VALUE="Props/Furniture"/>
     <audience VALUE="Children"/>
     <compatibilitybase VALUE="/Human/Female"/>
     <compatibilities><compatibility VALUE="/Human"/></compatibilities>
     <tags>%2</tags>
     <userwords><userword VALUE="mine"/></userwords>
     <categories><category VALUE="Furniture/Chairs/"/></categories>
     <description><![CDATA[A wing chair.]]></description>
     <usernotes><![CDATA[Needs a cushion.]]></usernotes>
    </Asset>
    <Asset VALUE="Props\Lamp!.vx"><audience VALUE="kids"/></Asset>
    <Asset VALUE=" Props/!! "/>
    <Asset VALUE="Props/Gone.vx"><tags><tag VALUE="ghost"/></tags></Asset>
   </assets>
   <objectcompatibilities>
    <objectcompatibility VALUE="asset:/Props/Chair.vx#chair" REF="/Human/Female"/>
   </objectcompatibilities>
  </Product>
 </Products>
</ContentDBInstall>
)")
        .arg(QLatin1String(chairGuid), tags);
}
} // namespace

TEST_F(MetaImportTest, AWholeDocumentReadsBackThroughTheTables)
{
    // Three tags but two words: " wing " is trimmed and matches Wing without regard to case, so
    // only the first spelling appears below.
    const QStringList ids = import(chairProduct(R"(<tag VALUE="Wing"/><tag VALUE=" wing "/><tag VALUE="Red"/>)"));
    EXPECT_EQ(ids, QStringList{chairGuid}) << log();
    // One message for the whole document. The support file does not exist either and is not warned
    // about: it is stored as text and not looked up.
    EXPECT_EQ(host->messages(), QStringList{"Asset : Props/Gone.vx could not be located"});

    VkDBProductTable prototype;
    prototype.setDB(manager->getObjectDatabase());
    const VkDBObjectList products = prototype.fetchByGuid(chairGuid);
    ASSERT_EQ(products.size(), 1);
    // A plain pointer into the result list, valid as long as that list is.
    VkDBProductTable* product = tableCast<VkDBProductTable>(products.first());
    // The description stands before the global id and still reaches the product.
    EXPECT_EQ(QStringList({product->getProductName(), product->getSiteID(), product->getToken(),
                           product->getArtists(), product->getSupportFile(), product->getDescription()}),
              QStringList({"Parlour Set", "shop", "42", "Ann,ann", "Support/Parlour.dsx", "A set for the parlour."}));
    // The artists show how repeats are treated in this field: the exact repeat is dropped and the
    // spelling in other letters kept, giving "Ann,ann". As a keyword the two are one word, as the
    // item below shows.
    EXPECT_TRUE(product->getIsVendor());
    EXPECT_FALSE(product->getIsMiniMeta()) << "an asset has categories";
    EXPECT_GT(product->getLastUpdate().toSecsSinceEpoch(), 0) << "assets were located";

    // The vendor keywords come from more than the tags: the artist, the file name, each name in
    // the category path and the product's name are added too. The userword lands in the user list,
    // although the document is imported as the vendor.
    EXPECT_EQ(describe("Props/Chair.vx"),
              "type=Props/Furniture audience=10 base=/Human/Female vendor=[Ann,Chair.vx,Chairs,Furniture,Parlour "
              "Set,Red,Wing] user=[mine] categories=[/Furniture/Chairs] bases=[/Human] products=[Parlour Set] "
              "description=A wing chair. notes=Needs a cushion.");
    // The backslash path found the file on disk. The audience value "kids" gives 30 where
    // "Children" gave 10, and the keyword made from the file name has lost its exclamation mark.
    EXPECT_EQ(describe("Props/Lamp!.vx"),
              "type= audience=30 base= vendor=[Ann,Lamp.vx,Parlour Set] user=[] categories=[] bases=[] "
              "products=[Parlour Set] description= notes=");
    EXPECT_EQ(describe("Props/!!"),
              "type= audience=0 base= vendor=[Ann,Parlour Set] user=[] categories=[] bases=[] "
              "products=[Parlour Set] description= notes=")
        << "a file name that the keyword rules empty adds no keyword";
    EXPECT_EQ(describe("Props/Gone.vx"), "absent");
    // The tags of an asset that was not located are not stored either, so no keyword is left that
    // nothing uses.
    EXPECT_EQ(sql("SELECT \"fldKeyword\" FROM \"tblKeyword\" WHERE lower(\"fldKeyword\") = 'ghost';"), QStringList());

    // Three files for four assets: the padded " Props/!! " was trimmed to the name on disk, and
    // the one without a file got no row.
    EXPECT_EQ(sorted(sql("SELECT f.\"fldContentFolderName\" || '/' || i.\"fldFilename\" FROM \"tblContentInstance\" i "
                         "JOIN \"tblContentFolders\" f ON f.\"RecID\" = i.\"fldContentFolder\";")),
              QStringList({"Props/!!", "Props/Chair.vx", "Props/Lamp!.vx"}));
    // All assets lie in one content folder, so a single base path row is shared by them.
    EXPECT_EQ(sql("SELECT \"fldBasePath\" FROM \"tblBasePath\";"), QStringList{QDir(content.path()).canonicalPath()});
    // The lookup is static and goes by the scene address alone. The mapping comes from the
    // objectcompatibility element, not from the base of the asset.
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> scene
        = VkCMSConnectorMgr::findCompatibilityBase("asset:/Props/Chair.vx#chair");
    ASSERT_FALSE(scene.isNull());
    EXPECT_EQ(scene->getCompatibilityBasePath(), "/Human/Female");
}

// The first import sets up the vendor's links, the two calls after it add links as a user would,
// and the second import differs only in its tag. What changes in the item is then the work of the
// re-import.
TEST_F(MetaImportTest, AVendorReimportReplacesTheVendorRelationsAndKeepsTheUsers)
{
    ASSERT_EQ(import(chairProduct(R"(<tag VALUE="Wing"/>)")), QStringList{chairGuid}) << log();
    VkCMSSharedPointer<VkDBContentTable> chair = item("Props/Chair.vx");
    ASSERT_FALSE(chair.isNull());
    // The flag makes this a user keyword, and the false below makes the category link a user's.
    // These flags are what the clean-up goes by.
    ASSERT_TRUE(chair->addKeywordRelation(QStringLiteral("favourite"), true));
    ASSERT_FALSE(chair->addToCategory(QStringLiteral("My/Picks"), false).isNull());

    ASSERT_EQ(import(chairProduct(R"(<tag VALUE="Oak"/>)")), QStringList{chairGuid}) << log();
    // Wing is gone and Oak is there. The other vendor words were removed as well and came back
    // because the document names them again; the user's favourite and /My/Picks were left alone.
    EXPECT_EQ(describe("Props/Chair.vx"),
              "type=Props/Furniture audience=10 base=/Human/Female vendor=[Ann,Chair.vx,Chairs,Furniture,Oak,"
              "Parlour Set] user=[favourite,mine] categories=[/Furniture/Chairs,/My/Picks] bases=[/Human] "
              "products=[Parlour Set] description=A wing chair. notes=Needs a cushion.");
    // The product was found by its global id and updated, not stored a second time.
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblProduct\";"), QStringList{"1"});
}

// An item leaves the unassigned subtree as soon as the import gives it a real category,
// whether it stood there before the import or the document itself named an unassigned
// category first; an item the document gives no real category keeps its unassigned one.
TEST_F(MetaImportTest, ARealCategoryFromTheImportMovesAnItemOutOfTheUnassignedSubtree)
{
    // Only the chair's categories vary. The lamp gets none in any case and so serves as the
    // control that must keep its unassigned category.
    const auto document = [](const QString& chairCategories) {
        return QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="Parlour Set"><globalid VALUE="%1"/>
<assets><Asset VALUE="Props/Chair.vx"><categories>%2</categories></Asset>
<Asset VALUE="Props/Lamp!.vx"/></assets></Product></Products></ContentDBInstall>)")
            .arg(QLatin1String(chairGuid), chairCategories);
    };
    // An item that is not stored also gives an empty text, so a test must check that the item
    // exists before it takes "empty" for "left the subtree".
    const auto unassignedOf = [this](const QString& relativePath) {
        QStringList paths;
        const VkCMSSharedPointer<VkDBContentTable> content = item(relativePath);
        if (!content.isNull()) {
            for (const VkDBObjectBasePtr& row : content->getUnassignedCategories())
                paths << tableCast<VkDBCategoriesTable>(row)->getCategoryPath();
        }
        return paths.join(',');
    };
    struct Case
    {
        const char* name;
        // Whether the chair is put in its default unassigned category before the second import.
        // Where it is false, the unassigned category comes from the document itself.
        bool chairUnassignedBefore;
        const char* chairCategories;
    };
    // The second and third cases hold the same categories in opposite order, because the outcome
    // must not depend on which is met first. The last one repeats a category in another spelling,
    // which must neither link it twice nor upset the move.
    const Case cases[] = {
        {"an item unassigned before the import", true, R"(<category VALUE="Furniture/Chairs"/>)"},
        {"an unassigned category named before a real one", false,
         R"(<category VALUE="Default/Unassigned/Props"/><category VALUE="Furniture/Chairs"/>)"},
        {"a real category named before an unassigned one", false,
         R"(<category VALUE="Furniture/Chairs"/><category VALUE="Default/Unassigned/Props"/>)"},
        {"an unassigned item given the same real category twice", true,
         R"(<category VALUE="Furniture/Chairs"/><category VALUE="furniture/chairs/"/>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh database each case; the manager before it goes first, as in TearDown.
        manager.reset();
        base.reset();
        start(QDir(content.path()).canonicalPath());
        // The first import only makes the two items exist, so that they can be placed in
        // unassigned categories before the import under test.
        ASSERT_EQ(import(document(QString())), QStringList{chairGuid}) << log();
        for (const char* path : {"Props/Chair.vx", "Props/Lamp!.vx"}) {
            const VkCMSSharedPointer<VkDBContentTable> stored = item(QLatin1String(path));
            ASSERT_FALSE(stored.isNull()) << path;
            // The lamp is placed in every case, the chair only where the case asks for it.
            if (c.chairUnassignedBefore || QLatin1String(path) != QLatin1String("Props/Chair.vx")) {
                ASSERT_FALSE(stored->addToDefaultUnassignedCategory().isNull()) << path;
            }
        }

        ASSERT_EQ(import(document(QLatin1String(c.chairCategories))), QStringList{chairGuid}) << log();
        const VkCMSSharedPointer<VkDBContentTable> chair = item("Props/Chair.vx");
        ASSERT_FALSE(chair.isNull());
        QStringList categories;
        for (const VkDBObjectBasePtr& row : chair->getCategories())
            categories << tableCast<VkDBCategoriesTable>(row)->getCategoryPath();
        // Exactly one entry: the unassigned link is gone, and two spellings of the real category
        // made one link.
        EXPECT_EQ(categories, QStringList{"/Furniture/Chairs"});
        EXPECT_EQ(unassignedOf("Props/Chair.vx"), QString());
        EXPECT_EQ(unassignedOf("Props/Lamp!.vx"), "/Default/Unassigned/Props")
            << "an item without a real category keeps its unassigned one";
    }
}

// A connection lost between an item's insert and its file's leaves the item without a file:
// importing again gives the item its file, and the first file of an item is its priority one.
// The item is found, not made again: its description and notes stay the rows it links, with
// the texts of the document, and no text row is left that no item links.
TEST_F(MetaImportTest, AnItemStoredWithoutItsFileGetsItAsItsPriorityFileOnTheNextImport)
{
    ASSERT_EQ(import(chairProduct(QString())), QStringList{chairGuid}) << log();
    const QString chairFile = QStringLiteral("SELECT \"fldPriority\"::text FROM \"tblContentInstance\" "
                                             "WHERE \"fldFilename\" = 'Chair.vx';");
    ASSERT_EQ(sql(chairFile), QStringList{"true"});
    // Row ids and texts in one line. Comparing it before and after shows at once whether the item
    // still links the same text rows and whether their content is right.
    const QString texts = QStringLiteral(
        "SELECT concat_ws(' ', c.\"fldDescriptionPtr\", d.\"fldDescription\", c.\"fldNotesPtr\", n.\"fldNotes\") "
        "FROM \"tblContent\" c LEFT JOIN \"tblDescription\" d ON d.\"RecID\" = c.\"fldDescriptionPtr\" LEFT JOIN "
        "\"tblNotes\" n ON n.\"RecID\" = c.\"fldNotesPtr\" WHERE c.\"fldOriginalFilename\" = 'Chair.vx';");
    const QStringList before = sql(texts);
    ASSERT_EQ(before.size(), 1);
    // Leaves the state that a connection lost between the two inserts would leave: the item is
    // stored, its file is not.
    sql("DELETE FROM \"tblContentInstance\" WHERE \"fldFilename\" = 'Chair.vx';");
    ASSERT_FALSE(item("Props/Chair.vx").isNull()) << "the item must outlive its file for this case";

    // Only the description changes. The expected line is the earlier one with the same words
    // replaced, so it matches only if the ids of both text rows are still the same.
    const QString revised = chairProduct(QString()).replace("A wing chair.", "A wing chair, covered again.");
    ASSERT_EQ(import(revised), QStringList{chairGuid}) << log();
    EXPECT_EQ(sql(chairFile), QStringList{"true"}) << "the item's only file is not its priority file";
    EXPECT_EQ(sql(texts), QStringList{QString(before.first()).replace("A wing chair.", "A wing chair, covered again.")});
    // The inner IS NOT NULL matters: with a NULL in the list NOT IN is true for no row, and the
    // count would be zero whatever was left behind.
    for (const char* table : {"tblDescription", "tblNotes"}) {
        const char* link = QByteArray(table) == "tblNotes" ? "fldNotesPtr" : "fldDescriptionPtr";
        EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"RecID\" NOT IN (SELECT \"%2\" FROM "
                                     "\"tblContent\" WHERE \"%2\" IS NOT NULL);")
                          .arg(QLatin1String(table), QLatin1String(link))),
                  QStringList{"0"})
            << table << " rows that no item links";
    }
}

// A product's files are registered in a few statements, with what registering them one
// after the other in document order stores: each file once, the first file of an item its
// priority file, the new marks and counts of the first registration (a required file is
// new, also when an asset after it is not), an item shared by two base paths, a file or item
// stored before without its other half, and no required file of an asset that is missing.
TEST_F(MetaImportTest, AProductsFilesAreStoredAsRegisteringThemOneAfterTheOther)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString first = host->directories.first();
    const QString second = QDir(other.path()).canonicalPath();
    host->directories << second;
    for (const char* file : {"twin/item.vx", "Props/Sub/Table.vx"})
        addFileIn(second, QLatin1String(file));
    addFile("Twin/Item.vx");
    host->placed.insert("twin/item.vx", second + "/twin/item.vx");
    host->placed.insert("props/chair.vx", first + "/Props/Chair.vx");

    // Before the document: a file stored without its item, an item without a file, and an
    // item with a file under the other base path.
    const auto before = [&] {
        // Taken from the manager at each call, because the test replaces the manager and an older
        // pointer would dangle.
        IVkObjectDatabase* db = manager->getObjectDatabase();
        const VkDBContentFoldersTablePtr figures
            = VkDBContentFoldersTable::findContentFolder(db, first, QStringLiteral("Figures"), true);
        // These objects serve as prototypes: they carry the database, and the create calls hand
        // back the stored rows. The && chain runs left to right and stops at the first failure, so
        // true means that all three states are in place.
        VkDBContentInstanceTable files;
        files.setDB(db);
        VkDBContentTable items;
        items.setDB(db);
        return !figures.isNull() && !files.createFromPath(figures.data(), QStringLiteral("Ann.vx"), false, true).isNull()
               && !items.createFromRelativePath(QStringLiteral("Shared/Base.vx"), true).isNull()
               && !files.createFromPath(second + QStringLiteral("/Props/Sub/Table.vx"), true, false).isNull();
    };
    // The lamp is required by the chair and then listed as an asset of its own, so it is
    // registered twice with different new marks. The last asset has no file, and the file it
    // requires exists, which shows that a requirement is dropped together with its asset.
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="Parlour Set">
<globalid VALUE="%1"/><assets>
<Asset VALUE="Props/Chair.vx"><requirements><requirement VALUE="Props/Lamp!.vx"/></requirements></Asset>
<Asset VALUE="props/chair.vx"/><Asset VALUE="Props/Lamp!.vx"/>
<Asset VALUE="Twin/Item.vx"/><Asset VALUE="twin/item.vx"/>
<Asset VALUE="Figures/Ann.vx"/><Asset VALUE="Shared/Base.vx"/><Asset VALUE="Props/Sub/Table.vx"/>
<Asset VALUE="Props/Gone.vx"><requirements><requirement VALUE="Figures/Ann Hair.vx"/></requirements></Asset>
</assets></Product></Products></ContentDBInstall>)")
                                 .arg(QLatin1String(chairGuid));
    // What the tables of files, items and folders hold, in words.
    const auto stored = [this] {
        // Rows are told by path and name and not by record id, because the two ways of storing may
        // number them differently. A folder shows its new count and base path, a file its
        // priority, new mark and item, with "-" where there is no base path or no item.
        return sorted(sql("WITH RECURSIVE up(id, path) AS (SELECT \"RecID\", \"fldContentFolderName\"::text FROM "
                          "\"tblContentFolders\" WHERE \"fldContentFolderParent\" = 1 UNION ALL SELECT f.\"RecID\", "
                          "up.path || '/' || f.\"fldContentFolderName\" FROM \"tblContentFolders\" f JOIN up ON "
                          "f.\"fldContentFolderParent\" = up.id) "
                          "SELECT 'folder ' || up.path || ' ' || f.\"fldNewCount\" || ' ' || coalesce(b.\"fldBasePath\", '-') "
                          "FROM up JOIN \"tblContentFolders\" f ON f.\"RecID\" = up.id LEFT JOIN \"tblBasePath\" b ON "
                          "b.\"RecID\" = f.\"fldBasePathID\" UNION ALL "
                          "SELECT 'file ' || up.path || '/' || i.\"fldFilename\" || ' priority ' || i.\"fldPriority\" || "
                          "' new ' || i.\"fldNewContent\" || ' item ' || coalesce(c.\"fldOriginalPath\" || '/' || "
                          "c.\"fldOriginalFilename\", '-') FROM \"tblContentInstance\" i JOIN up ON up.id = "
                          "i.\"fldContentFolder\" LEFT JOIN \"tblContent\" c ON c.\"RecID\" = i.\"fldContent\" UNION ALL "
                          "SELECT 'item ' || \"fldOriginalPath\" || '/' || \"fldOriginalFilename\" || ' new ' || "
                          "\"fldNewContent\" || ' kinds ' || \"fldPoserType\" || '/' || \"fldVormaType\" FROM \"tblContent\";"));
    };
    // Both values are needed: with false only the required files bring new marks, with true the
    // assets do as well.
    for (const bool newContent : {false, true}) {
        SCOPED_TRACE(newContent ? "new content" : "not new content");
        manager.reset();
        base.reset();
        start(first);
        host->directories << second;
        ASSERT_TRUE(before()) << log();
        // Called directly because newContent, the last argument, is under test here.
        ASSERT_EQ(manager->readMetaXml(document.toUtf8(), true, true, newContent), QStringList{chairGuid}) << log();
        const QStringList imported = stored();

        // The same files one after the other, as the import once located each.
        manager.reset();
        base.reset();
        start(first);
        host->directories << second;
        ASSERT_TRUE(before()) << log();
        // Fetched anew, since the manager that owned the earlier one is gone.
        IVkObjectDatabase* db = manager->getObjectDatabase();
        // The registrations in document order, a required file right after the asset that names
        // it. A required file is new whatever newContent says: the lamp comes first as new, and
        // its own entry with newContent false does not take that mark away.
        const struct
        {
            const char* path;
            bool newContent;
            bool needsTheOneBefore;
        } files[] = {{"Props/Chair.vx", newContent, false}, {"Props/Lamp!.vx", true, true},
                     {"props/chair.vx", newContent, false}, {"Props/Lamp!.vx", newContent, false},
                     {"Twin/Item.vx", newContent, false},   {"twin/item.vx", newContent, false},
                     {"Figures/Ann.vx", newContent, false}, {"Shared/Base.vx", newContent, false},
                     {"Props/Sub/Table.vx", newContent, false}, {"Props/Gone.vx", newContent, false},
                     {"Figures/Ann Hair.vx", true, true}};
        bool located = false;
        for (const auto& file : files) {
            // located still tells how the previous entry went. The asset without a file leaves it
            // false, so the file it requires is skipped, as in the import.
            if (file.needsTheOneBefore && !located)
                continue;
            const QString relative = QLatin1String(file.path);
            const QString absolute = host->getAbsolutePath(relative, true, QString());
            // Cleared before the early continue, so that an entry the host cannot find counts as
            // not located for the one after it.
            located = false;
            if (absolute.isEmpty())
                continue;
            // Cuts the relative path and the slash before it off the absolute one. For
            // /lib/Props/Chair.vx and Props/Chair.vx that is 19 - 14 - 1 = 4 characters, leaving
            // /lib as the base path; the folder is then found or made under it.
            const VkDBContentFoldersTablePtr folder = VkDBContentFoldersTable::findContentFolder(
                db, absolute.left(absolute.size() - relative.size() - 1), VkDBObjectBase::getFilePath(relative), true);
            ASSERT_FALSE(folder.isNull()) << file.path;
            VkDBContentInstanceTable prototype;
            prototype.setDB(db);
            located = !prototype.createFromPath(folder.data(), VkDBObjectBase::getShortFileName(relative), true,
                                                file.newContent)
                           .isNull();
        }
        // The lists are sorted and free of ids, so equality means the same folders, counts, files,
        // priorities and items in both databases.
        EXPECT_EQ(imported, stored());
        EXPECT_EQ(imported.filter("Ann Hair").size(), 0) << "a file the missing asset requires was registered";
    }
}

// A later element of an item wrote the item as it was read before an earlier one had set
// its type, so the type was lost; now all elements change one row, the later text replacing
// the earlier in the item's one text row.
TEST_F(MetaImportTest, AnItemNamedTwiceInAProductKeepsWhatEachOfItsElementsGaveIt)
{
    // Three spellings of one path, each giving something different: the first the type, the second
    // the audience, a description and the notes, the third another description.
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="Parlour Set">
<globalid VALUE="%1"/><assets>
<Asset VALUE="Props/Chair.vx"><contenttype VALUE="Props/Furniture"/></Asset>
<Asset VALUE="./Props/Chair.vx"><audience VALUE="teens"/><description><![CDATA[First.]]></description>
<usernotes><![CDATA[Mine.]]></usernotes></Asset>
<Asset VALUE="Props/./Chair.vx"><description><![CDATA[Second.]]></description></Asset>
</assets></Product></Products></ContentDBInstall>)")
                                 .arg(QLatin1String(chairGuid));
    // The second round meets an item that already has all its values, and must end in the same
    // state without adding rows.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first import" : "imported again");
        ASSERT_EQ(import(document), QStringList{chairGuid}) << log();
        // The type of the first element survives the two after it, and the last description wins,
        // while the notes stay because no later element gives any.
        EXPECT_EQ(describe("Props/Chair.vx"), "type=Props/Furniture audience=20 base= vendor=[Chair.vx,Parlour Set] "
                                              "user=[] categories=[] bases=[] products=[Parlour Set] "
                                              "description=Second. notes=Mine.");
        // Two numbers: all description rows, and those an item links. "1 1" says that the replaced
        // text left no second row behind.
        EXPECT_EQ(sql("SELECT count(*) || ' ' || count(*) FILTER (WHERE \"RecID\" IN (SELECT \"fldDescriptionPtr\" "
                      "FROM \"tblContent\")) FROM \"tblDescription\";"),
                  QStringList{"1 1"})
            << "a description row no item links";
    }
}

// The same text goes in as product name, store id, keyword, category and description, so each way
// into the database has to carry quotes and backslashes unchanged.
TEST_F(MetaImportTest, ValuesWithQuotesBackslashesAndSqlTextAreStoredAsWritten)
{
    const QString hostile = QStringLiteral("it's \"a\" back\\slash'); DROP TABLE \"tblKeyword\"; --");
    // Attribute values need the XML escapes. The description stands in CDATA, where escapes would
    // be stored as written, so it takes the raw text.
    const QString escaped = hostile.toHtmlEscaped();
    const QString document
        = QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="%1"><globalid VALUE="%2"/>
<storeid VALUE="%1"/><assets><Asset VALUE="Figures/Ann.vx"><tags><tag VALUE="%1"/></tags>
<categories><category VALUE="%1"/></categories><description><![CDATA[%3]]></description></Asset></assets>
</Product></Products></ContentDBInstall>)")
              .arg(escaped, QLatin1String(figureGuid), hostile);
    ASSERT_EQ(import(document), QStringList{figureGuid}) << log();
    EXPECT_EQ(sql("SELECT \"fldProductName\" || '|' || \"fldSiteID\" FROM \"tblProduct\";"),
              QStringList{hostile + '|' + hostile});
    // Doubling the quotes is for this query's own literal. The query also fails if the text had
    // run as SQL, because tblKeyword would be gone.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblKeyword\" WHERE \"fldKeyword\" = '%1';")
                      .arg(QString(hostile).replace("'", "''"))),
              QStringList{"1"});
    const VkCMSSharedPointer<VkDBContentTable> ann = item("Figures/Ann.vx");
    ASSERT_FALSE(ann.isNull()) << log();
    EXPECT_EQ(ann->getDescription(), hostile);
}

// One asset has a type that is stored already, in another letter case, and the other a type that
// is not stored. The first is matched, the second ignored, since this import may not create types.
TEST_F(MetaImportTest, ANonVendorImportNeitherCreatesTypesNorMarksVendorData)
{
    ASSERT_NE(manager->createType(QStringLiteral("Figure"), true), 0);
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="Ann">
<globalid VALUE="%1"/><assets>
<Asset VALUE="Figures/Ann.vx"><contenttype VALUE="figure"/><tags><tag VALUE="Tall"/></tags></Asset>
<Asset VALUE="Figures/Ann Hair.vx"><contenttype VALUE="Hair"/></Asset>
</assets></Product></Products></ContentDBInstall>)")
                                 .arg(QLatin1String(figureGuid));
    ASSERT_EQ(import(document, false), QStringList{figureGuid}) << log();
    // The tag and the product's name become user keywords here. The file name keeps the vendor
    // mark even in a user's import.
    EXPECT_EQ(describe("Figures/Ann.vx"), "type=Figure audience=0 base= vendor=[Ann.vx] user=[Ann,Tall] categories=[] "
                                          "bases=[] products=[Ann] description= notes=")
        << "a type in another letter case is the stored type; the file name is never a user keyword";
    const VkCMSSharedPointer<VkDBContentTable> hair = item("Figures/Ann Hair.vx");
    ASSERT_FALSE(hair.isNull()) << log();
    EXPECT_EQ(manager->getType(hair->getContentType()), QString());
    // Still the one type, with the spelling and default-load flag it was created with.
    EXPECT_EQ(sql("SELECT \"fldType\" || ' ' || \"fldDefaultLoad\" FROM \"tblType\";"), QStringList{"Figure true"});
}

// ---- Bad documents ---------------------------------------------------------------------

TEST_F(MetaImportTest, RefusedDocumentsAreWarnedWithWhereAndWriteNothing)
{
    // Something must be stored first, or "writes nothing" could not be told from "lost
    // everything".
    ASSERT_EQ(import(chairProduct(R"(<tag VALUE="Wing"/>)")), QStringList{chairGuid}) << log();
    const QString asset = QStringLiteral(R"(<Asset VALUE="Figures/Ann.vx"><tags><tag VALUE="bad"/></tags></Asset>)");
    // A product that would import well on its own. It is complete in each case, so a reader that
    // stored products before it found the error would leave rows behind.
    const QString product = QStringLiteral(R"(<Product VALUE="Bad"><globalid VALUE="%1"/><assets>%2</assets></Product>)")
                                .arg(QLatin1String(figureGuid), asset);
    const struct
    {
        const char* what;
        QString document;
        QString warning;
    } cases[] = {
        {"an unclosed element",
         "<ContentDBInstall><Products>\n" + product + "\n<Product VALUE=\"x\">\n</Products></ContentDBInstall>",
         "Metadata document not read: Opening and ending tag mismatch. at line 4, column 11"},
        {"text after the root", "<ContentDBInstall><Products>" + product + "</Products></ContentDBInstall>junk",
         "Metadata document not read: Extra content at end of document. at line 1, column 232"},
        {"an entity declaration",
         "<!DOCTYPE ContentDBInstall [\n<!ENTITY a \"aaaaaaaaaa\">\n]>\n<ContentDBInstall><Products>"
             + product + "</Products></ContentDBInstall>",
         "Metadata document not read: it declares entities (line 3, column 2)"},
        {"an attribute list, whose default would stand for a value the document never wrote",
         "<!DOCTYPE ContentDBInstall [\n<!ATTLIST tag VALUE CDATA \"defaulted\">\n]>\n<ContentDBInstall><Products>"
             + QString(product).replace("<tag VALUE=\"bad\"/>", "<tag/>") + "</Products></ContentDBInstall>",
         "Metadata document not read: its document type holds declarations (line 3, column 2)"},
        {"an external definition, under which an undeclared entity stands as text",
         "<!DOCTYPE ContentDBInstall SYSTEM \"meta.dtd\">\n<ContentDBInstall><Products>"
             + QString(product).replace("Bad", "&undeclared;") + "</Products></ContentDBInstall>",
         "Metadata document not read: it names an external document type definition (line 1, column 45)"},
        {"a public definition", "<!DOCTYPE ContentDBInstall PUBLIC \"-//Shop//Meta//EN\" \"meta.dtd\"><ContentDBInstall>"
                                    "<Products>" + product + "</Products></ContentDBInstall>",
         "Metadata document not read: it names an external document type definition (line 1, column 65)"},
        {"an undeclared entity", "<ContentDBInstall><Products>" + QString(product).replace("Bad", "&b;")
                                     + "</Products></ContentDBInstall>",
         "Metadata document not read: Entity 'b' not declared. at line 1, column 47"},
        {"a root in another case", "<contentdbinstall><Products>" + product + "</Products></contentdbinstall>",
         "Metadata document not read: its root element is \"contentdbinstall\", not \"ContentDBInstall\""},
        {"no root", "<?xml version=\"1.0\"?>", "Metadata document not read: Premature end of document. at line 1, column 21"},
    };
    // Taken once, before the loop: as no case may change anything, each is compared with the same
    // rows.
    const QStringList before = everyRow();
    for (const auto& c : cases) {
        host->clear();
        EXPECT_EQ(import(c.document), QStringList()) << c.what;
        EXPECT_EQ(host->messages(), QStringList{c.warning}) << c.what;
        EXPECT_EQ(everyRow(), before) << c.what << " changed stored rows";
    }
}

TEST_F(MetaImportTest, ACommentOrInstructionBeforeProductsOrADoctypeDeclaringNothingKeepsTheDocument)
{
    // A document type is accepted as long as it declares nothing: here it holds only a comment and
    // an instruction. More of both stand before the root and before Products, where they must not
    // be taken for elements.
    const QString document = QStringLiteral(R"(<?xml version="1.0"?>
<!DOCTYPE ContentDBInstall [ <!-- declares nothing --> <?tool 1?> ]>
<!-- written by hand -->
<ContentDBInstall>
 <!-- the products -->
 <?render fast?>
 <Products><Product VALUE="Ann"><globalid VALUE="%1"/><assets><Asset VALUE="Figures/Ann.vx"/></assets></Product>
 </Products>
</ContentDBInstall>)")
                                 .arg(QLatin1String(figureGuid));
    EXPECT_EQ(import(document), QStringList{figureGuid}) << log();
    EXPECT_TRUE(host->messages().isEmpty()) << log();
    EXPECT_FALSE(item("Figures/Ann.vx").isNull());
}

// Each bad part costs only itself. An asset with a bad path is left out and its neighbours stay,
// an unknown element is passed over inside an asset that is kept, and a product without a name or
// a valid id is skipped with all its assets.
TEST_F(MetaImportTest, BadElementsAreWarnedAndSkippedWhileTheRestImports)
{
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products>
<Product VALUE="Ann"><globalid VALUE="%1"/><colour VALUE="red"/><storeid VALUE=""/><assets>
<Asset VALUE="Figures/Ann.vx"><audience VALUE=""/><shape/></Asset>
<Asset VALUE="../outside.vx"/>
<Asset VALUE="/etc/passwd"/>
<Asset VALUE="C:\Windows\win.ini"/>
<Asset VALUE="Figures/"/>
<Asset VALUE="Figures/Sub/../../../x.vx"/>
<Asset VALUE="Figures/Nobody.vx"/>
<Asset VALUE="Figures/Ann Hair.vx"><requirements><requirement VALUE="../../secret.vx"/></requirements></Asset>
</assets>
<objectcompatibilities><objectcompatibility VALUE="asset:/Figures/Ann.vx#ann" REF="/"/></objectcompatibilities>
</Product>
<Product VALUE=""><globalid VALUE="%2"/></Product>
<Product VALUE="NoId"><globalid VALUE="not-a-uuid"/><assets><Asset VALUE="Props/Chair.vx"/></assets></Product>
</Products></ContentDBInstall>)")
                                 .arg(QLatin1String(figureGuid), QLatin1String(chairGuid));
    // Sets a mapping for the same scene address before the import, so that the unresolvable REF in
    // the document has something it could spoil.
    ASSERT_TRUE(VkCMSConnectorMgr::setCompatibilityBase("asset:/Figures/Ann.vx#ann",
                                                        manager->findCompatibilityBaseTable("/Human", true), false));
    EXPECT_EQ(import(document), QStringList{figureGuid});
    // The messages come in document order. A path that starts with a slash is read inside the
    // content folder, so /etc/passwd is merely not located. Figures/Sub/../../../x.vx goes down
    // two levels and up three, leaves the folder and is refused. A known element with an empty
    // value is reported like an unknown one.
    EXPECT_EQ(host->messages(),
              QStringList({
                  "Unknown tag encountered : colour",
                  "Unknown tag encountered : storeid",
                  "Unknown tag encountered : audience",
                  "Unknown tag encountered : shape",
                  "Asset : ../outside.vx refused: the path must name a file inside a content folder (line 4)",
                  "Asset : /etc/passwd could not be located",
                  "Asset : C:\\Windows\\win.ini refused: the path must name a file inside a content folder (line 6)",
                  "Asset : Figures/ refused: the path must name a file inside a content folder (line 7)",
                  "Asset : Figures/Sub/../../../x.vx refused: the path must name a file inside a content folder "
                  "(line 8)",
                  "Asset : Figures/Nobody.vx could not be located",
                  "Requirement : ../../secret.vx refused: the path must name a file inside a content folder (line 10)",
                  "Compatibility could not be set: asset:/Figures/Ann.vx#ann",
                  "Product without a name skipped (line 14)",
                  "Product NoId skipped: the global id \"not-a-uuid\" is no UUID or could not be stored (line 15)",
              }));
    // The item whose requirement was refused is there itself, and the chair of the skipped product
    // is not.
    EXPECT_EQ(sorted(sql("SELECT \"fldFilename\" FROM \"tblContentInstance\";")),
              QStringList({"Ann Hair.vx", "Ann.vx"}));
    EXPECT_EQ(sql("SELECT \"fldProductName\" FROM \"tblProduct\";"), QStringList{"Ann"});
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> scene
        = VkCMSConnectorMgr::findCompatibilityBase("asset:/Figures/Ann.vx#ann");
    ASSERT_FALSE(scene.isNull()) << "an unresolvable reference leaves the stored mapping";
    EXPECT_EQ(scene->getCompatibilityBasePath(), "/Human");

    host->clear();
    // Quiet silences the unknown elements only; a file that could not be located is still
    // reported. The second import of the document returns the same id.
    EXPECT_EQ(import(document, true, true), QStringList{figureGuid});
    EXPECT_TRUE(host->messages().contains("Asset : Figures/Nobody.vx could not be located")) << "quiet still says";
    EXPECT_FALSE(host->messages().contains("Unknown tag encountered : colour")) << log();
}

TEST_F(MetaImportTest, TheNullGlobalIdDropsItsProductAndEndsVendorMarking)
{
    // A null-id product, one with an id and one without any, in that order, so the switch to user
    // data made by the first can be seen on both that follow. toString() puts braces around the
    // id, and mid(1, 36) takes them off.
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products>
<Product VALUE="Nothing"><artists><artist VALUE="Bo"/></artists><globalid VALUE="%1"/>
<assets><Asset VALUE="Props/Chair.vx"><tags><tag VALUE="seat"/></tags></Asset></assets></Product>
<Product VALUE="Ann"><globalid VALUE="%2"/><assets><Asset VALUE="Figures/Ann.vx"/></assets></Product>
<Product VALUE="Loose"><assets><Asset VALUE="Shared/Base.vx"/></assets></Product>
</Products></ContentDBInstall>)")
                                 .arg(QUuid().toString().mid(1, 36), QLatin1String(figureGuid));
    EXPECT_EQ(import(document), QStringList({figureGuid, QUuid().toString().mid(1, 36)})) << log();
    EXPECT_EQ(host->messages(),
              QStringList({"Product Nothing has the null global id (line 2): it is not stored, and the rest of the "
                           "document is imported as user data",
                           "Unknown tag encountered : artists"}));
    // Imported as the vendor, and still stored as no vendor's product: the null id before it ended
    // the vendor marking. The other two products have no row.
    EXPECT_EQ(sql("SELECT \"fldProductName\" || ' ' || \"fldIsVendor\" FROM \"tblProduct\";"),
              QStringList{"Ann false"});
    EXPECT_EQ(describe("Props/Chair.vx"), "type= audience=0 base= vendor=[Chair.vx] user=[seat] categories=[] "
                                          "bases=[] products=[] description= notes=")
        << "assets of a dropped product are still keyworded";
    // No product to link to, but the asset is registered and the product's name is kept as a user
    // keyword.
    EXPECT_EQ(describe("Shared/Base.vx"), "type= audience=0 base= vendor=[Base.vx] user=[Loose] categories=[] bases=[] "
                                          "products=[] description= notes=");
}

// ---- Values the catalogue cannot store ------------------------------------------------

namespace
{
// Letters in no order the server's compression could shorten, so that the text takes its
// full size in an index row.
QString variedLetters(int count, unsigned seed)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps around by definition, so a seed gives the same text on each
        // run. Different seeds are used for different values, so that none is mistaken for
        // another.
        seed = seed * 1103515245u + 12345u;
        // Takes the upper half of the state, because the low bits of such a generator repeat after
        // a few steps. The 62 is the number of letters and digits in the table.
        text += QLatin1Char(letters[(seed >> 16) % 62]);
    }
    return text;
}

// How a refusal warning shows a value of more than 256 characters: its first 64.
QString shownLong(const QString& value)
{
    return value.left(64) + QStringLiteral("...");
}

// A document as a UTF-16 file holds it: every code unit as written, a lone surrogate too,
// which the XML reader takes.
QByteArray utf16Document(const QString& text)
{
    // The byte order mark for little endian, with its length given so that both bytes are taken as
    // they are.
    QByteArray bytes("\xFF\xFE", 2);
    // Written by hand because a text encoder would replace an unpaired surrogate, and the tests
    // need it to reach the reader.
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}
} // namespace

// A text longer than its index row takes made the server refuse the product's whole keyword
// list, or its product row, and the import reported the product as imported.
TEST_F(MetaImportTest, AValueLongerThanItsIndexTakesIsRefusedAloneWithItsLine)
{
    // All letters are single bytes in UTF-8, so lengths in characters are lengths in bytes: 3000
    // is over the limit of 2692 for a keyword and for a product name alike.
    const QString keyword = variedLetters(3000, 1);
    const QString name = variedLetters(3000, 2);
    // The category's long name is no keyword either; the base's is one byte too long.
    const QString category = QStringLiteral("Furniture/") + variedLetters(3000, 3);
    // The limit is for each name in the path, not for the whole path. The last name has 2685 bytes
    // where 2684 are allowed, which tests the edge itself.
    const QString base = QStringLiteral("/Human/") + variedLetters(2685, 4);
    // Each folder name fits, their path does not: a content item takes its file name and
    // folder path in one index row.
    QStringList folders;
    // Eleven names of 250 characters and ten slashes make a path of 2760 bytes, over the 2688 that
    // path and file name may take together, while each single name is short enough for a folder on
    // disk.
    for (unsigned i = 0; i < 11; ++i)
        folders << variedLetters(250, 10 + i);
    const QString deep = folders.join('/') + QStringLiteral("/Deep.vx");
    // The file really exists, so the asset can only be refused for its length and not because it
    // was not located.
    addFile(deep);
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products>
<Product VALUE="Parlour Set"><globalid VALUE="%1"/><assets>
<Asset VALUE="Props/Chair.vx"><tags><tag VALUE="Wing"/>
<tag VALUE="%2"/></tags><categories>
<category VALUE="%3"/><category VALUE="Furniture/Chairs"/></categories>
<compatibilitybase VALUE="%4"/>
<compatibilities><compatibility VALUE="/Human"/></compatibilities></Asset>
<Asset VALUE="Props/Lamp!.vx"><tags><tag VALUE="Red"/></tags></Asset>
</assets></Product>
<Product VALUE="%5"><globalid VALUE="%6"/><assets><Asset VALUE="Figures/Ann.vx"/><Asset VALUE="%7"/></assets></Product>
</Products></ContentDBInstall>)")
                                 .arg(QLatin1String(chairGuid), keyword, category, base, name,
                                      QLatin1String(figureGuid), deep);
    // Wing, Chairs and the product's name are linked although a tag, a category and a base of the
    // same asset were refused. The asset has no base of its own, since the only one given was the
    // long one.
    const QString chair = QStringLiteral(
        "type= audience=0 base= vendor=[Chair.vx,Chairs,Furniture,Parlour Set,Wing] user=[] "
        "categories=[/Furniture/Chairs] bases=[/Human] products=[Parlour Set] description= notes=");
    const QString lamp = QStringLiteral("type= audience=0 base= vendor=[Lamp.vx,Parlour Set,Red] user=[] categories=[] "
                                        "bases=[] products=[Parlour Set] description= notes=");
    const QString nameRefused = " refused: longer than 2692 bytes (line %1)";
    // Takes the keyword as an argument because the second import replaces it. The other refused
    // values are the same both times, and so are their lines.
    const auto refusals = [&](const QString& tooLongKeyword) {
        return QStringList({
            "Keyword " + shownLong(tooLongKeyword) + " refused: longer than 2692 bytes (line 4)",
            "Category " + shownLong(category) + " refused: a name in it is longer than 2684 bytes (line 5)",
            "Compatibility base " + shownLong(base) + " refused: a name in it is longer than 2684 bytes (line 6)",
            "Product name " + shownLong(name) + nameRefused.arg(10),
            "Asset : " + shownLong(deep)
                + " refused: its file name and folder path are longer than 2688 bytes together (line 10)",
        });
    };
    // Both ids are returned: a refused name does not cost the product its row or its assets.
    ASSERT_EQ(import(document), QStringList({chairGuid, figureGuid})) << log();
    EXPECT_EQ(host->messages(), refusals(keyword));
    EXPECT_EQ(describe("Props/Chair.vx"), chair);
    EXPECT_EQ(describe("Props/Lamp!.vx"), lamp);
    EXPECT_EQ(describe("Figures/Ann.vx"), "type= audience=0 base= vendor=[Ann.vx] user=[] categories=[] bases=[] "
                                          "products=[] description= notes=")
        << "the product without a name it can store links its asset all the same";
    // concat_ws leaves NULL out together with its separator, so the leading bar shows that the
    // name is stored as an empty text and not as NULL. The flags say that no asset had categories
    // and that assets were located.
    EXPECT_EQ(sql(QStringLiteral("SELECT concat_ws('|', \"fldProductName\", \"fldIsMiniMeta\", "
                                 "\"fldLastUpdate\" > '2000-01-01') FROM \"tblProduct\" WHERE \"fldGuid\" = '%1';")
                      .arg(QLatin1String(figureGuid))),
              QStringList{"|t|t"});
    // The chair, the lamp and the one short path of the second product; the refused deep path has
    // neither a link nor a file row.
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblProductContent\";"), QStringList{"3"});
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblContentInstance\" WHERE \"fldFilename\" = 'Deep.vx';"), QStringList{"0"});

    // Again as the vendor, with the names too long now: what is stored stays, the document's
    // other keywords stay linked, and a value of megabytes costs nothing else either.
    const QString huge = variedLetters(10 * 1000 * 1000, 5);
    host->clear();
    // The quotes in the search text make sure that only the attribute value is replaced. Both
    // products are now stored already, so this is the vendor's clean-up and re-import with refused
    // values in it.
    ASSERT_EQ(import(QString(document).replace("\"Parlour Set\"", "\"" + name + "\"").replace(keyword, huge)),
              QStringList({chairGuid, figureGuid}))
        << log();
    // The first product's name is now refused too, on its own line and ahead of the others, as the
    // messages follow the document.
    EXPECT_EQ(host->messages(), QStringList("Product name " + shownLong(name) + nameRefused.arg(2)) + refusals(huge));
    EXPECT_EQ(describe("Props/Chair.vx"), chair);
    EXPECT_EQ(describe("Props/Lamp!.vx"), lamp);
    // A refused name does not overwrite: Parlour Set keeps the name of the first import.
    EXPECT_EQ(sql("SELECT \"fldProductName\" FROM \"tblProduct\" ORDER BY 1;"), QStringList({"", "Parlour Set"}));
}

// Written as a literal, an unpaired surrogate arrived as "?"; bound to the product's row it
// failed the whole row.
TEST_F(MetaImportTest, TextNoRowCanHoldIsRefusedWithItsElementAndTheRestKept)
{
    const QString document = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-16"?>
<ContentDBInstall><Products>
<Product VALUE="%1"><globalid VALUE="%2"/><storeid VALUE="shop"/><producttoken VALUE="7"/><assets>
<Asset VALUE="Props/Chair.vx"><tags><tag VALUE="Wing"/></tags><categories>
<category VALUE="%3"/><category VALUE="Props/Good"/></categories>
<compatibilitybase VALUE="%4"/></Asset></assets></Product>
<Product VALUE="Hall Set"><globalid VALUE="%5"/><storeid VALUE="%6"/><producttoken VALUE="8"/>
<assets><Asset VALUE="Figures/Ann.vx"><description><![CDATA[%7]]></description></Asset></assets></Product>
</Products></ContentDBInstall>)");
    // Adds the given text to the product name, category, base, store id and description. The first
    // import adds nothing and stores plain values, and the second tries to replace each with one
    // that cannot be stored.
    const auto withText = [&](const QString& odd) {
        return document.arg(QStringLiteral("Parlour Set") + odd, QLatin1String(chairGuid),
                            QStringLiteral("Props/Cat") + odd, QStringLiteral("/SurBase") + odd,
                            QLatin1String(figureGuid), QStringLiteral("mall") + odd, QStringLiteral("Tall") + odd);
    };
    ASSERT_EQ(manager->readMetaXml(utf16Document(withText(QString())), false, true, false),
              QStringList({chairGuid, figureGuid}))
        << log();
    const QStringList products = sql("SELECT concat_ws('|', \"fldProductName\", \"fldSiteID\", \"fldToken\") FROM "
                                     "\"tblProduct\" ORDER BY 1;");
    ASSERT_EQ(products, QStringList({"Hall Set|mall|8", "Parlour Set|shop|7"}));

    // A high surrogate with no low one after it. UTF-16 can carry it as a code unit, but it stands
    // for no character and has no valid UTF-8 form.
    const QString odd = QString(QChar(0xD800));
    ASSERT_EQ(manager->readMetaXml(utf16Document(withText(odd)), false, true, false),
              QStringList({chairGuid, figureGuid}))
        << log();
    const QString reason = QStringLiteral(" refused: text holds an unpaired UTF-16 surrogate, which cannot be stored");
    // Five refusals, one for each place the text was added, each with the line of its own element.
    // Both products are still returned as imported.
    EXPECT_EQ(host->messages(), QStringList({
                                    "Product name Parlour Set" + odd + reason + " (line 3)",
                                    "Category Props/Cat" + odd + reason + " (line 5)",
                                    "Compatibility base /SurBase" + odd + reason + " (line 6)",
                                    "Store id mall" + odd + reason + " (line 7)",
                                    "Description Tall" + odd + reason + " (line 8)",
                                }));
    EXPECT_EQ(sql("SELECT concat_ws('|', \"fldProductName\", \"fldSiteID\", \"fldToken\") FROM \"tblProduct\" "
                  "ORDER BY 1;"),
              products)
        << "a refused name or store id replaced the stored one";
    // The item keeps its own base; the vendor's category link went with the re-import.
    EXPECT_EQ(describe("Props/Chair.vx"),
              "type= audience=0 base=/SurBase vendor=[Chair.vx,Good,Parlour Set,Props,Wing] user=[] "
              "categories=[/Props/Good] bases=[] products=[Parlour Set] description= notes=");
    // The description of the first import stays, and so do the keywords and the product link next
    // to it.
    EXPECT_EQ(describe("Figures/Ann.vx"), "type= audience=0 base= vendor=[Ann.vx,Hall Set] user=[] categories=[] "
                                          "bases=[] products=[Hall Set] description=Tall notes=")
        << "a refused description replaced the stored one";
    EXPECT_EQ(sql("SELECT \"fldCategoryName\" FROM \"tblCategories\" WHERE \"fldCategoryName\" LIKE 'Cat%' UNION ALL "
                  "SELECT \"fldCompatibilityBase\" FROM \"tblCompatibilityBase\" WHERE \"fldCompatibilityBase\" "
                  "LIKE 'SurBase%' ORDER BY 1;"),
              QStringList({"Cat", "SurBase"}))
        << "a replacement was stored";
}

// Which spellings are one keyword is the server's to say: with a C.UTF-8 ctype "İstanbul" is
// "istanbul", which Qt lower-cases to "i" with a combining dot; with the plain C ctype of
// the test server "Éa" and "éa" are two keywords, which Qt lower-cases alike. Either way
// each asset is linked to the row the server holds for its own word.
TEST_F(MetaImportTest, EachKeywordIsLinkedToTheRowTheServerTakesForIt)
{
    // In the first pair the two words may be one row or two, in the second as well, depending on
    // the server. The test therefore does not say how many rows there are, only that each item has
    // the row its word matches.
    const struct
    {
        QString chair;
        QString lamp;
    } pairs[] = {
        {QStringLiteral("istanbul"), QStringLiteral("\u0130stanbul")},
        {QStringLiteral("\u00c9a"), QStringLiteral("\u00e9a")},
    };
    QString chairTags;
    QString lampTags;
    for (const auto& pair : pairs) {
        chairTags += QStringLiteral("<tag VALUE=\"%1\"/>").arg(pair.chair);
        lampTags += QStringLiteral("<tag VALUE=\"%1\"/>").arg(pair.lamp);
    }
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="Parlour Set">
<globalid VALUE="%1"/><assets><Asset VALUE="Props/Chair.vx"><tags>%2</tags></Asset>
<Asset VALUE="Props/Lamp!.vx"><tags>%3</tags></Asset></assets></Product></Products></ContentDBInstall>)")
                                 .arg(QLatin1String(chairGuid), chairTags, lampTags);
    ASSERT_EQ(import(document), QStringList{chairGuid}) << log();
    EXPECT_TRUE(host->messages().isEmpty()) << log();
    // Compares with the column's own equality, the same that decided at the import whether a word
    // was already there. It returns the stored spelling, which may be that of the other asset.
    const auto storedAs = [this](const QString& word) {
        return sql(QStringLiteral("SELECT \"fldKeyword\" FROM \"tblKeyword\" WHERE \"fldKeyword\" = '%1';").arg(word))
            .value(0);
    };
    const QStringList chair = item("Props/Chair.vx")->getKeywordList();
    const QStringList lamp = item("Props/Lamp!.vx")->getKeywordList();
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.lamp.toStdString());
        // An empty answer must stop the test here; otherwise the checks below would look for an
        // empty keyword in the lists.
        ASSERT_FALSE(storedAs(pair.chair).isEmpty());
        ASSERT_FALSE(storedAs(pair.lamp).isEmpty());
        EXPECT_TRUE(chair.contains(storedAs(pair.chair))) << chair.join(',').toStdString();
        EXPECT_TRUE(lamp.contains(storedAs(pair.lamp))) << lamp.join(',').toStdString();
    }
}

namespace
{
// The peak resident size of this process since the last reset, in bytes.
qint64 peakResidentBytes()
{
    // Linux lists the peak as a line like "VmHWM:   5120 kB". Skipping the six characters of the
    // label leaves a number that stoll reads up to the unit, here 5120 * 1024 bytes. Where the
    // file or the line does not exist the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

// Writing 5 to this file makes Linux set the peak back to the present size, so the next reading
// covers only what came after.
bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear);
}
} // namespace

TEST_F(MetaImportTest, ADocumentOfTensOfMegabytesImportsInBoundedMemory)
{
    // Long texts and many elements the import skips: the two shapes a DOM would hold whole.
    const QString description = QString(QStringLiteral("Lorem ipsum dolor sit amet. ")).repeated(500000);
    // Unlike the long texts, these cost a tree of nodes far more than their length, so both kinds
    // of growth are covered.
    QString skipped;
    for (int i = 0; i < 200000; ++i)
        skipped += QStringLiteral("<preview VALUE=\"Previews/Chair%1.png\"/>\n").arg(i);
    const QByteArray document
        = QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="Big"><globalid VALUE="%1"/>
<description><![CDATA[%2]]></description><assets>%3
<Asset VALUE="Props/Chair.vx"><usernotes><![CDATA[%2]]></usernotes></Asset></assets>
</Product></Products></ContentDBInstall>)")
              .arg(QLatin1String(chairGuid), description, skipped)
              .toUtf8();
    // Guards the size the test depends on. The 28-character sentence repeated 500000 times is 14
    // MB and stands in the document twice, and the 200000 elements add several MB more.
    ASSERT_GT(document.size(), 30 * 1000 * 1000);
    // Done after the document is built, so that building it is not counted as the import's memory.
    if (!resetPeakResident() || peakResidentBytes() < 0)
        GTEST_SKIP() << "this system does not report the peak resident size";
    const qint64 before = peakResidentBytes();
    // Called directly to hand over the bytes already built: the helper takes a QString and would
    // convert it, adding a copy to the peak.
    EXPECT_EQ(manager->readMetaXml(document, true, true, false), QStringList{chairGuid}) << log();
    const qint64 growth = peakResidentBytes() - before;
    // A text is held in UTF-16, twice its size in the document, and once more on its way to
    // the server; whatever the import skips is never held. AddressSanitizer keeps freed
    // memory in quarantine and pads every block, so there the peak says nothing about it.
    if (!builtWithAddressSanitizer) {
        EXPECT_LT(growth, 5 * qint64(document.size()))
            << "the import of " << document.size() << " bytes grew the peak by " << growth << " bytes";
    }
    const VkCMSSharedPointer<VkDBContentTable> chair = item("Props/Chair.vx");
    ASSERT_FALSE(chair.isNull()) << log();
    // The long texts must also arrive whole; a small peak would mean nothing if they had been cut.
    EXPECT_EQ(chair->getNotes(), description);
    EXPECT_EQ(sql("SELECT length(\"fldDescription\") FROM \"tblProduct\";"), QStringList{QString::number(description.size())});
}

// Found by fuzzing the import: a required file became a content item without a file, which
// no folder listed and no clean-up took away.
TEST_F(MetaImportTest, ARequiredFileIsRegisteredWithItsFolderAndCounted)
{
    // One required file exists and one does not. The missing one must leave no item, no file and
    // no count.
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="Ann">
<globalid VALUE="%1"/><assets><Asset VALUE="Figures/Ann Hair.vx">
<requirements><requirement VALUE="Figures/Ann.vx"/><requirement VALUE="Figures/Gone.vx"/></requirements>
</Asset></assets></Product></Products></ContentDBInstall>)")
                                 .arg(QLatin1String(figureGuid));
    // Both rounds use the same database, so the second meets the files stored by the first and
    // tests the counts on a re-import with new content.
    for (const bool newContent : {false, true}) {
        EXPECT_EQ(manager->readMetaXml(document.toUtf8(), false, true, newContent), QStringList{figureGuid})
            << log();
        // Looks for items that no file row points to; an empty answer is the good one.
        EXPECT_EQ(sql("SELECT c.\"fldOriginalFilename\" FROM \"tblContent\" c WHERE NOT EXISTS (SELECT 1 FROM "
                      "\"tblContentInstance\" i WHERE i.\"fldContent\" = c.\"RecID\");"),
                  QStringList())
            << "content items without a file";
        EXPECT_EQ(sorted(sql("SELECT f.\"fldContentFolderName\" || '/' || i.\"fldFilename\""
                             " FROM \"tblContentInstance\" i JOIN \"tblContentFolders\" f"
                             " ON f.\"RecID\" = i.\"fldContentFolder\";")),
                  QStringList({"Figures/Ann Hair.vx", "Figures/Ann.vx"}));
        // Pairs each folder with itself and all folders below it, counts the new files in them and
        // keeps the folders where that differs from the stored count. The LEFT JOIN keeps folders
        // without new files, whose count must be zero, and count() skips their NULLs.
        EXPECT_EQ(sql("WITH RECURSIVE sub(top, id) AS (SELECT \"RecID\", \"RecID\" FROM \"tblContentFolders\""
                      " UNION ALL SELECT s.top, f.\"RecID\" FROM sub s"
                      " JOIN \"tblContentFolders\" f ON f.\"fldContentFolderParent\" = s.id)"
                      " SELECT f.\"RecID\" || ': ' || f.\"fldNewCount\" || ' counted, ' || count(i.\"RecID\") || ' new'"
                      " FROM \"tblContentFolders\" f JOIN sub s ON s.top = f.\"RecID\""
                      " LEFT JOIN \"tblContentInstance\" i ON i.\"fldContentFolder\" = s.id AND i.\"fldNewContent\""
                      " GROUP BY f.\"RecID\", f.\"fldNewCount\" HAVING f.\"fldNewCount\" <> count(i.\"RecID\");"),
                  QStringList())
            << "folders whose new count is not their new files";
    }
}

// A product's links are written for all its items at once: items of two products sharing
// keywords (in other spellings), categories and bases, and an item in both products, get
// each link once with the flag of its first kind, and every category counts each new item
// linked at or below it once. Importing again, as user or as vendor, meets every pair
// stored already and leaves links and counts as they are.
TEST_F(MetaImportTest, ProductsSharingLinksGetEachLinkOnceAndCountEachNewItemOnce)
{
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products>
<Product VALUE="Parlour Set"><globalid VALUE="%1"/><assets>
 <Asset VALUE="Props/Chair.vx"><tags><tag VALUE="Wing"/><tag VALUE="Red"/></tags>
  <categories><category VALUE="Furniture/Chairs"/><category VALUE="Shop/Sale"/></categories>
  <compatibilities><compatibility VALUE="/Human#Tall"/></compatibilities></Asset>
 <Asset VALUE="Props/Lamp!.vx"><userwords><userword VALUE="Red"/></userwords><tags><tag VALUE="wing"/>
  <tag VALUE="RED"/></tags><categories><category VALUE="furniture/chairs"/></categories></Asset>
</assets></Product>
<Product VALUE="Hall Set"><globalid VALUE="%2"/><assets>
 <Asset VALUE="Props/Sub/Table.vx"><tags><tag VALUE="WING"/></tags>
  <categories><category VALUE="Furniture/Chairs/"/><category VALUE="Furniture/Tables"/></categories></Asset>
 <Asset VALUE="Props/Chair.vx"><categories><category VALUE="Furniture/Chairs"/></categories>
  <compatibilities><compatibility VALUE="/Human"/></compatibilities></Asset>
</assets></Product></Products></ContentDBInstall>)")
                                 .arg(QLatin1String(chairGuid), QLatin1String(figureGuid));
    const QStringList ids{chairGuid, figureGuid};
    // One line for each keyword, category and base link: item, name and vendor flag. A pair linked
    // twice would give two equal lines and fail the comparison.
    const auto links = [this] {
        return sql("SELECT c.\"fldOriginalFilename\" || ' ' || k.\"fldKeyword\" || ' ' || l.\"fldIsVendor\" FROM "
                   "\"tblContentKeyword\" l JOIN \"tblKeyword\" k ON k.\"RecID\" = l.\"fldAssociation\" JOIN "
                   "\"tblContent\" c ON c.\"RecID\" = l.\"fldContent\" WHERE lower(k.\"fldKeyword\") IN ('wing', "
                   "'red') UNION ALL SELECT c.\"fldOriginalFilename\" || ' ' || g.\"fldCategoryName\" || ' ' || "
                   "l.\"fldIsVendor\" FROM \"tblCategoriesContent\" l JOIN \"tblCategories\" g ON g.\"RecID\" = "
                   "l.\"fldCategory\" JOIN \"tblContent\" c ON c.\"RecID\" = l.\"fldContent\" UNION ALL SELECT "
                   "c.\"fldOriginalFilename\" || ' ' || b.\"fldCompatibilityBase\" || ' ' || l.\"fldIsVendor\" FROM "
                   "\"tblContentCompatibilityBase\" l JOIN \"tblCompatibilityBase\" b ON b.\"RecID\" = "
                   "l.\"fldCompatibilityBase\" JOIN \"tblContent\" c ON c.\"RecID\" = l.\"fldContent\" ORDER BY 1;");
    };
    const auto counts = [this] {
        return sql("SELECT \"fldCategoryName\" || ' ' || \"fldNewCount\" FROM \"tblCategories\" ORDER BY 1;");
    };
    // Each category's count against the new items' links at or below it.
    const auto wrongCounts = [this] {
        // Recounts from the links what the stored counts claim, going down from each category. It
        // lists only categories that disagree, so the expected answer is empty.
        return sql("WITH RECURSIVE sub(top, id) AS (SELECT \"RecID\", \"RecID\" FROM \"tblCategories\" UNION ALL "
                   "SELECT s.top, g.\"RecID\" FROM sub s JOIN \"tblCategories\" g ON g.\"fldCategoryParent\" = s.id) "
                   "SELECT g.\"fldCategoryName\" || ': ' || g.\"fldNewCount\" || ' counted, ' || count(c.\"RecID\") "
                   "|| ' new' FROM \"tblCategories\" g JOIN sub s ON s.top = g.\"RecID\" LEFT JOIN "
                   "\"tblCategoriesContent\" l ON l.\"fldCategory\" = s.id LEFT JOIN \"tblContent\" c ON c.\"RecID\" "
                   "= l.\"fldContent\" AND c.\"fldNewContent\" GROUP BY g.\"RecID\", g.\"fldNewCount\" HAVING "
                   "g.\"fldNewCount\" <> count(c.\"RecID\");");
    };

    // Imported as new content, the last argument, because only new items are counted.
    ASSERT_EQ(manager->readMetaXml(document.toUtf8(), false, true, true), ids) << log();
    // Wing, wing, WING and Red, RED end in two rows that keep the spelling the document used
    // first.
    EXPECT_EQ(sql("SELECT \"fldKeyword\" FROM \"tblKeyword\" WHERE lower(\"fldKeyword\") IN ('wing', 'red') "
                  "ORDER BY 1;"),
              QStringList({"Red", "Wing"}))
        << "one keyword row per word, in its first spelling";
    // The lamp has Red both as a userword and as a tag. The userword is met first, so the link
    // stays a user's, shown as false, and the later tag does not change it.
    const QStringList expected{
        "Chair.vx Chairs true", "Chair.vx Human true", "Chair.vx Red true",       "Chair.vx Sale true",
        "Chair.vx Tall true",   "Chair.vx Wing true",  "Lamp!.vx Chairs true",    "Lamp!.vx Red false",
        "Lamp!.vx Wing true",   "Table.vx Chairs true", "Table.vx Tables true",   "Table.vx Wing true"};
    EXPECT_EQ(links(), expected) << "the user word comes first and keeps its link";
    // Chairs holds chair, lamp and table, so 3. Furniture adds Tables to that and has 4, as the
    // table is linked in both. Shop takes 1 from Sale, and Root is 4 + 1 = 5, with the chair in
    // both branches.
    EXPECT_EQ(counts(), QStringList({"Chairs 3", "Furniture 4", "Root 5", "Sale 1", "Shop 1", "Tables 1"}));
    EXPECT_EQ(wrongCounts(), QStringList());

    // The user's import comes first: it removes nothing and finds every link there. The vendor's
    // then removes the vendor links and makes them again, and must arrive at the same flags and
    // counts.
    for (const bool vendor : {false, true}) {
        SCOPED_TRACE(vendor ? "a vendor re-import" : "a user re-import");
        ASSERT_EQ(manager->readMetaXml(document.toUtf8(), false, vendor, true), ids) << log();
        EXPECT_EQ(links(), expected);
        EXPECT_EQ(counts(), QStringList({"Chairs 3", "Furniture 4", "Root 5", "Sale 1", "Shop 1", "Tables 1"}));
        EXPECT_EQ(wrongCounts(), QStringList());
    }

    // A vendor link to an unassigned category goes with the re-import that drops it, and so
    // does the unassigned subtree it leaves empty.
    const QString withUnassigned
        = QString(document).replace(QStringLiteral("<Asset VALUE=\"Props/Sub/Table.vx\">"),
                                    QStringLiteral("<Asset VALUE=\"Figures/Ann.vx\"><categories><category "
                                                   "VALUE=\"Default/Unassigned/Old\"/></categories></Asset>"
                                                   "<Asset VALUE=\"Props/Sub/Table.vx\">"));
    ASSERT_EQ(manager->readMetaXml(withUnassigned.toUtf8(), false, true, true), ids) << log();
    // Both the named category and its parent carry the unassigned flag and count the new item;
    // Default above them does not have the flag.
    EXPECT_EQ(sql("SELECT \"fldCategoryName\" || ' ' || \"fldNewCount\" FROM \"tblCategories\" WHERE "
                  "\"fldIsUnassigned\" ORDER BY 1;"),
              QStringList({"Old 1", "Unassigned 1"}));
    ASSERT_EQ(manager->readMetaXml(document.toUtf8(), false, true, true), ids) << log();
    EXPECT_EQ(links(), expected);
    // Default was made on the way to the unassigned category and stays with a count of 0, while
    // Unassigned and Old below it are gone.
    EXPECT_EQ(counts(),
              QStringList({"Chairs 3", "Default 0", "Furniture 4", "Root 5", "Sale 1", "Shop 1", "Tables 1"}));
    EXPECT_EQ(wrongCounts(), QStringList());
}

// A product whose write the server refuses is rolled back whole: the host hears the
// document's warnings and that the product is not stored, and none of its category changes;
// the keywords, categories, compatibility bases, types and base paths it created are gone for
// the products after it too, which the same names then create again.
TEST_F(MetaImportTest, AProductTheServerRefusesIsRolledBackWholeAndTheNextOneStoresWhatItNamed)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString second = QDir(other.path()).canonicalPath();
    // A second content folder that no product has used yet. The refused product is the first to
    // need a base path row for it, and that row must go with the rollback.
    host->directories << second;
    for (const char* file : {"Halls/Door.vx", "Halls/Window.vx"})
        addFileIn(second, QLatin1String(file));
    const char* const sunGuid = "0b7e4f29-91c3-4d5a-a6e8-5f2d1c9b3e84";
    // Chair and Ann stand in unassigned categories, which a real category empties.
    ASSERT_EQ(import(QStringLiteral(R"(<ContentDBInstall><Products>
<Product VALUE="Parlour Set"><globalid VALUE="%1"/><assets><Asset VALUE="Props/Chair.vx"/></assets></Product>
<Product VALUE="Hall Set"><globalid VALUE="%2"/><assets><Asset VALUE="Figures/Ann.vx"/></assets></Product>
</Products></ContentDBInstall>)")
                         .arg(QLatin1String(chairGuid), QLatin1String(figureGuid))),
              QStringList({chairGuid, figureGuid}))
        << log();
    for (const char* path : {"Props/Chair.vx", "Figures/Ann.vx"}) {
        // Gives each item something a real category would take away: for the chair it must happen,
        // for the item of the refused product it must not.
        ASSERT_FALSE(item(QLatin1String(path))->addToDefaultUnassignedCategory().isNull()) << path;
    }
    // Made after the first import, so that Hall Set is stored and linked already. From now on the
    // trigger raises an error when a link for that product is inserted, while links of other
    // products pass.
    execute(base->url(), QStringLiteral(R"(CREATE FUNCTION refuse_hall() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF (SELECT "fldProductName" FROM "tblProduct" WHERE "RecID" = NEW."fldProduct") = 'Hall Set' THEN
    RAISE EXCEPTION 'no links to the hall';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER refuse_hall BEFORE INSERT ON "tblProductContent" FOR EACH ROW EXECUTE FUNCTION refuse_hall();)"));
    // The setup reported messages and category changes of its own; only those of the import below
    // are to be counted.
    host->clear();
    host->categoryChanges.clear();
    const QStringList basePathsBefore = manager->getBasePaths();

    // Used for the refused product and for the one after it. Type, keyword, bases and category are
    // the same in both, so the later product finds none of them stored and must not rely on ids
    // remembered from the refused one.
    const QString asset = QStringLiteral(
        R"(<Asset VALUE="%1"><contenttype VALUE="Brand/New"/><tags><tag VALUE="hinge"/></tags>
<compatibilitybase VALUE="/Hall/Frame"/><compatibilities><compatibility VALUE="/Hall/Door"/></compatibilities>
<categories><category VALUE="Furniture/Halls"/></categories></Asset>)");
    // The refused product stands between two good ones: the one before must stay stored, the one
    // after must work on a session that has just rolled back.
    const QStringList ids = import(QStringLiteral(R"(<ContentDBInstall><Products>
<Product VALUE="Parlour Set"><globalid VALUE="%1"/><colour/><assets><Asset VALUE="Props/Chair.vx">
<categories><category VALUE="Furniture/Chairs"/></categories></Asset></assets></Product>
<Product VALUE="Hall Set"><globalid VALUE="%2"/><shape/><assets>%3%4</assets></Product>
<Product VALUE="Sun Set"><globalid VALUE="%5"/><assets>%6</assets></Product>
</Products></ContentDBInstall>)")
                                       .arg(QLatin1String(chairGuid), QLatin1String(figureGuid),
                                            asset.arg("Figures/Ann.vx"), asset.arg("Halls/Door.vx"),
                                            QLatin1String(sunGuid), asset.arg("Halls/Window.vx")));
    EXPECT_EQ(ids, QStringList({chairGuid, sunGuid})) << log();
    const QStringList told = host->messages();
    // A warning about the document itself, here the unknown element in the refused product, is
    // told in spite of the rollback, since it is true whatever the database did.
    ASSERT_EQ(told.size(), 4) << log();
    EXPECT_EQ(told.at(0), "Unknown tag encountered : colour");
    EXPECT_EQ(told.at(1), "Unknown tag encountered : shape");
    EXPECT_TRUE(told.at(2).contains("no links to the hall")) << log();
    EXPECT_EQ(told.at(3), "Product Hall Set not stored (line 4): the database refused one of its writes, and none "
                          "of them were kept");
    // Chair's unassigned category went, which its parent is told of, and it stays.
    const VkCMSSharedPointer<VkDBCategoriesTable> unassigned = VkDBCategoriesTable::findCategory(
        manager->getObjectDatabase(), QStringLiteral("Default/Unassigned"), false, false);
    ASSERT_FALSE(unassigned.isNull());
    // The refused product also gave its item a real category, which would have emptied another
    // unassigned category. Its change was undone and is therefore not told; both entries come from
    // the chair.
    EXPECT_EQ(host->categoryChanges, QList<QVariantList>({unassigned->getCategoryIDPath(),
                                                          unassigned->getCategoryIDPath()}))
        << "a change the refused product made was told";

    // Everything is as before the second import: still in its unassigned category, without the
    // type, bases and keyword the document gave it.
    EXPECT_EQ(describe("Figures/Ann.vx"), "type= audience=0 base= vendor=[Ann.vx,Hall Set] user=[] "
                                          "categories=[/Default/Unassigned/Figures] bases=[] products=[Hall Set] "
                                          "description= notes=")
        << "the refused product changed its item";
    EXPECT_EQ(describe("Halls/Door.vx"), "absent");
    // The type, both bases, the category and the keyword named by the refused product are there,
    // created by this one.
    EXPECT_EQ(describe("Halls/Window.vx"), "type=Brand/New audience=0 base=/Hall/Frame vendor=[Furniture,Halls,Sun Set,"
                                           "Window.vx,hinge] user=[] categories=[/Furniture/Halls] bases=[/Hall/Door] "
                                           "products=[Sun Set] description= notes=");
    // The manager's list and the table must agree: a path remembered from the rollback without a
    // row would show here. The one path added is the second folder, stored with the last product.
    EXPECT_EQ(sorted(sql("SELECT \"fldBasePath\" FROM \"tblBasePath\";")), sorted(manager->getBasePaths()));
    EXPECT_EQ(manager->getBasePaths().size(), basePathsBefore.size() + 1);
    EXPECT_EQ(sql("SELECT \"fldProductName\" FROM \"tblProduct\" ORDER BY 1;"),
              QStringList({"Hall Set", "Parlour Set", "Sun Set"}));
}

// The vendor's clean-up before a product is imported again removed every product link of
// its items, so a shared item lost the other product. The item's vendor keywords go as the
// clean-up of vendor relations has them, the other product's too, but once a document.
TEST_F(MetaImportTest, AReimportRemovesOnlyTheProductsOwnLinkToASharedItem)
{
    // The chair belongs to both products and the lamp to this one alone, so the two show whether a
    // clean-up reaches beyond the product being imported.
    const QString parlour = QStringLiteral(R"(<Product VALUE="Parlour Set"><globalid VALUE="%1"/><assets>
<Asset VALUE="Props/Chair.vx"/><Asset VALUE="Props/Lamp!.vx"/></assets></Product>)")
                                .arg(QLatin1String(chairGuid));
    const QString hall = QStringLiteral(R"(<Product VALUE="Hall Set"><globalid VALUE="%1"/><assets>
<Asset VALUE="Props/Chair.vx"/></assets></Product>)")
                             .arg(QLatin1String(figureGuid));
    const auto document = [](const QString& products) {
        return QStringLiteral("<ContentDBInstall><Products>%1</Products></ContentDBInstall>").arg(products);
    };
    const auto products = [this](const QString& path) {
        QStringList names;
        for (const VkDBObjectBasePtr& row : item(path)->getProducts())
            names << tableCast<VkDBProductTable>(row)->getProductName();
        return sorted(names);
    };
    ASSERT_EQ(import(document(parlour + hall)), QStringList({chairGuid, figureGuid})) << log();
    ASSERT_EQ(products("Props/Chair.vx"), QStringList({"Hall Set", "Parlour Set"}));

    // Neither document names Hall Set, whose link to the chair must stay. The vendor's import
    // removes and remakes its own product's links, the user's removes none.
    for (const bool vendor : {true, false}) {
        SCOPED_TRACE(vendor ? "as vendor" : "as user");
        ASSERT_EQ(import(document(parlour), vendor), QStringList{chairGuid}) << log();
        EXPECT_EQ(products("Props/Chair.vx"), QStringList({"Hall Set", "Parlour Set"}));
        EXPECT_EQ(products("Props/Lamp!.vx"), QStringList{"Parlour Set"});
    }

    // Within one document the clean-up runs once an item and a product: a product given
    // twice, or an item of two products, keeps what each element gave it.
    const QString twice = QStringLiteral(R"(<Product VALUE="Parlour Set"><globalid VALUE="%1"/><assets>
<Asset VALUE="Props/Chair.vx"><tags><tag VALUE="Wing"/></tags></Asset></assets></Product>
<Product VALUE="Parlour Set"><globalid VALUE="%1"/><assets>
<Asset VALUE="Props/Lamp!.vx"><tags><tag VALUE="Red"/></tags></Asset></assets></Product>)")
                              .arg(QLatin1String(chairGuid));
    // The repeated product is returned once for each element, so its id is there twice.
    ASSERT_EQ(import(document(twice + hall)), QStringList({chairGuid, chairGuid, figureGuid})) << log();
    // The second element of Parlour Set does not name the chair. A clean-up run again for that
    // element would have taken away the link the first had just made.
    EXPECT_EQ(products("Props/Chair.vx"), QStringList({"Hall Set", "Parlour Set"}));
    EXPECT_EQ(products("Props/Lamp!.vx"), QStringList{"Parlour Set"});
    // The chair comes up again with Hall Set, and Wing is still there: the vendor keywords of an
    // item are cleared only once in a document.
    EXPECT_TRUE(item("Props/Chair.vx")->getKeywordList().contains("Wing"));
    EXPECT_TRUE(item("Props/Lamp!.vx")->getKeywordList().contains("Red"));
}

// A "." made a folder row "." and a second item for a file on disk; a leading separator
// was refused, and an empty requirement warned about, also with quiet on.
TEST_F(MetaImportTest, AssetPathsAreReadInsideTheContentFolderWithDotsAndLeadingSeparators)
{
    // The first two assets are one file in two spellings, and the next two start with a separator
    // that is dropped. "Props/." names a folder, and "/../Props/Chair.vx" steps above the content
    // folder before coming back, so both are refused. The two empty requirements are passed over
    // without a word.
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="Parlour Set">
<globalid VALUE="%1"/><assets>
<Asset VALUE="Props/Sub/./Table.vx"/>
<Asset VALUE="./Props/Sub/Table.vx"><requirements><requirement VALUE=""/><requirement/></requirements></Asset>
<Asset VALUE="/Props/Chair.vx"/>
<Asset VALUE="\Props\Lamp!.vx"/>
<Asset VALUE="Props/."/>
<Asset VALUE="/../Props/Chair.vx"/>
</assets></Product></Products></ContentDBInstall>)")
                                 .arg(QLatin1String(chairGuid));
    // The messages must be the same with quiet on, as refused paths are reported in both modes.
    // The second round also shows that a re-import adds no rows.
    for (const bool quiet : {false, true}) {
        host->clear();
        ASSERT_EQ(import(document, true, quiet), QStringList{chairGuid}) << log();
        EXPECT_EQ(host->messages(),
                  QStringList({"Asset : Props/. refused: the path must name a file inside a content folder (line 7)",
                               "Asset : /../Props/Chair.vx refused: the path must name a file inside a content "
                               "folder (line 8)"}));
        // Three items for the six assets that were accepted or merged would not be right: there
        // are four accepted ones, of which two share a file.
        EXPECT_EQ(sorted(sql("SELECT \"fldOriginalPath\" || '/' || \"fldOriginalFilename\" FROM \"tblContent\";")),
                  QStringList({"Props/Chair.vx", "Props/Lamp!.vx", "Props/Sub/Table.vx"}));
        EXPECT_EQ(sql("SELECT count(*) FROM \"tblContentFolders\" WHERE \"fldContentFolderName\" = '.';"),
                  QStringList{"0"});
        // One file for each item, so the two spellings did not register the table twice.
        EXPECT_EQ(sql("SELECT count(*) FROM \"tblContentInstance\";"), QStringList{"3"});
    }
}

TEST_F(MetaImportTest, AHostPathNotEndingInTheRelativePathIsSplitByTheHost)
{
    // Cutting the relative path's length off the host's answer would give the folder
    // ".../Pro" here: only a path that really ends in the relative one is cut.
    host->aliases.insert("Alias/Chair.vx", "Props/Chair.vx");
    const QString document = QStringLiteral(R"(<ContentDBInstall><Products><Product VALUE="Ann">
<globalid VALUE="%1"/><assets><Asset VALUE="Alias/Chair.vx"/></assets></Product></Products></ContentDBInstall>)")
                                 .arg(QLatin1String(figureGuid));
    ASSERT_EQ(import(document), QStringList{figureGuid}) << log();
    // The base path is the real content folder and not a piece of the host's answer.
    EXPECT_EQ(sql("SELECT \"fldBasePath\" FROM \"tblBasePath\";"), QStringList{QDir(content.path()).canonicalPath()});
    // The item is stored under the path the file has on disk; the name the document used leaves no
    // item.
    EXPECT_EQ(sql("SELECT \"fldOriginalPath\" || '/' || \"fldOriginalFilename\" FROM \"tblContent\";"),
              QStringList{"Props/Chair.vx"});
}

// ---- The sample library ------------------------------------------------------------------

class SampleLibraryImport : public MetaImportTest
{
protected:
    // Every document of the sample library, read before anything is imported: one that
    // cannot be read fails the test there, saying why.
    void SetUp() override
    {
        // Replaces the fixture's SetUp without calling it, so the temporary files are not made and
        // the manager works on the library's own content folder. The inherited TearDown still
        // applies.
        VKCMS_REQUIRE_SERVER();
        static const char* const names[] = {
            "metadata/harbour-lanterns.xml",           "metadata/cottage-and-fox.xml",
            "metadata/sundial-poses.xml",              "metadata/harbour-lanterns-update.xml",
            "metadata-bad/malformed.xml",              "metadata-bad/entity-expansion.xml",
            "metadata-bad/comment-before-products.xml", "metadata-bad/pi-before-products.xml",
            "metadata-bad/unknown-tags.xml",           "metadata-bad/globalid-not-uuid.xml",
            "metadata-bad/globalid-null-uuid.xml",     "metadata-bad/unsafe-asset-paths.xml",
        };
        for (const char* name : names)
            ASSERT_TRUE(readTestInput(library(QLatin1String(name)), documents[QLatin1String(name)]));
        ASSERT_TRUE(testInputFolderIsReadable(library("content")));
        // Canonical for the same reason as in the base fixture: the folder may be reached through
        // a link.
        start(QDir(testInputPath(library("content"))).canonicalPath());
    }

    static QString library(const QString& part) { return QStringLiteral("examples/samplelibrary/") + part; }

    // Imports as the vendor and without new marks, and clears the messages first, so that those
    // found afterwards belong to this document alone.
    QStringList importFile(const QString& part, bool quiet = false)
    {
        // value() would give empty bytes for a misspelt name, and the import would refuse them
        // much like a bad document. A test of bad documents could then pass for the wrong reason.
        if (!documents.contains(part)) {
            ADD_FAILURE() << part.toStdString() << " is not among the documents read";
            return QStringList();
        }
        host->clear();
        return manager->readMetaXml(documents.value(part), quiet, true, false);
    }

    // Filled by SetUp, with the path inside the library as the key.
    QMap<QString, QByteArray> documents;

    // The fields of a product in a fixed order, separated by bars. concat_ws skips a NULL field
    // with its bar, so the positions hold only while the fields are stored as texts, empty ones
    // included. A product that is not stored gives an empty string.
    QString productRow(const QString& guid)
    {
        return sql(QStringLiteral("SELECT concat_ws('|', \"fldProductName\", \"fldSiteID\", \"fldToken\", \"fldArtists\", "
                                  "\"fldSupportFile\", \"fldIsVendor\", \"fldIsMiniMeta\") FROM \"tblProduct\" WHERE "
                                  "\"fldGuid\" = '%1';")
                       .arg(guid))
            .value(0);
    }
};

// The documents build on one another in one database: three first imports, then an update of the
// first product. What the later checks expect of that product depends on this order.
TEST_F(SampleLibraryImport, TheGoodDocumentsReadBackThroughTheTables)
{
    EXPECT_EQ(importFile("metadata/harbour-lanterns.xml"), QStringList{"36a81621-4532-43d1-b25b-b5ded401f68e"});
    EXPECT_EQ(host->messages(), QStringList{"Asset : Props/Harbour/lantern copper.vuf could not be located"});
    EXPECT_EQ(importFile("metadata/cottage-and-fox.xml"),
              QStringList({"6e143b23-5ade-4daa-8129-3fb455386a3f", "72c1f520-b7a0-43a6-9d25-e10bea00ba3a"}));
    EXPECT_TRUE(host->messages().isEmpty()) << log();
    EXPECT_EQ(importFile("metadata/sundial-poses.xml"), QStringList{"8327b977-5a34-440f-a646-0233ce06ec29"});
    EXPECT_EQ(host->messages(), QStringList{"Asset : Poses/Sundial/sit02.pz2 could not be located"});

    // The support file keeps its backslashes, being stored as text, while asset paths are turned
    // into the catalogue's form.
    EXPECT_EQ(productRow("36a81621-4532-43d1-b25b-b5ded401f68e"),
              QStringLiteral("Harbour Lantern Set|Saltmarsh Exchange|SX-40217|Tobin Varga,\u00c9lise Marchetti|"
                             "Runtime\\Support\\Harbour Lantern Set.vsup|t|f"));
    EXPECT_EQ(productRow("6e143b23-5ade-4daa-8129-3fb455386a3f"),
              "Meadow Cottage Interior|Saltmarsh Exchange|SX-1187|Mirela Osk,mirela osk||t|f");
    // The two empty fields are the store id and the token, and the last flag is true, because no
    // asset of this product has a category.
    EXPECT_EQ(productRow("8327b977-5a34-440f-a646-0233ce06ec29"),
              "Sundial Poses Vol. 2|||Ines Kowal,Rafe O'Dowd||t|t");

    // QStringList sorts by code unit: digits first, then capitals, then small letters, with the
    // accented capital after all of them. Quotes and backslashes in tags and notes come back as
    // they stand in the document.
    EXPECT_EQ(describe("Props/Harbour/lantern brass.vuf"),
              "type=Prop/Lighting audience=30 base=/Props/Harbour Fittings vendor=[6\" wick,C:\\lamps\\old,"
              "Environments,Harbour,Harbour Lantern Set,Lighting,Props,Tobin Varga,brass,lantern,lantern brass.vuf,"
              "\u00c9lise Marchetti] user=[favourite] categories=[/Environments/Harbour,/Props/Lighting] "
              "bases=[/Scenes/Dockside] products=[Harbour Lantern Set] description=Polished brass lantern, \"ship's "
              "pattern\". notes=Glass reads best at 0.9 opacity; see C:\\notes\\glass.txt");
    const VkCMSSharedPointer<VkDBContentTable> tin = item("Props/Harbour/lantern tin.voka");
    const VkCMSSharedPointer<VkDBContentTable> brassBefore = item("Props/Harbour/lantern brass.vuf");
    const VkCMSSharedPointer<VkDBContentTable> lamp = item("Props/Harbour/Wow! Lamp.vxf");
    ASSERT_FALSE(tin.isNull() || brassBefore.isNull() || lamp.isNull()) << log();
    // Checked before the row ids are compared, as both calls give a null pointer for an item
    // without a base.
    ASSERT_TRUE(tin->getCompatibilityBase() && brassBefore->getCompatibilityBase()) << log();
    EXPECT_EQ(tin->getCompatibilityBase()->getRowID(), brassBefore->getCompatibilityBase()->getRowID())
        << "a base written with backslashes is the same base";
    EXPECT_TRUE(sorted(lamp->getKeywordList()).contains("Wow Lamp.vxf"));
    // Several items carry the word, and they share a single keyword row.
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblKeyword\" WHERE lower(\"fldKeyword\") = 'lantern';"), QStringList{"1"});

    EXPECT_EQ(describe("Figures/Quill/Clothing/winter coat.vuf"),
              "type=Follower/Wardrobe/Coat audience=0 base=/Figures/Quill#Winter Coat vendor=[Anouk Brennan,Outerwear,"
              "Quill the Fox,Wardrobe,winter coat.vuf] user=[warm] categories=[/Wardrobe/Outerwear] "
              "bases=[/Figures/Quill] products=[Quill the Fox] description= notes=");
    const VkCMSSharedPointer<VkDBContentTable> stand = item("Poses/Sundial/stand01.pz2");
    ASSERT_FALSE(stand.isNull()) << log();
    EXPECT_EQ(stand->getAudience(), 20);
    // The address is asked for as the document's objectcompatibility gave it; the base it leads to
    // is a name with a part after the "#".
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> coat
        = VkCMSConnectorMgr::findCompatibilityBase("scene:/figures/quill/coat#Coat");
    ASSERT_FALSE(coat.isNull());
    EXPECT_EQ(coat->getCompatibilityBasePath(), "/Figures/Quill#Winter Coat");

    // The vendor's update replaces its relations and keeps the user's.
    EXPECT_EQ(importFile("metadata/harbour-lanterns-update.xml"), QStringList{"36a81621-4532-43d1-b25b-b5ded401f68e"});
    EXPECT_TRUE(host->messages().isEmpty()) << log();
    const VkCMSSharedPointer<VkDBContentTable> brass = item("Props/Harbour/lantern brass.vuf");
    ASSERT_FALSE(brass.isNull()) << log();
    // The tag of the update is there and the one it no longer has is gone, while the user's word
    // outlives the vendor's clean-up.
    EXPECT_TRUE(brass->getKeywordList().contains("polished"));
    EXPECT_FALSE(brass->getKeywordList().contains("brass"));
    EXPECT_EQ(brass->getUserKeywordList(), QStringList{"favourite"});
    // Counts the links of the updated product alone, so links left over from the earlier version
    // would raise the number.
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblProductContent\" l JOIN \"tblProduct\" p ON p.\"RecID\" = l.\"fldProduct\" "
                  "WHERE p.\"fldGuid\" = '36a81621-4532-43d1-b25b-b5ded401f68e';"),
              QStringList{"3"});
    // An item that lost its place in the product stays in the catalogue, but without any relation:
    // the clean-up took the vendor's links, and the update gave it no new ones. Type and texts are
    // left out of the comparison.
    EXPECT_EQ(describe("Props/Harbour/Materials/brass polish.vxa").contains("vendor=[] user=[] categories=[] bases=[] "
                                                                            "products=[]"),
              true)
        << describe("Props/Harbour/Materials/brass polish.vxa").toStdString();
}

TEST_F(SampleLibraryImport, TheBadDocumentsWarnAndImportNothingWrong)
{
    // Taken before anything is imported. The two documents refused as a whole must leave exactly
    // this; those after them may store what is good in them.
    const QStringList before = everyRow();
    for (const char* refused : {"metadata-bad/malformed.xml", "metadata-bad/entity-expansion.xml"}) {
        EXPECT_EQ(importFile(refused), QStringList()) << refused;
        ASSERT_EQ(host->messages().size(), 1) << refused << ": " << log();
        EXPECT_TRUE(host->messages().first().startsWith("Metadata document not read: ")) << log();
        EXPECT_EQ(everyRow(), before) << refused << " wrote rows";
    }
    // Reads the message left by the last document of the loop, so the one with entities has to
    // stay last in the list.
    EXPECT_TRUE(host->messages().first().contains("declares entities")) << log();

    // One id each: a comment or an instruction before Products does not hide the product after it.
    for (const char* kept : {"metadata-bad/comment-before-products.xml", "metadata-bad/pi-before-products.xml"}) {
        EXPECT_EQ(importFile(kept).size(), 1) << kept << ": " << log();
    }

    EXPECT_EQ(importFile("metadata-bad/unknown-tags.xml"), QStringList{"3c0d5e0a-7b1f-4a52-9e3d-2f6a8b1c4d70"});
    EXPECT_EQ(host->messages(), QStringList({"Unknown tag encountered : storeid", "Unknown tag encountered : Price",
                                           "Unknown tag encountered : PolyCount", "Unknown tag encountered : audience"}));
    // The same document again, now quiet: all four warnings were about unknown elements, so none
    // is left.
    EXPECT_EQ(importFile("metadata-bad/unknown-tags.xml", true), QStringList{"3c0d5e0a-7b1f-4a52-9e3d-2f6a8b1c4d70"});
    EXPECT_TRUE(host->messages().isEmpty()) << log();

    // Counted here because the documents before it have registered files; only the difference made
    // by the next import matters.
    const QStringList files = sql("SELECT count(*) FROM \"tblContentInstance\";");
    EXPECT_EQ(importFile("metadata-bad/globalid-not-uuid.xml"), QStringList());
    EXPECT_EQ(host->messages().size(), 1) << log();
    EXPECT_TRUE(host->messages().value(0).contains("lamp-0042-not-a-uuid")) << log();
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblContentInstance\";"), files) << "a skipped product registers nothing";

    EXPECT_EQ(importFile("metadata-bad/globalid-null-uuid.xml"), QStringList{"a51e2c7d-0f94-4b68-8d21-6c3e9b7f0a12"});
    // Field 5, counted from zero, is the vendor flag: the null id earlier in this document turned
    // the rest into user data.
    EXPECT_EQ(productRow("a51e2c7d-0f94-4b68-8d21-6c3e9b7f0a12").section('|', 5, 5), "f");
    const VkCMSSharedPointer<VkDBContentTable> table = item("Props/Cottage/table.vuf");
    const VkCMSSharedPointer<VkDBContentTable> chair = item("Props/Cottage/chair.vuf");
    ASSERT_FALSE(table.isNull() || chair.isNull()) << log();
    // For the same reason the words of both items are found in the user list, although the
    // document was imported as the vendor.
    EXPECT_TRUE(table->getUserKeywordList().contains("rug"));
    EXPECT_TRUE(chair->getUserKeywordList().contains("shelf"));

    EXPECT_EQ(importFile("metadata-bad/unsafe-asset-paths.xml"), QStringList{"0b7e4f29-91c3-4d5a-a6e8-5f2d1c9b3e84"});
    // Counts the refusals by their wording, so other messages of the document do not disturb the
    // number.
    EXPECT_EQ(host->messages().filter(" refused: ").size(), 6) << log();
    // ILIKE ignores letter case, so a metadata file reached through one of the paths would be
    // found under any spelling of its ending.
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblContentInstance\" WHERE \"fldFilename\" ILIKE '%.xml';"), QStringList{"0"});
}
