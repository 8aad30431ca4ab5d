#ifndef VKPOSTGRESQLOBJECTDATABASE_H
#define VKPOSTGRESQLOBJECTDATABASE_H

#include "vkcmsexport.h"
#include "vkobjectdatabase.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <pqxx/connection>
#include <pqxx/transaction_base>

#include <functional>
#include <memory>

class QIODevice;
class VkPostgreSQLObjectDatabase;
struct VkPostgreSQLObjectDatabasePrivate;
struct VkPostgreSQLQueryPrivate;
struct TableStatementNames;
struct ManyRowsStatements;
class VkDBParameters;

// The query object of an open PostgreSQL database. Every database operation commits in
// its own transaction, so this object runs nothing and its transactions do nothing.
class VK_CMS_EXPORT VkPostgreSQLQuery : public QObject, public IVkSqlQuery
{
    Q_OBJECT
    Q_INTERFACES(IVkSqlQuery)
public:
    // The owner is not owned; the database deletes its query object when it closes.
    explicit VkPostgreSQLQuery(VkPostgreSQLObjectDatabase* owner);
    ~VkPostgreSQLQuery() override;

    bool exec(const QString& sql) override;
    bool next() override;
    QVariant value(int column) override;
    QString lastError() override;
    void startTransaction() override;
    void rollBackTransaction() override;
    void commitTransaction() override;
    const QObject* toQObject() const override;
    QObject* toQObject() override;

private:
    std::unique_ptr<VkPostgreSQLQueryPrivate> d;
};

// The object database on PostgreSQL: it runs a private server cluster of its own through
// the server's control program, or uses a server named by a connection URL, creates the
// schema and the tables of every registered row class, and runs every row operation.
// Only one may exist per process.
class VK_CMS_EXPORT VkPostgreSQLObjectDatabase : public QObject, public IVkObjectDatabase
{
    Q_OBJECT
    Q_INTERFACES(IVkObjectDatabase)
public:
    // The stop modes of the control program.
    enum StopMode { StopSmart = 0, StopFast = 1, StopImmediate = 2 };

    // Throws the plain string "VkPostgreSQLObjectDatabase has already been created"
    // while another object exists.
    VkPostgreSQLObjectDatabase();
    ~VkPostgreSQLObjectDatabase() override;

    QObject* toQObject() override;
    bool init(QMap<QString, QVariant>& options) override;
    bool registerObject(IVkDBObject* prototype) override;
    QList<IVkDBObject*> getRegisteredObjects();
    bool createTable(IVkDBObject* prototype) override;
    bool hasExtenstion(Extensions feature) const override;

    bool open() override;
    bool close() override;
    void freeResources() override;
    IVkSqlQuery* getQuery() override;
    // The open connection, for a host built against the same libpqxx; null while closed.
    pqxx::connection* curDBConnection() const;
    // The URL of the private cluster's server; an empty database means DatabaseName.
    QByteArray getConnStr(const QString& database);

    // Wipes the server cluster and, with reinit, creates it, the database and every
    // table anew.
    bool rebuildDBCluster(bool reinit);
    // Removes every file of the folder and, when recursive, every sub-folder with its
    // content. A symbolic link is removed itself, never followed.
    static void clearDir(QDir folder, bool recursive);

    // Logs prefix + text as a database failure.
    static void doWarning(const QString& prefix, const QString& text);

    bool update(IVkDBObject* row) override;
    bool updateAll(const VkDBObjectList& rows) override;
    bool updateByCriteria(const QString& column, const QString& valueSql, IVkDBObject* table,
                          const VkDBCriteria& condition) override;
    bool insert(IVkDBObject* row) override;
    bool insertDirect(IVkDBObject* row) override;
    bool insertAll(const VkDBObjectList& rows, bool direct) override;
    bool deleteObject(IVkDBObject* row) override;
    bool deleteByCriteria(IVkDBObject* table, const VkDBCriteria& condition) override;
    bool deleteTableData(IVkDBObject* table) override;
    bool fetch(IVkDBObject* row) override;
    bool fetchByFindFields(IVkDBObject* row) override;
    bool fetchOrCreateByFindFields(IVkDBObject* row, bool* created) override;
    VkDBObjectList fetchHierarchical(VkDBObjectBase* row, HierarchicalDirection direction,
                                     bool includeSelf) override;
    QList<QVariant> selectSingleColumn(const VkDBSelect& select) override;
    VkDBObjectList select(VkDBObjectBase* prototype, VkTableField* column, const QVariant& value) override;
    VkDBObjectList select(VkDBObjectBase* prototype, const QList<VkTableField*>& columns,
                          const QList<QVariant>& values) override;
    VkDBObjectList select(VkDBObjectBase* prototype, const VkDBCriteria& condition, const VkDBIndex& order,
                          int limit, int offset) override;
    VkDBObjectList select(VkDBObjectBase* prototype, const VkDBSelect& select, bool qualifyColumns) override;
    QList<QVariant> select(const VkDBSelect& select) override;
    VkDBObjectList modifyingSelect(VkDBObjectBase* prototype, const VkDBSelect& select,
                                   bool withCreatedFlag) override;
    VkDBObjectList selectWithReferences(VkDBObjectBase* prototype, const VkDBCriteria& condition,
                                        const VkDBIndex& order, int limit, int offset) override;
    QVariant serverVersion() override;
    bool rebuild() override;
    bool vacuum() override;
    // Every commit of this object's session is on the server's disk when it answers true,
    // whatever synchronous_commit says; one flush of the server's log.
    bool flushData() override;
    unsigned short getSchemaVersion() override;
    bool setSchemaVersion(unsigned short version) override;
    void updateToCurrentSchema() override;
    // Its transaction first takes the catalogue's lock on the server (an advisory lock of
    // the database, held until the transaction ends; not with TempTables), so the
    // transactions of every host on the catalogue run one after the other. A wait for
    // another host's ends with the statement time-out (TimeOut) at the latest.
    bool runAtomically(const std::function<bool()>& work) override;
    // The SQLSTATE of the statement whose failure rolled back the last runAtomically (or
    // dooms the one still running), e.g. "40P01" for a deadlock; empty when none failed,
    // when the work itself gave up, or when the failure carried none (a lost connection).
    // What tells a caller whether another session's write was in the way and the work
    // may succeed when run again.
    QString lastTransactionFailureState() const;
    bool fetchOrCreateAllByFindFields(const VkDBObjectList& rows, QList<bool>* created) override;
    bool fetchAllByFindFields(const VkDBObjectList& rows, QList<bool>* found) override;
    bool createAllByFindFields(const VkDBObjectList& rows, QList<bool>* created) override;
    bool countedUpdateByCriteria(const QString& column, const QString& valueSql, IVkDBObject* table,
                                 const VkDBCriteria& condition, qint64* changed) override;
    // Logged with the prefix of update ("db insert error: "), whose work it does for one column.
    bool updateColumnOfRow(IVkDBObject* table, qint64 rowID, const QString& column, const QString& valueSql) override;

    // Brings a closed or server-less object back to open with its tables set up; the
    // only way back after a lost connection.
    void startService();
    // Closes the object and stops the private cluster's server in the given StopMode; a
    // server named by ConnectionURI is only disconnected from.
    bool stopService(int mode, bool wait, int timeout);

signals:
    void connectionLost();

public slots:
    void setPort(int port);
    int getPort();
    void changeCluster(QString cluster, int port);
    // The folder that holds the cluster folder, not the cluster folder itself.
    QString getClusterDirectory();

private:
    // Private cluster control.
    int runControlProgram(const QStringList& arguments);
    bool serverRunsIn(const QString& folder);
    bool dbRunning();
    bool startDB();
    bool initDBCluster();
    bool prepareClusterFolder();
    void stopServerStartedHere();
    // False when the server still runs in the cluster folder after the time given.
    bool waitUntilStopped(int milliseconds);
    bool stopService(StopMode mode, bool wait, QString folder, int timeout);
    // Spelled so: the configuration edit has always had this name.
    bool proccessConfig(const QString& path);

    // Connection.
    bool openPrivateCluster();
    bool openGivenServer();
    void dropFreshDatabase();
    bool privateClusterOptionsValid() const;
    void fixCustomConnection();
    void addApplicationToUrl(QUrl& url);

    // Tables and statements.
    bool initInternal();
    void loadTemplates(QIODevice* device);
    void loadCreateTables(QIODevice* device);
    QString createTableScript(IVkDBObject* prototype);
    QString schemaPrefix() const;
    QString listFunctionText(IVkDBObject* prototype);
    void replaceListFunction(IVkDBObject* prototype);
    void setupTable(IVkDBObject* prototype);
    void runTableSetup(IVkDBObject* prototype);
    QSharedPointer<TableStatementNames> statementNamesFor(IVkDBObject* row);
    static void bindFieldValues(VkDBParameters& invocation, bool missingLinkAsZero,
                                const QVector<VkTableField*>& columns, qint64 rowId);
    // The frame of an operation on many rows of one table: under the lock, false for an
    // object that is not ready, a null row, rows of more than one table or a table without
    // find keys, true for no rows; otherwise the body runs guarded with the prefix, in
    // runAtomically's transaction or in one of its own, which a body that fails dooms or
    // rolls back.
    bool runOnManyRows(const VkDBObjectList& rows, const QString& failurePrefix,
                       const std::function<bool(pqxx::transaction_base&, const ManyRowsStatements&)>& body);

    // Rows and selects.
    bool isReady() const;
    enum class RowIDCheck { None, NonZero };
    // The opening of a single-row operation: under the lock, held across the body (which
    // runAtomically's recursive lock relies on), false for a null row, an object that is not
    // ready or, with NonZero, a row without id; otherwise the body runs guarded with the prefix.
    bool runRowOperation(IVkDBObject* row, RowIDCheck check, const QString& failurePrefix,
                         const std::function<bool(const TableStatementNames&)>& body);
    // Runs the text that sqlFor renders for the table, under the lock, guarded with the
    // prefix; the text is rendered outside the guard, so that a misused condition reaches
    // the caller.
    // With `changed`, that tells how many rows the text changed.
    bool runTableText(IVkDBObject* table, const QString& failurePrefix, const std::function<QString()>& sqlFor,
                      qint64* changed = nullptr);
    // Writes the rows in list order in one transaction, handing writeRun each run of rows of
    // one table (the first row's index and the run's length); false after the first run that
    // writeRun refuses or that fails, with nothing of the list kept.
    bool writeRuns(const VkDBObjectList& rows, const QString& failurePrefix, bool checksWrittenRows,
                   const std::function<bool(pqxx::transaction_base&, int, int, const TableStatementNames&)>& writeRun);
    // Renders the select and hands its result to readResult, under the lock and guarded;
    // nothing when the object is not ready or the select failed.
    QList<QVariant> selectValues(const VkDBSelect& select,
                                 const std::function<void(const pqxx::result&, QList<QVariant>&)>& readResult);
    VkDBObjectList runRowSelect(VkDBObjectBase* prototype, const QString& sql, int expectedColumns,
                                bool modifying, bool withCreatedFlag);
    VkDBObjectList doReferenceSelectInternal(VkDBObjectBase* prototype, const QString& sql, int linkPosition,
                                             int targetFieldCount);

    // Failures.
    // Runs server work; a lost connection is logged with "db error: " and closes the
    // object, any other standard exception is logged with the prefix. False on failure.
    bool runGuarded(const QString& failurePrefix, const std::function<bool()>& work);
    // The same with another prefix for a lost connection.
    bool runGuarded(const QString& lostConnectionPrefix, const QString& failurePrefix,
                    const std::function<bool()>& work);
    void handleLostConnection();
    void refreshCaches();

    std::unique_ptr<VkPostgreSQLObjectDatabasePrivate> d;
};

// The one PostgreSQL object database of the process; null while there is none.
extern VK_CMS_EXPORT VkPostgreSQLObjectDatabase* vkPostgreSQLDB;

#endif // VKPOSTGRESQLOBJECTDATABASE_H
