/*
 * Builds recursive selects that walk a table's parent links upwards or downwards. The public
 * functions come in pairs: the object form looks up the column names and passes them to the text
 * form, which calls addRecursiveClause with a direction. That function builds an anchor query and
 * a step query, wraps both in a WITH clause and makes the caller's select read from it.
 */
#include "vkdbtreeselects.h"

#include "core/vksqlquoting.h"
#include "vkdbcriteria.h"
#include "vkdbobjectbase.h"
#include "vkdbselect.h"
#include "vktablefield.h"

namespace {

const QString& withParentsName()
{
    static const QString name = QStringLiteral("with_parents");
    return name;
}

const QString& withChildrenName()
{
    static const QString name = QStringLiteral("with_children");
    return name;
}

enum class Direction { Parents, Children };

// Take row 7 with parent 3, and row 3 with parent 1. Anchored at 7, the parents' step joins
// table.rowID = with_parents.parent and adds 3, then 1. Anchored at 1, the children's step joins
// table.parent = with_children.rowID and adds 3, then 7. The anchor rows belong to the result.
QString addRecursiveClause(Direction direction, VkDBSelect& select, const VkDBCriteria& criteria,
                           const QString& table, const QString& rowID, const QString& parent,
                           bool twoColumns)
{
    const bool towardsParents = direction == Direction::Parents;
    const QString& name = towardsParents ? withParentsName() : withChildrenName();

    VkDBSelect anchor;
    anchor.getSource().table(table);
    // The criteria bind the anchor alone, so the walk also reaches relatives that do not match
    // them.
    anchor.whereStmt(criteria);
    VkDBSelect step;
    step.getSource().table(table).table(name);
    if (towardsParents)
        step.getCriteria().equalCol(table, rowID, name, parent);
    else
        step.getCriteria().equalCol(table, parent, name, rowID);

    if (twoColumns) {
        // The children's anchor reads its columns unqualified; every other query qualifies them.
        if (towardsParents)
            anchor.resultCol(table, rowID).resultCol(table, parent);
        else
            anchor.resultOnlyCol(rowID).resultOnlyCol(parent);
        // Qualified because the table and the clause both have columns of these names.
        step.resultCol(table, rowID).resultCol(table, parent);
    } else {
        // Reads the table's columns without those of the joined clause; both halves of a union
        // need the same number of columns.
        step.resultOnlyCol(vkQuotedIdentifier(table) + QStringLiteral(".*"), true);
    }

    VkDBWithClause with(name);
    with.setQuery(anchor);
    with.setRecursiveQuery(step);
    select.withStmt(with);
    // Drops whatever source the caller had set, so that the select reads from the clause alone.
    select.getSource() = VkDBSource();
    select.getSource().table(name);
    return name;
}

QString parentColumnName(const IVkDBObject* table)
{
    const VkTableField* parent = table ? table->parentField() : nullptr;
    return parent ? parent->columnName() : QString();
}

} // namespace

QString addWithParentsClause(VkDBSelect& select, const VkDBCriteria& criteria, const QString& table,
                             const QString& rowID, const QString& parent, bool twoColumns)
{
    return addRecursiveClause(Direction::Parents, select, criteria, table, rowID, parent, twoColumns);
}

QString addWithParentsClause(VkDBSelect& select, const VkDBCriteria& criteria,
                             const IVkDBObject* table, bool twoColumns)
{
    // A null table also yields an empty name, so the return below comes before table is
    // dereferenced.
    const QString parent = parentColumnName(table);
    if (parent.isEmpty())
        return QString();
    return addWithParentsClause(select, criteria, table->getTableName(), table->getRowIDName(), parent,
                                twoColumns);
}

QString addWithChildrenClause(VkDBSelect& select, const VkDBCriteria& criteria, const QString& table,
                              const QString& rowID, const QString& parent, bool twoColumns)
{
    return addRecursiveClause(Direction::Children, select, criteria, table, rowID, parent, twoColumns);
}

QString addWithChildrenClause(VkDBSelect& select, const VkDBCriteria& criteria,
                              const IVkDBObject* table, bool twoColumns)
{
    const QString parent = parentColumnName(table);
    if (parent.isEmpty())
        return QString();
    return addWithChildrenClause(select, criteria, table->getTableName(), table->getRowIDName(), parent,
                                 twoColumns);
}
