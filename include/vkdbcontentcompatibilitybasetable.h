#ifndef VKDBCONTENTCOMPATIBILITYBASETABLE_H
#define VKDBCONTENTCOMPATIBILITYBASETABLE_H

#include "vkdblinktablemacros.h"

// Links a content item to a compatibility base it declares; at most one row per pair.
class VK_CMS_EXPORT VkDBContentCompatibilityBaseTable : public VkDBObjectBase
{
    VK_DB_LINK_TABLE(VkDBContentCompatibilityBaseTable, 13, fldCompatibilityBase, VkDBCompatibilityBaseTable, CompatibilityBase)
    VK_DB_LINK_ASSOCIATION_ALIAS(VkDBCompatibilityBaseTable)
};
VK_DB_TABLE_METATYPE(VkDBContentCompatibilityBaseTable)

#endif // VKDBCONTENTCOMPATIBILITYBASETABLE_H
