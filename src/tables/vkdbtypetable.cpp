/*
 * Stores content types by name with a flag for those loaded by default. getDefaultLoadedTypes
 * selects the flagged rows through a fresh prototype, and getDefaultLoadedTypeStrings reduces them
 * to their names.
 */
#include "vkdbtypetable.h"

struct VkDBTypeTable::Data : public VkDBObjectBaseData
{
    // The 2 matches the two fields below.
    Data() : VkDBObjectBaseData(2), type(this), defaultLoad(this) {}

    fldType type;
    fldDefaultLoad defaultLoad;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBTypeTable, true)

VkDBTypeTable::VkDBTypeTable(const VkDBTypeTable* other) : VkDBTypeTable()
{
    // A null source leaves the row as the default constructor made it.
    if (!other)
        return;
    // Row state and values are copied straight into the data, without going through the setters
    // and their setValue call.
    VkTableAccess::copyRowState(d, other->d);
    d->type.value = other->d->type.value;
    d->defaultLoad.value = other->d->defaultLoad.value;
}

// fldType is UNIQUE on its own, so the table needs no group.
QVector<VkTableField*> VkDBTypeTable::getMultiColumnUniques()
{
    return {};
}

QVector<VkTableField*> VkDBTypeTable::findOrFetchKeys()
{
    return {&d->type};
}

VkTableField* VkDBTypeTable::listVariantField() const
{
    return &d->type;
}

QString VkDBTypeTable::getType()
{
    return d->type.value;
}

void VkDBTypeTable::setType(const QString& type)
{
    VkTableAccess::setValue(this, d->type, type);
}

bool VkDBTypeTable::getDefaultLoad() const
{
    return d->defaultLoad.value;
}

void VkDBTypeTable::setDefaultLoad(const bool& defaultLoad)
{
    VkTableAccess::setValue(this, d->defaultLoad, defaultLoad);
}

VkTableField* VkDBTypeTable::getTypeField() const
{
    return &d->type;
}

VkDBObjectList VkDBTypeTable::getDefaultLoadedTypes()
{
    IVkObjectDatabase* db = getObjectDatabase();
    if (!db)
        return VkDBObjectList();
    VkCMSSharedPointer<VkDBTypeTable> prototype(new VkDBTypeTable);
    prototype->setDB(db);
    // The prototype supplies both the table and the column to compare, so its own defaultLoad
    // value plays no part in the condition.
    return db->select(prototype.data(), &prototype->d->defaultLoad, QVariant(true));
}

QStringList VkDBTypeTable::getDefaultLoadedTypeStrings()
{
    QStringList types;
    for (const VkDBObjectBasePtr& row : getDefaultLoadedTypes()) {
        // A row of another class is skipped, so the list can be shorter than the selection.
        // Without a database it is empty.
        if (VkDBTypeTable* type = tableCast<VkDBTypeTable>(row))
            types << type->getType();
    }
    return types;
}
