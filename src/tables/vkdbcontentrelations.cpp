#include "tables/vkdbcontentrelations.h"

#include "core/vksqlquoting.h"
#include "tables/vkdblinkrows.h"
#include "tables/vkdbtreeselects.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbcategoriescontenttable.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcriteria.h"
#include "vkdbkeywordtable.h"
#include "vkdbproductcontenttable.h"
#include "vkdbproducttable.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"

namespace
{
using namespace VkTreeTableSupport;

// These four types are the template arguments below. Each has to offer fldContent, fldIsVendor and
// AssociationTable, because linkedTargets and mergeLinks are written against those names.
typedef VkDBCategoriesContentTable CategoryLink;
typedef VkDBContentKeywordTable KeywordLink;
typedef VkDBProductContentTable ProductLink;
typedef VkDBContentCompatibilityBaseTable BaseLink;

// The keywords of one list function call: the function takes them as one array, and a
// statement of that size stays well inside what the server parses quickly.
const int keywordsPerCall = 50;

// Which links of an item a reader or a removal takes.
enum class Kind { User, Vendor, Any };

// Row id 0 stands for an item that was never stored. Null is accepted, so the result of a
// tableCast can be passed straight in.
bool isStored(const VkDBContentTable* content)
{
    return content && content->getDB() && content->getRowID() != 0;
}

// "fldContent" = <item> [AND "fldIsVendor" = <kind>] on a link table.
template <class Link>
VkDBCriteria linksOf(qint64 contentID, Kind kind)
{
    VkDBCriteria condition;
    condition.equalVal(Link::fldContent::staticColumnName(), qlonglong(contentID));
    // Any leaves the flag out, so both kinds match. For item 42, User adds "fldIsVendor" = false
    // and Vendor adds "fldIsVendor" = true.
    if (kind != Kind::Any)
        condition.AND().equalVal(Link::fldIsVendor::staticColumnName(), kind == Kind::Vendor);
    return condition;
}

// The target rows of the item's links of one kind: "RecID" IN (SELECT <target column>
// FROM <link table> WHERE ...), in the database's order.
template <class Link, class TargetColumn>
VkDBObjectList linkedTargets(const VkDBContentTable* content, Kind kind)
{
    if (!isStored(content))
        return VkDBObjectList();
    IVkObjectDatabase* db = content->getDB();
    // The link table is only read inside the IN subselect, so a target linked to the item more
    // than once still comes back as one row.
    VkDBSelect targets;
    targets.resultOnlyCol(TargetColumn::staticColumnName()).getSource().table(tableNameOf<Link>());
    targets.whereStmt(linksOf<Link>(content->getRowID(), kind));
    // The prototype is of the target's class, not the link's: the rows wanted are keywords,
    // products and so on.
    typename Link::AssociationTable prototype;
    prototype.setDB(db);
    VkDBCriteria condition;
    condition.inStmt(rowIdName(), targets);
    return db->select(&prototype, condition, VkDBIndex(), -1, 0);
}

// The ids of the stored items among the rows.
QList<QVariant> storedIDs(const VkDBObjectList& contents)
{
    QList<QVariant> ids;
    for (const VkDBObjectBasePtr& row : contents) {
        // Rows of another table and items without a row id or database are left out without
        // notice, so the result can be shorter than the input, or empty.
        if (isStored(tableCast<VkDBContentTable>(row)))
            ids << QVariant(qlonglong(row->getRowID()));
    }
    return ids;
}

template <class Link>
bool removeLinksWhere(IVkObjectDatabase* db, const VkDBCriteria& condition)
{
    Link prototype;
    prototype.setDB(db);
    return db->deleteByCriteria(&prototype, condition);
}

template <class Link>
bool removeVendorLinksOfItems(IVkObjectDatabase* db, const QList<QVariant>& ids)
{
    VkDBCriteria condition;
    condition.inStmt(Link::fldContent::staticColumnName(), ids).AND().equalVal(Link::fldIsVendor::staticColumnName(),
                                                                                 true);
    return removeLinksWhere<Link>(db, condition);
}

// The database is a parameter, so the item needs only its row id and not a database of its own. An
// unstored item gives false and no delete is sent.
template <class Link>
bool removeLinksOf(IVkObjectDatabase* db, VkDBContentTable* content, Kind kind)
{
    if (!db || !content || content->getRowID() == 0)
        return false;
    Link prototype;
    prototype.setDB(db);
    return db->deleteByCriteria(&prototype, linksOf<Link>(content->getRowID(), kind));
}

// The categories of the item joined with its links, the link narrowed by `narrow`.
VkDBObjectList categoriesJoined(const VkDBContentTable* content, const QString& table, const QString& column,
                                bool value)
{
    if (!isStored(content))
        return VkDBObjectList();
    IVkObjectDatabase* db = content->getDB();
    const QString& categories = tableNameOf<VkDBCategoriesTable>();
    const QString& links = tableNameOf<CategoryLink>();
    VkDBCriteria on;
    // The last term names its table because the flag can sit on either side of the join:
    // fldIsVendor on the link row for user categories, fldIsUnassigned on the category row for
    // unassigned ones.
    on.equalCol(categories, rowIdName(), links, CategoryLink::fldCategory::staticColumnName())
        .AND()
        .equalVal(links, CategoryLink::fldContent::staticColumnName(), qlonglong(content->getRowID()))
        .AND()
        .equalVal(table, column, value);
    VkDBSelect select;
    select.getSource().table(categories).table(links, VkDBSource::Join).on(on);
    VkDBCategoriesTable prototype;
    prototype.setDB(db);
    return db->select(&prototype, select, true);
}

QStringList keywordTexts(const VkDBObjectList& rows)
{
    QStringList texts;
    for (const VkDBObjectBasePtr& row : rows) {
        // A row that is no keyword is passed over, so positions in the texts need not match
        // positions in the rows.
        if (VkDBKeywordTable* keyword = tableCast<VkDBKeywordTable>(row))
            texts << keyword->getKeyword();
    }
    return texts;
}

QStringList commaSeparated(const QString& text)
{
    // SkipEmptyParts drops only parts of length zero, as in "a,,b". A part of blanks, as in "a,
    // ,b", survives the split and is left to trimmedNonEmpty.
    return trimmedNonEmpty(text.split(QLatin1Char(','), Qt::SkipEmptyParts));
}

// "tblContentKeywordFindOrCreateList"( 42, TRUE, ARRAY[7,9]::bigint[]) for the keyword ids.
QString keywordListCallText(const KeywordLink& link, qint64 contentID, bool isVendor, const QStringList& ids)
{
    // The cast takes its element type from the link's own field, since a bare ARRAY[7,9] would be
    // an integer array and not the bigint array of the example. The ids arrive as decimal numbers
    // and need no quoting.
    return vkQuotedIdentifier(link.getTableName() + QStringLiteral("FindOrCreateList"))
           + QStringLiteral("( %1, %2, ARRAY[").arg(contentID).arg(isVendor ? QStringLiteral("TRUE")
                                                                            : QStringLiteral("FALSE"))
           + ids.join(QLatin1Char(',')) + QStringLiteral("]::") + link.listVariantField()->sqlTypeName()
           + QStringLiteral("[])");
}

// The stored base of a row id, read in full (a filter is told apart only once it is read).
VkCMSSharedPointer<VkDBCompatibilityBaseTable> fetchedBase(IVkObjectDatabase* db, qint64 baseID)
{
    // The stub carries just the id, and fetch fills in the rest. A failed fetch gives a null
    // pointer, so callers need a single null check.
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> base = stubOf<VkDBCompatibilityBaseTable>(baseID, db);
    return base->fetch() ? base : VkCMSSharedPointer<VkDBCompatibilityBaseTable>();
}

// The link classes name their target getter differently. These overloads give mergeLinks one name
// to call, so a further link class needs an overload here too.
VkDBCategoriesTable* targetOf(CategoryLink* link)
{
    return link->getCategory();
}

VkDBKeywordTable* targetOf(KeywordLink* link)
{
    return link->getAssociation();
}

VkDBProductTable* targetOf(ProductLink* link)
{
    return link->getProduct();
}

VkDBCompatibilityBaseTable* targetOf(BaseLink* link)
{
    return link->getCompatibilityBase();
}
} // namespace

// ---- Link functions -------------------------------------------------------------------

namespace VkContentRelations
{
// The link is written on the keyword's database, not the item's. A null keyword gives false before
// it is dereferenced.
bool addKeywordLink(VkDBContentTable* content, VkDBKeywordTable* keyword, bool isVendor)
{
    return keyword && VkLinkRows::addLink<KeywordLink>(keyword->getDB(), content, keyword, isVendor);
}

// Takes no kind, so a caller cannot limit the removal to user or vendor links here.
bool removeKeywordLink(VkDBContentTable* content, VkDBKeywordTable* keyword)
{
    return keyword && VkLinkRows::removeLink<KeywordLink>(keyword->getDB(), content, keyword);
}

// Asks for the link to this one base. Adding the parent of a filter is the work of
// baseLinkTargets, used by the form for many items.
bool addCompatibilityBaseLink(VkDBContentTable* content, VkDBCompatibilityBaseTable* base, bool isVendor)
{
    return base && VkLinkRows::addLink<BaseLink>(base->getDB(), content, base, isVendor);
}

bool removeCompatibilityBaseLink(VkDBContentTable* content, VkDBCompatibilityBaseTable* base)
{
    return base && VkLinkRows::removeLink<BaseLink>(base->getDB(), content, base);
}

// Links the keywords through a server function that takes a list of ids, or one at a time where
// the database lacks it. The result differs between the two ways: with single calls one new link
// is enough for true, with the list function the count has to match the whole input.
bool addKeywordLinksByList(VkDBContentTable* content, bool isVendor, const VkDBObjectList& keywords)
{
    if (!content || keywords.isEmpty() || !content->getDB())
        return false;
    IVkObjectDatabase* db = content->getDB();
    if (!db->hasExtenstion(IVkObjectDatabase::FindOrCreateListExtension)) {
        bool any = false;
        for (const VkDBObjectBasePtr& row : keywords) {
            // The call stands left of the || on purpose: the other way round, the first success
            // would stop the remaining keywords from being linked.
            if (VkDBKeywordTable* keyword = tableCast<VkDBKeywordTable>(row))
                any = addKeywordLink(content, keyword, isVendor) || any;
        }
        return any;
    }
    // An unstored item would be linked as row 0, which no content row is.
    if (content->getRowID() == 0)
        return false;

    // Used both for naming the function and its array type in the call text and as the prototype
    // for the rows the call returns.
    KeywordLink link;
    link.setDB(db);
    int linked = 0;
    // With 120 keywords the slices are 0 to 49, 50 to 99 and 100 to 119, so three calls are sent.
    // qMin keeps the last slice inside the list.
    for (int first = 0; first < keywords.size(); first += keywordsPerCall) {
        QStringList ids;
        for (int i = first; i < qMin(first + keywordsPerCall, keywords.size()); ++i) {
            // Rows of another table, and keywords that are not stored, have no id to link.
            const VkDBKeywordTable* keyword = tableCast<VkDBKeywordTable>(keywords.at(i));
            if (keyword && keyword->getRowID() != 0)
                ids << QString::number(keyword->getRowID());
        }
        // A slice without a keyword sends nothing: there is nothing to link.
        if (ids.isEmpty())
            continue;
        VkDBSelect call;
        call.getSource().selectExpression(keywordListCallText(link, content->getRowID(), isVendor, ids));
        // The function's result rows are counted as links, summed over the slices.
        linked += db->modifyingSelect(&link, call, false).size();
    }
    // Measured against the full input, so a skipped row makes the result false even though the
    // other keywords were linked.
    return linked == keywords.size();
}

bool addKeywordLinksOfItems(IVkObjectDatabase* db, const QList<ItemLinks<VkDBKeywordTable>>& items, bool isVendor)
{
    QList<VkLinkRows::ItemTargets> requests;
    for (const ItemLinks<VkDBKeywordTable>& item : items) {
        if (!isStored(item.content))
            continue;
        VkLinkRows::ItemTargets request;
        request.contentID = item.content->getRowID();
        for (const VkDBKeywordTable* keyword : item.targets) {
            if (keyword && keyword->getRowID() != 0)
                request.targetIDs << keyword->getRowID();
        }
        requests << request;
    }
    return VkLinkRows::addLinksOfItems<KeywordLink>(db, requests, isVendor);
}

bool addProductLinksOfItems(IVkObjectDatabase* db, const VkDBProductTable* product, const VkDBObjectList& contents,
                            bool isVendor)
{
    // A product that was never stored has no id to link.
    if (!product || product->getRowID() == 0)
        return false;
    QList<VkLinkRows::ItemTargets> requests;
    for (const VkDBObjectBasePtr& row : contents) {
        const VkDBContentTable* content = tableCast<VkDBContentTable>(row);
        if (!isStored(content))
            continue;
        VkLinkRows::ItemTargets request;
        request.contentID = content->getRowID();
        request.targetIDs << product->getRowID();
        requests << request;
    }
    return VkLinkRows::addLinksOfItems<ProductLink>(db, requests, isVendor);
}

// The bases a link to the base links the item to, the filtered base first; false when the
// base cannot be linked (not stored, or a filter of nothing).
bool baseLinkTargets(VkDBCompatibilityBaseTable* base, QList<qint64>& targets)
{
    // The ids are appended only after every check on the way up has passed, so a false result
    // leaves targets as it was.
    if (!base || !base->getDB() || base->getRowID() == 0)
        return false;
    // A stub does not know whether it is a filter until it is read.
    if (!base->getWasFetched() && !base->fetch())
        return false;
    // A filter also needs the base it filters, so the parent's ids go in before its own. Filter 9
    // on base 4 gives 4, 9; filter 9 on filter 7 on base 4 gives 4, 7, 9.
    if (base->getIsFilter()) {
        VkDBCompatibilityBaseTable* parent = base->getCompatibilityBaseParent();
        if (!parent || parent->getRowID() == 0)
            return false;
        // A parent without a database could not be fetched in the recursive call, so it takes over
        // the one of its child.
        if (!parent->getDB())
            parent->setDB(base->getDB());
        if (!baseLinkTargets(parent, targets))
            return false;
    }
    targets << base->getRowID();
    return true;
}

bool addCompatibilityBaseLinksOfItems(IVkObjectDatabase* db,
                                      const QList<ItemLinks<VkDBCompatibilityBaseTable>>& items, bool isVendor)
{
    QList<VkLinkRows::ItemTargets> requests;
    bool complete = true;
    for (const ItemLinks<VkDBCompatibilityBaseTable>& item : items) {
        if (!isStored(item.content))
            continue;
        VkLinkRows::ItemTargets request;
        request.contentID = item.content->getRowID();
        for (VkDBCompatibilityBaseTable* base : item.targets)
            complete = baseLinkTargets(base, request.targetIDs) && complete;
        requests << request;
    }
    return VkLinkRows::addLinksOfItems<BaseLink>(db, requests, isVendor) && complete;
}

bool removeVendorRelationsOfItems(IVkObjectDatabase* db, const VkDBObjectList& contents)
{
    const QList<QVariant> ids = storedIDs(contents);
    // An empty IN list is no condition the server takes, and there is nothing to remove.
    if (!db || ids.isEmpty())
        return true;
    // Each table even when an earlier one failed, as the one-item form does.
    bool removed = removeVendorCategoryLinksOfItems(db, contents);
    removed = removeVendorLinksOfItems<KeywordLink>(db, ids) && removed;
    return removeVendorLinksOfItems<BaseLink>(db, ids) && removed;
}

bool removeVendorLinksOfProduct(IVkObjectDatabase* db, qint64 productID)
{
    if (!db || productID == 0)
        return false;
    VkDBCriteria condition;
    condition.equalVal(ProductLink::fldProduct::staticColumnName(), qlonglong(productID))
        .AND()
        .equalVal(ProductLink::fldIsVendor::staticColumnName(), true);
    return removeLinksWhere<ProductLink>(db, condition);
}

// Vendor links stay in place. False also comes back for a null database or an unstored item.
bool removeUserKeywordLinks(IVkObjectDatabase* db, VkDBContentTable* content)
{
    return removeLinksOf<KeywordLink>(db, content, Kind::User);
}

bool removeVendorKeywordLinks(IVkObjectDatabase* db, VkDBContentTable* content)
{
    return removeLinksOf<KeywordLink>(db, content, Kind::Vendor);
}

// Kind::Any puts no condition on fldIsVendor, so a single delete takes both kinds.
bool removeAllKeywordLinks(IVkObjectDatabase* db, VkDBContentTable* content)
{
    return removeLinksOf<KeywordLink>(db, content, Kind::Any);
}

bool removeVendorProductLinks(IVkObjectDatabase* db, VkDBContentTable* content)
{
    return removeLinksOf<ProductLink>(db, content, Kind::Vendor);
}

bool removeVendorCompatibilityBaseLinks(IVkObjectDatabase* db, VkDBContentTable* content)
{
    return removeLinksOf<BaseLink>(db, content, Kind::Vendor);
}

// Copies the links of other onto content, and the links of other stay where they are. The first
// argument is the source and the second the receiver. With no links to copy the result is true.
template <class Link>
bool mergeLinks(VkDBContentTable* other, VkDBContentTable* content)
{
    if (!other || !content || !content->getDB() || other->getRowID() == 0 || content->getRowID() == 0)
        return false;
    // The source links are read from the receiver's database by the row id of other, so other
    // needs no database of its own.
    IVkObjectDatabase* db = content->getDB();
    Link prototype;
    prototype.setDB(db);
    const VkDBObjectList links
        = db->select(&prototype, linksOf<Link>(other->getRowID(), Kind::Any), VkDBIndex(), -1, 0);
    bool merged = true;
    for (const VkDBObjectBasePtr& row : links) {
        Link* link = tableCast<Link>(row);
        typename Link::AssociationTable* target = link ? targetOf(link) : nullptr;
        // A link whose target cannot be had is skipped and spoils only the result; the remaining
        // links are still copied.
        if (!target) {
            merged = false;
            continue;
        }
        // The target as read holds only its id; it is linked on this item's database.
        target->setDB(db);
        // Linking goes through the target's own addContent instead of a bare link row, so each
        // target class keeps control of how it takes an item. The vendor flag carries over from
        // the old link.
        merged = target->addContent(content, link->getIsVendor()) && merged;
    }
    return merged;
}

// The template body lives in this source file, so other sources can link only against the
// instantiations listed here. Another link table needs its own line.
template bool mergeLinks<CategoryLink>(VkDBContentTable*, VkDBContentTable*);
template bool mergeLinks<KeywordLink>(VkDBContentTable*, VkDBContentTable*);
template bool mergeLinks<ProductLink>(VkDBContentTable*, VkDBContentTable*);
template bool mergeLinks<BaseLink>(VkDBContentTable*, VkDBContentTable*);

// Copies the links of all four tables from other to content; true means that each of them was
// copied whole.
bool mergeAllLinks(VkDBContentTable* other, VkDBContentTable* content)
{
    // Each table is merged even when an earlier one could not be merged whole.
    bool merged = mergeLinks<CategoryLink>(other, content);
    merged = mergeLinks<KeywordLink>(other, content) && merged;
    merged = mergeLinks<ProductLink>(other, content) && merged;
    return mergeLinks<BaseLink>(other, content) && merged;
}

} // namespace VkContentRelations

using namespace VkContentRelations;

// ---- Keywords -------------------------------------------------------------------------

VkDBObjectList VkDBContentTable::getUserKeywordObjects()
{
    // User links only, that is link rows with fldIsVendor false.
    return linkedTargets<KeywordLink, KeywordLink::fldAssociation>(this, Kind::User);
}

// The plain name stands for vendor keywords only. User keywords have their own getter, and
// getAllKeywordObjects returns both.
VkDBObjectList VkDBContentTable::getKeywordObjects()
{
    return linkedTargets<KeywordLink, KeywordLink::fldAssociation>(this, Kind::Vendor);
}

VkDBObjectList VkDBContentTable::getAllKeywordObjects()
{
    return linkedTargets<KeywordLink, KeywordLink::fldAssociation>(this, Kind::Any);
}

QStringList VkDBContentTable::getUserKeywordList()
{
    return keywordTexts(getUserKeywordObjects());
}

QStringList VkDBContentTable::getKeywordList()
{
    return keywordTexts(getKeywordObjects());
}

// Joined with bare commas and no quoting, which is the form the string overload of setUserKeywords
// splits again.
QString VkDBContentTable::getUserKeywords()
{
    return getUserKeywordList().join(QLatin1Char(','));
}

// Vendor keywords only, like getKeywordObjects, in the same comma form.
QString VkDBContentTable::getKeywords()
{
    return getKeywordList().join(QLatin1Char(','));
}

// The item methods speak of isUser and the link functions of isVendor, so the flag is negated on
// the way. The overloads below do the same.
bool VkDBContentTable::addKeywordRelation(VkDBKeywordTable* keyword, bool isUser)
{
    return addKeywordLink(this, keyword, !isUser);
}

bool VkDBContentTable::addKeywordRelation(const QString& keyword, bool isUser)
{
    const QString text = keyword.trimmed();
    if (text.isEmpty() || !getDB())
        return false;
    VkDBKeywordTable prototype;
    prototype.setDB(getDB());
    const auto findAndLink = [&] {
        const VkCMSSharedPointer<VkDBKeywordTable> row = prototype.find(text, true);
        return !row.isNull() && addKeywordLink(this, row.data(), !isUser);
    };
    // An item never stored still finds or creates the keyword, which it cannot link (user
    // keywords set on it are kept so); one made for a stored id that is gone goes with the
    // link that cannot be made.
    return getRowID() == 0 ? findAndLink() : getDB()->runAtomically(findAndLink);
}

// The flag moves in front of the list in the function called here, and it is negated as well.
bool VkDBContentTable::addKeywordRelations(const VkDBObjectList& keywords, bool isUser)
{
    return addKeywordLinksByList(this, !isUser, keywords);
}

// The flag is ignored: the link to the keyword is removed without regard to its kind.
bool VkDBContentTable::removeKeywordRelation(VkDBKeywordTable* keyword, bool)
{
    return removeKeywordLink(this, keyword);
}

// Replaces the user keywords and leaves the vendor ones alone. The old links have to go first,
// since removing them afterwards would take the new ones too. An empty list therefore just clears
// them.
void VkDBContentTable::setUserKeywords(const QStringList& keywords)
{
    removeUserKeywordLinks(getDB(), this);
    for (const QString& keyword : trimmedNonEmpty(keywords))
        addKeywordRelation(keyword, true);
}

void VkDBContentTable::setUserKeywords(const QString& keywords)
{
    setUserKeywords(commaSeparated(keywords));
}

// The vendor counterpart of setUserKeywords. An unstored item is turned away at once, before any
// keyword is looked up.
void VkDBContentTable::setKeywords(const QStringList& keywords)
{
    if (getRowID() == 0)
        return;
    removeVendorKeywordLinks(getDB(), this);
    for (const QString& keyword : trimmedNonEmpty(keywords))
        addKeywordRelation(keyword, false);
}

void VkDBContentTable::setKeywords(const QString& keywords)
{
    setKeywords(commaSeparated(keywords));
}

bool VkDBContentTable::removeUserKeywords()
{
    return removeUserKeywordLinks(getDB(), this);
}

// Removes the vendor links only, in line with getKeywords; removeAllKeywords takes both kinds.
bool VkDBContentTable::removeKeywords()
{
    return removeVendorKeywordLinks(getDB(), this);
}

bool VkDBContentTable::removeAllKeywords()
{
    return removeAllKeywordLinks(getDB(), this);
}

// ---- Categories -----------------------------------------------------------------------

VkDBObjectList VkDBContentTable::getCategories()
{
    // Both kinds of link count here, and a category linked as user and as vendor appears once.
    return linkedTargets<CategoryLink, CategoryLink::fldCategory>(this, Kind::Any);
}

// The kind is a property of the link, so the flag is tested on the link table.
VkDBObjectList VkDBContentTable::getUserCategories()
{
    return categoriesJoined(this, tableNameOf<CategoryLink>(), CategoryLink::fldIsVendor::staticColumnName(), false);
}

// Being unassigned is a property of the category, so the flag is tested on the category table and
// the kind of the link plays no part.
VkDBObjectList VkDBContentTable::getUnassignedCategories()
{
    return categoriesJoined(this, tableNameOf<VkDBCategoriesTable>(),
                            VkDBCategoriesTable::fldIsUnassigned::staticColumnName(), true);
}

// Asks only whether a link row exists, without loading any category. An unstored item has none.
bool VkDBContentTable::getHasCategories() const
{
    return isStored(this)
           && anyRow(getDB(), columnWhere(CategoryLink::fldCategory::staticColumnName(), tableNameOf<CategoryLink>(),
                                          CategoryLink::fldContent::staticColumnName(), getRowID()));
}

VkCMSSharedPointer<VkDBCategoriesTable> VkDBContentTable::addToCategory(const QString& path, bool isVendor)
{
    if (!isStored(this))
        return VkCMSSharedPointer<VkDBCategoriesTable>();
    VkCMSSharedPointer<VkDBCategoriesTable> category;
    // The categories a path made for an item that is gone go with the link that cannot be made.
    const bool linked = getDB()->runAtomically([&] {
        category = VkDBCategoriesTable::findCategory(getDB(), path, isVendor, true);
        return !category.isNull() && category->addContent(this, isVendor);
    });
    return linked ? category : VkCMSSharedPointer<VkDBCategoriesTable>();
}

// The item goes in as a user link. The change is announced only after the link was made, with the
// category's id path.
VkCMSSharedPointer<VkDBCategoriesTable> VkDBContentTable::addToDefaultUnassignedCategory()
{
    const VkCMSSharedPointer<VkDBCategoriesTable> category = addToCategory(getDefaultUnassignedCategoryPath(), false);
    if (!category.isNull())
        VkDBObjectBase::emitCategoryChanged(category->getCategoryIDPath());
    return category;
}

// Turns an original path into the matching path below the unassigned prefix.
// "Runtime/Libraries/Props/chair" becomes the prefix plus "/Props/chair", since case is ignored.
// "runtime/librariesX/a" keeps its whole path after the prefix.
QString VkDBContentTable::getDefaultUnassignedPath(const QString& path)
{
    // Only the whole folder is cut: "runtime/librariesX" is a folder of its own.
    static const QString libraries = QStringLiteral("runtime/libraries");
    QString rest = path;
    if (rest.startsWith(libraries, Qt::CaseInsensitive)
        && (rest.size() == libraries.size() || rest.at(libraries.size()) == QLatin1Char('/')))
        rest = rest.mid(libraries.size());
    // Ensures one slash between prefix and rest. An empty path, or one that is exactly the
    // libraries folder, ends up as the prefix plus "/".
    if (!rest.startsWith(QLatin1Char('/')))
        rest.prepend(QLatin1Char('/'));
    return VkDBCategoriesTable::s_unassignedPrefix + rest;
}

// A stored item that was not read yet is fetched first, because its original path is not filled in
// before that. An unstored item uses the path it holds in memory.
QString VkDBContentTable::getDefaultUnassignedCategoryPath()
{
    if (!getWasFetched() && isStored(this))
        fetch();
    return getDefaultUnassignedPath(getOriginalPath());
}

// ---- Compatibility bases --------------------------------------------------------------

VkDBObjectList VkDBContentTable::getAssociatedCompatibilityBases()
{
    return linkedTargets<BaseLink, BaseLink::fldCompatibilityBase>(this, Kind::Any);
}

// The base is read in full before it takes the item, because a stub does not know whether it is a
// filter.
bool VkDBContentTable::addCompatibilityBaseRelation(qint64 baseID, bool isVendor)
{
    if (!getDB())
        return false;
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> base = fetchedBase(getDB(), baseID);
    return !base.isNull() && base->addContent(this, isVendor);
}

// With create false, an unknown path gives no base and the result is false.
bool VkDBContentTable::addCompatibilityBaseRelation(const QString& path, bool create, bool isVendor)
{
    if (!getDB())
        return false;
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> base
        = VkDBCompatibilityBaseTable::findCompatibilityBase(getDB(), path, create);
    return !base.isNull() && base->addContent(this, isVendor);
}

bool VkDBContentTable::removeCompatibilityBaseRelation(qint64 baseID)
{
    if (!getDB() || baseID == 0)
        return false;
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> base = fetchedBase(getDB(), baseID);
    return !base.isNull() && removeCompatibilityBaseLink(this, base.data());
}

// The lookup passes false for create, so that a removal never adds the base it is looking for.
bool VkDBContentTable::removeCompatibilityBaseRelation(const QString& path)
{
    if (!getDB())
        return false;
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> base
        = VkDBCompatibilityBaseTable::findCompatibilityBase(getDB(), path, false);
    return !base.isNull() && removeCompatibilityBaseLink(this, base.data());
}

// Builds a select of the row ids of the linked bases and the bases below them; with wrap it
// selects the items whose own base is among those. On false the caller's select is unchanged.
bool VkDBContentTable::loadAssociatedCompatibilityBaseInstancesSelect(VkDBSelect& select, bool wrap)
{
    if (!isStored(this))
        return false;
    QList<QVariant> ids;
    for (const VkDBObjectBasePtr& base : getAssociatedCompatibilityBases())
        ids << QVariant(qlonglong(base->getRowID()));
    // An empty IN list is no condition the server takes, and there is nothing to find.
    if (ids.isEmpty())
        return false;

    IVkObjectDatabase* db = getDB();
    select.resultOnlyCol(rowIdName());
    // The descendants are found by a recursive WITH where the database has it, otherwise by
    // Valentina's hierarchical source. Both start from the same ids.
    if (db->hasExtenstion(IVkObjectDatabase::RecursiveWithExtension)) {
        static const VkDBCompatibilityBaseTable prototype;
        VkDBCriteria anchor;
        anchor.inStmt(rowIdName(), ids);
        addWithChildrenClause(select, anchor, &prototype, true);
    } else {
        QStringList texts;
        for (const QVariant& id : ids)
            texts << id.toString();
        // This source takes its starting rows as text: bases 3 and 8 give "(RecID IN (3,8) )".
        const QString anchor = QStringLiteral("(RecID IN (") + texts.join(QLatin1Char(',')) + QStringLiteral(") )");
        select.getSource().valentinaHierchical(
            VkDBSource::Descendants, anchor, VkDBCompatibilityBaseTable::fldCompatibilityBaseParent::staticLinkName());
    }
    // A second select is needed because the first becomes the subselect of its condition; only
    // then does it replace the caller's.
    if (wrap) {
        VkDBSelect items;
        items.resultOnlyCol(rowIdName()).getSource().table(tableNameOf<VkDBContentTable>());
        items.getCriteria().inStmt(fldCompatibilityBase::staticColumnName(), select);
        select = items;
    }
    return true;
}

// Passes the bases unwrapped, together with the item column that refers to a base.
VkDBObjectList VkDBContentTable::getAssociatedCompatibilityBaseInstances()
{
    VkDBSelect bases;
    if (!loadAssociatedCompatibilityBaseInstancesSelect(bases, false))
        return VkDBObjectList();
    return searchForInstances(bases, getDB(), fldCompatibilityBase::staticColumnName());
}

// The opposite direction: starts from the item's own base and finds the items a search for that
// base's path returns. The caller's select is assigned only at the end, so it stays unchanged on
// false.
bool VkDBContentTable::loadInstancesAssociatedWithCompatibilityBaseSelect(VkDBSelect& select, bool wrap)
{
    // The own base is known only once a stored item was read.
    if (getDB() && getRowID() != 0 && !getWasFetched() && !fetch())
        return false;
    VkDBCompatibilityBaseTable* base = getCompatibilityBase();
    if (!base)
        return false;
    // The base has to be on the item's database before its path is asked for.
    if (getDB() && base->getDB() != getDB())
        base->setDB(getDB());
    const QString path = base->getCompatibilityBasePath();
    if (path.isEmpty())
        return false;

    VkDBSelect found;
    VkDBObjectBase::buildInternalSelect(QString(), found, QStringList(), QStringList{path}, QStringList(), false);
    // A base the search does not resolve adds no condition, and the select would then
    // take every item of the catalogue.
    if (found.getCriteria().create().isEmpty())
        return false;
    // The search already yields items, so the wrapped form matches on their row id and not on the
    // base column as the select above does.
    if (wrap) {
        VkDBSelect items;
        items.resultOnlyCol(rowIdName()).getSource().table(tableNameOf<VkDBContentTable>());
        items.getCriteria().inStmt(rowIdName(), found);
        found = items;
    }
    select = found;
    return true;
}

// The stored check is made here because the select builder does not insist on it: an item without
// a row id passes there as long as it has a base with a path.
VkDBObjectList VkDBContentTable::getInstancesAssociatedWithCompatibilityBase()
{
    VkDBSelect items;
    if (!isStored(this) || !loadInstancesAssociatedWithCompatibilityBaseSelect(items, false))
        return VkDBObjectList();
    return searchForInstances(items, getDB(), rowIdName());
}

// ---- Products and files ---------------------------------------------------------------

VkDBObjectList VkDBContentTable::getProducts()
{
    return linkedTargets<ProductLink, ProductLink::fldProduct>(this, Kind::Any);
}

// Instance rows refer to the item directly through fldContent, so no link table or subselect is
// involved.
VkDBObjectList VkDBContentTable::getPhysicalFiles()
{
    if (!isStored(this))
        return VkDBObjectList();
    VkDBContentInstanceTable prototype;
    prototype.setDB(getDB());
    VkDBCriteria condition;
    condition.equalVal(VkDBContentInstanceTable::fldContent::staticColumnName(), qlonglong(getRowID()));
    return getDB()->select(&prototype, condition, VkDBIndex(), -1, 0);
}

// ---- Vendor relations -----------------------------------------------------------------

void VkDBContentTable::removeVendorRelations()
{
    if (!isStored(this))
        return;
    // Through the category, so that its new counts and the unassigned subtree follow.
    for (const VkDBObjectBasePtr& row : getCategories()) {
        if (VkDBCategoriesTable* category = tableCast<VkDBCategoriesTable>(row))
            category->removeContentIfVendor(this);
    }
    // These three tables are cleared by direct deletes on the link rows, without loading the
    // targets.
    removeVendorKeywordLinks(getDB(), this);
    removeVendorProductLinks(getDB(), this);
    removeVendorCompatibilityBaseLinks(getDB(), this);
}

// ---- Relations that are not stored ------------------------------------------------------

// The table of item-to-item relations is never created, so nothing here may write to it.
bool VkDBContentTable::addContentRelation(VkDBContentInstanceTable*, bool)
{
    return false;
}

bool VkDBContentTable::addContentRelation(VkDBContentTable*, bool)
{
    return false;
}

bool VkDBContentTable::removeContentRelation(VkDBContentInstanceTable*)
{
    return false;
}

bool VkDBContentTable::removeContentRelation(VkDBContentTable*)
{
    return false;
}

// False tells the caller that the select was not filled in and must not be run.
bool VkDBContentTable::loadAssociatedFilesInstacesSelect(VkDBSelect&, bool)
{
    return false;
}

bool VkDBContentTable::loadFilesAssociatedWithInstancesSelect(VkDBSelect&, bool)
{
    return false;
}

// An empty list is the regular answer here and in the three getters that follow, and does not
// signal an error.
VkDBObjectList VkDBContentTable::getAssociatedFiles()
{
    return VkDBObjectList();
}

VkDBObjectList VkDBContentTable::getFilesAssociatedWith()
{
    return VkDBObjectList();
}

VkDBObjectList VkDBContentTable::getAssociatedFilesInstances()
{
    return VkDBObjectList();
}

VkDBObjectList VkDBContentTable::getFilesAssociatedWithInstances()
{
    return VkDBObjectList();
}
