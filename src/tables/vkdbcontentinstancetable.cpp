#include "vkdbcontentinstancetable.h"

#include "tables/vkdbcontentfiles.h"
#include "tables/vkdblinkrows.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbcriteria.h"
#include "vkdbdescriptiontable.h"
#include "vkdbnotestable.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"

#include <QHash>
#include <QSet>

struct VkDBContentInstanceTable::Data : public VkDBObjectBaseData
{
    Data()
        : VkDBObjectBaseData(6), filename(this), content(this), priority(this), contentFolder(this),
          newContent(this), pathLookUp(this)
    {
    }

    fldFilename filename;
    fldContent content;
    fldPriority priority;
    fldContentFolder contentFolder;
    fldNewContent newContent;
    fldPathLookUp pathLookUp;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBContentInstanceTable, true)

VkDBContentInstanceTable::VkDBContentInstanceTable(const VkDBContentInstanceTable* other)
    : VkDBContentInstanceTable()
{
    if (!other)
        return;
    VkTableAccess::copyRowState(d, other->d);
    d->filename.value = other->d->filename.value;
    d->priority.value = other->d->priority.value;
    d->newContent.value = other->d->newContent.value;
    if (const VkDBContentFoldersTable* folder = other->getContentFolder())
        setContentFolder(new VkDBContentFoldersTable(folder));
    if (const VkDBContentTable* content = other->getContent())
        setContent(new VkDBContentTable(content));
}

QVector<VkTableField*> VkDBContentInstanceTable::getMultiColumnUniques()
{
    return {&d->contentFolder, &d->filename};
}

QVector<VkTableField*> VkDBContentInstanceTable::findOrFetchKeys()
{
    return {&d->contentFolder, &d->filename};
}

QString VkDBContentInstanceTable::getFilename()
{
    return d->filename.value;
}

void VkDBContentInstanceTable::setFilename(const QString& filename)
{
    VkTableAccess::setValue(this, d->filename, filename);
}

VkDBContentTable* VkDBContentInstanceTable::getContent() const
{
    return d->content.value.data();
}

void VkDBContentInstanceTable::setContent(VkDBContentTable* content)
{
    VkTableAccess::setLink(this, d->content, content);
}

bool VkDBContentInstanceTable::getPriority() const
{
    return d->priority.value;
}

void VkDBContentInstanceTable::setPriority(const bool& priority)
{
    VkTableAccess::setValue(this, d->priority, priority);
}

VkDBContentFoldersTable* VkDBContentInstanceTable::getContentFolder() const
{
    return d->contentFolder.value.data();
}

void VkDBContentInstanceTable::setContentFolder(VkDBContentFoldersTable* folder)
{
    VkTableAccess::setLink(this, d->contentFolder, folder);
}

bool VkDBContentInstanceTable::getNewContent() const
{
    return d->newContent.value;
}

void VkDBContentInstanceTable::setNewContent(const bool& newContent)
{
    VkTableAccess::setValue(this, d->newContent, newContent);
}

VkTableField* VkDBContentInstanceTable::getContentFolderField() const
{
    return &d->contentFolder;
}

// ---- Locating and registering files ----------------------------------------------

namespace
{
using VkTreeTableSupport::onDatabase;
using VkTreeTableSupport::requireFindOrCreate;
using VkTreeTableSupport::rowIdOf;
using VkTreeTableSupport::storedCopy;

typedef VkCMSSharedPointer<VkDBContentInstanceTable> FilePtr;
typedef VkCMSSharedPointer<VkDBContentTable> ContentPtr;

// Whether `tail` is the last whole segments of `path`. Names compare without case, as the
// catalogue stores them.
bool endsWithSegments(const QString& path, const QString& tail)
{
    if (tail.isEmpty() || path.size() < tail.size() || !path.endsWith(tail, Qt::CaseInsensitive))
        return false;
    return path.size() == tail.size() || path.at(path.size() - tail.size() - 1) == QLatin1Char('/');
}

// The base path left in front of a relative path that ends the absolute one.
QString basePathBefore(const QString& absolutePath, const QString& relativePath)
{
    QString base = absolutePath.left(absolutePath.size() - relativePath.size());
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return VkDBObjectBase::normalizePath(base, false);
}

// The path relative to the base path that names a file's content item; empty where the
// folder gives none.
QString itemPathOf(VkDBContentFoldersTable* folder, const QString& filename)
{
    const QString folderPath = folder->getContentFolderPath();
    // Only a base folder stands for an empty path; any other empty answer is a failed walk.
    if (folderPath.isEmpty() && folder->getContentFolderName() != VkDBContentFoldersTable::s_baseFolderName)
        return QString();
    return folderPath + QLatin1Char('/') + filename;
}

// The content item of a file: found or created by its path relative to the base path.
ContentPtr contentFor(VkDBContentFoldersTable* folder, const QString& filename, bool newContent)
{
    const QString path = itemPathOf(folder, filename);
    if (path.isEmpty())
        return ContentPtr();
    VkDBContentTable prototype;
    prototype.setDB(folder->getDB());
    return prototype.createFromRelativePath(path, newContent);
}

// An item created here has no file yet, so only a found one is asked for its files.
bool isFirstFileOf(VkDBContentTable& item)
{
    return item.createdByCreateFromPath() || item.getPhysicalFiles().isEmpty();
}

// A new file row of the folder, linked to its item; the first file of an item is its
// priority file.
FilePtr newFileRow(IVkObjectDatabase* db, VkDBContentFoldersTable* folder, const QString& filename,
                   VkDBContentTable* item, bool firstFileOfItem)
{
    FilePtr file(new VkDBContentInstanceTable);
    file->setDB(db);
    // The row may outlive the caller's folder, which no shared pointer need hold.
    file->setContentFolder(VkLinkRows::idOnlyCopy(folder));
    file->setFilename(filename);
    if (item) {
        file->setContent(item);
        file->setPriority(firstFileOfItem);
    }
    return file;
}

// Links a stored file that has no item to its item; the item, the file's mark and the
// counts land together.
bool linkStoredFile(IVkObjectDatabase* db, VkDBContentInstanceTable* file, VkDBContentTable* item,
                    bool firstFileOfItem)
{
    file->setContent(item);
    if (firstFileOfItem)
        file->setPriority(true);
    const bool isNew = item->getNewContent();
    return db->runAtomically([&] { return file->update() && file->markAddNew(isNew); });
}
} // namespace

void VkDBContentInstanceTable::getBaseAndRelativePath(const QString& absolutePath, QString& relativePath,
                                                      QString& basePath)
{
    const QString path = normalizePath(absolutePath, false);
    QString relative;
    if (!path.isEmpty()) {
        // An offer that does not end the path cannot be cut off it.
        QStringList offers;
        for (const QString& offered : getRelativePaths(path, true)) {
            const QString candidate = normalizePath(offered, true);
            if (endsWithSegments(path, candidate))
                offers << candidate;
        }
        relative = shortestString(offers);
    }
    basePath = relative.isEmpty() ? path : basePathBefore(path, relative);
    relativePath = relative;
}

VkDBObjectList VkDBContentInstanceTable::findExisting(VkDBContentInstanceTable* prototype, IVkObjectDatabase* db,
                                                      qint64 folderID, const QString& filename)
{
    if (!prototype || !db)
        return VkDBObjectList();
    requireFindOrCreate(db);
    FilePtr file(static_cast<VkDBContentInstanceTable*>(prototype->clone()));
    file->setDB(db);
    VkDBContentFoldersTable* folder = new VkDBContentFoldersTable;
    folder->setDB(db);
    folder->setRowID(folderID);
    file->setContentFolder(folder);
    file->setFilename(filename);
    if (!db->fetchByFindFields(file.data()))
        return VkDBObjectList();
    return VkDBObjectList() << VkDBObjectBasePtr(file.data());
}

VkDBObjectList VkDBContentInstanceTable::fetchByPath(VkDBContentFoldersTable* folder, const QString& filename)
{
    IVkObjectDatabase* db = getDB();
    if (!db || !folder || folder->getRowID() == 0 || filename.isEmpty())
        return VkDBObjectList();
    // The found row links a folder with only the id: the caller's own folder would be
    // released, and so deleted, with the row when no shared pointer holds it.
    return findExisting(this, db, folder->getRowID(), filename);
}

VkDBObjectList VkDBContentInstanceTable::fetchByPath(const QString& absolutePath)
{
    IVkObjectDatabase* db = getDB();
    const QString folderPath = getFilePath(absolutePath);
    const QString filename = getShortFileName(absolutePath);
    if (!db || folderPath.isEmpty() || filename.isEmpty())
        return VkDBObjectList();
    const VkDBContentFoldersTablePtr folder = VkDBContentFoldersTable::findContentFolder(db, folderPath, false);
    return folder.isNull() ? VkDBObjectList() : fetchByPath(folder.data(), filename);
}

FilePtr VkDBContentInstanceTable::createFromPath(VkDBContentFoldersTable* folder, const QString& filename,
                                                 bool createContent, bool newContent)
{
    IVkObjectDatabase* db = getDB();
    if (!db || !folder || folder->getRowID() == 0 || filename.isEmpty())
        return FilePtr();
    const VkDBObjectList found = fetchByPath(folder, filename);
    if (found.isEmpty()) {
        ContentPtr item = createContent ? contentFor(folder, filename, newContent) : ContentPtr();
        // A file asked for with its item is not stored without one (Root, or a folder whose
        // walk up failed, has no path for an item).
        if (createContent && item.isNull())
            return FilePtr();
        // Also an item stored without a file, as a connection lost between the two inserts
        // left it, takes its first file as its priority file.
        FilePtr file = newFileRow(db, folder, filename, item.data(), !item.isNull() && isFirstFileOf(*item.data()));
        const bool isNew = !item.isNull() && item->getNewContent();
        if (!isNew)
            return file->insert() ? file : FilePtr();
        // Stored with its mark, together with the folders' counts: a file cut off between
        // its insert and its mark would stay unmarked, as a later import finds it.
        file->setNewContent(true);
        return folder->markAddNew(true, [&file] { return file->insert(); }) ? file : FilePtr();
    }

    FilePtr file(tableCast<VkDBContentInstanceTable>(found.first()));
    if (!createContent || file->getContent())
        return file;
    ContentPtr item = contentFor(folder, filename, newContent);
    if (item.isNull())
        return FilePtr();
    return linkStoredFile(db, file.data(), item.data(), isFirstFileOf(*item.data())) ? file : FilePtr();
}

FilePtr VkDBContentInstanceTable::createFromPath(const QString& absolutePath, bool createContent, bool newContent)
{
    IVkObjectDatabase* db = getDB();
    const QString folderPath = getFilePath(absolutePath);
    const QString filename = getShortFileName(absolutePath);
    if (!db || folderPath.isEmpty() || filename.isEmpty())
        return FilePtr();
    const VkDBContentFoldersTablePtr folder = VkDBContentFoldersTable::findContentFolder(db, folderPath, true);
    return folder.isNull() ? FilePtr() : createFromPath(folder.data(), filename, createContent, newContent);
}

FilePtr VkDBContentInstanceTable::createFromRelativePath(const QString& relativePath, bool createContent,
                                                         bool newContent)
{
    IVkObjectDatabase* db = getDB();
    const QString relative = normalizePath(relativePath, true);
    if (!db || relative.isEmpty())
        return FilePtr();
    const QString absolute = normalizePath(getAbsolutePath(relative, true, QString()), false);
    // The base path is what stands in front of the relative path; a host answer that does
    // not end with it names some other file.
    if (!endsWithSegments(absolute, relative))
        return FilePtr();
    const QString basePath = basePathBefore(absolute, relative);
    const QString filename = getShortFileName(relative);
    if (basePath.isEmpty() || filename.isEmpty())
        return FilePtr();
    // A file directly in the content directory lies in its base folder.
    QString folderPath = getFilePath(relative);
    if (folderPath.isEmpty())
        folderPath = VkDBContentFoldersTable::s_baseFolderName;
    const VkDBContentFoldersTablePtr folder = VkDBContentFoldersTable::findContentFolder(db, basePath, folderPath, true);
    return folder.isNull() ? FilePtr() : createFromPath(folder.data(), filename, createContent, newContent);
}

QString VkDBContentInstanceTable::buildFullPath(qint64 folderID, const QString& filename)
{
    return (QStringLiteral("<%1>/").arg(folderID) + filename).toLower();
}

QString VkDBContentInstanceTable::getFullPath()
{
    if (getRowID() != 0 && !getWasFetched())
        fetch();
    VkDBContentFoldersTable* folder = onDatabase(getContentFolder(), getDB());
    if (!folder)
        return d->filename.value;
    const QString folderPath = folder->getFullPath();
    return folderPath.isEmpty() ? QString() : folderPath + QLatin1Char('/') + d->filename.value;
}

bool VkDBContentInstanceTable::markAsPriority()
{
    IVkObjectDatabase* db = getDB();
    const VkDBContentTable* item = getContent();
    if (!db || getRowID() == 0 || !item || item->getRowID() == 0)
        return false;
    if (!db->updateByCriteria(d->priority.columnName(), QStringLiteral("FALSE"), this,
                              VkDBCriteria().equalVal(d->content.columnName(), qlonglong(item->getRowID()))))
        return false;
    setPriority(true);
    // The statement above cleared this row too, whatever this object still holds.
    markChanged();
    return update();
}

bool VkDBContentInstanceTable::update()
{
    IVkObjectDatabase* db = getDB();
    bool wasNew = false;
    VkDBContentFoldersTablePtr storedFolder;
    return VkTreeTableSupport::updateKeepingStored<VkDBContentInstanceTable>(
        this,
        [&](const VkDBContentInstanceTable& stored) {
            // The new flag changes only with the folders' counts (markAddNew).
            d->newContent.value = wasNew = stored.d->newContent.value;
            storedFolder = onDatabase(stored.getContentFolder(), db);
        },
        [&] {
            if (!VkDBObjectBase::update())
                return false;
            // A new file moved to another folder takes its count along.
            VkDBContentFoldersTable* folder = onDatabase(getContentFolder(), db);
            if (!wasNew || rowIdOf(folder) == rowIdOf(storedFolder.data()))
                return true;
            return (storedFolder.isNull() || storedFolder->markAddNew(false)) && (!folder || folder->markAddNew(true));
        });
}

VkDerivedColumns VkDBContentInstanceTable::derivedColumns() const
{
    VkDerivedColumns derived;
    derived.kept = {&d->newContent};
    derived.countingFlag = &d->newContent;
    derived.countingLink = &d->contentFolder;
    return derived;
}

bool VkDBContentInstanceTable::markAddNew(bool add)
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return d->newContent.value == add;
    // Decided from the file as stored, in the transaction of the mark: this row may be a copy
    // read before the file was marked, which would count it twice or never.
    const bool marked = db->runAtomically([&] {
        const VkCMSSharedPointer<VkDBContentInstanceTable> stored = storedCopy(this, db);
        if (stored.isNull())
            return false;
        if (stored->d->newContent.value == add)
            return true;
        // The folder the file lies in as stored; the one this row links where it is that one,
        // so that its counts in memory follow.
        VkDBContentFoldersTable* folder = stored->getContentFolder();
        if (rowIdOf(getContentFolder()) == rowIdOf(folder))
            folder = getContentFolder();
        if (!onDatabase(folder, db))
            return false;
        return folder->markAddNew(add, [&] {
            return db->updateByCriteria(d->newContent.columnName(), add ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                                        this, VkTreeTableSupport::rowIs(getRowID()));
        });
    });
    if (marked)
        d->newContent.value = add;
    return marked;
}

bool VkDBContentInstanceTable::removeObj()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return false;
    const qint64 rowID = getRowID();
    // Counted out of the folders together with the removal, so that the counts never keep
    // a file that is gone; whether it counts is read as stored, in the removal's transaction.
    const bool removed = db->runAtomically([&] {
        if (!fetch())
            return false;
        if (!d->newContent.value)
            return VkDBObjectBase::removeObj();
        VkDBContentFoldersTable* folder = onDatabase(getContentFolder(), db);
        return folder && folder->markAddNew(false, [this] { return VkDBObjectBase::removeObj(); });
    });
    if (!removed) {
        // A removal rolled back after its delete leaves the row stored.
        setRowID(rowID);
        return false;
    }
    d->newContent.value = false;
    return true;
}

// ---- Many files at once ------------------------------------------------------------

namespace
{
using VkContentFiles::FileInFolder;

// The items among the rows, by id, that a stored file links.
QSet<qint64> itemsWithFiles(IVkObjectDatabase* db, const VkDBObjectList& items)
{
    QList<QVariant> ids;
    for (const VkDBObjectBasePtr& item : items)
        ids << QVariant(qlonglong(item->getRowID()));
    QSet<qint64> withFiles;
    if (ids.isEmpty())
        return withFiles;
    const QString& content = VkDBContentInstanceTable::fldContent::staticColumnName();
    VkDBSelect select;
    select.distinct().resultOnlyCol(content).getSource().table(VkTreeTableSupport::tableNameOf<VkDBContentInstanceTable>());
    select.getCriteria().inStmt(content, ids);
    for (const QVariant& id : db->selectSingleColumn(select))
        withFiles.insert(id.toLongLong());
    return withFiles;
}

// One row object for each item the files of one registration link, so that assets of one
// item read and change one row: the first that came for its id.
class ItemObjects
{
public:
    VkDBContentTable* of(VkDBContentTable* item)
    {
        ContentPtr& kept = m_byID[item->getRowID()];
        if (kept.isNull())
            kept = ContentPtr(item);
        return kept.data();
    }

private:
    QHash<qint64, ContentPtr> m_byID;
};

// The items the files link, read in one statement and linked in place of the stubs.
bool linkReadItems(IVkObjectDatabase* db, const QList<VkDBContentInstanceTable*>& files, ItemObjects& itemObjects)
{
    QList<QVariant> ids;
    for (const VkDBContentInstanceTable* file : files)
        ids << QVariant(qlonglong(file->getContent()->getRowID()));
    if (ids.isEmpty())
        return true;
    VkDBContentTable prototype;
    prototype.setDB(db);
    QHash<qint64, VkDBObjectBasePtr> byID;
    for (const VkDBObjectBasePtr& item :
         db->select(&prototype, VkDBCriteria().inStmt(prototype.getRowIDName(), ids), VkDBIndex(), -1, 0))
        byID.insert(item->getRowID(), item);
    for (VkDBContentInstanceTable* file : files) {
        VkDBContentTable* item = tableCast<VkDBContentTable>(byID.value(file->getContent()->getRowID()));
        if (!item)
            return false;
        file->setContent(itemObjects.of(item));
    }
    return true;
}

// The unstored item of a file, with what its file says an item created for it holds.
void setNewItemValues(VkDBContentTable& item, const VkContentFiles::NewItemValues& values)
{
    if (values.contentType != 0)
        item.setContentType(values.contentType);
    if (values.audience != 0)
        item.setAudience(values.audience);
    if (!values.compatibilityBase.isNull())
        item.setCompatibilityBase(values.compatibilityBase.data());
}

// The description and notes rows of the items about to be found or created, stored first and
// linked, so that an item created is written once; each row with the index of its item. A
// file not stored is nearly always a new item's, so rows are rarely made for nothing.
bool storeNewItemTexts(IVkObjectDatabase* db, const QList<VkContentFiles::NewItemValues>& values,
                       const VkDBObjectList& items, QList<QPair<int, VkDBObjectBasePtr>>& texts)
{
    VkDBObjectList descriptions;
    VkDBObjectList notes;
    for (int j = 0; j < items.size(); ++j) {
        VkDBContentTable* item = tableCast<VkDBContentTable>(items.at(j));
        if (values.at(j).hasDescription) {
            VkCMSSharedPointer<VkDBDescriptionTable> row(new VkDBDescriptionTable);
            row->setDB(db);
            row->setDescription(values.at(j).description);
            row->setIsVendor(values.at(j).descriptionIsVendor);
            item->setDescriptionPtr(row.data());
            descriptions << VkDBObjectBasePtr(row.data());
            texts << qMakePair(j, descriptions.last());
        }
        if (values.at(j).hasNotes) {
            VkCMSSharedPointer<VkDBNotesTable> row(new VkDBNotesTable);
            row->setDB(db);
            row->setNotes(values.at(j).notes);
            item->setNotesPtr(row.data());
            notes << VkDBObjectBasePtr(row.data());
            texts << qMakePair(j, notes.last());
        }
    }
    // One statement a table.
    return (descriptions.isEmpty() || db->insertAll(descriptions, false)) && (notes.isEmpty() || db->insertAll(notes, false));
}

// An item found stored after all keeps the texts it links as stored: the rows made for it
// are nobody's.
bool removeTextsOfFoundItems(const QList<QPair<int, VkDBObjectBasePtr>>& texts, const QList<bool>& createdItems)
{
    for (const QPair<int, VkDBObjectBasePtr>& text : texts) {
        if (!createdItems.at(text.first) && !text.second->removeObj())
            return false;
    }
    return true;
}

// The files [first, first + count) of the list as createFromPath registers them one after
// the other, into `registered`; false when something could not be written or read.
bool registerSlice(IVkObjectDatabase* db, const QList<FileInFolder>& files, int first, int count,
                   QList<FilePtr>& registered, ItemObjects& itemObjects)
{
    VkDBObjectList stored;
    for (int i = first; i < first + count; ++i)
        stored << VkDBObjectBasePtr(newFileRow(db, files.at(i).folder.data(), files.at(i).filename, nullptr, false).data());
    QList<bool> found;
    if (!db->fetchAllByFindFields(stored, &found))
        return false;

    // The items of the files that have none, found or created in file order.
    QList<int> needingItem;
    VkDBObjectList items;
    QList<VkContentFiles::NewItemValues> newItemValues;
    QList<VkDBContentInstanceTable*> withStoredItem;
    const VkDBContentTable itemPrototype;
    for (int k = 0; k < count; ++k) {
        const FileInFolder& file = files.at(first + k);
        VkDBContentInstanceTable* storedFile = tableCast<VkDBContentInstanceTable>(stored.at(k));
        if (found.at(k) && storedFile->getContent()) {
            registered[first + k] = FilePtr(storedFile);
            withStoredItem << storedFile;
            continue;
        }
        const QString itemPath = itemPathOf(file.folder.data(), file.filename);
        const ContentPtr item = itemPath.isEmpty()
                                    ? ContentPtr()
                                    : VkContentFiles::unstoredItem(itemPrototype, db, itemPath, file.newContent);
        if (item.isNull())
            continue;
        setNewItemValues(*item.data(), file.item);
        needingItem << k;
        items << VkDBObjectBasePtr(item.data());
        newItemValues << file.item;
    }
    QList<QPair<int, VkDBObjectBasePtr>> texts;
    if (!storeNewItemTexts(db, newItemValues, items, texts))
        return false;
    // An item found reads its stored values over those it was given.
    QList<bool> createdItems;
    if (!db->fetchOrCreateAllByFindFields(items, &createdItems) || !removeTextsOfFoundItems(texts, createdItems))
        return false;
    VkDBObjectList foundItems;
    for (int j = 0; j < items.size(); ++j) {
        if (!createdItems.at(j))
            foundItems << items.at(j);
    }
    // An item created here has no file yet, so only a found one is asked for its files.
    QSet<qint64> withFiles = itemsWithFiles(db, foundItems);

    VkDBObjectList newFiles;
    QList<VkDBContentTable*> newFileItems;
    QList<int> newFileIndexes;
    for (int j = 0; j < needingItem.size(); ++j) {
        const int k = needingItem.at(j);
        VkDBContentTable* item = itemObjects.of(tableCast<VkDBContentTable>(items.at(j)));
        const bool firstFileOfItem = !withFiles.contains(item->getRowID());
        withFiles.insert(item->getRowID());
        VkDBContentInstanceTable* storedFile = tableCast<VkDBContentInstanceTable>(stored.at(k));
        if (found.at(k)) {
            if (!linkStoredFile(db, storedFile, item, firstFileOfItem))
                return false;
            registered[first + k] = FilePtr(storedFile);
            continue;
        }
        storedFile->setContent(item);
        storedFile->setPriority(firstFileOfItem);
        storedFile->setNewContent(item->getNewContent());
        newFiles << stored.at(k);
        newFileItems << item;
        newFileIndexes << k;
    }
    QList<bool> createdFiles;
    if (!db->fetchOrCreateAllByFindFields(newFiles, &createdFiles))
        return false;

    // A new file counts in its folder and the folder's ancestors, once a folder for all.
    QList<VkDBContentFoldersTable*> countedFolders;
    QHash<VkDBContentFoldersTable*, int> newFilesOf;
    for (int m = 0; m < newFiles.size(); ++m) {
        VkDBContentInstanceTable* file = tableCast<VkDBContentInstanceTable>(newFiles.at(m));
        const int k = newFileIndexes.at(m);
        // The item as read, not the stub the row was read with.
        file->setContent(newFileItems.at(m));
        registered[first + k] = FilePtr(file);
        if (!createdFiles.at(m) || !file->getNewContent())
            continue;
        VkDBContentFoldersTable* folder = files.at(first + k).folder.data();
        if (!newFilesOf.contains(folder))
            countedFolders << folder;
        ++newFilesOf[folder];
    }
    for (VkDBContentFoldersTable* folder : countedFolders) {
        if (!folder->countNewFiles(newFilesOf.value(folder)))
            return false;
    }
    return linkReadItems(db, withStoredItem, itemObjects);
}
} // namespace

QList<FilePtr> VkContentFiles::registerFiles(IVkObjectDatabase* db, const QList<FileInFolder>& files)
{
    QList<FilePtr> registered;
    for (int i = 0; i < files.size(); ++i)
        registered << FilePtr();
    if (!db || files.isEmpty())
        return registered;
    requireFindOrCreate(db);
    // A file without a folder or a name is none to register.
    QList<FileInFolder> valid;
    QList<int> validIndexes;
    for (int i = 0; i < files.size(); ++i) {
        const FileInFolder& file = files.at(i);
        if (!file.folder.isNull() && file.folder->getRowID() != 0 && !file.filename.isEmpty()) {
            valid << file;
            validIndexes << i;
        }
    }
    QList<FilePtr> registeredValid;
    for (int i = 0; i < valid.size(); ++i)
        registeredValid << FilePtr();
    ItemObjects itemObjects;
    const bool stored = db->runAtomically([&] {
        for (int first = 0; first < valid.size(); first += VkContentFiles::perStatement) {
            if (!registerSlice(db, valid, first, qMin(VkContentFiles::perStatement, valid.size() - first),
                               registeredValid, itemObjects))
                return false;
        }
        return true;
    });
    if (!stored)
        return registered;
    for (int i = 0; i < valid.size(); ++i)
        registered[validIndexes.at(i)] = registeredValid.at(i);
    return registered;
}
