#ifndef VKDBPRODUCTCONTENTTABLE_H
#define VKDBPRODUCTCONTENTTABLE_H

#include "vkdblinktablemacros.h"
#include "vkdbproducttable.h"

// Links a content item to a product that brought it; at most one row per pair.
class VK_CMS_EXPORT VkDBProductContentTable : public VkDBObjectBase
{
    VK_DB_LINK_TABLE(VkDBProductContentTable, 14, fldProduct, VkDBProductTable, Product)
    VK_DB_LINK_ASSOCIATION_ALIAS(VkDBProductTable)
};
VK_DB_TABLE_METATYPE(VkDBProductContentTable)

#endif // VKDBPRODUCTCONTENTTABLE_H
