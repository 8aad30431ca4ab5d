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
// For each item asked for, in order, the outcome of each of its targets, in order.
typedef QList<QVector<PairOutcome>> PairOutcomes;

// The links of the items with the vendor flag, as link rows of the pairs, each item and each
// target one id-only row that all its links share. A product's links are many thousand rows:
// each is made in one allocation with its record.
template <class Link>
VkDBObjectList linkRowsOf(IVkObjectDatabase* db, const QList<ItemTargets>& items, bool isVendor)
{
    typedef typename Link::AssociationTable Target;
    static const Link prototype;
    QHash<qint64, VkCMSSharedPointer<Target>> targets;
    VkDBObjectList rows;
    for (const ItemTargets& item : items) {
        VkCMSSharedPointer<VkDBContentTable> content(new VkDBContentTable);
        content->setDB(db);
        content->setRowID(item.contentID);
        for (qint64 id : item.targetIDs) {
            VkCMSSharedPointer<Target>& target = targets[id];
            if (target.isNull()) {
                target = VkCMSSharedPointer<Target>(new Target);
                target->setDB(db);
                target->setRowID(id);
            }
            Link* link = static_cast<Link*>(prototype.createNew());
            rows << VkDBObjectBasePtr(link);
            link->setDB(db);
            link->setContent(content.data());
            link->setAssociation(target.data());
            link->setIsVendor(isVendor);
        }
    }
    return rows;
}

// Links every item to its targets with the vendor flag, under the rules of addLink (a
// stored link keeps its row and vendor flag), in a few statements for all items instead of
// one a pair, reading nothing back. Items or targets not stored (id 0) are not linked. True
// when every pair asked for is linked; `outcomes` (when given) tells each pair's, where the
// second of a pair named twice did not create its link. With the database's statements for
// many rows, all pairs are linked or none.
template <class Link>
bool addLinksOfItems(IVkObjectDatabase* db, const QList<ItemTargets>& items, bool isVendor,
                     PairOutcomes* outcomes = nullptr)
{
    PairOutcomes told;
    bool complete = db != nullptr;
    QList<ItemTargets> stored;
    for (const ItemTargets& item : items) {
        told << QVector<PairOutcome>(item.targetIDs.size());
        ItemTargets pairs;
        pairs.contentID = item.contentID;
        for (qint64 id : item.targetIDs) {
            if (item.contentID != 0 && id != 0)
                pairs.targetIDs << id;
            else
                complete = false;
        }
        stored << pairs;
    }
    if (db && !db->hasExtenstion(IVkObjectDatabase::FindOrCreateListExtension)) {
        for (int i = 0; i < items.size(); ++i) {
            VkDBContentTable content;
            content.setDB(db);
            content.setRowID(items.at(i).contentID);
            for (int k = 0; k < items.at(i).targetIDs.size(); ++k) {
                typename Link::AssociationTable target;
                target.setDB(db);
                target.setRowID(items.at(i).targetIDs.at(k));
                PairOutcome& outcome = told[i][k];
                outcome.linked = addLink<Link>(db, &content, &target, isVendor, &outcome.created);
                complete = outcome.linked && complete;
            }
        }
    } else if (db) {
        QList<bool> created;
        const bool linked = db->createAllByFindFields(linkRowsOf<Link>(db, stored, isVendor),
                                                      outcomes ? &created : nullptr);
        complete = linked && complete;
        int next = 0;
        for (int i = 0; i < items.size() && linked && outcomes; ++i) {
            for (int k = 0; k < items.at(i).targetIDs.size(); ++k) {
                if (items.at(i).contentID == 0 || items.at(i).targetIDs.at(k) == 0)
                    continue;
                told[i][k].linked = true;
                told[i][k].created = created.at(next++);
            }
        }
    }
    if (outcomes)
        *outcomes = told;
    return complete;
}
} // namespace VkLinkRows

#endif // VKDBLINKROWS_H
