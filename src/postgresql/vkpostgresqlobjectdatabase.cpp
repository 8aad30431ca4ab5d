#include "vkpostgresqlobjectdatabase.h"

#include "vkpostgresqlobjectdatabase_p.h"
#include "tables/vkdbcontentfolderscache.h"
#include "vkcmsconnectormgr.h"

#include <QFile>
#include <QMutexLocker>

#include <pqxx/except>

// The object, its options and registration, its failures and its query object. The rest of
// its work lies in the other sources of this folder: vkpostgresqlcluster.cpp (the private
// cluster), vkpostgresqlconnection.cpp (open and close), vkpostgresqltables.cpp (tables and
// their statements), vkpostgresqlrows.cpp, vkpostgresqlselects.cpp and
// vkpostgresqlmaintenance.cpp.

VkPostgreSQLObjectDatabase* vkPostgreSQLDB = nullptr;

namespace
{
// The path the log lines name: relative, so that no build machine's path shows.
// Every source of the object logs under this one name, which the tests match; the line
// number is that of the logging call in its own source.
const char* const logSourceFile = "src/vkpostgresqlobjectdatabase.cpp";

// Decided from the connection, not from the failure: libpqxx raises broken_connection for
// every server error of SQLSTATE class 08, also for a statement the server refused on a
// connection that goes on working ("bind message supplies 1 parameters, but prepared
// statement ... requires 2"), while a connection that breaks during COMMIT arrives as its
// in-doubt error and some arrive as plain server errors with the connection closed behind
// them. Only where no connection was open does the failure's kind tell, of one being made.
bool isLostConnection(const std::exception& failure, const pqxx::connection_base* connection)
{
    if (connection)
        return !connection->is_open();
    return dynamic_cast<const pqxx::broken_connection*>(&failure) || dynamic_cast<const pqxx::in_doubt_error*>(&failure);
}

// Advisory locks are the database's own, so the key only has to differ from those other
// programs take in the catalogue's database ("vkcmscat" as a number).
const char* const catalogueLockStatement = "SELECT pg_advisory_xact_lock(8533023240722014580)";

// The SQLSTATE of a server's failure, empty for one that carries none. libpqxx 6 keeps it on
// its sql_error classes only; the classes of a rolled-back transaction tell it by their type.
std::string sqlStateOf(const std::exception& failure)
{
    if (dynamic_cast<const pqxx::deadlock_detected*>(&failure))
        return "40P01";
    if (dynamic_cast<const pqxx::serialization_failure*>(&failure))
        return "40001";
    if (dynamic_cast<const pqxx::statement_completion_unknown*>(&failure))
        return "40003";
    if (dynamic_cast<const pqxx::transaction_rollback*>(&failure))
        return "40000";
    const auto* refused = dynamic_cast<const pqxx::sql_error*>(&failure);
    return refused ? refused->sqlstate() : std::string();
}

QString controlProgramName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("pg_ctl.exe");
#else
    return QStringLiteral("pg_ctl");
#endif
}
} // namespace

namespace VkPostgreSQLDetail
{
// ---- Logging ---------------------------------------------------------------------

void writeLogLine(int line, const QString& message)
{
    const QByteArray text =
        QStringLiteral("%1(%2): %3").arg(QLatin1String(logSourceFile), QString::number(line), message).toUtf8();
    qWarning("%s", text.constData());
}

// Every database failure passes through here, so all of them carry this line.
void logDatabaseFailure(const QString& message)
{
    writeLogLine(__LINE__, message);
    VkDBObjectBase::log(message);
}

QString exceptionText(const std::exception& failure)
{
    return QString::fromUtf8(failure.what());
}

// ---- SQL text ----------------------------------------------------------------------

std::string toSql(const QString& text)
{
    return text.toUtf8().toStdString();
}

const QString& schemaName()
{
    static const QString name = QStringLiteral("vkcontent");
    return name;
}
} // namespace VkPostgreSQLDetail

using namespace VkPostgreSQLDetail;

struct VkPostgreSQLQueryPrivate
{
    VkPostgreSQLObjectDatabase* owner = nullptr;
};

// ---- VkPostgreSQLQuery -----------------------------------------------------------------

VkPostgreSQLQuery::VkPostgreSQLQuery(VkPostgreSQLObjectDatabase* owner)
    : QObject(nullptr), d(new VkPostgreSQLQueryPrivate)
{
    d->owner = owner;
}

VkPostgreSQLQuery::~VkPostgreSQLQuery() = default;

bool VkPostgreSQLQuery::exec(const QString&)
{
    return false;
}

bool VkPostgreSQLQuery::next()
{
    return false;
}

QVariant VkPostgreSQLQuery::value(int)
{
    return QVariant();
}

QString VkPostgreSQLQuery::lastError()
{
    return QString();
}

void VkPostgreSQLQuery::startTransaction() {}

void VkPostgreSQLQuery::rollBackTransaction() {}

void VkPostgreSQLQuery::commitTransaction() {}

const QObject* VkPostgreSQLQuery::toQObject() const
{
    return this;
}

QObject* VkPostgreSQLQuery::toQObject()
{
    return this;
}

// ---- Object, options, registration -----------------------------------------------------

VkPostgreSQLObjectDatabase::VkPostgreSQLObjectDatabase()
    : QObject(nullptr), d(new VkPostgreSQLObjectDatabasePrivate)
{
    if (vkPostgreSQLDB)
        throw "VkPostgreSQLObjectDatabase has already been created";
    vkPostgreSQLDB = this;

    QFile templates(QStringLiteral(":sql/function_templates.xml"));
    if (templates.exists() && templates.open(QIODevice::ReadOnly))
        loadTemplates(&templates);
    QFile createTables(QStringLiteral(":sql/create_tables.xml"));
    if (createTables.exists() && createTables.open(QIODevice::ReadOnly))
        loadCreateTables(&createTables);
}

VkPostgreSQLObjectDatabase::~VkPostgreSQLObjectDatabase()
{
    close();
    freeResources();
    d.reset();
    if (vkPostgreSQLDB == this)
        vkPostgreSQLDB = nullptr;
}

QObject* VkPostgreSQLObjectDatabase::toQObject()
{
    return this;
}

bool VkPostgreSQLObjectDatabase::init(QMap<QString, QVariant>& options)
{
    QMutexLocker lock(&d->mutex);
    d->clusterName = options.value(QStringLiteral("ClusterName"), QStringLiteral("ContentCluster")).toString();
    d->databaseName = options.value(QStringLiteral("DatabaseName"), QStringLiteral("Content")).toString();
    d->user = options.value(QStringLiteral("User"), QStringLiteral("vkcms")).toString();
    d->stopDBOnClose = options.value(QStringLiteral("StopDBOnClose"), true).toBool();
    d->tempTables = options.value(QStringLiteral("TempTables"), false).toBool();
    d->timeOut = options.value(QStringLiteral("TimeOut"), 300).toInt();
    d->port = options.value(QStringLiteral("Port"), -1).toInt();
    d->clusterPath = options.value(QStringLiteral("DatabaseClusterPath")).toString();
    d->pgBin = options.value(QStringLiteral("PgBin")).toString();
    d->neverStartCMS = options.value(QStringLiteral("NeverStartCMS"), false).toBool();
    d->connectionUri = options.value(QStringLiteral("ConnectionURI")).toString();
    const bool initOnly = options.value(QStringLiteral("InitOnly"), false).toBool();

    if (!d->connectionUri.isEmpty()) {
        fixCustomConnection();
        if (!d->connectionUri.isEmpty())
            d->neverStartCMS = true;
    }
    d->pgCtlPath = d->pgBin + QLatin1Char('/') + controlProgramName();
    if (initOnly)
        return true;
    return initInternal();
}

bool VkPostgreSQLObjectDatabase::registerObject(IVkDBObject* prototype)
{
    QMutexLocker lock(&d->mutex);
    if (!prototype)
        return false;
    const QString table = prototype->getTableName();
    if (d->prototypesByTable.contains(table))
        return false;
    d->prototypesByTable.insert(table, prototype);
    d->prototypes.append(prototype);
    return true;
}

QList<IVkDBObject*> VkPostgreSQLObjectDatabase::getRegisteredObjects()
{
    return d->prototypes;
}

bool VkPostgreSQLObjectDatabase::hasExtenstion(Extensions feature) const
{
    return int(feature) >= 0 && int(feature) <= 10;
}

IVkSqlQuery* VkPostgreSQLObjectDatabase::getQuery()
{
    return d->query.get();
}

pqxx::connection* VkPostgreSQLObjectDatabase::curDBConnection() const
{
    return d->isOpen ? d->connection.get() : nullptr;
}

int VkPostgreSQLObjectDatabase::getPort()
{
    return d->port;
}

QString VkPostgreSQLObjectDatabase::getClusterDirectory()
{
    return d->clusterPath;
}

// ---- Failures ------------------------------------------------------------------------------

void VkPostgreSQLObjectDatabase::doWarning(const QString& prefix, const QString& text)
{
    logDatabaseFailure(prefix + text);
}

bool VkPostgreSQLObjectDatabase::runGuarded(const QString& failurePrefix, const std::function<bool()>& work)
{
    return runGuarded(QStringLiteral("db error: "), failurePrefix, work);
}

bool VkPostgreSQLObjectDatabase::runGuarded(const QString& lostConnectionPrefix, const QString& failurePrefix,
                                            const std::function<bool()>& work)
{
    // Nothing more reaches the server once a statement of the transaction failed: libpqxx
    // ends the transaction when a statement text fails in it, and a prepared statement
    // sent after that would run and commit on its own.
    if (d->transaction && d->transactionDoomed)
        return false;
    try {
        return work();
    } catch (const std::exception& failure) {
        // The server aborts a transaction at its first failed statement.
        if (d->transaction && !d->transactionDoomed)
            d->transactionFailureState = sqlStateOf(failure);
        d->transactionDoomed = d->transactionDoomed || d->transaction;
        if (isLostConnection(failure, d->isOpen ? d->connection.get() : nullptr)) {
            logDatabaseFailure(lostConnectionPrefix + exceptionText(failure));
            handleLostConnection();
        } else {
            logDatabaseFailure(failurePrefix + exceptionText(failure));
        }
    }
    return false;
}

bool VkPostgreSQLObjectDatabase::runAtomically(const std::function<bool()>& work)
{
    // The lock is held throughout, so no other thread's statement lands inside the
    // transaction or sees its rows before they are kept.
    QMutexLocker lock(&d->mutex);
    if (!work)
        return false;
    if (d->transaction)
        return work();
    if (!isReady())
        return false;
    bool kept = false;
    d->transactionFailureState.clear();
    runGuarded(QStringLiteral("db transaction error: "), [&] {
        // What the process's lock is to its threads, the catalogue's lock is to the other
        // sessions: taken before any row is read or locked, so that the transactions of
        // every host on the catalogue run one after the other and none can wait for a row
        // that a session waiting for this lock holds. Temporary tables are this session's own.
        d->transaction = beginWrites(*d->connection, d->tempTables ? std::string() : catalogueLockStatement);
        d->transactionDoomed = false;
        const bool done = work();
        // A lost connection closed the object, and the transaction with it.
        if (!d->transaction)
            return false;
        if (!done || d->transactionDoomed) {
            d->transaction->abort();
            return false;
        }
        d->transaction->commit();
        kept = true;
        return true;
    });
    // Also when the work threw: the statements after it run on their own again.
    d->transaction.reset();
    if (!kept) {
        // Folder rows read inside the transaction may hold what it rolled back.
        vkContentFolderCacheClear();
    }
    return kept;
}

QString VkPostgreSQLObjectDatabase::lastTransactionFailureState() const
{
    return QString::fromStdString(d->transactionFailureState);
}

void VkPostgreSQLObjectDatabase::handleLostConnection()
{
    if (!d->isOpen)
        return;
    // Closing clears the folder cache.
    close();
    emit connectionLost();
}

void VkPostgreSQLObjectDatabase::refreshCaches()
{
    vkContentFolderCacheClear();
    // The manager sits above this layer; it is reached only through the global, and its
    // registries are reloaded from what the server now holds.
    if (VkCMSConnectorMgr* manager = vkCMSConnectorMgr) {
        manager->refreshTypes();
        manager->refreshBasePaths();
        manager->refreshCategoryRoots();
        manager->refreshStores();
    }
}
