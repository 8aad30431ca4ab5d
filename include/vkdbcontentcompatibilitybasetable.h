#ifndef VKDBCONTENTCOMPATIBILITYBASETABLE_H
#define VKDBCONTENTCOMPATIBILITYBASETABLE_H

#include "vkdbcontenttable.h"
#include "vkdbtablemacros.h"

// Links a content item to a compatibility base it declares; at most one row per pair.
class VK_CMS_EXPORT VkDBContentCompatibilityBaseTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBContentCompatibilityBaseTable, 13)
public:
    VK_OBJECT_LINK_COLUMN(VkDBContentCompatibilityBaseTable, fldContent, VkDBContentTable, OnDeleteCascade);
    VK_OBJECT_LINK_COLUMN(VkDBContentCompatibilityBaseTable, fldCompatibilityBase, VkDBCompatibilityBaseTable,
                          OnDeleteCascade);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_COMPUTED_COLUMN(fldAssocLookUp, VkBigintColumn, FieldIndexed | FieldUnique,
                       "(fldContent<<32) + fldCompatibilityBase");

    VkDBContentTable* getContent() const;
    void setContent(VkDBContentTable* content);
    VkDBCompatibilityBaseTable* getCompatibilityBase() const;
    void setCompatibilityBase(VkDBCompatibilityBaseTable* target);
    // The same as setCompatibilityBase: every link table names its second link's setter so.
    void setAssociation(VkDBCompatibilityBaseTable* target);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    // The computed column that holds assocLookUpKey(content id, target id).
    VkTableField* getAssocLookUp() const;

    VkTableField* listVariantField() const override;
};
VK_DB_TABLE_METATYPE(VkDBContentCompatibilityBaseTable)

#endif // VKDBCONTENTCOMPATIBILITYBASETABLE_H
