#include "vkdbcontentfolderstable.h"

#include "core/vksqlquoting.h"
#include "core/vkstorabletext.h"
#include "tables/vkdbcontentfiles.h"
#include "tables/vkdbcontentfolderscache.h"
#include "tables/vkdbtreeselects.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"

#include <QSet>

// Names the row that stands for a base path's own directory. The path getters leave it out, so the
// chain "<base_folder>", "a", "b" has the relative path "a/b".
const QString VkDBContentFoldersTable::s_baseFolderName = QStringLiteral("<base_folder>");

struct VkDBContentFoldersTable::Data : public VkDBObjectBaseData
{
    // The 5 counts the table fields only; createdByFind is plain memory state and is not stored
    // with the row.
    Data()
        : VkDBObjectBaseData(5), basePathID(this), newCount(this), name(this), parent(this), lookUp(this)
    {
    }

    fldBasePathID basePathID;
    fldNewCount newCount;
    fldContentFolderName name;
    fldContentFolderParent parent;
    fldContentFolderLookUp lookUp;
    bool createdByFind = false;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBContentFoldersTable, false)

VkDBContentFoldersTable::VkDBContentFoldersTable(const VkDBContentFoldersTable* other)
    : VkDBContentFoldersTable()
{
    // The delegated constructor has already built an empty row, so a null source simply yields
    // that.
    if (!other)
        return;
    VkTableAccess::copyRowState(d, other->d);
    d->basePathID.value = other->d->basePathID.value;
    d->newCount.value = other->d->newCount.value;
    d->name.value = other->d->name.value;
    d->createdByFind = other->d->createdByFind;
    // Recurses up the chain, so the copy gets ancestors of its own and shares none with the
    // source. It ends at a folder without a parent, which requires a chain without loops.
    if (const VkDBContentFoldersTable* parent = other->getContentFolderParent())
        setContentFolderParent(new VkDBContentFoldersTable(parent));
}

// The base path id has to be part of the unique: the base folders of two base paths, say 3 and 7,
// both sit under Root with the same name and differ in nothing else.
QVector<VkTableField*> VkDBContentFoldersTable::getMultiColumnUniques()
{
    return {&d->parent, &d->name, &d->basePathID};
}

QVector<VkTableField*> VkDBContentFoldersTable::findOrFetchKeys()
{
    return {&d->parent, &d->name, &d->basePathID};
}

// Root gets neither a parent nor a base path. The rest of the code recognises it by rootRowID, not
// by its name.
bool VkDBContentFoldersTable::insertDefaultData(IVkObjectDatabase* db) const
{
    VkDBContentFoldersTable root;
    root.setContentFolderName(QStringLiteral("Root"));
    root.setNewCount(0);
    return VkTableAccess::insertRootRow(db, root);
}

VkTableField* VkDBContentFoldersTable::parentField() const
{
    return &d->parent;
}

// Only the first folder of a chain carries the base path id; findContentFolderRecurse gives the
// folders below it 0.
VkTableField* VkDBContentFoldersTable::pathRootOnlyField() const
{
    return &d->basePathID;
}

int VkDBContentFoldersTable::sequenceStart() const
{
    return 10;
}

VkTableField* VkDBContentFoldersTable::listVariantField() const
{
    return &d->name;
}

// The flag lives in memory only. The copy constructor carries it along, while copyCachedValues
// leaves it as it is.
void VkDBContentFoldersTable::setModifyCreated()
{
    d->createdByFind = true;
}

void VkDBContentFoldersTable::clearCache()
{
    vkContentFolderCacheClear();
}

namespace
{
using namespace VkTreeTableSupport;

// Row id 0 means a folder that is not stored yet, so a test for ids up to this value rules out
// both Root and unstored folders.
const qint64 rootRowID = 1;

const QString& rootName()
{
    static const QString name = QStringLiteral("Root");
    return name;
}

// Appended to a folder path before the host splits it, so that the host resolves the
// folder itself rather than taking its last segment for a file name.
const QString& folderMarker()
{
    // The leading slash makes the marker a segment of its own; findContentFolder cuts it off again
    // with mid(1) to recognise a path that is exactly a base directory.
    static const QString marker = QStringLiteral("/<<~?|?~>>");
    return marker;
}

// The segments of a folder path: separators of either kind, blanks around names and empty
// parts dropped. With keepRoot an absolute Linux path keeps its leading "/" on its first
// segment, so that the chain answers the path as the host gave it.
QStringList pathSegments(const QString& path, bool keepRoot)
{
    const bool rooted = keepRoot && path.trimmed().startsWith(QLatin1Char('/'));
    QStringList segments = pathNames(path);
    // With keepRoot "/srv/media" becomes "/srv", "media"; without it the first segment is "srv". A
    // bare "/" leaves no segment to carry the slash and so answers an empty list.
    if (rooted && !segments.isEmpty())
        segments.first().prepend(QLatin1Char('/'));
    return segments;
}

VkDBContentFoldersTablePtr rootStub(IVkObjectDatabase* db)
{
    VkDBContentFoldersTablePtr root(new VkDBContentFoldersTable);
    root->setDB(db);
    root->setRowID(rootRowID);
    root->setContentFolderName(rootName());
    root->setToStateUnChanged();
    return root;
}

qint64 parentIDOf(const VkDBContentFoldersTable* folder)
{
    return rowIdOf(folder->getContentFolderParent());
}

VkDBContentFoldersTablePtr folderOf(const VkDBObjectBasePtr& row)
{
    return VkDBContentFoldersTablePtr(tableCast<VkDBContentFoldersTable>(row));
}

// The chain below Root of a folder given by base path and relative path: the id of the base
// path (created when asked; 0 for an unmapped chain) for its top folder, and the names.
// False when it names no folder.
bool chainOf(const VkContentFiles::FolderPath& folder, bool create, qint64& basePathID, QStringList& names)
{
    basePathID = 0;
    if (folder.relativePath.isEmpty()) {
        // No base path contains the folder: its whole path becomes an unmapped chain.
        names = pathSegments(folder.basePath, true);
    } else {
        basePathID = VkDBObjectBase::findBasePathID(folder.basePath, create);
        if (basePathID == 0)
            return false;
        names = pathSegments(folder.relativePath, false);
        if (names.isEmpty() || names.first() != VkDBContentFoldersTable::s_baseFolderName)
            names.prepend(VkDBContentFoldersTable::s_baseFolderName);
    }
    return !names.isEmpty();
}
} // namespace

// ---- Folder cache ------------------------------------------------------------------

void VkDBContentFoldersTable::copyCachedValues(const VkDBContentFoldersTable* cached)
{
    // Fills this row from a cached one of the same row id, so the id itself is not copied. The
    // values are assigned directly instead of through the setters, because they come from the
    // database and are no edits. On a cache hit this runs under the cache lock, so nothing in here
    // may call a cache function.
    d->newCount.value = cached->d->newCount.value;
    d->name.value = cached->d->name.value;
    d->basePathID.value = cached->d->basePathID.value;
    // The cached rows are never handed out: this row gets its own copy of the chain.
    const VkDBContentFoldersTable* parent = cached->getContentFolderParent();
    d->parent.value = parent ? new VkDBContentFoldersTable(parent) : nullptr;
    d->fetched = true;
}

// Loads this folder together with its ancestors, from the cache or else with one query, and leaves
// the parent links set up to the top. False means there is no database, the folder is not stored,
// or its own row did not come back.
bool VkDBContentFoldersTable::fetchFullHierarchy()
{
    IVkObjectDatabase* db = getDB();
    const qint64 id = getRowID();
    if (!db || id == 0)
        return false;
    // Nothing is read for Root: it has no ancestors, and the path walks stop at it by its id.
    if (id == rootRowID)
        return true;
    // Read before the database is asked: a write that clears the cache meanwhile keeps
    // what this call reads out of the cache.
    const quint64 generation = vkContentFolderCacheGeneration();
    // The static_cast relies on the cache holding folder rows and nothing else.
    if (vkContentFolderCacheLookup(id, [this](VkDBObjectBase* cached) {
            copyCachedValues(static_cast<const VkDBContentFoldersTable*>(cached));
        }))
        return true;

    VkDBObjectList rows;
    // Both branches ask for the same ancestors; the second serves databases without a hierarchical
    // fetch of their own. The order of the rows does not matter, as they are linked by id below.
    if (db->hasExtenstion(IVkObjectDatabase::HierarchicalFetchExtension)) {
        rows = db->fetchHierarchical(this, IVkObjectDatabase::ToParents, true);
    } else {
        VkDBSelect select;
        select.getSource().valentinaHierchical(VkDBSource::Ancestors, QString::number(id), d->parent.linkName());
        rows = db->select(this, select, false);
    }
    // The map borrows its pointers from rows, which therefore has to stay alive until the chain is
    // built.
    QHash<qint64, VkDBContentFoldersTable*> byID;
    for (const VkDBObjectBasePtr& row : rows) {
        if (VkDBContentFoldersTable* folder = tableCast<VkDBContentFoldersTable>(row))
            byID.insert(folder->getRowID(), folder);
    }
    VkDBContentFoldersTable* own = byID.value(id);
    if (!own)
        return false;

    // Link the rows read into one chain; a parent missing from the result stays a stub,
    // and a loop in stored links ends the chain where it closes.
    VkDBObjectList chain;
    QSet<qint64> seen;
    // For folder 42 under 17 under Root the chain becomes 42, 17 and, if the result holds it, 1.
    // Were 17 to name 42 as its parent, 42 would already be in seen and the chain would end at 17.
    for (VkDBContentFoldersTable* current = own; current;) {
        chain << VkDBObjectBasePtr(current);
        seen.insert(current->getRowID());
        if (current->getRowID() == rootRowID)
            break;
        const qint64 parentID = parentIDOf(current);
        VkDBContentFoldersTable* parent = seen.contains(parentID) ? nullptr : byID.value(parentID);
        if (!parent)
            break;
        current->d->parent.value = parent;
        current = parent;
    }
    // This row takes a copy of its own before the rows go into the shared cache, where other
    // threads can read them.
    copyCachedValues(own);
    // Caches the ancestors too, each under its own id, so a later walk from one of them needs no
    // query. A refused insert does not matter here, because this row already has its values.
    vkContentFolderCacheInsert(chain, generation);
    return true;
}

// ---- Tree --------------------------------------------------------------------------

namespace
{
// Replaces the parent that came with each row by the given object, so that the children share one
// loaded parent and a walk up from them continues there. Resetting the state afterwards keeps the
// new link from counting as a change of the stored row.
VkDBObjectList adoptedBy(VkDBContentFoldersTable* parent, const VkDBObjectList& rows)
{
    for (const VkDBObjectBasePtr& row : rows) {
        if (VkDBContentFoldersTable* folder = tableCast<VkDBContentFoldersTable>(row)) {
            folder->setDB(parent->getDB());
            folder->setContentFolderParent(parent);
            folder->setToStateUnChanged();
        }
    }
    return rows;
}
} // namespace

// Answers the direct children sorted by name, or an empty list for a folder that is not stored or
// has no database.
VkDBObjectList VkDBContentFoldersTable::getSubContentFolders()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return VkDBObjectList();
    const VkDBCriteria condition = VkDBCriteria().equalVal(d->parent.columnName(), qlonglong(getRowID()));
    return adoptedBy(this, db->select(this, condition, ascending(QString(), {d->name.columnName()}), 0, 0));
}

// Spares the database the sorting; the migration and the merge use it, as they visit the children
// in whatever order they come.
VkDBObjectList VkDBContentFoldersTable::getUnsortedSubContentFolders()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return VkDBObjectList();
    return adoptedBy(this, db->select(this, &d->parent, QVariant(qlonglong(getRowID()))));
}

VkDBObjectList VkDBContentFoldersTable::getContentInstances()
{
    IVkObjectDatabase* db = getDB();
    // Root is answered without a query, since files belong to the folders below it.
    if (!db || getRowID() == 0 || getRowID() == rootRowID)
        return VkDBObjectList();
    // The prototype is no row of its own: it tells the select which table to read and supplies the
    // name of the folder column.
    VkDBContentInstanceTable prototype;
    prototype.setDB(db);
    const VkDBCriteria condition
        = VkDBCriteria().equalVal(prototype.getContentFolderField()->columnName(), qlonglong(getRowID()));
    return db->select(&prototype, condition,
                      ascending(QString(), {VkDBContentInstanceTable::fldFilename::staticColumnName()}), 0, 0);
}

VkDBObjectList VkDBContentFoldersTable::getUnsortedContentInstances()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0 || getRowID() == rootRowID)
        return VkDBObjectList();
    VkDBContentInstanceTable prototype;
    prototype.setDB(db);
    return db->select(&prototype, prototype.getContentFolderField(), QVariant(qlonglong(getRowID())));
}

// ---- Paths -------------------------------------------------------------------------

bool VkDBContentFoldersTable::loadAncestors(QList<VkDBContentFoldersTable*>& chain)
{
    // Bottom up, Root left out. A folder not yet stored is taken as it is in memory; a
    // stored one is loaded when it was not. The walk must end at Root: a folder without
    // parent, one that cannot be read, or a loop in the links answers false.
    QSet<qint64> seen;
    // The pointers put into the chain are borrowed from the parent links, so they hold only as
    // long as this folder keeps its ancestors. For Root itself the answer is true with an empty
    // chain, and after a false answer the chain may be partly filled.
    for (VkDBContentFoldersTable* folder = this; folder; folder = folder->getContentFolderParent()) {
        const qint64 id = folder->getRowID();
        if (id == rootRowID)
            return true;
        if (id != 0) {
            if (seen.contains(id))
                return false;
            seen.insert(id);
            // Has to happen before the loop steps on, because the load is what sets the parent
            // link followed next.
            if (!folder->getWasFetched() && !folder->fetchFullHierarchy())
                return false;
        }
        chain << folder;
    }
    return false;
}

// Answers the path relative to the base path, or the whole path for an unmapped chain. An empty
// string has several meanings: Root, a base folder, or a walk that failed. Callers that must tell
// them apart also look at the folder's name.
QString VkDBContentFoldersTable::getContentFolderPath()
{
    if (!getDB() || getRowID() == 0 || getRowID() == rootRowID)
        return QString();
    QList<VkDBContentFoldersTable*> chain;
    if (!loadAncestors(chain))
        return QString();
    QStringList names;
    // The chain runs bottom up, so it is read backwards: "b", "a", "<base_folder>" gives "a/b".
    for (int i = chain.size() - 1; i >= 0; --i) {
        if (chain.at(i)->d->name.value != s_baseFolderName)
            names << chain.at(i)->d->name.value;
    }
    return names.join(QLatin1Char('/'));
}

QString VkDBContentFoldersTable::getFullPath()
{
    QList<VkDBContentFoldersTable*> chain;
    if (!loadAncestors(chain))
        return QString();
    // Only Root has no chain below it: a top folder without a base path, it answers its name.
    if (chain.isEmpty())
        return rootName();
    const VkDBContentFoldersTable* top = chain.last();
    QString path = top->d->name.value;
    if (top->d->basePathID.value != 0 || path == s_baseFolderName) {
        // A base path's chain: its path is the base path's, which the registry knows;
        // without it there is no true absolute path to answer.
        path = getBasePath(top->d->basePathID.value);
        if (path.isEmpty())
            return QString();
        if (top->d->name.value != s_baseFolderName)
            path += QLatin1Char('/') + top->d->name.value;
    }
    for (int i = chain.size() - 2; i >= 0; --i) {
        if (chain.at(i)->d->name.value != s_baseFolderName)
            path += QLatin1Char('/') + chain.at(i)->d->name.value;
    }
    return path;
}

// Lists the ids top down after a fixed first element, for example "ContentFolders", 12, 15. Root
// answers that first element alone, while a failed walk answers an empty list, so the two can be
// told apart.
QList<QVariant> VkDBContentFoldersTable::getContentFolderIDPath()
{
    if (!getDB() || getRowID() == 0)
        return QList<QVariant>();
    QList<QVariant> path;
    path << QStringLiteral("ContentFolders");
    if (getRowID() == rootRowID)
        return path;
    QList<VkDBContentFoldersTable*> chain;
    if (!loadAncestors(chain))
        return QList<QVariant>();
    for (int i = chain.size() - 1; i >= 0; --i)
        path << QVariant(qlonglong(chain.at(i)->getRowID()));
    return path;
}

// The id sits at the top of the chain, so a folder deep below has to be walked up to find it. The
// answer 0 stands for an unmapped chain as well as for a walk that failed.
qint64 VkDBContentFoldersTable::getRootBasePathID()
{
    if (!getDB() || getRowID() == 0 || getRowID() == rootRowID)
        return 0;
    QList<VkDBContentFoldersTable*> chain;
    if (!loadAncestors(chain))
        return 0;
    for (const VkDBContentFoldersTable* folder : chain) {
        if (folder->d->basePathID.value != 0)
            return folder->d->basePathID.value;
    }
    return 0;
}

// Tells whether this folder lies in the tree of the given one, which includes being that folder
// itself. Root contains every folder. Otherwise both must belong to the same base path, since
// relative paths from two base paths can be equal without meaning the same directory.
bool VkDBContentFoldersTable::isChildOfContentFolder(VkDBContentFoldersTable* folder)
{
    if (!folder)
        return false;
    if (folder->getRowID() == rootRowID || (folder->getRowID() != 0 && folder->getRowID() == getRowID()))
        return true;
    if (getRootBasePathID() != folder->getRootBasePathID())
        return false;
    const QString path = getContentFolderPath();
    const QString other = folder->getContentFolderPath();
    // A base folder has an empty path and contains whatever shares its base path. An empty path
    // for another reason must not match, or it would count as the prefix of everything.
    if (other.isEmpty())
        return folder->getContentFolderName() == s_baseFolderName;
    // The added slash keeps "music2" from passing as a child of "music", while "music/live" does.
    return path == other || path.startsWith(other + QLatin1Char('/'));
}

// ---- Finding and creating ----------------------------------------------------------

VkDBObjectList VkDBContentFoldersTable::findExisting(VkDBContentFoldersTable* folder, IVkObjectDatabase* db,
                                                     qint64 basePathID, qint64 parentID, const QString& name)
{
    // Looks for one folder by parent, name and base path, the keys of findOrFetchKeys, and answers
    // a list of one row or none. The search runs on a clone, so the folder passed in stays
    // unchanged. The row found has a mere stub as its parent, which is why callers link the real
    // parent object afterwards.
    if (!folder || !db)
        return VkDBObjectList();
    requireFindOrCreate(db);
    VkDBContentFoldersTablePtr found(static_cast<VkDBContentFoldersTable*>(folder->clone()));
    found->setDB(db);
    found->setContentFolderParent(stubOf<VkDBContentFoldersTable>(parentID, db).data());
    found->setContentFolderName(name);
    found->setBasePathID(basePathID);
    if (!db->fetchByFindFields(found.data()))
        return VkDBObjectList();
    return VkDBObjectList() << VkDBObjectBasePtr(found.data());
}

// Answers the existing child of that name, or inserts a new one. The result is null for a blank
// name, a folder that is not stored, or a failed insert.
VkDBContentFoldersTablePtr VkDBContentFoldersTable::createSubContentFolder(const QString& name)
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0 || name.trimmed().isEmpty())
        return VkDBContentFoldersTablePtr();
    if (!getWasFetched())
        fetch();
    // Searches with base path 0, because a folder below another one carries no base path id of its
    // own.
    const VkDBObjectList found = findExisting(this, db, 0, getRowID(), name);
    if (!found.isEmpty()) {
        VkDBContentFoldersTablePtr folder = folderOf(found.first());
        // Exchanges the stub for this object, so that path walks from the child go on through the
        // ancestors loaded here.
        folder->setContentFolderParent(this);
        folder->setToStateUnChanged();
        return folder;
    }
    VkDBContentFoldersTablePtr folder(new VkDBContentFoldersTable);
    folder->setDB(db);
    folder->setBasePathID(0);
    folder->setContentFolderParent(this);
    folder->setContentFolderName(name);
    folder->setNewCount(0);
    return folder->insert() ? folder : VkDBContentFoldersTablePtr();
}

VkDBContentFoldersTablePtr VkDBContentFoldersTable::findOrCreateContentFolder(IVkObjectDatabase* db,
                                                                              const VkDBContentFoldersTablePtr& parent,
                                                                              const QStringList& names,
                                                                              qint64 basePathID)
{
    if (!db || parent.isNull() || parent->getRowID() == 0 || names.isEmpty())
        return VkDBContentFoldersTablePtr();
    const QString basePath = basePathID ? QString::number(basePathID) : QStringLiteral("NULL");
    const QString arguments = QStringLiteral("%1, 0, %2").arg(basePath).arg(parent->getRowID());
    const QString call = findOrCreatePathCall(parent->getTableName(), arguments, names, parent->d->name.sqlTypeName());
    if (call.isEmpty())
        return VkDBContentFoldersTablePtr();
    VkDBSelect select;
    select.getSource().selectExpression(call);
    const VkDBObjectList rows = db->modifyingSelect(parent.data(), select, true);
    if (rows.isEmpty())
        return VkDBContentFoldersTablePtr();

    VkDBContentFoldersTablePtr previous = parent;
    if (!parent->getWasFetched())
        parent->fetchFullHierarchy();
    for (const VkDBObjectBasePtr& row : rows) {
        VkDBContentFoldersTablePtr folder = folderOf(row);
        // The function answers the chain top down; anything else is no chain of ours.
        if (folder.isNull() || parentIDOf(folder.data()) != previous->getRowID())
            return VkDBContentFoldersTablePtr();
        folder->setDB(db);
        folder->setContentFolderParent(previous.data());
        folder->setToStateUnChanged();
        previous = folder;
    }
    return previous;
}

VkDBContentFoldersTablePtr VkDBContentFoldersTable::findContentFolderRecurse(IVkObjectDatabase* db,
                                                                             QStringList& names, qint64 parentID,
                                                                             qint64 basePathID,
                                                                             const VkDBContentFoldersTablePtr& parent,
                                                                             VkDBObjectList& created, bool create)
{
    // Takes one name off the list per level, so the caller's list shrinks, and an empty list means
    // the parent reached is the folder sought. New folders are only collected in created;
    // findContentFolder inserts them afterwards in one go.
    if (names.isEmpty())
        return parent;
    const VkDBObjectList found = findExisting(parent.data(), db, basePathID, parentID, names.first());
    if (!found.isEmpty()) {
        names.removeFirst();
        VkDBContentFoldersTablePtr folder = folderOf(found.first());
        // The real parent is linked only when the row read names the same parent id, so a row that
        // disagrees keeps the link it came with.
        if (folder->getWasFetched() && parentIDOf(folder.data()) == parent->getRowID()) {
            folder->setContentFolderParent(parent.data());
            folder->setToStateUnChanged();
        }
        // The levels below are searched with base path 0, since the id belongs to the first folder
        // alone.
        return findContentFolderRecurse(db, names, folder->getRowID(), 0, folder, created, create);
    }
    if (!create)
        return VkDBContentFoldersTablePtr();
    // Once a name is missing nothing below it can exist, so the remaining names become new folders
    // without further queries. They are collected parents first, as a child needs the row id of
    // its parent to be stored.
    VkDBContentFoldersTablePtr previous = parent;
    bool first = true;
    while (!names.isEmpty()) {
        VkDBContentFoldersTablePtr folder(new VkDBContentFoldersTable);
        folder->setDB(db);
        folder->setContentFolderParent(previous.data());
        folder->setContentFolderName(names.takeFirst());
        folder->setNewCount(0);
        // For base path 3 and the names "<base_folder>", "a", "b" the new rows get 3, 0 and 0.
        folder->setBasePathID(first ? basePathID : 0);
        created << VkDBObjectBasePtr(folder.data());
        previous = folder;
        first = false;
    }
    return previous;
}

VkDBContentFoldersTablePtr VkDBContentFoldersTable::findContentFolder(IVkObjectDatabase* db, const QString& basePath,
                                                                      const QString& relativePath, bool create)
{
    qint64 basePathID = 0;
    QStringList names;
    if (!db || !chainOf({basePath, relativePath}, create, basePathID, names))
        return VkDBContentFoldersTablePtr();

    const VkDBContentFoldersTablePtr root = rootStub(db);
    if (create && db->hasExtenstion(IVkObjectDatabase::FindOrCreatePathExtension))
        return findOrCreateContentFolder(db, root, names, basePathID);

    VkDBObjectList created;
    VkDBContentFoldersTablePtr folder
        = findContentFolderRecurse(db, names, rootRowID, basePathID, root, created, create);
    return insertCreatedRows(db, created) ? folder : VkDBContentFoldersTablePtr();
}

bool VkContentFiles::splitFolderPath(const QString& absolutePath, FolderPath& folder)
{
    if (absolutePath.trimmed().isEmpty())
        return false;
    QString relative;
    QString base;
    VkDBContentInstanceTable::getBaseAndRelativePath(absolutePath + folderMarker(), relative, base);
    const QString markerName = folderMarker().mid(1);
    if (relative.isEmpty()) {
        base = VkDBObjectBase::normalizePath(absolutePath, false);
    } else if (relative == markerName) {
        relative = VkDBContentFoldersTable::s_baseFolderName;
    } else if (relative.endsWith(folderMarker())) {
        relative.chop(folderMarker().size());
    } else {
        return false;
    }
    if (base.isEmpty())
        return false;
    folder = {base, relative};
    return true;
}

VkDBContentFoldersTablePtr VkDBContentFoldersTable::findContentFolder(IVkObjectDatabase* db,
                                                                      const QString& absolutePath, bool create)
{
    VkContentFiles::FolderPath folder;
    if (!db || !VkContentFiles::splitFolderPath(absolutePath, folder))
        return VkDBContentFoldersTablePtr();
    return findContentFolder(db, folder.basePath, folder.relativePath, create);
}

namespace
{
// A chain of folders below Root: the base path id of its top folder and its names.
struct Chain
{
    qint64 basePathID = 0;
    QStringList names;
    QList<VkDBContentFoldersTablePtr> folders;
};

// Finds or creates the chains a level at a time, each level's folders in one statement a
// slice, as the path function finds or creates each chain top down; a chain whose names
// cannot be stored stays without folders.
bool findOrCreateChains(IVkObjectDatabase* db, QList<Chain>& chains)
{
    const VkDBContentFoldersTablePtr root = rootStub(db);
    for (Chain& chain : chains) {
        for (const QString& name : chain.names) {
            if (!vkStorableOrLogged(name.trimmed(), VkIndexRow::folderName())) {
                chain.names.clear();
                break;
            }
        }
    }
    for (int level = 0;; ++level) {
        VkDBObjectList folders;
        QList<Chain*> chainOfFolder;
        for (Chain& chain : chains) {
            if (level >= chain.names.size())
                continue;
            VkDBContentFoldersTablePtr folder(new VkDBContentFoldersTable);
            folder->setDB(db);
            folder->setContentFolderParent(level == 0 ? root.data() : chain.folders.last().data());
            folder->setContentFolderName(chain.names.at(level).trimmed());
            folder->setNewCount(0);
            // The base path's id stands on the top folder of its chain only.
            folder->setBasePathID(level == 0 ? chain.basePathID : 0);
            folders << VkDBObjectBasePtr(folder.data());
            chainOfFolder << &chain;
        }
        if (folders.isEmpty())
            return true;
        QList<bool> created;
        if (!db->fetchOrCreateAllByFindFields(folders, &created))
            return false;
        for (int i = 0; i < folders.size(); ++i) {
            VkDBContentFoldersTablePtr folder = folderOf(folders.at(i));
            if (created.at(i))
                folder->setModifyCreated();
            chainOfFolder.at(i)->folders << folder;
        }
    }
}
} // namespace

QList<VkDBContentFoldersTablePtr> VkContentFiles::findOrCreateFolders(IVkObjectDatabase* db,
                                                                      const QList<FolderPath>& folders)
{
    QList<VkDBContentFoldersTablePtr> found;
    if (!db || !db->hasExtenstion(IVkObjectDatabase::FindOrCreatePathExtension)) {
        for (const FolderPath& folder : folders)
            found << VkDBContentFoldersTable::findContentFolder(db, folder.basePath, folder.relativePath, true);
        return found;
    }
    QList<Chain> chains;
    for (const FolderPath& folder : folders) {
        Chain chain;
        if (!chainOf(folder, true, chain.basePathID, chain.names))
            chain.names.clear();
        chains << chain;
    }
    const bool stored = findOrCreateChains(db, chains);
    for (const Chain& chain : chains) {
        found << (stored && !chain.names.isEmpty() && chain.folders.size() == chain.names.size() ? chain.folders.last()
                                                                                                 : VkDBContentFoldersTablePtr());
    }
    return found;
}

VkDBContentFoldersTablePtr VkDBContentFoldersTable::findContentFolder(const QString& absolutePath, bool create)
{
    IVkObjectDatabase* db = getDB();
    return db ? findContentFolder(db, absolutePath, create) : VkDBContentFoldersTablePtr();
}

// ---- Changing ----------------------------------------------------------------------

bool VkDBContentFoldersTable::update()
{
    const bool stored = updateKeepingStored<VkDBContentFoldersTable>(
        this,
        [this](const VkDBContentFoldersTable& stored) {
            d->newCount.value = stored.d->newCount.value;
            // Where a chain hangs changes only by a move or a base path replacement.
            d->basePathID.value = stored.d->basePathID.value;
            keepStoredParent(this, stored, &VkDBContentFoldersTable::getContentFolderParent,
                             &VkDBContentFoldersTable::setContentFolderParent);
        },
        [this] { return VkDBObjectBase::update(); });
    // After the write, not before: a reader between a clear and the write would put the
    // old row back.
    clearCache();
    return stored;
}

VkDerivedColumns VkDBContentFoldersTable::derivedColumns() const
{
    VkDerivedColumns derived;
    derived.kept = {&d->basePathID, &d->newCount, &d->parent};
    derived.counts = {&d->newCount};
    return derived;
}

bool VkDBContentFoldersTable::updateNewCounts(const QString& change)
{
    if (!getDB() || getRowID() == 0)
        return false;
    IVkObjectDatabase* db = getDB();
    const QString value = vkQuotedIdentifier(d->newCount.columnName()) + change;
    // The folder counts too: nothing counted means it is not stored. In a transaction of its
    // own when the caller has none, as every count change: only there is the chain it reads
    // safe from another host's move.
    qint64 counted = 0;
    const bool stored = db->runAtomically([&] {
        return db->countedUpdateByCriteria(d->newCount.columnName(), value, this,
                                           VkDBCriteria().inStmt(rowIdName(), selfAndAncestors(db, this, getRowID())),
                                           &counted)
               && counted > 0;
    });
    clearCache();
    return stored;
}

bool VkDBContentFoldersTable::removeObj()
{
    if (!getDB() || getRowID() == 0 || getRowID() == rootRowID)
        return false;
    const qint64 rowID = getRowID();
    // The counts leave the ancestors together with the folder, as stored: read in the
    // removal's transaction, since this row may be a copy from before a file arrived.
    const bool removed = getDB()->runAtomically([&] {
        if (!fetch())
            return false;
        const int newCount = d->newCount.value;
        if (newCount > 0 && !updateNewCounts(QStringLiteral("-%1").arg(newCount)))
            return false;
        if (VkDBObjectBase::removeObj())
            return true;
        // Put back where the database has no transactions to roll it back.
        if (newCount > 0)
            updateNewCounts(QStringLiteral("+%1").arg(newCount));
        return false;
    });
    if (!removed)
        setRowID(rowID);
    clearCache();
    return removed;
}

// Removes the direct child of that name through removeObj, so the counts of the ancestors are
// corrected as well.
bool VkDBContentFoldersTable::removeDir(const QString& name)
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return false;
    const VkDBObjectList found = findExisting(this, db, 0, getRowID(), name);
    if (found.isEmpty())
        return false;
    return folderOf(found.first())->removeObj();
}

// Renames a direct child. It answers false when there is no child of the old name, or when the new
// name belongs to another child.
bool VkDBContentFoldersTable::updatePaths(const QString& oldName, const QString& newName)
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0 || newName.trimmed().isEmpty())
        return false;
    const VkDBObjectList old = findExisting(this, db, 0, getRowID(), oldName);
    if (old.isEmpty())
        return false;
    // Names compare without case, so a change of case alone finds the folder itself.
    const VkDBObjectList taken = findExisting(this, db, 0, getRowID(), newName);
    // Changing "Photos" to "photos" finds the same row id twice and goes on; a different id means
    // the name is taken.
    if (!taken.isEmpty() && taken.first()->getRowID() != old.first()->getRowID())
        return false;
    VkDBContentFoldersTablePtr folder = folderOf(old.first());
    folder->setContentFolderName(newName);
    return folder->update();
}

bool VkDBContentFoldersTable::updateFile(const QString& oldName, const QString& newName)
{
    VkDBContentInstanceTable prototype;
    prototype.setDB(getDB());
    const VkDBObjectList rows = prototype.fetchByPath(this, oldName);
    if (rows.isEmpty())
        return false;
    // The pointer refers to the first row inside the list, so the new name set on it is what
    // updateList writes.
    VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(rows.first());
    file->setFilename(newName);
    return updateList(rows);
}

bool VkDBContentFoldersTable::addSubContentFolder(VkDBContentFoldersTable* folder)
{
    IVkObjectDatabase* db = getDB();
    if (!folder || !db || getRowID() == 0 || folder->getRowID() <= rootRowID)
        return false;
    int newCount = 0;
    // Decided from the rows as stored inside the move's transaction: a folder held since
    // another object gave it a new file or moved it or a relative would carry the wrong
    // count, or close a loop. Only the parent column is written; the folder's new files
    // leave the counts of its old ancestors for those of its new ones.
    const bool moved = db->runAtomically([&] {
        const VkDBContentFoldersTablePtr stored = storedCopy(folder, db);
        // A base folder stands for its base path's directory: it never moves.
        if (stored.isNull() || stored->d->name.value == s_baseFolderName)
            return false;
        newCount = stored->d->newCount.value;
        const qint64 oldParentID = parentIDOf(stored.data());
        if (oldParentID == getRowID())
            return true;
        if (!storeParentUnlessLoop(db, folder, folder->getRowID(), getRowID()))
            return false;
        if (newCount <= 0)
            return true;
        const QString count = QString::number(newCount);
        return (oldParentID == 0
                || stubOf<VkDBContentFoldersTable>(oldParentID, db)->updateNewCounts(QLatin1Char('-') + count))
               && updateNewCounts(QLatin1Char('+') + count);
    });
    clearCache();
    if (!moved)
        return false;
    folder->setContentFolderParent(this);
    folder->d->newCount.value = newCount;
    return true;
}

// The empty function means there is nothing to write besides the counts.
bool VkDBContentFoldersTable::markAddNew(bool add)
{
    return markAddNew(add, std::function<bool()>());
}

bool VkDBContentFoldersTable::markAddNew(bool add, const std::function<bool()>& write)
{
    return countNewFiles(add ? 1 : -1, write);
}

bool VkDBContentFoldersTable::countNewFiles(int files, const std::function<bool()>& write)
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return false;
    const QString change = (files < 0 ? QStringLiteral("%1") : QStringLiteral("+%1")).arg(files);
    // A server that dies between the two writes must not leave the counts off.
    const bool stored = write ? db->runAtomically([&] { return updateNewCounts(change) && write(); })
                              : updateNewCounts(change);
    if (!stored)
        return false;
    followNewCounts(files);
    return true;
}

void VkDBContentFoldersTable::followNewCounts(int delta)
{
    // So that the rows in memory show what the tree now holds.
    QSet<qint64> seen;
    // The seen ids end the walk if the parent links form a loop. Folders that were not read are
    // passed over, because they hold no stored count to correct.
    for (VkDBContentFoldersTable* folder = this; folder && !seen.contains(folder->getRowID());
         folder = folder->getContentFolderParent()) {
        seen.insert(folder->getRowID());
        if (folder->getWasFetched())
            folder->d->newCount.value += delta;
    }
}

// Changes the base path of all matching chains with one statement. Only the top rows carry the id,
// so the folders below follow without being written.
bool VkDBContentFoldersTable::replaceAllMatchingBasePaths(qint64 fromBasePathID, qint64 toBasePathID)
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return false;
    // No base path has row id 0: moving chains to none stores NULL.
    const QString value = toBasePathID ? QString::number(toBasePathID) : QStringLiteral("NULL");
    const bool stored = db->updateByCriteria(d->basePathID.columnName(), value, this,
                                             VkDBCriteria().equalVal(d->basePathID.columnName(),
                                                                     qlonglong(fromBasePathID)));
    clearCache();
    return stored;
}

bool VkDBContentFoldersTable::deleteBasePathFolders(qint64 basePathID)
{
    VkDBContentFoldersTable prototype;
    IVkObjectDatabase* db = getObjectDatabase();
    if (!db || basePathID == 0)
        return false;
    prototype.setDB(db);
    // The cascade takes the new files along without counting them down: the counts they
    // leave in the ancestors (Root) go first, as when a folder is removed on its own.
    QList<VkDBContentFoldersTable*> counted;
    VkDBObjectList tops;
    const auto countBack = [&counted] {
        for (VkDBContentFoldersTable* top : counted)
            top->updateNewCounts(QStringLiteral("+%1").arg(top->getNewCount()));
    };
    // The counts and the chains go together; countBack serves a database without transactions.
    // The chains' counts are read in the removal's transaction: one read before might miss
    // files another host has added since.
    const bool deleted = db->runAtomically([&] {
        tops = db->select(&prototype, &prototype.d->basePathID, qlonglong(basePathID));
        for (const VkDBObjectBasePtr& row : tops) {
            VkDBContentFoldersTable* top = tableCast<VkDBContentFoldersTable>(row);
            if (!top || top->getNewCount() <= 0)
                continue;
            top->setDB(db);
            if (!top->updateNewCounts(QStringLiteral("-%1").arg(top->getNewCount()))) {
                countBack();
                return false;
            }
            counted << top;
        }
        if (db->deleteByCriteria(&prototype, VkDBCriteria().equalVal(prototype.d->basePathID.columnName(),
                                                                     qlonglong(basePathID))))
            return true;
        countBack();
        return false;
    });
    // Rows held elsewhere may still name the deleted folders by id.
    clearCache();
    if (!deleted)
        return false;
    // The files went with their folders; the items they leave without a file go now.
    VkDBContentTable items;
    items.setDB(db);
    return items.cleanContentTable();
}

// Works through the subfolders first and then through this folder's own files. Root is refused, so
// the whole tree cannot be marked in one call.
bool VkDBContentFoldersTable::markAllChildrenAsSeen()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0 || getRowID() == rootRowID)
        return false;
    // Each step stands on its own: a failed one leaves the others done.
    bool allSeen = true;
    for (const VkDBObjectBasePtr& row : getSubContentFolders()) {
        // The call stands before the && so that a failure in one subfolder does not skip the ones
        // after it.
        if (VkDBContentFoldersTable* folder = tableCast<VkDBContentFoldersTable>(row))
            allSeen = folder->markAllChildrenAsSeen() && allSeen;
    }
    VkDBContentInstanceTable file;
    // Selects the items behind the new files of this folder. Used inside an IN condition, it
    // yields an item once even when several of its files are new here.
    VkDBSelect newFiles;
    newFiles.resultOnlyCol(VkDBContentInstanceTable::fldContent::staticColumnName());
    newFiles.getSource().table(&file);
    newFiles.whereStmt(VkDBCriteria()
                           .equalVal(VkDBContentInstanceTable::fldNewContent::staticColumnName(), true)
                           .AND()
                           .equalVal(file.getContentFolderField()->columnName(), qlonglong(getRowID())));
    VkDBContentTable prototype;
    prototype.setDB(db);
    const VkDBObjectList items
        = db->select(&prototype, VkDBCriteria().inStmt(rowIdName(), newFiles), VkDBIndex(), 0, 0);
    for (const VkDBObjectBasePtr& row : items) {
        if (VkDBContentTable* item = tableCast<VkDBContentTable>(row)) {
            item->setDB(db);
            allSeen = item->markNew(false) && allSeen;
        }
    }
    // The stored counts may have changed with the marks, so cached folders must not go on
    // answering the old ones.
    clearCache();
    return allSeen;
}

// ---- Merging and migration ---------------------------------------------------------

namespace
{
// The file name whose relative path the host answers for a file directly inside a
// folder: the answer is the name alone exactly when the folder is a base path directory.
const QString& directoryProbe()
{
    static const QString probe = QStringLiteral("<<?_?>>");
    return probe;
}

// The item other than `item` that owns the relative path already, or null.
VkCMSSharedPointer<VkDBContentTable> otherOwner(IVkObjectDatabase* db, const QString& path, const QString& filename,
                                                const VkDBContentTable* item)
{
    // A null item makes any owner of the path count as another one, so a file without an item is
    // also given the item that already has its path.
    VkDBContentTable prototype;
    prototype.setDB(db);
    const VkDBObjectList found = prototype.fetchByPath(path + QLatin1Char('/') + filename);
    VkCMSSharedPointer<VkDBContentTable> owner(firstOf<VkDBContentTable>(found));
    if (owner.isNull() || (item && owner->getRowID() == item->getRowID()))
        return VkCMSSharedPointer<VkDBContentTable>();
    return owner;
}
} // namespace

VkDBObjectList VkDBContentFoldersTable::getRootUnmappedContentFolders()
{
    IVkObjectDatabase* db = getObjectDatabase();
    if (!db)
        return VkDBObjectList();
    VkDBContentFoldersTable prototype;
    prototype.setDB(db);
    // Turns a NULL base path into 0, because a comparison of NULL with 0 is not true in SQL and
    // the unmapped folders would be missed. ISNULL serves the databases that have no COALESCE.
    static const QString coalesced
        = QStringLiteral("COALESCE(%1,0)").arg(vkQuotedIdentifier(fldBasePathID::staticColumnName()));
    static const QString isNull
        = QStringLiteral("ISNULL(%1,0)").arg(vkQuotedIdentifier(fldBasePathID::staticColumnName()));
    const QString& basePath = db->hasExtenstion(IVkObjectDatabase::CoalesceExtension) ? coalesced : isNull;
    const VkDBCriteria condition = VkDBCriteria()
                                       .equalVal(prototype.d->parent.columnName(), qlonglong(rootRowID))
                                       .AND()
                                       .equalValRaw(basePath, 0);
    // The stub is a temporary of this statement; afterwards the parent links of the adopted rows
    // keep it alive.
    return adoptedBy(rootStub(db).data(), db->select(&prototype, condition, VkDBIndex(), 0, 0));
}

// Tries every unmapped chain even after one has failed, and answers true only if none did.
bool VkDBContentFoldersTable::migrateUmappedFoldersToMapped()
{
    bool allMigrated = true;
    for (const VkDBObjectBasePtr& row : getRootUnmappedContentFolders())
        allMigrated = migrateContentFolderToMappedRecurse(tableCast<VkDBContentFoldersTable>(row)) && allMigrated;
    return allMigrated;
}

bool VkDBContentFoldersTable::migrateContentFolderToMappedRecurse(VkDBContentFoldersTable* folder)
{
    // A null folder has nothing to migrate and must not make the whole migration count as failed.
    if (!folder)
        return true;
    const QString path = folder->getFullPath();
    // A chain that does not reach Root has no path to offer the host.
    if (path.isEmpty())
        return false;
    // If "/data" is a base directory, its answer is the probe alone and the folder is merged. For
    // "/srv" with a base directory at "/srv/media" the answer differs, so the search goes on in
    // the subfolders and finds the match there.
    QString relative = getRelativePath(path + QLatin1Char('/') + directoryProbe(), true);
    if (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    IVkObjectDatabase* db = getObjectDatabase();
    if (relative == directoryProbe() && db) {
        const VkDBContentFoldersTablePtr mapped = folder->findContentFolder(path, true);
        // Without a base path id the result is just another unmapped folder, possibly this one,
        // and merging into it would gain nothing.
        if (mapped.isNull() || mapped->getBasePathID() == 0)
            return false;
        // Removing the folder takes along whatever is still below it: only a complete
        // merge may do that, so a failed move is not turned into lost files.
        if (!mergeChildrenAndFilesRecurse(db, folder, mapped.data()))
            return false;
        // The merge changed the counts below the folder since it was read.
        return folder->fetch() && folder->removeObj();
    }
    bool allMigrated = true;
    for (const VkDBObjectBasePtr& row : folder->getUnsortedSubContentFolders())
        allMigrated = migrateContentFolderToMappedRecurse(tableCast<VkDBContentFoldersTable>(row)) && allMigrated;
    return allMigrated;
}

bool VkDBContentFoldersTable::mergeChildrenAndFilesRecurse(IVkObjectDatabase* db, VkDBContentFoldersTable* from,
                                                           VkDBContentFoldersTable* to)
{
    // Merges the files of this level first and then the subfolders, each into its counterpart. All
    // of them are tried, but one failure makes the answer false, which keeps the caller from
    // removing the source folder.
    if (!db || !from || !to)
        return false;
    bool allMerged = mergeContentFiles(db, from, to);
    for (const VkDBObjectBasePtr& row : from->getUnsortedSubContentFolders()) {
        VkDBContentFoldersTable* child = tableCast<VkDBContentFoldersTable>(row);
        if (!child)
            continue;
        // The same object on both sides means the tree already stands in its new place, so no
        // counterpart is sought and only the files' items are brought up to date.
        if (from == to) {
            allMerged = mergeChildrenAndFilesRecurse(db, child, child) && allMerged;
            continue;
        }
        const VkDBContentFoldersTablePtr match = findMatchingChildOfParent(db, to, child);
        allMerged = (!match.isNull() && mergeChildrenAndFilesRecurse(db, child, match.data())) && allMerged;
    }
    return allMerged;
}

VkDBContentFoldersTablePtr VkDBContentFoldersTable::findMatchingChildOfParent(IVkObjectDatabase* db,
                                                                              VkDBContentFoldersTable* parent,
                                                                              VkDBContentFoldersTable* child)
{
    // Answers the folder into which the child is to be merged: the child itself after it was
    // moved, or the folder of the same name already under the parent. Null means that the move
    // failed.
    if (!db || !parent || !child)
        return VkDBContentFoldersTablePtr();
    const VkDBObjectList found = findExisting(parent, db, 0, parent->getRowID(), child->getContentFolderName());
    if (found.isEmpty()) {
        // The folder moves with everything below it, and its new counts with it; merging
        // it into itself afterwards brings its items' relative paths up to date.
        return parent->addSubContentFolder(child) ? VkDBContentFoldersTablePtr(child)
                                                  : VkDBContentFoldersTablePtr();
    }
    // Hands back the child object rather than the copy just read, because the merge recognises the
    // in-place case by comparing pointers.
    if (found.first()->getRowID() == child->getRowID())
        return VkDBContentFoldersTablePtr(child);
    VkDBContentFoldersTablePtr match = folderOf(found.first());
    match->setContentFolderParent(parent);
    match->setToStateUnChanged();
    return match;
}

bool VkDBContentFoldersTable::mergeContentFiles(IVkObjectDatabase* db, VkDBContentFoldersTable* from,
                                                VkDBContentFoldersTable* to)
{
    if (!db || !from || !to)
        return false;
    const QString path = normalizePath(to->getContentFolderPath(), true);
    // Only a base folder has an empty path; for any other folder it means the walk up
    // failed, and the items would be given the base directory's path.
    if (path.isEmpty() && to->getContentFolderName() != s_baseFolderName)
        return false;
    bool allMerged = true;
    for (const VkDBObjectBasePtr& row : from->getContentInstances()) {
        VkCMSSharedPointer<VkDBContentInstanceTable> file(tableCast<VkDBContentInstanceTable>(row));
        if (file.isNull())
            continue;
        file->setDB(db);
        const QString filename = file->getFilename();
        VkCMSSharedPointer<VkDBContentTable> item(storedAndRead(file->getContent(), db));
        if (file->getContent() && item.isNull()) {
            // An item that cannot be read cannot be merged either.
            allMerged = false;
            continue;
        }
        VkCMSSharedPointer<VkDBContentTable> target;
        bool inPlace = from == to;
        if (!inPlace) {
            const VkDBObjectList present = file->fetchByPath(to, filename);
            if (present.isEmpty()) {
                // A new file's count moves with it, in the same transaction as its update.
                file->setContentFolder(to);
                if (!file->update()) {
                    allMerged = false;
                    continue;
                }
                inPlace = true;
                if (file->getNewContent())
                    from->followNewCounts(-1);
            } else {
                VkDBContentInstanceTable* there = tableCast<VkDBContentInstanceTable>(present.first());
                if (!there)
                    continue;
                there->setDB(db);
                target = storedAndRead(there->getContent(), db);
                if (target.isNull() && !item.isNull()) {
                    // A file there without an item takes this one, which keeps the user's
                    // data that would otherwise go with the unmapped file.
                    there->setContent(item.data());
                    if (!there->update()) {
                        allMerged = false;
                        continue;
                    }
                }
            }
        }
        if (inPlace) {
            // In its place the file may name a relative path that another item owns
            // already: that item takes the file over (the relative path is its identity).
            target = otherOwner(db, path, filename, item.data());
            if (!target.isNull()) {
                file->setContent(target.data());
                if (!file->update()) {
                    allMerged = false;
                    continue;
                }
            }
        }

        if (item.isNull())
            continue;
        if (!target.isNull()) {
            // The other item goes only once the merge stands, or its data would be lost.
            if (target->getRowID() != item->getRowID())
                allMerged = target->mergeContent(item.data()) && item->removeObj() && allMerged;
            continue;
        }
        item->setOriginalPath(path);
        item->setOriginalFilename(filename);
        allMerged = item->update() && allMerged;
    }
    return allMerged;
}

// The answer 0 means that this row has no base path id, which is also true of folders deep inside
// a mapped chain; getRootBasePathID finds the id of the chain.
qint64 VkDBContentFoldersTable::getBasePathID() const
{
    return d->basePathID.value;
}

void VkDBContentFoldersTable::setBasePathID(const qint64& basePathID)
{
    VkTableAccess::setValue(this, d->basePathID, basePathID);
}

int VkDBContentFoldersTable::getNewCount() const
{
    return d->newCount.value;
}

void VkDBContentFoldersTable::setNewCount(const int& newCount)
{
    VkTableAccess::setValue(this, d->newCount, newCount);
}

QString VkDBContentFoldersTable::getContentFolderName()
{
    return d->name.value;
}

void VkDBContentFoldersTable::setContentFolderName(const QString& name)
{
    VkTableAccess::setValue(this, d->name, name);
}

// Answers the parent as it is linked in memory, without loading it. It may be a stub that knows
// little more than its row id until the hierarchy is fetched.
VkDBContentFoldersTable* VkDBContentFoldersTable::getContentFolderParent() const
{
    return d->parent.value.data();
}

void VkDBContentFoldersTable::setContentFolderParent(VkDBContentFoldersTable* parent)
{
    VkTableAccess::setLink(this, d->parent, parent);
}

VkTableField* VkDBContentFoldersTable::getContentFolderParentField() const
{
    return &d->parent;
}

bool VkDBContentFoldersTable::createdByFind() const
{
    return d->createdByFind;
}
