#ifndef VKDBCONTENTRELATIONS_H
#define VKDBCONTENTRELATIONS_H

#include "vkcmsexport.h"
#include "vkdbcontenttable.h"

#include <QList>
#include <QString>

class IVkObjectDatabase;
class VkDBCategoriesTable;
class VkDBKeywordTable;
class VkDBProductTable;

// The link functions of the content item that the keyword, category, compatibility-base and
// product tables call as well, so that every table links an item the same way. Each answers
// false when it could not do its whole work; a link already stored stays as it is stored.
namespace VkContentRelations
{
// On the keyword's database.
bool addKeywordLink(VkDBContentTable* content, VkDBKeywordTable* keyword, bool isVendor);
bool removeKeywordLink(VkDBContentTable* content, VkDBKeywordTable* keyword);
// On the base's database.
bool addCompatibilityBaseLink(VkDBContentTable* content, VkDBCompatibilityBaseTable* base, bool isVendor);
bool removeCompatibilityBaseLink(VkDBContentTable* content, VkDBCompatibilityBaseTable* base);
// One call of the keyword link table's list function per 50 keyword rows, on the item's
// database; true when a link came back for every element of the list.
bool addKeywordLinksByList(VkDBContentTable* content, bool isVendor, const VkDBObjectList& keywords);

// One item of a bulk link and the rows it is linked to, in the order given.
template <class Target>
struct ItemLinks
{
    VkDBContentTable* content = nullptr;
    QList<Target*> targets;
};

// The bulk forms of a product's links: every item's links of one table in a few statements
// instead of one a link, with the effects of the one-link forms. Items or rows not stored are
// left out. Each answers false when some link could not be made.
//
// Keyword links of one kind, on db.
bool addKeywordLinksOfItems(IVkObjectDatabase* db, const QList<ItemLinks<VkDBKeywordTable>>& items, bool isVendor);
// Compatibility-base links as VkDBCompatibilityBaseTable::addContent makes them: a filter
// links the item to the base it filters as well. Each base is read once when it was not.
bool addCompatibilityBaseLinksOfItems(IVkObjectDatabase* db,
                                      const QList<ItemLinks<VkDBCompatibilityBaseTable>>& items, bool isVendor);
// The product's links to the items, on db.
bool addProductLinksOfItems(IVkObjectDatabase* db, const VkDBProductTable* product, const VkDBObjectList& contents,
                            bool isVendor);
// Category links as VkDBCategoriesTable::addContent makes them one after the other, in each
// item's order: a category's new counts move once for all the new items it gained, and an
// item leaves the unassigned categories it is in once it has a real one (looked up only when
// the catalogue may hold any: mayBeUnassigned). An item that is to be linked to an
// unassigned category goes link by link, since whether it is refused depends on the order.
// Defined beside the category table's own links.
bool addCategoryLinksOfItems(IVkObjectDatabase* db, const QList<ItemLinks<VkDBCategoriesTable>>& items,
                             bool isVendor, bool mayBeUnassigned);

// VkDBContentTable::removeVendorRelations for every item at once, but for the product links:
// the vendor's keyword, category and base links go in one statement a table, and a category's
// new counts move once for all its items.
bool removeVendorRelationsOfItems(IVkObjectDatabase* db, const VkDBObjectList& contents);
// The product's own vendor links to its items, in one statement: what a product imported
// again removes of its product links, so that an item it shares keeps the other product.
bool removeVendorLinksOfProduct(IVkObjectDatabase* db, qint64 productID);
// Its category part, defined beside the category table's own links.
bool removeVendorCategoryLinksOfItems(IVkObjectDatabase* db, const VkDBObjectList& contents);

bool removeUserKeywordLinks(IVkObjectDatabase* db, VkDBContentTable* content);
bool removeVendorKeywordLinks(IVkObjectDatabase* db, VkDBContentTable* content);
bool removeAllKeywordLinks(IVkObjectDatabase* db, VkDBContentTable* content);
bool removeVendorProductLinks(IVkObjectDatabase* db, VkDBContentTable* content);
bool removeVendorCompatibilityBaseLinks(IVkObjectDatabase* db, VkDBContentTable* content);

// Gives the item every link the other item has in one link table (VkDBCategoriesContentTable,
// VkDBContentKeywordTable, VkDBProductContentTable, VkDBContentCompatibilityBaseTable), each
// with its vendor flag, through the target table's own addContent; the other item keeps its
// links. False when some link could not be added (an unassigned category is refused to an
// item that has a real one).
template <class Link>
bool mergeLinks(VkDBContentTable* other, VkDBContentTable* content);
// All four, in the order categories, keywords, products, compatibility bases. Exported for
// the tests only.
VK_CMS_EXPORT bool mergeAllLinks(VkDBContentTable* other, VkDBContentTable* content);
} // namespace VkContentRelations

#endif // VKDBCONTENTRELATIONS_H
