/*
 * Checks the table columns in memory, without a server: the SQL text that defines them, the
 * answers they give about their kind, and the parameters they bind. Binding tests set a value or
 * link on a row's column, let the column write into a fresh VkDBParameters through bindOne or
 * bindVariantOne, and compare the resulting text. Link tests also watch reference counts and
 * object identity, since a link to an object shares ownership of its target while an id link holds
 * just a number.
 */
#include "testrows.h"

#include <gtest/gtest.h>

namespace
{
// A null parameter is written as the word NULL, so a column that really binds the text "NULL"
// would look the same; the tests use no such text.
QStringList boundTexts(const VkDBParameters& params)
{
    QStringList texts;
    for (const VkDBParameter& p : params.values())
        texts << (p.isNull ? QStringLiteral("NULL") : QString::fromStdString(p.text));
    return texts;
}

// The parameters are joined with '|', so a column that bound two values instead of one would show
// up as a difference in the compared text.
QString bindOne(const VkTableField& column, bool missingLinkAsZero = false)
{
    VkDBParameters params;
    column.bindValue(params, missingLinkAsZero);
    return boundTexts(params).join(QLatin1Char('|'));
}

QString bindVariantOne(const VkTableField& column, const QVariant& value)
{
    VkDBParameters params;
    column.bindVariant(params, value);
    return boundTexts(params).join(QLatin1Char('|'));
}

// The returned pointer holds the one reference to the new row, so tests count from 1. The id is
// set in memory and no row is stored, which is enough for linking and binding.
VkCMSSharedPointer<VkDBTestTargetTable> targetWithID(qint64 id)
{
    VkCMSSharedPointer<VkDBTestTargetTable> target(new VkDBTestTargetTable);
    target->setRowID(id);
    return target;
}
} // namespace

TEST(TableField, ColumnDefinitionsOfEveryKind)
{
    VkDBTestAllKindsTable row;
    QStringList lines;
    for (VkTableField* column : row.getColumnInfo())
        lines << column->columnDefinition();
    // The lines must come in the order of getColumnInfo. The last one is empty because the
    // computed look-up column has no place in a CREATE TABLE statement, yet it still takes a slot
    // in the list.
    EXPECT_EQ(lines, QStringList({
                         "\"fldTitle\" citext NOT NULL",
                         "\"fldNotes\" text NOT NULL",
                         "\"fldFlag\" boolean NOT NULL DEFAULT false",
                         "\"fldCount\" integer NOT NULL",
                         "\"fldSmall\" smallint NOT NULL",
                         "\"fldBig\" bigint NOT NULL",
                         "\"fldGuid\" uuid NOT NULL",
                         "\"fldStamp\" timestamptz NOT NULL",
                         "\"fldUnique\" citext NOT NULL UNIQUE",
                         "\"fldTarget\" bigint REFERENCES \"tblTestTarget\" (\"RecID\") ON DELETE SET NULL",
                         "\"fldTargetID\" bigint REFERENCES \"tblTestTarget\" (\"RecID\") ON DELETE CASCADE",
                         "",
                     }));
}

TEST(TableField, SharedDefinitionFunctions)
{
    EXPECT_EQ(formatColumnDefinition(QStringLiteral("citext"), QStringLiteral("fldCategoryName"), 2, QVariant(), QString()),
              QStringLiteral("\"fldCategoryName\" citext NOT NULL"));
    // The third argument decides about UNIQUE: 6 adds it, while 2 above and 16 below leave it out.
    // All three keep NOT NULL.
    EXPECT_EQ(formatColumnDefinition(QStringLiteral("text"), QStringLiteral("fldX"), 6, QString(), QString()),
              QStringLiteral("\"fldX\" text NOT NULL UNIQUE"));
    EXPECT_EQ(formatColumnDefinition(QStringLiteral("text"), QStringLiteral("fldX"), 16, QString(), QString()),
              QStringLiteral("\"fldX\" text NOT NULL"));
    // A non-empty last argument marks the column as computed, and that alone suppresses the whole
    // line whatever the type and name are.
    EXPECT_EQ(formatColumnDefinition(QStringLiteral("text"), QStringLiteral("fldX"), 0, QString(), QStringLiteral("1")),
              QString()) << "a computed column has no line";

    // Codes 0 and 2 share CASCADE, and 7, which lies beyond the codes 0 to 4, falls back to
    // CASCADE as well, so an unexpected code still gives a valid clause.
    struct Rule
    {
        int code;
        const char* text;
    } rules[] = {{0, "ON DELETE CASCADE"},  {1, "ON DELETE SET NULL"},  {2, "ON DELETE CASCADE"},
                 {3, "ON DELETE RESTRICT"}, {4, "ON DELETE SET DEFAULT"}, {7, "ON DELETE CASCADE"}};
    for (const Rule& rule : rules)
        EXPECT_EQ(onDeleteClause(rule.code), QString::fromLatin1(rule.text)) << "code " << rule.code;
    // Of the two closing numbers the 7 picks the delete rule: code 3 would have given ON DELETE
    // RESTRICT.
    EXPECT_EQ(formatLinkColumnDefinition(QStringLiteral("bigint"), QStringLiteral("fldA"), QStringLiteral("tblB"),
                                         QStringLiteral("RecID"), 7, 3),
              QStringLiteral("\"fldA\" bigint REFERENCES \"tblB\" (\"RecID\") ON DELETE CASCADE"));
    EXPECT_EQ(sqlTypeString(1), QStringLiteral("citext"));
    EXPECT_EQ(sqlTypeString(2), QStringLiteral("text"));
}

TEST(TableField, AssociationKeyPacksBothIdsAsUnsigned32Bits)
{
    // The first id fills the upper 32 bits and the second the lower ones: 1 * 4294967296 + 2 =
    // 4294967298.
    EXPECT_EQ(assocLookUpKey(1, 2).toLongLong(), 4294967298LL);
    // -1 becomes 32 set bits in the upper half, which read as a signed 64-bit number is
    // -4294967296.
    EXPECT_EQ(assocLookUpKey(-1, 0).toLongLong(), -4294967296LL);
    // The second id must not be sign-extended: its 32 set bits stay in the lower half and give
    // 4294967295. With sign extension they would overwrite the first id, and the key would be -1.
    EXPECT_EQ(assocLookUpKey(0, -1).toLongLong(), 4294967295LL);
}

TEST(TableField, DescriptorsAnswerByKind)
{
    VkDBTestAllKindsTable row;
    auto* d = row.data();
    // Both link kinds report a link name and the linked type 101, but only the object link names
    // its table; the id link answers with an empty table name. Columns that are no links answer -1
    // for the type.
    struct Case
    {
        VkTableField* column;
        bool computed, objectLink, idLink;
        const char* linkName;
        const char* linkedTable;
        int linkedType;
        int flags;
        const char* sqlType;
    } cases[] = {
        {&d->title, false, false, false, "", "", -1, 2, "citext"},
        {&d->small, false, false, false, "", "", -1, 0, "smallint"},
        {&d->target, false, true, false, "lnkFldVkDBTestAllKindsTableTarget", "tblTestTarget", 101, 3, "bigint"},
        {&d->targetID, false, false, true, "lnkFldVkDBTestAllKindsTableTargetID", "", 101, 3, "bigint"},
        {&d->lookUp, true, false, false, "", "", -1, 0, "bigint"},
    };
    for (const Case& c : cases) {
        const std::string name = c.column->columnName().toStdString();
        EXPECT_EQ(c.column->isComputed(), c.computed) << name;
        EXPECT_EQ(c.column->isObjectLink(), c.objectLink) << name;
        EXPECT_EQ(c.column->isIdLink(), c.idLink) << name;
        EXPECT_EQ(c.column->linkName(), QString::fromLatin1(c.linkName)) << name;
        EXPECT_EQ(c.column->linkedTableName(), QString::fromLatin1(c.linkedTable)) << name;
        EXPECT_EQ(c.column->linkedTableType(), c.linkedType) << name;
        EXPECT_EQ(c.column->columnFlags(), c.flags) << name;
        EXPECT_EQ(c.column->sqlTypeName(), QString::fromLatin1(c.sqlType)) << name;
    }
}

TEST(TableField, ValueColumnsBindTheirValueAndANullUuidAsNull)
{
    VkDBTestAllKindsTable row;
    auto* d = row.data();
    d->title.value = QStringLiteral("Ünïcode 'quoted'");
    d->flag.value = true;
    d->count.value = -12;
    d->small.value = qint8(-3);
    d->big.value = 9000000000LL;
    d->stamp.value = QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7), Qt::UTC);

    // Umlauts and single quotes go out unchanged, because the value travels as a parameter and
    // needs no SQL quoting.
    EXPECT_EQ(bindOne(d->title), QStringLiteral("Ünïcode 'quoted'"));
    EXPECT_EQ(bindOne(d->notes), QString()) << "an empty text binds as text, never as NULL";
    EXPECT_EQ(bindOne(d->flag), QStringLiteral("true"));
    EXPECT_EQ(bindOne(d->count), QStringLiteral("-12"));
    EXPECT_EQ(bindOne(d->small), QStringLiteral("-3"));
    EXPECT_EQ(bindOne(d->big), QStringLiteral("9000000000"));
    // The guid has not been set yet, and a null QUuid binds as NULL instead of as a UUID of zeros.
    // Once set, it binds in its braced form.
    EXPECT_EQ(bindOne(d->guid), QStringLiteral("NULL"));
    d->guid.value = QUuid(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}"));
    EXPECT_EQ(bindOne(d->guid), QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}"));
    EXPECT_EQ(bindOne(d->stamp), QStringLiteral("2012-03-04T05:06:07Z"));
}

TEST(TableField, LinksBindTheTargetIdOrNullOrZero)
{
    VkDBTestAllKindsTable row;
    auto* d = row.data();
    // An empty link gives NULL by default and 0 when the caller asks for missingLinkAsZero; both
    // link kinds follow the same rule.
    EXPECT_EQ(bindOne(d->target), QStringLiteral("NULL"));
    EXPECT_EQ(bindOne(d->target, true), QStringLiteral("0"));
    EXPECT_EQ(bindOne(d->targetID), QStringLiteral("NULL"));
    EXPECT_EQ(bindOne(d->targetID, true), QStringLiteral("0"));

    // Linking succeeds although the row's id is still 0. Binding then treats the link like an
    // empty one, so no reference to a row 0 is sent.
    auto unsaved = targetWithID(0);
    ASSERT_TRUE(d->target.setLinkedObject(unsaved.data()));
    EXPECT_EQ(bindOne(d->target), QStringLiteral("NULL")) << "a target without an id is no link yet";
    EXPECT_EQ(bindOne(d->target, true), QStringLiteral("0"));

    auto saved = targetWithID(42);
    ASSERT_TRUE(d->target.setLinkedObject(saved.data()));
    ASSERT_TRUE(d->targetID.setLinkedObject(saved.data()));
    EXPECT_EQ(bindOne(d->target), QStringLiteral("42"));
    EXPECT_EQ(bindOne(d->targetID), QStringLiteral("42"));
}

TEST(TableField, SetLinkedObjectAcceptsOnlyRowsOfTheTargetClass)
{
    VkDBTestAllKindsTable row;
    auto* d = row.data();
    auto target = targetWithID(5);
    VkCMSSharedPointer<VkDBTestAllKindsTable> stranger(new VkDBTestAllKindsTable);

    ASSERT_TRUE(d->target.setLinkedObject(target.data()));
    // One reference belongs to the local pointer, the other to the link.
    EXPECT_EQ(target->getRefCount(), 2) << "the link holds one reference";
    EXPECT_FALSE(d->target.setLinkedObject(stranger.data()));
    // Null is refused too, so setLinkedObject cannot be used to clear a link.
    EXPECT_FALSE(d->target.setLinkedObject(nullptr));
    EXPECT_EQ(d->target.linkedObject().data(), target.data()) << "a refused row keeps the old link";
    EXPECT_FALSE(d->targetID.setLinkedObject(stranger.data()));
    EXPECT_EQ(d->targetID.value, 0);
    // A column that is no link refuses even a row of the right class.
    EXPECT_FALSE(d->title.setLinkedObject(target.data()));
}

TEST(TableField, LinkVariantsCarryTheTargetClassPointer)
{
    VkDBTestAllKindsTable row;
    auto* d = row.data();
    auto target = targetWithID(9);
    d->target.setLinkedObject(target.data());
    d->targetID.setLinkedObject(target.data());

    const QVariant link = d->target.toVariant();
    EXPECT_STREQ(link.typeName(), "VkDBTestTargetTablePtr");
    // The cast reads the variant's storage as a pointer to the target class, which fits only the
    // type name expected above. A variant holding the base pointer type would need another cast.
    EXPECT_EQ(static_cast<const VkCMSSharedPointer<VkDBTestTargetTable>*>(link.constData())->data(), target.data());
    EXPECT_EQ(d->targetID.toVariant(), QVariant(qlonglong(9)));
    EXPECT_EQ(d->guid.toVariant().toString(), QUuid().toString()) << "a UUID travels as braced text";

    const QVariant anyRow = QVariant::fromValue(VkDBObjectBasePtr(target.data()));
    EXPECT_STREQ(anyRow.typeName(), "VkDBObjectBasePtr");
    // Both link columns accept a target pointer, a base pointer, a number or numeric text and
    // reduce it to an id. A null pointer and text that is no number give NULL, not 0.
    struct Case
    {
        QVariant value;
        const char* bound;
    } cases[] = {
        {link, "9"},
        {anyRow, "9"},
        {QVariant::fromValue(VkDBObjectBasePtr()), "NULL"},
        {QVariant(qlonglong(77)), "77"},
        {QVariant(QStringLiteral("12")), "12"},
        {QVariant(QStringLiteral("not a number")), "NULL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bindVariantOne(d->target, c.value), QString::fromLatin1(c.bound)) << c.value.typeName();
        EXPECT_EQ(bindVariantOne(d->targetID, c.value), QString::fromLatin1(c.bound)) << c.value.typeName();
    }
    EXPECT_EQ(bindVariantOne(d->count, QStringLiteral("31")), QStringLiteral("31"));
    EXPECT_EQ(bindVariantOne(d->flag, true), QStringLiteral("true"));
}

TEST(TableField, RemapLinkReplacesClearsOrKeepsTheTarget)
{
    VkDBTestAllKindsTable row;
    auto* d = row.data();
    auto target = targetWithID(3);
    // Old ids are the keys and new ids the values: 3 becomes 30, 4 stays 4, and 8, used below, has
    // no entry.
    const QHash<qint64, qint64> map{{3, 30}, {4, 4}};

    d->target.setLinkedObject(target.data());
    d->target.remapLink(nullptr);
    EXPECT_EQ(d->target.linkedObject().data(), target.data()) << "no map, no change";
    // The target itself keeps its id 3. The link lets go of it and takes a new object with id 30,
    // so other holders of the old row are not affected.
    d->target.remapLink(&map);
    ASSERT_FALSE(d->target.linkedObject().isNull());
    EXPECT_NE(d->target.linkedObject().data(), target.data()) << "a new stub replaces the target";
    EXPECT_EQ(d->target.linkedObject()->getRowID(), 30);
    EXPECT_EQ(target->getRefCount(), 1) << "the old target was released";

    // 4 maps to itself, so the loaded object is kept instead of being swapped for a stub that has
    // nothing but the id.
    auto same = targetWithID(4);
    d->target.setLinkedObject(same.data());
    d->target.remapLink(&map);
    EXPECT_EQ(d->target.linkedObject().data(), same.data()) << "a target that keeps its id stays";

    d->targetID.value = 8;
    d->targetID.remapLink(&map);
    EXPECT_EQ(d->targetID.value, 0) << "an id without entry is cleared";
    d->targetID.value = 3;
    d->targetID.remapLink(&map);
    EXPECT_EQ(d->targetID.value, 30);
}
