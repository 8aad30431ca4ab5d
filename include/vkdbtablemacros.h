#ifndef VKDBTABLEMACROS_H
#define VKDBTABLEMACROS_H

#include "vkcmsexport.h"
#include "vkdbobjectbase.h"
#include "vkobjectdatabase.h"
#include "vktablefield.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <cstddef>
#include <new>

// ---------------------------------------------------------------------------------
// What every table class has in common comes from three macros, so that the nineteen
// classes cannot drift apart. A header writes
//
//     class VK_CMS_EXPORT VkDBKeywordTable : public VkDBObjectBase
//     {
//         VK_DB_TABLE(VkDBKeywordTable, 9)
//     public:
//         VK_VALUE_COLUMN(fldKeyword, VkCiTextColumn, FieldIndexed | FieldUnique);
//         ...accessors...
//     };
//     VK_DB_TABLE_METATYPE(VkDBKeywordTable)
//     VK_DB_LINK_TARGET(VkDBKeywordTable)      // only for classes a link column points at
//
// and its source, after defining the record VkDBKeywordTable::Data, writes
//
//     VK_DB_TABLE_IMPLEMENTATION(VkDBKeywordTable, true)
//
// VK_DB_TABLE(VkDBKeywordTable, 9) expands to
//
//     public:
//         static constexpr int tableTypeCode = 9;     // what tableCast<T> compares
//         VkDBKeywordTable();
//         ~VkDBKeywordTable() override;
//         int getQMetaTypeId() override;
//         bool isScriptable() const override;
//         QString className() const override;
//         int type() const override;
//         VkDBObjectBase* createNew() const override;
//         QString getTableName() const override;
//         QVector<VkTableField*> getMultiColumnUniques() override;
//         QVector<VkTableField*> findOrFetchKeys() override;
//     private:
//         struct Data;                                // defined in the source file
//         explicit VkDBKeywordTable(Data* data);
//         Data* d;                                    // alias of the record VkDBObjectBase owns
//
// VK_DB_TABLE_IMPLEMENTATION(VkDBKeywordTable, true) expands to
//
//     VkDBKeywordTable::VkDBKeywordTable() : VkDBKeywordTable(new Data) {}
//     VkDBKeywordTable::VkDBKeywordTable(Data* data) : VkDBObjectBase(data), d(data) {}
//     VkDBKeywordTable::~VkDBKeywordTable() = default;
//     int VkDBKeywordTable::getQMetaTypeId() { return qMetaTypeId<VkDBKeywordTable*>(); }
//     bool VkDBKeywordTable::isScriptable() const { return true; }
//     QString VkDBKeywordTable::className() const
//     {
//         static const QString cName = QStringLiteral("VkDBKeywordTable");
//         return cName;
//     }
//     int VkDBKeywordTable::type() const { return tableTypeCode; }
//     VkDBObjectBase* VkDBKeywordTable::createNew() const
//     {
//         return VkTableAccess::newRowWithRecord<VkDBKeywordTable, Data>(
//             [](void* block, Data* data) { return ::new (block) VkDBKeywordTable(data); });
//     }
//     QString VkDBKeywordTable::getTableName() const
//     {
//         static const QString tName = getTableNameHelper();
//         return tName;
//     }
//
// VK_DB_TABLE_METATYPE(VkDBKeywordTable) is Q_DECLARE_METATYPE(VkDBKeywordTable*), so the
// pointer type is registered as "VkDBKeywordTable*" on the first getQMetaTypeId() call;
// VK_DB_LINK_TARGET(VkDBKeywordTable) adds the typedef VkDBKeywordTablePtr of the shared
// pointer and declares it as the meta-type "VkDBKeywordTablePtr", the name under which
// the link columns register it (VkColumnDetail::sharedPointerMetaTypeId).
// ---------------------------------------------------------------------------------

#define VK_DB_TABLE(Class, Code)                                                     \
public:                                                                              \
    static constexpr int tableTypeCode = Code;                                       \
    Class();                                                                         \
    ~Class() override;                                                               \
    int getQMetaTypeId() override;                                                   \
    bool isScriptable() const override;                                              \
    QString className() const override;                                              \
    int type() const override;                                                       \
    VkDBObjectBase* createNew() const override;                                      \
    QString getTableName() const override;                                           \
    QVector<VkTableField*> getMultiColumnUniques() override;                         \
    QVector<VkTableField*> findOrFetchKeys() override;                               \
                                                                                     \
private:                                                                             \
    struct Data;                                                                     \
    explicit Class(Data* data);                                                      \
    Data* d;

#define VK_DB_TABLE_METATYPE(Class) Q_DECLARE_METATYPE(Class*)

#define VK_DB_LINK_TARGET(Class)                                                     \
    typedef VkCMSSharedPointer<Class> Class##Ptr;                                    \
    Q_DECLARE_METATYPE(Class##Ptr)

// Only for the table sources: needs the complete Data record.
#define VK_DB_TABLE_IMPLEMENTATION(Class, Scriptable)                                \
    Class::Class() : Class(new Data) {}                                              \
    Class::Class(Data* data) : VkDBObjectBase(data), d(data) {}                      \
    Class::~Class() = default;                                                       \
    int Class::getQMetaTypeId() { return qMetaTypeId<Class*>(); }                    \
    bool Class::isScriptable() const { return Scriptable; }                          \
    QString Class::className() const                                                 \
    {                                                                                \
        static const QString cName = QStringLiteral(#Class);                         \
        return cName;                                                                \
    }                                                                                \
    int Class::type() const { return tableTypeCode; }                                \
    VkDBObjectBase* Class::createNew() const                                         \
    {                                                                                \
        return VkTableAccess::newRowWithRecord<Class, Data>(                         \
            [](void* block, Data* data) { return ::new (block) Class(data); });      \
    }                                                                                \
    QString Class::getTableName() const                                              \
    {                                                                                \
        static const QString tName = getTableNameHelper();                           \
        return tName;                                                                \
    }

// The setter rules every table class follows; used by the table sources.
namespace VkTableAccess
{
// A value or id-link setter: the row is changed only when the value differs (strings
// compare exactly, so a change of case counts).
template <class Column>
void setValue(VkDBObjectBase* row, Column& column, const decltype(Column::value)& value)
{
    if (!(column.value == value))
        row->markChanged();
    column.value = value;
}

// An 8-bit column: compared widened to int, stored as its low 8 bits, read back
// sign-extended (so 300 is kept as 44 and -1 stays -1).
template <class Column>
void setSmallValue(VkDBObjectBase* row, Column& column, int value)
{
    if (int(column.value) != value)
        row->markChanged();
    column.value = static_cast<qint8>(static_cast<quint8>(value & 0xff));
}

// An object-link setter: the row is changed when the stored link value (the target's
// row id, or none) changes; the held target is released and the new one referenced.
template <class Column, class Target>
void setLink(VkDBObjectBase* row, Column& column, Target* target)
{
    Target* held = column.value.data();
    if (held == target)
        return;
    if (!held || !target || held->getRowID() != target->getRowID())
        row->markChanged();
    column.value = target;
}

// A copy's record starts as the source's: same database, row id and state flags.
inline void copyRowState(VkDBObjectBaseData* copy, const VkDBObjectBaseData* source)
{
    copy->db = source->db;
    copy->rowID = source->rowID;
    copy->dirty = source->dirty;
    copy->fetched = source->fetched;
}

// A new row of class Row with its record in one block: the row at its start, the record
// after it. A select makes a row per result row, and one allocation less for each was
// most of what was left of reading rows as objects. `construct` places the row (whose
// constructor taking the record is private) at the block's start; the row destroys the
// record in place, and its delete frees the block (VkDBObjectBase's operator delete).
template <class Row, class Record, class Construct>
Row* newRowWithRecord(Construct construct)
{
    constexpr std::size_t recordAt = (sizeof(Row) + alignof(Record) - 1) / alignof(Record) * alignof(Record);
    static_assert(alignof(Row) <= alignof(std::max_align_t) && alignof(Record) <= alignof(std::max_align_t),
                  "the block is aligned for ordinary types only");
    void* block = ::operator new(recordAt + sizeof(Record));
    Record* record = nullptr;
    try {
        record = ::new (static_cast<char*>(block) + recordAt) Record;
    } catch (...) {
        ::operator delete(block);
        throw;
    }
    record->inRowBlock = true;
    return construct(block, record);
}

// A tree's "Root" row: row id 1 where the database lets a row keep its id, else
// whatever id the database gives it.
inline bool insertRootRow(IVkObjectDatabase* db, VkDBObjectBase& root)
{
    if (!db)
        return false;
    if (!db->hasExtenstion(IVkObjectDatabase::ExplicitRowIDExtension))
        return db->insert(&root);
    root.setRowID(1);
    return db->insertDirect(&root);
}
} // namespace VkTableAccess

#endif // VKDBTABLEMACROS_H
