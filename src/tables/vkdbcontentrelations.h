#ifndef VKDBCONTENTRELATIONS_H
#define VKDBCONTENTRELATIONS_H

#include "vkcmsexport.h"
#include "vkdbcontenttable.h"

#include <QString>

class IVkObjectDatabase;
class VkDBKeywordTable;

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
