/*
 * Defines two row classes, a small link target and a table with many column kinds that links to it
 * twice. In both, the public constructor makes a Data record and passes it to a private one, which
 * gives it to the base class and keeps a typed pointer to the same record in d. The columns
 * register with their record through the this pointer they are built with. The macro supplies the
 * overrides that differ between the classes just by name and type code.
 */
#ifndef TESTROWS_H
#define TESTROWS_H

#include "qtprinters.h"
#include "vkdbobjectbase.h"
#include "vktablefield.h"

#include <QMetaType>

// Small row classes for the tests, one per table shape the database must handle.
// They follow the pattern of the real table classes: a nested Data record whose
// members are the column structs in column order.

#define TEST_ROW_IDENTITY(Class, Code)                                               \
public:                                                                              \
    static constexpr int tableTypeCode = Code;                                       \
    int getQMetaTypeId() override { return qRegisterMetaType<Class*>(#Class "*"); }  \
    bool isScriptable() const override { return false; }                             \
    QString className() const override { return QStringLiteral(#Class); }           \
    int type() const override { return tableTypeCode; }                              \
    VkDBObjectBase* createNew() const override { return new Class(); }               \
    QString getTableName() const override                                            \
    {                                                                                \
        static const QString name = getTableNameHelper();                            \
        return name;                                                                 \
    }

// A target of links: one case-insensitive text column.
class VkDBTestTargetTable : public VkDBObjectBase
{
    // The type code must differ from that of the other row class, as type() returns it. Each use
    // of the macro makes its own getTableName with its own static, so the name is worked out once
    // per class.
    TEST_ROW_IDENTITY(VkDBTestTargetTable, 101)
public:
    struct Data : public VkDBObjectBaseData
    {
        // The number given to the base equals the number of columns declared below, here one; a
        // new column needs a higher number and an entry in this list.
        Data() : VkDBObjectBaseData(1), name(this) {}
        VK_VALUE_COLUMN(fldName, VkCiTextColumn, 2) name;
    };
    VkDBTestTargetTable() : VkDBTestTargetTable(new Data) {}

    QString getName() { return d->name.value; }
    void setName(const QString& name)
    {
        // The comparison must come before the assignment, so that setting the same text again
        // leaves the row unmarked.
        if (name != d->name.value)
            markChanged();
        d->name.value = name;
    }

    QVector<VkTableField*> getMultiColumnUniques() override { return {}; }
    // The name is the one key by which an existing row can be found.
    QVector<VkTableField*> findOrFetchKeys() override { return {&d->name}; }

private:
    explicit VkDBTestTargetTable(Data* data) : VkDBObjectBase(data), d(data) {}
    Data* d;
};

// Every column kind: each value type, a defaulted boolean, a long text, a unique
// column, an object link, an id link and a computed column.
class VkDBTestAllKindsTable : public VkDBObjectBase
{
    TEST_ROW_IDENTITY(VkDBTestAllKindsTable, 102)
public:
    struct Data : public VkDBObjectBaseData
    {
        // Twelve columns follow, and twelve is the number passed. They are initialised in the
        // order of their declarations, which this list repeats.
        Data()
            : VkDBObjectBaseData(12), title(this), notes(this), flag(this), count(this), small(this),
              big(this), guid(this), stamp(this), unique(this), target(this), targetID(this), lookUp(this)
        {
        }
        VK_VALUE_COLUMN(fldTitle, VkCiTextColumn, 2) title;
        VK_VALUE_COLUMN(fldNotes, VkTextColumn, 16) notes;
        VK_VALUE_COLUMN_DEFAULT(fldFlag, VkBooleanColumn, 0, false) flag;
        VK_VALUE_COLUMN(fldCount, VkIntegerColumn, 0) count;
        VK_VALUE_COLUMN(fldSmall, VkSmallintColumn, 0) small;
        VK_VALUE_COLUMN(fldBig, VkBigintColumn, 0) big;
        VK_VALUE_COLUMN(fldGuid, VkUuidColumn, 0) guid;
        VK_VALUE_COLUMN(fldStamp, VkTimestampColumn, 0) stamp;
        VK_VALUE_COLUMN(fldUnique, VkCiTextColumn, 6) unique;
        // The two links point to the same table but react differently when a target is deleted:
        // this one is set to null and the row stays, while the next one takes the row with it.
        VK_OBJECT_LINK_COLUMN(VkDBTestAllKindsTable, fldTarget, VkDBTestTargetTable,
                              VkTableField::OnDeleteSetNull) target;
        VK_ID_LINK_COLUMN(VkDBTestAllKindsTable, fldTargetID, VkDBTestTargetTable,
                          VkTableField::OnDeleteCascade) targetID;
        VK_COMPUTED_COLUMN(fldLookUp, VkBigintColumn, 0, "(\"fldCount\" << 32)") lookUp;
    };
    VkDBTestAllKindsTable() : VkDBTestAllKindsTable(new Data) {}

    // Gives tests direct access to the columns, as this class has no setters. A value assigned
    // this way does not pass through a markChanged call like the one in setName.
    Data* data() const { return d; }

    QVector<VkTableField*> getMultiColumnUniques() override { return {}; }
    // Empty, so this class offers no key to find a row by.
    QVector<VkTableField*> findOrFetchKeys() override { return {}; }

private:
    explicit VkDBTestAllKindsTable(Data* data) : VkDBObjectBase(data), d(data) {}
    Data* d;
};

#endif // TESTROWS_H
