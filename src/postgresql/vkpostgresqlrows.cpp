#include "vkpostgresqlobjectdatabase_p.h"

#include "vksqlitegenerator.h"
#include "vktablefield.h"

#include <QMutexLocker>

#include <pqxx/nontransaction>
#include <pqxx/prepared_statement>
#include <pqxx/transaction>

#include <algorithm>

using namespace VkPostgreSQLDetail;

// ---- Row operations ------------------------------------------------------------------------

namespace VkPostgreSQLDetail
{
// Reads the row's stored columns from consecutive fields from `first` on and answers the
// number of the field after the last one read.
int readStoredColumns(IVkDBObject* row, const pqxx::row& fields, int first, MissingFields missing)
{
    int next = first;
    const VkDBObjectBase* columns = row->toDBObjectBase();
    for (int position = 0; VkTableField* column = columns->getColumn(position); ++position) {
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

pqxx::result runText(pqxx::connection_base& connection, const QString& sql)
{
    pqxx::nontransaction single(connection);
    pqxx::result result = single.exec(toSql(sql));
    single.commit();
    return result;
}

pqxx::result runText(VkPostgreSQLObjectDatabasePrivate& d, const QString& sql)
{
    return d.transaction ? d.transaction->exec(toSql(sql)) : runText(*d.connection, sql);
}
} // namespace VkPostgreSQLDetail

namespace
{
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

pqxx::result runPrepared(VkPostgreSQLObjectDatabasePrivate& d, const std::string& statement,
                         const VkDBParameters& parameters)
{
    return d.transaction ? execPrepared(*d.transaction, statement, parameters)
                         : runPrepared(*d.connection, statement, parameters);
}

VkDBParameters rowIDParameter(qint64 rowID)
{
    VkDBParameters parameters;
    parameters.bind(rowID);
    return parameters;
}

using Names = TableStatementNames;

bool holdsNullRow(const VkDBObjectList& rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const VkDBObjectBasePtr& row) { return row.isNull(); });
}
} // namespace

bool VkPostgreSQLObjectDatabase::isReady() const
{
    return d->isOpen && d->connection;
}

bool VkPostgreSQLObjectDatabase::runRowOperation(IVkDBObject* row, RowIDCheck check, const QString& failurePrefix,
                                                 const std::function<bool(const TableStatementNames&)>& body)
{
    QMutexLocker lock(&d->mutex);
    if (!row || !isReady() || (check == RowIDCheck::NonZero && row->getRowID() == 0))
        return false;
    const QSharedPointer<TableStatementNames> names = statementNamesFor(row);
    return runGuarded(failurePrefix, [&] { return body(*names); });
}

bool VkPostgreSQLObjectDatabase::runTableText(IVkDBObject* table, const QString& failurePrefix,
                                              const std::function<QString()>& sqlFor)
{
    QMutexLocker lock(&d->mutex);
    if (!table || !isReady())
        return false;
    const QString sql = sqlFor();
    return runGuarded(failurePrefix, [&] {
        runText(*d, sql);
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::insert(IVkDBObject* row)
{
    return runRowOperation(row, RowIDCheck::None, QStringLiteral("db insert error: "), [&](const Names& names) {
        VkDBParameters parameters;
        bindFieldValues(parameters, false, row->getColumnInfo(), 0);
        return takeReturnedRowID(row, runPrepared(*d, names.insert, parameters));
    });
}

bool VkPostgreSQLObjectDatabase::insertDirect(IVkDBObject* row)
{
    return runRowOperation(row, RowIDCheck::NonZero, QStringLiteral("db insert error: "), [&](const Names& names) {
        VkDBParameters parameters;
        bindFieldValues(parameters, false, row->getColumnInfo(), row->getRowID());
        return takeReturnedRowID(row, runPrepared(*d, names.directInsert, parameters));
    });
}

// Updating a row that no longer exists answers true: the count of changed rows is not read.
// The prefix reads "insert" on purpose: that is what an update's failure has always logged.
bool VkPostgreSQLObjectDatabase::update(IVkDBObject* row)
{
    return runRowOperation(row, RowIDCheck::None, QStringLiteral("db insert error: "), [&](const Names& names) {
        VkDBParameters parameters;
        bindFieldValues(parameters, false, row->getColumnInfo(), row->getRowID());
        runPrepared(*d, names.update, parameters);
        row->setToStateUnChanged();
        return true;
    });
}

// A check of a written row that fails must take the row back, so only one row that nothing
// checks goes without a transaction.
bool VkPostgreSQLObjectDatabase::writeEach(
    const VkDBObjectList& rows, const QString& failurePrefix, bool checksWrittenRows,
    const std::function<bool(pqxx::transaction_base&, VkDBObjectBase*, const TableStatementNames&)>& writeRow)
{
    // Writes every row in `transaction`; false at the first row refused.
    const auto writeAll = [&](pqxx::transaction_base& transaction) {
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
            if (!writeRow(transaction, row.data(), *names))
                return false;
        }
        return true;
    };
    return runGuarded(failurePrefix, [&] {
        // Inside runAtomically the rows join its transaction, and a row refused dooms it:
        // the rows written before it must not stay.
        if (d->transaction) {
            const bool written = writeAll(*d->transaction);
            d->transactionDoomed = d->transactionDoomed || !written;
            return written;
        }
        // One row is one statement, atomic without a transaction of its own.
        std::unique_ptr<pqxx::transaction_base> transaction;
        if (rows.size() == 1 && !checksWrittenRows)
            transaction.reset(new pqxx::nontransaction(*d->connection));
        else
            transaction.reset(new pqxx::work(*d->connection));
        // Leaving without a commit rolls everything back.
        if (!writeAll(*transaction))
            return false;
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
    const bool written = writeEach(rows, QStringLiteral("db update all error: "), false,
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
        rows, failurePrefix, true,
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
    return runRowOperation(row, RowIDCheck::NonZero, QStringLiteral("db delete error: "), [&](const Names& names) {
        runPrepared(*d, names.deleteRow, rowIDParameter(row->getRowID()));
        row->setRowID(0);
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::deleteByCriteria(IVkDBObject* table, const VkDBCriteria& condition)
{
    return runTableText(table, QStringLiteral("db delete error: "),
                        [&] { return VkSqliteGenerator().deleteByCriteria(table, condition); });
}

// The prefix reads "delete" on purpose: that is what this update's failure has always logged.
bool VkPostgreSQLObjectDatabase::updateByCriteria(const QString& column, const QString& valueSql,
                                                  IVkDBObject* table, const VkDBCriteria& condition)
{
    return runTableText(table, QStringLiteral("db delete error: "),
                        [&] { return VkSqliteGenerator().updateByCriteria(column, valueSql, table, condition); });
}

bool VkPostgreSQLObjectDatabase::deleteTableData(IVkDBObject* table)
{
    return runTableText(table, QStringLiteral("db delete error: "), [&] {
        return QStringLiteral("DELETE FROM %1;").arg(vkQuotedIdentifier(table->getTableName()));
    });
}

bool VkPostgreSQLObjectDatabase::fetch(IVkDBObject* row)
{
    const QString failurePrefix = QStringLiteral("db fetch error: ");
    return runRowOperation(row, RowIDCheck::NonZero, failurePrefix, [&](const Names& names) {
        const pqxx::result found = runPrepared(*d, names.fetch, rowIDParameter(row->getRowID()));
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
    const QString failurePrefix = QStringLiteral("db fetchByFindFields error: ");
    return runRowOperation(row, RowIDCheck::None, failurePrefix, [&](const Names& names) {
        // A missing link is bound as 0, which the find statement's COALESCE form meets.
        VkDBParameters parameters;
        bindFieldValues(parameters, true, row->findOrFetchKeys(), 0);
        const pqxx::result found = runPrepared(*d, names.find, parameters);
        if (found.empty())
            return false;
        loadFoundRow(row, found[0]);
        return true;
    });
}

bool VkPostgreSQLObjectDatabase::fetchOrCreateByFindFields(IVkDBObject* row, bool* created)
{
    return runRowOperation(row, RowIDCheck::None, QStringLiteral("db fetch error: "), [&](const Names& names) {
        VkDBParameters parameters;
        bindFieldValues(parameters, false, row->getColumnInfo(), 0);
        const pqxx::result found = runPrepared(*d, names.findOrCreate, parameters);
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
        const pqxx::result found = runPrepared(*d, *statement, rowIDParameter(startID));
        for (const pqxx::row& fields : found)
            rows << loadedClone(row, fields);
        return true;
    });
    if (!read)
        rows.clear();
    return rows;
}
