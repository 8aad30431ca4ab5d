#ifndef VKOBJECTDATABASE_H
#define VKOBJECTDATABASE_H

#include "vkcmsexport.h"
#include "vkdbobjectbase.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class IVkSqlQuery;
class VkDBCriteria;
class VkDBSelect;
struct VkTableField;

// The abstract object database: everything above the database layer stores, loads and
// queries rows only through it, and asks hasExtenstion which optional features it has.
class VK_CMS_EXPORT IVkObjectDatabase
{
public:
    // Both fixed to int: a host may ask for any code, and a code outside the list (answered
    // false) must still be a value of the type rather than undefined behaviour.
    enum Extensions : int {
        ExplicitRowIDExtension = 0,
        FindOrCreateExtension = 1,
        BulkWriteExtension = 2,
        HierarchicalFetchExtension = 4,
        RecursiveWithExtension = 5,
        CoalesceExtension = 6,
        FindOrCreateListExtension = 7,
        FindOrCreatePathExtension = 8,
        OuterJoinExtension = 9
    };
    enum HierarchicalDirection : int { ToParents = 0, ToChildren = 1 };

    IVkObjectDatabase() = default;
    IVkObjectDatabase(const IVkObjectDatabase&) = default;
    IVkObjectDatabase& operator=(const IVkObjectDatabase&) = default;

    virtual ~IVkObjectDatabase();
    virtual QObject* toQObject() = 0;
    virtual bool init(QMap<QString, QVariant>& options) = 0;
    // False, with nothing written, for a row without id or one that is not stored.
    virtual bool update(IVkDBObject* row) = 0;
    // All rows or none, each as update writes it, but that the columns the rows' table derives
    // from other rows (VkDBObjectBase::derivedColumns) stay as stored, and the rows show them.
    virtual bool updateAll(const VkDBObjectList& rows) = 0;
    virtual bool updateByCriteria(const QString& column, const QString& valueSql, IVkDBObject* table,
                                  const VkDBCriteria& condition) = 0;
    virtual bool insert(IVkDBObject* row) = 0;
    virtual bool insertDirect(IVkDBObject* row) = 0;
    // All rows or none; a count of other rows (VkDBObjectBase::derivedColumns) is stored as 0.
    virtual bool insertAll(const VkDBObjectList& rows, bool direct) = 0;
    virtual bool deleteObject(IVkDBObject* row) = 0;
    virtual bool deleteByCriteria(IVkDBObject* table, const VkDBCriteria& condition) = 0;
    virtual bool deleteTableData(IVkDBObject* table) = 0;
    virtual bool registerObject(IVkDBObject* prototype) = 0;
    virtual bool createTable(IVkDBObject* prototype) = 0;
    virtual bool fetch(IVkDBObject* row) = 0;
    virtual bool fetchByFindFields(IVkDBObject* row) = 0;
    virtual bool fetchOrCreateByFindFields(IVkDBObject* row, bool* created) = 0;
    virtual VkDBObjectList fetchHierarchical(VkDBObjectBase* row, HierarchicalDirection direction,
                                             bool includeSelf) = 0;
    virtual QList<QVariant> selectSingleColumn(const VkDBSelect& select) = 0;
    virtual VkDBObjectList select(VkDBObjectBase* prototype, VkTableField* column, const QVariant& value) = 0;
    virtual VkDBObjectList select(VkDBObjectBase* prototype, const QList<VkTableField*>& columns,
                                  const QList<QVariant>& values) = 0;
    virtual VkDBObjectList select(VkDBObjectBase* prototype, const VkDBCriteria& condition,
                                  const VkDBIndex& order, int limit, int offset) = 0;
    virtual VkDBObjectList select(VkDBObjectBase* prototype, const VkDBSelect& select, bool qualifyColumns) = 0;
    virtual QList<QVariant> select(const VkDBSelect& select) = 0;
    virtual VkDBObjectList modifyingSelect(VkDBObjectBase* prototype, const VkDBSelect& select,
                                           bool withCreatedFlag) = 0;
    virtual VkDBObjectList selectWithReferences(VkDBObjectBase* prototype, const VkDBCriteria& condition,
                                                const VkDBIndex& order, int limit, int offset) = 0;
    virtual QVariant serverVersion() = 0;
    virtual IVkSqlQuery* getQuery() = 0;
    virtual bool close() = 0;
    virtual bool open() = 0;
    virtual bool rebuild() = 0;
    virtual bool vacuum() = 0;
    virtual void freeResources() = 0;
    // Makes every write kept so far durable before it answers true; false when that cannot
    // be known.
    virtual bool flushData() = 0;
    virtual unsigned short getSchemaVersion() = 0;
    virtual bool setSchemaVersion(unsigned short version) = 0;
    virtual void updateToCurrentSchema() = 0;
    // Spelled so: this is the name the interface has always had.
    virtual bool hasExtenstion(Extensions feature) const = 0;
    // Runs `work` so that its writes land together or not at all: kept when it answers
    // true, rolled back when it answers false or a statement in it fails, and answers
    // whether they were kept. A call inside the work joins the outer one. A database
    // without transactions only runs the work, each write landing on its own. Where other
    // processes work on the same catalogue, the works of all of them run one after the
    // other: the connector changes new counts and the trees' shape only inside one, so
    // that what such a write reads stays as read until it ends.
    virtual bool runAtomically(const std::function<bool()>& work);
    // fetchOrCreateByFindFields for each row, one after the other in list order, all or none:
    // of rows with equal find keys only the first can create. Each row then carries its
    // stored row's id and values, and `created` (when given) holds for each whether this call
    // created it. The rows must be of one table; an empty list answers true. A database
    // without a statement for many rows runs the one-row form on each, within runAtomically.
    virtual bool fetchOrCreateAllByFindFields(const VkDBObjectList& rows, QList<bool>* created);
    // fetchByFindFields for each row, as one read: `found` holds for each whether its stored
    // row was found, which the row then carries; the others stay as they are. The rows must
    // be of one table. False when the rows could not be read.
    virtual bool fetchAllByFindFields(const VkDBObjectList& rows, QList<bool>* found);
    // fetchOrCreateAllByFindFields without reading the stored rows back: the same rows are
    // created, in the same order, and `created` (when given) holds the same flags, while the
    // rows are left as they are (a database without a statement for many rows reads them back
    // all the same) and a row found stored may use up an id that no row keeps. For rows
    // nothing is asked about afterwards, known by their keys, such as the links of many items.
    virtual bool createAllByFindFields(const VkDBObjectList& rows, QList<bool>* created);
    // updateByCriteria that also tells, in `changed` when given, how many rows it changed. A
    // database that cannot tell counts the rows the condition names first, within
    // runAtomically.
    virtual bool countedUpdateByCriteria(const QString& column, const QString& valueSql, IVkDBObject* table,
                                         const VkDBCriteria& condition, qint64* changed);
    // Stores valueSql (SQL text) in one column of the table's row with the id and leaves the
    // row's other columns as stored: an update of that row, failing as one does (and logged
    // as one) when no row has the id. A database that cannot tell counts first, as
    // countedUpdateByCriteria does.
    virtual bool updateColumnOfRow(IVkDBObject* table, qint64 rowID, const QString& column, const QString& valueSql);
};

// The abstract query object a database hands out for transactions.
class VK_CMS_EXPORT IVkSqlQuery
{
public:
    virtual ~IVkSqlQuery();
    virtual bool exec(const QString& sql) = 0;
    virtual bool next() = 0;
    virtual QVariant value(int column) = 0;
    virtual QString lastError() = 0;
    virtual void startTransaction() = 0;
    virtual void rollBackTransaction() = 0;
    virtual void commitTransaction() = 0;
    virtual const QObject* toQObject() const = 0;
    virtual QObject* toQObject() = 0;
};

#define IVkObjectDatabase_iid "IVkObjectDatabase"
Q_DECLARE_INTERFACE(IVkObjectDatabase, IVkObjectDatabase_iid)
#define IVkSqlQuery_iid "IVkSqlQuery"
Q_DECLARE_INTERFACE(IVkSqlQuery, IVkSqlQuery_iid)

// Scope guard: starts a transaction on a query when built, rolls it back when destroyed
// unless committed. It watches the query's QObject, so a query destroyed in the meantime
// (the database closed) makes commit fail and the destructor do nothing.
class VK_CMS_EXPORT VkTransactionHelper
{
public:
    explicit VkTransactionHelper(IVkSqlQuery* query);
    ~VkTransactionHelper();
    bool commit();

    VkTransactionHelper(const VkTransactionHelper&) = delete;
    VkTransactionHelper& operator=(const VkTransactionHelper&) = delete;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

#endif // VKOBJECTDATABASE_H
