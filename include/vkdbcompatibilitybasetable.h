#ifndef VKDBCOMPATIBILITYBASETABLE_H
#define VKDBCOMPATIBILITYBASETABLE_H

#include "vkdbtablemacros.h"

// A node of the compatibility-base tree below "Root" (row id 1); a filter is a narrower
// base that a path names after "#".
class VK_CMS_EXPORT VkDBCompatibilityBaseTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBCompatibilityBaseTable, 8)
public:
    VK_VALUE_COLUMN(fldCompatibilityBase, VkCiTextColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldIsFilter, VkBooleanColumn, 0);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_OBJECT_LINK_COLUMN(VkDBCompatibilityBaseTable, fldCompatibilityBaseParent, VkDBCompatibilityBaseTable,
                          OnDeleteCascade);
    VK_COMPUTED_COLUMN(fldCompatLookUp, VkTextColumn, FieldIndexed | FieldUnique,
                       "MD5( LOWER( CONCAT( ISNULL(fldCompatibilityBaseParent,'0'), '/', "
                       "fldCompatibilityBase ) ) )");

    // A copy of another base, with a copy of its whole parent chain.
    explicit VkDBCompatibilityBaseTable(const VkDBCompatibilityBaseTable* other);

    QString getCompatibilityBase();
    void setCompatibilityBase(const QString& name);
    bool getIsFilter() const;
    void setIsFilter(const bool& isFilter);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    VkDBCompatibilityBaseTable* getCompatibilityBaseParent() const;
    void setCompatibilityBaseParent(VkDBCompatibilityBaseTable* parent);
    VkTableField* getCompatibilityBaseParentField() const;
    // True on a row that a find-or-create call inserted.
    bool createdByFind() const;

    // The "Root" row, with row id 1 where the database lets the row keep its id.
    bool insertDefaultData(IVkObjectDatabase* db) const override;
    VkTableField* parentField() const override;
    int sequenceStart() const override;
    VkTableField* listVariantField() const override;
    void setModifyCreated() override;
};
VK_DB_TABLE_METATYPE(VkDBCompatibilityBaseTable)
VK_DB_LINK_TARGET(VkDBCompatibilityBaseTable)

#endif // VKDBCOMPATIBILITYBASETABLE_H
