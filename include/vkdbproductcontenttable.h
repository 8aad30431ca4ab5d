#ifndef VKDBPRODUCTCONTENTTABLE_H
#define VKDBPRODUCTCONTENTTABLE_H

#include "vkdbcontenttable.h"
#include "vkdbproducttable.h"
#include "vkdbtablemacros.h"

// Links a content item to a product that brought it; at most one row per pair.
class VK_CMS_EXPORT VkDBProductContentTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBProductContentTable, 14)
public:
    VK_OBJECT_LINK_COLUMN(VkDBProductContentTable, fldContent, VkDBContentTable, OnDeleteCascade);
    VK_OBJECT_LINK_COLUMN(VkDBProductContentTable, fldProduct, VkDBProductTable, OnDeleteCascade);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_COMPUTED_COLUMN(fldAssocLookUp, VkBigintColumn, FieldIndexed | FieldUnique,
                       "(fldContent<<32) + fldProduct");

    VkDBContentTable* getContent() const;
    void setContent(VkDBContentTable* content);
    VkDBProductTable* getProduct() const;
    void setProduct(VkDBProductTable* target);
    // The same as setProduct: every link table names its second link's setter so.
    void setAssociation(VkDBProductTable* target);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    // The computed column that holds assocLookUpKey(content id, target id).
    VkTableField* getAssocLookUp() const;

    VkTableField* listVariantField() const override;
};
VK_DB_TABLE_METATYPE(VkDBProductContentTable)

#endif // VKDBPRODUCTCONTENTTABLE_H
