#ifndef VKDBCONTENTKEYWORDTABLE_H
#define VKDBCONTENTKEYWORDTABLE_H

#include "vkdbcontenttable.h"
#include "vkdbkeywordtable.h"
#include "vkdbtablemacros.h"

// Links a content item to one of its keywords; at most one row per pair.
class VK_CMS_EXPORT VkDBContentKeywordTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBContentKeywordTable, 16)
public:
    VK_OBJECT_LINK_COLUMN(VkDBContentKeywordTable, fldContent, VkDBContentTable, OnDeleteCascade);
    VK_OBJECT_LINK_COLUMN(VkDBContentKeywordTable, fldAssociation, VkDBKeywordTable, OnDeleteCascade);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_COMPUTED_COLUMN(fldAssocLookUp, VkBigintColumn, FieldIndexed | FieldUnique,
                       "(fldContent<<32) + fldAssociation");

    VkDBContentTable* getContent() const;
    void setContent(VkDBContentTable* content);
    VkDBKeywordTable* getAssociation() const;
    void setAssociation(VkDBKeywordTable* target);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    // The computed column that holds assocLookUpKey(content id, target id).
    VkTableField* getAssocLookUp() const;

    VkTableField* listVariantField() const override;
};
VK_DB_TABLE_METATYPE(VkDBContentKeywordTable)

#endif // VKDBCONTENTKEYWORDTABLE_H
