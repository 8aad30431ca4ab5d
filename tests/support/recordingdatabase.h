/*
 * Two test doubles that keep a written trace of calls instead of talking to a server. Most of the
 * database's overrides end in one of four private recorders, which append an entry to calls and,
 * where a bool is due, answer true unless the call is listed in failing. A test sets failing,
 * features or nextRowID first, runs the code, then compares calls with what it expects. The query
 * object keeps a list of its own, so the order between transaction steps and database calls cannot
 * be read from the two lists.
 */
#ifndef RECORDINGDATABASE_H
#define RECORDINGDATABASE_H

#include "vkobjectdatabase.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

// Records which calls a row or guard makes on its query object.
class RecordingQuery : public IVkSqlQuery
{
public:
    // Running a statement fails and leaves no entry; just the three transaction methods below
    // write to calls.
    bool exec(const QString&) override { return false; }
    bool next() override { return false; }
    QVariant value(int) override { return QVariant(); }
    QString lastError() override { return QString(); }
    void startTransaction() override { calls << QStringLiteral("start"); }
    void rollBackTransaction() override { calls << QStringLiteral("rollback"); }
    void commitTransaction() override { calls << QStringLiteral("commit"); }
    const QObject* toQObject() const override { return object.get(); }
    QObject* toQObject() override { return object.get(); }

    QStringList calls;
    // Owned by the query, so the pointer that toQObject hands out is good for as long as the query
    // itself.
    std::unique_ptr<QObject> object{new QObject};
};

// Records the calls that rows make on their database and answers with preset results.
// It checks which calls a class makes; it does not stand in for a server's answers.
class RecordingDatabase : public IVkObjectDatabase
{
public:
    QObject* toQObject() override { return &object; }
    bool init(QMap<QString, QVariant>&) override { return record("init"); }
    bool update(IVkDBObject* row) override { return recordRow("update", row); }
    bool updateAll(const VkDBObjectList& rows) override { return recordRows("updateAll", rows); }
    // The arguments are dropped, so the entry is the bare name. The same goes for the other
    // overrides that call record directly.
    bool updateByCriteria(const QString&, const QString&, IVkDBObject*, const VkDBCriteria&) override
    {
        return record("updateByCriteria");
    }
    bool insert(IVkDBObject* row) override
    {
        const bool ok = recordRow("insert", row);
        // A row gets an id only if the insert is to succeed: the first gets 100, the next 101, and
        // a refused insert uses up no number. The entry was made before this, so it shows the id
        // the row came with.
        if (ok)
            row->setRowID(nextRowID++);
        return ok;
    }
    // Unlike insert, this gives the row no id, and neither does insertAll.
    bool insertDirect(IVkDBObject* row) override { return recordRow("insertDirect", row); }
    bool insertAll(const VkDBObjectList& rows, bool direct) override
    {
        // The flag becomes part of the name: two rows give "insertAll(direct)[2]" or
        // "insertAll[2]", and failing must hold the matching name without the brackets.
        return recordRows(direct ? "insertAll(direct)" : "insertAll", rows);
    }
    bool deleteObject(IVkDBObject* row) override { return recordRow("deleteObject", row); }
    bool deleteByCriteria(IVkDBObject*, const VkDBCriteria&) override { return record("deleteByCriteria"); }
    bool deleteTableData(IVkDBObject*) override { return record("deleteTableData"); }
    bool registerObject(IVkDBObject*) override { return record("registerObject"); }
    bool createTable(IVkDBObject*) override { return record("createTable"); }
    bool fetch(IVkDBObject* row) override { return recordRow("fetch", row); }
    bool fetchByFindFields(IVkDBObject* row) override { return recordRow("fetchByFindFields", row); }
    // The bool pointer is not written to, so the caller goes on seeing the value it put there.
    bool fetchOrCreateByFindFields(IVkDBObject* row, bool*) override
    {
        return recordRow("fetchOrCreateByFindFields", row);
    }
    VkDBObjectList fetchHierarchical(VkDBObjectBase*, HierarchicalDirection, bool) override
    {
        record("fetchHierarchical");
        return {};
    }
    QList<QVariant> selectSingleColumn(const VkDBSelect&) override
    {
        record("selectSingleColumn");
        return {};
    }
    VkDBObjectList select(VkDBObjectBase*, VkTableField*, const QVariant&) override { return recordList("select"); }
    VkDBObjectList select(VkDBObjectBase*, const QList<VkTableField*>&, const QList<QVariant>&) override
    {
        return recordList("select");
    }
    VkDBObjectList select(VkDBObjectBase*, const VkDBCriteria&, const VkDBIndex&, int, int) override
    {
        return recordList("select");
    }
    VkDBObjectList select(VkDBObjectBase*, const VkDBSelect&, bool) override { return recordList("select"); }
    QList<QVariant> select(const VkDBSelect&) override
    {
        record("select");
        return {};
    }
    VkDBObjectList modifyingSelect(VkDBObjectBase*, const VkDBSelect&, bool) override
    {
        return recordList("modifyingSelect");
    }
    VkDBObjectList selectWithReferences(VkDBObjectBase*, const VkDBCriteria&, const VkDBIndex&, int, int) override
    {
        return recordList("selectWithReferences");
    }
    QVariant serverVersion() override { return QVariant(); }
    IVkSqlQuery* getQuery() override { return query.get(); }
    bool close() override { return record("close"); }
    bool open() override { return record("open"); }
    bool rebuild() override { return record("rebuild"); }
    bool vacuum() override { return record("vacuum"); }
    void freeResources() override { record("freeResources"); }
    // This and the schema version calls give fixed answers and leave no entry.
    bool flushData() override { return true; }
    unsigned short getSchemaVersion() override { return 1; }
    bool setSchemaVersion(unsigned short) override { return true; }
    void updateToCurrentSchema() override { record("updateToCurrentSchema"); }
    bool hasExtenstion(Extensions feature) const override { return features.contains(feature); }

    QStringList calls;
    // Calls named here answer false.
    QSet<QString> failing;
    // The Extensions values, as integers, that hasExtenstion is to report as present; empty means
    // none.
    QSet<int> features;
    // getQuery gives out this same object each time, so its calls add up over the whole test.
    std::unique_ptr<RecordingQuery> query{new RecordingQuery};
    qint64 nextRowID = 100;
    QObject object;

private:
    bool record(const char* call)
    {
        calls << QString::fromLatin1(call);
        return !failing.contains(QString::fromLatin1(call));
    }
    bool recordRow(const char* call, IVkDBObject* row)
    {
        // The id is read at the moment of the call, so a row with id 7 gives "update(7)".
        calls << QStringLiteral("%1(%2)").arg(QLatin1String(call)).arg(row->getRowID());
        // Two ways to fail: "update" in failing refuses the call for every row, "update(7)" just
        // for the row with that id.
        return !failing.contains(QString::fromLatin1(call)) && !failing.contains(calls.last());
    }
    bool recordRows(const char* call, const VkDBObjectList& rows)
    {
        // Square brackets hold the number of rows. The bare name alone is looked up in failing, so
        // a refusal cannot depend on that number.
        calls << QStringLiteral("%1[%2]").arg(QLatin1String(call)).arg(rows.size());
        return !failing.contains(QString::fromLatin1(call));
    }
    VkDBObjectList recordList(const char* call)
    {
        // The answer is dropped: a list call gives an empty list whether or not failing names it.
        record(call);
        return {};
    }
};

#endif // RECORDINGDATABASE_H
