/*
 * Wraps an object database so that a caller sees the same data and results but a smaller set of
 * features. The set is fixed at construction and consulted only in hasExtenstion; the other
 * overrides pass their arguments to the wrapped database and hand back its result unchanged. Both
 * objects therefore act on the same state, so a row written through one is there for the other. A
 * caller takes its fallback path only if it puts the feature question to this object, not to the
 * wrapped one.
 */
#ifndef FEATURESWITCHDATABASE_H
#define FEATURESWITCHDATABASE_H

#include "vkobjectdatabase.h"

#include <QSet>

// A real object database with some of its features switched off: every call goes to the
// server through `db`, and hasExtenstion answers false for the features named. It shows
// the path a host's own database without those features would take, answered by the
// server rather than by a stand-in.
class FeatureSwitchDatabase : public IVkObjectDatabase
{
public:
    // The database is kept by reference and must outlive this object. The set is copied, so a
    // later change to the caller's set switches nothing here.
    FeatureSwitchDatabase(IVkObjectDatabase& db, const QSet<int>& switchedOff) : m_db(db), m_off(switchedOff) {}

    // What comes back belongs to the wrapped database, so code that goes on from this pointer
    // deals with the real one and gets its unfiltered feature answers.
    QObject* toQObject() override { return m_db.toQObject(); }
    bool init(QMap<QString, QVariant>& options) override { return m_db.init(options); }
    bool update(IVkDBObject* row) override { return m_db.update(row); }
    bool updateAll(const VkDBObjectList& rows) override { return m_db.updateAll(rows); }
    bool updateByCriteria(const QString& column, const QString& valueSql, IVkDBObject* table,
                          const VkDBCriteria& condition) override
    {
        return m_db.updateByCriteria(column, valueSql, table, condition);
    }
    bool insert(IVkDBObject* row) override { return m_db.insert(row); }
    bool insertDirect(IVkDBObject* row) override { return m_db.insertDirect(row); }
    bool insertAll(const VkDBObjectList& rows, bool direct) override { return m_db.insertAll(rows, direct); }
    bool deleteObject(IVkDBObject* row) override { return m_db.deleteObject(row); }
    bool deleteByCriteria(IVkDBObject* table, const VkDBCriteria& condition) override
    {
        return m_db.deleteByCriteria(table, condition);
    }
    bool deleteTableData(IVkDBObject* table) override { return m_db.deleteTableData(table); }
    bool registerObject(IVkDBObject* prototype) override { return m_db.registerObject(prototype); }
    bool createTable(IVkDBObject* prototype) override { return m_db.createTable(prototype); }
    bool fetch(IVkDBObject* row) override { return m_db.fetch(row); }
    bool fetchByFindFields(IVkDBObject* row) override { return m_db.fetchByFindFields(row); }
    bool fetchOrCreateByFindFields(IVkDBObject* row, bool* created) override
    {
        return m_db.fetchOrCreateByFindFields(row, created);
    }
    VkDBObjectList fetchHierarchical(VkDBObjectBase* row, HierarchicalDirection direction, bool includeSelf) override
    {
        return m_db.fetchHierarchical(row, direction, includeSelf);
    }
    QList<QVariant> selectSingleColumn(const VkDBSelect& select) override { return m_db.selectSingleColumn(select); }
    // Overriding one select hides the interface's other overloads for calls made on this type, so
    // each overload needs its own override here to stay reachable.
    VkDBObjectList select(VkDBObjectBase* prototype, VkTableField* column, const QVariant& value) override
    {
        return m_db.select(prototype, column, value);
    }
    VkDBObjectList select(VkDBObjectBase* prototype, const QList<VkTableField*>& columns,
                          const QList<QVariant>& values) override
    {
        return m_db.select(prototype, columns, values);
    }
    VkDBObjectList select(VkDBObjectBase* prototype, const VkDBCriteria& condition, const VkDBIndex& order,
                          int limit, int offset) override
    {
        return m_db.select(prototype, condition, order, limit, offset);
    }
    VkDBObjectList select(VkDBObjectBase* prototype, const VkDBSelect& select, bool qualifyColumns) override
    {
        return m_db.select(prototype, select, qualifyColumns);
    }
    QList<QVariant> select(const VkDBSelect& select) override { return m_db.select(select); }
    // Forwarded whatever the set holds: a switch changes what hasExtenstion answers, not which
    // calls work, so a caller that does not ask first is not stopped here.
    VkDBObjectList modifyingSelect(VkDBObjectBase* prototype, const VkDBSelect& select, bool withCreatedFlag) override
    {
        return m_db.modifyingSelect(prototype, select, withCreatedFlag);
    }
    VkDBObjectList selectWithReferences(VkDBObjectBase* prototype, const VkDBCriteria& condition,
                                        const VkDBIndex& order, int limit, int offset) override
    {
        return m_db.selectWithReferences(prototype, condition, order, limit, offset);
    }
    QVariant serverVersion() override { return m_db.serverVersion(); }
    IVkSqlQuery* getQuery() override { return m_db.getQuery(); }
    // There is no connection of its own to close: this acts on the wrapped database, also for code
    // that holds it directly.
    bool close() override { return m_db.close(); }
    bool open() override { return m_db.open(); }
    bool rebuild() override { return m_db.rebuild(); }
    bool vacuum() override { return m_db.vacuum(); }
    void freeResources() override { m_db.freeResources(); }
    bool flushData() override { return m_db.flushData(); }
    unsigned short getSchemaVersion() override { return m_db.getSchemaVersion(); }
    bool setSchemaVersion(unsigned short version) override { return m_db.setSchemaVersion(version); }
    void updateToCurrentSchema() override { m_db.updateToCurrentSchema(); }
    bool hasExtenstion(Extensions feature) const override
    {
        // The set is tested first, so the wrapped database is not asked about a switched-off
        // feature. With A in the set, A gives !true and so false, whatever the server offers; B
        // gives !false and then the database's own answer. The set can take features away but
        // cannot add one.
        return !m_off.contains(feature) && m_db.hasExtenstion(feature);
    }

private:
    IVkObjectDatabase& m_db;
    // Holds the features as int, so the enum argument of hasExtenstion converts for the lookup.
    QSet<int> m_off;
};

#endif // FEATURESWITCHDATABASE_H
