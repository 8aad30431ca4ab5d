// The table classes as the database layer sees them: identity, columns, keys, indexes
// and default rows.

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
#include "vkdbcontentrecords.h"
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
#include <memory>
#include <ostream>

namespace
{
// Type-erased constructor for a row, so that tables of different classes can sit side by side in
// one array. The pointer it returns is owned by the caller, which is why the tests wrap it through
// rowOf() or another owner.
typedef std::function<VkDBObjectBase*()> RowFactory;

// Gives every table class the same function signature: the new T converts to a base pointer, so
// makeRow<T> can be stored in a RowFactory. It needs T to be default constructible, and nothing
// here deletes the row.
template <class T>
VkDBObjectBase* makeRow()
{
    return new T;
}

// ---- Identity --------------------------------------------------------------------

struct Identity
{
    const char* className;
    const char* tableName;
    // One number checked against two answers of the row, type() and tableID(), so the two have to
    // stay equal for every class.
    int type;
    bool scriptable;
    // True for the classes whose "...Ptr" type is expected in Qt's meta type registry because link
    // columns point at them; false means that the name must be absent there. Ten entries are true.
    bool linkTarget;
    RowFactory make;
    // tableCast to this entry's own class behind a common signature, so that any entry's cast can
    // be tried on any entry's row in a loop.
    std::function<VkDBObjectBase*(VkDBObjectBase*)> cast;
};

// Stringizing Class ties the expected class name to the C++ type being built. The tests then
// derive further names from it: "VkDBTypeTable" also yields "VkDBTypeTable*" and
// "VkDBTypeTablePtr". The lambda captures nothing and returns the base pointer, so null from a
// failed cast passes through unchanged.
#define IDENTITY(Class, Table, Code, Scriptable, LinkTarget)                                        \
    Identity                                                                                        \
    {                                                                                               \
        #Class, Table, Code, Scriptable, LinkTarget, makeRow<Class>,                                \
            [](VkDBObjectBase* row) -> VkDBObjectBase* { return tableCast<Class>(row); }            \
    }

// Ordered by type code, which runs from 2 to 21 with 19 not taken. The tests walk only this array
// and schemas(), so a new table class is covered once it has an entry in both. List a class once
// only: the cast test tells entries apart by address and would see a second entry of the same
// class as a foreign one.
const Identity identities[] = {
    IDENTITY(VkDBCategoriesTable, "tblCategories", 2, true, true),
    IDENTITY(VkDBRootCategoriesTable, "tblRootCategories", 3, false, false),
    IDENTITY(VkDBContentFoldersTable, "tblContentFolders", 4, false, true),
    IDENTITY(VkDBContentInstanceTable, "tblContentInstance", 5, true, false),
    IDENTITY(VkDBBasePathTable, "tblBasePath", 6, true, true),
    IDENTITY(VkDBTypeTable, "tblType", 7, true, true),
    IDENTITY(VkDBCompatibilityBaseTable, "tblCompatibilityBase", 8, true, true),
    IDENTITY(VkDBKeywordTable, "tblKeyword", 9, true, true),
    IDENTITY(VkDBContentTable, "tblContent", 10, true, true),
    IDENTITY(VkDBCategoriesContentTable, "tblCategoriesContent", 11, false, false),
    IDENTITY(VkDBContentContentTable, "tblContentContent", 12, false, false),
    IDENTITY(VkDBContentCompatibilityBaseTable, "tblContentCompatibilityBase", 13, false, false),
    IDENTITY(VkDBProductContentTable, "tblProductContent", 14, false, false),
    IDENTITY(VkDBSceneIDTable, "tblSceneID", 15, false, false),
    IDENTITY(VkDBContentKeywordTable, "tblContentKeyword", 16, false, false),
    IDENTITY(VkDBProductTable, "tblProduct", 17, true, true),
    IDENTITY(VkDBStoreTable, "tblStore", 18, true, false),
    IDENTITY(VkDBNotesTable, "tblNotes", 20, false, true),
    IDENTITY(VkDBDescriptionTable, "tblDescription", 21, false, true),
};

// ---- Schema ----------------------------------------------------------------------

// One column as "kind|name|flags|sql type|definition" (kinds: V value, O object link,
// I id link, C computed).
QString describe(const VkTableField* column)
{
    // The order of the questions decides the letter: a computed column reads C whatever it answers
    // to the link questions, and an object link is asked for before an id link. A column that
    // answers no to all three is a plain value.
    const QString kind = column->isComputed()     ? QStringLiteral("C")
                         : column->isObjectLink() ? QStringLiteral("O")
                         : column->isIdLink()     ? QStringLiteral("I")
                                                  : QStringLiteral("V");
    // The parts follow the layout that linkTo(), idLinkTo(), value() and computed() build by hand,
    // so both sides change together. A plain boolean with no flags gives
    // V|fldIsFilter|0|boolean|"fldIsFilter" boolean NOT NULL. A column with an empty definition
    // still keeps the last bar, because join() separates empty items too.
    return QStringList{kind, column->columnName(), QString::number(column->columnFlags()), column->sqlTypeName(),
                       column->columnDefinition()}
        .join(QLatin1Char('|'));
}

// Keeps the order of the columns, so comparing two results also compares order. The entries are
// dereferenced unchecked and must not be null; nameOf() is the variant for a column that may be
// missing.
QStringList namesOf(const QVector<VkTableField*>& columns)
{
    QStringList names;
    for (const VkTableField* column : columns)
        names << column->columnName();
    return names;
}

// Turns "no such column" into an empty string, which compares equal to the {} written in a Schema
// entry. That lets the tests check optional columns without a separate null case.
QString nameOf(const VkTableField* column)
{
    return column ? column->columnName() : QString();
}

// What one table class is expected to report. The entries are filled by position and several
// neighbouring members share a type, so a member added or moved in the middle would shift values
// silently into the wrong place; change all entries with it.
struct Schema
{
    const char* className;
    RowFactory make;
    QStringList columns;
    // Constraints spanning several columns, in order. A column that is unique by itself carries
    // UNIQUE in its own definition instead, so VkDBTypeTable leaves this empty while its findKeys
    // still name fldType.
    QStringList uniques;
    QStringList findKeys;
    // This and the next two names are empty where the row answers null for that column.
    QString listColumn;
    QString parentColumn;
    QString pathRootColumn;
    // It is 10 for the three tree tables, whose root row is written with id 1 where explicit ids
    // are supported, and 1 for the rest. Starting at 10 keeps generated ids clear of that root
    // row.
    int sequenceStart;
    // In column order. In the data below these are the stored columns with flags 2 or 3. Those
    // with flags 6 are left out; they are declared UNIQUE, for which PostgreSQL builds an index
    // anyway. Computed columns are left out whatever their flags.
    QStringList indexedColumns;
};

// Expected text of an object link. The type is bigint, the flags are 3, and there is no NOT NULL,
// so a link may be empty, as ON DELETE SET NULL requires. For fldNotesPtr the result is
// O|fldNotesPtr|3|bigint|"fldNotesPtr" bigint REFERENCES "tblNotes" ("RecID") ON DELETE SET NULL.
QString linkTo(const char* name, const char* table, const char* rule)
{
    // The 3 between the bars is the literal flag value, while %3 at the end is the delete rule.
    // Both places of %1 receive the column name.
    return QStringLiteral("O|%1|3|bigint|\"%1\" bigint REFERENCES \"%2\" (\"RecID\") ON DELETE %3")
        .arg(QLatin1String(name), QLatin1String(table), QLatin1String(rule));
}

// An id link has the same SQL as an object link and differs only in its kind, so just the first
// character is exchanged. This relies on linkTo() starting with the one-letter kind.
QString idLinkTo(const char* name, const char* table, const char* rule)
{
    return linkTo(name, table, rule).replace(0, 1, QStringLiteral("I"));
}

// Clauses are appended straight after the type, so they must bring their own leading space. The
// default makes a column NOT NULL; passing " NOT NULL UNIQUE" for fldType with flags 6 gives
// V|fldType|6|citext|"fldType" citext NOT NULL UNIQUE.
QString value(const char* name, int flags, const char* type, const char* clauses = " NOT NULL")
{
    // The overload of arg() with several arguments takes strings only, so the integer needs a call
    // of its own. Each call fills the lowest marker left, which is why the calls must stay in the
    // order name, flags, type and clauses.
    return QStringLiteral("V|%1|%2|%3|\"%1\" %3%4")
        .arg(QLatin1String(name))
        .arg(flags)
        .arg(QLatin1String(type), QLatin1String(clauses));
}

// Computed columns are expected to have no definition, hence the bar with nothing behind it:
// C|fldAssocLookUp|6|bigint| for a link table. Their expressions are checked separately, through
// staticLookupExpression().
QString computed(const char* name, int flags, const char* type)
{
    return QStringLiteral("C|%1|%2|%3|").arg(QLatin1String(name)).arg(flags).arg(QLatin1String(type));
}

// The five link tables differ only in their second column and its target, so one pattern serves
// them all. Both links cascade: deleting either end deletes the link row and not the other end.
// The pair of links is at once the unique constraint and the find key, and the second column is
// the one offered for lists.
Schema linkTableSchema(const char* className, RowFactory make, const char* second, const char* target)
{
    return {className,
            make,
            {linkTo("fldContent", "tblContent", "CASCADE"), linkTo(second, target, "CASCADE"),
             value("fldIsVendor", 2, "boolean"), computed("fldAssocLookUp", 6, "bigint")},
            {"fldContent", second},
            {"fldContent", second},
            second,
            {},
            {},
            1,
            {"fldContent", second, "fldIsVendor"}};
}

// The content schema, table by table in registration order, the unregistered
// content-to-content links last.
const std::vector<Schema>& schemas()
{
    // Built on the first call and shared by all later ones, so the strings and factories are made
    // once. The order matters beyond readability: the link name test collects names by walking
    // this vector and compares them with a fixed list, so moving an entry means moving its lines
    // there too.
    static const std::vector<Schema> all = {
        {"VkDBCompatibilityBaseTable",
         makeRow<VkDBCompatibilityBaseTable>,
         {value("fldCompatibilityBase", 2, "citext"), value("fldIsFilter", 0, "boolean"),
          value("fldIsVendor", 2, "boolean"),
          linkTo("fldCompatibilityBaseParent", "tblCompatibilityBase", "CASCADE"),
          computed("fldCompatLookUp", 6, "text")},
         {"fldCompatibilityBaseParent", "fldCompatibilityBase"},
         {"fldCompatibilityBaseParent", "fldCompatibilityBase"},
         "fldCompatibilityBase",
         "fldCompatibilityBaseParent",
         {},
         10,
         {"fldCompatibilityBase", "fldIsVendor", "fldCompatibilityBaseParent"}},
        {"VkDBTypeTable",
         makeRow<VkDBTypeTable>,
         {value("fldType", 6, "citext", " NOT NULL UNIQUE"), value("fldDefaultLoad", 2, "boolean")},
         {},
         {"fldType"},
         "fldType",
         {},
         {},
         1,
         {"fldDefaultLoad"}},
        {"VkDBNotesTable", makeRow<VkDBNotesTable>, {value("fldNotes", 16, "text")}, {}, {}, {}, {}, {}, 1, {}},
        {"VkDBDescriptionTable",
         makeRow<VkDBDescriptionTable>,
         {value("fldDescription", 16, "text"), value("fldIsVendor", 2, "boolean")},
         {},
         {},
         {},
         {},
         {},
         1,
         {"fldIsVendor"}},
        {"VkDBContentTable",
         makeRow<VkDBContentTable>,
         {value("fldOriginalFilename", 2, "citext"), value("fldOriginalPath", 2, "citext"),
          linkTo("fldDescriptionPtr", "tblDescription", "SET NULL"), linkTo("fldNotesPtr", "tblNotes", "SET NULL"),
          idLinkTo("fldContentType", "tblType", "SET NULL"),
          linkTo("fldCompatibilityBase", "tblCompatibilityBase", "SET NULL"), value("fldNewContent", 2, "boolean"),
          value("fldAudience", 2, "smallint"), value("fldHide", 0, "boolean"), value("fldIsVendor", 2, "boolean"),
          value("fldPoserType", 2, "smallint"), value("fldVormaType", 2, "smallint"),
          computed("fldPathLookUp", 2, "text")},
         {"fldOriginalFilename", "fldOriginalPath"},
         {"fldOriginalFilename", "fldOriginalPath"},
         {},
         {},
         {},
         1,
         {"fldOriginalFilename", "fldOriginalPath", "fldDescriptionPtr", "fldNotesPtr", "fldContentType",
          "fldCompatibilityBase", "fldNewContent", "fldAudience", "fldIsVendor", "fldPoserType", "fldVormaType"}},
        {"VkDBCategoriesTable",
         makeRow<VkDBCategoriesTable>,
         {value("fldIsVendor", 2, "boolean"), value("fldIsUnassigned", 2, "boolean"),
          value("fldNewCount", 2, "integer"), value("fldCategoryName", 2, "citext"),
          linkTo("fldCategoryParent", "tblCategories", "CASCADE"), computed("fldCategoryLookUp", 6, "text")},
         {"fldCategoryParent", "fldCategoryName"},
         {"fldCategoryParent", "fldCategoryName"},
         "fldCategoryName",
         "fldCategoryParent",
         {},
         10,
         {"fldIsVendor", "fldIsUnassigned", "fldNewCount", "fldCategoryName", "fldCategoryParent"}},
        {"VkDBProductTable",
         makeRow<VkDBProductTable>,
         {value("fldProductName", 2, "citext"), value("fldSiteID", 0, "citext"), value("fldToken", 0, "citext"),
          value("fldSupportFile", 0, "citext"), value("fldArtists", 0, "citext"),
          value("fldDescription", 16, "text"), value("fldGuid", 6, "uuid", " NOT NULL UNIQUE"),
          value("fldLastUpdate", 0, "timestamptz"), value("fldHide", 0, "boolean"),
          value("fldIsVendor", 2, "boolean"), value("fldIsMiniMeta", 2, "boolean"),
          computed("fldNormalizedName", 2, "citext"), computed("fldNormalizedNameFirstLetter", 2, "text")},
         {},
         {"fldGuid"},
         {},
         {},
         {},
         1,
         {"fldProductName", "fldIsVendor", "fldIsMiniMeta"}},
        {"VkDBStoreTable",
         makeRow<VkDBStoreTable>,
         {value("fldSiteID", 6, "citext", " NOT NULL UNIQUE"), value("fldToken", 0, "citext"),
          value("fldUrl", 0, "citext")},
         {},
         {"fldSiteID"},
         {},
         {},
         {},
         1,
         {}},
        {"VkDBKeywordTable",
         makeRow<VkDBKeywordTable>,
         {value("fldKeyword", 6, "citext", " NOT NULL UNIQUE")},
         {},
         {"fldKeyword"},
         "fldKeyword",
         {},
         {},
         1,
         {}},
        {"VkDBSceneIDTable",
         makeRow<VkDBSceneIDTable>,
         {linkTo("fldCompatibilityBase", "tblCompatibilityBase", "CASCADE"), value("fldIsVendor", 2, "boolean"),
          value("fldAssetUri", 6, "citext", " NOT NULL UNIQUE"), computed("fldUriLookUp", 2, "text")},
         {},
         {"fldAssetUri"},
         {},
         {},
         {},
         1,
         {"fldCompatibilityBase", "fldIsVendor"}},
        {"VkDBBasePathTable",
         makeRow<VkDBBasePathTable>,
         {value("fldBasePath", 0, "citext")},
         {},
         {"fldBasePath"},
         "fldBasePath",
         {},
         {},
         1,
         {}},
        {"VkDBRootCategoriesTable",
         makeRow<VkDBRootCategoriesTable>,
         {value("fldCategory", 0, "citext")},
         {},
         {"fldCategory"},
         {},
         {},
         {},
         1,
         {}},
        linkTableSchema("VkDBContentCompatibilityBaseTable", makeRow<VkDBContentCompatibilityBaseTable>,
                        "fldCompatibilityBase", "tblCompatibilityBase"),
        linkTableSchema("VkDBProductContentTable", makeRow<VkDBProductContentTable>, "fldProduct", "tblProduct"),
        linkTableSchema("VkDBCategoriesContentTable", makeRow<VkDBCategoriesContentTable>, "fldCategory",
                        "tblCategories"),
        {"VkDBContentFoldersTable",
         makeRow<VkDBContentFoldersTable>,
         {idLinkTo("fldBasePathID", "tblBasePath", "SET NULL"), value("fldNewCount", 2, "integer"),
          value("fldContentFolderName", 2, "citext"),
          linkTo("fldContentFolderParent", "tblContentFolders", "CASCADE"),
          computed("fldContentFolderLookUp", 2, "text")},
         {"fldContentFolderParent", "fldContentFolderName", "fldBasePathID"},
         {"fldContentFolderParent", "fldContentFolderName", "fldBasePathID"},
         "fldContentFolderName",
         "fldContentFolderParent",
         "fldBasePathID",
         10,
         {"fldBasePathID", "fldNewCount", "fldContentFolderName", "fldContentFolderParent"}},
        {"VkDBContentInstanceTable",
         makeRow<VkDBContentInstanceTable>,
         {value("fldFilename", 2, "citext"), linkTo("fldContent", "tblContent", "CASCADE"),
          value("fldPriority", 0, "boolean", " NOT NULL DEFAULT false"),
          linkTo("fldContentFolder", "tblContentFolders", "CASCADE"),
          value("fldNewContent", 0, "boolean", " NOT NULL DEFAULT false"), computed("fldPathLookUp", 2, "text")},
         {"fldContentFolder", "fldFilename"},
         {"fldContentFolder", "fldFilename"},
         {},
         {},
         {},
         1,
         {"fldFilename", "fldContent", "fldContentFolder"}},
        linkTableSchema("VkDBContentKeywordTable", makeRow<VkDBContentKeywordTable>, "fldAssociation",
                        "tblKeyword"),
        linkTableSchema("VkDBContentContentTable", makeRow<VkDBContentContentTable>, "fldAssociation",
                        "tblContent"),
    };
    return all;
}

// Takes ownership of what the factory returns. The rows start with a reference count of 0, so the
// unique_ptr is the single owner; handing such a row to a counting pointer as well would give it
// two.
std::unique_ptr<VkDBObjectBase> rowOf(const RowFactory& make)
{
    return std::unique_ptr<VkDBObjectBase>(make());
}
} // namespace

TEST(Tables, EveryClassAnswersItsIdentityAndStartsAsANewRow)
{
    for (const Identity& expected : identities) {
        SCOPED_TRACE(expected.className);
        auto row = rowOf(expected.make);
        EXPECT_EQ(row->className(), QLatin1String(expected.className));
        EXPECT_EQ(row->getTableName(), QLatin1String(expected.tableName));
        EXPECT_EQ(row->type(), expected.type);
        // Two separate getters must give the same code.
        EXPECT_EQ(row->tableID(), expected.type);
        EXPECT_EQ(row->isScriptable(), expected.scriptable);
        // The meta type behind the row is that of the raw pointer, hence the star; the "...Ptr"
        // types are a separate registration with its own test.
        EXPECT_EQ(QMetaType::typeName(row->getQMetaTypeId()), QByteArray(expected.className) + "*");
        // State of a row that has never been stored: id 0, dirty because nothing has been written
        // yet, not fetched, and referenced by nobody.
        EXPECT_EQ(row->getRowID(), 0);
        EXPECT_TRUE(row->getIsDirty());
        EXPECT_FALSE(row->getWasFetched());
        EXPECT_EQ(row->getRefCount(), 0);

        // createNew() is called through the base class and returns a bare pointer, which the
        // unique_ptr has to take over. Comparing class names shows that the override of the
        // concrete class answered.
        std::unique_ptr<VkDBObjectBase> made(row->createNew());
        EXPECT_EQ(made->className(), row->className()) << "createNew makes a row of the same class";
        EXPECT_EQ(made->getRefCount(), 0);
    }
}

TEST(Tables, OnlyTheTenLinkTargetsHaveASharedPointerMetaType)
{
    // Each pair asks for the id of one pointer type by two routes, the helper used by columns and
    // Qt's own qMetaTypeId. If they differed, a QVariant filled by a link column could not be read
    // back as the declared Ptr type. A new link target needs a pair here and a true linkTarget
    // above.
    const std::vector<std::pair<int, int>> registeredTwice = {
        {VkColumnDetail::sharedPointerMetaTypeId<VkDBCategoriesTable>(), qMetaTypeId<VkDBCategoriesTablePtr>()},
        {VkColumnDetail::sharedPointerMetaTypeId<VkDBContentFoldersTable>(),
         qMetaTypeId<VkDBContentFoldersTablePtr>()},
        {VkColumnDetail::sharedPointerMetaTypeId<VkDBBasePathTable>(), qMetaTypeId<VkDBBasePathTablePtr>()},
        {VkColumnDetail::sharedPointerMetaTypeId<VkDBTypeTable>(), qMetaTypeId<VkDBTypeTablePtr>()},
        {VkColumnDetail::sharedPointerMetaTypeId<VkDBCompatibilityBaseTable>(),
         qMetaTypeId<VkDBCompatibilityBaseTablePtr>()},
        {VkColumnDetail::sharedPointerMetaTypeId<VkDBKeywordTable>(), qMetaTypeId<VkDBKeywordTablePtr>()},
        {VkColumnDetail::sharedPointerMetaTypeId<VkDBContentTable>(), qMetaTypeId<VkDBContentTablePtr>()},
        {VkColumnDetail::sharedPointerMetaTypeId<VkDBProductTable>(), qMetaTypeId<VkDBProductTablePtr>()},
        {VkColumnDetail::sharedPointerMetaTypeId<VkDBNotesTable>(), qMetaTypeId<VkDBNotesTablePtr>()},
        {VkColumnDetail::sharedPointerMetaTypeId<VkDBDescriptionTable>(), qMetaTypeId<VkDBDescriptionTablePtr>()},
    };
    for (const auto& ids : registeredTwice)
        EXPECT_EQ(ids.first, ids.second) << "the link columns and Q_DECLARE_METATYPE must agree on one id";

    // Looking up a name finds it only after registration. The qMetaTypeId calls above have
    // registered the ten targets by now, so the result doesn't depend on which other tests ran
    // first. For the remaining classes the lookup must come back with UnknownType.
    for (const Identity& expected : identities) {
        SCOPED_TRACE(expected.className);
        const QByteArray ptrName = QByteArray(expected.className) + "Ptr";
        const int id = QMetaType::type(ptrName.constData());
        // Going from name to id and back also catches a missing registration, since an unknown id
        // has no type name to match.
        if (expected.linkTarget)
            EXPECT_EQ(QMetaType::typeName(id), ptrName);
        else
            EXPECT_EQ(id, int(QMetaType::UnknownType)) << ptrName.constData() << " must not be registered";
    }
}

TEST(Tables, AnObjectLinkPutsItsTargetIntoAVariantUnderTheTargetsPtrName)
{
    VkDBContentInstanceTable file;
    // The counting pointer keeps the target alive for the checks; the link is set from the bare
    // pointer inside it.
    VkCMSSharedPointer<VkDBContentTable> content(new VkDBContentTable);
    file.setContent(content.data());
    // Reading through the generic column interface, as code without knowledge of the class would,
    // must still give a variant that holds the target's own Ptr type. value() then returns the
    // same object and not a copy, which the pointer comparison proves.
    const QVariant variant = file.findColumn(QStringLiteral("fldContent"), nullptr)->toVariant();
    EXPECT_STREQ(variant.typeName(), "VkDBContentTablePtr");
    EXPECT_EQ(variant.value<VkDBContentTablePtr>().data(), content.data());
}

TEST(Tables, TableCastAcceptsOnlyItsOwnClass)
{
    // Tries every pairing: 19 classes give 361 casts, of which exactly the 19 on the diagonal may
    // succeed. An unrelated class must yield null, so callers can use the cast as a type test.
    for (const Identity& source : identities) {
        auto row = rowOf(source.make);
        for (const Identity& target : identities) {
            VkDBObjectBase* cast = target.cast(row.get());
            // Compares the addresses of the array entries, which is why both loops must bind by
            // reference; copies would never be equal.
            if (&source == &target)
                EXPECT_EQ(cast, row.get()) << source.className;
            else
                EXPECT_EQ(cast, nullptr) << source.className << " cast to " << target.className;
        }
        // Checked after all casts on this row, so a single reference taken by any of them would
        // show up here.
        EXPECT_EQ(row->getRefCount(), 0) << "a cast takes no reference";
        EXPECT_EQ(source.cast(nullptr), nullptr);
    }
    // The overload for a counted pointer follows the same rules. The count of 1 afterwards is the
    // one held by the local variable alone.
    VkDBObjectBasePtr held(new VkDBKeywordTable);
    EXPECT_EQ(tableCast<VkDBKeywordTable>(held), held.data());
    EXPECT_EQ(tableCast<VkDBContentTable>(held), nullptr);
    EXPECT_EQ(held->getRefCount(), 1);
}

TEST(Tables, ColumnsMatchTheContentSchema)
{
    for (const Schema& schema : schemas()) {
        SCOPED_TRACE(schema.className);
        auto row = rowOf(schema.make);
        QStringList columns;
        // Whole lists are compared, so a missing, additional or reordered column fails just as a
        // wrong type or flag does.
        for (const VkTableField* column : row->getColumnInfo())
            columns << describe(column);
        EXPECT_EQ(columns, schema.columns);
    }
}

TEST(Tables, LinkColumnsAreNamedAfterTheirClassAndColumn)
{
    // "lnkFld" + class name + column name without "fld", for every link column in
    // schema order; every other column has none.
    const QStringList expected = {
        "VkDBCompatibilityBaseTable::fldCompatibilityBaseParent lnkFldVkDBCompatibilityBaseTableCompatibilityBaseParent",
        "VkDBContentTable::fldDescriptionPtr lnkFldVkDBContentTableDescriptionPtr",
        "VkDBContentTable::fldNotesPtr lnkFldVkDBContentTableNotesPtr",
        "VkDBContentTable::fldContentType lnkFldVkDBContentTableContentType",
        "VkDBContentTable::fldCompatibilityBase lnkFldVkDBContentTableCompatibilityBase",
        "VkDBCategoriesTable::fldCategoryParent lnkFldVkDBCategoriesTableCategoryParent",
        "VkDBSceneIDTable::fldCompatibilityBase lnkFldVkDBSceneIDTableCompatibilityBase",
        "VkDBContentCompatibilityBaseTable::fldContent lnkFldVkDBContentCompatibilityBaseTableContent",
        "VkDBContentCompatibilityBaseTable::fldCompatibilityBase lnkFldVkDBContentCompatibilityBaseTableCompatibilityBase",
        "VkDBProductContentTable::fldContent lnkFldVkDBProductContentTableContent",
        "VkDBProductContentTable::fldProduct lnkFldVkDBProductContentTableProduct",
        "VkDBCategoriesContentTable::fldContent lnkFldVkDBCategoriesContentTableContent",
        "VkDBCategoriesContentTable::fldCategory lnkFldVkDBCategoriesContentTableCategory",
        "VkDBContentFoldersTable::fldBasePathID lnkFldVkDBContentFoldersTableBasePathID",
        "VkDBContentFoldersTable::fldContentFolderParent lnkFldVkDBContentFoldersTableContentFolderParent",
        "VkDBContentInstanceTable::fldContent lnkFldVkDBContentInstanceTableContent",
        "VkDBContentInstanceTable::fldContentFolder lnkFldVkDBContentInstanceTableContentFolder",
        "VkDBContentKeywordTable::fldContent lnkFldVkDBContentKeywordTableContent",
        "VkDBContentKeywordTable::fldAssociation lnkFldVkDBContentKeywordTableAssociation",
        "VkDBContentContentTable::fldContent lnkFldVkDBContentContentTableContent",
        "VkDBContentContentTable::fldAssociation lnkFldVkDBContentContentTableAssociation",
    };
    // One line per link, in the form class::column name. Id links such as fldContentType and
    // fldBasePathID have link names too, so both kinds are collected.
    QStringList links;
    for (const Schema& schema : schemas()) {
        auto row = rowOf(schema.make);
        for (const VkTableField* column : row->getColumnInfo()) {
            if (column->isObjectLink() || column->isIdLink())
                links << QStringLiteral("%1::%2 %3")
                             .arg(QLatin1String(schema.className), column->columnName(), column->linkName());
            else
                EXPECT_EQ(column->linkName(), QString())
                    << schema.className << "::" << column->columnName().toStdString();
        }
    }
    EXPECT_EQ(links, expected);
    VkDBContentTable content;
    EXPECT_EQ(content.findColumn(QStringLiteral("fldNotesPtr"), nullptr)->linkName(),
              QStringLiteral("lnkFldVkDBContentTableNotesPtr"));
    // The parent's link name can also be asked of the row directly and must equal the one reported
    // by the parent column.
    VkDBCategoriesTable category;
    EXPECT_EQ(category.getParentLinkFieldName(), QStringLiteral("lnkFldVkDBCategoriesTableCategoryParent"));
}

TEST(Tables, KeysTreeColumnsAndSequenceStartMatchTheContentSchema)
{
    for (const Schema& schema : schemas()) {
        SCOPED_TRACE(schema.className);
        auto row = rowOf(schema.make);
        // Kept to check ownership further down: these are the column objects of this very row.
        const QVector<VkTableField*> own = row->getColumnInfo();
        const QVector<VkTableField*> uniques = row->getMultiColumnUniques();
        const QVector<VkTableField*> keys = row->findOrFetchKeys();
        EXPECT_EQ(namesOf(uniques), schema.uniques);
        EXPECT_EQ(namesOf(keys), schema.findKeys);
        EXPECT_EQ(nameOf(row->listVariantField()), schema.listColumn);
        EXPECT_EQ(nameOf(row->parentField()), schema.parentColumn);
        EXPECT_EQ(nameOf(row->pathRootOnlyField()), schema.pathRootColumn);
        EXPECT_EQ(row->sequenceStart(), schema.sequenceStart);

        // Equal names are not enough. Every column answered as a key, list, parent or path column
        // must be one of this row's own objects; one from another instance would have the right
        // name but hold that instance's values. The optional getters may add nulls, which the loop
        // skips.
        QVector<VkTableField*> answered = uniques + keys;
        answered << row->listVariantField() << row->parentField() << row->pathRootOnlyField();
        for (VkTableField* column : answered) {
            if (column) {
                EXPECT_TRUE(own.contains(column)) << nameOf(column).toStdString() << " belongs to another row";
            }
        }
    }
}

TEST(Tables, IndexesFollowTheColumnFlags)
{
    for (const Schema& schema : schemas()) {
        SCOPED_TRACE(schema.className);
        auto row = rowOf(schema.make);
        // Names and parts are gathered separately. Each index is expected to cover one column and
        // be called class, "_on_", column, for example VkDBTypeTable_on_fldDefaultLoad, so both
        // lists follow from indexedColumns in the same order.
        QStringList names;
        QStringList parts;
        for (const VkDBIndex& index : row->getIndexes()) {
            names << index.name;
            for (const VkDBIndexPart& part : index.parts)
                parts << part.columnName;
        }
        QStringList expected;
        for (const QString& column : schema.indexedColumns)
            expected << QLatin1String(schema.className) + QStringLiteral("_on_") + column;
        EXPECT_EQ(names, expected);
        EXPECT_EQ(parts, schema.indexedColumns);
    }
}

TEST(Tables, ComputedColumnsKeepTheirLookUpExpressions)
{
    // The expressions are static, so no row is built. Link tables pack two ids into one number:
    // content 3 and category 5 give (3<<32) + 5 = 12884901893, distinct per pair as long as the
    // second id stays below 2^32. The MD5 keys lower-case their text first, so names differing
    // only in case share a key, and ISNULL gives a missing parent a fixed text. Four backslashes
    // in this source stand for two in the expression.
    const std::vector<std::pair<QString, const char*>> expressions = {
        {VkDBCompatibilityBaseTable::fldCompatLookUp::staticLookupExpression(),
         "MD5( LOWER( CONCAT( ISNULL(fldCompatibilityBaseParent,'0'), '/', fldCompatibilityBase ) ) )"},
        {VkDBContentTable::fldPathLookUp::staticLookupExpression(),
         "MD5( LOWER( CONCAT( ISNULL(fldOriginalPath,''), '/', fldOriginalFilename ) ) )"},
        {VkDBCategoriesTable::fldCategoryLookUp::staticLookupExpression(),
         "MD5( LOWER( CONCAT( ISNULL(fldCategoryParent,'0'), '/', fldCategoryName ) ) )"},
        {VkDBProductTable::fldNormalizedName::staticLookupExpression(),
         "TRIM( REGEX_REPLACE( REGEX_REPLACE( TRIM(fldProductName), '[^\\\\p{L}\\\\p{M}\\\\p{Nd}\\\\p{Z}]+', '') , "
         "'^\\\\s*(?i:the|an|a)\\\\s+', ''  ) )"},
        {VkDBProductTable::fldNormalizedNameFirstLetter::staticLookupExpression(),
         "UPPER( SUBSTR(fldNormalizedName,1,1) )"},
        {VkDBSceneIDTable::fldUriLookUp::staticLookupExpression(), "MD5( LOWER(fldAssetUri) )"},
        {VkDBContentCompatibilityBaseTable::fldAssocLookUp::staticLookupExpression(),
         "(fldContent<<32) + fldCompatibilityBase"},
        {VkDBProductContentTable::fldAssocLookUp::staticLookupExpression(), "(fldContent<<32) + fldProduct"},
        {VkDBCategoriesContentTable::fldAssocLookUp::staticLookupExpression(), "(fldContent<<32) + fldCategory"},
        {VkDBContentKeywordTable::fldAssocLookUp::staticLookupExpression(), "(fldContent<<32) + fldAssociation"},
        {VkDBContentContentTable::fldAssocLookUp::staticLookupExpression(), "(fldContent<<32) + fldAssociation"},
        {VkDBContentFoldersTable::fldContentFolderLookUp::staticLookupExpression(),
         "MD5( LOWER( CONCAT( ISNULL(fldBasePathID,'0'), '/', ISNULL(fldContentFolderParent,'0'), '/', "
         "fldContentFolderName ) ) )"},
        {VkDBContentInstanceTable::fldPathLookUp::staticLookupExpression(),
         "MD5( LOWER( CONCAT( '<', ISNULL(fldContentFolder,'0'), '>/', fldFilename ) ) )"},
    };
    for (const auto& expression : expressions)
        EXPECT_EQ(expression.first, QString::fromLatin1(expression.second));
}

TEST(Tables, LinkTablesExposeTheirAssociationColumn)
{
    VkDBCategoriesContentTable categoryLink;
    VkDBContentCompatibilityBaseTable baseLink;
    VkDBProductContentTable productLink;
    VkDBContentKeywordTable keywordLink;
    VkDBContentContentTable contentLink;
    // Each getter's answer is paired with its row as a base pointer, so the comparison below can
    // look the column up by name through the common interface and demand the same object, not just
    // an equal name.
    const std::vector<std::pair<VkDBObjectBase*, VkTableField*>> links = {
        {&categoryLink, categoryLink.getAssocLookUp()}, {&baseLink, baseLink.getAssocLookUp()},
        {&productLink, productLink.getAssocLookUp()},   {&keywordLink, keywordLink.getAssocLookUp()},
        {&contentLink, contentLink.getAssocLookUp()},
    };
    for (const auto& link : links)
        EXPECT_EQ(link.second, link.first->findColumn(QStringLiteral("fldAssocLookUp"), nullptr))
            << link.first->className().toStdString();
}

TEST(Tables, ColumnDescriptorGettersAnswerTheirOwnColumn)
{
    VkDBCategoriesTable category;
    VkDBContentFoldersTable folder;
    VkDBCompatibilityBaseTable base;
    VkDBContentInstanceTable file;
    VkDBRootCategoriesTable root;
    VkDBTypeTable type;
    VkDBBasePathTable basePath;
    // Each entry holds the row, the column its typed getter returned and the name expected for it.
    // The getter has to return the descriptor object that findColumn() finds under that name in
    // the same row.
    const std::vector<std::tuple<VkDBObjectBase*, VkTableField*, const char*>> getters = {
        {&category, category.getCategoryParentField(), "fldCategoryParent"},
        {&folder, folder.getContentFolderParentField(), "fldContentFolderParent"},
        {&base, base.getCompatibilityBaseParentField(), "fldCompatibilityBaseParent"},
        {&file, file.getContentFolderField(), "fldContentFolder"},
        {&root, root.getCategoryField(), "fldCategory"},
        {&type, type.getTypeField(), "fldType"},
        {&basePath, basePath.getBasePathField(), "fldBasePath"},
    };
    for (const auto& getter : getters)
        EXPECT_EQ(std::get<1>(getter), std::get<0>(getter)->findColumn(QLatin1String(std::get<2>(getter)), nullptr))
            << std::get<2>(getter);
}

// ---- Default rows ----------------------------------------------------------------

namespace
{
// Keeps the values of every row written, "column=value" in column order.
class CapturingDatabase : public RecordingDatabase
{
public:
    // The row is recorded before the write is passed on, and capture() returns true in every case,
    // so the base class alone decides the result. A write that is made to fail therefore still
    // leaves its values in written.
    bool insert(IVkDBObject* row) override { return capture(row) && RecordingDatabase::insert(row); }
    bool insertDirect(IVkDBObject* row) override { return capture(row) && RecordingDatabase::insertDirect(row); }

    // One string per row, in the order of the writes, whether they came through insert() or
    // insertDirect().
    QStringList written;

private:
    bool capture(IVkDBObject* row)
    {
        QStringList values;
        for (const VkTableField* column : row->getColumnInfo()) {
            // Computed columns have no definition of their own in the schema, so they are left out
            // and the text shows only stored values.
            if (column->isComputed())
                continue;
            const QVariant value = column->toVariant();
            // An object link without a target is spelled out as "none", to tell it from an empty
            // value. Id links are not covered by this and print their number, which is why the
            // root folder shows fldBasePathID=0 next to fldContentFolderParent=none.
            const bool noLink = column->isObjectLink() && !column->linkedObject().data();
            values << column->columnName() + QLatin1Char('=') + (noLink ? QStringLiteral("none") : value.toString());
        }
        written << values.join(QLatin1Char(' '));
        return true;
    }
};

struct DefaultRows
{
    const char* className;
    RowFactory make;
    // The values expected in the single default row, in the form CapturingDatabase writes them:
    // column order, separated by one space, without computed columns.
    QString row;
    bool keepsRowIDOne;
};
} // namespace

TEST(Tables, TreeTablesWriteTheirRootRowWithRowIDOne)
{
    const DefaultRows trees[] = {
        {"VkDBCategoriesTable", makeRow<VkDBCategoriesTable>,
         "fldIsVendor=true fldIsUnassigned=false fldNewCount=0 fldCategoryName=Root fldCategoryParent=none", true},
        {"VkDBContentFoldersTable", makeRow<VkDBContentFoldersTable>,
         "fldBasePathID=0 fldNewCount=0 fldContentFolderName=Root fldContentFolderParent=none", true},
        {"VkDBCompatibilityBaseTable", makeRow<VkDBCompatibilityBaseTable>,
         "fldCompatibilityBase=Root fldIsFilter=false fldIsVendor=false fldCompatibilityBaseParent=none", true},
    };
    for (const DefaultRows& tree : trees) {
        SCOPED_TRACE(tree.className);
        auto prototype = rowOf(tree.make);

        // The same prototype serves three databases in turn. This first one announces support for
        // explicit row ids, so the root row must go through insertDirect with id 1.
        CapturingDatabase explicitIDs;
        explicitIDs.features << IVkObjectDatabase::ExplicitRowIDExtension;
        EXPECT_TRUE(prototype->insertDefaultData(&explicitIDs));
        EXPECT_EQ(explicitIDs.calls, QStringList{"insertDirect(1)"});
        EXPECT_EQ(explicitIDs.written, QStringList{tree.row});

        // With no feature announced, the write falls back to insert with id 0. It also shows that
        // the id 1 of the run before has not stuck to the row being written.
        CapturingDatabase sequenceIDs;
        EXPECT_TRUE(prototype->insertDefaultData(&sequenceIDs));
        EXPECT_EQ(sequenceIDs.calls, QStringList{"insert(0)"}) << "without the feature the sequence gives the id";

        // Support is announced again, so the direct write is tried, and that write is made to
        // fail. insertDefaultData() has to pass the failure on.
        CapturingDatabase failing;
        failing.features << IVkObjectDatabase::ExplicitRowIDExtension;
        failing.failing << QStringLiteral("insertDirect");
        EXPECT_FALSE(prototype->insertDefaultData(&failing)) << "the write's result is the answer";
    }
}

TEST(Tables, StoreTableWritesTheDefaultStoreFromTheSequence)
{
    VkDBStoreTable prototype;
    CapturingDatabase db;
    // Explicit ids are offered here on purpose: unlike the tree tables, the store table must
    // ignore them and write through insert with id 0.
    db.features << IVkObjectDatabase::ExplicitRowIDExtension;
    EXPECT_TRUE(prototype.insertDefaultData(&db));
    EXPECT_EQ(db.calls, QStringList{"insert(0)"});
    // The URL is taken from the constant, so this checks that the row uses it; its form is checked
    // below.
    EXPECT_EQ(db.written, QStringList{QStringLiteral("fldSiteID=VOKA 3D fldToken=@ fldUrl=") +
                                      VkDBStoreTable::s_vokaSiteURL});

    EXPECT_EQ(VkDBStoreTable::s_vokaSiteID, QStringLiteral("VOKA 3D"));
    EXPECT_EQ(VkDBStoreTable::s_vokaReplaceToken, QStringLiteral("@"));
    // The token marks the place in the URL where an item goes. With exactly one occurrence, a
    // replacement changes that place and nothing else.
    EXPECT_EQ(VkDBStoreTable::s_vokaSiteURL.count(VkDBStoreTable::s_vokaReplaceToken), 1);
    EXPECT_TRUE(VkDBStoreTable::s_vokaSiteURL.endsWith(QStringLiteral("item=@"))) << "the placeholder goes last";
}

TEST(Tables, OtherTablesWriteNoDefaultRows)
{
    for (const Identity& identity : identities) {
        const QString name = QLatin1String(identity.className);
        // The four classes with default rows have their own tests above. For the other 15, writing
        // nothing still has to count as success, so the result is true while the database sees no
        // call at all.
        if (name == "VkDBCategoriesTable" || name == "VkDBContentFoldersTable" ||
            name == "VkDBCompatibilityBaseTable" || name == "VkDBStoreTable")
            continue;
        auto prototype = rowOf(identity.make);
        RecordingDatabase db;
        EXPECT_TRUE(prototype->insertDefaultData(&db)) << identity.className;
        EXPECT_TRUE(db.calls.isEmpty()) << identity.className;
    }
}

TEST(Tables, ExportedTextsAndExtras)
{
    EXPECT_EQ(VkDBCategoriesTable::s_unassignedPrefix, QStringLiteral("Default/Unassigned"));
    EXPECT_EQ(VkDBContentFoldersTable::s_baseFolderName, QStringLiteral("<base_folder>"));

    // Catching by the standard base class shows that callers need not know the concrete type, and
    // that the message survives. An exception not derived from std::logic_error would leave the
    // block and fail the test.
    try {
        throw VkDBPropertyTypeException("wrong property type");
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "wrong property type");
    }
    // A new struct must start with row id 0, the same value an unsaved row has, and copying must
    // carry the name along.
    VkCategoriesTableStruct category;
    EXPECT_EQ(category.rowID, 0);
    category.categoryName = QStringLiteral("Props");
    VkCategoriesTableStruct copy(category);
    EXPECT_EQ(copy.categoryName, QStringLiteral("Props"));
}
