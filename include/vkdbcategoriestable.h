#ifndef VKDBCATEGORIESTABLE_H
#define VKDBCATEGORIESTABLE_H

#include "vkdbtablemacros.h"

// A node of the category tree below "Root" (row id 1), with the count of new content
// in its subtree; vendor categories are kept apart from the user's own.
class VK_CMS_EXPORT VkDBCategoriesTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBCategoriesTable, 2)
public:
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldIsUnassigned, VkBooleanColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldNewCount, VkIntegerColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldCategoryName, VkCiTextColumn, FieldIndexed);
    VK_OBJECT_LINK_COLUMN(VkDBCategoriesTable, fldCategoryParent, VkDBCategoriesTable, OnDeleteCascade);
    VK_COMPUTED_COLUMN(fldCategoryLookUp, VkTextColumn, FieldIndexed | FieldUnique,
                       "MD5( LOWER( CONCAT( ISNULL(fldCategoryParent,'0'), '/', fldCategoryName ) ) )");

    // "Default/Unassigned": the subtree that holds content without a category.
    static const QString s_unassignedPrefix;

    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    bool getIsUnassigned() const;
    void setIsUnassigned(const bool& isUnassigned);
    int getNewCount() const;
    void setNewCount(const int& newCount);
    QString getCategoryName();
    // Every "/" and "\" becomes "-", so a name can never be read as a path.
    void setCategoryName(const QString& name);
    VkDBCategoriesTable* getCategoryParent() const;
    void setCategoryParent(VkDBCategoriesTable* parent);
    VkTableField* getCategoryParentField() const;
    QString getParentLinkFieldName() const;
    // True on a row that a find-or-create call inserted.
    bool createdByFind() const;

    // The "Root" row, with row id 1 where the database lets the row keep its id.
    bool insertDefaultData(IVkObjectDatabase* db) const override;
    VkTableField* parentField() const override;
    int sequenceStart() const override;
    VkTableField* listVariantField() const override;
    void setModifyCreated() override;
};
VK_DB_TABLE_METATYPE(VkDBCategoriesTable)
VK_DB_LINK_TARGET(VkDBCategoriesTable)

#endif // VKDBCATEGORIESTABLE_H
