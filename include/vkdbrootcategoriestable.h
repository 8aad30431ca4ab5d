#ifndef VKDBROOTCATEGORIESTABLE_H
#define VKDBROOTCATEGORIESTABLE_H

#include "vkdbtablemacros.h"

// The name of one category root, as the connector manager lists them for the host.
class VK_CMS_EXPORT VkDBRootCategoriesTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBRootCategoriesTable, 3)
public:
    VK_VALUE_COLUMN(fldCategory, VkCiTextColumn, 0);

    QString getCategory();
    void setCategory(const QString& category);
    VkTableField* getCategoryField() const;
};
VK_DB_TABLE_METATYPE(VkDBRootCategoriesTable)

#endif // VKDBROOTCATEGORIESTABLE_H
