#include "vkpostgresqlobjectdatabase_p.h"

#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vksqlitegenerator.h"
#include "vktablefield.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QUuid>

#include <pqxx/binarystring>
#include <pqxx/nontransaction>
#include <pqxx/transaction>

#include <memory>

using namespace VkPostgreSQLDetail;

// ---- Selects -------------------------------------------------------------------------------

namespace
{
QDateTime dateTimeOf(const pqxx::field& field)
{
    QDateTime value;
    field.to(value);
    return value;
}

// Picks the C++ type from the type OID the server reports for the column. An invalid QVariant
// stands for NULL, and callers test for it with isValid(). as<>() throws when the text does not
// convert, so this is called inside runGuarded.
QVariant fieldToVariant(const pqxx::field& field)
{
    if (field.is_null())
        return QVariant();
    switch (field.type()) {
    case 16:
        return field.as<bool>();
    case 17: {
        // binarystring undoes the server's text escaping, and QByteArray copies the bytes before
        // that buffer goes out of scope.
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
        // QUuid::toString() puts braces round the value, so the text differs from the bare form
        // the server sends.
        return value.toString();
    }
    default:
        // A type without a case of its own comes back as the server's text, so a numeric column
        // gives a QString and not a number.
        return QString::fromUtf8(field.c_str(), int(field.size()));
    }
}

// "RecID" and the stored columns: the result columns every row-returning select reads.
int addRowColumns(VkDBSelect& select, const VkDBObjectBase* prototype, bool qualify)
{
    // Three stored columns and one computed column give 4: the row id and the three. Callers hand
    // this count on, so that a result with too few columns is noticed.
    int count = 0;
    const auto add = [&](const QString& column) {
        if (qualify)
            select.resultCol(prototype, column);
        else
            select.resultOnlyCol(column);
        ++count;
    };
    // The row id has to come first, since the reader starts the stored columns at index 1.
    add(prototype->getRowIDName());
    for (const VkTableField* column : prototype->getColumnInfo()) {
        if (!column->isComputed())
            add(column->columnName());
    }
    return count;
}

// Where the stored columns stand among a row's columns: the same in every row of a class, so
// a select asks the prototype once instead of asking every row about every column.
QVector<int> storedColumnPositions(const VkDBObjectBase* prototype)
{
    QVector<int> positions;
    const QVector<VkTableField*> columns = prototype->getColumnInfo();
    for (int position = 0; position < columns.size(); ++position) {
        if (!columns.at(position)->isComputed())
            positions << position;
    }
    return positions;
}

// A new row of the prototype's class at the end of the list, which holds its only reference:
// a row read costs no count taken and dropped again on the way.
VkDBObjectBase* appendClone(VkDBObjectList& rows, const VkDBObjectBase* prototype)
{
    rows.append(VkDBObjectBasePtr());
    VkDBObjectBasePtr& slot = rows.last();
    slot = prototype->clone();
    return slot.data();
}

const QString& selectFailurePrefix()
{
    static const QString prefix = QStringLiteral("DB Select error: ");
    return prefix;
}
} // namespace

// Common frame of the selects that return plain values. If the run or readResult fails after some
// values were added, the list is emptied, so the caller gets the whole result or nothing.
QList<QVariant> VkPostgreSQLObjectDatabase::selectValues(
    const VkDBSelect& select, const std::function<void(const pqxx::result&, QList<QVariant>&)>& readResult)
{
    // Taken before isReady(), so that the answer still holds when the statement runs.
    QMutexLocker lock(&d->mutex);
    if (!isReady())
        return QList<QVariant>();
    const QString sql = VkSqliteGenerator().select(select);
    QList<QVariant> values;
    const bool read = runGuarded(selectFailurePrefix(), [&] {
        readResult(runText(*d, sql), values);
        return true;
    });
    if (!read)
        values.clear();
    return values;
}

// Reads the first column and ignores further ones. NULLs are dropped, so the list can be shorter
// than the result: rows 5, NULL, 7 give 5, 7.
QList<QVariant> VkPostgreSQLObjectDatabase::selectSingleColumn(const VkDBSelect& select)
{
    return selectValues(select, [](const pqxx::result& result, QList<QVariant>& values) {
        if (result.columns() == 0)
            return;
        for (const pqxx::row& fields : result) {
            const QVariant value = fieldToVariant(fields[0]);
            if (value.isValid())
                values << value;
        }
    });
}

QList<QVariant> VkPostgreSQLObjectDatabase::select(const VkDBSelect& select)
{
    return selectValues(select, [](const pqxx::result& result, QList<QVariant>& rows) {
        for (const pqxx::row& fields : result) {
            // NULL fields are left out, so the later values move forward.
            QVariantList values;
            for (const pqxx::field& field : fields) {
                const QVariant value = fieldToVariant(field);
                if (value.isValid())
                    values << value;
            }
            // The wrap appends the row as one element; a bare QVariantList would be spliced into
            // rows value by value. A row of nothing but NULLs still adds an empty list, so the row
            // count is kept.
            rows << QVariant(values);
        }
    });
}

// A null column is not tested here: it becomes a list holding one null, which the list form
// refuses.
VkDBObjectList VkPostgreSQLObjectDatabase::select(VkDBObjectBase* prototype, VkTableField* column,
                                                  const QVariant& value)
{
    return select(prototype, QList<VkTableField*>{column}, QList<QVariant>{value});
}

// Pairs columns and values by index and joins the comparisons with AND, which is why the two lists
// must have equal length. Two empty lists pass the checks and lead to a select with an empty
// condition.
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
    if (columns.contains(nullptr)) {
        logDatabaseFailure(selectFailurePrefix() + QStringLiteral("Null field"));
        return VkDBObjectList();
    }
    VkDBCriteria condition;
    for (int i = 0; i < columns.size(); ++i)
        condition.ANDifNeeded().equalVal(columns.at(i)->columnName(), values.at(i));
    return select(prototype, condition, VkDBIndex(), -1, 0);
}

// Holds the lock from the readiness check to the last row read, because runRowSelect takes none
// itself.
VkDBObjectList VkPostgreSQLObjectDatabase::select(VkDBObjectBase* prototype, const VkDBCriteria& condition,
                                                  const VkDBIndex& order, int limit, int offset)
{
    QMutexLocker lock(&d->mutex);
    if (!prototype || !isReady() || prototype->getColumnInfo().isEmpty())
        return VkDBObjectList();
    VkDBSelect statement;
    // The source is a single table, so unqualified names cannot be ambiguous.
    const int columnCount = addRowColumns(statement, prototype, false);
    statement.getSource().table(prototype);
    statement.whereStmt(condition).orderBy(order).limit(limit, offset);
    return runRowSelect(prototype, VkSqliteGenerator().select(statement), columnCount, false, false);
}

// The caller supplies sources and conditions, while the result columns are replaced by those of
// the prototype. qualifyColumns is needed when the select joins tables that share column names.
VkDBObjectList VkPostgreSQLObjectDatabase::select(VkDBObjectBase* prototype, const VkDBSelect& select,
                                                  bool qualifyColumns)
{
    QMutexLocker lock(&d->mutex);
    if (!prototype || !isReady())
        return VkDBObjectList();
    // The caller's select is const, so the columns are replaced in a copy.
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
        // Added last, because runRowSelect looks for the flag directly behind the stored columns.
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
        // What a modifying select inserted stays only when its rows could be read: leaving
        // without the commit rolls it back.
        // Inside runAtomically the select joins its transaction, which a refused modifying
        // select dooms.
        std::unique_ptr<pqxx::transaction_base> own;
        if (!d->transaction && modifying)
            own.reset(new pqxx::work(*d->connection));
        else if (!d->transaction)
            own.reset(new pqxx::nontransaction(*d->connection));
        pqxx::transaction_base& transaction = own ? *own : *d->transaction;
        const pqxx::result result = transaction.exec(toSql(sql));
        if (int(result.columns()) < expectedColumns) {
            logDatabaseFailure(selectFailurePrefix() + QStringLiteral("Wrong count."));
            // The plain forms go on and fail at the first missing field.
            if (modifying) {
                d->transactionDoomed = d->transactionDoomed || !own;
                return false;
            }
        }
        const QVector<int> stored = storedColumnPositions(prototype);
        rows.reserve(int(result.size()));
        for (const pqxx::row& fields : result) {
            // A row left half read goes with the list when the read fails.
            VkDBObjectBase* copy = appendClone(rows, prototype);
            const qint64 id = rowIDOf(fields);
            pqxx::row::size_type next = 1;
            for (const int position : stored)
                copy->getColumn(position)->readValue(fields.at(next++));
            const bool created = withCreatedFlag && fields.at(next).as<bool>();
            copy->setRowID(id);
            if (created)
                copy->setModifyCreated();
            copy->setToStateUnChanged();
        }
        if (own)
            own->commit();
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
    // An index into getColumnInfo() with computed columns counted, not a result column. The reader
    // walks the same list and compares the same index.
    int linkPosition = -1;
    int targetFieldCount = 0;
    for (int position = 0; position < columns.size(); ++position) {
        const VkTableField* column = columns.at(position);
        if (column->isComputed())
            continue;
        statement.resultCol(table, column->columnName());
        if (target || !column->isObjectLink())
            continue;
        // A link to a table without a registered prototype leaves target null, and the search goes
        // on with the next link column.
        target = d->prototypesByTable.value(column->linkedTableName());
        if (!target)
            continue;
        linkPosition = position;
        // The target's row id is not selected, as the join makes it equal to the link column. For
        // own columns name, link, size and target columns a, b the result is id, name, link, a, b,
        // size, with linkPosition 1 and targetFieldCount 2.
        for (const VkTableField* targetColumn : target->getColumnInfo()) {
            if (targetColumn->isComputed())
                continue;
            statement.resultCol(target->getTableName(), targetColumn->columnName());
            ++targetFieldCount;
        }
    }
    // Without a usable link the answer is an empty list, not the rows without their targets.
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
        for (const pqxx::row& fields : runText(*d, sql)) {
            VkDBObjectBasePtr copy(prototype->clone());
            const qint64 id = rowIDOf(fields);
            int next = 1;
            for (int position = 0; VkTableField* column = copy->getColumn(position); ++position) {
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

// Gives an invalid QVariant when the database is not ready or the select fails.
QVariant VkPostgreSQLObjectDatabase::serverVersion()
{
    VkDBSelect version;
    version.resultOnlyCol(QStringLiteral("version()"), true);
    const QList<QVariant> values = selectSingleColumn(version);
    return values.isEmpty() ? QVariant() : values.first();
}

