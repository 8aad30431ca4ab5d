#ifndef VKDBCONTENTCONTENTTABLE_H
#define VKDBCONTENTCONTENTTABLE_H

#include "vkdblinktablemacros.h"

// Links two content items. Complete in memory, but never registered: its table never
// exists, so every database operation on its rows fails.
class VK_CMS_EXPORT VkDBContentContentTable : public VkDBObjectBase
{
    VK_DB_LINK_TABLE(VkDBContentContentTable, 12, fldAssociation, VkDBContentTable, Association)
};
VK_DB_TABLE_METATYPE(VkDBContentContentTable)

#endif // VKDBCONTENTCONTENTTABLE_H
