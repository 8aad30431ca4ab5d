#ifndef VKDBLINKROWS_H
#define VKDBLINKROWS_H

#include "core/vksqlquoting.h"
#include "vkdbcontenttable.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>

// The rules every operation that adds or removes a link keeps, for any link class
// (VkDBCategoriesContentTable, VkDBContentKeywordTable, ...): one row per pair, found or
// created in one statement, and an existing row left exactly as it is stored.
namespace VkLinkRows
{
// A new row of the row's class carrying only its id and database. Link rows point at these:
// a link row holds a reference on what it points at and drops it when it goes, which would
// delete a caller's row that no shared pointer holds (one on the stack, say).
template <class Row>
Row* idOnlyCopy(const Row* row)
{
    Row* copy = new Row;
    copy->setDB(row->getDB());
    copy->setRowID(row->getRowID());
    return copy;
}

// A link row of the pair on db, or null when the pair cannot be linked (no database, or
// either row not stored).
template <class Link>
VkCMSSharedPointer<Link> pairRow(IVkObjectDatabase* db, VkDBContentTable* content,
                                 typename Link::AssociationTable* target)
{
    if (!db || !content || !target || content->getRowID() == 0 || target->getRowID() == 0)
        return VkCMSSharedPointer<Link>();
    VkCMSSharedPointer<Link> link(new Link);
    link->setDB(db);
    link->setContent(idOnlyCopy(content));
    link->setAssociation(idOnlyCopy(target));
    return link;
}

// The stored rows of the pair, for a database without find-or-create. They are selected by
// the two link columns: the look-up column is computed and has no stored counterpart.
template <class Link>
VkDBObjectList storedPairRows(IVkObjectDatabase* db, Link& link, const VkDBContentTable* content,
                              const VkDBObjectBase* target)
{
    const QVector<VkTableField*> keys = link.findOrFetchKeys();
    return db->select(&link, QList<VkTableField*>{keys.at(0), keys.at(1)},
                      QList<QVariant>{QVariant(qlonglong(content->getRowID())),
                                      QVariant(qlonglong(target->getRowID()))});
}

// Links the pair with the vendor flag unless it is linked already; a stored link keeps its
// vendor flag, so a user link never turns into a vendor link by a second add, nor back.
// `created` (when given) tells whether this call wrote the link.
template <class Link>
bool addLink(IVkObjectDatabase* db, VkDBContentTable* content, typename Link::AssociationTable* target,
             bool isVendor, bool* created = nullptr)
{
    if (created)
        *created = false;
    VkCMSSharedPointer<Link> link = pairRow<Link>(db, content, target);
    if (link.isNull())
        return false;
    link->setIsVendor(isVendor);
    if (db->hasExtenstion(IVkObjectDatabase::FindOrCreateExtension))
        return db->fetchOrCreateByFindFields(link.data(), created);
    if (!storedPairRows(db, *link.data(), content, target).isEmpty())
        return true;
    const bool inserted = db->insert(link.data());
    if (created)
        *created = inserted;
    return inserted;
}

// Removes the link of the pair. False when there is none or its removal failed.
template <class Link>
bool removeLink(IVkObjectDatabase* db, VkDBContentTable* content, typename Link::AssociationTable* target)
{
    VkCMSSharedPointer<Link> link = pairRow<Link>(db, content, target);
    if (link.isNull())
        return false;
    if (db->hasExtenstion(IVkObjectDatabase::FindOrCreateExtension))
        return db->fetchByFindFields(link.data()) && link->removeObj();
    const VkDBObjectList stored = storedPairRows(db, *link.data(), content, target);
    bool removed = !stored.isEmpty();
    for (const VkDBObjectBasePtr& row : stored)
        removed = row->removeObj() && removed;
    return removed;
}

// ---- Many items at once ---------------------------------------------------------------

// One item and the stored rows it is to be linked to, in the order the links are made.
struct ItemTargets
{
    qint64 contentID = 0;
    QList<qint64> targetIDs;
};

// What linking one (item, target) pair came to: linked (found or created) and whether this
// call wrote the link.
struct PairOutcome
{
    bool linked = false;
    bool created = false;
};
typedef QHash<QPair<qint64, qint64>, PairOutcome> PairOutcomes;

// The targets of one statement (the list function runs once per item inside it): bounds the
// statement's text and the rows it answers for a product of many thousand items. A slice the
// server refuses links none of its pairs, and they are reported as not linked.
const int targetsPerStatement = 10000;

// FROM (VALUES (42::bigint,ARRAY[7,9]::bigint[]),...) AS "bulk"("item","targets") CROSS JOIN
// LATERAL "<link table>FindOrCreateList"("bulk"."item", TRUE, "bulk"."targets"): the link
// table's list function for each item, all in one statement.
template <class Link>
QString listCallsSource(const Link& link, const QList<ItemTargets>& items, bool isVendor)
{
    const QString contentType = link.getColumnInfo().at(0)->sqlTypeName();
    const QString targetType = link.listVariantField()->sqlTypeName();
    QStringList rows;
    for (const ItemTargets& item : items) {
        QStringList ids;
        for (qint64 id : item.targetIDs)
            ids << QString::number(id);
        rows << QStringLiteral("(%1::%2,ARRAY[%3]::%4[])")
                    .arg(QString::number(item.contentID), contentType, ids.join(QLatin1Char(',')), targetType);
    }
    const QString values = vkQuotedIdentifier(QStringLiteral("bulk"));
    return QStringLiteral("(VALUES %1) AS %2(%3,%4) CROSS JOIN LATERAL %5(%2.%3, %6, %2.%4)")
        .arg(rows.join(QLatin1Char(',')), values, vkQuotedIdentifier(QStringLiteral("item")),
             vkQuotedIdentifier(QStringLiteral("targets")),
             vkQuotedIdentifier(link.getTableName() + QStringLiteral("FindOrCreateList")),
             isVendor ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

// Runs the list calls of the items; records each pair that came back.
template <class Link>
void runListCalls(IVkObjectDatabase* db, const QList<ItemTargets>& items, bool isVendor, PairOutcomes& outcomes)
{
    Link link;
    link.setDB(db);
    VkDBSelect calls;
    calls.getSource().selectExpression(listCallsSource(link, items, isVendor));
    const VkDBObjectList rows = db->modifyingSelect(&link, calls, true);
    for (const VkDBObjectBasePtr& row : rows) {
        Link* stored = tableCast<Link>(row);
        if (!stored)
            continue;
        const QVector<VkTableField*> keys = stored->findOrFetchKeys();
        const VkDBObjectBasePtr content = keys.at(0)->linkedObject();
        const VkDBObjectBasePtr target = keys.at(1)->linkedObject();
        if (content.isNull() || target.isNull())
            continue;
        PairOutcome& outcome = outcomes[qMakePair(content->getRowID(), target->getRowID())];
        outcome.linked = true;
        outcome.created = outcome.created || stored->createdByFind();
    }
}

// Links every item to its targets with the vendor flag, under the rules of addLink (a
// stored link keeps its row and vendor flag), in a few statements for all items instead of
// one a pair. Items or targets not stored (id 0) are left out. The outcome of each pair
// asked for; a pair missing from it was not linked.
template <class Link>
PairOutcomes addLinksOfItems(IVkObjectDatabase* db, const QList<ItemTargets>& items, bool isVendor)
{
    PairOutcomes outcomes;
    if (!db)
        return outcomes;
    if (!db->hasExtenstion(IVkObjectDatabase::FindOrCreateListExtension)) {
        for (const ItemTargets& item : items) {
            VkDBContentTable content;
            content.setDB(db);
            content.setRowID(item.contentID);
            for (qint64 targetID : item.targetIDs) {
                typename Link::AssociationTable target;
                target.setDB(db);
                target.setRowID(targetID);
                PairOutcome outcome;
                outcome.linked = addLink<Link>(db, &content, &target, isVendor, &outcome.created);
                if (outcome.linked)
                    outcomes.insert(qMakePair(item.contentID, targetID), outcome);
            }
        }
        return outcomes;
    }
    QList<ItemTargets> slice;
    int sliceTargets = 0;
    const auto flush = [&] {
        if (!slice.isEmpty())
            runListCalls<Link>(db, slice, isVendor, outcomes);
        slice.clear();
        sliceTargets = 0;
    };
    for (const ItemTargets& item : items) {
        if (item.contentID == 0)
            continue;
        ItemTargets stored;
        stored.contentID = item.contentID;
        for (qint64 id : item.targetIDs) {
            if (id != 0)
                stored.targetIDs << id;
        }
        if (stored.targetIDs.isEmpty())
            continue;
        if (sliceTargets > 0 && sliceTargets + stored.targetIDs.size() > targetsPerStatement)
            flush();
        sliceTargets += stored.targetIDs.size();
        slice << stored;
    }
    flush();
    return outcomes;
}

// Whether every pair asked for came back linked.
inline bool allLinked(const QList<ItemTargets>& items, const PairOutcomes& outcomes)
{
    for (const ItemTargets& item : items) {
        for (qint64 id : item.targetIDs) {
            if (!outcomes.value(qMakePair(item.contentID, id)).linked)
                return false;
        }
    }
    return true;
}
} // namespace VkLinkRows

#endif // VKDBLINKROWS_H
