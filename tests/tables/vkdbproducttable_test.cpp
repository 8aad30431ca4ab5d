// Products and stores against a real server: finding or creating products, the
// fetchers, content links, the first-letter listings the server's trigger feeds, the
// default store, and the item-page URL a product's store template gives.

#include "vkdbproducttable.h"

#include "forwardingdatabase.h"
#include "qtprinters.h"
#include "tables/vkdbproducturl.h"
#include "testserver.h"
#include "vkdbbasepathtable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbdescriptiontable.h"
#include "vkdbnotestable.h"
#include "vkdbproductcontenttable.h"
#include "vkdbstoretable.h"
#include "vkdbtypetable.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Written in lower case without braces, the form in which both getGuid and PostgreSQL's uuid text
// give it back, so it can be compared as plain text.
const QString someGuid = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
const QString otherGuid = QStringLiteral("0b5e1a52-3c2d-4f7e-9a61-2f4d5e6a7b8c");
// This text parses as a UUID but gives a null one, so a check of the format alone would let it
// through.
const QString nullGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

// Every test starts from a new database's rows.
const char* const cleanUp = R"SQL(
DELETE FROM "tblProductContent";
DELETE FROM "tblContentInstance";
DELETE FROM "tblContent";
DELETE FROM "tblProduct";
DELETE FROM "tblStore" WHERE "RecID" <> 1;
SELECT 1;
)SQL";

// Names of product rows, "<not a product>" for any other row.
QStringList productNames(const VkDBObjectList& rows)
{
    QStringList names;
    for (const VkDBObjectBasePtr& row : rows) {
        // The cast gives null for a row of another class. The placeholder text then makes the
        // comparison fail with a readable message instead of a crash.
        VkDBProductTable* product = tableCast<VkDBProductTable>(row);
        names << (product ? product->getProductName() : QStringLiteral("<not a product>"));
    }
    return names;
}

// Gives "path/filename" for each item in the order received, so callers can check sorting as well
// as content. An item without a path would start with the slash.
QStringList contentNames(const VkDBObjectList& rows)
{
    QStringList names;
    for (const VkDBObjectBasePtr& row : rows) {
        VkDBContentTable* content = tableCast<VkDBContentTable>(row);
        names << (content ? content->getOriginalPath() + QLatin1Char('/') + content->getOriginalFilename()
                          : QStringLiteral("<not a content item>"));
    }
    return names;
}

QStringList fileNames(const VkDBObjectList& rows)
{
    QStringList names;
    for (const VkDBObjectBasePtr& row : rows) {
        VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(row);
        names << (file ? file->getFilename() : QStringLiteral("<not a content file>"));
    }
    return names;
}

// Keeps the order and the number of values, so a duplicate or an unsorted letter shows in the
// comparison.
QStringList texts(const QList<QVariant>& values)
{
    QStringList list;
    for (const QVariant& value : values)
        list << value.toString();
    return list;
}
} // namespace

// The tests share one database, built once for the suite because creating the tables is slow
// compared with emptying them. SetUp brings the rows back to the starting state, so no test may
// rely on what another one stored.
class ProductTable : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Link targets first, as the connector registers them.
        shared.reset(new TestObjectDatabase({new VkDBCompatibilityBaseTable, new VkDBTypeTable, new VkDBNotesTable,
                                             new VkDBDescriptionTable, new VkDBContentTable, new VkDBProductTable,
                                             new VkDBStoreTable, new VkDBBasePathTable, new VkDBProductContentTable,
                                             new VkDBContentFoldersTable, new VkDBContentInstanceTable}));
    }

    // Drops the database when the last test of the suite ends, not at program exit among other
    // static objects. ProductWithoutDatabase also expects that no database is left for the static
    // listings.
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override
    {
        // Both checks stand before the first statement, since sql() goes through the shared
        // database and is of no use if that was not set up. The set-up failure is reported here
        // because SetUpTestSuite only stores the object.
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(shared->setUpFailure().isEmpty()) << shared->setUpFailure().toStdString();
        // The batch spares the store with RecID 1, the default store, which the store and URL
        // tests need. Stores that a test added are removed.
        sql(QString::fromUtf8(cleanUp));
        // Comes last, so that messages from the clean-up or an earlier test do not reach the tests
        // that expect an empty log.
        shared->capture().clear();
    }

    static QStringList sql(const QString& query) { return shared->sql(query); }
    static IVkObjectDatabase* db() { return &shared->db(); }

    // A stored product with the given values.
    static VkCMSSharedPointer<VkDBProductTable> storeProduct(const QString& name, const QString& siteID = QString(),
                                                             const QString& token = QString())
    {
        VkCMSSharedPointer<VkDBProductTable> product(new VkDBProductTable);
        product->setProductName(name);
        product->setSiteID(siteID);
        product->setToken(token);
        // A random id keeps the products apart even when name and site are equal. Tests that
        // search by guid put someGuid in its place and call update().
        product->setUuid(QUuid::createUuid());
        // Not fatal, because the helper returns a value. If the insert fails, the test goes on
        // with an unstored row and the captured log tells why.
        EXPECT_TRUE(product->insert()) << "product " << name.toStdString() << " not stored\n"
                                       << shared->capture().dump();
        return product;
    }

    // Stores the content item alone. Its files are separate rows, added with storeFile where a
    // test needs them.
    static VkCMSSharedPointer<VkDBContentTable> storeContent(const QString& path, const QString& filename)
    {
        VkCMSSharedPointer<VkDBContentTable> content(new VkDBContentTable);
        content->setOriginalPath(path);
        content->setOriginalFilename(filename);
        EXPECT_TRUE(content->insert()) << "content " << filename.toStdString() << " not stored\n"
                                       << shared->capture().dump();
        return content;
    }

    // One item may own several files, as the roof item does below. The file is given its item
    // before the insert, so the reference is stored with the row.
    static VkCMSSharedPointer<VkDBContentInstanceTable> storeFile(VkDBContentTable* content, const QString& filename)
    {
        VkCMSSharedPointer<VkDBContentInstanceTable> file(new VkDBContentInstanceTable);
        file->setFilename(filename);
        file->setContent(content);
        EXPECT_TRUE(file->insert()) << "file " << filename.toStdString() << " not stored\n"
                                    << shared->capture().dump();
        return file;
    }

    // The stored links as "<content file name>|<product name>|<vendor flag>", sorted.
    static QStringList links()
    {
        // Joining a boolean with || writes true or false in full, as in "roof.duf|Barn|true". The
        // text starts with the file name, so the sort puts door.duf before roof.duf whatever order
        // the links were made in.
        return sql(QStringLiteral(
            R"(SELECT c."fldOriginalFilename" || '|' || p."fldProductName" || '|' || l."fldIsVendor"
               FROM "tblProductContent" l JOIN "tblContent" c ON c."RecID" = l."fldContent"
               JOIN "tblProduct" p ON p."RecID" = l."fldProduct" ORDER BY 1;)"));
    }

    static std::unique_ptr<TestObjectDatabase> shared;
};

std::unique_ptr<TestObjectDatabase> ProductTable::shared;

// ---- Stores ----------------------------------------------------------------------

TEST_F(ProductTable, NewStoreTableHoldsOnlyTheDefaultStoreWithRowIdOne)
{
    // The expected row is built from the same constants the code uses, so it follows a change to
    // them. The two checks at the end test the constants themselves.
    const QStringList expected{QStringLiteral("1|") + VkDBStoreTable::s_vokaSiteID + QLatin1Char('|')
                               + VkDBStoreTable::s_vokaReplaceToken + QLatin1Char('|') + VkDBStoreTable::s_vokaSiteURL};
    // There is no WHERE clause, so a second store in the table would make the lists differ.
    EXPECT_EQ(sql(QStringLiteral(R"(SELECT "RecID" || '|' || "fldSiteID" || '|' || "fldToken" || '|' || "fldUrl"
                                    FROM "tblStore";)")),
              expected);
    EXPECT_EQ(VkDBStoreTable::s_vokaReplaceToken.size(), 1);
    EXPECT_EQ(VkDBStoreTable::s_vokaSiteURL.count(VkDBStoreTable::s_vokaReplaceToken), 1)
        << "the template must carry the placeholder once: " << VkDBStoreTable::s_vokaSiteURL.toStdString();
}

TEST_F(ProductTable, StoresAreListedAndFoundBySiteIdWithoutRegardToCase)
{
    VkDBStoreTable store;
    // The apostrophes would end an SQL string literal early if the value were pasted in unescaped.
    // The name is used again below for the search, in lower case.
    store.setSiteID(QStringLiteral("O'Reilly's Shop"));
    store.setToken(QStringLiteral("{id}"));
    store.setUrl(QStringLiteral("https://shop.example/{id}"));
    ASSERT_TRUE(store.insert()) << shared->capture().dump();

    QStringList siteIDs;
    for (const VkDBObjectBasePtr& row : VkDBStoreTable().getStores()) {
        VkDBStoreTable* found = tableCast<VkDBStoreTable>(row);
        siteIDs << (found ? found->getSiteID() : QStringLiteral("<not a store>"));
    }
    // The test does not fix the order of getStores, so it sorts before comparing. O'Reilly comes
    // before VOKA.
    siteIDs.sort();
    EXPECT_EQ(siteIDs, (QStringList{QStringLiteral("O'Reilly's Shop"), VkDBStoreTable::s_vokaSiteID}));

    const struct
    {
        const char* siteID;
        QString expectedUrl; // empty: no store
    } cases[] = {
        {"VOKA 3D", VkDBStoreTable::s_vokaSiteURL},
        {"voka 3d", VkDBStoreTable::s_vokaSiteURL},
        {"o'reilly's shop", QStringLiteral("https://shop.example/{id}")},
        {"Nowhere", QString()},
        {"", QString()},
    };
    for (const auto& c : cases) {
        const VkCMSSharedPointer<VkDBStoreTable> found = VkDBStoreTable().findStore(QString::fromUtf8(c.siteID));
        // A null answer is turned into an empty text, so one table can hold both hits and misses.
        // For this to work a stored store must have a URL.
        EXPECT_EQ(found.isNull() ? QString() : found->getUrl(), c.expectedUrl) << "[" << c.siteID << "]";
    }
    const VkCMSSharedPointer<VkDBStoreTable> byDefault = VkDBStoreTable().findStore(VkDBStoreTable::s_vokaSiteID);
    ASSERT_FALSE(byDefault.isNull());
    // This is the row that the clean-up between tests leaves in place.
    EXPECT_EQ(byDefault->getRowID(), 1);
    EXPECT_EQ(byDefault->getToken(), VkDBStoreTable::s_vokaReplaceToken);
    EXPECT_TRUE(shared->capture().hostMessages().isEmpty()) << shared->capture().dump();
}

// ---- Find or create --------------------------------------------------------------

TEST_F(ProductTable, FindOrCreateByNameAndSiteStoresTheTrimmedNameAndFindsItOnTheNextCall)
{
    // The name has two leading blanks, and a blank and a tab behind it. The guid text is used
    // because nothing matches yet and a product has to be created.
    const VkCMSSharedPointer<VkDBProductTable> created =
        VkDBProductTable().findOrCreate(QStringLiteral("  Old Barn \t"), QStringLiteral("VOKA 3D"), false, someGuid);
    ASSERT_FALSE(created.isNull()) << shared->capture().dump();
    EXPECT_NE(created->getRowID(), 0);
    EXPECT_EQ(created->getGuid(), someGuid);
    EXPECT_FALSE(created->getIsDirty()) << "a stored product is unchanged";

    // Blanks and case do not make another product; another guid text does not either.
    const VkCMSSharedPointer<VkDBProductTable> again =
        VkDBProductTable().findOrCreate(QStringLiteral("old barn "), QStringLiteral("voka 3d"), false, otherGuid);
    ASSERT_FALSE(again.isNull()) << shared->capture().dump();
    EXPECT_EQ(again->getRowID(), created->getRowID());

    // The same name in another store is another product; a text that is no UUID gets a
    // random global id.
    const VkCMSSharedPointer<VkDBProductTable> elsewhere =
        VkDBProductTable().findOrCreate(QStringLiteral("Old Barn"), QStringLiteral("Other"), false, QStringLiteral("x"));
    ASSERT_FALSE(elsewhere.isNull()) << shared->capture().dump();
    EXPECT_NE(elsewhere->getRowID(), created->getRowID());
    // "x" cannot be read as a UUID, yet the product is stored with an id of its own. The lookup by
    // guid treats such a text differently and refuses it.
    EXPECT_FALSE(elsewhere->getUuid().isNull());

    // The brackets make a blank left in the name visible. Ordering by RecID gives the order of
    // creation, and two rows for three calls show that the second call created nothing.
    EXPECT_EQ(sql(QStringLiteral(R"(SELECT '[' || "fldProductName" || ']|' || "fldSiteID" FROM "tblProduct"
                                    ORDER BY "RecID";)")),
              (QStringList{QStringLiteral("[Old Barn]|VOKA 3D"), QStringLiteral("[Old Barn]|Other")}));
}

TEST_F(ProductTable, FindOrCreateByGuidFindsTheProductInAnyWrittenForm)
{
    // With only a guid to go by, a product that is not found is created with an empty name.
    const VkCMSSharedPointer<VkDBProductTable> created = VkDBProductTable().findOrCreate(someGuid, false);
    ASSERT_FALSE(created.isNull()) << shared->capture().dump();
    EXPECT_NE(created->getRowID(), 0);
    EXPECT_EQ(created->getGuid(), someGuid);
    EXPECT_TRUE(created->getProductName().isEmpty());

    // The plain, upper-case and braced forms denote the same UUID, so the search has to compare
    // the value and not the text.
    for (const QString& written : {someGuid, someGuid.toUpper(), QLatin1Char('{') + someGuid + QLatin1Char('}')}) {
        const VkCMSSharedPointer<VkDBProductTable> found = VkDBProductTable().findOrCreate(written, false);
        ASSERT_FALSE(found.isNull()) << written.toStdString() << "\n" << shared->capture().dump();
        EXPECT_EQ(found->getRowID(), created->getRowID()) << written.toStdString();
    }
    // One row after four calls shows that none of the written forms created a second product. The
    // stored text is the plain lower-case form.
    EXPECT_EQ(sql(QStringLiteral(R"(SELECT "fldGuid"::text FROM "tblProduct";)")), QStringList{someGuid});
}

TEST_F(ProductTable, FindOrCreateByGuidRefusesATextThatIsNoUuid)
{
    // The three inputs are a text that does not parse, an empty text and a well-formed null UUID.
    // Here the guid is the product's only identity, so no random one is put in its place as it is
    // in the lookup by name and site.
    for (const QString& guid : {QStringLiteral("not a uuid"), QString(), nullGuid}) {
        // Cleared for each input, because exactly one message is expected per call.
        shared->capture().clear();
        EXPECT_TRUE(VkDBProductTable().findOrCreate(guid, true).isNull()) << "[" << guid.toStdString() << "]";
        const QStringList messages = shared->capture().hostMessages();
        ASSERT_EQ(messages.size(), 1) << "[" << guid.toStdString() << "] expected one refused insert, got"
                                      << shared->capture().dump();
        EXPECT_TRUE(messages.first().startsWith(QStringLiteral("db insert error: "))) << messages.first().toStdString();
    }
    // A null answer alone would not rule out a stored row, so the table is counted too.
    EXPECT_EQ(sql(QStringLiteral(R"(SELECT count(*) FROM "tblProduct";)")), QStringList{QStringLiteral("0")});
}

TEST_F(ProductTable, FindOrCreateMakesAFoundUserProductAVendorProductAndNeverTheReverse)
{
    // The expected flag is stored OR asked: a user product asked for as vendor gives true, and a
    // vendor product asked for as user stays true. Only false with false gives false.
    const struct
    {
        bool stored;
        bool asked;
        bool expected;
    } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
    for (const auto& c : cases) {
        // Each case stores a product with the same name, site and guid, so the one from the case
        // before has to go first.
        sql(QString::fromUtf8(cleanUp));
        VkCMSSharedPointer<VkDBProductTable> product = storeProduct(QStringLiteral("Barn"), QStringLiteral("S"));
        // Replaces the random id from storeProduct, so the same row can be reached by name and by
        // guid. It takes the update() below to store the id and the flag.
        product->setGuid(someGuid);
        product->setIsVendor(c.stored);
        ASSERT_TRUE(product->update());
        const char* when = c.stored ? "vendor product, " : "user product, ";
        const char* asked = c.asked ? "asked as vendor" : "asked as user";

        // The empty guid does no harm, since the product exists and is found by name and site.
        const VkCMSSharedPointer<VkDBProductTable> byName =
            VkDBProductTable().findOrCreate(QStringLiteral("Barn"), QStringLiteral("S"), c.asked, QString());
        ASSERT_FALSE(byName.isNull()) << when << asked;
        EXPECT_EQ(byName->getIsVendor(), c.expected) << when << asked;
        // This call sees the row as the lookup by name left it. It must find the same flag and
        // must not lower it when asked as user.
        const VkCMSSharedPointer<VkDBProductTable> byGuid = VkDBProductTable().findOrCreate(someGuid, c.asked);
        ASSERT_FALSE(byGuid.isNull()) << when << asked;
        EXPECT_EQ(byGuid->getIsVendor(), c.expected) << when << asked;
        // Reads the column and not the returned object, so a flag that was changed in memory but
        // never written fails here.
        EXPECT_EQ(sql(QStringLiteral(R"(SELECT "fldIsVendor"::text FROM "tblProduct";)")),
                  QStringList{c.expected ? QStringLiteral("true") : QStringLiteral("false")})
            << when << asked;
    }
}

// ---- Fetchers --------------------------------------------------------------------

TEST_F(ProductTable, FetchersAnswerTheMatchingProducts)
{
    // The three products overlap on purpose: two are named Apple, two belong to the site Other and
    // two have the token 1234. A lookup that ignored one of its two conditions would therefore
    // return one product too many.
    VkCMSSharedPointer<VkDBProductTable> apple =
        storeProduct(QStringLiteral("Apple"), QStringLiteral("VOKA 3D"), QStringLiteral("1234"));
    apple->setGuid(someGuid);
    // Stored with single forward slashes and no leading one. The search below asks for
    // "/Runtime//Support\Apple.dsx", which has to be brought to this form before it can match.
    apple->setSupportFile(QStringLiteral("Runtime/Support/Apple.dsx"));
    ASSERT_TRUE(apple->update());
    storeProduct(QStringLiteral("O'Neil's Barn"), QStringLiteral("Other"), QStringLiteral("1234"));
    storeProduct(QStringLiteral("Apple"), QStringLiteral("Other"), QStringLiteral("77"));

    // The prototype has no values of its own and only gives access to the lookups. What they find
    // depends on the arguments alone.
    VkDBProductTable prototype;
    // The lookups run while this array is filled, so the results are complete before the loop
    // compares the first one.
    const struct
    {
        const char* what;
        VkDBObjectList found;
        QStringList expected;
    } cases[] = {
        {"by name, trimmed and in any case", prototype.fetchByName(QStringLiteral(" apple ")),
         {QStringLiteral("Apple"), QStringLiteral("Apple")}},
        {"by a name with quotes", prototype.fetchByName(QStringLiteral("o'neil's barn")), {QStringLiteral("O'Neil's Barn")}},
        {"by an unknown name", prototype.fetchByName(QStringLiteral("Pear")), {}},
        {"by guid", prototype.fetchByGuid(someGuid), {QStringLiteral("Apple")}},
        {"by braced guid", prototype.fetchByGuid(QLatin1Char('{') + someGuid + QLatin1Char('}')), {QStringLiteral("Apple")}},
        {"by a text that is no guid", prototype.fetchByGuid(QStringLiteral("Apple")), {}},
        {"by the null guid", prototype.fetchByGuid(nullGuid), {}},
        {"by name and site", prototype.fetchByNameAndSite(QStringLiteral("APPLE "), QStringLiteral("other")),
         {QStringLiteral("Apple")}},
        {"by site and token", prototype.fetchBySiteAndToken(QStringLiteral("Other"), QStringLiteral("1234")),
         {QStringLiteral("O'Neil's Barn")}},
        {"by support file, as a path", prototype.fetchBySupportFile(QStringLiteral("/Runtime//Support\\Apple.dsx")),
         {QStringLiteral("Apple")}},
    };
    for (const auto& c : cases) {
        QStringList names = productNames(c.found);
        // The order of the results is not part of what is tested here, so the names are sorted
        // first.
        names.sort();
        EXPECT_EQ(names, c.expected) << c.what;
    }
    const VkDBObjectList byGuid = prototype.fetchByGuid(someGuid);
    ASSERT_EQ(byGuid.size(), 1);
    // Fetched again to look at one row in full: the id, token and support file must come back with
    // the name, not just the matching column.
    VkDBProductTable* found = tableCast<VkDBProductTable>(byGuid.first());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getRowID(), apple->getRowID());
    EXPECT_EQ(found->getToken(), QStringLiteral("1234"));
    EXPECT_EQ(found->getSupportFile(), QStringLiteral("Runtime/Support/Apple.dsx"));
    // This covers the misses too. A text that is no guid must give an empty list without a failed
    // statement on the server.
    EXPECT_TRUE(shared->capture().hostMessages().isEmpty()) << shared->capture().dump();
}

// ---- Content links ---------------------------------------------------------------

TEST_F(ProductTable, ContentIsLinkedOncePerItemAndListedInOrder)
{
    VkCMSSharedPointer<VkDBProductTable> product = storeProduct(QStringLiteral("Barn"));
    // The roof is stored and linked before the door. The listings below show the door first, so
    // they must be sorted and not just follow the row ids.
    VkCMSSharedPointer<VkDBContentTable> roof = storeContent(QStringLiteral("Props/Barn"), QStringLiteral("roof.duf"));
    VkCMSSharedPointer<VkDBContentTable> door = storeContent(QStringLiteral("Props/Barn"), QStringLiteral("door.duf"));
    // This item is stored but never linked. Its file cart.duf must not appear in the product's
    // files, and removing it must answer false.
    VkCMSSharedPointer<VkDBContentTable> other = storeContent(QStringLiteral("Props"), QStringLiteral("cart.duf"));
    storeFile(roof.data(), QStringLiteral("roof.duf"));
    // A second file for the same item. The roof then counts once among the items and twice among
    // the files.
    storeFile(roof.data(), QStringLiteral("roof.png"));
    VkCMSSharedPointer<VkDBContentInstanceTable> doorFile = storeFile(door.data(), QStringLiteral("door.duf"));
    storeFile(other.data(), QStringLiteral("cart.duf"));

    EXPECT_TRUE(product->addContent(roof.data(), true));
    // A file row that was never fetched holds its item as an id only.
    VkCMSSharedPointer<VkDBContentInstanceTable> doorStub(new VkDBContentInstanceTable);
    // Only the id is set, so addContent has to look up the stored file row to get to the door
    // item.
    doorStub->setRowID(doorFile->getRowID());
    EXPECT_TRUE(product->addContent(doorStub.data(), false));
    // Linking again keeps the stored link and its flag.
    EXPECT_TRUE(product->addContent(roof.data(), false));
    // Three adds leave two links. The roof keeps true from its first add although the last one
    // asked for false.
    EXPECT_EQ(links(), (QStringList{QStringLiteral("door.duf|Barn|false"), QStringLiteral("roof.duf|Barn|true")}));

    EXPECT_EQ(contentNames(product->getContent()),
              (QStringList{QStringLiteral("Props/Barn/door.duf"), QStringLiteral("Props/Barn/roof.duf")}));
    // The list has every file of the linked items, so two items give three files.
    EXPECT_EQ(fileNames(product->getContentInstances()),
              (QStringList{QStringLiteral("door.duf"), QStringLiteral("roof.duf"), QStringLiteral("roof.png")}));

    // A file stands for its item here: the link that goes is the one between the product and the
    // door item, and the file row itself is not what is removed.
    EXPECT_TRUE(product->removeContent(doorFile.data()));
    EXPECT_FALSE(product->removeContent(doorFile.data())) << "there was no link left to remove";
    EXPECT_FALSE(product->removeContent(other.data())) << "the item was never linked";
    EXPECT_EQ(links(), QStringList{QStringLiteral("roof.duf|Barn|true")});
    EXPECT_TRUE(shared->capture().hostMessages().isEmpty()) << shared->capture().dump();
}

TEST_F(ProductTable, ContentLinksNeedStoredRowsOnBothSides)
{
    VkCMSSharedPointer<VkDBProductTable> product = storeProduct(QStringLiteral("Barn"));
    VkCMSSharedPointer<VkDBContentTable> stored = storeContent(QStringLiteral("Props"), QStringLiteral("cart.duf"));
    VkCMSSharedPointer<VkDBContentTable> unsaved(new VkDBContentTable);
    VkCMSSharedPointer<VkDBContentInstanceTable> unsavedFile(new VkDBContentInstanceTable);
    VkCMSSharedPointer<VkDBContentInstanceTable> fileWithoutItem(new VkDBContentInstanceTable);
    fileWithoutItem->setFilename(QStringLiteral("loose.png"));
    // Unlike unsavedFile this row is stored and has an id, but it leads to no item, so there is
    // still nothing to link.
    ASSERT_TRUE(fileWithoutItem->insert());
    VkCMSSharedPointer<VkDBProductTable> unsavedProduct(new VkDBProductTable);

    // Both overloads take a pointer, so a bare nullptr would be ambiguous. The casts choose the
    // content item and then the content file.
    EXPECT_FALSE(product->addContent(static_cast<VkDBContentTable*>(nullptr), false));
    EXPECT_FALSE(product->addContent(static_cast<VkDBContentInstanceTable*>(nullptr), false));
    EXPECT_FALSE(product->addContent(unsaved.data(), false));
    EXPECT_FALSE(product->addContent(unsavedFile.data(), false));
    EXPECT_FALSE(product->addContent(fileWithoutItem.data(), false));
    // From here on it is the product that has no row. Links cannot be added or removed, and the
    // listings answer empty.
    EXPECT_FALSE(unsavedProduct->addContent(stored.data(), false));
    EXPECT_FALSE(unsavedProduct->removeContent(stored.data()));
    EXPECT_TRUE(unsavedProduct->getContent().isEmpty());
    EXPECT_TRUE(unsavedProduct->getContentInstances().isEmpty());
    // The refused calls must leave nothing behind, whichever side was missing.
    EXPECT_TRUE(links().isEmpty());
}

TEST_F(ProductTable, ALinkNeverTakesTheCallersLastReference)
{
    // Rows on the stack, which no shared pointer may ever release.
    VkDBProductTable product;
    // The count of a row on the stack starts at zero. A counted pointer that took a reference and
    // let it go would reach zero again and delete memory that was never allocated with new.
    product.setProductName(QStringLiteral("Barn"));
    product.setUuid(QUuid::createUuid());
    ASSERT_TRUE(product.insert());
    VkDBContentTable content;
    content.setOriginalFilename(QStringLiteral("roof.duf"));
    ASSERT_TRUE(content.insert());

    EXPECT_TRUE(product.addContent(&content, false));
    // Zero here means that the references taken for the link were given back without deleting the
    // row. Both ends are checked, since the link refers to both.
    EXPECT_EQ(product.getRefCount(), 0);
    EXPECT_EQ(content.getRefCount(), 0);
    // Removing has to find the link and refer to its ends once more, so the counts are checked a
    // second time.
    EXPECT_TRUE(product.removeContent(&content));
    EXPECT_EQ(product.getRefCount(), 0);
    EXPECT_EQ(content.getRefCount(), 0);
}

TEST_F(ProductTable, ContentIsLinkedOnceWithoutTheFindOrCreateFeature)
{
    // Forwards to the shared database but without the find-or-create extension, so linking must
    // take its other route. It is declared before the product, which keeps a pointer to it and so
    // must be destroyed first.
    ForwardingDatabase plain(shared->db(), {IVkObjectDatabase::FindOrCreateExtension});
    VkCMSSharedPointer<VkDBProductTable> product = storeProduct(QStringLiteral("Barn"));
    // Set after the product was stored, so only the work with links goes through the reduced
    // database. The content items are stored as usual.
    product->setDB(&plain);
    VkCMSSharedPointer<VkDBContentTable> roof = storeContent(QStringLiteral("Props"), QStringLiteral("roof.duf"));
    VkCMSSharedPointer<VkDBContentTable> door = storeContent(QStringLiteral("Props"), QStringLiteral("door.duf"));

    EXPECT_TRUE(product->addContent(roof.data(), true));
    // Without the extension the pair has to be looked up before it is inserted. The answers and
    // the stored flags must be the same as with it.
    EXPECT_TRUE(product->addContent(roof.data(), false));
    EXPECT_TRUE(product->addContent(door.data(), false));
    EXPECT_EQ(links(), (QStringList{QStringLiteral("door.duf|Barn|false"), QStringLiteral("roof.duf|Barn|true")}));
    EXPECT_TRUE(product->removeContent(roof.data()));
    EXPECT_FALSE(product->removeContent(roof.data()));
    EXPECT_EQ(links(), QStringList{QStringLiteral("door.duf|Barn|false")});
    EXPECT_TRUE(shared->capture().hostMessages().isEmpty()) << shared->capture().dump();
}

TEST_F(ProductTable, RemovingAProductRemovesItsLinksAndKeepsItsContent)
{
    VkCMSSharedPointer<VkDBProductTable> barn = storeProduct(QStringLiteral("Barn"));
    VkCMSSharedPointer<VkDBProductTable> cart = storeProduct(QStringLiteral("Cart"));
    // Both products link to the same item. Removing Barn must take its own link, but neither the
    // item nor the link from Cart.
    VkCMSSharedPointer<VkDBContentTable> wheel = storeContent(QStringLiteral("Props"), QStringLiteral("wheel.duf"));
    ASSERT_TRUE(barn->addContent(wheel.data(), true));
    ASSERT_TRUE(cart->addContent(wheel.data(), true));

    EXPECT_TRUE(barn->removeObj()) << shared->capture().dump();
    EXPECT_EQ(links(), QStringList{QStringLiteral("wheel.duf|Cart|true")});
    EXPECT_EQ(sql(QStringLiteral(R"(SELECT "fldProductName" FROM "tblProduct";)")), QStringList{QStringLiteral("Cart")});
    EXPECT_EQ(sql(QStringLiteral(R"(SELECT "fldOriginalFilename" FROM "tblContent";)")),
              QStringList{QStringLiteral("wheel.duf")});
    // The object outlives its row, so a second call is possible. It has to answer false instead of
    // reporting success for a delete that hit nothing.
    EXPECT_FALSE(barn->removeObj()) << "a removed product has nothing left to remove";
}

// ---- First letters ---------------------------------------------------------------

TEST_F(ProductTable, FirstLettersFollowTheNormalizedNames)
{
    // A leading article or quote does not count: "The Barn" goes under B, "an Owl" under O and the
    // quoted Oak under O. Theatre stays under T, because its first three letters are not a
    // separate word.
    storeProduct(QStringLiteral("The Barn"));
    storeProduct(QStringLiteral("an Owl"));
    storeProduct(QStringLiteral("Apple"));
    storeProduct(QStringLiteral("\"Oak\" Chest"));
    storeProduct(QStringLiteral("Theatre"));

    // Five products give four letters: O stands for two of them and is listed once. The letters
    // are in upper case and sorted.
    EXPECT_EQ(texts(VkDBProductTable::getAllProductFirstLetters()),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("O"), QStringLiteral("T")}));

    // The letter may be given in either case. One with no products and a null QChar both give an
    // empty list, not an error.
    const struct
    {
        QChar letter;
        QStringList expected;
    } cases[] = {
        {QLatin1Char('A'), {QStringLiteral("Apple")}},
        {QLatin1Char('a'), {QStringLiteral("Apple")}},
        {QLatin1Char('o'), {QStringLiteral("\"Oak\" Chest"), QStringLiteral("an Owl")}},
        {QLatin1Char('B'), {QStringLiteral("The Barn")}},
        {QLatin1Char('T'), {QStringLiteral("Theatre")}},
        {QLatin1Char('Z'), {}},
        {QChar(), {}},
    };
    // The names are compared unsorted, so the order within a letter is tested as well: under O the
    // Oak chest comes before the owl.
    for (const auto& c : cases)
        EXPECT_EQ(productNames(VkDBProductTable::getProductsWithFirstLetter(c.letter)), c.expected)
            << "letter [" << QString(c.letter).toStdString() << "]";
    EXPECT_TRUE(shared->capture().hostMessages().isEmpty()) << shared->capture().dump();
}

// ---- Product URLs ----------------------------------------------------------------

TEST(ProductUrl, TheTokenReplacesThePlaceholderPercentEncoded)
{
    const QString defaultUrl = VkDBStoreTable::s_vokaSiteURL;
    const QString defaultToken = VkDBStoreTable::s_vokaReplaceToken;
    QString defaultFor12345 = defaultUrl;
    // A plain replacement is enough for the expected text, because digits are not changed by
    // percent encoding.
    defaultFor12345.replace(defaultToken, QStringLiteral("12345"));
    const struct
    {
        QString urlTemplate;
        // Every occurrence is replaced, so "@" in the path and in the query both become 7. The
        // match is case-sensitive: with "ID" as placeholder, "id=ID&lang=id" turns into
        // "id=7&lang=id".
        QString placeholder;
        // Characters with a meaning in a URL are encoded, so the token stays one value: "a b&c"
        // gives "a%20b%26c". Others are encoded as UTF-8 bytes, so "Ö" becomes "%C3%96". In "x@y"
        // the token contains the placeholder, which becomes %40 and is not replaced again.
        QString token;
        // An empty template or an empty placeholder gives an empty URL. An empty token does not:
        // the placeholder is cut out and "id=" is left at the end.
        QString expected;
    } cases[] = {
        {defaultUrl, defaultToken, QStringLiteral("12345"), defaultFor12345},
        {QStringLiteral("https://s.example/item?id=@"), QStringLiteral("@"), QStringLiteral("a b&c=d#e/f?g"),
         QStringLiteral("https://s.example/item?id=a%20b%26c%3Dd%23e%2Ff%3Fg")},
        {QStringLiteral("https://s.example/item?id=@"), QStringLiteral("@"), QStringLiteral("Öl-100%"),
         QStringLiteral("https://s.example/item?id=%C3%96l-100%25")},
        {QStringLiteral("https://s.example/item?id=@"), QStringLiteral("@"), QStringLiteral("x@y"),
         QStringLiteral("https://s.example/item?id=x%40y")},
        {QStringLiteral("https://s.example/@/page?id=@"), QStringLiteral("@"), QStringLiteral("7"),
         QStringLiteral("https://s.example/7/page?id=7")},
        {QStringLiteral("https://s.example/item?id=ID&lang=id"), QStringLiteral("ID"), QStringLiteral("7"),
         QStringLiteral("https://s.example/item?id=7&lang=id")},
        {QStringLiteral("https://s.example/item?id=@"), QStringLiteral("@"), QString(),
         QStringLiteral("https://s.example/item?id=")},
        {QString(), QStringLiteral("@"), QStringLiteral("7"), QString()},
        {QStringLiteral("https://s.example/item?id=@"), QString(), QStringLiteral("7"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buildProductUrl(c.urlTemplate, c.placeholder, c.token), c.expected)
            << c.urlTemplate.toStdString() << " with [" << c.placeholder.toStdString() << "] -> ["
            << c.token.toStdString() << "]";
}

TEST_F(ProductTable, ProductUrlFollowsTheTemplateOfItsStoreInTheRegistry)
{
    // The product is never stored. The URL needs just its token and site id, and the template
    // comes from the row of the store with that site id.
    VkDBProductTable product;
    product.setToken(QStringLiteral("a b&c"));
    product.setSiteID(QStringLiteral("No Such Store"));
    EXPECT_EQ(product.getProductURL(), QString()) << "a store the registry does not know gives no URL";

    product.setSiteID(VkDBStoreTable::s_vokaSiteID);
    QString expected = VkDBStoreTable::s_vokaSiteURL;
    // The encoded token is written out by hand, so the test does not lean on the encoding it is
    // meant to check.
    expected.replace(VkDBStoreTable::s_vokaReplaceToken, QStringLiteral("a%20b%26c"));
    EXPECT_EQ(product.getProductURL(), expected) << shared->capture().dump();
}

// ---- Rows without a database -----------------------------------------------------

TEST(ProductWithoutDatabase, EveryOperationAnswersEmpty)
{
    VkDBProductTable product;
    product.setDB(nullptr);
    // Both rows get an id, so they look stored. The empty answers must then come from the missing
    // database and not from the check for unstored rows.
    product.setRowID(3);
    VkDBContentTable content;
    content.setDB(nullptr);
    content.setRowID(4);
    EXPECT_TRUE(product.fetchByName(QStringLiteral("Barn")).isEmpty());
    EXPECT_TRUE(product.fetchByGuid(someGuid).isEmpty());
    EXPECT_TRUE(product.fetchByNameAndSite(QStringLiteral("Barn"), QStringLiteral("S")).isEmpty());
    EXPECT_TRUE(product.fetchBySiteAndToken(QStringLiteral("S"), QStringLiteral("1")).isEmpty());
    EXPECT_TRUE(product.fetchBySupportFile(QStringLiteral("a/b")).isEmpty());
    // Nothing can be created without a database, so the answer is a null pointer and not an
    // unstored product.
    EXPECT_TRUE(product.findOrCreate(QStringLiteral("Barn"), QStringLiteral("S"), true, someGuid).isNull());
    EXPECT_TRUE(product.findOrCreate(someGuid, true).isNull());
    EXPECT_TRUE(product.getContent().isEmpty());
    EXPECT_TRUE(product.getContentInstances().isEmpty());
    EXPECT_FALSE(product.addContent(&content, true));
    EXPECT_FALSE(product.removeContent(&content));
    EXPECT_FALSE(product.removeObj());
    // These two are static, so setDB(nullptr) on the product does not reach them. They answer
    // empty because no database is registered once the suite above has been torn down.
    EXPECT_TRUE(VkDBProductTable::getAllProductFirstLetters().isEmpty());
    EXPECT_TRUE(VkDBProductTable::getProductsWithFirstLetter(QLatin1Char('A')).isEmpty());
    EXPECT_EQ(product.getProductURL(), QString());

    VkDBStoreTable store;
    // Stores follow the same rule. Even the default store is not found, because it is a row in the
    // table and not a value built into the lookup.
    store.setDB(nullptr);
    EXPECT_TRUE(store.getStores().isEmpty());
    EXPECT_TRUE(store.findStore(VkDBStoreTable::s_vokaSiteID).isNull());
}
