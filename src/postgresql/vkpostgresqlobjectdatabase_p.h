#ifndef VKPOSTGRESQLOBJECTDATABASE_P_H
#define VKPOSTGRESQLOBJECTDATABASE_P_H

// What the sources of the PostgreSQL object database share: its private record, the
// prepared-statement names of a table and the helpers that more than one source uses.
// A helper that only one source needs stays in that source's anonymous namespace.

#include "vkpostgresqlobjectdatabase.h"

#include "core/vksqlquoting.h"

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRecursiveMutex>
#include <QSharedPointer>
#include <QString>

#include <pqxx/connection>
#include <pqxx/errorhandler>
#include <pqxx/result>
#include <pqxx/row>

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
        : insert(name(table, "insert")), directInsert(name(table, "direct_insert")), update(name(table, "update")),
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
    std::string update;
    std::string deleteRow;
    std::string fetch;
    std::string find;
    std::string findOrCreate;
    std::string fetchSelfAndParents;
    std::string fetchSelfAndChildren;
    std::string fetchAndChildren;
};

struct VkPostgreSQLObjectDatabasePrivate
{
    ~VkPostgreSQLObjectDatabasePrivate()
    {
        while (!prototypes.isEmpty())
            prototypes.takeLast()->deleteSelf();
        prototypesByTable.clear();
        query.reset();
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
    QHash<QString, QString> functionTemplates;
    QHash<QString, QString> createTableTexts;
    // The private cluster's role password, read from the cluster folder when opening.
    QString rolePassword;
};

#endif // VKPOSTGRESQLOBJECTDATABASE_P_H
