// The hot path of an import: single rows inserted, fetched, updated and found-or-created
// through the object database, beside the same prepared statements sent with plain libpqxx
// in autocommit over a second connection to the same server in the same run; and insertAll
// of a list beside one multi-row INSERT. Prints every figure and, at the end, the object's
// time per row over the plain time per row.
//
// Run as an ordinary user (PostgreSQL refuses root), for example
//     runuser -u postgres -- build/bench/vkpostgresqlobjectdatabase_bench

#include "benchharness.h"
#include "testrows.h"
#include "testserver.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QDateTime>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <pqxx/nontransaction>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
const char* const allKindsInsert = "tblTestAllKinds->insert";
const char* const allKindsFetch = "tblTestAllKinds->fetch";
const char* const allKindsUpdate = "tblTestAllKinds->update";
const char* const targetFindOrCreate = "tblTestTarget->find_or_create";

// A private cluster with the object open on it, a plain connection beside it, and rows to
// fetch and update.
struct Environment : BenchDatabase
{
    // Stored rows: their ids and their unique values, which an update must keep.
    std::vector<qint64> ids;
    std::vector<std::string> uniques;
    qint64 next = 0;
};

std::unique_ptr<Environment> environment;

// The row values, the same on both sides; only the unique column changes from row to row.
const QString title = QStringLiteral("A title of some length");
const QString notes = QStringLiteral("Notes that a product might carry, with a line\nand a quote '");
const QUuid guid = QUuid(QStringLiteral("{c8c6c0d5-3b1e-4b4e-9f5a-2b3c4d5e6f70}"));
const QDateTime stamp = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);

void fillRow(VkDBTestAllKindsTable& row, const std::string& unique, int count)
{
    VkDBTestAllKindsTable::Data* data = row.data();
    data->title.value = title;
    data->notes.value = notes;
    data->flag.value = true;
    data->count.value = count;
    data->small.value = 3;
    data->big.value = Q_INT64_C(1) << 40;
    data->guid.value = guid;
    data->stamp.value = stamp;
    data->unique.value = QString::fromStdString(unique);
}

std::string newUnique()
{
    return "u" + std::to_string(++environment->next);
}

// The plain side's parameters, as a plain libpqxx program would pass them.
struct PlainValues
{
    std::string title = QString(::title).toStdString();
    std::string notes = QString(::notes).toStdString();
    std::string guid = ::guid.toString().toStdString();
    std::string stamp = ::stamp.toString(Qt::ISODate).toStdString();
};

const PlainValues& plainValues()
{
    static const PlainValues values;
    return values;
}

pqxx::result plainInsert(pqxx::transaction_base& transaction, const std::string& unique)
{
    const PlainValues& v = plainValues();
    return transaction.exec_prepared(allKindsInsert, v.title, v.notes, true, 7, 3, Q_INT64_C(1) << 40, v.guid, v.stamp,
                                     unique, nullptr, nullptr);
}

std::string statementText(pqxx::connection& connection, const char* name)
{
    pqxx::nontransaction look(connection);
    const pqxx::result found
        = look.exec("SELECT statement FROM pg_prepared_statements WHERE name = " + look.quote(name) + ";");
    return found.empty() ? std::string() : found[0][0].as<std::string>();
}

QString setUp()
{
    const QString unopened = environment->open({new VkDBTestTargetTable, new VkDBTestAllKindsTable});
    if (!unopened.isEmpty())
        return unopened;
    VkPostgreSQLObjectDatabase& db = *environment->db;

    // Rows to fetch and update, which also prepares the object's statements.
    VkDBObjectList rows;
    for (int i = 0; i < 10000; ++i) {
        VkDBTestAllKindsTable* row = new VkDBTestAllKindsTable;
        const std::string unique = newUnique();
        fillRow(*row, unique, i);
        rows << VkDBObjectBasePtr(row);
        environment->uniques.push_back(unique);
    }
    // A session's generated function keeps the plan of its look-up from its first calls; with
    // targets stored first, both sessions plan it on a table of about the same size.
    VkDBObjectList targets;
    for (int i = 0; i < 10000; ++i) {
        VkDBTestTargetTable* target = new VkDBTestTargetTable;
        target->setName(QString::fromStdString(newUnique()));
        targets << VkDBObjectBasePtr(target);
    }
    VkDBTestTargetTable target;
    target.setName(QStringLiteral("warm-up"));
    VkDBTestAllKindsTable single;
    fillRow(single, newUnique(), 0);
    bool created = false;
    if (!db.insertAll(rows, false) || !db.insertAll(targets, false) || !db.insert(&single)
        || !db.fetch(rows.first().data()) || !db.update(rows.first().data())
        || !db.fetchOrCreateByFindFields(&target, &created))
        return QStringLiteral("the warm-up failed");
    for (const VkDBObjectBasePtr& row : rows)
        environment->ids.push_back(row->getRowID());

    // The same statement texts under the same names on the plain connection.
    for (const char* name : {allKindsInsert, allKindsFetch, allKindsUpdate, targetFindOrCreate}) {
        const std::string text = statementText(*db.curDBConnection(), name);
        if (text.empty())
            return QStringLiteral("no statement ") + QLatin1String(name);
        environment->plain->prepare(name, text);
    }
    return QString();
}

// ---- Single rows -------------------------------------------------------------------------------

void failed(benchmark::State& state, const char* what)
{
    state.SkipWithError(what);
}

void BM_InsertObject(benchmark::State& state)
{
    VkPostgreSQLObjectDatabase& db = *environment->db;
    VkDBTestAllKindsTable row;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            fillRow(row, newUnique(), 7);
            if (!db.insert(&row))
                return failed(state, "insert failed");
        }
    }
}

void BM_InsertPlain(benchmark::State& state)
{
    pqxx::connection& plain = *environment->plain;
    for (auto _ : state) {
        pqxx::nontransaction autocommit(plain);
        for (int i = 0; i < state.range(0); ++i) {
            const pqxx::result inserted = plainInsert(autocommit, newUnique());
            benchmark::DoNotOptimize(inserted[0][0].as<long long>());
        }
    }
}

void BM_FetchObject(benchmark::State& state)
{
    VkPostgreSQLObjectDatabase& db = *environment->db;
    VkDBTestAllKindsTable row;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            row.setRowID(environment->ids[size_t(i)]);
            if (!db.fetch(&row))
                return failed(state, "fetch failed");
        }
    }
}

void BM_FetchPlain(benchmark::State& state)
{
    pqxx::connection& plain = *environment->plain;
    for (auto _ : state) {
        pqxx::nontransaction autocommit(plain);
        for (int i = 0; i < state.range(0); ++i) {
            const pqxx::result found = autocommit.exec_prepared(allKindsFetch, environment->ids[size_t(i)]);
            for (const pqxx::field& field : found[0])
                benchmark::DoNotOptimize(field.c_str());
        }
    }
}

void BM_UpdateObject(benchmark::State& state)
{
    VkPostgreSQLObjectDatabase& db = *environment->db;
    VkDBTestAllKindsTable row;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            fillRow(row, environment->uniques[size_t(i)], i);
            row.setRowID(environment->ids[size_t(i)]);
            if (!db.update(&row))
                return failed(state, "update failed");
        }
    }
}

void BM_UpdatePlain(benchmark::State& state)
{
    pqxx::connection& plain = *environment->plain;
    const PlainValues& v = plainValues();
    for (auto _ : state) {
        pqxx::nontransaction autocommit(plain);
        for (int i = 0; i < state.range(0); ++i)
            autocommit.exec_prepared(allKindsUpdate, v.title, v.notes, true, i, 3, Q_INT64_C(1) << 40, v.guid, v.stamp,
                                     environment->uniques[size_t(i)], nullptr, nullptr, environment->ids[size_t(i)]);
    }
}

// Every name is new, so each call inserts through the generated function.
void BM_FindOrCreateObject(benchmark::State& state)
{
    VkPostgreSQLObjectDatabase& db = *environment->db;
    VkDBTestTargetTable target;
    bool created = false;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            target.setName(QString::fromStdString(newUnique()));
            if (!db.fetchOrCreateByFindFields(&target, &created) || !created)
                return failed(state, "find-or-create failed");
        }
    }
}

void BM_FindOrCreatePlain(benchmark::State& state)
{
    pqxx::connection& plain = *environment->plain;
    for (auto _ : state) {
        pqxx::nontransaction autocommit(plain);
        for (int i = 0; i < state.range(0); ++i) {
            const pqxx::result found = autocommit.exec_prepared(targetFindOrCreate, newUnique());
            benchmark::DoNotOptimize(found[0][0].as<long long>());
        }
    }
}

// ---- Lists -------------------------------------------------------------------------------------

void BM_InsertAllObject(benchmark::State& state)
{
    VkPostgreSQLObjectDatabase& db = *environment->db;
    for (auto _ : state) {
        state.PauseTiming();
        VkDBObjectList rows;
        for (int i = 0; i < state.range(0); ++i) {
            VkDBTestAllKindsTable* row = new VkDBTestAllKindsTable;
            fillRow(*row, newUnique(), 7);
            rows << VkDBObjectBasePtr(row);
        }
        state.ResumeTiming();
        if (!db.insertAll(rows, false))
            return failed(state, "insertAll failed");
    }
}

// One statement for the whole list, its values written as literals.
void BM_InsertAllPlainMultiRow(benchmark::State& state)
{
    pqxx::connection& plain = *environment->plain;
    const PlainValues& v = plainValues();
    for (auto _ : state) {
        pqxx::nontransaction autocommit(plain);
        const std::string constant = "(" + autocommit.quote(v.title) + "," + autocommit.quote(v.notes) + ",true,7,3,"
            + std::to_string(Q_INT64_C(1) << 40) + "," + autocommit.quote(v.guid) + "," + autocommit.quote(v.stamp)
            + ",";
        std::string sql = "INSERT INTO \"tblTestAllKinds\" (\"fldTitle\",\"fldNotes\",\"fldFlag\",\"fldCount\","
                          "\"fldSmall\",\"fldBig\",\"fldGuid\",\"fldStamp\",\"fldUnique\",\"fldTarget\","
                          "\"fldTargetID\") VALUES ";
        for (int i = 0; i < state.range(0); ++i) {
            if (i > 0)
                sql += ",";
            sql += constant + autocommit.quote(newUnique()) + ",NULL,NULL)";
        }
        sql += " RETURNING \"RecID\";";
        const pqxx::result inserted = autocommit.exec(sql);
        if (int(inserted.size()) != state.range(0))
            return failed(state, "the multi-row insert did not return every id");
    }
}

const long pairRows[] = {1000, 10000};

// Object and plain alternate, so that both meet the table at about the same size.
void registerPair(const char* objectName, void (*object)(benchmark::State&), const char* plainName,
                  void (*plain)(benchmark::State&))
{
    for (const long rows : pairRows) {
        const int iterations = rows == 1000 ? 5 : 1;
        registerRealTime({objectName, object}, rows, iterations, 3);
        registerRealTime({plainName, plain}, rows, iterations, 3);
    }
}

// ---- Registration and summary ------------------------------------------------------------------

// Each operation's two sides, in the order they run and stand in the table.
const struct
{
    const char* operation;
    const char* objectName;
    void (*object)(benchmark::State&);
    const char* plainName;
    void (*plain)(benchmark::State&);
} operations[] = {
    {"insert", "BM_InsertObject", BM_InsertObject, "BM_InsertPlain", BM_InsertPlain},
    {"fetch", "BM_FetchObject", BM_FetchObject, "BM_FetchPlain", BM_FetchPlain},
    {"update", "BM_UpdateObject", BM_UpdateObject, "BM_UpdatePlain", BM_UpdatePlain},
    {"find-or-create", "BM_FindOrCreateObject", BM_FindOrCreateObject, "BM_FindOrCreatePlain", BM_FindOrCreatePlain},
    {"insertAll vs multi-row", "BM_InsertAllObject", BM_InsertAllObject, "BM_InsertAllPlainMultiRow",
     BM_InsertAllPlainMultiRow},
};
} // namespace

int main(int argc, char** argv)
{
    BenchProgram program = programWith(environment, setUp);
    program.registerBenchmarks = [] {
        for (const auto& operation : operations)
            registerPair(operation.objectName, operation.object, operation.plainName, operation.plain);
    };
    // The argument is the number of rows in one iteration.
    program.units = argumentUnits;
    program.table = {"operation", "rows", "us/row", 1e6, 1, {}};
    for (const auto& operation : operations) {
        for (const long rows : pairRows)
            program.table.pairs.push_back({operation.operation, {operation.objectName, rows}, {operation.plainName, rows}});
    }
    return runBenchProgram(argc, argv, program);
}
