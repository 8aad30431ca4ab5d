#ifndef VKDBTREESELECTS_H
#define VKDBTREESELECTS_H

#include "vkcmsexport.h"

#include <QString>

class IVkDBObject;
class VkDBCriteria;
class VkDBSelect;

// The two recursive shapes every tree table (categories, compatibility bases, content
// folders) selects its ancestors and subtrees with. Exported for the tests only. Each turns `select` into a select
// over a WITH RECURSIVE clause anchored at the rows `criteria` picks, rendered with
// "UNION DISTINCT", and answers the clause's name ("with_parents" or "with_children").
// With `twoColumns` both queries read only the row id and the parent column, else every
// column of the table. The object forms take the names from the table and answer an
// empty name, leaving the select alone, when the table has no parent column.
VK_CMS_EXPORT QString addWithParentsClause(VkDBSelect& select, const VkDBCriteria& criteria, const QString& table,
                             const QString& rowID, const QString& parent, bool twoColumns);
VK_CMS_EXPORT QString addWithParentsClause(VkDBSelect& select, const VkDBCriteria& criteria,
                             const IVkDBObject* table, bool twoColumns);
VK_CMS_EXPORT QString addWithChildrenClause(VkDBSelect& select, const VkDBCriteria& criteria, const QString& table,
                              const QString& rowID, const QString& parent, bool twoColumns);
VK_CMS_EXPORT QString addWithChildrenClause(VkDBSelect& select, const VkDBCriteria& criteria,
                              const IVkDBObject* table, bool twoColumns);

#endif // VKDBTREESELECTS_H
