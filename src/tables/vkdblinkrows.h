#ifndef VKDBLINKROWS_H
#define VKDBLINKROWS_H

#include "vkdbcontenttable.h"
#include "vkobjectdatabase.h"

#include <QList>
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
} // namespace VkLinkRows

#endif // VKDBLINKROWS_H
