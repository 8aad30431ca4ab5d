/*
 * Stores a tree of compatibility bases as table rows linked by parent, with Root fixed at row id
 * 1, and turns that tree into paths, listings, moves and content links. A path lookup splits the
 * text into names, walks them down from a Root built in memory, and either lets the database find
 * or create the whole chain in one call or searches level by level and inserts the missing rows at
 * the end. Path answers go the other way: chainBelowRoot climbs the parent links, fetching rows as
 * needed, and the path, id path and descendant checks rest on it. The parent is changed by
 * addSubCompatibilityBase, in a transaction, while update keeps the stored one. Rows must have a
 * database and a row id before most operations do anything.
 */
#include "vkdbcompatibilitybasetable.h"

#include "tables/vkdbcontentrelations.h"
#include "tables/vkdbcontentsearch.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"

// The column values of one row, plus one flag that is no column. Each field is constructed with
// the data block it belongs to.
struct VkDBCompatibilityBaseTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(5), name(this), isFilter(this), isVendor(this), parent(this), lookUp(this) {}

    fldCompatibilityBase name;
    fldIsFilter isFilter;
    fldIsVendor isVendor;
    fldCompatibilityBaseParent parent;
    fldCompatLookUp lookUp;
    // Set by setModifyCreated and kept in memory only. findOrCreateContentFolder reads it to tell
    // a row its call has just created from one that was already stored.
    bool createdByFind = false;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBCompatibilityBaseTable, true)

VkDBCompatibilityBaseTable::VkDBCompatibilityBaseTable(const VkDBCompatibilityBaseTable* other)
    : VkDBCompatibilityBaseTable()
{
    // A null source leaves a default row, the same as the plain constructor gives.
    if (!other)
        return;
    VkTableAccess::copyRowState(d, other->d);
    d->name.value = other->d->name.value;
    d->isFilter.value = other->d->isFilter.value;
    d->isVendor.value = other->d->isVendor.value;
    // The copy gets its own parents: this constructor runs again for each parent linked in memory,
    // so copying Beta below Alpha below Root makes three new objects, and changing the copy's
    // chain leaves the source's alone.
    if (const VkDBCompatibilityBaseTable* parent = other->getCompatibilityBaseParent())
        setCompatibilityBaseParent(new VkDBCompatibilityBaseTable(parent));
}

QVector<VkTableField*> VkDBCompatibilityBaseTable::getMultiColumnUniques()
{
    // A name is unique only below its parent, so /Alpha/Common and /Beta/Common can both exist.
    return {&d->parent, &d->name};
}

QVector<VkTableField*> VkDBCompatibilityBaseTable::findOrFetchKeys()
{
    // findExisting fills exactly these two fields before it asks the database for a match; a
    // change here must be matched there.
    return {&d->parent, &d->name};
}

bool VkDBCompatibilityBaseTable::insertDefaultData(IVkObjectDatabase* db) const
{
    // Root is the one row made without a parent. The rest of the code expects it at row id 1.
    VkDBCompatibilityBaseTable root;
    root.setCompatibilityBase(QStringLiteral("Root"));
    return VkTableAccess::insertRootRow(db, root);
}

VkTableField* VkDBCompatibilityBaseTable::parentField() const
{
    return &d->parent;
}

int VkDBCompatibilityBaseTable::sequenceStart() const
{
    return 10;
}

VkTableField* VkDBCompatibilityBaseTable::listVariantField() const
{
    return &d->name;
}

void VkDBCompatibilityBaseTable::setModifyCreated()
{
    d->createdByFind = true;
}

QString VkDBCompatibilityBaseTable::getCompatibilityBase()
{
    return d->name.value;
}

void VkDBCompatibilityBaseTable::setCompatibilityBase(const QString& name)
{
    VkTableAccess::setValue(this, d->name, name);
}

bool VkDBCompatibilityBaseTable::getIsFilter() const
{
    return d->isFilter.value;
}

void VkDBCompatibilityBaseTable::setIsFilter(const bool& isFilter)
{
    VkTableAccess::setValue(this, d->isFilter, isFilter);
}

bool VkDBCompatibilityBaseTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBCompatibilityBaseTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

VkDBCompatibilityBaseTable* VkDBCompatibilityBaseTable::getCompatibilityBaseParent() const
{
    // A borrowed pointer, which this row's link keeps alive. It is null when no parent is linked,
    // and may be a stub that carries little more than a row id.
    return d->parent.value.data();
}

void VkDBCompatibilityBaseTable::setCompatibilityBaseParent(VkDBCompatibilityBaseTable* parent)
{
    VkTableAccess::setLink(this, d->parent, parent);
}

VkTableField* VkDBCompatibilityBaseTable::getCompatibilityBaseParentField() const
{
    return &d->parent;
}

bool VkDBCompatibilityBaseTable::createdByFind() const
{
    return d->createdByFind;
}

// ---- Helpers -----------------------------------------------------------------------

namespace
{
using namespace VkTreeTableSupport;

typedef VkDBCompatibilityBaseTable Base;
typedef VkCMSSharedPointer<VkDBCompatibilityBaseTable> BasePtr;
typedef VkDBContentCompatibilityBaseTable BaseLink;

// Makes Root without a query, since its id and name are fixed. It is marked unchanged last,
// because setting the name would otherwise leave it looking like a row to be written.
BasePtr rootStub(IVkObjectDatabase* db)
{
    BasePtr root = stubOf<Base>(1, db);
    root->setCompatibilityBase(QStringLiteral("Root"));
    root->setToStateUnChanged();
    return root;
}

qint64 parentIDOf(const Base* base)
{
    return rowIdOf(base->getCompatibilityBaseParent());
}
} // namespace

// ---- Paths --------------------------------------------------------------------------

bool VkDBCompatibilityBaseTable::chainBelowRoot(QList<VkDBCompatibilityBaseTable*>& chain)
{
    // Collects the bases from the top one down to this one, leaving Root out. With Alpha (id 12)
    // below Root and Beta (id 15) below Alpha, Beta answers Alpha, Beta; Root itself answers true
    // with an empty list. After false the list may hold part of a chain and must not be used.
    chain.clear();
    if (!getDB())
        return false;
    Base* current = this;
    while (current->getRowID() != 1) {
        // A row that is not stored, or has no database, cannot be followed up to Root.
        if (current->getRowID() == 0 || !current->getDB())
            return false;
        // One fetch for each level whose parent is not known yet.
        if (!current->getCompatibilityBaseParent() && !current->getWasFetched())
            current->fetch();
        Base* parent = current->getCompatibilityBaseParent();
        if (!parent || chain.contains(current))
            return false;
        // The pointers are borrowed: each base above this one is kept alive by the parent link of
        // the one below it, so the list is good only while those links stand.
        chain.prepend(current);
        current = parent;
    }
    return true;
}

QString VkDBCompatibilityBaseTable::getCompatibilityBasePath()
{
    QList<Base*> chain;
    if (!chainBelowRoot(chain))
        return QString();
    QString path;
    // The separator tells the kind of the base that follows it: a filter Beta below a plain Alpha
    // gives /Alpha#Beta. Root gives an empty string, as does a chain that cannot be followed.
    for (Base* base : chain)
        path += (base->getIsFilter() ? QLatin1Char('#') : QLatin1Char('/')) + base->getCompatibilityBase();
    return path;
}

QList<QVariant> VkDBCompatibilityBaseTable::getCompatibilityBaseIDPath()
{
    QList<Base*> chain;
    if (!chainBelowRoot(chain))
        return QList<QVariant>();
    QList<QVariant> ids;
    // Top base first, so Beta in the example of chainBelowRoot answers 12, 15. Root and a broken
    // chain both answer an empty list.
    for (const Base* base : chain)
        ids << QVariant(qlonglong(base->getRowID()));
    return ids;
}

bool VkDBCompatibilityBaseTable::isChildOfCompatibilityBase(VkDBCompatibilityBaseTable* other)
{
    // A base counts as a child of itself. Root's path is empty, so every other base with an intact
    // chain matches it by its leading separator.
    if (!other)
        return false;
    const QString path = getCompatibilityBasePath();
    const QString otherPath = other->getCompatibilityBasePath();
    // An empty path is Root's or a broken chain's; a broken chain is below nothing.
    if ((path.isEmpty() && getRowID() != 1) || (otherPath.isEmpty() && other->getRowID() != 1))
        return false;
    // Whole names count: /Alpha2 is not below /Alpha.
    return path == otherPath || path.startsWith(otherPath + QLatin1Char('/'))
           || path.startsWith(otherPath + QLatin1Char('#'));
}

// ---- Listings -------------------------------------------------------------------------

VkDBObjectList VkDBCompatibilityBaseTable::getSubCompatibilityBase()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return VkDBObjectList();
    VkDBCriteria condition;
    condition.equalVal(fldCompatibilityBaseParent::staticColumnName(), qlonglong(getRowID()));
    VkDBObjectList rows =
        db->select(this, condition, orderOf({{fldCompatibilityBase::staticColumnName(), true}}), -1, 0);
    for (const VkDBObjectBasePtr& row : rows) {
        row->setDB(db);
        // The rows share this object as their parent, so asking for their paths needs no fetch to
        // learn it.
        if (Base* base = tableCast<Base>(row))
            base->setCompatibilityBaseParent(this);
    }
    return rows;
}

VkDBObjectList VkDBCompatibilityBaseTable::getContent()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return VkDBObjectList();
    return linkedContent<BaseLink, BaseLink::fldCompatibilityBase>(db, getRowID());
}

VkDBObjectList VkDBCompatibilityBaseTable::getContentInstances()
{
    IVkObjectDatabase* db = getDB();
    // Unlike getContent, this answers nothing for Root, whose id is 1.
    if (!db || getRowID() <= 1)
        return VkDBObjectList();
    return linkedContentFiles<BaseLink, BaseLink::fldCompatibilityBase>(db, getRowID());
}

VkDBObjectList VkDBCompatibilityBaseTable::findCompatibilityBaseLike(QString term, bool includeFilters)
{
    IVkObjectDatabase* db = VkDBObjectBase::getObjectDatabase();
    // An empty term would match every name, so it finds nothing instead.
    if (!db || term.isEmpty())
        return VkDBObjectList();
    VkDBCriteria condition;
    if (!includeFilters)
        condition.equalVal(fldIsFilter::staticColumnName(), false).AND();
    // Escaping makes wildcard characters typed in the term match as themselves.
    condition.likeVal(fldCompatibilityBase::staticColumnName(), VkDBObjectBase::escapeSearchTerm(term),
                      VkContentSearch::likeEscape);
    Base prototype;
    prototype.setDB(db);
    return db->select(&prototype, condition, VkDBIndex(), -1, 0);
}

// ---- Finders ----------------------------------------------------------------------------

BasePtr VkDBCompatibilityBaseTable::findCompatibilityBase(IVkObjectDatabase* db, QString path, bool create)
{
    if (!db)
        return BasePtr();
    bool isFilter = false;
    // The path also tells whether its last name is meant as a filter; that matters only when that
    // base is created.
    QStringList names = compatibilityBaseNames(path, &isFilter);
    if (names.isEmpty())
        return BasePtr();
    const BasePtr root = rootStub(db);
    if (create && db->hasExtenstion(IVkObjectDatabase::FindOrCreatePathExtension))
        return findOrCreateContentFolder(db, root, names, isFilter);

    VkDBObjectList newRows;
    // The search starts below row id 1, Root, and uses up the names as it goes. Missing rows are
    // only collected in newRows here.
    const BasePtr found = findCompatibilityBaseRecurse(db, names, 1, root, newRows, isFilter, create);
    // The base found may itself be one of the collected rows, so it is handed out only when their
    // insertion succeeded.
    return insertCreatedRows(db, newRows) ? found : BasePtr();
}

BasePtr VkDBCompatibilityBaseTable::findCompatibilityBase(QString path, bool create)
{
    IVkObjectDatabase* db = getDB();
    return db ? findCompatibilityBase(db, path, create) : BasePtr();
}

BasePtr VkDBCompatibilityBaseTable::findOrCreateContentFolder(IVkObjectDatabase* db, BasePtr parent, QStringList names,
                                                              bool lastIsFilter)
{
    if (!db || parent.isNull() || names.isEmpty())
        return BasePtr();
    const QString call
        = findOrCreatePathCall(parent->getTableName(), QStringLiteral("FALSE, FALSE, %1").arg(parent->getRowID()),
                               names, parent->d->name.sqlTypeName());
    if (call.isEmpty())
        return BasePtr();
    VkDBSelect select;
    select.getSource().selectExpression(call);
    const VkDBObjectList rows = db->modifyingSelect(parent.data(), select, true);

    const Base* first = firstOf<Base>(rows);
    // The answer must start directly below the given parent; otherwise it is not the chain asked
    // for. An empty answer ends here too.
    if (!first || parentIDOf(first) != parent->getRowID())
        return BasePtr();
    BasePtr previous = parent;
    for (const VkDBObjectBasePtr& row : rows) {
        Base* base = tableCast<Base>(row);
        if (!base)
            return BasePtr();
        // Replaces the parent link by the object already at hand, so the result carries one
        // connected chain in memory. Linking is no change to the row, hence the unchanged mark.
        if (parentIDOf(base) == previous->getRowID()) {
            base->setCompatibilityBaseParent(previous.data());
            base->setToStateUnChanged();
        }
        previous = base;
    }
    // Only a base this call created becomes the filter; an existing base stays what it is.
    if (lastIsFilter && !previous->getIsFilter() && previous->createdByFind()) {
        previous->setIsFilter(true);
        if (!previous->update())
            return BasePtr();
    }
    return previous;
}

BasePtr VkDBCompatibilityBaseTable::findCompatibilityBaseRecurse(IVkObjectDatabase* db, QStringList& names,
                                                                 qint64 parentId, BasePtr parent,
                                                                 VkDBObjectList& newRows, bool isFilter, bool create)
{
    if (parent.isNull())
        return BasePtr();
    if (names.isEmpty())
        return parent;
    // Takes one level per call. For Alpha, Beta, Gamma with only Alpha stored, the first call
    // finds Alpha and goes on below its id with Beta, Gamma; the second finds no Beta and builds
    // both remaining rows without further queries, since nothing can be stored below a missing
    // base.
    const VkDBObjectList found = findExisting(parent.data(), db, parentId, names.first().trimmed());
    if (Base* existing = firstOf<Base>(found)) {
        names.removeFirst();
        if (existing->getWasFetched() && parentIDOf(existing) == parent->getRowID()) {
            existing->setCompatibilityBaseParent(parent.data());
            existing->setToStateUnChanged();
        }
        return findCompatibilityBaseRecurse(db, names, existing->getRowID(), existing, newRows, isFilter, create);
    }
    if (!create)
        return BasePtr();
    BasePtr previous = parent;
    while (!names.isEmpty()) {
        BasePtr row(new Base);
        row->setDB(db);
        row->setCompatibilityBaseParent(previous.data());
        row->setCompatibilityBase(names.takeFirst().trimmed());
        // Parents enter the list before their children, whose rows need the parent's id when they
        // are stored.
        newRows << VkDBObjectBasePtr(row.data());
        previous = row;
    }
    // Reached only when the last name was created, so an existing base is never turned into a
    // filter.
    if (isFilter)
        previous->setIsFilter(true);
    return previous;
}

VkDBObjectList VkDBCompatibilityBaseTable::findExisting(VkDBCompatibilityBaseTable* table, IVkObjectDatabase* db,
                                                        qint64 parentId, QString name)
{
    if (!table || !db)
        return VkDBObjectList();
    requireFindOrCreate(db);
    // The search fills a clone, so the row it was called with keeps its own parent and name.
    VkDBObjectBasePtr clone(table->clone());
    Base* candidate = tableCast<Base>(clone);
    // A stub with the id is enough, as the lookup needs only the parent's row id.
    candidate->setCompatibilityBaseParent(stubOf<Base>(parentId, db).data());
    candidate->setCompatibilityBase(name);
    if (!db->fetchByFindFields(candidate))
        return VkDBObjectList();
    return VkDBObjectList{clone};
}

BasePtr VkDBCompatibilityBaseTable::createSubCompatibilityBase(QString name, bool isFilter)
{
    IVkObjectDatabase* db = getDB();
    name = name.trimmed();
    if (!db || getRowID() == 0 || name.isEmpty())
        return BasePtr();
    const VkDBObjectList found = findExisting(this, db, getRowID(), name);
    // An existing base is returned as it is stored; isFilter applies only to a new one.
    if (!found.isEmpty())
        return BasePtr(tableCast<Base>(found.first()));
    BasePtr row(new Base);
    row->setDB(db);
    row->setCompatibilityBaseParent(this);
    row->setCompatibilityBase(name);
    row->setIsFilter(isFilter);
    return row->insert() ? row : BasePtr();
}

// ---- Moving and removing ------------------------------------------------------------------

bool VkDBCompatibilityBaseTable::addSubCompatibilityBase(VkDBCompatibilityBaseTable* base)
{
    IVkObjectDatabase* db = getDB();
    // Root and bases not yet stored cannot be moved, and nothing can be moved below a base that is
    // not stored.
    if (!base || !db || getRowID() == 0 || base->getRowID() <= 1)
        return false;
    // Decided from the rows as stored inside the move's transaction: a base held since another
    // object moved it or a relative could otherwise close a loop. Only the parent column is
    // written, so nothing stale of a stub goes back.
    const bool moved = db->runAtomically([&] {
        const BasePtr stored = storedCopy(base, db);
        if (stored.isNull())
            return false;
        // A base that already hangs here counts as moved without a write.
        return parentIDOf(stored.data()) == getRowID()
               || storeParentUnlessLoop(db, base, base->getRowID(), getRowID());
    });
    if (!moved)
        return false;
    // A stub learns its values, which its path needs once it has a parent in memory.
    const bool wasFetched = base->getWasFetched() || base->fetch();
    base->setCompatibilityBaseParent(this);
    if (wasFetched)
        base->setToStateUnChanged();
    return true;
}

bool VkDBCompatibilityBaseTable::update()
{
    return updateKeepingStored<Base>(
        this,
        [this](const Base& stored) {
            // A parent set only in memory is not written by an update; moving a base takes
            // addSubCompatibilityBase, which checks for loops.
            keepStoredParent(this, stored, &Base::getCompatibilityBaseParent, &Base::setCompatibilityBaseParent);
        },
        [this] { return VkDBObjectBase::update(); });
}

VkDerivedColumns VkDBCompatibilityBaseTable::derivedColumns() const
{
    VkDerivedColumns derived;
    derived.kept = {&d->parent};
    return derived;
}

bool VkDBCompatibilityBaseTable::removeObj()
{
    if (!getDB() || getRowID() == 0 || getRowID() == 1)
        return false;
    // The cascading links take the subtree, its content links and its scene ids with it.
    return VkDBObjectBase::removeObj();
}

// ---- Content --------------------------------------------------------------------------------

bool VkDBCompatibilityBaseTable::addContent(VkDBContentTable* content, bool isVendor)
{
    if (!getDB() || !content || getRowID() == 0)
        return false;
    // A stub does not know whether it is a filter until it is read.
    if (!getWasFetched() && !fetch())
        return false;
    // Content of a filter also belongs to the base it filters, so the call climbs until it reaches
    // a base that is no filter. Adding to /Alpha#Beta#Gamma links Alpha, then Beta, then Gamma. If
    // a link above fails, this base is not linked.
    if (getIsFilter()) {
        Base* parent = getCompatibilityBaseParent();
        if (!parent || parent->getRowID() == 0 || !parent->addContent(content, isVendor))
            return false;
    }
    return VkContentRelations::addCompatibilityBaseLink(content, this, isVendor);
}

bool VkDBCompatibilityBaseTable::addContent(VkDBContentInstanceTable* instance, bool isVendor)
{
    VkDBContentTable* content = contentOfInstance(instance);
    return content && addContent(content, isVendor);
}

bool VkDBCompatibilityBaseTable::removeContent(VkDBContentTable* content)
{
    // Passes on this base alone and does not climb as addContent does, so links that adding to a
    // filter made on its parents are not asked to go.
    return VkContentRelations::removeCompatibilityBaseLink(content, this);
}

bool VkDBCompatibilityBaseTable::removeContent(VkDBContentInstanceTable* instance)
{
    VkDBContentTable* content = contentOfInstance(instance);
    return content && removeContent(content);
}

bool VkDBCompatibilityBaseTable::contentRelation(VkDBContentTable* content)
{
    IVkObjectDatabase* db = getDB();
    if (!db || !content)
        return false;
    return isLinked<BaseLink, BaseLink::fldCompatibilityBase>(db, content->getRowID(), getRowID());
}
