/*
 * Hands each call of the database interface on to a real database and returns that database's
 * answer, so a class under test can be given this object in its place. Two calls do more:
 * modifyingSelect first notes the source of the select, and hasExtenstion first looks in the set
 * of denied features. Both see only what is asked through this object; a call the real database
 * makes on itself while it answers is neither noted nor denied.
 */
#ifndef FORWARDINGDATABASE_H
#define FORWARDINGDATABASE_H

#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"

#include <QSet>
#include <QStringList>

// The real object database behind the interface, with features it can be told to deny and
// the sources of the modifying selects it was handed: for tests that check which calls a
// class sends, or the path it takes without a feature, while the server gives every answer.
class ForwardingDatabase : public IVkObjectDatabase
{
public:
    // Keeps a reference to the database and does not own it, so the database must outlive this
    // object. The denied set is copied and stays fixed from here on; by default it is empty and
    // the real database's features show unchanged.
    explicit ForwardingDatabase(IVkObjectDatabase& db, QSet<Extensions> denied = {})
        : m_db(db), m_denied(denied)
    {
    }

    // Gives the real database's QObject, not one of this class: a caller that casts it works on
    // the real database directly, past the notes and the denied features.
    QObject* toQObject() override { return m_db.toQObject(); }
    bool init(QMap<QString, QVariant>& options) override { return m_db.init(options); }
    bool update(IVkDBObject* row) override { return m_db.update(row); }
    bool updateAll(const VkDBObjectList& rows) override { return m_db.updateAll(rows); }
    bool updateByCriteria(const QString& column, const QString& valueSql, IVkDBObject* table,
                          const VkDBCriteria& condition) override
    {
        return m_db.updateByCriteria(column, valueSql, table, condition);
    }
    bool updateColumnOfRow(IVkDBObject* table, qint64 rowID, const QString& column, const QString& valueSql) override
    {
        return m_db.updateColumnOfRow(table, rowID, column, valueSql);
    }
    // This class leaves the row as it is, including the database it was given with setDB. Calls
    // the row makes itself go to that database, so they pass through here only when it was set to
    // this object.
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
    // Notes the select before running it, so one that fails on the server is in the list too. The
    // list only grows here: after two calls it holds two entries, even when their text is the
    // same.
    VkDBObjectList modifyingSelect(VkDBObjectBase* prototype, const VkDBSelect& select, bool withCreatedFlag) override
    {
        // The text is made from a temporary copy, so the caller's select goes on to the real
        // database as it came.
        modifyingSelects << VkDBSelect(select).getSource().create();
        return m_db.modifyingSelect(prototype, select, withCreatedFlag);
    }
    VkDBObjectList selectWithReferences(VkDBObjectBase* prototype, const VkDBCriteria& condition,
                                        const VkDBIndex& order, int limit, int offset) override
    {
        return m_db.selectWithReferences(prototype, condition, order, limit, offset);
    }
    QVariant serverVersion() override { return m_db.serverVersion(); }
    IVkSqlQuery* getQuery() override { return m_db.getQuery(); }
    // Closing and opening act on the real database itself, so whoever else uses it is affected as
    // well.
    bool close() override { return m_db.close(); }
    bool open() override { return m_db.open(); }
    bool rebuild() override { return m_db.rebuild(); }
    bool vacuum() override { return m_db.vacuum(); }
    void freeResources() override { m_db.freeResources(); }
    bool flushData() override { return m_db.flushData(); }
    unsigned short getSchemaVersion() override { return m_db.getSchemaVersion(); }
    bool setSchemaVersion(unsigned short version) override { return m_db.setSchemaVersion(version); }
    void updateToCurrentSchema() override { m_db.updateToCurrentSchema(); }
    // The real database runs the work, but calls the work makes on this object still come through
    // here and are noted.
    bool runAtomically(const std::function<bool()>& work) override { return m_db.runAtomically(work); }
    bool fetchOrCreateAllByFindFields(const VkDBObjectList& rows, QList<bool>* created) override
    {
        return m_db.fetchOrCreateAllByFindFields(rows, created);
    }
    bool fetchAllByFindFields(const VkDBObjectList& rows, QList<bool>* found) override
    {
        return m_db.fetchAllByFindFields(rows, found);
    }
    bool createAllByFindFields(const VkDBObjectList& rows, QList<bool>* created) override
    {
        return m_db.createAllByFindFields(rows, created);
    }
    bool hasExtenstion(Extensions feature) const override
    {
        // A feature can be taken away but never added: a denied one answers false without asking
        // the real database, and one that is not denied still needs its yes. With an empty set the
        // answer is the real database's alone.
        return !m_denied.contains(feature) && m_db.hasExtenstion(feature);
    }

    // The FROM text of every modifyingSelect, in order.
    QStringList modifyingSelects;

private:
    IVkObjectDatabase& m_db;
    QSet<Extensions> m_denied;
};

#endif // FORWARDINGDATABASE_H
