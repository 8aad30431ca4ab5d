#ifndef VKDBCATEGORIESCONTENTTABLE_H
#define VKDBCATEGORIESCONTENTTABLE_H

#include "vkdbcategoriestable.h"
#include "vkdblinktablemacros.h"

// Links a content item to one of its categories; at most one row per pair.
class VK_CMS_EXPORT VkDBCategoriesContentTable : public VkDBObjectBase
{
    VK_DB_LINK_TABLE(VkDBCategoriesContentTable, 11, fldCategory, VkDBCategoriesTable, Category)
    VK_DB_LINK_ASSOCIATION_ALIAS(VkDBCategoriesTable)
};
VK_DB_TABLE_METATYPE(VkDBCategoriesContentTable)

#endif // VKDBCATEGORIESCONTENTTABLE_H
