#ifndef VKPOSTGRESQLOBJECTDATABASE_P_H
#define VKPOSTGRESQLOBJECTDATABASE_P_H

// What the sources of the PostgreSQL object database share: its private record, the
// prepared-statement names of a table and the helpers that more than one source uses.
// A helper that only one source needs stays in that source's anonymous namespace.

#include "vkpostgresqlobjectdatabase.h"

#include "core/vksqlquoting.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QMap>
#include <QRecursiveMutex>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <pqxx/connection>
#include <pqxx/errorhandler>
#include <pqxx/result>
#include <pqxx/row>
#include <pqxx/transaction>

#include <exception>
#include <memory>
#include <string>

namespace VkPostgreSQLDetail
{
// Logging and SQL text (vkpostgresqlobjectdatabase.cpp).
void writeLogLine(int line, const QString& message);
void logDatabaseFailure(const QString& message);
QString exceptionText(const std::exception& failure);
std::string toSql(const QString& text);
const QString& schemaName();

// Server connections (vkpostgresqlconnection.cpp).
// Server notices (those of DROP ... IF EXISTS among them) are never failures, which
// arrive as exceptions; left alone, libpq would print them to the terminal.
class QuietConnection : public pqxx::connection
{
public:
    explicit QuietConnection(const QByteArray& url) : pqxx::connection(url.toStdString()), m_quiet(*this) {}

private:
    pqxx::quiet_errorhandler m_quiet;
};

std::unique_ptr<QuietConnection> newConnection(const QByteArray& url);

// The cluster folder (vkpostgresqlcluster.cpp).
QString readRolePassword(const QString& clusterDir);
bool folderHasEntries(const QString& folder, QDir::Filters kinds);
// The port the cluster's running server listens on, read from its postmaster.pid once the
// server accepts connections (or the wait is over); -1 when no server has written one.
int listeningPortOnceReady(const QString& clusterDir, int waitMilliseconds);
// A file that belongs to the cluster folder but must lie outside it: beside it, or in the
// temporary folder when the folder above cannot be written.
QString besideClusterFolder(const QString& clusterDir, const QString& suffix);
// pg_ctl hands paths and the initdb options to a shell inside double quotes; these
// characters would still be interpreted there.
bool isShellSafeInDoubleQuotes(const QString& text);
// How long an open waits for another host's hold on the cluster folder: long enough for
// that host's first open (initdb, start and the table set-up).
const int clusterLockWait = 180000;
// How long an open waits for a server that another process is starting, as pg_ctl's start
// waits for its own.
const int serverStartWait = 30000;
// How long freeResources waits for a smart stop to end once no other client is connected.
const int serverStopWait = 30000;

// Reading rows (vkpostgresqlrows.cpp).
// Loads of one row stop where the fields end; selects ask for every field they read, so a
// result with too few fails there with libpqxx's range error.
enum class MissingFields { StopReading, Fail };

int readStoredColumns(IVkDBObject* row, const pqxx::row& fields, int first, MissingFields missing);
qint64 rowIDOf(const pqxx::row& fields);
pqxx::result runText(pqxx::connection_base& connection, const QString& sql);
} // namespace VkPostgreSQLDetail

// The prepared-statement names of one table, as libpqxx takes them.
struct TableStatementNames
{
    explicit TableStatementNames(const QString& table)
        : insert(name(table, "insert")), directInsert(name(table, "direct_insert")),
          insertAll(name(table, "insert_all")), directInsertAll(name(table, "direct_insert_all")),
          update(name(table, "update")), updateAll(name(table, "update_all")),
          deleteRow(name(table, "delete")), fetch(name(table, "fetch")), find(name(table, "find")),
          findOrCreate(name(table, "find_or_create")), fetchSelfAndParents(name(table, "fetch_self_and_parents")),
          fetchSelfAndChildren(name(table, "fetch_self_and_children")),
          fetchAndChildren(name(table, "fetch_and_children"))
    {
    }

    static std::string name(const QString& table, const char* statement)
    {
        return VkPostgreSQLDetail::toSql(QStringLiteral("%1->%2").arg(table, QLatin1String(statement)));
    }

    std::string insert;
    std::string directInsert;
    // Many rows of the table in one statement, their columns as arrays.
    std::string insertAll;
    std::string directInsertAll;
    std::string update;
    // Many rows of the table in one statement, their columns and ids as arrays.
    std::string updateAll;
    std::string deleteRow;
    std::string fetch;
    std::string find;
    std::string findOrCreate;
    std::string fetchSelfAndParents;
    std::string fetchSelfAndChildren;
    std::string fetchAndChildren;
};

// The statements of fetchOrCreateAllByFindFields, fetchAllByFindFields and
// createAllByFindFields for a table: the insert of the elements no stored row has, every
// column an array parameter, answering the row ids it made, nothing, or the positions (from
// 1) of the elements it made rows of; and the read of each element's stored row, its find
// keys as array parameters, in element order (NULL where there is none).
struct ManyRowsStatements
{
    std::string insertMissing;
    std::string createMissing;
    std::string createMissingAnswering;
    std::string readStored;
};

// How insertAll and updateAll treat a table's stored columns (VkDBObjectBase::derivedColumns),
// each list the positions in getColumnInfo(), in column order.
struct ManyRowsColumns
{
    // What updateAll binds and sets, and what it keeps as stored and answers.
    QVector<int> written;
    QVector<int> kept;
    // What insertAll binds, and the counts it stores as 0 and answers.
    QVector<int> inserted;
    QVector<int> counts;
    // A kept flag whose row updateAll writes only while the written link stays; -1 for none.
    int countingFlag = -1;
    int countingLink = -1;

    bool holdsCountedRowsInPlace() const { return kept.contains(countingFlag) && written.contains(countingLink); }
};

namespace VkPostgreSQLDetail
{
// Built from the table's columns and find keys (vkpostgresqltables.cpp).
ManyRowsStatements manyRowsStatements(IVkDBObject* prototype);
ManyRowsColumns manyRowsColumns(const IVkDBObject* row);
} // namespace VkPostgreSQLDetail

struct VkPostgreSQLObjectDatabasePrivate
{
    ~VkPostgreSQLObjectDatabasePrivate()
    {
        while (!prototypes.isEmpty())
            prototypes.takeLast()->deleteSelf();
        prototypesByTable.clear();
        query.reset();
        transaction.reset();
        connection.reset();
    }

    QMap<QString, IVkDBObject*> prototypesByTable;
    QList<IVkDBObject*> prototypes;
    QString clusterPath;
    QString databaseName;
    QString user;
    QString clusterName;
    QString pgBin;
    QString clusterDir;
    QString connectionUri;
    QString pgCtlPath;
    int port = -1;
    int timeOut = 300;
    bool isOpen = false;
    bool stopDBOnClose = true;
    bool tempTables = false;
    bool serverStopped = false;
    bool neverStartCMS = false;
    std::unique_ptr<VkPostgreSQLQuery> query;
    QRecursiveMutex mutex;
    QHash<int, QSharedPointer<TableStatementNames>> statementNames;
    std::unique_ptr<VkPostgreSQLDetail::QuietConnection> connection;
    // The transaction runAtomically holds open on the connection; every statement runs in it
    // while it is there. Doomed once a statement in it failed: the server has aborted it.
    std::unique_ptr<pqxx::work> transaction;
    bool transactionDoomed = false;
    // The SQLSTATE of the statement whose failure doomed the transaction, kept after it
    // ended until the next one begins; empty when no statement of it failed with one.
    std::string transactionFailureState;
    QHash<QString, QString> functionTemplates;
    QHash<QString, QString> createTableTexts;
    // Per table, DDL that may be run again, each text on its own: run after the table is
    // created and on every later set-up, so that an existing catalogue gains it too.
    QHash<QString, QStringList> tableSetupTexts;
    // The private cluster's role password, read from the cluster folder when opening.
    QString rolePassword;
    // The lock file that keeps other processes out of the cluster folder while it is
    // created, started, set up or stopped; held while clusterLockScopes is above 0.
    std::unique_ptr<QLockFile> clusterLock;
    int clusterLockScopes = 0;
    // Set when this object's last start actually started the server.
    bool startedServer = false;
    // Beside a cluster being created, open and locked while initdb runs: the control program
    // and initdb inherit it with its lock, which a later open waits on should this process die.
    std::unique_ptr<QFile> creationMarker;
};

namespace VkPostgreSQLDetail
{
// Runs one statement text in the open transaction of runAtomically, or on its own when
// there is none.
pqxx::result runText(VkPostgreSQLObjectDatabasePrivate& d, const QString& sql);
// A transaction for writes (vkpostgresqlrows.cpp), planned so that a row costs the same
// however large its tables have grown: see the definition. `first` is sent with its setting,
// in the same round trip.
std::unique_ptr<pqxx::work> beginWrites(pqxx::connection_base& connection, const std::string& first = std::string());
} // namespace VkPostgreSQLDetail

// Keeps the cluster folder's lock, once taken inside it, until the outermost scope ends,
// so that an open and the table set-up around it are one step for other processes.
class ClusterLockScope
{
public:
    explicit ClusterLockScope(VkPostgreSQLObjectDatabasePrivate& d) : m_d(d) { ++m_d.clusterLockScopes; }
    ~ClusterLockScope()
    {
        if (--m_d.clusterLockScopes == 0)
            m_d.clusterLock.reset();
    }
    // Takes the lock unless held already; false, logged with the reason, when it cannot be
    // had within the wait or is kept by a process that no wait ends.
    bool lock(const QString& clusterDir, int waitMilliseconds);

    ClusterLockScope(const ClusterLockScope&) = delete;
    ClusterLockScope& operator=(const ClusterLockScope&) = delete;

private:
    VkPostgreSQLObjectDatabasePrivate& m_d;
};

#endif // VKPOSTGRESQLOBJECTDATABASE_P_H
