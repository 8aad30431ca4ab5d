#include "vkpostgresqlobjectdatabase.h"

#include "vkcmsconnectormgr.h"
#include "tables/vkdbcontentfolderscache.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vksqlitegenerator.h"
#include "vktablefield.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QTextStream>
#include <QUrlQuery>
#include <QUuid>

#include <pqxx/binarystring>
#include <pqxx/errorhandler>
#include <pqxx/except>
#include <pqxx/nontransaction>
#include <pqxx/prepared_statement>
#include <pqxx/result>
#include <pqxx/row>
#include <pqxx/transaction>

#include <algorithm>

VkPostgreSQLObjectDatabase* vkPostgreSQLDB = nullptr;

namespace
{
// ---- Logging ---------------------------------------------------------------------

// The path the log lines name: relative, so that no build machine's path shows.
const char* const logSourceFile = "src/vkpostgresqlobjectdatabase.cpp";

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

// The one quoting helper for identifiers: double quotes, inner quotes doubled.
QString quoteIdentifier(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString quotedNames(const QVector<VkTableField*>& columns)
{
    QStringList names;
    for (const VkTableField* column : columns)
        names << quoteIdentifier(column->columnName());
    return names.join(QLatin1Char(','));
}

// A UNIQUE constraint counts NULLs as distinct, so a group with a link column would let
// in the duplicates that the find-or-create functions exist to prevent (two top-level
// rows of one name). An index over the links with NULL read as 0 makes the group hold.
QString nullSafeUniqueIndexText(const QString& table, const QVector<VkTableField*>& group)
{
    QStringList parts;
    bool hasNullable = false;
    for (const VkTableField* column : group) {
        const bool nullable = column->columnFlags() & VkTableField::FieldNullable;
        hasNullable = hasNullable || nullable;
        const QString name = quoteIdentifier(column->columnName());
        parts << (nullable ? QStringLiteral("COALESCE(%1, 0)").arg(name) : name);
    }
    if (!hasNullable)
        return QString();
    return QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3);")
        .arg(quoteIdentifier(table + QStringLiteral("_unique_group")), quoteIdentifier(table),
             parts.join(QLatin1Char(',')));
}

QString placeholders(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("$%1").arg(i);
    return list.join(QLatin1Char(','));
}

QString firstFieldText(const pqxx::result& result)
{
    if (result.empty() || result.columns() == 0 || result[0][0].is_null())
        return QString();
    return QString::fromUtf8(result[0][0].c_str());
}

bool isNullableIdLink(const VkTableField* column)
{
    return column->isIdLink() && (column->columnFlags() & VkTableField::FieldNullable);
}

// Columns that exist in the table: a computed column has no definition.
QVector<VkTableField*> definedColumns(const QVector<VkTableField*>& columns)
{
    QVector<VkTableField*> defined;
    for (VkTableField* column : columns) {
        if (!column->columnDefinition().isEmpty())
            defined << column;
    }
    return defined;
}

QVector<VkTableField*> storedColumns(const QVector<VkTableField*>& columns)
{
    QVector<VkTableField*> stored;
    for (VkTableField* column : columns) {
        if (!column->isComputed())
            stored << column;
    }
    return stored;
}

// ---- Server connections ------------------------------------------------------------

// Server notices (those of DROP ... IF EXISTS among them) are never failures, which
// arrive as exceptions; left alone, libpq would print them to the terminal.
class QuietConnection : public pqxx::connection
{
public:
    explicit QuietConnection(const QByteArray& url) : pqxx::connection(url.toStdString()), m_quiet(*this) {}

private:
    pqxx::quiet_errorhandler m_quiet;
};

// The literal builders double single quotes and nothing else, which is right only with
// standard conforming strings; a server's configuration may say otherwise.
std::unique_ptr<QuietConnection> newConnection(const QByteArray& url)
{
    std::unique_ptr<QuietConnection> connection(new QuietConnection(url));
    pqxx::nontransaction setup(*connection);
    setup.exec("SET standard_conforming_strings TO on;");
    setup.commit();
    return connection;
}

QString applicationNameText()
{
    if (!QCoreApplication::instance())
        return QString();
    return QCoreApplication::organizationName() + QLatin1Char('-') + QCoreApplication::applicationName()
           + QLatin1String(" v") + QCoreApplication::applicationVersion();
}

// ---- Options that reach a shell ------------------------------------------------------

// pg_ctl hands the cluster folder, the folder of its own programs and the initdb options
// to a shell inside double quotes; these characters would still be interpreted there.
bool isShellSafeInDoubleQuotes(const QString& path)
{
    static const QString interpreted = QStringLiteral("\"$`\\\n\r");
    const QString portable = QDir::fromNativeSeparators(path);
    for (const QChar c : portable) {
        if (interpreted.contains(c))
            return false;
    }
    return true;
}

bool isPlainRoleName(const QString& name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]{0,62}")));
    return pattern.match(name).hasMatch();
}

bool isSingleFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString controlProgramName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("pg_ctl.exe");
#else
    return QStringLiteral("pg_ctl");
#endif
}

// ---- The role's password -------------------------------------------------------------

// Kept inside the cluster folder, which initdb makes readable by its owner only.
const QString& rolePasswordFileName()
{
    static const QString name = QStringLiteral("vkcms_role_password");
    return name;
}

QString newRolePassword()
{
    quint32 words[6];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), int(sizeof(words)));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool writeOwnerOnlyFile(QFile& file, const QByteArray& content)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Restricted before the secret is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return file.write(content) == content.size() && file.flush();
}

QString readRolePassword(const QString& clusterDir)
{
    QFile file(clusterDir + QLatin1Char('/') + rolePasswordFileName());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

// ---- Files ---------------------------------------------------------------------------

bool readLines(const QString& path, QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd())
        lines << in.readLine();
    return true;
}

bool folderHasEntries(const QString& folder, QDir::Filters kinds)
{
    return !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | kinds).isEmpty();
}

const qint64 serverLogSizeLimit = 10485760;

// ---- Templates -------------------------------------------------------------------------

// Calls take(name, text) for every CDATA section of every named element of the "SQL" root.
template <class Take>
void readNamedCData(QIODevice* device, const QString& elementName, Take take)
{
    QDomDocument document;
    if (!document.setContent(device))
        return;
    const QDomElement root = document.firstChildElement(QStringLiteral("SQL"));
    for (QDomElement element = root.firstChildElement(elementName); !element.isNull();
         element = element.nextSiblingElement(elementName)) {
        const QString name = element.attribute(QStringLiteral("name"));
        if (name.isEmpty())
            continue;
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (child.isCDATASection())
                take(name, child.toCDATASection().data());
        }
    }
}

const QString& findOrCreateTemplateName()
{
    static const QString name = QStringLiteral("find_or_create");
    return name;
}

const QString& findOrCreateListTemplateName()
{
    static const QString name = QStringLiteral("find_or_create_list");
    return name;
}

const QString& findOrCreatePathTemplateName()
{
    static const QString name = QStringLiteral("find_or_create_path");
    return name;
}

QString fillTemplate(QString text, const QList<QPair<QString, QString>>& tokens)
{
    for (const auto& token : tokens)
        text.replace(token.first, token.second);
    return text;
}

QString variableName(const VkTableField* column)
{
    return quoteIdentifier(QLatin1Char('v') + column->columnName());
}

// Column equals the key's value for each key, the value of key i being the placeholder
// $i+1 of the function's dynamic look-up (bound to the key variables in key order); a
// nullable id link compares through COALESCE, so that a missing link (NULL) matches the 0
// a caller binds for it.
QString keyCondition(const QVector<VkTableField*>& keys)
{
    VkDBCriteria condition;
    for (int i = 0; i < keys.size(); ++i) {
        const QString column = quoteIdentifier(keys.at(i)->columnName());
        const QString value = QStringLiteral("$%1").arg(i + 1);
        condition.ANDifNeeded();
        if (i > 0 && isNullableIdLink(keys.at(i)))
            condition.equalColRaw(QStringLiteral("COALESCE(%1, 0 )").arg(column),
                                  QStringLiteral("COALESCE(%1, 0 )").arg(value));
        else
            condition.equalColRaw(column, value);
    }
    return condition.create();
}

QString keyVariables(const QVector<VkTableField*>& keys)
{
    QStringList names;
    for (const VkTableField* key : keys)
        names << variableName(key);
    return names.join(QLatin1Char(','));
}

// The parameters of a generated function; with a list column that column moves to the
// end as the array "avals".
QString typedVariables(const QVector<VkTableField*>& columns, const VkTableField* listColumn)
{
    QStringList parts;
    for (const VkTableField* column : columns) {
        if (column != listColumn)
            parts << variableName(column) + QLatin1Char(' ') + column->sqlTypeName();
    }
    if (listColumn)
        parts << QStringLiteral("avals ") + listColumn->sqlTypeName() + QStringLiteral("[]");
    return parts.join(QLatin1Char(','));
}

// The arguments of the inner find-or-create call: the list element, and on a path the
// root value and the parent found by the step before.
QString callVariables(const QVector<VkTableField*>& columns, const VkTableField* listColumn,
                      const VkTableField* rootColumn, const VkTableField* parentColumn)
{
    QStringList parts;
    for (const VkTableField* column : columns) {
        if (listColumn && column == listColumn)
            parts << QStringLiteral("cv");
        else if (rootColumn && column == rootColumn)
            parts << QStringLiteral("rval");
        else if (parentColumn && column == parentColumn)
            parts << QStringLiteral("parentid");
        else
            parts << variableName(column);
    }
    return parts.join(QLatin1Char(','));
}

QString indexText(const VkDBIndex& index, const QString& table)
{
    if (index.parts.isEmpty())
        return QString();
    QString columns;
    if (index.isExpression) {
        columns = QLatin1Char('(') + index.parts.first().columnName + QLatin1Char(')');
    } else {
        QStringList names;
        for (const VkDBIndexPart& part : index.parts)
            names << quoteIdentifier(part.columnName);
        columns = names.join(QLatin1Char(','));
    }
    return QStringLiteral("CREATE INDEX ") + quoteIdentifier(index.name) + QStringLiteral(" ON ")
           + quoteIdentifier(table) + QStringLiteral(" (") + columns + QLatin1Char(')');
}

// A row and its ancestors ("with_parents") or a subtree ("with_children"), anchored at $1.
QString recursiveFetchText(const QString& table, const QString& rowID, const QString& parent,
                           const QString& columns, bool towardsParents, const QString& anchorColumn)
{
    const QString name = towardsParents ? QStringLiteral("with_parents") : QStringLiteral("with_children");
    VkDBSelect anchor;
    anchor.getSource().table(table);
    anchor.getCriteria().equalValStr(anchorColumn, QStringLiteral("$1"));

    VkDBSelect step;
    step.resultOnlyCol(quoteIdentifier(table) + QStringLiteral(".*"), true);
    step.getSource().table(table).table(name);
    if (towardsParents)
        step.getCriteria().equalCol(table, rowID, name, parent);
    else
        step.getCriteria().equalCol(table, parent, name, rowID);

    VkDBWithClause with(name);
    with.setQuery(anchor);
    with.setRecursiveQuery(step);

    VkDBSelect outer;
    outer.resultOnlyCol(rowID).resultOnlyCol(columns, true);
    outer.getSource().table(name);
    outer.withStmt(with);
    return VkSqliteGenerator().select(outer);
}
} // namespace

// ---- Private records -----------------------------------------------------------------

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
        return toSql(QStringLiteral("%1->%2").arg(table, QLatin1String(statement)));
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

namespace
{
// The statement texts of one table; empty where the table does not get a statement.
struct TableStatementSql
{
    QString insert;
    QString directInsert;
    QString update;
    QString deleteRow;
    QString fetch;
    QString find;
    QString findOrCreate;
    QString fetchSelfAndParents;
    QString fetchSelfAndChildren;
    QString fetchAndChildren;
};

TableStatementSql buildTableStatements(const QString& table, const QString& rowID,
                                       const QVector<VkTableField*>& columns, const QVector<VkTableField*>& keys,
                                       const VkTableField* parent)
{
    TableStatementSql sql;
    if (table.isEmpty() || columns.isEmpty())
        return sql;
    const QVector<VkTableField*> stored = storedColumns(columns);
    const int n = stored.size();
    const QString t = quoteIdentifier(table);
    const QString r = quoteIdentifier(rowID);
    const QString cols = quotedNames(stored);
    const QString params = placeholders(n);

    sql.insert = QStringLiteral("INSERT INTO %1 (%2) VALUES(%3) RETURNING %4;").arg(t, cols, params, r);
    sql.directInsert = QStringLiteral("INSERT INTO %1 (%2,%3) VALUES(%4,$%5) RETURNING %3;")
                           .arg(t, cols, r, params, QString::number(n + 1));
    // A parenthesised list of one column is refused by servers from version 10 on, while
    // the plain form works on every version.
    if (n == 1)
        sql.update = QStringLiteral("UPDATE %1 SET %2 = $1 WHERE %3= $2;").arg(t, cols, r);
    else
        sql.update = QStringLiteral("UPDATE %1 SET (%2) = (%3) WHERE %4= $%5;")
                         .arg(t, cols, params, r, QString::number(n + 1));
    sql.deleteRow = QStringLiteral("DELETE FROM %1 WHERE %2 = $1;").arg(t, r);
    sql.fetch = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1;").arg(cols, t, r);

    if (!keys.isEmpty()) {
        QString find = QStringLiteral("SELECT %1,%2 FROM %3 WHERE %4 = $1")
                           .arg(r, cols, t, quoteIdentifier(keys.first()->columnName()));
        for (int i = 1; i < keys.size(); ++i) {
            const QString key = quoteIdentifier(keys.at(i)->columnName());
            if (isNullableIdLink(keys.at(i)))
                find += QStringLiteral(" AND COALESCE(%1, 0 ) = $%2").arg(key, QString::number(i + 1));
            else
                find += QStringLiteral(" AND %1 = $%2").arg(key, QString::number(i + 1));
        }
        sql.find = find + QLatin1Char(';');
        sql.findOrCreate = QStringLiteral("SELECT * FROM %1(%2);")
                               .arg(quoteIdentifier(table + QStringLiteral("FindOrCreate")), params);
    }

    if (parent) {
        const QString p = parent->columnName();
        sql.fetchSelfAndParents = recursiveFetchText(table, rowID, p, cols, true, rowID);
        sql.fetchSelfAndChildren = recursiveFetchText(table, rowID, p, cols, false, rowID);
        sql.fetchAndChildren = recursiveFetchText(table, rowID, p, cols, false, p);
    }
    return sql;
}
} // namespace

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
    std::unique_ptr<QuietConnection> connection;
    QHash<QString, QString> functionTemplates;
    QHash<QString, QString> createTableTexts;
    // The private cluster's role password, read from the cluster folder when opening.
    QString rolePassword;
};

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
    try {
        return work();
    } catch (const pqxx::broken_connection& failure) {
        logDatabaseFailure(lostConnectionPrefix + exceptionText(failure));
        handleLostConnection();
    } catch (const std::exception& failure) {
        logDatabaseFailure(failurePrefix + exceptionText(failure));
    }
    return false;
}

void VkPostgreSQLObjectDatabase::handleLostConnection()
{
    if (!d->isOpen)
        return;
    close();
    vkContentFolderCacheClear();
    emit connectionLost();
}

void VkPostgreSQLObjectDatabase::refreshCaches()
{
    vkContentFolderCacheClear();
    // The connector manager's registries (types, base paths, root categories, stores, in
    // that order) are reloaded here once the manager keeps them.
}

// ---- Private cluster control ---------------------------------------------------------------

// Runs the control program and waits for it. Its own output is discarded: a host's
// terminal is not the place for it, and the server writes its log to "dblog.txt".
int VkPostgreSQLObjectDatabase::runControlProgram(const QStringList& arguments)
{
    QProcess control;
    control.setStandardOutputFile(QProcess::nullDevice());
    control.setStandardErrorFile(QProcess::nullDevice());
    control.start(d->pgCtlPath, arguments);
    if (!control.waitForFinished(-1))
        return -2;
    return control.exitStatus() == QProcess::NormalExit ? control.exitCode() : -1;
}

bool VkPostgreSQLObjectDatabase::serverRunsIn(const QString& folder)
{
    if (!d->connectionUri.isEmpty() || d->pgCtlPath.isEmpty())
        return false;
    return runControlProgram({QStringLiteral("status"), QStringLiteral("-D"), folder}) == 0;
}

bool VkPostgreSQLObjectDatabase::dbRunning()
{
    return serverRunsIn(d->clusterDir);
}

bool VkPostgreSQLObjectDatabase::startDB()
{
    if (!d->connectionUri.isEmpty())
        return false;
    if (dbRunning())
        return true;
    if (d->pgCtlPath.isEmpty())
        return false;
    const QString logPath = QStringLiteral("%1/dblog.txt").arg(d->clusterDir);
    const QFileInfo log(logPath);
    if (log.exists() && log.size() > serverLogSizeLimit)
        QFile::remove(logPath);
    runControlProgram({QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
                       QStringLiteral("-D"), d->clusterDir, QStringLiteral("-l"), logPath});
    d->serverStopped = false;
    return dbRunning();
}

bool VkPostgreSQLObjectDatabase::initDBCluster()
{
    if (d->neverStartCMS)
        return false;
    const QString password = newRolePassword();
    // initdb reads the password from a file, so that it appears on no command line. The
    // file lies beside the cluster folder, whose path is known to be safe for the shell,
    // and is removed when this function ends, whatever initdb answered.
    QTemporaryFile passwordFile(QFileInfo(d->clusterDir).absolutePath() + QStringLiteral("/.vkcms-pw-XXXXXX"));
    if (!passwordFile.open())
        return false;
    passwordFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (passwordFile.write(password.toUtf8()) < 0 || !passwordFile.flush())
        return false;
    passwordFile.close();

    const QString initdbOptions =
        QStringLiteral("--auth-host=md5 --auth-local=reject -E UTF8 --no-locale -U \"%1\" --pwfile=\"%2\"")
            .arg(d->user, passwordFile.fileName());
    if (runControlProgram({QStringLiteral("initdb"), QStringLiteral("-D"), d->clusterDir, QStringLiteral("-o"),
                           initdbOptions})
        != 0)
        return false;

    QFile kept(d->clusterDir + QLatin1Char('/') + rolePasswordFileName());
    if (!writeOwnerOnlyFile(kept, password.toUtf8()))
        return false;
    return proccessConfig(d->clusterDir + QStringLiteral("/postgresql.conf"));
}

bool VkPostgreSQLObjectDatabase::stopService(StopMode mode, bool wait, QString folder, int timeout)
{
    if (!d->connectionUri.isEmpty())
        return false;
    QStringList arguments{QStringLiteral("stop"), wait ? QStringLiteral("-w") : QStringLiteral("-W")};
    if (timeout > 0)
        arguments << QStringLiteral("-t") << QString::number(timeout);
    arguments << QStringLiteral("-D") << folder << QStringLiteral("-s") << QStringLiteral("-m");
    switch (mode) {
    case StopFast:
        arguments << QStringLiteral("fast");
        break;
    case StopImmediate:
        arguments << QStringLiteral("immediate");
        break;
    case StopSmart:
    default:
        arguments << QStringLiteral("smart");
        break;
    }
    return runControlProgram(arguments) == 0;
}

bool VkPostgreSQLObjectDatabase::proccessConfig(const QString& path)
{
    // The socket is turned off: the cluster rejects local connections anyway, and the
    // compiled-in socket folder may be writable only by the server's system user.
    static const QList<QPair<QString, QString>> settings = {
        {QStringLiteral("#synchronous_commit"), QStringLiteral("synchronous_commit = off")},
        {QStringLiteral("#checkpoint_segments"), QStringLiteral("checkpoint_segments = 10")},
        {QStringLiteral("#checkpoint_completion_target"), QStringLiteral("checkpoint_completion_target = 0.8")},
        {QStringLiteral("#work_mem"), QStringLiteral("work_mem = 32MB")},
        {QStringLiteral("#effective_cache_size"), QStringLiteral("effective_cache_size = 512MB")},
        {QStringLiteral("#listen_addresses"), QStringLiteral("listen_addresses = 'localhost'")},
        {QStringLiteral("#unix_socket_directories"), QStringLiteral("unix_socket_directories = ''")},
    };
    QStringList lines;
    if (!readLines(path, lines))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    bool portFound = false;
    for (const QString& line : lines) {
        out << line << '\n';
        if (line.startsWith(QLatin1String("#port"))) {
            out << "port = " << d->port << '\n';
            portFound = true;
            continue;
        }
        for (const auto& setting : settings) {
            if (line.startsWith(setting.first)) {
                out << setting.second << '\n';
                break;
            }
        }
    }
    out.flush();
    return portFound;
}

void VkPostgreSQLObjectDatabase::setPort(int port)
{
    QMutexLocker lock(&d->mutex);
    if (port == d->port || d->neverStartCMS)
        return;
    d->port = port;
    if (d->clusterPath.isEmpty())
        return;
    const QString folder = d->clusterPath + QLatin1Char('/') + d->clusterName;
    const QString configPath = folder + QStringLiteral("/postgresql.conf");
    if (!QFile::exists(configPath))
        return;
    QStringList lines;
    if (!readLines(configPath, lines))
        return;
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;

    const bool wasOpen = d->isOpen;
    if (wasOpen)
        close();
    if (serverRunsIn(folder)) {
        stopService(StopFast, true, folder, 0);
        d->serverStopped = true;
    }

    const QString portLine = QStringLiteral("port = %1").arg(port);
    QTextStream out(&file);
    out.setCodec("UTF-8");
    bool portSeen = false;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("port"))) {
            out << portLine << '\n';
            portSeen = true;
        } else {
            out << line << '\n';
        }
    }
    if (!portSeen)
        out << portLine << '\n';
    out.flush();
    file.close();

    if (wasOpen) {
        initInternal();
        refreshCaches();
    }
}

void VkPostgreSQLObjectDatabase::changeCluster(QString cluster, int port)
{
    QMutexLocker lock(&d->mutex);
    if (cluster.isEmpty() || cluster.compare(d->clusterPath, Qt::CaseInsensitive) == 0 || d->neverStartCMS
        || d->port < 0)
        return;
    const bool wasOpen = d->isOpen;
    if (wasOpen)
        close();
    const QString oldFolder = d->clusterPath + QLatin1Char('/') + d->clusterName;
    if (serverRunsIn(oldFolder)) {
        stopService(StopFast, false, oldFolder, 0);
        d->serverStopped = true;
    }
    d->clusterPath = cluster;
    if (port > 0) {
        d->port = -1;
        setPort(port);
    }
    if (wasOpen) {
        initInternal();
        refreshCaches();
    }
}

bool VkPostgreSQLObjectDatabase::rebuildDBCluster(bool reinit)
{
    QMutexLocker lock(&d->mutex);
    if (!d->connectionUri.isEmpty() || d->clusterPath.isEmpty() || d->clusterName.isEmpty()
        || d->pgCtlPath.isEmpty() || d->neverStartCMS)
        return false;
    close();
    const QString folder = d->clusterPath + QLatin1Char('/') + d->clusterName;
    stopService(StopImmediate, true, folder, 0);
    d->serverStopped = true;
    // Wiped only when it is safe: never under a running server, and never a folder
    // that holds something other than a cluster.
    if (serverRunsIn(folder))
        return false;
    if (folderHasEntries(folder, QDir::Hidden | QDir::System)
        && !QFileInfo::exists(folder + QStringLiteral("/PG_VERSION")))
        return false;
    clearDir(QDir(folder), true);
    const bool removed = QDir().rmdir(folder);
    QDir().mkpath(folder);
    if (reinit)
        return initInternal();
    return removed;
}

void VkPostgreSQLObjectDatabase::clearDir(QDir folder, bool recursive)
{
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            if (recursive) {
                clearDir(QDir(entry.filePath()), true);
                folder.rmdir(entry.fileName());
            }
        } else {
            folder.remove(entry.fileName());
        }
    }
}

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
    if (d->port < 0 || d->clusterPath.isEmpty() || d->clusterName.isEmpty() || d->databaseName.isEmpty()
        || d->user.isEmpty() || d->pgBin.isEmpty())
        return false;
    // The role, the folder name and the folder's path reach pg_ctl's shell.
    return isPlainRoleName(d->user) && isSingleFolderName(d->clusterName)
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

    // Hidden entries do not count here.
    if (!folderHasEntries(d->clusterDir, QDir::Filters())) {
        const bool wasEmpty = !folderHasEntries(d->clusterDir, QDir::Hidden | QDir::System);
        if (!initDBCluster()) {
            // What a failed initialisation left behind would keep every later open from
            // initialising the folder again. Only a folder that held nothing is emptied.
            if (wasEmpty)
                clearDir(QDir(d->clusterDir), true);
            return false;
        }
    }
    d->rolePassword = readRolePassword(d->clusterDir);
    if (!d->neverStartCMS && !startDB())
        return false;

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
            create.exec(toSql(QStringLiteral("CREATE DATABASE %1;").arg(quoteIdentifier(d->databaseName))));
            create.commit();
            created = true;
        }
    } catch (const std::exception& failure) {
        doWarning(QStringLiteral("postgres create new db error: "), exceptionText(failure));
        freeResources();
        return false;
    }

    const QString user = quoteIdentifier(d->user);
    const QString timeOut = QString::number(qint64(d->timeOut) * 1000);
    try {
        d->connection = newConnection(getConnStr(QString()));
        pqxx::nontransaction setup(*d->connection);
        if (created) {
            setup.exec("CREATE EXTENSION citext;");
            setup.exec("CREATE SCHEMA IF NOT EXISTS vkcontent;");
            setup.exec("SET search_path TO vkcontent,public;");
            setup.exec(toSql(QStringLiteral("ALTER USER %1 SET search_path TO vkcontent,public;").arg(user)));
        }
        setup.exec(toSql(QStringLiteral("SET statement_timeout TO %1;").arg(timeOut)));
        setup.exec(toSql(QStringLiteral("ALTER USER %1 SET statement_timeout TO %2;").arg(user, timeOut)));
        setup.commit();
        d->isOpen = true;
    } catch (const std::exception& failure) {
        d->connection.reset();
        doWarning(QStringLiteral("db init error: "), exceptionText(failure));
        if (created)
            dropFreshDatabase();
        freeResources();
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
        drop.exec(toSql(QStringLiteral("DROP DATABASE %1;").arg(quoteIdentifier(d->databaseName))));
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
        const pqxx::result current = setup.exec("SELECT current_setting('search_path');");
        if (!current.empty() && current.columns() > 0) {
            const QStringList parts = QString::fromUtf8(current[0][0].c_str()).split(QLatin1Char(','));
            if (!parts.contains(schemaName())) {
                QStringList path;
                for (const QString& part : parts) {
                    if (!part.trimmed().isEmpty())
                        path << part.trimmed();
                }
                path << schemaName();
                const QString joined = path.join(QLatin1Char(','));
                setup.exec(toSql(QStringLiteral("SET search_path TO %1;").arg(joined)));
                setup.exec(toSql(QStringLiteral("ALTER USER %1 SET search_path TO %2;")
                                     .arg(quoteIdentifier(d->user), joined)));
            }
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
    d->connection.reset();
    d->isOpen = false;
    return true;
}

void VkPostgreSQLObjectDatabase::freeResources()
{
    try {
        if (!d->connectionUri.isEmpty() || d->clusterDir.isEmpty() || d->port < 0 || d->pgCtlPath.isEmpty()
            || !d->stopDBOnClose || d->serverStopped)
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
        }
    } catch (const std::exception& failure) {
        doWarning(QStringLiteral("freeResources error: "), exceptionText(failure));
    } catch (...) {
        writeLogLine(__LINE__, QStringLiteral("Unkown error in freeResources"));
    }
}

// ---- Tables ------------------------------------------------------------------------------

void VkPostgreSQLObjectDatabase::loadTemplates(QIODevice* device)
{
    readNamedCData(device, QStringLiteral("function_template"),
                   [this](const QString& name, const QString& text) { d->functionTemplates.insert(name, text); });
}

void VkPostgreSQLObjectDatabase::loadCreateTables(QIODevice* device)
{
    readNamedCData(device, QStringLiteral("create_table"),
                   [this](const QString& name, const QString& text) { d->createTableTexts[name] += text; });
}

bool VkPostgreSQLObjectDatabase::initInternal()
{
    const bool opened = open();
    if (!opened || !d->connection)
        return opened;

    QSet<QString> existing;
    const bool listed = runGuarded(QStringLiteral("Init db error: "), [&] {
        pqxx::read_transaction list(*d->connection);
        const pqxx::result tables =
            list.exec(toSql(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = ")
                            + VkSqliteGenerator::getEscapedString(schemaName())));
        list.commit();
        for (const pqxx::row& row : tables) {
            const QString name = QString::fromUtf8(row[0].c_str());
            if (!name.isEmpty())
                existing.insert(name);
        }
        return true;
    });
    if (!listed)
        return false;

    for (IVkDBObject* prototype : d->prototypes) {
        if (existing.contains(prototype->getTableName()))
            setupTable(prototype);
        else if (!createTable(prototype))
            return false;
    }
    return true;
}

QString VkPostgreSQLObjectDatabase::createTableScript(IVkDBObject* prototype)
{
    const QString schema = d->tempTables ? QString() : quoteIdentifier(schemaName()) + QLatin1Char('.');
    const QString table = prototype->getTableName();
    const QString rowID = prototype->getRowIDName();
    const QVector<VkTableField*> columns = definedColumns(prototype->getColumnInfo());

    QString script = QStringLiteral("CREATE %1TABLE %2%3 (\n\t%4 bigserial PRIMARY KEY")
                         .arg(d->tempTables ? QStringLiteral("TEMPORARY ") : QString(), schema,
                              quoteIdentifier(table), quoteIdentifier(rowID));
    for (const VkTableField* column : columns)
        script += QStringLiteral(",\n\t") + column->columnDefinition();
    const QVector<VkTableField*> uniques = prototype->getMultiColumnUniques();
    if (!uniques.isEmpty())
        script += QStringLiteral(",\n\tUNIQUE (") + quotedNames(uniques) + QLatin1Char(')');
    script += QStringLiteral("\n);");
    const QString uniqueIndex = nullSafeUniqueIndexText(table, uniques);
    if (!uniqueIndex.isEmpty())
        script += QLatin1Char('\n') + uniqueIndex;

    const QVector<VkTableField*> keys = prototype->findOrFetchKeys();
    if (!keys.isEmpty()) {
        const QString rowType = schema + quoteIdentifier(table + QStringLiteral("WC"));
        script += QStringLiteral("\nDROP TYPE IF EXISTS %1 CASCADE;").arg(rowType);
        QStringList members{quoteIdentifier(rowID) + QStringLiteral(" BIGINT")};
        for (const VkTableField* column : columns)
            members << quoteIdentifier(column->columnName()) + QLatin1Char(' ') + column->sqlTypeName();
        script += QStringLiteral("\nCREATE TYPE %1 AS (%2,created_in_find boolean);")
                      .arg(rowType, members.join(QLatin1Char(',')));

        const VkTableField* list = prototype->listVariantField();
        const VkTableField* parent = prototype->parentField();
        const VkTableField* root = prototype->pathRootOnlyField();
        const QList<QPair<QString, QString>> common = {
            {QStringLiteral("%SCHEMA%"), schema},
            {QStringLiteral("%TABLE_NAME%"), table},
            {QStringLiteral("%ROW_ID%"), rowID},
        };
        script += QLatin1Char('\n')
                  + fillTemplate(d->functionTemplates.value(findOrCreateTemplateName()),
                                 common + QList<QPair<QString, QString>>{
                                              {QStringLiteral("%TABLE_COLUMNS%"), quotedNames(columns)},
                                              {QStringLiteral("%TABLE_UNIQUE%"), keyCondition(keys)},
                                              {QStringLiteral("%KEY_VARIABLES%"), keyVariables(keys)},
                                              {QStringLiteral("%TYPED_VARIABLES%"), typedVariables(columns, nullptr)},
                                              {QStringLiteral("%VARIABLES%"),
                                               callVariables(columns, nullptr, nullptr, nullptr)},
                                          });
        if (list) {
            const QString listParameters = typedVariables(columns, list);
            script += QLatin1Char('\n')
                      + fillTemplate(d->functionTemplates.value(findOrCreateListTemplateName()),
                                     common + QList<QPair<QString, QString>>{
                                                  {QStringLiteral("%TYPED_VARIABLES%"), listParameters},
                                                  {QStringLiteral("%VARIABLES%"),
                                                   callVariables(columns, list, nullptr, nullptr)},
                                                  {QStringLiteral("%VARIANT_TYPE%"), list->sqlTypeName()},
                                              });
            if (parent) {
                const QString rootDeclare =
                    root ? QStringLiteral("rval %1 := %2;").arg(root->sqlTypeName(), variableName(root)) : QString();
                script += QLatin1Char('\n')
                          + fillTemplate(d->functionTemplates.value(findOrCreatePathTemplateName()),
                                         common + QList<QPair<QString, QString>>{
                                                      {QStringLiteral("%TYPED_VARIABLES%"), listParameters},
                                                      {QStringLiteral("%VARIABLES%"),
                                                       callVariables(columns, list, root, parent)},
                                                      {QStringLiteral("%VARIANT_TYPE%"), list->sqlTypeName()},
                                                      {QStringLiteral("%PARENT_VAR%"),
                                                       QLatin1Char('v') + parent->columnName()},
                                                      {QStringLiteral("%POST_FIRST_SET_DECLARE%"), rootDeclare},
                                                      {QStringLiteral("%POST_FIRST_SET%"),
                                                       root ? QStringLiteral("rval := NULL;") : QString()},
                                                  });
            }
        }
    }

    for (const VkDBIndex& index : prototype->getIndexes()) {
        const QString text = indexText(index, table);
        if (!text.isEmpty())
            script += QLatin1Char('\n') + text + QLatin1Char(';');
    }
    if (prototype->sequenceStart() > 1)
        script += QStringLiteral("\nALTER SEQUENCE %1 RESTART WITH %2;")
                      .arg(quoteIdentifier(table + QLatin1Char('_') + rowID + QStringLiteral("_seq")),
                           QString::number(prototype->sequenceStart()));
    const QString extra = d->createTableTexts.value(table);
    if (!extra.isEmpty())
        script += QLatin1Char('\n') + QString(extra).replace(QStringLiteral("%SCHEMA%"), schema);
    return script;
}

bool VkPostgreSQLObjectDatabase::createTable(IVkDBObject* prototype)
{
    QMutexLocker lock(&d->mutex);
    for (const QString& name :
         {findOrCreateTemplateName(), findOrCreateListTemplateName(), findOrCreatePathTemplateName()}) {
        if (d->functionTemplates.value(name).isEmpty())
            return false;
    }
    if (!prototype || prototype->getColumnInfo().isEmpty())
        return false;
    if (!d->connection)
        return false;

    const QString script = createTableScript(prototype);
    // Several statements sent as one text run as one implicit transaction: the table
    // comes with everything that belongs to it, or not at all.
    const bool created = runGuarded(QStringLiteral("Init db error: "), [&] {
        pqxx::nontransaction create(*d->connection);
        create.exec(toSql(script));
        create.commit();
        return true;
    });
    if (!created)
        return false;
    setupTable(prototype);
    return prototype->insertDefaultData(this);
}

// ---- Prepared statements ---------------------------------------------------------------------

QSharedPointer<TableStatementNames> VkPostgreSQLObjectDatabase::statementNamesFor(IVkDBObject* row)
{
    QSharedPointer<TableStatementNames>& names = d->statementNames[row->tableID()];
    if (!names)
        names.reset(new TableStatementNames(row->getTableName()));
    return names;
}

void VkPostgreSQLObjectDatabase::setupTable(IVkDBObject* prototype)
{
    if (!d->connection)
        return;
    const QSharedPointer<TableStatementNames> names = statementNamesFor(prototype);
    const TableStatementSql sql =
        buildTableStatements(prototype->getTableName(), prototype->getRowIDName(), prototype->getColumnInfo(),
                             prototype->findOrFetchKeys(), prototype->parentField());
    if (sql.insert.isEmpty())
        return;
    runGuarded(QStringLiteral("setupTable error: "), [&] {
        pqxx::connection& connection = *d->connection;
        connection.prepare(names->insert, toSql(sql.insert));
        connection.prepare(names->directInsert, toSql(sql.directInsert));
        connection.prepare(names->update, toSql(sql.update));
        connection.prepare(names->deleteRow, toSql(sql.deleteRow));
        connection.prepare(names->fetch, toSql(sql.fetch));
        if (!sql.findOrCreate.isEmpty()) {
            connection.prepare(names->find, toSql(sql.find));
            connection.prepare(names->findOrCreate, toSql(sql.findOrCreate));
        }
        if (!sql.fetchAndChildren.isEmpty()) {
            connection.prepare(names->fetchSelfAndParents, toSql(sql.fetchSelfAndParents));
            connection.prepare(names->fetchSelfAndChildren, toSql(sql.fetchSelfAndChildren));
            connection.prepare(names->fetchAndChildren, toSql(sql.fetchAndChildren));
        }
        return true;
    });
}

void VkPostgreSQLObjectDatabase::bindFieldValues(VkDBParameters& invocation, bool missingLinkAsZero,
                                                 const QVector<VkTableField*>& columns, qint64 rowId)
{
    for (const VkTableField* column : columns) {
        if (!column->isComputed())
            column->bindValue(invocation, missingLinkAsZero);
    }
    if (rowId != 0)
        invocation.bind(rowId);
}

// ---- Row operations ------------------------------------------------------------------------

namespace
{
// Loads of one row stop where the fields end; selects ask for every field they read, so a
// result with too few fails there with libpqxx's range error.
enum class MissingFields { StopReading, Fail };

// Reads the row's stored columns from consecutive fields from `first` on and answers the
// number of the field after the last one read.
int readStoredColumns(IVkDBObject* row, const pqxx::row& fields, int first, MissingFields missing)
{
    int next = first;
    for (VkTableField* column : row->getColumnInfo()) {
        if (column->isComputed())
            continue;
        if (missing == MissingFields::StopReading && next >= int(fields.size()))
            break;
        column->readValue(fields.at(pqxx::row::size_type(next)));
        ++next;
    }
    return next;
}

// A NULL row id fails the read (libpqxx's conversion error).
qint64 rowIDOf(const pqxx::row& fields)
{
    return fields.at(0).as<qint64>();
}

// The row id in field 0 and the columns after it.
// Answers the index of the first field after the columns.
int loadFoundRow(IVkDBObject* row, const pqxx::row& fields)
{
    const qint64 id = rowIDOf(fields);
    const int next = readStoredColumns(row, fields, 1, MissingFields::StopReading);
    row->setRowID(id);
    row->setToStateUnChanged();
    return next;
}

// A new row of the prototype's class, loaded from the row id in field 0 and the columns after it.
VkDBObjectBasePtr loadedClone(const VkDBObjectBase* prototype, const pqxx::row& fields)
{
    VkDBObjectBasePtr copy(prototype->clone());
    const qint64 id = rowIDOf(fields);
    readStoredColumns(copy.data(), fields, 1, MissingFields::StopReading);
    copy->setRowID(id);
    copy->setToStateUnChanged();
    return copy;
}

bool takeReturnedRowID(IVkDBObject* row, const pqxx::result& inserted)
{
    if (inserted.size() != 1)
        return false;
    row->setRowID(rowIDOf(inserted[0]));
    row->setToStateUnChanged();
    return true;
}

pqxx::result execPrepared(pqxx::transaction_base& transaction, const std::string& statement,
                          const VkDBParameters& parameters)
{
    return transaction.exec_prepared(statement, pqxx::prepare::make_dynamic_params(parameters.values()));
}

// A single statement needs no BEGIN and COMMIT of its own: the server runs it in an implicit
// transaction, which is just as atomic and saves two round trips.
pqxx::result runPrepared(pqxx::connection_base& connection, const std::string& statement,
                         const VkDBParameters& parameters)
{
    pqxx::nontransaction single(connection);
    pqxx::result result = execPrepared(single, statement, parameters);
    single.commit();
    return result;
}

pqxx::result runText(pqxx::connection_base& connection, const QString& sql)
{
    pqxx::nontransaction single(connection);
    pqxx::result result = single.exec(toSql(sql));
    single.commit();
    return result;
}

VkDBParameters rowIDParameter(qint64 rowID)
{
    VkDBParameters parameters;
    parameters.bind(rowID);
    return parameters;
}

bool holdsNullRow(const VkDBObjectList& rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const VkDBObjectBasePtr& row) { return row.isNull(); });
}
} // namespace

bool VkPostgreSQLObjectDatabase::isReady() const
{
    return d->isOpen && d->connection;
}

bool VkPostgreSQLObjectDatabase::insert(IVkDBObject* row)
{
    QMutexLocker lock(&d->mutex);
    if (!row || !isReady())
        return false;
    const QSharedPointer<TableStatementNames> names = statementNamesFor(row);
    return runGuarded(QStringLiteral("db insert error: "), [&] {
        VkDBParameters parameters;
        bindFieldValues(parameters, false, row->getColumnInfo(), 0);
        return takeReturnedRowID(row, runPrepared(*d->connection, names->insert, parameters));
    });
}

bool VkPostgreSQLObjectDatabase::insertDirect(IVkDBObject* row)
{
    QMutexLocker lock(&d->mutex);
    if (!row || !isReady() || row->getRowID() == 0)
        return false;
    const QSharedPointer<TableStatementNames> names = statementNamesFor(row);
    return runGuarded(QStringLiteral("db insert error: "), [&] {
        VkDBParameters parameters;
        bindFieldValues(parameters, false, row->getColumnInfo(), row->getRowID());
        return takeReturnedRowID(row, runPrepared(*d->connection, names->directInsert, parameters));
    });
}

// Updating a row that no longer exists answers true: the count of changed rows is not read.
bool VkPostgreSQLObjectDatabase::update(IVkDBObject* row)
{
    QMutexLocker lock(&d->mutex);
    if (!row || !isReady())
        return false;
    const QSharedPointer<TableStatementNames> names = statementNamesFor(row);
    return runGuarded(QStringLiteral("db insert error: "), [&] {
        VkDBParameters parameters;
        bindFieldValues(parameters, false, row->getColumnInfo(), row->getRowID());
        runPrepared(*d->connection, names->update, parameters);
        row->setToStateUnChanged();
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::writeEach(
    const VkDBObjectList& rows, const QString& failurePrefix,
    const std::function<bool(pqxx::transaction_base&, VkDBObjectBase*, const TableStatementNames&)>& writeRow)
{
    return runGuarded(failurePrefix, [&] {
        // One row is one statement, atomic without a transaction of its own.
        std::unique_ptr<pqxx::transaction_base> transaction;
        if (rows.size() == 1)
            transaction.reset(new pqxx::nontransaction(*d->connection));
        else
            transaction.reset(new pqxx::work(*d->connection));
        QSharedPointer<TableStatementNames> names;
        int tableID = 0;
        for (const VkDBObjectBasePtr& row : rows) {
            if (!names || row->tableID() != tableID) {
                tableID = row->tableID();
                names = statementNamesFor(row.data());
                if (!names) {
                    logDatabaseFailure(failurePrefix
                                       + QStringLiteral("No info for table %1").arg(row->getTableName()));
                    return false;
                }
            }
            // Leaving without a commit rolls everything back.
            if (!writeRow(*transaction, row.data(), *names))
                return false;
        }
        transaction->commit();
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::updateAll(const VkDBObjectList& rows)
{
    QMutexLocker lock(&d->mutex);
    if (!isReady() || holdsNullRow(rows))
        return false;
    if (rows.isEmpty())
        return true;
    VkDBParameters parameters;
    const bool written = writeEach(rows, QStringLiteral("db update all error: "),
                                   [&](pqxx::transaction_base& transaction, VkDBObjectBase* row,
                                       const TableStatementNames& names) {
                                       parameters.clear();
                                       bindFieldValues(parameters, false, row->getColumnInfo(), row->getRowID());
                                       execPrepared(transaction, names.update, parameters);
                                       return true;
                                   });
    if (written) {
        for (const VkDBObjectBasePtr& row : rows)
            row->setToStateUnChanged();
    }
    return written;
}

bool VkPostgreSQLObjectDatabase::insertAll(const VkDBObjectList& rows, bool direct)
{
    QMutexLocker lock(&d->mutex);
    if (!isReady() || holdsNullRow(rows))
        return false;
    if (rows.isEmpty())
        return true;
    QVector<qint64> idsBefore;
    idsBefore.reserve(rows.size());
    for (const VkDBObjectBasePtr& row : rows)
        idsBefore << row->getRowID();

    const QString failurePrefix = QStringLiteral("db insert all error: ");
    VkDBParameters parameters;
    const bool written = writeEach(
        rows, failurePrefix,
        [&](pqxx::transaction_base& transaction, VkDBObjectBase* row, const TableStatementNames& names) {
            parameters.clear();
            bindFieldValues(parameters, false, row->getColumnInfo(), direct ? row->getRowID() : 0);
            const pqxx::result inserted =
                execPrepared(transaction, direct ? names.directInsert : names.insert, parameters);
            if (inserted.size() != 1) {
                logDatabaseFailure(failurePrefix + QStringLiteral("ROW ID not returned"));
                return false;
            }
            const qint64 id = rowIDOf(inserted[0]);
            if (!direct) {
                row->setRowID(id);
            } else if (id != row->getRowID()) {
                logDatabaseFailure(failurePrefix + QStringLiteral("Invalid ROW ID returned"));
                return false;
            }
            return true;
        });
    if (!written) {
        // The rollback took the rows back, so the ids they were given name nothing, or
        // rows that someone else inserts later.
        for (int i = 0; i < rows.size(); ++i)
            rows.at(i)->setRowID(idsBefore.at(i));
        return false;
    }
    for (const VkDBObjectBasePtr& row : rows)
        row->setToStateUnChanged();
    return true;
}

// The count of deleted rows is not read: deleting a row that is already gone answers true.
bool VkPostgreSQLObjectDatabase::deleteObject(IVkDBObject* row)
{
    QMutexLocker lock(&d->mutex);
    if (!row || !isReady() || row->getRowID() == 0)
        return false;
    const QSharedPointer<TableStatementNames> names = statementNamesFor(row);
    return runGuarded(QStringLiteral("db delete error: "), [&] {
        runPrepared(*d->connection, names->deleteRow, rowIDParameter(row->getRowID()));
        row->setRowID(0);
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::deleteByCriteria(IVkDBObject* table, const VkDBCriteria& condition)
{
    QMutexLocker lock(&d->mutex);
    if (!table || !isReady())
        return false;
    // Rendered outside the guard: a misused condition reaches the caller.
    const QString sql = VkSqliteGenerator().deleteByCriteria(table, condition);
    return runGuarded(QStringLiteral("db delete error: "), [&] {
        runText(*d->connection, sql);
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::updateByCriteria(const QString& column, const QString& valueSql,
                                                  IVkDBObject* table, const VkDBCriteria& condition)
{
    QMutexLocker lock(&d->mutex);
    if (!table || !isReady())
        return false;
    const QString sql = VkSqliteGenerator().updateByCriteria(column, valueSql, table, condition);
    return runGuarded(QStringLiteral("db delete error: "), [&] {
        runText(*d->connection, sql);
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::deleteTableData(IVkDBObject* table)
{
    QMutexLocker lock(&d->mutex);
    if (!table || !isReady())
        return false;
    const QString sql = QStringLiteral("DELETE FROM %1;").arg(quoteIdentifier(table->getTableName()));
    return runGuarded(QStringLiteral("db delete error: "), [&] {
        runText(*d->connection, sql);
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::fetch(IVkDBObject* row)
{
    QMutexLocker lock(&d->mutex);
    if (!row || !isReady() || row->getRowID() == 0)
        return false;
    const QSharedPointer<TableStatementNames> names = statementNamesFor(row);
    const QString failurePrefix = QStringLiteral("db fetch error: ");
    return runGuarded(failurePrefix, [&] {
        const pqxx::result found = runPrepared(*d->connection, names->fetch, rowIDParameter(row->getRowID()));
        if (found.empty()) {
            logDatabaseFailure(failurePrefix + QStringLiteral("No results fetching %1 with id: %2")
                                                   .arg(row->getTableName(), QString::number(row->getRowID())));
            return false;
        }
        readStoredColumns(row, found[0], 0, MissingFields::StopReading);
        row->setToStateUnChanged();
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::fetchByFindFields(IVkDBObject* row)
{
    QMutexLocker lock(&d->mutex);
    if (!row || !isReady())
        return false;
    const QSharedPointer<TableStatementNames> names = statementNamesFor(row);
    return runGuarded(QStringLiteral("db fetchByFindFields error: "), [&] {
        // A missing link is bound as 0, which the find statement's COALESCE form meets.
        VkDBParameters parameters;
        bindFieldValues(parameters, true, row->findOrFetchKeys(), 0);
        const pqxx::result found = runPrepared(*d->connection, names->find, parameters);
        if (found.empty())
            return false;
        loadFoundRow(row, found[0]);
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::fetchOrCreateByFindFields(IVkDBObject* row, bool* created)
{
    QMutexLocker lock(&d->mutex);
    if (!row || !isReady())
        return false;
    const QSharedPointer<TableStatementNames> names = statementNamesFor(row);
    return runGuarded(QStringLiteral("db fetch error: "), [&] {
        VkDBParameters parameters;
        bindFieldValues(parameters, false, row->getColumnInfo(), 0);
        const pqxx::result found = runPrepared(*d->connection, names->findOrCreate, parameters);
        if (found.empty())
            return false;
        const pqxx::row fields = found[0];
        const int next = loadFoundRow(row, fields);
        // The row type's last member, created_in_find.
        if (created && next < int(fields.size()))
            *created = !fields[next].is_null() && fields[next].as<bool>();
        return true;
    });
}

VkDBObjectList VkPostgreSQLObjectDatabase::fetchHierarchical(VkDBObjectBase* row, HierarchicalDirection direction,
                                                             bool includeSelf)
{
    QMutexLocker lock(&d->mutex);
    if (!row || !isReady())
        return VkDBObjectList();
    VkTableField* parent = row->parentField();
    if (!parent || (direction != ToParents && direction != ToChildren))
        return VkDBObjectList();
    const QSharedPointer<TableStatementNames> names = statementNamesFor(row);

    const std::string* statement = nullptr;
    qint64 startID = 0;
    if (direction == ToChildren) {
        statement = includeSelf ? &names->fetchSelfAndChildren : &names->fetchAndChildren;
        startID = row->getRowID();
    } else if (includeSelf) {
        statement = &names->fetchSelfAndParents;
        startID = row->getRowID();
    } else {
        statement = &names->fetchSelfAndParents;
        VkDBObjectBasePtr parentRow = parent->linkedObject();
        // A row loaded before may have been given a parent since.
        if (parentRow.isNull() && row->getWasFetched()) {
            row->fetch();
            parentRow = parent->linkedObject();
        }
        startID = parentRow.isNull() ? 0 : parentRow->getRowID();
    }
    // The fetch above may have lost the connection.
    if (startID == 0 || !isReady())
        return VkDBObjectList();

    VkDBObjectList rows;
    const bool read = runGuarded(QStringLiteral("DB fetchHierarchical error: "), [&] {
        const pqxx::result found = runPrepared(*d->connection, *statement, rowIDParameter(startID));
        for (const pqxx::row& fields : found)
            rows << loadedClone(row, fields);
        return true;
    });
    if (!read)
        rows.clear();
    return rows;
}

// ---- Selects -------------------------------------------------------------------------------

namespace
{
QDateTime dateTimeOf(const pqxx::field& field)
{
    QDateTime value;
    field.to(value);
    return value;
}

QVariant fieldToVariant(const pqxx::field& field)
{
    if (field.is_null())
        return QVariant();
    switch (field.type()) {
    case 16:
        return field.as<bool>();
    case 17: {
        const pqxx::binarystring bytes(field);
        return QByteArray(bytes.get(), int(bytes.size()));
    }
    case 18: {
        // "char" is read as a number of which only the low byte counts.
        signed char value = 0;
        field.to(value);
        return int(value);
    }
    case 20:
        return qlonglong(field.as<long long>());
    case 21:
    case 23:
        return field.as<int>();
    case 700:
        return field.as<float>();
    case 701:
        return field.as<double>();
    case 1114:
    case 1184:
        return dateTimeOf(field);
    case 2950: {
        QUuid value;
        field.to(value);
        return value.toString();
    }
    default:
        return QString::fromUtf8(field.c_str(), int(field.size()));
    }
}

// "RecID" and the stored columns: the result columns every row-returning select reads.
int addRowColumns(VkDBSelect& select, const VkDBObjectBase* prototype, bool qualify)
{
    int count = 0;
    const auto add = [&](const QString& column) {
        if (qualify)
            select.resultCol(prototype, column);
        else
            select.resultOnlyCol(column);
        ++count;
    };
    add(prototype->getRowIDName());
    for (const VkTableField* column : prototype->getColumnInfo()) {
        if (!column->isComputed())
            add(column->columnName());
    }
    return count;
}

const QString& selectFailurePrefix()
{
    static const QString prefix = QStringLiteral("DB Select error: ");
    return prefix;
}
} // namespace

QList<QVariant> VkPostgreSQLObjectDatabase::selectSingleColumn(const VkDBSelect& select)
{
    QMutexLocker lock(&d->mutex);
    if (!isReady())
        return QList<QVariant>();
    const QString sql = VkSqliteGenerator().select(select);
    QList<QVariant> values;
    const bool read = runGuarded(selectFailurePrefix(), [&] {
        const pqxx::result result = runText(*d->connection, sql);
        if (result.columns() == 0)
            return true;
        for (const pqxx::row& fields : result) {
            const QVariant value = fieldToVariant(fields[0]);
            if (value.isValid())
                values << value;
        }
        return true;
    });
    if (!read)
        values.clear();
    return values;
}

QList<QVariant> VkPostgreSQLObjectDatabase::select(const VkDBSelect& select)
{
    QMutexLocker lock(&d->mutex);
    if (!isReady())
        return QList<QVariant>();
    const QString sql = VkSqliteGenerator().select(select);
    QList<QVariant> rows;
    const bool read = runGuarded(selectFailurePrefix(), [&] {
        for (const pqxx::row& fields : runText(*d->connection, sql)) {
            // NULL fields are left out, so the later values move forward.
            QVariantList values;
            for (const pqxx::field& field : fields) {
                const QVariant value = fieldToVariant(field);
                if (value.isValid())
                    values << value;
            }
            rows << QVariant(values);
        }
        return true;
    });
    if (!read)
        rows.clear();
    return rows;
}

VkDBObjectList VkPostgreSQLObjectDatabase::select(VkDBObjectBase* prototype, VkTableField* column,
                                                  const QVariant& value)
{
    return select(prototype, QList<VkTableField*>{column}, QList<QVariant>{value});
}

VkDBObjectList VkPostgreSQLObjectDatabase::select(VkDBObjectBase* prototype, const QList<VkTableField*>& columns,
                                                  const QList<QVariant>& values)
{
    // No lock of its own: the criteria form below takes it.
    if (!prototype || !isReady())
        return VkDBObjectList();
    if (columns.size() != values.size()) {
        logDatabaseFailure(selectFailurePrefix() + QStringLiteral("Not enough fields for values"));
        return VkDBObjectList();
    }
    VkDBCriteria condition;
    for (int i = 0; i < columns.size(); ++i)
        condition.ANDifNeeded().equalVal(columns.at(i)->columnName(), values.at(i));
    return select(prototype, condition, VkDBIndex(), -1, 0);
}

VkDBObjectList VkPostgreSQLObjectDatabase::select(VkDBObjectBase* prototype, const VkDBCriteria& condition,
                                                  const VkDBIndex& order, int limit, int offset)
{
    QMutexLocker lock(&d->mutex);
    if (!prototype || !isReady() || prototype->getColumnInfo().isEmpty())
        return VkDBObjectList();
    VkDBSelect statement;
    const int columnCount = addRowColumns(statement, prototype, false);
    statement.getSource().table(prototype);
    statement.whereStmt(condition).orderBy(order).limit(limit, offset);
    return runRowSelect(prototype, VkSqliteGenerator().select(statement), columnCount, false, false);
}

VkDBObjectList VkPostgreSQLObjectDatabase::select(VkDBObjectBase* prototype, const VkDBSelect& select,
                                                  bool qualifyColumns)
{
    QMutexLocker lock(&d->mutex);
    if (!prototype || !isReady())
        return VkDBObjectList();
    VkDBSelect statement(select);
    statement.clearCols();
    const int columnCount = addRowColumns(statement, prototype, qualifyColumns);
    return runRowSelect(prototype, VkSqliteGenerator().select(statement), columnCount, false, false);
}

VkDBObjectList VkPostgreSQLObjectDatabase::modifyingSelect(VkDBObjectBase* prototype, const VkDBSelect& select,
                                                           bool withCreatedFlag)
{
    QMutexLocker lock(&d->mutex);
    if (!prototype || !isReady())
        return VkDBObjectList();
    VkDBSelect statement(select);
    statement.clearCols();
    int columnCount = addRowColumns(statement, prototype, false);
    if (withCreatedFlag) {
        statement.resultOnlyCol(QStringLiteral("created_in_find"));
        ++columnCount;
    }
    return runRowSelect(prototype, VkSqliteGenerator().select(statement), columnCount, true, withCreatedFlag);
}

VkDBObjectList VkPostgreSQLObjectDatabase::runRowSelect(VkDBObjectBase* prototype, const QString& sql,
                                                        int expectedColumns, bool modifying, bool withCreatedFlag)
{
    VkDBObjectList rows;
    const bool read = runGuarded(selectFailurePrefix(), [&] {
        const pqxx::result result = runText(*d->connection, sql);
        if (int(result.columns()) < expectedColumns) {
            logDatabaseFailure(selectFailurePrefix() + QStringLiteral("Wrong count."));
            // The plain forms go on and fail at the first missing field.
            if (modifying)
                return false;
        }
        for (const pqxx::row& fields : result) {
            VkDBObjectBasePtr copy(prototype->clone());
            const qint64 id = rowIDOf(fields);
            const int next = readStoredColumns(copy.data(), fields, 1, MissingFields::Fail);
            const bool created = withCreatedFlag && fields.at(pqxx::row::size_type(next)).as<bool>();
            copy->setRowID(id);
            if (created)
                copy->setModifyCreated();
            copy->setToStateUnChanged();
            rows << copy;
        }
        return true;
    });
    if (!read)
        rows.clear();
    return rows;
}

// Rows of the prototype's table with their first object link loaded in full: the target's
// columns follow the link column in the result.
VkDBObjectList VkPostgreSQLObjectDatabase::selectWithReferences(VkDBObjectBase* prototype,
                                                                const VkDBCriteria& condition,
                                                                const VkDBIndex& order, int limit, int offset)
{
    // Only the read takes the lock; the prototype map is read without it.
    if (!prototype || !isReady())
        return VkDBObjectList();
    const QString table = prototype->getTableName();
    const QVector<VkTableField*> columns = prototype->getColumnInfo();
    VkDBSelect statement;
    statement.resultCol(table, prototype->getRowIDName());
    IVkDBObject* target = nullptr;
    int linkPosition = -1;
    int targetFieldCount = 0;
    for (int position = 0; position < columns.size(); ++position) {
        const VkTableField* column = columns.at(position);
        if (column->isComputed())
            continue;
        statement.resultCol(table, column->columnName());
        if (target || !column->isObjectLink())
            continue;
        target = d->prototypesByTable.value(column->linkedTableName());
        if (!target)
            continue;
        linkPosition = position;
        for (const VkTableField* targetColumn : target->getColumnInfo()) {
            if (targetColumn->isComputed())
                continue;
            statement.resultCol(target->getTableName(), targetColumn->columnName());
            ++targetFieldCount;
        }
    }
    if (!target)
        return VkDBObjectList();

    // The rows asked for come first and the targets are joined to them, so that a row
    // without a link is still found and a target without rows adds nothing.
    VkDBCriteria link;
    link.equalCol(table, columns.at(linkPosition)->columnName(), target->getTableName(), target->getRowIDName());
    statement.getSource().table(table).table(target->getTableName(), VkDBSource::LeftJoin).on(link);
    statement.whereStmt(condition).orderBy(order).limit(limit, offset);
    return doReferenceSelectInternal(prototype, VkSqliteGenerator().select(statement), linkPosition,
                                     targetFieldCount);
}

VkDBObjectList VkPostgreSQLObjectDatabase::doReferenceSelectInternal(VkDBObjectBase* prototype, const QString& sql,
                                                                     int linkPosition, int targetFieldCount)
{
    QMutexLocker lock(&d->mutex);
    // The object may have been closed since the caller looked.
    if (!isReady())
        return VkDBObjectList();
    VkDBObjectList rows;
    // A failure ends the read; the rows read before it are the answer.
    runGuarded(QStringLiteral("DB Do Reference Select Internal error: "), [&] {
        for (const pqxx::row& fields : runText(*d->connection, sql)) {
            VkDBObjectBasePtr copy(prototype->clone());
            const qint64 id = rowIDOf(fields);
            const QVector<VkTableField*> columns = copy->getColumnInfo();
            int next = 1;
            for (int position = 0; position < columns.size(); ++position) {
                VkTableField* column = columns.at(position);
                if (column->isComputed())
                    continue;
                column->readValue(fields.at(pqxx::row::size_type(next++)));
                if (position != linkPosition)
                    continue;
                const VkDBObjectBasePtr linked = column->linkedObject();
                if (!linked.isNull()) {
                    next = readStoredColumns(linked.data(), fields, next, MissingFields::Fail);
                    linked->setToStateUnChanged();
                } else {
                    next += targetFieldCount;
                }
            }
            copy->setRowID(id);
            copy->setToStateUnChanged();
            rows << copy;
        }
        return true;
    });
    return rows;
}

QVariant VkPostgreSQLObjectDatabase::serverVersion()
{
    VkDBSelect version;
    version.resultOnlyCol(QStringLiteral("version()"), true);
    const QList<QVariant> values = selectSingleColumn(version);
    return values.isEmpty() ? QVariant() : values.first();
}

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
                   QStringLiteral("REINDEX DATABASE %1;").arg(quoteIdentifier(d->databaseName))})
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
        runText(connection, QStringLiteral("DROP SCHEMA %1 CASCADE;").arg(quoteIdentifier(schemaName())));
        return true;
    });
    temporary.reset();
    if (!dropped)
        return false;
    close();
    // The open of the set-up creates the schema again.
    return initInternal();
}

void VkPostgreSQLObjectDatabase::startService()
{
    if (d->neverStartCMS) {
        // Only a given server can be connected to again; a private server started by
        // someone else is left to them.
        if (!d->isOpen && !d->connectionUri.isEmpty() && initInternal())
            refreshCaches();
        return;
    }
    if (d->isOpen) {
        if (dbRunning())
            return;
        close();
        // The reloads find the object closed and come back empty.
        refreshCaches();
    }
    if (initInternal())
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

bool VkPostgreSQLObjectDatabase::flushData()
{
    return true;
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
