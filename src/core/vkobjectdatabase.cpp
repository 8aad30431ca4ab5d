/*
 * Ties a transaction to an object's lifetime: the helper's constructor starts it, and the
 * destructor rolls it back unless commit() came first.
 */
#include "vkobjectdatabase.h"

#include <QPointer>

IVkObjectDatabase::~IVkObjectDatabase() = default;
IVkSqlQuery::~IVkSqlQuery() = default;

// This base version opens no transaction; an empty function counts as failure.
bool IVkObjectDatabase::runAtomically(const std::function<bool()>& work)
{
    return work && work();
}

struct VkTransactionHelper::Private
{
    bool committed = false;
    // Becomes null when the query object is destroyed, which keeps commit() and the destructor
    // from using a dangling query.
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
