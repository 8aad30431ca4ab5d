#include "vkpostgresqlobjectdatabase_p.h"

#include "vksqlitegenerator.h"
#include "tables/vkdbcontentfolderscache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUrlQuery>

#include <pqxx/nontransaction>
#include <pqxx/transaction>

#include <algorithm>

using namespace VkPostgreSQLDetail;

namespace VkPostgreSQLDetail
{
// ---- Server connections ------------------------------------------------------------

// The literal builders double single quotes and nothing else, which is right only with
// standard conforming strings; a server's configuration may say otherwise. The same holds
// for the date style.
std::unique_ptr<QuietConnection> newConnection(const QByteArray& url)
{
    std::unique_ptr<QuietConnection> connection(new QuietConnection(url));
    pqxx::nontransaction setup(*connection);
    setup.exec("SET standard_conforming_strings TO on;");
    // Timestamps are read as ISO 8601; a role's, a server's or the environment's other
    // DateStyle would make every stored date unreadable.
    setup.exec("SET DateStyle TO ISO;");
    setup.commit();
    return connection;
}
} // namespace VkPostgreSQLDetail

namespace
{
QString firstFieldText(const pqxx::result& result)
{
    if (result.empty() || result.columns() == 0 || result[0][0].is_null())
        return QString();
    return QString::fromUtf8(result[0][0].c_str());
}

QString applicationNameText()
{
    if (!QCoreApplication::instance())
        return QString();
    return QCoreApplication::organizationName() + QLatin1Char('-') + QCoreApplication::applicationName()
           + QLatin1String(" v") + QCoreApplication::applicationVersion();
}

// ---- Options that reach a shell ------------------------------------------------------

// The role name reaches pg_ctl's shell inside double quotes and the server as an
// identifier, which keeps at most 63 bytes. Blanks stay refused as they always were.
bool isSafeRoleName(const QString& name)
{
    if (name.isEmpty() || name.toUtf8().size() > 63 || !isShellSafeInDoubleQuotes(name))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.isSpace(); });
}

// Values beyond the port range are written into the configuration by initdb all the
// same, and the cluster then never starts.
bool isPortNumber(int port)
{
    return port >= 1 && port <= 65535;
}

// What a role has set for every database, as ALTER USER ... SET stored it ("name=value").
QString roleSetting(pqxx::transaction_base& work, const QString& user, const QString& name)
{
    const pqxx::result settings = work.exec(toSql(
        QStringLiteral("SELECT unnest(s.setconfig) FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole "
                       "WHERE s.setdatabase = 0 AND r.rolname = %1;")
            .arg(VkSqliteGenerator::getEscapedString(user))));
    const QString prefix = name + QLatin1Char('=');
    for (const pqxx::row& row : settings) {
        const QString entry = QString::fromUtf8(row[0].c_str());
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    }
    return QString();
}

// The schema names of a search_path value as the server reads it: names separated by
// commas, blanks around them ignored, a double-quoted name taken as it stands (a doubled
// quote in it stands for one) and an unquoted one folded to lower case as the server folds
// identifiers (ASCII letters only). Empty names are left out.
QStringList searchPathNames(const QString& value)
{
    QStringList names;
    const int end = value.size();
    for (int at = 0; at < end; ++at) {
        while (at < end && value.at(at).isSpace())
            ++at;
        QString name;
        if (at < end && value.at(at) == QLatin1Char('"')) {
            for (++at; at < end; ++at) {
                if (value.at(at) == QLatin1Char('"') && !(at + 1 < end && value.at(at + 1) == QLatin1Char('"')))
                    break;
                if (value.at(at) == QLatin1Char('"'))
                    ++at;
                name += value.at(at);
            }
            while (at < end && value.at(at) != QLatin1Char(','))
                ++at;
        } else {
            for (; at < end && value.at(at) != QLatin1Char(','); ++at) {
                const QChar c = value.at(at);
                name += c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 32) : c;
            }
            name = name.trimmed();
        }
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// A search_path value of the names with our schema last, each name quoted.
QString searchPathText(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << vkQuotedIdentifier(name);
    quoted << vkQuotedIdentifier(schemaName());
    return quoted.join(QLatin1Char(','));
}

bool schemaExists(pqxx::transaction_base& work)
{
    return !work.exec(toSql(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = %1;")
                                .arg(VkSqliteGenerator::getEscapedString(schemaName()))))
                .empty();
}

// The server may listen elsewhere than Port says: another host with its own Port started it,
// or the cluster was made with another port. Connections go where it listens.
void connectWhereTheServerListens(VkPostgreSQLObjectDatabasePrivate& d)
{
    const int port = listeningPortOnceReady(d.clusterDir, serverStartWait);
    if (port <= 0 || port == d.port)
        return;
    writeLogLine(__LINE__, QStringLiteral("The cluster's server listens on port %1, not on port %2: connecting there")
                               .arg(port)
                               .arg(d.port));
    d.port = port;
}

bool isSingleFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

// ---- Connection, open, close -------------------------------------------------------------

QByteArray VkPostgreSQLObjectDatabase::getConnStr(const QString& database)
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(QStringLiteral("localhost"));
    if (d->port >= 0)
        url.setPort(d->port);
    url.setUserName(d->user);
    url.setPassword(d->rolePassword);
    url.setPath(QLatin1Char('/') + (database.isEmpty() ? d->databaseName : database));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_encoding"), QStringLiteral("UTF8"));
    url.setQuery(query);
    addApplicationToUrl(url);
    return url.toEncoded();
}

void VkPostgreSQLObjectDatabase::addApplicationToUrl(QUrl& url)
{
    const QString name = applicationNameText();
    if (name.isEmpty())
        return;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("application_name"), name);
    url.setQuery(query);
}

void VkPostgreSQLObjectDatabase::fixCustomConnection()
{
    if (d->connectionUri.isEmpty())
        return;
    QUrl url(d->connectionUri, QUrl::TolerantMode);
    if (!url.isValid()) {
        d->connectionUri.clear();
        return;
    }
    QUrlQuery query(url);
    query.removeQueryItem(QStringLiteral("client_encoding"));
    query.removeQueryItem(QStringLiteral("application_name"));
    query.addQueryItem(QStringLiteral("client_encoding"), QStringLiteral("UTF8"));
    url.setQuery(query);
    addApplicationToUrl(url);
    d->connectionUri = QString::fromUtf8(url.toEncoded());
}

bool VkPostgreSQLObjectDatabase::open()
{
    QMutexLocker lock(&d->mutex);
    if (d->isOpen)
        return true;
    return d->connectionUri.isEmpty() ? openPrivateCluster() : openGivenServer();
}

bool VkPostgreSQLObjectDatabase::privateClusterOptionsValid() const
{
    if (!isPortNumber(d->port) || d->clusterPath.isEmpty() || d->clusterName.isEmpty() || d->databaseName.isEmpty()
        || d->user.isEmpty() || d->pgBin.isEmpty())
        return false;
    // The role, the folder name and the folder's path reach pg_ctl's shell.
    return isSafeRoleName(d->user) && isSingleFolderName(d->clusterName)
           && isShellSafeInDoubleQuotes(d->clusterPath + QLatin1Char('/') + d->clusterName);
}

bool VkPostgreSQLObjectDatabase::openPrivateCluster()
{
    if (!privateClusterOptionsValid()) {
        writeLogLine(__LINE__, QStringLiteral("Invalid options"));
        return false;
    }
    const QFileInfo controlProgram(d->pgCtlPath);
    if (!controlProgram.isFile()) {
        writeLogLine(__LINE__, QStringLiteral("Cannot find binary \"pg_ctl\""));
        return false;
    }
    d->pgCtlPath = controlProgram.canonicalFilePath();
    // pg_ctl names the server programs beside its own real location in its shell commands.
    if (!isShellSafeInDoubleQuotes(QFileInfo(d->pgCtlPath).absolutePath())) {
        writeLogLine(__LINE__, QStringLiteral("Invalid options"));
        return false;
    }

    const QString folder = d->clusterPath + QLatin1Char('/') + d->clusterName;
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        writeLogLine(__LINE__, QStringLiteral("Could not create path: \"") + folder + QLatin1Char('"'));
        return false;
    }
    d->clusterDir = QDir(folder).canonicalPath();
    if (!isShellSafeInDoubleQuotes(d->clusterDir)) {
        writeLogLine(__LINE__, QStringLiteral("Invalid options"));
        return false;
    }

    // Another host starting on the same folder waits here until this one has created,
    // started and set up the cluster, or given up.
    ClusterLockScope scope(*d);
    if (!scope.lock(d->clusterDir, clusterLockWait))
        return false;
    if (!prepareClusterFolder())
        return false;
    d->rolePassword = readRolePassword(d->clusterDir);
    d->startedServer = false;
    if (!d->neverStartCMS && !startDB())
        return false;
    connectWhereTheServerListens(*d);

    bool created = false;
    try {
        std::unique_ptr<QuietConnection> maintenance = newConnection(getConnStr(QStringLiteral("postgres")));
        bool exists = false;
        {
            pqxx::read_transaction lookUp(*maintenance);
            const pqxx::result found =
                lookUp.exec(toSql(QStringLiteral("SELECT * FROM pg_database WHERE datname = %1;")
                                      .arg(VkSqliteGenerator::getEscapedString(d->databaseName))));
            lookUp.commit();
            exists = !found.empty();
        }
        if (!exists) {
            pqxx::nontransaction create(*maintenance);
            create.exec(toSql(QStringLiteral("CREATE DATABASE %1;").arg(vkQuotedIdentifier(d->databaseName))));
            create.commit();
            created = true;
        }
    } catch (const std::exception& failure) {
        doWarning(QStringLiteral("postgres create new db error: "), exceptionText(failure));
        freeResources();
        stopServerStartedHere();
        return false;
    }

    const QString user = vkQuotedIdentifier(d->user);
    const QString timeOut = QString::number(qint64(d->timeOut) * 1000);
    try {
        d->connection = newConnection(getConnStr(QString()));
        pqxx::nontransaction setup(*d->connection);
        // A database whose creation was cut short before its schema, or before the role's
        // search path, is finished here; it holds nothing else yet.
        const bool unfinished =
            !created
            && (!schemaExists(setup) || roleSetting(setup, d->user, QStringLiteral("search_path")).isNull());
        if (created || unfinished) {
            setup.exec(created ? "CREATE EXTENSION citext;" : "CREATE EXTENSION IF NOT EXISTS citext;");
            setup.exec("CREATE SCHEMA IF NOT EXISTS vkcontent;");
            setup.exec("SET search_path TO vkcontent,public;");
            setup.exec(toSql(QStringLiteral("ALTER USER %1 SET search_path TO vkcontent,public;").arg(user)));
        }
        setup.exec(toSql(QStringLiteral("SET statement_timeout TO %1;").arg(timeOut)));
        // Rewritten only when it differs: two processes rewriting the role's settings at
        // once fail with "tuple concurrently updated".
        if (roleSetting(setup, d->user, QStringLiteral("statement_timeout")) != timeOut)
            setup.exec(toSql(QStringLiteral("ALTER USER %1 SET statement_timeout TO %2;").arg(user, timeOut)));
        setup.commit();
        d->isOpen = true;
    } catch (const std::exception& failure) {
        d->connection.reset();
        doWarning(QStringLiteral("db init error: "), exceptionText(failure));
        if (created)
            dropFreshDatabase();
        freeResources();
        stopServerStartedHere();
        return false;
    }
    d->query.reset(new VkPostgreSQLQuery(this));
    return true;
}

// A database this open created but could not set up would be found again by every later
// open, which then never creates its extension and schema.
void VkPostgreSQLObjectDatabase::dropFreshDatabase()
{
    try {
        std::unique_ptr<QuietConnection> maintenance = newConnection(getConnStr(QStringLiteral("postgres")));
        pqxx::nontransaction drop(*maintenance);
        drop.exec(toSql(QStringLiteral("DROP DATABASE %1;").arg(vkQuotedIdentifier(d->databaseName))));
        drop.commit();
    } catch (const std::exception& failure) {
        doWarning(QStringLiteral("db init error: "), exceptionText(failure));
    }
}

bool VkPostgreSQLObjectDatabase::openGivenServer()
{
    const QByteArray url = d->connectionUri.toUtf8();
    try {
        d->connection = newConnection(url);
        {
            pqxx::nontransaction setup(*d->connection);
            d->user = firstFieldText(setup.exec("SELECT CURRENT_USER;"));
            if (!d->user.isEmpty()) {
                if (setup.exec("SELECT * FROM pg_extension WHERE extname = 'citext';").empty())
                    setup.exec("CREATE EXTENSION citext;");
                setup.commit();
            }
        }
        if (d->user.isEmpty()) {
            d->connection.reset();
            doWarning(QStringLiteral("db init error: "), QStringLiteral("No user"));
            freeResources();
            return false;
        }
        d->isOpen = true;
    } catch (const std::exception& failure) {
        d->connection.reset();
        doWarning(QStringLiteral("db init error: "), exceptionText(failure));
        freeResources();
        return false;
    }

    try {
        d->connection = newConnection(url);
        pqxx::nontransaction setup(*d->connection);
        setup.exec("CREATE SCHEMA IF NOT EXISTS vkcontent;");
        const QStringList session =
            searchPathNames(firstFieldText(setup.exec("SELECT current_setting('search_path');")));
        if (!session.contains(schemaName())) {
            setup.exec(toSql(QStringLiteral("SET search_path TO %1;").arg(searchPathText(session))));
            // The role's own setting, which need not be the session's (a database's setting
            // or the URL's options may stand in for it): the schema is added to it once, and
            // a setting that has it stays as it is.
            const QString stored = roleSetting(setup, d->user, QStringLiteral("search_path"));
            const QStringList role = stored.isNull() ? session : searchPathNames(stored);
            if (!role.contains(schemaName()))
                setup.exec(toSql(QStringLiteral("ALTER USER %1 SET search_path TO %2;")
                                     .arg(vkQuotedIdentifier(d->user), searchPathText(role))));
        }
        setup.commit();
    } catch (const std::exception& failure) {
        doWarning(QStringLiteral("db setup user error: "), exceptionText(failure));
    }
    d->query.reset(new VkPostgreSQLQuery(this));
    return true;
}

bool VkPostgreSQLObjectDatabase::close()
{
    QMutexLocker lock(&d->mutex);
    d->query.reset();
    // Before its connection: an open transaction rolls back on it as it goes.
    d->transaction.reset();
    d->connection.reset();
    d->isOpen = false;
    // The cached folder rows belong to this database; another one opened later in the
    // process must not find them.
    vkContentFolderCacheClear();
    return true;
}

void VkPostgreSQLObjectDatabase::freeResources()
{
    try {
        if (!d->connectionUri.isEmpty() || d->clusterDir.isEmpty() || d->port < 0 || d->pgCtlPath.isEmpty()
            || !d->stopDBOnClose || d->serverStopped)
            return;
        // Two hosts closing at once would each see the other's look as a client and
        // both leave the server running; one at a time, the last one stops it.
        ClusterLockScope scope(*d);
        if (!scope.lock(d->clusterDir, clusterLockWait))
            return;
        if (!d->neverStartCMS && !dbRunning())
            return;
        bool otherClients = true;
        {
            std::unique_ptr<QuietConnection> maintenance = newConnection(getConnStr(QStringLiteral("postgres")));
            pqxx::read_transaction look(*maintenance);
            // From server version 10 on the view also lists the server's own processes, some
            // of them (autovacuum and parallel workers) inside a database; only client
            // backends count. Older servers have no backend_type and list clients only.
            const pqxx::result clients =
                look.exec("SELECT pg_stat_activity.pid FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
                          "AND coalesce(to_json(pg_stat_activity)->>'backend_type', 'client backend') "
                          "= 'client backend';");
            look.commit();
            otherClients = !clients.empty();
        }
        if (!otherClients) {
            stopService(StopSmart, false, d->clusterDir, 0);
            d->serverStopped = true;
            // The lock is held until the server is gone: a host opening the folder next
            // would otherwise find it still shutting down, take it for running and be
            // refused.
            waitUntilStopped(serverStopWait);
        }
    } catch (const std::exception& failure) {
        doWarning(QStringLiteral("freeResources error: "), exceptionText(failure));
    } catch (...) {
        writeLogLine(__LINE__, QStringLiteral("Unkown error in freeResources"));
    }
}

