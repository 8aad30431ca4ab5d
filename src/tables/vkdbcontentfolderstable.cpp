#include "vkdbcontentfolderstable.h"

#include "core/vksqlquoting.h"
#include "tables/vkdbcontentfolderscache.h"
#include "tables/vkdbtreeselects.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"
#include "vksqlitegenerator.h"

#include <QSet>

#include <stdexcept>

const QString VkDBContentFoldersTable::s_baseFolderName = QStringLiteral("<base_folder>");

struct VkDBContentFoldersTable::Data : public VkDBObjectBaseData
{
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
    if (!other)
        return;
    VkTableAccess::copyRowState(d, other->d);
    d->basePathID.value = other->d->basePathID.value;
    d->newCount.value = other->d->newCount.value;
    d->name.value = other->d->name.value;
    d->createdByFind = other->d->createdByFind;
    if (const VkDBContentFoldersTable* parent = other->getContentFolderParent())
        setContentFolderParent(new VkDBContentFoldersTable(parent));
}

QVector<VkTableField*> VkDBContentFoldersTable::getMultiColumnUniques()
{
    return {&d->parent, &d->name, &d->basePathID};
}

QVector<VkTableField*> VkDBContentFoldersTable::findOrFetchKeys()
{
    return {&d->parent, &d->name, &d->basePathID};
}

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
const qint64 rootRowID = 1;

const QString& rowIDColumn()
{
    static const QString name = QStringLiteral("RecID");
    return name;
}

// Appended to a folder path before the host splits it, so that the host resolves the
// folder itself rather than taking its last segment for a file name.
const QString& folderMarker()
{
    static const QString marker = QStringLiteral("/<<~?|?~>>");
    return marker;
}

void requireFindOrCreate(IVkObjectDatabase* db)
{
    if (!db->hasExtenstion(IVkObjectDatabase::FindOrCreateExtension))
        throw std::invalid_argument("Database doesn't support FindOrCreate extension");
}

// The segments of a folder path: separators of either kind, blanks around names and empty
// parts dropped. With keepRoot an absolute Linux path keeps its leading "/" on its first
// segment, so that the chain answers the path as the host gave it.
QStringList pathSegments(const QString& path, bool keepRoot)
{
    QString normal = path;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool rooted = keepRoot && normal.trimmed().startsWith(QLatin1Char('/'));
    QStringList segments;
    for (const QString& part : normal.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            segments << name;
    }
    if (rooted && !segments.isEmpty())
        segments.first().prepend(QLatin1Char('/'));
    return segments;
}

VkDBContentFoldersTablePtr rootStub(IVkObjectDatabase* db)
{
    VkDBContentFoldersTablePtr root(new VkDBContentFoldersTable);
    root->setDB(db);
    root->setRowID(rootRowID);
    root->setContentFolderName(QStringLiteral("Root"));
    root->setToStateUnChanged();
    return root;
}

VkDBContentFoldersTable* folderStub(IVkObjectDatabase* db, qint64 rowID)
{
    VkDBContentFoldersTable* stub = new VkDBContentFoldersTable;
    stub->setDB(db);
    stub->setRowID(rowID);
    return stub;
}

qint64 parentIDOf(const VkDBContentFoldersTable* folder)
{
    const VkDBContentFoldersTable* parent = folder->getContentFolderParent();
    return parent ? parent->getRowID() : 0;
}

// The row ids of a folder and all its ancestors, as a select of one column.
VkDBSelect selfAndAncestors(const VkDBContentFoldersTable* folder)
{
    VkDBSelect select;
    select.resultOnlyCol(rowIDColumn());
    IVkObjectDatabase* db = folder->getDB();
    if (db->hasExtenstion(IVkObjectDatabase::RecursiveWithExtension)) {
        addWithParentsClause(select, VkDBCriteria().equalVal(rowIDColumn(), qlonglong(folder->getRowID())), folder,
                             true);
    } else {
        select.getSource().valentinaHierchical(VkDBSource::Ancestors, QString::number(folder->getRowID()),
                                               folder->getContentFolderParentField()->linkName());
    }
    return select;
}

VkDBContentFoldersTablePtr folderOf(const VkDBObjectBasePtr& row)
{
    return VkDBContentFoldersTablePtr(tableCast<VkDBContentFoldersTable>(row));
}
} // namespace

// ---- Folder cache ------------------------------------------------------------------

void VkDBContentFoldersTable::copyCachedValues(const VkDBContentFoldersTable* cached)
{
    d->newCount.value = cached->d->newCount.value;
    d->name.value = cached->d->name.value;
    d->basePathID.value = cached->d->basePathID.value;
    // The cached rows are never handed out: this row gets its own copy of the chain.
    const VkDBContentFoldersTable* parent = cached->getContentFolderParent();
    d->parent.value = parent ? new VkDBContentFoldersTable(parent) : nullptr;
    d->fetched = true;
}

bool VkDBContentFoldersTable::fetchFullHierarchy()
{
    IVkObjectDatabase* db = getDB();
    const qint64 id = getRowID();
    if (!db || id == 0)
        return false;
    if (id == rootRowID)
        return true;
    // Read before the database is asked: a write that clears the cache meanwhile keeps
    // what this call reads out of the cache.
    const quint64 generation = vkContentFolderCacheGeneration();
    if (vkContentFolderCacheLookup(id, [this](VkDBObjectBase* cached) {
            copyCachedValues(static_cast<const VkDBContentFoldersTable*>(cached));
        }))
        return true;

    VkDBObjectList rows;
    if (db->hasExtenstion(IVkObjectDatabase::HierarchicalFetchExtension)) {
        rows = db->fetchHierarchical(this, IVkObjectDatabase::ToParents, true);
    } else {
        VkDBSelect select;
        select.getSource().valentinaHierchical(VkDBSource::Ancestors, QString::number(id), d->parent.linkName());
        rows = db->select(this, select, false);
    }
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
    copyCachedValues(own);
    vkContentFolderCacheInsert(chain, generation);
    return true;
}

// ---- Tree --------------------------------------------------------------------------

namespace
{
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

VkDBIndex orderedBy(const QString& column)
{
    VkDBIndex order;
    order.parts << VkDBIndexPart(column, true);
    return order;
}
} // namespace

VkDBObjectList VkDBContentFoldersTable::getSubContentFolders()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return VkDBObjectList();
    const VkDBCriteria condition = VkDBCriteria().equalVal(d->parent.columnName(), qlonglong(getRowID()));
    return adoptedBy(this, db->select(this, condition, orderedBy(d->name.columnName()), 0, 0));
}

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
    if (!db || getRowID() == 0 || getRowID() == rootRowID)
        return VkDBObjectList();
    VkDBContentInstanceTable prototype;
    prototype.setDB(db);
    const VkDBCriteria condition
        = VkDBCriteria().equalVal(prototype.getContentFolderField()->columnName(), qlonglong(getRowID()));
    return db->select(&prototype, condition, orderedBy(QStringLiteral("fldFilename")), 0, 0);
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
    for (VkDBContentFoldersTable* folder = this; folder; folder = folder->getContentFolderParent()) {
        const qint64 id = folder->getRowID();
        if (id == rootRowID)
            return true;
        if (id != 0) {
            if (seen.contains(id))
                return false;
            seen.insert(id);
            if (!folder->getWasFetched() && !folder->fetchFullHierarchy())
                return false;
        }
        chain << folder;
    }
    return false;
}

QString VkDBContentFoldersTable::getContentFolderPath()
{
    if (!getDB() || getRowID() == 0 || getRowID() == rootRowID)
        return QString();
    QList<VkDBContentFoldersTable*> chain;
    if (!loadAncestors(chain))
        return QString();
    QStringList names;
    for (int i = chain.size() - 1; i >= 0; --i) {
        if (chain.at(i)->d->name.value != s_baseFolderName)
            names << chain.at(i)->d->name.value;
    }
    return names.join(QLatin1Char('/'));
}

QString VkDBContentFoldersTable::getFullPath()
{
    QList<VkDBContentFoldersTable*> chain;
    if (!loadAncestors(chain) || chain.isEmpty())
        return QString();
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
    if (other.isEmpty())
        return folder->getContentFolderName() == s_baseFolderName;
    return path == other || path.startsWith(other + QLatin1Char('/'));
}

// ---- Finding and creating ----------------------------------------------------------

VkDBObjectList VkDBContentFoldersTable::findExisting(VkDBContentFoldersTable* folder, IVkObjectDatabase* db,
                                                     qint64 basePathID, qint64 parentID, const QString& name)
{
    if (!folder || !db)
        return VkDBObjectList();
    requireFindOrCreate(db);
    VkDBContentFoldersTablePtr found(static_cast<VkDBContentFoldersTable*>(folder->clone()));
    found->setDB(db);
    found->setContentFolderParent(folderStub(db, parentID));
    found->setContentFolderName(name);
    found->setBasePathID(basePathID);
    if (!db->fetchByFindFields(found.data()))
        return VkDBObjectList();
    return VkDBObjectList() << VkDBObjectBasePtr(found.data());
}

VkDBContentFoldersTablePtr VkDBContentFoldersTable::createSubContentFolder(const QString& name)
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0 || name.trimmed().isEmpty())
        return VkDBContentFoldersTablePtr();
    if (!getWasFetched())
        fetch();
    const VkDBObjectList found = findExisting(this, db, 0, getRowID(), name);
    if (!found.isEmpty()) {
        VkDBContentFoldersTablePtr folder = folderOf(found.first());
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
    QStringList literals;
    for (const QString& name : names)
        literals << VkSqliteGenerator::getEscapedString(name.trimmed());
    const QString call = QStringLiteral("%1( %2, 0, %3, ARRAY[%4]::%5[])")
                             .arg(vkQuotedIdentifier(parent->getTableName() + QStringLiteral("FindOrCreatePath")),
                                  basePathID ? QString::number(basePathID) : QStringLiteral("NULL"),
                                  QString::number(parent->getRowID()), literals.join(QLatin1Char(',')),
                                  parent->d->name.sqlTypeName());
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
    if (names.isEmpty())
        return parent;
    const VkDBObjectList found = findExisting(parent.data(), db, basePathID, parentID, names.first());
    if (!found.isEmpty()) {
        names.removeFirst();
        VkDBContentFoldersTablePtr folder = folderOf(found.first());
        if (folder->getWasFetched() && parentIDOf(folder.data()) == parent->getRowID()) {
            folder->setContentFolderParent(parent.data());
            folder->setToStateUnChanged();
        }
        return findContentFolderRecurse(db, names, folder->getRowID(), 0, folder, created, create);
    }
    if (!create)
        return VkDBContentFoldersTablePtr();
    VkDBContentFoldersTablePtr previous = parent;
    bool first = true;
    while (!names.isEmpty()) {
        VkDBContentFoldersTablePtr folder(new VkDBContentFoldersTable);
        folder->setDB(db);
        folder->setContentFolderParent(previous.data());
        folder->setContentFolderName(names.takeFirst());
        folder->setNewCount(0);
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
    if (!db)
        return VkDBContentFoldersTablePtr();
    qint64 basePathID = 0;
    QStringList names;
    if (relativePath.isEmpty()) {
        // No base path contains the folder: its whole path becomes an unmapped chain.
        names = pathSegments(basePath, true);
    } else {
        basePathID = findBasePathID(basePath, create);
        if (basePathID == 0)
            return VkDBContentFoldersTablePtr();
        names = pathSegments(relativePath, false);
        if (names.isEmpty() || names.first() != s_baseFolderName)
            names.prepend(s_baseFolderName);
    }
    if (names.isEmpty())
        return VkDBContentFoldersTablePtr();

    const VkDBContentFoldersTablePtr root = rootStub(db);
    if (create && db->hasExtenstion(IVkObjectDatabase::FindOrCreatePathExtension))
        return findOrCreateContentFolder(db, root, names, basePathID);

    VkDBObjectList created;
    VkDBContentFoldersTablePtr folder
        = findContentFolderRecurse(db, names, rootRowID, basePathID, root, created, create);
    if (!created.isEmpty()) {
        if (!db->insertAll(created, false))
            return VkDBContentFoldersTablePtr();
        for (const VkDBObjectBasePtr& row : created)
            row->setModifyCreated();
    }
    return folder;
}

VkDBContentFoldersTablePtr VkDBContentFoldersTable::findContentFolder(IVkObjectDatabase* db,
                                                                      const QString& absolutePath, bool create)
{
    if (!db || absolutePath.trimmed().isEmpty())
        return VkDBContentFoldersTablePtr();
    QString relative;
    QString base;
    VkDBContentInstanceTable::getBaseAndRelativePath(absolutePath + folderMarker(), relative, base);
    const QString markerName = folderMarker().mid(1);
    if (relative.isEmpty()) {
        base = normalizePath(absolutePath, false);
    } else if (relative == markerName) {
        relative = s_baseFolderName;
    } else if (relative.endsWith(folderMarker())) {
        relative.chop(folderMarker().size());
    } else {
        return VkDBContentFoldersTablePtr();
    }
    if (base.isEmpty())
        return VkDBContentFoldersTablePtr();
    return findContentFolder(db, base, relative, create);
}

VkDBContentFoldersTablePtr VkDBContentFoldersTable::findContentFolder(const QString& absolutePath, bool create)
{
    IVkObjectDatabase* db = getDB();
    return db ? findContentFolder(db, absolutePath, create) : VkDBContentFoldersTablePtr();
}

// ---- Changing ----------------------------------------------------------------------

bool VkDBContentFoldersTable::update()
{
    const bool stored = VkDBObjectBase::update();
    // After the write, not before: a reader between a clear and the write would put the
    // old row back.
    clearCache();
    return stored;
}

bool VkDBContentFoldersTable::updateNewCounts(const QString& change)
{
    if (!getDB() || getRowID() == 0)
        return false;
    const QString value = vkQuotedIdentifier(d->newCount.columnName()) + change;
    const bool stored = getDB()->updateByCriteria(d->newCount.columnName(), value, this,
                                                  VkDBCriteria().inStmt(rowIDColumn(), selfAndAncestors(this)));
    clearCache();
    return stored;
}

bool VkDBContentFoldersTable::removeObj()
{
    if (!getDB() || getRowID() == 0 || getRowID() == rootRowID)
        return false;
    if (!getWasFetched() && !fetch())
        return false;
    const int newCount = d->newCount.value;
    if (newCount > 0 && !updateNewCounts(QStringLiteral("-%1").arg(newCount)))
        return false;
    const bool removed = VkDBObjectBase::removeObj();
    if (!removed && newCount > 0)
        updateNewCounts(QStringLiteral("+%1").arg(newCount));
    clearCache();
    return removed;
}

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
    VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(rows.first());
    file->setFilename(newName);
    return updateList(rows);
}

bool VkDBContentFoldersTable::addSubContentFolder(VkDBContentFoldersTable* folder)
{
    if (!folder || !getDB() || getRowID() == 0 || folder->getRowID() <= rootRowID)
        return false;
    if (!folder->getWasFetched() && !folder->fetchFullHierarchy())
        return false;
    // A base folder stands for its base path's directory: it never moves.
    if (folder->getContentFolderName() == s_baseFolderName || isChildOfContentFolder(folder))
        return false;
    VkDBContentFoldersTablePtr oldParent(folder->getContentFolderParent());
    folder->setContentFolderParent(this);
    if (!folder->update()) {
        folder->setContentFolderParent(oldParent.data());
        return false;
    }
    // The folder's new files leave the counts of its old ancestors for those of its new ones.
    const int newCount = folder->getNewCount();
    if (newCount <= 0 || oldParent.isNull())
        return true;
    const bool left = oldParent->updateNewCounts(QStringLiteral("-%1").arg(newCount));
    const bool arrived = updateNewCounts(QStringLiteral("+%1").arg(newCount));
    return left && arrived;
}

bool VkDBContentFoldersTable::markAddNew(bool add)
{
    if (!getDB() || getRowID() == 0)
        return false;
    if (!updateNewCounts(add ? QStringLiteral("+1") : QStringLiteral("-1")))
        return false;
    // The rows in memory follow, so that a later update does not write the old count back.
    QSet<qint64> seen;
    for (VkDBContentFoldersTable* folder = this; folder && !seen.contains(folder->getRowID());
         folder = folder->getContentFolderParent()) {
        seen.insert(folder->getRowID());
        if (folder->getWasFetched())
            folder->d->newCount.value += add ? 1 : -1;
    }
    return true;
}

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
    const bool deleted = db->deleteByCriteria(
        &prototype, VkDBCriteria().equalVal(prototype.d->basePathID.columnName(), qlonglong(basePathID)));
    // Rows held elsewhere may still name the deleted folders by id.
    clearCache();
    return deleted;
}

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
