#include "vkdbtreetablesupport.h"

namespace VkTreeTableSupport
{
const QString& rowIdName()
{
    static const QString name = VkDBContentTable().getRowIDName();
    return name;
}

VkDBCriteria rowIs(qint64 rowID)
{
    VkDBCriteria criteria;
    criteria.equalVal(rowIdName(), qlonglong(rowID));
    return criteria;
}

VkDBSelect columnWhere(const QString& column, const QString& table, const QString& whereColumn, qint64 id)
{
    VkDBSelect select;
    select.resultOnlyCol(column).getSource().table(table);
    select.getCriteria().equalVal(whereColumn, qlonglong(id));
    return select;
}

bool anyRow(IVkObjectDatabase* db, VkDBSelect select)
{
    select.limit(1, 0);
    return db && !db->selectSingleColumn(select).isEmpty();
}

VkDBIndex orderOf(const QList<QPair<QString, bool>>& columns)
{
    VkDBIndex order;
    for (const QPair<QString, bool>& column : columns)
        order.parts.append(VkDBIndexPart(column.first, column.second));
    return order;
}

VkDBIndex ascending(const QString& table, const QStringList& columns)
{
    VkDBIndex order;
    for (const QString& column : columns) {
        VkDBIndexPart part(column, true);
        part.tableName = table;
        order.parts.append(part);
    }
    return order;
}

VkDBContentTable* contentOfInstance(VkDBContentInstanceTable* instance)
{
    if (!instance || instance->getRowID() == 0)
        return nullptr;
    if (!instance->getWasFetched())
        instance->fetch();
    VkDBContentTable* content = instance->getContent();
    if (content && !content->getWasFetched())
        content->fetch();
    return content;
}
} // namespace VkTreeTableSupport
