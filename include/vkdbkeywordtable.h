#ifndef VKDBKEYWORDTABLE_H
#define VKDBKEYWORDTABLE_H

#include "vkdbtablemacros.h"

// A keyword that content items are tagged with; unique without regard to case, so a
// look-up answers the stored spelling.
class VK_CMS_EXPORT VkDBKeywordTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBKeywordTable, 9)
public:
    VK_VALUE_COLUMN(fldKeyword, VkCiTextColumn, FieldIndexed | FieldUnique);

    QString getKeyword();
    void setKeyword(const QString& keyword);

    VkTableField* listVariantField() const override;
};
VK_DB_TABLE_METATYPE(VkDBKeywordTable)
VK_DB_LINK_TARGET(VkDBKeywordTable)

#endif // VKDBKEYWORDTABLE_H
