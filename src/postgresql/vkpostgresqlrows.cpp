#include "vkpostgresqlobjectdatabase_p.h"

#include "tables/vkdbcontentfolderscache.h"
#include "vkdbcriteria.h"
#include "vksqlitegenerator.h"
#include "vktablefield.h"

#include <QHash>
#include <QMutexLocker>
#include <QSet>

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

// Every row written checks the rows its foreign keys name, through plans that the session
// keeps from the first check on. One made while a table was small scans it, and a product
// of many thousand items, whose rows the server's statistics have never seen, then reads
// every row written so far for each row it writes. What these transactions run are look-ups
// by key, for which an index is the way at any size: none may plan a scan where an index
// serves.
std::unique_ptr<pqxx::work> beginWrites(pqxx::connection_base& connection, const std::string& first)
{
    std::unique_ptr<pqxx::work> transaction(new pqxx::work(connection));
    transaction->exec("SET LOCAL enable_seqscan = off;" + first);
    return transaction;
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

QString noRowToUpdate(const IVkDBObject* row, qint64 rowID)
{
    return QStringLiteral("No row to update in %1 with id: %2").arg(row->getTableName(), QString::number(rowID));
}

// Binds the row's columns at the positions (ManyRowsColumns), in order.
void bindColumnsAt(VkDBParameters& parameters, const IVkDBObject* row, const QVector<int>& positions)
{
    const VkDBObjectBase* columns = row->toDBObjectBase();
    for (int position : positions)
        columns->getColumn(position)->bindValue(parameters, false);
}

// Reads fields from field 1 on (after the row id) into the row's columns at the positions.
void readColumnsAt(IVkDBObject* row, const pqxx::row& fields, const QVector<int>& positions)
{
    const VkDBObjectBase* columns = row->toDBObjectBase();
    for (int i = 0; i < positions.size(); ++i)
        columns->getColumn(positions.at(i))->readValue(fields.at(pqxx::row::size_type(i + 1)));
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
                                              const std::function<QString()>& sqlFor, qint64* changed)
{
    QMutexLocker lock(&d->mutex);
    if (!table || !isReady())
        return false;
    const QString sql = sqlFor();
    return runGuarded(failurePrefix, [&] {
        const qint64 count = runText(*d, sql).affected_rows();
        if (changed)
            *changed = count;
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

// A row without id is refused before anything is sent: its statement would lack the id's
// parameter. Updating a row that is not stored (any more) changes nothing, which is a failure.
// The prefix reads "insert" on purpose: that is what an update's failure has always logged.
bool VkPostgreSQLObjectDatabase::update(IVkDBObject* row)
{
    const QString failurePrefix = QStringLiteral("db insert error: ");
    return runRowOperation(row, RowIDCheck::NonZero, failurePrefix, [&](const Names& names) {
        VkDBParameters parameters;
        bindFieldValues(parameters, false, row->getColumnInfo(), row->getRowID());
        if (runPrepared(*d, names.update, parameters).affected_rows() == 0) {
            logDatabaseFailure(failurePrefix + noRowToUpdate(row, row->getRowID()));
            return false;
        }
        row->setToStateUnChanged();
        return true;
    });
}

// A check of a written row that fails must take the row back, so only one row that nothing
// checks goes without a transaction.
bool VkPostgreSQLObjectDatabase::writeRuns(
    const VkDBObjectList& rows, const QString& failurePrefix, bool checksWrittenRows,
    const std::function<bool(pqxx::transaction_base&, int, int, const TableStatementNames&)>& writeRun)
{
    // Writes every run in `transaction`; false at the first run refused.
    const auto writeAll = [&](pqxx::transaction_base& transaction) {
        for (int first = 0; first < rows.size();) {
            const int tableID = rows.at(first)->tableID();
            int end = first + 1;
            while (end < rows.size() && rows.at(end)->tableID() == tableID)
                ++end;
            const QSharedPointer<TableStatementNames> names = statementNamesFor(rows.at(first).data());
            if (!names) {
                logDatabaseFailure(failurePrefix
                                   + QStringLiteral("No info for table %1").arg(rows.at(first)->getTableName()));
                return false;
            }
            if (!writeRun(transaction, first, end - first, *names))
                return false;
            first = end;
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
            transaction = beginWrites(*d->connection);
        // Leaving without a commit rolls everything back.
        if (!writeAll(*transaction))
            return false;
        transaction->commit();
        return true;
    });
}

namespace
{
// One element of an array literal: quoted, so that any text (commas, braces, blanks, the
// word NULL) stays one element, with its quotes and backslashes escaped.
void appendArrayElement(std::string& array, const VkDBParameter& value)
{
    if (value.isNull) {
        array += "NULL";
        return;
    }
    array += '"';
    for (const char c : value.text) {
        if (c == '"' || c == '\\')
            array += '\\';
        array += c;
    }
    array += '"';
}

// The arrays of a multi-row insert: one literal a parameter, its elements the rows' values
// of that parameter in row order.
class ColumnArrays
{
public:
    void add(const VkDBParameters& row)
    {
        const std::vector<VkDBParameter>& values = row.values();
        if (m_arrays.empty())
            m_arrays.resize(values.size(), std::string(1, '{'));
        for (size_t i = 0; i < values.size() && i < m_arrays.size(); ++i) {
            if (m_arrays[i].size() > 1)
                m_arrays[i] += ',';
            appendArrayElement(m_arrays[i], values[i]);
        }
    }

    VkDBParameters parameters() const
    {
        VkDBParameters bound;
        for (const std::string& array : m_arrays)
            bound.bind(array + '}');
        return bound;
    }

private:
    std::vector<std::string> m_arrays;
};

// Whether the row links to one of the rows, by an object link (which binds the target's id).
bool linksToAnyOf(const VkDBObjectBase* row, const QSet<const VkDBObjectBase*>& targets)
{
    for (const VkTableField* column : row->getColumnInfo()) {
        if (column->isObjectLink() && targets.contains(column->linkedObject().data()))
            return true;
    }
    return false;
}
} // namespace

namespace
{
// What a statement of many rows answered: the rows [first, first + count) it wrote and the
// columns at `positions` its result holds after each row's id, read into the row objects
// once the whole list is kept.
struct AnsweredRun
{
    int first = 0;
    int count = 0;
    QVector<int> positions;
    pqxx::result answered;
};

// Why the statement did not answer for every row of the run: the first row in list order it
// did not answer for is not stored, or, where the table has a counting link, is kept where it
// is linked (its counting flag is set).
QString unansweredRow(pqxx::transaction_base& transaction, const VkDBObjectList& rows, const AnsweredRun& run,
                      bool countingLink)
{
    QSet<qint64> answered;
    for (const pqxx::row& fields : run.answered)
        answered.insert(rowIDOf(fields));
    for (int i = run.first; i < run.first + run.count; ++i) {
        const VkDBObjectBase* row = rows.at(i).data();
        if (answered.contains(row->getRowID()))
            continue;
        const QString table = row->getTableName();
        if (!countingLink)
            return noRowToUpdate(row, row->getRowID());
        const QString isStored = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = $1;")
                                     .arg(vkQuotedIdentifier(table), vkQuotedIdentifier(row->getRowIDName()));
        if (transaction.exec_params(toSql(isStored), row->getRowID()).empty())
            return noRowToUpdate(row, row->getRowID());
        return QStringLiteral("%1 with id: %2 is counted into the row it links and moves only by its own update")
            .arg(table, QString::number(row->getRowID()));
    }
    return QStringLiteral("Rows answered more than once");
}

// Reads each answered row into every row object of its run that carries its id.
void readAnsweredRuns(const VkDBObjectList& rows, const QList<AnsweredRun>& runs)
{
    for (const AnsweredRun& run : runs) {
        if (run.positions.isEmpty())
            continue;
        QHash<qint64, int> answeredRow;
        for (int i = 0; i < int(run.answered.size()); ++i)
            answeredRow.insert(rowIDOf(run.answered[pqxx::result::size_type(i)]), i);
        for (int i = run.first; i < run.first + run.count; ++i) {
            const auto found = answeredRow.constFind(rows.at(i)->getRowID());
            if (found != answeredRow.constEnd())
                readColumnsAt(rows.at(i).data(), run.answered[pqxx::result::size_type(found.value())], run.positions);
        }
    }
}
} // namespace

// Each run of rows of one table is one UPDATE of arrays, which leaves the table's kept columns
// (counts, new flags, places in the tree) as stored and answers them, so that the rows, which
// may be copies read long ago, show what is stored. A row given twice is written as it was
// given last, as the rows written one after the other would leave it. A row the server does
// not answer for (it is not stored, or it is counted where it is linked and would move) fails
// the whole list.
bool VkPostgreSQLObjectDatabase::updateAll(const VkDBObjectList& rows)
{
    QMutexLocker lock(&d->mutex);
    if (!isReady() || holdsNullRow(rows))
        return false;
    if (rows.isEmpty())
        return true;
    VkDBParameters parameters;
    QList<AnsweredRun> answeredRuns;
    const QString failurePrefix = QStringLiteral("db update all error: ");
    const auto updateRun = [&](pqxx::transaction_base& transaction, int first, int count,
                               const TableStatementNames& names) {
        QHash<qint64, int> lastOf;
        for (int i = first; i < first + count; ++i) {
            // Refused, as the server refuses the one-row update of it.
            if (rows.at(i)->getRowID() == 0) {
                logDatabaseFailure(failurePrefix + QStringLiteral("No ROW ID to update"));
                return false;
            }
            lastOf.insert(rows.at(i)->getRowID(), i);
        }
        AnsweredRun run;
        run.first = first;
        run.count = count;
        const ManyRowsColumns columns = manyRowsColumns(rows.at(first).data());
        run.positions = columns.kept;
        ColumnArrays arrays;
        for (int i = first; i < first + count; ++i) {
            const VkDBObjectBase* row = rows.at(i).data();
            if (lastOf.value(row->getRowID()) != i)
                continue;
            parameters.clear();
            bindColumnsAt(parameters, row, columns.written);
            parameters.bind(row->getRowID());
            arrays.add(parameters);
        }
        run.answered = execPrepared(transaction, names.updateAll, arrays.parameters());
        if (int(run.answered.size()) != lastOf.size()) {
            logDatabaseFailure(failurePrefix + unansweredRow(transaction, rows, run, columns.holdsCountedRowsInPlace()));
            return false;
        }
        answeredRuns << run;
        return true;
    };
    if (!writeRuns(rows, failurePrefix, false, updateRun))
        return false;
    // Rows of a tree may be cached folder rows, which must not keep what was written over.
    if (std::any_of(rows.begin(), rows.end(), [](const VkDBObjectBasePtr& row) { return row->parentField(); }))
        vkContentFolderCacheClear();
    readAnsweredRuns(rows, answeredRuns);
    for (const VkDBObjectBasePtr& row : rows)
        row->setToStateUnChanged();
    return true;
}

// Each run of rows of one table is one INSERT of arrays, still a prepared statement; the ids
// come back in the rows' order. A row that links to an earlier row of the run, which has no
// id until it is stored (a path written top down), starts a statement of its own.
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
    // The counts of other rows the statements stored as 0, read into the rows once all are kept.
    QList<AnsweredRun> answeredRuns;
    // Stores rows [first, first + count) in one statement; false when it failed its checks.
    const auto insertRows = [&](pqxx::transaction_base& transaction, int first, int count,
                                const TableStatementNames& names) {
        const ManyRowsColumns columns = manyRowsColumns(rows.at(first).data());
        ColumnArrays arrays;
        VkDBParameters bound;
        for (int i = first; i < first + count; ++i) {
            bound.clear();
            bindColumnsAt(bound, rows.at(i).data(), columns.inserted);
            if (direct)
                bound.bind(rows.at(i)->getRowID());
            arrays.add(bound);
        }
        const pqxx::result inserted
            = execPrepared(transaction, direct ? names.directInsertAll : names.insertAll, arrays.parameters());
        if (!columns.counts.isEmpty())
            answeredRuns << AnsweredRun{first, count, columns.counts, inserted};
        if (int(inserted.size()) != count) {
            logDatabaseFailure(failurePrefix + QStringLiteral("ROW ID not returned"));
            return false;
        }
        for (int i = 0; i < count; ++i) {
            VkDBObjectBase* stored = rows.at(first + i).data();
            const qint64 id = rowIDOf(inserted[pqxx::result::size_type(i)]);
            if (!direct) {
                stored->setRowID(id);
            } else if (id != stored->getRowID()) {
                logDatabaseFailure(failurePrefix + QStringLiteral("Invalid ROW ID returned"));
                return false;
            }
        }
        return true;
    };
    const bool written = writeRuns(
        rows, failurePrefix, true,
        [&](pqxx::transaction_base& transaction, int first, int count, const TableStatementNames& names) {
            QSet<const VkDBObjectBase*> pending;
            int pendingFirst = first;
            for (int i = first; i < first + count; ++i) {
                const VkDBObjectBase* row = rows.at(i).data();
                // Stored as row 0, it would read as a row never stored.
                if (direct && row->getRowID() == 0) {
                    logDatabaseFailure(failurePrefix + QStringLiteral("ROW ID 0 cannot be inserted directly"));
                    return false;
                }
                if (linksToAnyOf(row, pending)) {
                    if (!insertRows(transaction, pendingFirst, i - pendingFirst, names))
                        return false;
                    pending.clear();
                    pendingFirst = i;
                }
                pending.insert(row);
            }
            return insertRows(transaction, pendingFirst, first + count - pendingFirst, names);
        });
    if (!written) {
        // The rollback took the rows back, so the ids they were given name nothing, or
        // rows that someone else inserts later.
        for (int i = 0; i < rows.size(); ++i)
            rows.at(i)->setRowID(idsBefore.at(i));
        return false;
    }
    readAnsweredRuns(rows, answeredRuns);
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

bool VkPostgreSQLObjectDatabase::countedUpdateByCriteria(const QString& column, const QString& valueSql,
                                                         IVkDBObject* table, const VkDBCriteria& condition,
                                                         qint64* changed)
{
    return runTableText(
        table, QStringLiteral("db delete error: "),
        [&] { return VkSqliteGenerator().updateByCriteria(column, valueSql, table, condition); }, changed);
}

bool VkPostgreSQLObjectDatabase::updateColumnOfRow(IVkDBObject* table, qint64 rowID, const QString& column,
                                                   const QString& valueSql)
{
    if (!table || rowID == 0)
        return false;
    const QString failurePrefix = QStringLiteral("db insert error: ");
    VkDBCriteria row;
    row.equalVal(table->getRowIDName(), qlonglong(rowID));
    qint64 changed = 0;
    if (!runTableText(
            table, failurePrefix,
            [&] { return VkSqliteGenerator().updateByCriteria(column, valueSql, table, row); }, &changed))
        return false;
    if (changed > 0)
        return true;
    logDatabaseFailure(failurePrefix + noRowToUpdate(table, rowID));
    return false;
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

// ---- Many rows found or created ------------------------------------------------------------

namespace
{
// The array parameters of rows [first, first + count): one a column, each holding the
// rows' values of that column in row order.
VkDBParameters columnArrays(const VkDBObjectList& rows, int first, int count, bool keysOnly)
{
    // The rows are of one table: the positions of the columns bound, found once.
    QVector<int> positions;
    if (count > 0) {
        VkDBObjectBase* row = rows.at(first).data();
        const QVector<VkTableField*> columns = row->getColumnInfo();
        for (VkTableField* column : keysOnly ? row->findOrFetchKeys() : columns) {
            if (!column->isComputed())
                positions << columns.indexOf(column);
        }
    }
    ColumnArrays arrays;
    VkDBParameters bound;
    for (int i = first; i < first + count; ++i) {
        const VkDBObjectBase* row = rows.at(i).data();
        bound.clear();
        // A find binds a missing link as 0, as the one-row find does.
        for (int position : positions)
            row->getColumn(position)->bindValue(bound, keysOnly);
        arrays.add(bound);
    }
    return arrays.parameters();
}

// The rows a statement for many rows takes at once: bounds its parameters and its result.
const int rowsPerStatement = 1000;
// The rows a statement that reads nothing back creates at once: bounds its parameters.
const int rowsCreatedPerStatement = 10000;
} // namespace

bool VkPostgreSQLObjectDatabase::runOnManyRows(
    const VkDBObjectList& rows, const QString& failurePrefix,
    const std::function<bool(pqxx::transaction_base&, const ManyRowsStatements&)>& body)
{
    QMutexLocker lock(&d->mutex);
    if (!isReady() || holdsNullRow(rows))
        return false;
    if (rows.isEmpty())
        return true;
    IVkDBObject* prototype = rows.first().data();
    for (const VkDBObjectBasePtr& row : rows) {
        if (row->tableID() != prototype->tableID()) {
            logDatabaseFailure(failurePrefix + QStringLiteral("Rows of more than one table"));
            return false;
        }
    }
    if (!statementNamesFor(prototype) || prototype->findOrFetchKeys().isEmpty())
        return false;
    const ManyRowsStatements statements = manyRowsStatements(prototype);
    bool complete = false;
    runGuarded(failurePrefix, [&] {
        std::unique_ptr<pqxx::work> own;
        if (!d->transaction)
            own = beginWrites(*d->connection);
        if (!body(own ? *own : *d->transaction, statements))
            return false;
        if (own)
            own->commit();
        complete = true;
        return true;
    });
    // What the body wrote before it failed must not stay in the caller's transaction.
    if (!complete)
        d->transactionDoomed = d->transactionDoomed || d->transaction;
    return complete;
}

namespace
{
// Reads the stored row of each of rows [first, first + count) into `read`, in row order;
// false when the server answered another number of rows.
bool readStoredRows(pqxx::transaction_base& transaction, const ManyRowsStatements& statements,
                    const VkDBObjectList& rows, int first, int count, QList<pqxx::result>& read)
{
    const VkDBParameters keys = columnArrays(rows, first, count, true);
    read << transaction.exec_params(statements.readStored, pqxx::prepare::make_dynamic_params(keys.values()));
    return int(read.last().size()) == count;
}
} // namespace

bool VkPostgreSQLObjectDatabase::fetchOrCreateAllByFindFields(const VkDBObjectList& rows, QList<bool>* created)
{
    // The rows as stored, read into the row objects only once all of them are.
    QList<pqxx::result> read;
    QList<bool> flags;
    const bool stored = runOnManyRows(
        rows, QStringLiteral("db fetch error: "), [&](pqxx::transaction_base& transaction, const ManyRowsStatements& statements) {
            QSet<qint64> madeHere;
            for (int first = 0; first < rows.size(); first += rowsPerStatement) {
                const int count = qMin(rowsPerStatement, rows.size() - first);
                const VkDBParameters values = columnArrays(rows, first, count, false);
                for (const pqxx::row& made : transaction.exec_params(
                         statements.insertMissing, pqxx::prepare::make_dynamic_params(values.values())))
                    madeHere.insert(rowIDOf(made));
                if (!readStoredRows(transaction, statements, rows, first, count, read))
                    return false;
                for (const pqxx::row& fields : read.last()) {
                    // Missing only where another session held the keys while this one
                    // inserted, and then took its row back.
                    if (fields.at(0).is_null())
                        return false;
                    flags << madeHere.remove(rowIDOf(fields));
                }
            }
            return true;
        });
    if (!stored)
        return false;
    int next = 0;
    for (const pqxx::result& found : read) {
        for (const pqxx::row& fields : found)
            loadFoundRow(rows.at(next++).data(), fields);
    }
    if (created)
        *created = flags;
    return true;
}

bool VkPostgreSQLObjectDatabase::fetchAllByFindFields(const VkDBObjectList& rows, QList<bool>* found)
{
    QList<pqxx::result> read;
    const bool complete = runOnManyRows(
        rows, QStringLiteral("db fetchByFindFields error: "),
        [&](pqxx::transaction_base& transaction, const ManyRowsStatements& statements) {
            for (int first = 0; first < rows.size(); first += rowsPerStatement) {
                if (!readStoredRows(transaction, statements, rows, first, qMin(rowsPerStatement, rows.size() - first),
                                    read))
                    return false;
            }
            return true;
        });
    if (!complete)
        return false;
    QList<bool> flags;
    int next = 0;
    for (const pqxx::result& stored : read) {
        for (const pqxx::row& fields : stored) {
            const bool isStored = !fields.at(0).is_null();
            if (isStored)
                loadFoundRow(rows.at(next).data(), fields);
            flags << isStored;
            ++next;
        }
    }
    if (found)
        *found = flags;
    return true;
}

bool VkPostgreSQLObjectDatabase::createAllByFindFields(const VkDBObjectList& rows, QList<bool>* created)
{
    QList<bool> flags;
    const bool stored = runOnManyRows(
        rows, QStringLiteral("db fetch error: "), [&](pqxx::transaction_base& transaction, const ManyRowsStatements& statements) {
            for (int first = 0; first < rows.size(); first += rowsCreatedPerStatement) {
                const int count = qMin(rowsCreatedPerStatement, rows.size() - first);
                const VkDBParameters values = columnArrays(rows, first, count, false);
                const auto parameters = pqxx::prepare::make_dynamic_params(values.values());
                if (!created) {
                    transaction.exec_params(statements.createMissing, parameters);
                    continue;
                }
                for (int i = 0; i < count; ++i)
                    flags << false;
                for (const pqxx::row& made : transaction.exec_params(statements.createMissingAnswering, parameters))
                    flags[first + made.at(0).as<int>() - 1] = true;
            }
            return true;
        });
    if (stored && created)
        *created = flags;
    return stored;
}
