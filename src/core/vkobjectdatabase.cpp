/*
 * Builds batch and counted operations on the single-row and criteria calls, and guards a
 * transaction by scope. The batch calls gather one flag per row locally and hand the list out only
 * on success, so a failed call leaves the caller's list untouched. A single-row column update goes
 * through the counted update, which runs as one unit of work. The guard starts a transaction on
 * construction and rolls it back on destruction unless it was committed.
 */
#include "vkobjectdatabase.h"

#include "vkdbcriteria.h"
#include "vkdbselect.h"

#include <QPointer>

IVkObjectDatabase::~IVkObjectDatabase() = default;
IVkSqlQuery::~IVkSqlQuery() = default;

bool IVkObjectDatabase::runAtomically(const std::function<bool()>& work)
{
    // An empty function gives false without being called; no transaction is begun or undone here.
    return work && work();
}

bool IVkObjectDatabase::fetchOrCreateAllByFindFields(const VkDBObjectList& rows, QList<bool>* created)
{
    QList<bool> flags;
    const bool stored = runAtomically([&] {
        for (const VkDBObjectBasePtr& row : rows) {
            bool rowCreated = false;
            if (row.isNull() || !fetchOrCreateByFindFields(row.data(), &rowCreated))
                return false;
            flags << rowCreated;
        }
        return true;
    });
    if (stored && created)
        *created = flags;
    return stored;
}

bool IVkObjectDatabase::fetchAllByFindFields(const VkDBObjectList& rows, QList<bool>* found)
{
    QList<bool> flags;
    for (const VkDBObjectBasePtr& row : rows) {
        if (row.isNull())
            return false;
        // A row that is not found only adds false; a null row alone fails the call.
        flags << fetchByFindFields(row.data());
    }
    if (found)
        *found = flags;
    return true;
}

bool IVkObjectDatabase::createAllByFindFields(const VkDBObjectList& rows, QList<bool>* created)
{
    return fetchOrCreateAllByFindFields(rows, created);
}

bool IVkObjectDatabase::countedUpdateByCriteria(const QString& column, const QString& valueSql, IVkDBObject* table,
                                                const VkDBCriteria& condition, qint64* changed)
{
    if (!table)
        return false;
    return runAtomically([&] {
        VkDBSelect named;
        named.resultOnlyCol(QStringLiteral("count(*)"), true).getSource().table(table);
        named.whereStmt(condition);
        // Counted before the update, which may change the very column the condition tests and so
        // leave its rows unmatched.
        const QList<QVariant> count = selectSingleColumn(named);
        if (count.isEmpty() || !updateByCriteria(column, valueSql, table, condition))
            return false;
        if (changed)
            *changed = count.first().toLongLong();
        return true;
    });
}

bool IVkObjectDatabase::updateColumnOfRow(IVkDBObject* table, qint64 rowID, const QString& column,
                                          const QString& valueSql)
{
    if (!table || rowID == 0)
        return false;
    VkDBCriteria row;
    row.equalVal(table->getRowIDName(), qlonglong(rowID));
    qint64 changed = 0;
    // An update that matches no row succeeds with a count of 0, which is reported here as false.
    return countedUpdateByCriteria(column, valueSql, table, row, &changed) && changed > 0;
}

struct VkTransactionHelper::Private
{
    bool committed = false;
    // Becomes null when the query object is destroyed, so it is tested before the raw pointer is
    // used.
    QPointer<QObject> queryObject;
    IVkSqlQuery* query = nullptr;
};

VkTransactionHelper::VkTransactionHelper(IVkSqlQuery* query) : d(new Private)
{
    d->query = query;
    if (!query)
        return;
    d->queryObject = query->toQObject();
    if (d->queryObject)
        query->startTransaction();
}

VkTransactionHelper::~VkTransactionHelper()
{
    if (!d->committed && d->queryObject)
        d->query->rollBackTransaction();
}

bool VkTransactionHelper::commit()
{
    if (!d->queryObject || !d->query)
        return false;
    d->query->commitTransaction();
    d->committed = true;
    return true;
}
