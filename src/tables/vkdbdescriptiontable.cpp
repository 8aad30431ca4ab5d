/*
 * Keeps the description text of a content item with a vendor flag, both changed in memory until
 * the row is inserted or updated; with no key fields, a row is reached through the item that links
 * it.
 */
#include "vkdbdescriptiontable.h"

struct VkDBDescriptionTable::Data : public VkDBObjectBaseData
{
    // The 2 equals the number of field members, so both change together.
    Data() : VkDBObjectBaseData(2), description(this), isVendor(this) {}

    fldDescription description;
    fldIsVendor isVendor;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBDescriptionTable, false)

// Descriptions are reached only through their content item, never found by value.
QVector<VkTableField*> VkDBDescriptionTable::getMultiColumnUniques()
{
    return {};
}

QVector<VkTableField*> VkDBDescriptionTable::findOrFetchKeys()
{
    return {};
}

QString VkDBDescriptionTable::getDescription()
{
    return d->description.value;
}

void VkDBDescriptionTable::setDescription(const QString& description)
{
    VkTableAccess::setValue(this, d->description, description);
}

bool VkDBDescriptionTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBDescriptionTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}
