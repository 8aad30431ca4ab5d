/*
 * Models a table row whose single column, the base path, is at once the key for finding a row and
 * the field offered to lists.
 */
#include "vkdbbasepathtable.h"

struct VkDBBasePathTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(1), basePath(this) {}

    fldBasePath basePath;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBBasePathTable, true)

VkDBBasePathTable::VkDBBasePathTable(const VkDBBasePathTable* other) : VkDBBasePathTable()
{
    if (!other)
        return;
    // Row state and value are copied in two steps, and the path is assigned directly, so this does
    // not pass through setValue as setBasePath does.
    VkTableAccess::copyRowState(d, other->d);
    d->basePath.value = other->d->basePath.value;
}

QVector<VkTableField*> VkDBBasePathTable::getMultiColumnUniques()
{
    return {};
}

QVector<VkTableField*> VkDBBasePathTable::findOrFetchKeys()
{
    return {&d->basePath};
}

VkTableField* VkDBBasePathTable::listVariantField() const
{
    return &d->basePath;
}

QString VkDBBasePathTable::getBasePath()
{
    return d->basePath.value;
}

void VkDBBasePathTable::setBasePath(const QString& basePath)
{
    VkTableAccess::setValue(this, d->basePath, basePath);
}

VkTableField* VkDBBasePathTable::getBasePathField() const
{
    return &d->basePath;
}
