#ifndef VKDBCONTENTKEYWORDTABLE_H
#define VKDBCONTENTKEYWORDTABLE_H

#include "vkdbkeywordtable.h"
#include "vkdblinktablemacros.h"

// Links a content item to one of its keywords; at most one row per pair.
class VK_CMS_EXPORT VkDBContentKeywordTable : public VkDBObjectBase
{
    VK_DB_LINK_TABLE(VkDBContentKeywordTable, 16, fldAssociation, VkDBKeywordTable, Association)
};
VK_DB_TABLE_METATYPE(VkDBContentKeywordTable)

#endif // VKDBCONTENTKEYWORDTABLE_H
