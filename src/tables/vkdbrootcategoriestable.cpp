/*
 * Stores root categories as rows with a single text field, and hands out the field itself as well
 * as its value.
 */
#include "vkdbrootcategoriestable.h"

struct VkDBRootCategoriesTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(1), category(this) {}

    fldCategory category;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBRootCategoriesTable, false)

QVector<VkTableField*> VkDBRootCategoriesTable::getMultiColumnUniques()
{
    return {};
}

// The category text alone identifies a row, so it is set before the row is used to find or create.
QVector<VkTableField*> VkDBRootCategoriesTable::findOrFetchKeys()
{
    return {&d->category};
}

QString VkDBRootCategoriesTable::getCategory()
{
    return d->category.value;
}

void VkDBRootCategoriesTable::setCategory(const QString& category)
{
    VkTableAccess::setValue(this, d->category, category);
}

VkTableField* VkDBRootCategoriesTable::getCategoryField() const
{
    return &d->category;
}
