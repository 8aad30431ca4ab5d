#include "vkdbtreetablesupport.h"

#include "core/vksqlquoting.h"
#include "core/vkstorabletext.h"
#include "tables/vkdbtreeselects.h"
#include "vksqlitegenerator.h"
#include "vktablefield.h"

#include <stdexcept>

namespace VkTreeTableSupport
{
const QString& rowIdName()
{
    static const QString name = VkDBContentTable().getRowIDName();
    return name;
}

qint64 rowIdOf(const VkDBObjectBase* row)
{
    return row ? row->getRowID() : 0;
}

void requireFindOrCreate(IVkObjectDatabase* db)
{
    // db is dereferenced unchecked, so callers have to rule out null first.
    if (!db->hasExtenstion(IVkObjectDatabase::FindOrCreateExtension))
        throw std::invalid_argument("Database doesn't support FindOrCreate extension");
}

bool ensureFetched(VkDBObjectBase* row)
{
    // The order matters: fetch runs just for a stored row that has not been read yet. True for row
    // id 0 therefore does not mean that anything was read.
    return row->getRowID() == 0 || row->getWasFetched() || row->fetch();
}

bool insertCreatedRows(IVkObjectDatabase* db, const VkDBObjectList& rows)
{
    if (rows.isEmpty())
        return true;
    if (!db->insertAll(rows, false))
        return false;
    // Rows are marked after the whole insert has succeeded; on failure they stay unmarked.
    for (const VkDBObjectBasePtr& row : rows)
        row->setModifyCreated();
    return true;
}

QString findOrCreatePathCall(const QString& table, const QString& arguments, const QStringList& names,
                             const QString& nameType)
{
    QStringList literals;
    for (const QString& name : names) {
        if (!vkStorableOrLogged(name))
            return QString();
        literals << VkSqliteGenerator::getEscapedString(name.trimmed());
    }
    return vkQuotedIdentifier(table + QStringLiteral("FindOrCreatePath")) + QStringLiteral("( ") + arguments
           + QStringLiteral(", ARRAY[") + literals.join(QLatin1Char(',')) + QStringLiteral("]::") + nameType
           + QStringLiteral("[])");
}

QStringList trimmedNonEmpty(const QStringList& texts)
{
    QStringList trimmed;
    trimmed.reserve(texts.size());
    for (const QString& text : texts) {
        const QString name = text.trimmed();
        if (!name.isEmpty())
            trimmed << name;
    }
    return trimmed;
}

QStringList pathNames(const QString& path)
{
    QString normal = path;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return trimmedNonEmpty(normal.split(QLatin1Char('/'), Qt::SkipEmptyParts));
}

QStringList compatibilityBaseNames(const QString& path, bool* isFilter)
{
    const QString normal = VkDBObjectBase::normalizePath(path, true);
    const QStringList parts = normal.split(QLatin1Char('#'), Qt::SkipEmptyParts);
    *isFilter = parts.size() == 2;
    if (parts.size() > 2)
        return QStringList();
    // With fewer than two parts a "#" is part of a name.
    QStringList split = (*isFilter ? parts.first() : normal).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (*isFilter)
        split << parts.last();
    return trimmedNonEmpty(split);
}

VkDBCriteria rowIs(qint64 rowID)
{
    VkDBCriteria criteria;
    criteria.equalVal(rowIdName(), qlonglong(rowID));
    return criteria;
}

VkDBSelect selfAndAncestors(IVkObjectDatabase* db, const IVkDBObject* table, qint64 rowID)
{
    VkDBSelect select;
    select.resultOnlyCol(rowIdName());
    if (db->hasExtenstion(IVkObjectDatabase::RecursiveWithExtension)) {
        addWithParentsClause(select, rowIs(rowID), table, true);
    } else {
        select.getSource().valentinaHierchical(VkDBSource::Ancestors, QString::number(rowID),
                                               table->parentField()->linkName());
    }
    return select;
}

bool storeParentUnlessLoop(IVkObjectDatabase* db, IVkDBObject* table, qint64 rowID, qint64 newParentID)
{
    // Every move takes the lock of the table's Root row first, so that a move by another
    // session waits for this transaction and then reads the ancestors as this one left them:
    // two crossing moves decided side by side would each see no loop and close one together.
    const QString parent = vkQuotedIdentifier(table->parentField()->columnName());
    if (!db->updateByCriteria(table->parentField()->columnName(), parent, table, rowIs(1)))
        return false;
    // The new parent's own row comes back too, so nothing at all means it is gone or the
    // read failed: no move either way.
    const QList<QVariant> ancestors = db->selectSingleColumn(selfAndAncestors(db, table, newParentID));
    if (ancestors.isEmpty())
        return false;
    for (const QVariant& id : ancestors) {
        if (id.toLongLong() == rowID)
            return false;
    }
    // An update of the moved row, and so logged when the server refuses it (a sibling there
    // with the name already).
    return db->updateColumnOfRow(table, rowID, table->parentField()->columnName(), QString::number(newParentID));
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
    // select is a by-value copy, so the caller's own select gets no limit.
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

VkDBContentTable* itemOfFile(VkDBContentInstanceTable* file)
{
    if (!file || file->getRowID() == 0)
        return nullptr;
    if (!file->getWasFetched())
        file->fetch();
    return file->getContent();
}

VkDBContentTable* contentOfInstance(VkDBContentInstanceTable* instance)
{
    // Reads the file first, because its link to the item is not known until then.
    VkDBContentTable* content = itemOfFile(instance);
    if (content && !content->getWasFetched())
        content->fetch();
    return content;
}
} // namespace VkTreeTableSupport
