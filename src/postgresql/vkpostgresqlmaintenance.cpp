#include "vkpostgresqlobjectdatabase_p.h"

#include <QMutexLocker>

using namespace VkPostgreSQLDetail;

// ---- Maintenance and service control ---------------------------------------------------------

bool VkPostgreSQLObjectDatabase::vacuum()
{
    QMutexLocker lock(&d->mutex);
    // Only the private cluster is ours to compact.
    if (!isReady() || !d->connectionUri.isEmpty())
        return false;
    const QString failurePrefix = QStringLiteral("DB Vacuum Internal error: ");
    const auto run = [&](const QStringList& statements) {
        return runGuarded(failurePrefix, [&] {
            // Each its own statement: neither may run inside a transaction, nor share a
            // text with another statement.
            for (const QString& statement : statements)
                runText(*d->connection, statement);
            return true;
        });
    };
    // Without a time-out for the long steps. A failure there leaves it at 0 until the next
    // open.
    return run({QStringLiteral("SET statement_timeout TO 0;")})
           && run({QStringLiteral("VACUUM (FULL,FREEZE,ANALYZE)"),
                   QStringLiteral("REINDEX DATABASE %1;").arg(vkQuotedIdentifier(d->databaseName))})
           && run({QStringLiteral("SET statement_timeout TO %1;").arg(qint64(d->timeOut) * 1000)});
}

bool VkPostgreSQLObjectDatabase::rebuild()
{
    if (d->connectionUri.isEmpty())
        return rebuildDBCluster(true);

    QMutexLocker lock(&d->mutex);
    const QString failurePrefix = QStringLiteral("rebuild error: ");
    std::unique_ptr<QuietConnection> temporary;
    if (!isReady()) {
        try {
            temporary = newConnection(d->connectionUri.toUtf8());
        } catch (const std::exception& failure) {
            logDatabaseFailure(failurePrefix + exceptionText(failure));
            return false;
        }
    }
    pqxx::connection_base& connection = temporary ? *temporary : *d->connection;
    const bool dropped = runGuarded(failurePrefix, failurePrefix, [&] {
        runText(connection, QStringLiteral("DROP SCHEMA %1 CASCADE;").arg(vkQuotedIdentifier(schemaName())));
        return true;
    });
    temporary.reset();
    if (!dropped)
        return false;
    close();
    // The open of the set-up creates the schema again.
    return initInternal();
}

// The set-up runs under the lock, so that host threads calling meanwhile wait for all of
// it; the caches are refreshed without the lock.
void VkPostgreSQLObjectDatabase::startService()
{
    bool setUp = false;
    {
        QMutexLocker lock(&d->mutex);
        if (d->neverStartCMS) {
            // Only a given server can be connected to again; a private server started by
            // someone else is left to them.
            setUp = !d->isOpen && !d->connectionUri.isEmpty() && initInternal();
        } else {
            if (d->isOpen) {
                if (dbRunning())
                    return;
                close();
                lock.unlock();
                // The reloads find the object closed and come back empty.
                refreshCaches();
                lock.relock();
            }
            setUp = initInternal();
        }
    }
    if (setUp)
        refreshCaches();
}

bool VkPostgreSQLObjectDatabase::stopService(int mode, bool wait, int timeout)
{
    const QString folder = d->clusterPath + QLatin1Char('/') + d->clusterName;
    if (d->connectionUri.isEmpty()
        && (d->clusterPath.isEmpty() || d->clusterName.isEmpty() || d->pgCtlPath.isEmpty() || mode < StopSmart
            || mode > StopImmediate))
        return false;
    const bool wasOpen = d->isOpen;
    if (wasOpen) {
        close();
        refreshCaches();
    }
    // Someone else runs the server; there is nothing of ours to stop.
    if (d->neverStartCMS)
        return !wasOpen;
    try {
        if (!serverRunsIn(folder))
            return true;
        const bool stopped = stopService(StopMode(mode), wait, folder, timeout);
        d->serverStopped = true;
        return stopped;
    } catch (const std::exception& failure) {
        doWarning(QStringLiteral("stopService error: "), exceptionText(failure));
    } catch (...) {
        writeLogLine(__LINE__, QStringLiteral("Unkown error in stopService"));
    }
    return false;
}

// ---- Schema version ------------------------------------------------------------------------

// The private cluster commits without waiting for the disk (synchronous_commit = off), and a
// given server may be set so too. A transaction that writes to the server's log and commits
// with the setting on makes the server flush its log up to that commit, and so every commit
// before it, in one write: all this session committed is on disk when it returns. Its write is
// a message in the log that nothing reads (any role may write one; a transaction that only
// takes an id writes nothing and commits without waiting). A setting that waits already stays
// as it is. Inside runAtomically the open transaction's commit waits instead.
bool VkPostgreSQLObjectDatabase::flushData()
{
    QMutexLocker lock(&d->mutex);
    if (!isReady())
        return false;
    const std::string flush = "SELECT pg_logical_emit_message(true, 'vkcms', 'flush'), "
                              "CASE WHEN current_setting('synchronous_commit') = 'off' "
                              "THEN set_config('synchronous_commit', 'on', true) END;";
    return runGuarded(QStringLiteral("db flush error: "), [&] {
        if (d->transaction) {
            d->transaction->exec(flush);
            return true;
        }
        pqxx::work own(*d->connection);
        own.exec(flush);
        own.commit();
        return true;
    });
}

unsigned short VkPostgreSQLObjectDatabase::getSchemaVersion()
{
    return 1;
}

bool VkPostgreSQLObjectDatabase::setSchemaVersion(unsigned short)
{
    return true;
}

void VkPostgreSQLObjectDatabase::updateToCurrentSchema() {}

