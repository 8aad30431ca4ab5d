#ifndef VKDBCONTENTCONTENTTABLE_H
#define VKDBCONTENTCONTENTTABLE_H

#include "vkdbcontenttable.h"
#include "vkdbtablemacros.h"

// Links two content items. Complete in memory, but never registered: its table never
// exists, so every database operation on its rows fails.
class VK_CMS_EXPORT VkDBContentContentTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBContentContentTable, 12)
public:
    VK_OBJECT_LINK_COLUMN(VkDBContentContentTable, fldContent, VkDBContentTable, OnDeleteCascade);
    VK_OBJECT_LINK_COLUMN(VkDBContentContentTable, fldAssociation, VkDBContentTable, OnDeleteCascade);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_COMPUTED_COLUMN(fldAssocLookUp, VkBigintColumn, FieldIndexed | FieldUnique,
                       "(fldContent<<32) + fldAssociation");

    VkDBContentTable* getContent() const;
    void setContent(VkDBContentTable* content);
    VkDBContentTable* getAssociation() const;
    void setAssociation(VkDBContentTable* target);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    // The computed column that holds assocLookUpKey(content id, target id).
    VkTableField* getAssocLookUp() const;

    VkTableField* listVariantField() const override;
};
VK_DB_TABLE_METATYPE(VkDBContentContentTable)

#endif // VKDBCONTENTCONTENTTABLE_H
