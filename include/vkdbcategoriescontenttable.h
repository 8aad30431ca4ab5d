#ifndef VKDBCATEGORIESCONTENTTABLE_H
#define VKDBCATEGORIESCONTENTTABLE_H

#include "vkdbcategoriestable.h"
#include "vkdbcontenttable.h"
#include "vkdbtablemacros.h"

// Links a content item to one of its categories; at most one row per pair.
class VK_CMS_EXPORT VkDBCategoriesContentTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBCategoriesContentTable, 11)
public:
    VK_OBJECT_LINK_COLUMN(VkDBCategoriesContentTable, fldContent, VkDBContentTable, OnDeleteCascade);
    VK_OBJECT_LINK_COLUMN(VkDBCategoriesContentTable, fldCategory, VkDBCategoriesTable, OnDeleteCascade);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_COMPUTED_COLUMN(fldAssocLookUp, VkBigintColumn, FieldIndexed | FieldUnique,
                       "(fldContent<<32) + fldCategory");

    VkDBContentTable* getContent() const;
    void setContent(VkDBContentTable* content);
    VkDBCategoriesTable* getCategory() const;
    void setCategory(VkDBCategoriesTable* target);
    // The same as setCategory: every link table names its second link's setter so.
    void setAssociation(VkDBCategoriesTable* target);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    // The computed column that holds assocLookUpKey(content id, target id).
    VkTableField* getAssocLookUp() const;

    VkTableField* listVariantField() const override;
};
VK_DB_TABLE_METATYPE(VkDBCategoriesContentTable)

#endif // VKDBCATEGORIESCONTENTTABLE_H
