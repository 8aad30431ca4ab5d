/*
 * Stores the category tree: rows named within a parent below one Root row, with vendor and
 * unassigned flags and a count of new content. Lookups go from a path to rows, created on request,
 * while paths are built by walking parent links up to row ID 1. A category's new count also
 * contains that of its subtree, so linking, unlinking, moving and removing pass their difference
 * to the ancestors, mostly inside one transaction. Changes that may empty an unassigned category
 * end in a walk that prunes upwards. The bulk functions for many content items keep the same rules
 * with fewer statements.
 */
#include "vkdbcategoriestable.h"

#include "core/vksqlquoting.h"
#include "tables/vkdbcontentrelations.h"
#include "tables/vkdbcontentsearch.h"
#include "tables/vkdblinkrows.h"
#include "tables/vkdbtreeselects.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbcategoriescontenttable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbtypetable.h"
#include "vkobjectdatabase.h"

#include <QHash>
#include <QSet>

#include <algorithm>

// unassignedParts splits this at the slash into "Default" and "Unassigned". The number of parts
// also sets the depth at which findCategory starts to flag new rows, so a prefix of another length
// moves that border too.
const QString VkDBCategoriesTable::s_unassignedPrefix = QStringLiteral("Default/Unassigned");

// Holds the column fields of one row. The 6 handed to the base equals the number of field members
// declared here; createdByFind is a plain bool and not among them.
struct VkDBCategoriesTable::Data : public VkDBObjectBaseData
{
    Data()
        : VkDBObjectBaseData(6), isVendor(this), isUnassigned(this), newCount(this), name(this), parent(this),
          lookUp(this)
    {
    }

    fldIsVendor isVendor;
    fldIsUnassigned isUnassigned;
    fldNewCount newCount;
    fldCategoryName name;
    fldCategoryParent parent;
    fldCategoryLookUp lookUp;
    // Kept in memory beside the columns: setModifyCreated sets it, createdByFind() reads it, and
    // it starts as false for a new object.
    bool createdByFind = false;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBCategoriesTable, true)

QVector<VkTableField*> VkDBCategoriesTable::getMultiColumnUniques()
{
    // A name has to be unique within its parent, not in the whole table: /A/Hats and /B/Hats can
    // both exist, a second Hats below /A cannot.
    return {&d->parent, &d->name};
}

QVector<VkTableField*> VkDBCategoriesTable::findOrFetchKeys()
{
    // The same pair that findExisting fills in on its clone before it calls fetchByFindFields.
    // Changing the keys here means changing what is set there.
    return {&d->parent, &d->name};
}

bool VkDBCategoriesTable::insertDefaultData(IVkObjectDatabase* db) const
{
    // The code below relies on this row having ID 1: rootStub makes it without a query,
    // chainBelowRoot stops at it, and removeObj and addSubCategory refuse to remove or move it.
    VkDBCategoriesTable root;
    root.setCategoryName(QStringLiteral("Root"));
    root.setIsVendor(true);
    root.setNewCount(0);
    return VkTableAccess::insertRootRow(db, root);
}

VkTableField* VkDBCategoriesTable::parentField() const
{
    return &d->parent;
}

int VkDBCategoriesTable::sequenceStart() const
{
    return 10;
}

VkTableField* VkDBCategoriesTable::listVariantField() const
{
    return &d->name;
}

void VkDBCategoriesTable::setModifyCreated()
{
    d->createdByFind = true;
}

bool VkDBCategoriesTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBCategoriesTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

bool VkDBCategoriesTable::getIsUnassigned() const
{
    return d->isUnassigned.value;
}

void VkDBCategoriesTable::setIsUnassigned(const bool& isUnassigned)
{
    VkTableAccess::setValue(this, d->isUnassigned, isUnassigned);
}

int VkDBCategoriesTable::getNewCount() const
{
    return d->newCount.value;
}

void VkDBCategoriesTable::setNewCount(const int& newCount)
{
    VkTableAccess::setValue(this, d->newCount, newCount);
}

QString VkDBCategoriesTable::getCategoryName()
{
    return d->name.value;
}

void VkDBCategoriesTable::setCategoryName(const QString& name)
{
    // Compared before the replacement, on purpose: "a/b" over a stored "a-b" still
    // counts as a change.
    if (name != d->name.value)
        markChanged();
    // Both slashes become "-" because getCategoryPath joins names with "/". A stored "a/b" would
    // read as two levels in a path, and the prefix test of isChildOfCategory would take it for a
    // child of "a".
    QString stored = name;
    stored.replace(QLatin1Char('\\'), QLatin1Char('-'));
    stored.replace(QLatin1Char('/'), QLatin1Char('-'));
    d->name.value = stored;
}

VkDBCategoriesTable* VkDBCategoriesTable::getCategoryParent() const
{
    return d->parent.value.data();
}

void VkDBCategoriesTable::setCategoryParent(VkDBCategoriesTable* parent)
{
    VkTableAccess::setLink(this, d->parent, parent);
}

VkTableField* VkDBCategoriesTable::getCategoryParentField() const
{
    return &d->parent;
}

QString VkDBCategoriesTable::getParentLinkFieldName() const
{
    return d->parent.linkName();
}

bool VkDBCategoriesTable::createdByFind() const
{
    return d->createdByFind;
}

// ---- Helpers of the tree and of the category-content links ----------------------

namespace
{
using namespace VkTreeTableSupport;

typedef VkCMSSharedPointer<VkDBCategoriesTable> CategoryPtr;
typedef VkDBCategoriesTable Category;
typedef VkDBCategoriesContentTable CategoryLink;

// "RecID" of the row and its ancestors, or of the row and its subtree.
VkDBSelect treeRowIDs(bool ancestors, qint64 anchor)
{
    static const Category prototype;
    VkDBSelect select;
    select.resultOnlyCol(rowIdName());
    if (ancestors)
        addWithParentsClause(select, rowIs(anchor), &prototype, true);
    else
        addWithChildrenClause(select, rowIs(anchor), &prototype, true);
    return select;
}

// Adds delta to the new count of the row and of each of its ancestors, in one statement. It
// runs in a transaction of its own when the caller has none: only there is the chain it reads
// safe from a move of another host, which could otherwise count into the parents the moved
// row had.
bool addToNewCounts(IVkObjectDatabase* db, qint64 anchor, int delta)
{
    // A zero delta succeeds without touching the database, so it also succeeds for a row that is
    // not stored, where another delta would return false.
    if (delta == 0)
        return true;
    static Category table;
    const QString& column = Category::fldNewCount::staticColumnName();
    // The new value is an expression the server evaluates, not a number computed here: a delta of
    // -3 gives the quoted column name followed by "-3". Changes from several hosts therefore add
    // up instead of overwriting one another, and one statement suits rows with different counts.
    const QString value = vkQuotedIdentifier(column) + (delta > 0 ? QLatin1Char('+') : QLatin1Char('-'))
                          + QString::number(qAbs(delta));
    VkDBCriteria condition;
    condition.inStmt(rowIdName(), treeRowIDs(true, anchor));
    // The anchor counts too: nothing counted means it is not stored.
    qint64 counted = 0;
    return db->runAtomically(
        [&] { return db->countedUpdateByCriteria(column, value, &table, condition, &counted) && counted > 0; });
}

const QStringList& unassignedParts()
{
    static const QStringList parts = Category::s_unassignedPrefix.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts;
}

// True for the unassigned category itself and for paths below it, without regard to case.
// "default/UNASSIGNED/Foo" matches both parts; "Default" has one name against two parts and fails
// on size, so Default itself is not part of the unassigned subtree.
bool isUnassignedPath(const QStringList& names)
{
    const QStringList& parts = unassignedParts();
    if (names.size() < parts.size())
        return false;
    for (int i = 0; i < parts.size(); ++i) {
        if (names.at(i).compare(parts.at(i), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// The Root row as every path starts from it, made without a query.
CategoryPtr rootStub(IVkObjectDatabase* db)
{
    CategoryPtr root = stubOf<Category>(1, db);
    root->setCategoryName(QStringLiteral("Root"));
    root->setIsVendor(true);
    // The setters above mark the stub as changed although it merely repeats what is stored.
    // Resetting the state lets it serve as a parent without looking like a row with pending edits.
    root->setToStateUnChanged();
    return root;
}

qint64 parentIDOf(const Category* category)
{
    return rowIdOf(category->getCategoryParent());
}

// Whether the item is new as stored now: the object a caller passes may be a copy read
// before the item was marked.
bool isStoredNew(IVkObjectDatabase* db, const VkDBContentTable* content)
{
    const VkCMSSharedPointer<VkDBContentTable> stored = storedCopy(content, db);
    return !stored.isNull() && stored->getNewContent();
}

} // namespace

// ---- Paths ------------------------------------------------------------------------

void VkDBCategoriesTable::fetchFullHierarchy()
{
    // Loads this row and its ancestors in one query and links them into a chain of objects. It
    // reports no failure: without a database, a stored ID or the hierarchical extension, and for
    // Root, the object stays as it was. Callers have to check the parent afterwards, as
    // chainBelowRoot does.
    IVkObjectDatabase* db = getDB();
    const qint64 id = getRowID();
    if (!db || id == 0 || id == 1 || !db->hasExtenstion(IVkObjectDatabase::HierarchicalFetchExtension))
        return;
    const VkDBObjectList rows = db->fetchHierarchical(this, IVkObjectDatabase::ToParents, true);
    QHash<qint64, Category*> byID;
    for (const VkDBObjectBasePtr& row : rows) {
        if (Category* category = tableCast<Category>(row))
            byID.insert(category->getRowID(), category);
    }
    const Category* self = byID.value(id);
    if (!self)
        return;
    // The plain values are assigned past the setters, as they come from the database and are no
    // edits. The state is reset after the parent is set, so that nothing fetched here is later
    // taken for a change.
    d->isVendor.value = self->d->isVendor.value;
    d->isUnassigned.value = self->d->isUnassigned.value;
    d->newCount.value = self->d->newCount.value;
    d->name.value = self->d->name.value;
    setCategoryParent(self->getCategoryParent());
    setToStateUnChanged();
    // Each listed row stands in for the stub its child holds; the list has every ancestor
    // once, so the walk ends after at most that many steps.
    Category* current = this;
    for (int step = 0; step < rows.size() && current->getRowID() != 1 && current->getCategoryParent(); ++step) {
        Category* listed = byID.value(current->getCategoryParent()->getRowID());
        if (!listed)
            break;
        current->setCategoryParent(listed);
        current = listed;
    }
}

// Collects the objects from the topmost category down to this one, leaving Root out. For /A/B
// called on B the result is A, B. Called on Root it returns true with an empty chain, so an empty
// chain alone does not mean failure. After false the list may be partly filled and must not be
// used.
bool VkDBCategoriesTable::chainBelowRoot(QList<VkDBCategoriesTable*>& chain)
{
    chain.clear();
    if (!getDB())
        return false;
    Category* current = this;
    while (current->getRowID() != 1) {
        if (current->getRowID() == 0 || !current->getDB())
            return false;
        // A parent is often a stub that knows its ID and nothing else. It is loaded when the walk
        // reaches it, and one hierarchical fetch usually fills the rest of the way up, so the
        // later steps need no query.
        if (!current->getWasFetched())
            current->fetchFullHierarchy();
        Category* parent = current->getCategoryParent();
        // Meeting an object that is already in the chain means the parent links form a loop.
        // Without this test the walk would not end, since it would not come to ID 1.
        if (!parent || chain.contains(current))
            return false;
        chain.prepend(current);
        current = parent;
    }
    return true;
}

// Gives "/A/B" for B below A, with a leading and no trailing slash. Root and a broken chain both
// give an empty string; a caller who must tell them apart looks at the row ID, as
// isChildOfCategory does.
QString VkDBCategoriesTable::getCategoryPath()
{
    QList<Category*> chain;
    if (!chainBelowRoot(chain))
        return QString();
    QString path;
    for (Category* category : chain)
        path += QLatin1Char('/') + category->getCategoryName();
    return path;
}

QList<QVariant> VkDBCategoriesTable::getCategoryIDPath()
{
    QList<Category*> chain;
    if (getRowID() == 0 || !chainBelowRoot(chain))
        return QList<QVariant>();
    // The path starts with the ID of the categories node, and Root's own row ID is left out. A
    // category 12 below category 10 gives that node's ID, 10, 12; Root gives the node's ID alone;
    // an unstored row or a broken chain gives an empty list.
    QList<QVariant> ids{VkDBObjectBase::getCategoriesID()};
    for (const Category* category : chain)
        ids << QVariant(qlonglong(category->getRowID()));
    return ids;
}

// Compares paths by name, with case. A category counts as a child of itself, because "/A/" starts
// with "/A/", and Root's empty path becomes "/", which begins the path of every category whose
// chain is whole.
bool VkDBCategoriesTable::isChildOfCategory(VkDBCategoriesTable* other)
{
    if (!other)
        return false;
    const QString path = getCategoryPath();
    const QString otherPath = other->getCategoryPath();
    // An empty path is Root's or a broken chain's; a broken chain is below nothing.
    if ((path.isEmpty() && getRowID() != 1) || (otherPath.isEmpty() && other->getRowID() != 1))
        return false;
    // The "/" after both paths makes whole names count: /Pro is no parent of /Props.
    return (path + QLatin1Char('/')).startsWith(otherPath + QLatin1Char('/'));
}

// ---- Listings -----------------------------------------------------------------------

bool VkDBCategoriesTable::getHasContent() const
{
    // Looks at links made to this category itself; content of its subcategories does not count.
    // The pruning walk depends on that and asks for subcategories separately. IDs 0 and 1 answer
    // false without a query.
    const qint64 id = getRowID();
    return id > 1
           && anyRow(getDB(), columnWhere(CategoryLink::fldContent::staticColumnName(), tableNameOf<CategoryLink>(),
                                          CategoryLink::fldCategory::staticColumnName(), id));
}

bool VkDBCategoriesTable::getHasSubCategories() const
{
    // As with getHasContent, IDs 0 and 1 answer false without a query, so the answer says nothing
    // about the rows below Root.
    const qint64 id = getRowID();
    return id > 1
           && anyRow(getDB(),
                     columnWhere(rowIdName(), getTableName(), fldCategoryParent::staticColumnName(), id));
}

bool VkDBCategoriesTable::dbHasUnassignedCategories()
{
    return dbHasUnassignedCategories(VkDBObjectBase::getObjectDatabase());
}

bool VkDBCategoriesTable::dbHasUnassignedCategories(IVkObjectDatabase* db)
{
    VkDBSelect select;
    select.resultOnlyCol(rowIdName()).getSource().table(tableNameOf<Category>());
    select.getCriteria().equalVal(fldIsUnassigned::staticColumnName(), true);
    return anyRow(db, select);
}

VkDBObjectList VkDBCategoriesTable::getSubCategories()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return VkDBObjectList();
    VkDBCriteria condition;
    condition.equalVal(fldCategoryParent::staticColumnName(), qlonglong(getRowID()));
    VkDBObjectList rows =
        db->select(this, condition, orderOf({{fldCategoryName::staticColumnName(), true}}), -1, 0);
    // The rows arrive with a parent that is not this object. Linking them to it lets a caller walk
    // from a child to the parent it already holds, with whatever that one has loaded.
    for (const VkDBObjectBasePtr& row : rows) {
        row->setDB(db);
        if (Category* category = tableCast<Category>(row))
            category->setCategoryParent(this);
    }
    return rows;
}

VkDBObjectList VkDBCategoriesTable::getContent()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() <= 1)
        return VkDBObjectList();
    return linkedContent<CategoryLink, CategoryLink::fldCategory>(db, getRowID());
}

VkDBObjectList VkDBCategoriesTable::getContentInstances()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() <= 1)
        return VkDBObjectList();
    return linkedContentFiles<CategoryLink, CategoryLink::fldCategory>(db, getRowID());
}

// ---- Finders ----------------------------------------------------------------------

CategoryPtr VkDBCategoriesTable::findCategory(IVkObjectDatabase* db, QString path, bool isVendor, bool create)
{
    if (!db)
        return CategoryPtr();
    // A path that yields no names gives a null result, not Root, so Root cannot be looked up
    // through this function.
    QStringList names = pathNames(path);
    if (names.isEmpty())
        return CategoryPtr();
    const bool unassigned = isUnassignedPath(names);
    const CategoryPtr root = rootStub(db);
    // The unassigned subtree has flags of its own, which the path function cannot give.
    if (!unassigned && create && db->hasExtenstion(IVkObjectDatabase::FindOrCreatePathExtension))
        return findOrCreateCategory(db, root, names, isVendor);

    VkDBObjectList newRows;
    // The last argument is the number of prefix parts minus one, here 1, and it drops by one per
    // name. On Default/Unassigned/Foo the three names are handled at depth 1, 0 and -1, and a new
    // row is flagged as unassigned from depth 0 downwards.
    const CategoryPtr found = findCategoryRecurse(db, names, 1, root, newRows, isVendor, create, unassigned,
                                                  unassignedParts().size() - 1);
    // The recursion collects missing rows but stores none of them; that happens here. When nothing
    // was missing the list is empty and the found category is returned. When the insert fails the
    // caller gets null, not an object without a stored row.
    return insertCreatedRows(db, newRows) ? found : CategoryPtr();
}

CategoryPtr VkDBCategoriesTable::findCategory(QString path, bool isVendor, bool create)
{
    IVkObjectDatabase* db = getDB();
    return db ? findCategory(db, path, isVendor, create) : CategoryPtr();
}

CategoryPtr VkDBCategoriesTable::findOrCreateCategory(IVkObjectDatabase* db, CategoryPtr parent, QStringList names,
                                                      bool isVendor)
{
    if (!db || parent.isNull() || names.isEmpty())
        return CategoryPtr();
    // The values are the vendor flag, the unassigned flag, the new count and the parent ID: "TRUE,
    // FALSE, 0, 1" for a vendor path below Root. The fixed FALSE is why findCategory must keep
    // unassigned paths away from this route.
    const QString call = findOrCreatePathCall(
        parent->getTableName(),
        QStringLiteral("%1, FALSE, 0, %2")
            .arg(isVendor ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), QString::number(parent->getRowID())),
        names, parent->d->name.sqlTypeName());
    if (call.isEmpty())
        return CategoryPtr();
    VkDBSelect select;
    select.getSource().selectExpression(call);
    const VkDBObjectList rows = db->modifyingSelect(parent.data(), select, true);

    // The rows are expected from the top of the path downwards. If the first one is not a child of
    // the given parent, the result does not belong to the requested path and is dropped as a
    // whole.
    const Category* first = firstOf<Category>(rows);
    if (!first || parentIDOf(first) != parent->getRowID())
        return CategoryPtr();
    if (!parent->getWasFetched())
        parent->fetchFullHierarchy();
    CategoryPtr previous = parent;
    for (const VkDBObjectBasePtr& row : rows) {
        Category* category = tableCast<Category>(row);
        if (!category)
            return CategoryPtr();
        // The parent object is swapped for one with the same ID, which is no edit, so the state is
        // reset before the vendor flag may be changed. In the other order the reset would hide the
        // changed flag from update().
        if (parentIDOf(category) == previous->getRowID()) {
            category->setCategoryParent(previous.data());
            category->setToStateUnChanged();
            // A user category on a vendor path becomes a vendor category.
            if (isVendor && !category->getIsVendor()) {
                category->setIsVendor(true);
                category->update();
            }
        }
        previous = category;
    }
    return previous;
}

// Takes one name per call from the front of the list and descends into the row found for it; the
// caller's list is used up on the way. At the first name without a row it either gives up or
// builds the rest of the path in memory and adds it to newRows.
CategoryPtr VkDBCategoriesTable::findCategoryRecurse(IVkObjectDatabase* db, QStringList& names, qint64 parentId,
                                                     CategoryPtr parent, VkDBObjectList& newRows, bool isVendor,
                                                     bool create, bool unassigned, int depth)
{
    if (parent.isNull())
        return CategoryPtr();
    if (names.isEmpty())
        return parent;
    const VkDBObjectList found = findExisting(parent.data(), db, parentId, names.first().trimmed());
    if (Category* existing = firstOf<Category>(found)) {
        names.removeFirst();
        if (existing->getWasFetched() && parentIDOf(existing) == parent->getRowID()) {
            existing->setCategoryParent(parent.data());
            existing->setToStateUnChanged();
            if (create && isVendor && !existing->getIsVendor()) {
                existing->setIsVendor(true);
                existing->update();
            }
        }
        return findCategoryRecurse(db, names, existing->getRowID(), existing, newRows, isVendor, create, unassigned,
                                   depth - 1);
    }
    // A pure lookup fails as a whole at the first missing name. The deepest category that does
    // exist is not returned.
    if (!create)
        return CategoryPtr();
    // On an unassigned path the first element ("Default") is a vendor category, every
    // later one unassigned and not vendor.
    CategoryPtr previous = parent;
    // Nothing can exist below a row that is not stored yet, so the remaining names need no lookup.
    // The rows are appended parent before child, and that order has to stay, because a child can
    // be stored only after its parent has a row ID.
    while (!names.isEmpty()) {
        CategoryPtr row(new Category);
        row->setDB(db);
        row->setCategoryParent(previous.data());
        row->setCategoryName(names.takeFirst().trimmed());
        row->setNewCount(0);
        // With Default/Unassigned/Foo entirely missing, Default (depth 1) becomes vendor,
        // Unassigned (0) and Foo (-1) become unassigned. If Default existed, the loop starts at
        // depth 0 and gives the other two the same flags. The isVendor argument has no effect on
        // such a path.
        row->setIsUnassigned(unassigned && depth < 1);
        row->setIsVendor((unassigned && depth > 0) || (!unassigned && isVendor));
        newRows << VkDBObjectBasePtr(row.data());
        previous = row;
        --depth;
    }
    return previous;
}

// Finds the child of parentId with this name and returns a list of one row or none. The search
// runs on a clone, so the table passed in keeps its own values. A stub is enough as parent because
// the key needs its ID.
VkDBObjectList VkDBCategoriesTable::findExisting(VkDBCategoriesTable* table, IVkObjectDatabase* db, qint64 parentId,
                                                 QString name)
{
    if (!table || !db)
        return VkDBObjectList();
    requireFindOrCreate(db);
    VkDBObjectBasePtr clone(table->clone());
    Category* candidate = tableCast<Category>(clone);
    candidate->setCategoryParent(stubOf<Category>(parentId, db).data());
    // The setter replaces slashes here as well, so a search for "a/b" finds the row stored as
    // "a-b".
    candidate->setCategoryName(name);
    if (!db->fetchByFindFields(candidate))
        return VkDBObjectList();
    return VkDBObjectList{clone};
}

// Returns the existing child of that name if there is one, else inserts a new one. An existing
// child comes back as it is, even when isVendor is true and it is a user category; findCategory
// with create would turn that one into a vendor category.
CategoryPtr VkDBCategoriesTable::createSubCategory(QString name, bool isVendor)
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return CategoryPtr();
    // The name is put into its stored form first. A name of blanks is rejected, while "/" becomes
    // "-" and is accepted.
    name = name.trimmed();
    name.replace(QLatin1Char('\\'), QLatin1Char('-'));
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (name.isEmpty())
        return CategoryPtr();
    const VkDBObjectList found = findExisting(this, db, getRowID(), name);
    if (!found.isEmpty())
        return CategoryPtr(tableCast<Category>(found.first()));
    // The new row inherits the unassigned flag from this category, and a stub would report the
    // default instead of the stored value.
    if (!getWasFetched())
        fetch();
    CategoryPtr row(new Category);
    row->setDB(db);
    row->setCategoryParent(this);
    row->setCategoryName(name);
    row->setIsVendor(isVendor);
    row->setIsUnassigned(getIsUnassigned());
    row->setNewCount(0);
    return row->insert() ? row : CategoryPtr();
}

// ---- Moving and removing ------------------------------------------------------------

bool VkDBCategoriesTable::addSubCategory(VkDBCategoriesTable* category)
{
    IVkObjectDatabase* db = getDB();
    if (!category || !db || getRowID() == 0 || category->getRowID() <= 1)
        return false;
    CategoryPtr oldParent;
    bool stateChanges = false;
    // Decided from the rows as stored inside the move's transaction: a row held since another
    // object moved it or a relative would carry the wrong count, or close a loop.
    const bool moved = db->runAtomically([&] {
        const CategoryPtr self = storedCopy<Category>(this, db);
        if (self.isNull() || !category->fetch())
            return false;
        oldParent = onDatabase(category->getCategoryParent(), db);
        const qint64 oldParentID = rowIdOf(oldParent.data());
        // The category is already here. Returning true before anything is written keeps the counts
        // from being shifted and treats the repeated call as a success.
        if (oldParentID == getRowID())
            return true;
        // Only the parent column is written, so nothing stale of the moved row goes back.
        if (!storeParentUnlessLoop(db, category, category->getRowID(), getRowID()))
            return false;
        // The subtree's new count moves with it.
        const int count = category->getNewCount();
        // Take /A/X with count 3 moved below /B: A and Root lose 3, then B and Root gain 3, which
        // leaves Root as it was. An old parent ID of 0 means there is no chain to take the count
        // from. A failure in either half makes the whole move fail.
        if (count > 0 && !((oldParentID == 0 || addToNewCounts(db, oldParentID, -count))
                           && addToNewCounts(db, getRowID(), count)))
            return false;
        // The flag differs when the move crosses the border of the unassigned subtree. Then the
        // moved category and its descendants take the flag of the new parent; a move within one
        // side leaves them alone.
        stateChanges = category->getIsUnassigned() != self->getIsUnassigned();
        if (stateChanges)
            category->setUnassignedStateRecurse(self->getIsUnassigned());
        return true;
    });
    if (!moved)
        return false;
    category->setCategoryParent(this);
    category->setToStateUnChanged();
    // The old parent may have lost its last child. It is pruned after a move out of the unassigned
    // subtree; in the other direction it is not unassigned itself, and the check leaves it alone.
    if (stateChanges && !oldParent.isNull())
        oldParent->checkEmptyUnassignedRecurse();
    return true;
}

// The new count and the parent are taken from the stored row before writing, so an object read
// earlier cannot undo a move or a count made since. It follows that these two columns change
// through addSubCategory and addToNewCounts, not through a setter followed by update().
bool VkDBCategoriesTable::update()
{
    return updateKeepingStored<Category>(
        this,
        [this](const Category& stored) {
            d->newCount.value = stored.d->newCount.value;
            keepStoredParent(this, stored, &Category::getCategoryParent, &Category::setCategoryParent);
        },
        [this] { return VkDBObjectBase::update(); });
}

VkDerivedColumns VkDBCategoriesTable::derivedColumns() const
{
    VkDerivedColumns derived;
    // The same two columns that update() takes over from the stored row. Keep both places in step
    // when a column is added to one of them.
    derived.kept = {&d->newCount, &d->parent};
    derived.counts = {&d->newCount};
    return derived;
}

bool VkDBCategoriesTable::removeObj()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0 || getRowID() == 1)
        return false;
    CategoryPtr parent;
    const qint64 rowID = getRowID();
    // The count that leaves the ancestors with this subtree is the stored one, read in the
    // removal's transaction. The row goes first: when the delete fails no count has moved.
    const bool removed = db->runAtomically([&] {
        if (!fetch())
            return false;
        // Parent and count are read before the delete, while the object still describes a stored
        // row. The count is then taken from the parent upwards, as this row no longer exists: with
        // a count of 2 below /A, A and Root lose 2.
        parent = getCategoryParent();
        const int newCount = getNewCount();
        if (!VkDBObjectBase::removeObj())
            return false;
        return newCount <= 0 || parent.isNull() || addToNewCounts(db, parent->getRowID(), -newCount);
    });
    if (!removed) {
        // A delete rolled back with the counts leaves the row stored.
        setRowID(rowID);
        return false;
    }
    // The parent of an unassigned category is told, not pruned: the callers that prune
    // walk upwards after their own removal.
    if (getIsUnassigned() && !parent.isNull())
        VkDBObjectBase::emitCategoryChanged(onDatabase(parent.data(), db)->getCategoryIDPath());
    return true;
}

// ---- Content ------------------------------------------------------------------------

bool VkDBCategoriesTable::markAddNew(bool add)
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return false;
    return addToNewCounts(db, getRowID(), add ? 1 : -1);
}

bool VkDBCategoriesTable::addContent(VkDBContentTable* content, bool isVendor)
{
    return addContentLink(content, isVendor, true);
}

// Leaves out the search for unassigned categories that addContent does after linking. It suits
// callers who know that the content has no unassigned link; otherwise such a link would stay
// beside the real one.
bool VkDBCategoriesTable::addContentKnownAssigned(VkDBContentTable* content, bool isVendor)
{
    return addContentLink(content, isVendor, false);
}

bool VkDBCategoriesTable::addContentLink(VkDBContentTable* content, bool isVendor, bool leaveUnassigned)
{
    IVkObjectDatabase* db = getDB();
    if (!content || !db || getRowID() == 0)
        return false;
    // The unassigned flag decides what follows, so a stub is loaded first. An unassigned category
    // accepts content that has no category yet and refuses the rest.
    if (!getWasFetched() && !fetch())
        return false;
    if (getIsUnassigned() && content->getHasCategories())
        return false;
    // A new item's link and its count land together: a server that dies between them must
    // not leave the chain's counts one off. Whether the item is new is read as stored.
    const bool linked = db->runAtomically([&] {
        bool created = false;
        if (!VkLinkRows::addLink<CategoryLink>(db, content, this, isVendor, &created))
            return false;
        // A link that stood already was counted when it was made.
        return !created || !isStoredNew(db, content) || markAddNew(true);
    });
    if (!linked)
        return false;
    if (leaveUnassigned && !getIsUnassigned()) {
        // Content leaves the unassigned subtree as soon as it has a real category.
        for (const VkDBObjectBasePtr& row : content->getUnassignedCategories()) {
            Category* unassigned = tableCast<Category>(row);
            if (unassigned && unassigned->getRowID() != getRowID())
                unassigned->removeContent(content);
        }
    }
    return true;
}

namespace
{
typedef VkContentRelations::ItemLinks<Category> ItemCategories;

// Decides which route an item takes in addCategoryLinksOfItems. Stubs are loaded for this, and a
// target that cannot be loaded counts as not unassigned.
bool namesUnassigned(const ItemCategories& item)
{
    for (Category* category : item.targets) {
        if (category && (category->getWasFetched() || category->fetch()) && category->getIsUnassigned())
            return true;
    }
    return false;
}

// The item's links one by one, as addContent makes them: whether an unassigned category is
// refused depends on the links before it. Once a link stood, the item has a category, and a
// later unassigned one is refused without asking the database again.
bool addCategoryLinksInOrder(const ItemCategories& item, bool isVendor, bool mayBeUnassigned)
{
    bool complete = true;
    bool hasCategory = false;
    for (Category* category : item.targets) {
        if (!category)
            continue;
        bool linked = false;
        // Targets X (unassigned), Props, Poses: X goes first and sets mayBeUnassigned; Props is
        // then linked through addContent, which drops X's link and clears the flag; Poses can take
        // the cheaper route. With Props before X, X is refused and the result becomes false,
        // though Props stays linked.
        if (!(hasCategory && category->getIsUnassigned()))
            linked = mayBeUnassigned ? category->addContent(item.content, isVendor)
                                     : category->addContentKnownAssigned(item.content, isVendor);
        complete = linked && complete;
        hasCategory = hasCategory || linked;
        if (category->getIsUnassigned())
            mayBeUnassigned = true;
        else if (linked)
            mayBeUnassigned = false;
    }
    return complete;
}

// Moves the new counts of the links this call created to new items, once per category; a
// link that stood already was counted when it was made, and a pair named twice is one link.
bool addNewCountsOfCreatedLinks(IVkObjectDatabase* db, const QList<VkLinkRows::ItemTargets>& requests,
                                const QList<const ItemCategories*>& items,
                                const VkLinkRows::PairOutcomes& outcomes)
{
    // The hash adds up the links per category, and the list keeps the order in which the
    // categories were first met, which a QHash does not. Five new items linked to one category
    // give one update by 5 instead of five by 1.
    QList<qint64> order;
    QHash<qint64, int> added;
    QSet<QPair<qint64, qint64>> counted;
    // Requests, items and outcomes run in parallel: index i is the same item in the three lists,
    // and k the same target in its request and its outcomes. Whoever leaves out an item must leave
    // it out everywhere.
    for (int i = 0; i < requests.size(); ++i) {
        if (!items.at(i)->content->getNewContent())
            continue;
        for (int k = 0; k < requests.at(i).targetIDs.size(); ++k) {
            const qint64 id = requests.at(i).targetIDs.at(k);
            const QPair<qint64, qint64> pair(requests.at(i).contentID, id);
            if (!outcomes.at(i).at(k).created || counted.contains(pair))
                continue;
            counted.insert(pair);
            if (!added.contains(id))
                order << id;
            ++added[id];
        }
    }
    bool complete = true;
    for (qint64 id : order)
        complete = addToNewCounts(db, id, added.value(id)) && complete;
    return complete;
}
} // namespace

// Links many items to their categories. Items that name an unassigned category are handled one by
// one, as there the order of the links matters; the others go into one bulk request. A false
// result means that something was not linked or counted, not that nothing was stored.
bool VkContentRelations::addCategoryLinksOfItems(IVkObjectDatabase* db, const QList<ItemCategories>& items,
                                                 bool isVendor, bool mayBeUnassigned)
{
    if (!db)
        return false;
    bool complete = true;
    QList<const ItemCategories*> bulkItems;
    QList<VkLinkRows::ItemTargets> requests;
    for (const ItemCategories& item : items) {
        // An item without content or without a stored row is passed over and does not make the
        // result false.
        if (!item.content || item.content->getRowID() == 0)
            continue;
        if (namesUnassigned(item)) {
            complete = addCategoryLinksInOrder(item, isVendor, mayBeUnassigned) && complete;
            continue;
        }
        VkLinkRows::ItemTargets request;
        request.contentID = item.content->getRowID();
        for (const Category* category : item.targets) {
            if (category && category->getRowID() != 0)
                request.targetIDs << category->getRowID();
        }
        bulkItems << &item;
        requests << request;
    }
    VkLinkRows::PairOutcomes outcomes;
    bool allLinked = false;
    bool counted = true;
    const auto linkAndCount = [&] {
        allLinked = VkLinkRows::addLinksOfItems<CategoryLink>(db, requests, isVendor, &outcomes);
        counted = addNewCountsOfCreatedLinks(db, requests, bulkItems, outcomes);
        // The result given to the transaction is that of the counting alone. Links that could not
        // be made do not undo the others and show up through allLinked, whereas a failed count
        // rolls back the links together with the counts.
        return counted;
    };
    // New items' links and their counts land together: a server that dies between them must
    // not leave a chain's counts off.
    const bool anyNew = std::any_of(bulkItems.cbegin(), bulkItems.cend(),
                                    [](const ItemCategories* item) { return item->content->getNewContent(); });
    // Without a new item no count changes, so the transaction is spared. After a rollback the
    // outcomes are cleared: the comparison of sizes below then yields false, and no item is taken
    // for linked further down.
    if (!anyNew)
        linkAndCount();
    else if (!db->runAtomically(linkAndCount))
        outcomes.clear();
    complete = allLinked && outcomes.size() == requests.size() && counted && complete;

    // The caller has ruled out unassigned links by passing false, so the query for them is saved.
    if (!mayBeUnassigned)
        return complete;
    // Content leaves the unassigned subtree as soon as it has a real category: the unassigned
    // links of every item that got one are read in one statement.
    QHash<qint64, VkDBContentTable*> linkedItems;
    QList<QVariant> linkedIDs;
    for (int i = 0; i < requests.size(); ++i) {
        const qint64 contentID = requests.at(i).contentID;
        bool linked = false;
        // value(i) gives an empty list when the outcomes were cleared, where at(i) would be out of
        // range. A link reported here leads to a real category, because items naming an unassigned
        // one did not enter the bulk request.
        for (const VkLinkRows::PairOutcome& outcome : outcomes.value(i))
            linked = linked || outcome.linked;
        if (linked && !linkedItems.contains(contentID)) {
            linkedItems.insert(contentID, bulkItems.at(i)->content);
            linkedIDs << QVariant(qlonglong(contentID));
        }
    }
    if (linkedIDs.isEmpty())
        return complete;
    VkDBSelect unassigned;
    unassigned.resultOnlyCol(rowIdName()).getSource().table(tableNameOf<Category>());
    unassigned.getCriteria().equalVal(Category::fldIsUnassigned::staticColumnName(), true);
    VkDBCriteria unassignedLinks;
    unassignedLinks.inStmt(CategoryLink::fldContent::staticColumnName(), linkedIDs)
        .AND()
        .inStmt(CategoryLink::fldCategory::staticColumnName(), unassigned);
    CategoryLink prototype;
    prototype.setDB(db);
    for (const VkDBObjectBasePtr& row : db->select(&prototype, unassignedLinks, VkDBIndex(), -1, 0)) {
        const CategoryLink* link = tableCast<CategoryLink>(row);
        const Category* category = link ? link->getCategory() : nullptr;
        VkDBContentTable* content = link && link->getContent() ? linkedItems.value(link->getContent()->getRowID())
                                                               : nullptr;
        // A stub is enough, since removeContent works from the row ID and reads the rest as
        // stored. It takes the new count along and prunes the category if this was its last
        // content.
        if (category && content)
            stubOf<Category>(category->getRowID(), db)->removeContent(content);
    }
    return complete;
}

// Removes the vendor links of the given items and leaves links made by users. The order is fixed:
// read the links, delete them and lower the counts, then prune unassigned categories that were
// left empty.
bool VkContentRelations::removeVendorCategoryLinksOfItems(IVkObjectDatabase* db, const VkDBObjectList& contents)
{
    QList<QVariant> ids;
    QSet<qint64> newItems;
    for (const VkDBObjectBasePtr& row : contents) {
        const VkDBContentTable* content = tableCast<VkDBContentTable>(row);
        if (!content || content->getRowID() == 0)
            continue;
        ids << QVariant(qlonglong(content->getRowID()));
        if (content->getNewContent())
            newItems.insert(content->getRowID());
    }
    // No stored item means nothing to remove, which counts as success. The return also keeps an
    // empty ID list from reaching the IN condition below.
    if (!db || ids.isEmpty())
        return true;
    CategoryLink prototype;
    prototype.setDB(db);
    VkDBCriteria vendorLinks;
    vendorLinks.inStmt(CategoryLink::fldContent::staticColumnName(), ids)
        .AND()
        .equalVal(CategoryLink::fldIsVendor::staticColumnName(), true);
    // Read before the delete, because afterwards nothing tells which categories lost a link and
    // how many of those links were of new items.
    const VkDBObjectList links = db->select(&prototype, vendorLinks, VkDBIndex(), -1, 0);
    if (links.isEmpty())
        return true;
    QList<qint64> order;
    QHash<qint64, int> removedNew;
    for (const VkDBObjectBasePtr& row : links) {
        const CategoryLink* link = tableCast<CategoryLink>(row);
        const Category* category = link ? link->getCategory() : nullptr;
        const VkDBContentTable* content = link ? link->getContent() : nullptr;
        if (!category || !content)
            continue;
        if (!removedNew.contains(category->getRowID()))
            order << category->getRowID();
        // Adding 0 still creates the entry. A category that loses old items alone is thus listed
        // once in order and is considered for pruning, while its count change of 0 costs no
        // statement.
        removedNew[category->getRowID()] += newItems.contains(content->getRowID()) ? 1 : 0;
    }
    bool counted = true;
    const auto unlinkAndCount = [&] {
        if (!db->deleteByCriteria(&prototype, vendorLinks))
            return false;
        for (qint64 id : order)
            counted = addToNewCounts(db, id, -removedNew.value(id)) && counted;
        return true;
    };
    // New items' links go with their counts, or stay with them.
    if (!(newItems.isEmpty() ? unlinkAndCount() : db->runAtomically(unlinkAndCount)))
        return false;
    // An unassigned category left empty goes, and so do its empty unassigned parents. Which of
    // the categories are unassigned is read in one statement: a product's items name many.
    QList<QVariant> categoryIDs;
    for (qint64 id : order)
        categoryIDs << QVariant(qlonglong(id));
    QSet<qint64> unassigned;
    Category categories;
    categories.setDB(db);
    const VkDBObjectList stored = categoryIDs.isEmpty()
                                      ? VkDBObjectList()
                                      : db->select(&categories, VkDBCriteria().inStmt(rowIdName(), categoryIDs),
                                                   VkDBIndex(), -1, 0);
    for (const VkDBObjectBasePtr& row : stored) {
        const Category* category = tableCast<Category>(row);
        if (category && category->getIsUnassigned())
            unassigned.insert(category->getRowID());
    }
    // An earlier round may already have deleted a category of this list as an empty parent. The
    // walk then finds no stored row and ends, so the order of the IDs does not matter.
    for (qint64 id : order) {
        if (unassigned.contains(id))
            stubOf<Category>(id, db)->checkEmptyUnassignedRecurse();
    }
    return counted;
}

bool VkDBCategoriesTable::addContent(VkDBContentInstanceTable* instance, bool isVendor)
{
    VkDBContentTable* content = contentOfInstance(instance);
    return content && addContent(content, isVendor);
}

// Unlinking what is not linked succeeds, so repeated calls do no harm. With vendorOnly a link made
// by a user is treated as not there: it stays, and the result is true.
bool VkDBCategoriesTable::removeContentWhere(VkDBContentTable* content, bool vendorOnly)
{
    IVkObjectDatabase* db = getDB();
    if (!db || !content)
        return false;
    if (!isLinked<CategoryLink, CategoryLink::fldCategory>(db, content->getRowID(), getRowID(), vendorOnly))
        return true;
    return removeRelationInternal(content);
}

bool VkDBCategoriesTable::removeContent(VkDBContentTable* content)
{
    return removeContentWhere(content, false);
}

bool VkDBCategoriesTable::removeContent(VkDBContentInstanceTable* instance)
{
    VkDBContentTable* content = contentOfInstance(instance);
    return content && removeContent(content);
}

bool VkDBCategoriesTable::removeContentIfVendor(VkDBContentTable* content)
{
    return removeContentWhere(content, true);
}

// Expects a database and a content object, both checked by removeContentWhere. Pruning comes after
// the transaction, when the link is gone and the category can be seen as empty.
bool VkDBCategoriesTable::removeRelationInternal(VkDBContentTable* content)
{
    IVkObjectDatabase* db = getDB();
    // The link and the count it holds go together; whether it holds one is read from the
    // item as stored, before the link goes.
    const bool unlinked = db->runAtomically([&] {
        const bool counted = isStoredNew(db, content);
        return VkLinkRows::removeLink<CategoryLink>(db, content, this) && (!counted || markAddNew(false));
    });
    if (!unlinked)
        return false;
    checkEmptyUnassignedRecurse();
    return true;
}

// ---- The unassigned subtree -----------------------------------------------------------

void VkDBCategoriesTable::removeEmptyUnassignedRecurse(VkDBCategoriesTable* category, bool emitIfKept)
{
    // Decided from the row as stored: a copy may still take a category for unassigned that
    // was moved out of the subtree since. A missing row ends the walk.
    const CategoryPtr stored = category ? storedCopy(category, category->getDB()) : CategoryPtr();
    if (stored.isNull())
        return;
    if (stored->getIsUnassigned() && !stored->getHasContent() && !stored->getHasSubCategories()) {
        // The parent is fetched from the stored row before the removal, since the next step of the
        // walk needs it afterwards.
        const CategoryPtr parent(onDatabase(stored->getCategoryParent(), stored->getDB()));
        if (category->removeObj())
            removeEmptyUnassignedRecurse(parent.data(), true);
    } else if (emitIfKept) {
        VkDBObjectBase::emitCategoryChanged(category->getCategoryIDPath());
    }
}

void VkDBCategoriesTable::checkEmptyUnassignedRecurse()
{
    // False means that a starting category which is kept is not reported: nothing was removed
    // below it by this walk. Parents reached later have lost a child and are reported.
    removeEmptyUnassignedRecurse(this, false);
}

// Writes the flag to this row and its whole subtree in one statement, then reloads this object so
// that it shows the stored value. Names, parents and counts are left alone.
void VkDBCategoriesTable::setUnassignedStateRecurse(bool state)
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return;
    VkDBCriteria condition;
    condition.inStmt(rowIdName(), treeRowIDs(false, getRowID()));
    db->updateByCriteria(fldIsUnassigned::staticColumnName(), state ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                         this, condition);
    fetch();
}

// ---- Category trees for the host -------------------------------------------------------

namespace
{
// Every category of the content items and all their ancestors, vendor categories first.
VkDBSelect buildCategoriesOfContentSelect(const VkDBSelect& contentIDs)
{
    static const Category prototype;
    // Built from the inside out: the content IDs select link rows, those give the category IDs,
    // and the IDs anchor the search for parents. With items in /A/B and /A/C, A and Root are
    // reached twice, and distinct leaves each of them once.
    VkDBSelect categories;
    categories.resultOnlyCol(CategoryLink::fldCategory::staticColumnName()).getSource().table(tableNameOf<CategoryLink>());
    categories.getCriteria().inStmt(CategoryLink::fldContent::staticColumnName(), contentIDs);
    VkDBCriteria anchor;
    anchor.inStmt(rowIdName(), categories);
    VkDBSelect select;
    addWithParentsClause(select, anchor, &prototype, false);
    select.distinct().orderBy(orderOf({{Category::fldIsVendor::staticColumnName(), false},
                                       {Category::fldCategoryParent::staticColumnName(), true},
                                       {Category::fldCategoryName::staticColumnName(), true}}));
    return select;
}

VkDBSelect buildDefaultLoadContentSelect()
{
    // Whether an item belongs here is decided by its type, not by the item: the join keeps content
    // whose type has the default-load flag set.
    const QString& content = tableNameOf<VkDBContentTable>();
    const QString& types = tableNameOf<VkDBTypeTable>();
    VkDBCriteria on;
    on.equalCol(content, VkDBContentTable::fldContentType::staticColumnName(), types, rowIdName())
        .AND()
        .equalVal(types, VkDBTypeTable::fldDefaultLoad::staticColumnName(), true);
    VkDBSelect select;
    select.resultCol(content, rowIdName()).getSource().table(content).table(types, VkDBSource::Join).on(on);
    return buildCategoriesOfContentSelect(select);
}

VkDBObjectList selectCategoryTree(IVkObjectDatabase* db, const VkDBSelect& select)
{
    Category prototype;
    prototype.setDB(db);
    return db->select(&prototype, select, false);
}
} // namespace

// Replaces the parent object of each listed category by the listed row with the same ID, so that
// the result forms one tree of shared objects. A category whose parent is not in the list keeps
// the parent it has. The order of the rows does not matter, as they are indexed by ID first.
void VkDBCategoriesTable::setupParentsInList(VkDBObjectList& rows)
{
    QHash<qint64, Category*> byID;
    for (const VkDBObjectBasePtr& row : rows) {
        if (Category* category = tableCast<Category>(row))
            byID.insert(category->getRowID(), category);
    }
    for (Category* category : byID) {
        if (const Category* parent = category->getCategoryParent()) {
            if (Category* listed = byID.value(parent->getRowID()))
                category->setCategoryParent(listed);
        }
    }
}

VkDBObjectList VkDBCategoriesTable::getDefaultLoadCategories()
{
    IVkObjectDatabase* db = VkDBObjectBase::getObjectDatabase();
    if (!db)
        return VkDBObjectList();
    // Built once and reused, which works because the statement contains no IDs and nothing of a
    // particular database; the database is looked up anew on each call.
    static const VkDBSelect select = buildDefaultLoadContentSelect();
    VkDBObjectList rows = selectCategoryTree(db, select);
    setupParentsInList(rows);
    return rows;
}

VkDBObjectList VkDBCategoriesTable::getCategoriesWithCompatiblityBases(QStringList compatibilityBases,
                                                                       QStringList types)
{
    IVkObjectDatabase* db = VkDBObjectBase::getObjectDatabase();
    if (!db)
        return VkDBObjectList();
    // The same bases and types as the content search resolves, so that the host's tree
    // holds the categories of what such a search finds.
    const QList<QVariant> baseIDs = VkContentSearch::compatibilityBaseIds(compatibilityBases);
    const QList<QVariant> typeIDs = VkContentSearch::typeIds(types);
    // An empty IN list is a server error: a condition without ids is left out instead.
    if (baseIDs.isEmpty() && typeIDs.isEmpty())
        return VkDBObjectList();

    const QString& content = tableNameOf<VkDBContentTable>();
    VkDBSelect ofTypes;
    if (!typeIDs.isEmpty()) {
        ofTypes.resultCol(content, rowIdName()).getSource().table(content);
        ofTypes.getCriteria().inStmt(VkDBContentTable::fldContentType::staticColumnName(), typeIDs);
    }
    // With types alone, the content of these types is used as it is. With bases alone, the content
    // linked to them is. With both, the base links are narrowed to content of the types, so bases
    // {3} and types {7} give items of type 7 linked to base 3. A list that resolves to no ID drops
    // its condition, and the other one decides alone.
    VkDBSelect contentIDs = ofTypes;
    if (!baseIDs.isEmpty()) {
        typedef VkDBContentCompatibilityBaseTable BaseLink;
        VkDBSelect ofBases;
        ofBases.resultOnlyCol(BaseLink::fldContent::staticColumnName()).getSource().table(tableNameOf<BaseLink>());
        ofBases.getCriteria().inStmt(BaseLink::fldCompatibilityBase::staticColumnName(), baseIDs);
        if (!typeIDs.isEmpty())
            ofBases.getCriteria().AND().inStmt(BaseLink::fldContent::staticColumnName(), ofTypes);
        contentIDs = ofBases;
    }
    VkDBObjectList rows = selectCategoryTree(db, buildCategoriesOfContentSelect(contentIDs));
    setupParentsInList(rows);
    return rows;
}
