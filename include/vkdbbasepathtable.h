#ifndef VKDBBASEPATHTABLE_H
#define VKDBBASEPATHTABLE_H

#include "vkdbtablemacros.h"

// A content base directory; the content folders of a base path hang below a top
// folder that carries its row id.
class VK_CMS_EXPORT VkDBBasePathTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBBasePathTable, 6)
public:
    VK_VALUE_COLUMN(fldBasePath, VkCiTextColumn, 0);

    // A copy of another base-path row: its database, row id, state flags and value.
    explicit VkDBBasePathTable(const VkDBBasePathTable* other);

    QString getBasePath();
    void setBasePath(const QString& basePath);
    VkTableField* getBasePathField() const;

    VkTableField* listVariantField() const override;
};
VK_DB_TABLE_METATYPE(VkDBBasePathTable)
VK_DB_LINK_TARGET(VkDBBasePathTable)

#endif // VKDBBASEPATHTABLE_H
