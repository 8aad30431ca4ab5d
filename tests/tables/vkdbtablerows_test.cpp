// The table classes as rows in memory: accessors and their changed-marking rules, and
// the copy constructors.

#include "contentschema.h"
#include "recordingdatabase.h"
#include "vkdbbasepathtable.h"
#include "vkdbcategoriescontenttable.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbcontentcontenttable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcontenttable.h"
#include "vkdbdescriptiontable.h"
#include "vkdbkeywordtable.h"
#include "vkdbnotestable.h"
#include "vkdbproductcontenttable.h"
#include "vkdbproducttable.h"
#include "vkdbrootcategoriestable.h"
#include "vkdbsceneidtable.h"
#include "vkdbstoretable.h"
#include "vkdbtypetable.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace
{
// Tests the table classes as plain objects, with a recording database where a row needs one. Two
// lists of accessors wrap the setters and getters in functions on VkDBObjectBase, so one loop can
// put many classes through the same steps. What they mostly watch is the changed mark: a test
// clears it with setToStateUnChanged, calls a setter and asks getIsDirty. Clones must own their
// columns and release their links. Copies are checked for which links they share, which they copy
// in depth and which flags they take over.
QVariantList columnValues(VkDBObjectBase* row)
{
    QVariantList values;
    for (const VkTableField* column : row->getColumnInfo())
        values << column->toVariant();
    return values;
}

// A value setter and its getter. `first` differs from a new row's value, `second` from
// `first` (for texts only in case, which must count as a change).
struct ValueAccessor
{
    const char* name;
    // The one column the setter may write. The test finds its position in the row by this name and
    // expects all others to stay as they were.
    const char* column;
    // Answers a new row that nobody owns yet, so the caller has to put it into a shared pointer at
    // once.
    std::function<VkDBObjectBase*()> make;
    std::function<void(VkDBObjectBase*, const QVariant&)> set;
    std::function<QVariant(VkDBObjectBase*)> get;
    QVariant first;
    QVariant second;
};

// Builds one list entry from names: Hide becomes setHide and getHide, and the class name goes into
// the label. The casts down to Class hold only because make builds that very class, so the
// functions of one entry must not be used on rows of another. Both values travel as QVariant,
// which is why Type has to match what the accessor handles.
#define VALUE_ACCESSOR(Class, Column, Accessor, Type, First, Second)                                \
    ValueAccessor                                                                                   \
    {                                                                                               \
        #Class "::set" #Accessor, #Column, [] { return static_cast<VkDBObjectBase*>(new Class); },  \
            [](VkDBObjectBase* row, const QVariant& v) { static_cast<Class*>(row)->set##Accessor(v.value<Type>()); }, \
            [](VkDBObjectBase* row) { return QVariant::fromValue<Type>(static_cast<Class*>(row)->get##Accessor()); }, \
            QVariant::fromValue<Type>(First), QVariant::fromValue<Type>(Second)                     \
    }
#define TEXT_ACCESSOR(Class, Column, Accessor) \
    VALUE_ACCESSOR(Class, Column, Accessor, QString, QStringLiteral("Chair"), QStringLiteral("chair"))
// True has to come first. Flags of a new row are false, and the first value must differ from that
// to count as a change.
#define FLAG_ACCESSOR(Class, Column, Accessor) VALUE_ACCESSOR(Class, Column, Accessor, bool, true, false)
// 12 and -3 both fit into eight bits. The columns that keep no more than that hand them back
// unaltered, and their narrowing is left to a test of its own.
#define NUMBER_ACCESSOR(Class, Column, Accessor, Type) VALUE_ACCESSOR(Class, Column, Accessor, Type, 12, -3)

// The two ids differ in their last digit alone, so a setter that compared only part of the value
// would miss the change.
const QUuid someUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
const QUuid otherUuid("{6f9619ff-8b86-d011-b42d-00c04fc964fe}");
// Given in UTC and in whole seconds, so neither the time zone of the machine nor a rounding of
// fractions enters. The second value is just one second later.
const QDateTime someTime = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);

// One entry per value setter. Names such as fldIsVendor occur in many classes, so a column is
// looked up in the entry's own row and never by a fixed position.
const ValueAccessor valueAccessors[] = {
    TEXT_ACCESSOR(VkDBCompatibilityBaseTable, fldCompatibilityBase, CompatibilityBase),
    FLAG_ACCESSOR(VkDBCompatibilityBaseTable, fldIsFilter, IsFilter),
    FLAG_ACCESSOR(VkDBCompatibilityBaseTable, fldIsVendor, IsVendor),
    TEXT_ACCESSOR(VkDBTypeTable, fldType, Type),
    FLAG_ACCESSOR(VkDBTypeTable, fldDefaultLoad, DefaultLoad),
    TEXT_ACCESSOR(VkDBNotesTable, fldNotes, Notes),
    TEXT_ACCESSOR(VkDBDescriptionTable, fldDescription, Description),
    FLAG_ACCESSOR(VkDBDescriptionTable, fldIsVendor, IsVendor),
    TEXT_ACCESSOR(VkDBContentTable, fldOriginalFilename, OriginalFilename),
    TEXT_ACCESSOR(VkDBContentTable, fldOriginalPath, OriginalPath),
    NUMBER_ACCESSOR(VkDBContentTable, fldContentType, ContentType, qint64),
    FLAG_ACCESSOR(VkDBContentTable, fldNewContent, NewContent),
    NUMBER_ACCESSOR(VkDBContentTable, fldAudience, Audience, int),
    FLAG_ACCESSOR(VkDBContentTable, fldHide, Hide),
    FLAG_ACCESSOR(VkDBContentTable, fldIsVendor, IsVendor),
    NUMBER_ACCESSOR(VkDBContentTable, fldPoserType, PoserType, int),
    NUMBER_ACCESSOR(VkDBContentTable, fldVormaType, VormaType, int),
    FLAG_ACCESSOR(VkDBCategoriesTable, fldIsVendor, IsVendor),
    FLAG_ACCESSOR(VkDBCategoriesTable, fldIsUnassigned, IsUnassigned),
    NUMBER_ACCESSOR(VkDBCategoriesTable, fldNewCount, NewCount, int),
    TEXT_ACCESSOR(VkDBCategoriesTable, fldCategoryName, CategoryName),
    TEXT_ACCESSOR(VkDBProductTable, fldProductName, ProductName),
    TEXT_ACCESSOR(VkDBProductTable, fldSiteID, SiteID),
    TEXT_ACCESSOR(VkDBProductTable, fldToken, Token),
    TEXT_ACCESSOR(VkDBProductTable, fldSupportFile, SupportFile),
    TEXT_ACCESSOR(VkDBProductTable, fldArtists, Artists),
    TEXT_ACCESSOR(VkDBProductTable, fldDescription, Description),
    VALUE_ACCESSOR(VkDBProductTable, fldGuid, Uuid, QUuid, someUuid, otherUuid),
    VALUE_ACCESSOR(VkDBProductTable, fldLastUpdate, LastUpdate, QDateTime, someTime, someTime.addSecs(1)),
    FLAG_ACCESSOR(VkDBProductTable, fldHide, Hide),
    FLAG_ACCESSOR(VkDBProductTable, fldIsVendor, IsVendor),
    FLAG_ACCESSOR(VkDBProductTable, fldIsMiniMeta, IsMiniMeta),
    TEXT_ACCESSOR(VkDBStoreTable, fldSiteID, SiteID),
    TEXT_ACCESSOR(VkDBStoreTable, fldToken, Token),
    TEXT_ACCESSOR(VkDBStoreTable, fldUrl, Url),
    TEXT_ACCESSOR(VkDBKeywordTable, fldKeyword, Keyword),
    FLAG_ACCESSOR(VkDBSceneIDTable, fldIsVendor, IsVendor),
    TEXT_ACCESSOR(VkDBSceneIDTable, fldAssetUri, AssetUri),
    TEXT_ACCESSOR(VkDBBasePathTable, fldBasePath, BasePath),
    TEXT_ACCESSOR(VkDBRootCategoriesTable, fldCategory, Category),
    FLAG_ACCESSOR(VkDBContentCompatibilityBaseTable, fldIsVendor, IsVendor),
    FLAG_ACCESSOR(VkDBProductContentTable, fldIsVendor, IsVendor),
    FLAG_ACCESSOR(VkDBCategoriesContentTable, fldIsVendor, IsVendor),
    FLAG_ACCESSOR(VkDBContentKeywordTable, fldIsVendor, IsVendor),
    FLAG_ACCESSOR(VkDBContentContentTable, fldIsVendor, IsVendor),
    NUMBER_ACCESSOR(VkDBContentFoldersTable, fldBasePathID, BasePathID, qint64),
    NUMBER_ACCESSOR(VkDBContentFoldersTable, fldNewCount, NewCount, int),
    TEXT_ACCESSOR(VkDBContentFoldersTable, fldContentFolderName, ContentFolderName),
    TEXT_ACCESSOR(VkDBContentInstanceTable, fldFilename, Filename),
    FLAG_ACCESSOR(VkDBContentInstanceTable, fldPriority, Priority),
    FLAG_ACCESSOR(VkDBContentInstanceTable, fldNewContent, NewContent),
};

// An object-link setter and its getter; `make` builds the row, `target` a target row.
struct LinkAccessor
{
    const char* name;
    const char* column;
    std::function<VkDBObjectBase*()> make;
    // Makes a row of the class the link points to, again without an owner.
    std::function<VkDBObjectBase*()> target;
    // Takes a null target too, which clears the link.
    std::function<void(VkDBObjectBase*, VkDBObjectBase*)> set;
    std::function<VkDBObjectBase*(VkDBObjectBase*)> get;
};

// Setter and Getter are separate because some links can be set under two names. On
// VkDBProductContentTable, setAssociation writes fldProduct, which is read back with getProduct.
#define LINK_ACCESSOR(Class, Column, Setter, Getter, Target)                                        \
    LinkAccessor                                                                                    \
    {                                                                                               \
        #Class "::set" #Setter, #Column, [] { return static_cast<VkDBObjectBase*>(new Class); },    \
            [] { return static_cast<VkDBObjectBase*>(new Target); },                                \
            [](VkDBObjectBase* row, VkDBObjectBase* target) {                                       \
                static_cast<Class*>(row)->set##Setter(tableCast<Target>(target));                   \
            },                                                                                      \
            [](VkDBObjectBase* row) -> VkDBObjectBase* { return static_cast<Class*>(row)->get##Getter(); } \
    }

// For the compatibility base, product and category links of a content item, Association is a
// second name for the same column. For keywords and for content linked to content, fldAssociation
// is a column of its own.
const LinkAccessor linkAccessors[] = {
    LINK_ACCESSOR(VkDBCompatibilityBaseTable, fldCompatibilityBaseParent, CompatibilityBaseParent,
                  CompatibilityBaseParent, VkDBCompatibilityBaseTable),
    LINK_ACCESSOR(VkDBContentTable, fldDescriptionPtr, DescriptionPtr, DescriptionPtr, VkDBDescriptionTable),
    LINK_ACCESSOR(VkDBContentTable, fldNotesPtr, NotesPtr, NotesPtr, VkDBNotesTable),
    LINK_ACCESSOR(VkDBContentTable, fldCompatibilityBase, CompatibilityBase, CompatibilityBase,
                  VkDBCompatibilityBaseTable),
    LINK_ACCESSOR(VkDBCategoriesTable, fldCategoryParent, CategoryParent, CategoryParent, VkDBCategoriesTable),
    LINK_ACCESSOR(VkDBSceneIDTable, fldCompatibilityBase, CompatibilityBase, CompatibilityBase,
                  VkDBCompatibilityBaseTable),
    LINK_ACCESSOR(VkDBContentCompatibilityBaseTable, fldContent, Content, Content, VkDBContentTable),
    LINK_ACCESSOR(VkDBContentCompatibilityBaseTable, fldCompatibilityBase, CompatibilityBase, CompatibilityBase,
                  VkDBCompatibilityBaseTable),
    LINK_ACCESSOR(VkDBContentCompatibilityBaseTable, fldCompatibilityBase, Association, CompatibilityBase,
                  VkDBCompatibilityBaseTable),
    LINK_ACCESSOR(VkDBProductContentTable, fldContent, Content, Content, VkDBContentTable),
    LINK_ACCESSOR(VkDBProductContentTable, fldProduct, Product, Product, VkDBProductTable),
    LINK_ACCESSOR(VkDBProductContentTable, fldProduct, Association, Product, VkDBProductTable),
    LINK_ACCESSOR(VkDBCategoriesContentTable, fldContent, Content, Content, VkDBContentTable),
    LINK_ACCESSOR(VkDBCategoriesContentTable, fldCategory, Category, Category, VkDBCategoriesTable),
    LINK_ACCESSOR(VkDBCategoriesContentTable, fldCategory, Association, Category, VkDBCategoriesTable),
    LINK_ACCESSOR(VkDBContentKeywordTable, fldContent, Content, Content, VkDBContentTable),
    LINK_ACCESSOR(VkDBContentKeywordTable, fldAssociation, Association, Association, VkDBKeywordTable),
    LINK_ACCESSOR(VkDBContentContentTable, fldContent, Content, Content, VkDBContentTable),
    LINK_ACCESSOR(VkDBContentContentTable, fldAssociation, Association, Association, VkDBContentTable),
    LINK_ACCESSOR(VkDBContentFoldersTable, fldContentFolderParent, ContentFolderParent, ContentFolderParent,
                  VkDBContentFoldersTable),
    LINK_ACCESSOR(VkDBContentInstanceTable, fldContent, Content, Content, VkDBContentTable),
    LINK_ACCESSOR(VkDBContentInstanceTable, fldContentFolder, ContentFolder, ContentFolder,
                  VkDBContentFoldersTable),
};

// Gives a row an id without storing it. The returned pointer holds the only reference, so the
// counts checked in the tests start from 1.
template <class T>
VkCMSSharedPointer<T> rowWithID(qint64 id)
{
    VkCMSSharedPointer<T> row(new T);
    row->setRowID(id);
    return row;
}
} // namespace

// A table class makes the rows a select reads (its clones) with the record in the row's own
// block: each clone must hold columns of its own, keep what it is given apart from the
// prototype's, and release what it links when it dies.
TEST(TableRows, EveryClassMakesClonesWithColumnsOfTheirOwn)
{
    QList<IVkDBObject*> prototypes = contentSchemaPrototypes();
    // Added by hand to the prototypes the schema hands out, so that this class goes through the
    // same checks.
    prototypes << new VkDBContentContentTable;
    for (IVkDBObject* prototype : prototypes) {
        const VkDBObjectBase* base = prototype->toDBObjectBase();
        {
            const VkDBObjectBasePtr copy(base->clone());
            // A clone may itself be cloned. If it passed on its own column pointers instead of
            // making new ones, only this second generation would show it.
            const VkDBObjectBasePtr copyOfCopy(copy->clone());
            // The lists hold pointers to columns, so comparing the pointers tells whether two rows
            // share a column. Comparing names tells whether the columns stand in the same order.
            const QVector<VkTableField*> own = base->getColumnInfo();
            const QVector<VkTableField*> copied = copy->getColumnInfo();
            const QVector<VkTableField*> copiedAgain = copyOfCopy->getColumnInfo();
            EXPECT_EQ(copy->className(), base->className());
            // Has to stop the test on a difference, because the loop below uses the same index on
            // all three lists.
            ASSERT_EQ(copied.size(), own.size()) << base->className().toStdString();
            ASSERT_EQ(copiedAgain.size(), own.size()) << base->className().toStdString();
            for (int i = 0; i < own.size(); ++i) {
                EXPECT_EQ(copied.at(i)->columnName(), own.at(i)->columnName());
                EXPECT_NE(copied.at(i), own.at(i)) << base->className().toStdString() << " column " << i;
                EXPECT_NE(copied.at(i), copiedAgain.at(i)) << base->className().toStdString() << " column " << i;
            }
        }
        // No shared pointer holds the prototypes here, so each is freed by hand, after the inner
        // block has released its clones.
        prototype->deleteSelf();
    }

    VkDBContentInstanceTable files;
    const VkCMSSharedPointer<VkDBContentTable> item(new VkDBContentTable);
    {
        // The temporary pointer keeps the clone alive until the end of the expression. By then
        // file has a reference of its own.
        const VkCMSSharedPointer<VkDBContentInstanceTable> file(
            tableCast<VkDBContentInstanceTable>(VkDBObjectBasePtr(files.clone())));
        ASSERT_FALSE(file.isNull());
        file->setFilename(QStringLiteral("Chair.vx"));
        file->setContent(item.data());
        // One reference is held by item and one by the clone's link. The count after the block
        // must fall back to 1.
        EXPECT_EQ(item->getRefCount(), 2);
        EXPECT_EQ(files.getFilename(), QString()) << "the clone wrote into the prototype";
        EXPECT_EQ(files.getContent(), nullptr);
    }
    EXPECT_EQ(item->getRefCount(), 1) << "the clone kept its link when it died";
}

TEST(TableRows, ValueSettersChangeOnlyTheirColumnAndMarkOnlyRealChanges)
{
    for (const ValueAccessor& accessor : valueAccessors) {
        SCOPED_TRACE(accessor.name);
        VkDBObjectBasePtr row(accessor.make());
        int index = -1;
        // The position is needed as well as the column, since the snapshots taken below are
        // compared by index.
        ASSERT_NE(row->findColumn(QLatin1String(accessor.column), &index), nullptr);
        // The mark is cleared so that whatever getIsDirty reports afterwards is the work of the
        // setter.
        row->setToStateUnChanged();

        // A snapshot of every column. A setter and getter that both used the wrong column would
        // agree with each other, and only this comparison would expose them.
        const QVariantList before = columnValues(row.data());
        accessor.set(row.data(), accessor.first);
        EXPECT_TRUE(row->getIsDirty()) << "a new value marks the row changed";
        EXPECT_EQ(accessor.get(row.data()), accessor.first);
        const QVariantList after = columnValues(row.data());
        for (int i = 0; i < before.size(); ++i) {
            if (i == index)
                EXPECT_NE(after.at(i), before.at(i)) << "the setter must write " << accessor.column;
            else
                EXPECT_EQ(after.at(i), before.at(i)) << "column " << i << " changed too";
        }

        // Cleared again, because the mark left by the first change would hide one set wrongly by
        // the repeat.
        row->setToStateUnChanged();
        accessor.set(row.data(), accessor.first);
        EXPECT_FALSE(row->getIsDirty()) << "setting the held value changes nothing";

        // No reset is needed before this step, as the row has just been found unchanged.
        accessor.set(row.data(), accessor.second);
        EXPECT_TRUE(row->getIsDirty()) << "expected a change from " << accessor.first.toString().toStdString()
                                       << " to " << accessor.second.toString().toStdString();
        EXPECT_EQ(accessor.get(row.data()), accessor.second);
    }
}

// A link has two sides: its value is the id of the linked row, while what it holds is a reference
// to an object. Each step checks both, for a new link, a repeated one, a replaced one and a
// cleared one.
TEST(TableRows, LinkSettersMarkAChangeOnlyWhenTheLinkedRowIDChanges)
{
    for (const LinkAccessor& accessor : linkAccessors) {
        SCOPED_TRACE(accessor.name);
        VkDBObjectBasePtr row(accessor.make());
        VkTableField* column = row->findColumn(QLatin1String(accessor.column), nullptr);
        ASSERT_NE(column, nullptr);
        VkDBObjectBasePtr five(accessor.target());
        five->setRowID(5);
        // Another object with the same id. It tells a comparison by id, which must see no change,
        // from one by pointer, which would.
        VkDBObjectBasePtr otherFive(accessor.target());
        otherFive->setRowID(5);
        VkDBObjectBasePtr seven(accessor.target());
        seven->setRowID(7);

        row->setToStateUnChanged();
        accessor.set(row.data(), five.data());
        EXPECT_TRUE(row->getIsDirty());
        EXPECT_EQ(accessor.get(row.data()), five.data());
        EXPECT_EQ(column->linkedObject().data(), five.data()) << "the setter must write " << accessor.column;
        EXPECT_EQ(five->getRefCount(), 2) << "the link holds one reference";

        row->setToStateUnChanged();
        accessor.set(row.data(), five.data());
        // Even without a change of value the link must switch to the object given last, so that
        // the getter answers it and the old one can be freed.
        accessor.set(row.data(), otherFive.data());
        EXPECT_FALSE(row->getIsDirty()) << "another row with the same id is the same link value";
        EXPECT_EQ(accessor.get(row.data()), otherFive.data());
        EXPECT_EQ(five->getRefCount(), 1) << "the replaced row is released";

        // The row is still unmarked from the check above, so the mark seen next comes from the
        // change of id from 5 to 7.
        accessor.set(row.data(), seven.data());
        EXPECT_TRUE(row->getIsDirty());

        row->setToStateUnChanged();
        accessor.set(row.data(), nullptr);
        EXPECT_TRUE(row->getIsDirty()) << "clearing a link is a change";
        EXPECT_EQ(accessor.get(row.data()), nullptr);
        // Clearing the link must also give back its reference, which leaves only the one held
        // here.
        EXPECT_EQ(seven->getRefCount(), 1);
    }
}

// The content type is set as a bare number and no row object is involved. A new row holds 0, so
// setting 0 is no change.
TEST(TableRows, IdLinkSettersTreatTheIdAsAValue)
{
    VkDBContentTable content;
    content.setToStateUnChanged();
    content.setContentType(0);
    EXPECT_FALSE(content.getIsDirty());
    content.setContentType(4);
    EXPECT_TRUE(content.getIsDirty());
    // The column answers the id itself as a 64-bit number.
    EXPECT_EQ(content.findColumn(QStringLiteral("fldContentType"), nullptr)->toVariant(), QVariant(qlonglong(4)));
}

TEST(TableRows, EightBitColumnsKeepTheLowEightBitsSignExtended)
{
    struct Case
    {
        int set;
        int held;
    };
    // 300 is 256 + 44, so 44 stays. 128 sets the sign bit and reads as -128, and 255 has all eight
    // bits set and reads as -1. -129 wraps around the other way to 127.
    const Case cases[] = {{300, 44}, {-1, -1}, {127, 127}, {128, -128}, {255, -1}, {-129, 127}};
    for (const Case& c : cases) {
        VkDBContentTable content;
        content.setAudience(c.set);
        content.setPoserType(c.set);
        content.setVormaType(c.set);
        EXPECT_EQ(content.getAudience(), c.held) << "set " << c.set;
        EXPECT_EQ(content.getPoserType(), c.held) << "set " << c.set;
        EXPECT_EQ(content.getVormaType(), c.held) << "set " << c.set;
        // The column, too, must answer the narrowed number and not the one that was given.
        EXPECT_EQ(content.findColumn(QStringLiteral("fldAudience"), nullptr)->toVariant(), QVariant(c.held));
    }

    VkDBContentTable content;
    content.setAudience(300);
    content.setToStateUnChanged();
    // Narrowing happens after the comparison. A value outside -128 to 127 therefore marks the row
    // each time it is set, even though the stored number stays the same.
    content.setAudience(300);
    EXPECT_TRUE(content.getIsDirty()) << "the held 44 is compared with 300 widened, so it counts as a change";
    content.setToStateUnChanged();
    content.setAudience(44);
    EXPECT_FALSE(content.getIsDirty());
}

// Slash and backslash both turn into a dash, so different texts can end up as the same name: "a/b"
// and "a\b" both become "a-b".
TEST(TableRows, CategoryNamesNeverHoldPathSeparators)
{
    VkDBCategoriesTable category;
    category.setCategoryName(QStringLiteral("a/b\\c"));
    EXPECT_EQ(category.getCategoryName(), QStringLiteral("a-b-c"));

    category.setToStateUnChanged();
    category.setCategoryName(QStringLiteral("a-b-c"));
    EXPECT_FALSE(category.getIsDirty());
    // The name held is "a-b-c", which differs from the text given here. The row is marked although
    // its name comes out the same.
    category.setCategoryName(QStringLiteral("a/b\\c"));
    EXPECT_TRUE(category.getIsDirty()) << "the given text is compared before the replacement";
    EXPECT_EQ(category.getCategoryName(), QStringLiteral("a-b-c"));
}

TEST(TableRows, ProductGuidTextIgnoresWhatIsNoUuid)
{
    VkDBProductTable product;
    // A product without a guid answers the null uuid as text, not an empty string.
    EXPECT_EQ(product.getGuid(), QStringLiteral("00000000-0000-0000-0000-000000000000"));

    product.setToStateUnChanged();
    // An empty text, one that cannot be parsed and the null uuid written out. The product holds
    // the null uuid from the start, so it is the flag checked after the loop that shows nothing
    // was marked.
    for (const char* text : {"", "not a uuid", "00000000-0000-0000-0000-000000000000"}) {
        product.setGuid(QLatin1String(text));
        EXPECT_TRUE(product.getUuid().isNull()) << "'" << text << "' must be ignored";
    }
    EXPECT_FALSE(product.getIsDirty());

    // Upper case with braces goes in, lower case without braces comes out. The text of a guid is
    // therefore no exact copy of what was set.
    product.setGuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    EXPECT_EQ(product.getUuid(), someUuid);
    EXPECT_EQ(product.getGuid(), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_TRUE(product.getIsDirty());

    product.setGuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964fe"));
    EXPECT_EQ(product.getUuid(), otherUuid) << "the text may come without braces";
}

// The flag tells a row that was created from one that was found. It is set the same way on all
// four, but the content table answers it under another name than the rest.
TEST(TableRows, ModifyCreatedSetsTheCreatedFlagOfTheFourFindOrCreateTables)
{
    VkDBCategoriesTable category;
    VkDBContentFoldersTable folder;
    VkDBCompatibilityBaseTable base;
    VkDBContentTable content;
    EXPECT_FALSE(category.createdByFind());
    EXPECT_FALSE(folder.createdByFind());
    EXPECT_FALSE(base.createdByFind());
    EXPECT_FALSE(content.createdByCreateFromPath());
    category.setModifyCreated();
    folder.setModifyCreated();
    base.setModifyCreated();
    content.setModifyCreated();
    EXPECT_TRUE(category.createdByFind());
    EXPECT_TRUE(folder.createdByFind());
    EXPECT_TRUE(base.createdByFind());
    EXPECT_TRUE(content.createdByCreateFromPath());
}

// ---- Copies ----------------------------------------------------------------------

namespace
{
// Builds the folders 1, 10 and 11 from the top down, each the parent of the next, and answers the
// lowest, 11. In the first round the parent is still null, so folder 1 has none.
VkCMSSharedPointer<VkDBContentFoldersTable> folderChain(RecordingDatabase* db)
{
    VkCMSSharedPointer<VkDBContentFoldersTable> parent;
    for (qint64 id : {1, 10, 11}) {
        auto folder = rowWithID<VkDBContentFoldersTable>(id);
        folder->setDB(db);
        folder->setContentFolderName(QStringLiteral("folder%1").arg(id));
        folder->setContentFolderParent(parent.data());
        // Comes after the setters, so every folder leaves the loop unchanged. The copy test relies
        // on that for folder 1.
        folder->setToStateUnChanged();
        // From here on the folder lives through this pointer, and once the next round has replaced
        // it, through the link of its child.
        parent = folder;
    }
    // Set after the loop and so on folder 11 alone, which is left changed and with its created
    // flag set.
    parent->setBasePathID(3);
    parent->setNewCount(2);
    parent->setModifyCreated();
    return parent;
}

// Builds base 12 below root 1. The local pointer to the root ends with this function, so
// afterwards the root lives through the link of its child.
VkCMSSharedPointer<VkDBCompatibilityBaseTable> baseChain()
{
    auto root = rowWithID<VkDBCompatibilityBaseTable>(1);
    root->setCompatibilityBase(QStringLiteral("Root"));
    auto base = rowWithID<VkDBCompatibilityBaseTable>(12);
    base->setCompatibilityBase(QStringLiteral("Alpha"));
    base->setIsFilter(true);
    base->setIsVendor(true);
    base->setCompatibilityBaseParent(root.data());
    base->setModifyCreated();
    base->setToStateUnChanged();
    return base;
}
} // namespace

TEST(TableRows, FolderCopyCopiesTheWholeParentChain)
{
    RecordingDatabase db;
    auto source = folderChain(&db);
    // The copy constructor takes a raw pointer, and the source keeps its own references. Only the
    // copy has to be put into a pointer here.
    VkCMSSharedPointer<VkDBContentFoldersTable> copy(new VkDBContentFoldersTable(source.data()));

    EXPECT_EQ(copy->getDB(), &db);
    EXPECT_EQ(copy->getBasePathID(), 3);
    EXPECT_EQ(copy->getNewCount(), 2);
    EXPECT_TRUE(copy->createdByFind()) << "the folder copy keeps its created flag";
    EXPECT_TRUE(copy->getIsDirty()) << "setting the copied parent marks the copy changed";
    VkDBContentFoldersTable* copied = copy.data();
    // Walks both chains in step, from 11 over 10 to 1. The assertion inside stops a copied chain
    // that ends too early, and the check after the loop catches one that is too long.
    for (VkDBContentFoldersTable* original = source.data(); original;
         original = original->getContentFolderParent(), copied = copied->getContentFolderParent()) {
        ASSERT_NE(copied, nullptr);
        EXPECT_NE(copied, original) << "each level is a new row";
        EXPECT_EQ(copied->getRowID(), original->getRowID());
        EXPECT_EQ(copied->getContentFolderName(), original->getContentFolderName());
    }
    EXPECT_EQ(copied, nullptr) << "the copied chain ends where the source's does";

    // Two steps up from 11 is folder 1, which has no parent. Its copy has no link to set and keeps
    // the state folderChain left it in.
    VkCMSSharedPointer<VkDBContentFoldersTable> top(new VkDBContentFoldersTable(
        source->getContentFolderParent()->getContentFolderParent()));
    EXPECT_FALSE(top->getIsDirty()) << "without a parent the source's flags stay";
    EXPECT_TRUE(top->getWasFetched());
}

TEST(TableRows, CompatibilityBaseCopyCopiesTheParentChainButNotTheCreatedFlag)
{
    auto source = baseChain();
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> copy(new VkDBCompatibilityBaseTable(source.data()));
    EXPECT_EQ(copy->getRowID(), 12);
    EXPECT_EQ(copy->getCompatibilityBase(), QStringLiteral("Alpha"));
    EXPECT_TRUE(copy->getIsFilter());
    EXPECT_TRUE(copy->getIsVendor());
    // The created flag belongs to the call that made the row. A folder copy takes it over, but a
    // copy of a base starts without it.
    EXPECT_FALSE(copy->createdByFind());
    ASSERT_NE(copy->getCompatibilityBaseParent(), nullptr);
    // The parent is a row of its own with the values of the root, so a change to the copied chain
    // does not reach the source.
    EXPECT_NE(copy->getCompatibilityBaseParent(), source->getCompatibilityBaseParent());
    EXPECT_EQ(copy->getCompatibilityBaseParent()->getCompatibilityBase(), QStringLiteral("Root"));
}

// Fills every kind of column with a value unlike that of a new row, so one the copy constructor
// left out would show up in the comparison at the end.
TEST(TableRows, ContentCopySharesItsTextsAndCopiesItsCompatibilityBase)
{
    auto description = rowWithID<VkDBDescriptionTable>(4);
    auto notes = rowWithID<VkDBNotesTable>(6);
    auto base = baseChain();
    auto source = rowWithID<VkDBContentTable>(8);
    source->setOriginalFilename(QStringLiteral("chair.voka"));
    source->setOriginalPath(QStringLiteral("Props/Chairs"));
    source->setDescriptionPtr(description.data());
    source->setNotesPtr(notes.data());
    source->setContentType(9);
    source->setCompatibilityBase(base.data());
    source->setNewContent(true);
    source->setAudience(30);
    source->setHide(true);
    source->setIsVendor(true);
    source->setPoserType(2);
    source->setVormaType(1);
    source->setModifyCreated();

    VkCMSSharedPointer<VkDBContentTable> copy(new VkDBContentTable(source.data()));
    EXPECT_EQ(copy->getRowID(), 8);
    EXPECT_EQ(copy->getDescriptionPtr(), description.data()) << "description and notes are shared";
    EXPECT_EQ(copy->getNotesPtr(), notes.data());
    // The three references are the local pointer, the link of the source and the link of the copy.
    // A change to the description is thus seen through both items.
    EXPECT_EQ(description->getRefCount(), 3);
    ASSERT_NE(copy->getCompatibilityBase(), nullptr);
    EXPECT_NE(copy->getCompatibilityBase(), base.data()) << "the compatibility base is copied";
    EXPECT_EQ(copy->getCompatibilityBase()->getRowID(), 12);
    EXPECT_FALSE(copy->createdByCreateFromPath());

    // Every column but the object links holds the source's value.
    for (int i = 0; i < source->getColumnInfo().size(); ++i) {
        // Links are left out because the copied compatibility base is another object than the one
        // in the source. They have been checked one by one above.
        if (!source->getColumn(i)->isObjectLink()) {
            EXPECT_EQ(copy->getFieldValue(i), source->getFieldValue(i)) << "column " << i;
        }
    }
}

// A copied file shares nothing it links to: the folder, the folders above it and the content item
// are all new rows with the old ids.
TEST(TableRows, FileCopyHoldsCopiesOfItsFolderChainAndContentItem)
{
    RecordingDatabase db;
    auto folder = folderChain(&db);
    auto content = rowWithID<VkDBContentTable>(8);
    content->setOriginalFilename(QStringLiteral("chair.voka"));
    auto source = rowWithID<VkDBContentInstanceTable>(20);
    source->setFilename(QStringLiteral("chair.voka"));
    source->setPriority(true);
    source->setNewContent(true);
    source->setContentFolder(folder.data());
    source->setContent(content.data());
    // Clears the marks of the setters above, so that the mark found on the copy must come from
    // linking its new folder and content item.
    source->setToStateUnChanged();

    VkCMSSharedPointer<VkDBContentInstanceTable> copy(new VkDBContentInstanceTable(source.data()));
    EXPECT_EQ(copy->getRowID(), 20);
    EXPECT_EQ(copy->getFilename(), QStringLiteral("chair.voka"));
    EXPECT_TRUE(copy->getPriority());
    EXPECT_TRUE(copy->getNewContent());
    EXPECT_TRUE(copy->getIsDirty()) << "linking the copies marks the copy changed";
    ASSERT_NE(copy->getContentFolder(), nullptr);
    ASSERT_NE(copy->getContent(), nullptr);
    EXPECT_NE(copy->getContentFolder(), folder.data());
    // Looks one level further up, since a copy that made a new folder but kept the old parent
    // would pass the check before.
    EXPECT_NE(copy->getContentFolder()->getContentFolderParent(), folder->getContentFolderParent());
    EXPECT_EQ(copy->getContentFolder()->getRowID(), 11);
    EXPECT_NE(copy->getContent(), content.data());
    EXPECT_EQ(copy->getContent()->getOriginalFilename(), QStringLiteral("chair.voka"));
}

TEST(TableRows, TypeBasePathAndProductCopiesCarryEveryValue)
{
    RecordingDatabase db;
    auto type = rowWithID<VkDBTypeTable>(3);
    type->setDB(&db);
    type->setType(QStringLiteral("Actor/Character"));
    type->setDefaultLoad(true);
    // Type and product are set to unchanged while the base path keeps its changes, so the
    // comparison of the flags below meets both states.
    type->setToStateUnChanged();
    auto basePath = rowWithID<VkDBBasePathTable>(4);
    basePath->setBasePath(QStringLiteral("C:/Content"));
    auto product = rowWithID<VkDBProductTable>(5);
    product->setDB(&db);
    product->setProductName(QStringLiteral("The Barn"));
    product->setSiteID(QStringLiteral("VOKA 3D"));
    product->setToken(QStringLiteral("1234"));
    product->setSupportFile(QStringLiteral("Runtime/Support/barn.dsa"));
    product->setArtists(QStringLiteral("Someone"));
    product->setDescription(QStringLiteral("A barn."));
    product->setUuid(someUuid);
    product->setLastUpdate(someTime);
    product->setHide(true);
    product->setIsVendor(true);
    product->setIsMiniMeta(true);
    product->setToStateUnChanged();

    // Pairs of a source and its copy. The reference count lives in the row, so making another
    // pointer from data() adds a reference and does not create a second owner. The new copies are
    // freed together with the list.
    const std::vector<std::pair<VkDBObjectBasePtr, VkDBObjectBasePtr>> copies = {
        {type.data(), new VkDBTypeTable(type.data())},
        {basePath.data(), new VkDBBasePathTable(basePath.data())},
        {product.data(), new VkDBProductTable(product.data())},
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.first->className().toStdString());
        EXPECT_NE(copy.second.data(), copy.first.data());
        EXPECT_EQ(copy.second->getRowID(), copy.first->getRowID());
        EXPECT_EQ(copy.second->getDB(), copy.first->getDB());
        EXPECT_EQ(copy.second->getIsDirty(), copy.first->getIsDirty());
        EXPECT_EQ(copy.second->getWasFetched(), copy.first->getWasFetched());
        // Compares all columns by value, so a column the copy constructor forgot is found without
        // being named here.
        EXPECT_EQ(columnValues(copy.second.data()), columnValues(copy.first.data()));
    }
    // The loop would also accept two rows that are empty alike. These checks tie the copies to the
    // values set at the start.
    EXPECT_EQ(tableCast<VkDBTypeTable>(copies.at(0).second)->getType(), QStringLiteral("Actor/Character"));
    EXPECT_EQ(tableCast<VkDBProductTable>(copies.at(2).second)->getUuid(), someUuid);
}
