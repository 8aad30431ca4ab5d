#ifndef VKDBCONTENTFILES_H
#define VKDBCONTENTFILES_H

#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"

#include <QList>
#include <QString>

class IVkObjectDatabase;

// The folders, content files and content items of many files registered, and the texts of
// many items stored, in a few statements a table, with what doing it one after the other
// would have stored: the same rows, created flags, priority files, new marks and new counts.
// The metadata import writes a product's assets through them.
namespace VkContentFiles
{
// The files registered together: bounds the statements' parameters and the rows they answer.
const int perStatement = 1000;

// A content folder by the base path of its content directory and its path below it, as
// VkDBContentFoldersTable::findContentFolder takes them; an empty relative path is an
// unmapped chain made of the base path's names.
struct FolderPath
{
    QString basePath;
    QString relativePath;
};

// The base path and relative path of an absolute folder path, split with the host's help as
// findContentFolder splits it; false when no folder can be made of it.
bool splitFolderPath(const QString& absolutePath, FolderPath& folder);

// Each folder as findContentFolder(db, basePath, relativePath, true) finds or creates it, in
// list order, a level of the chains at a time, in one statement a level; null where none
// results.
QList<VkDBContentFoldersTablePtr> findOrCreateFolders(IVkObjectDatabase* db, const QList<FolderPath>& folders);

// What a content item created for a file is stored with from the start, rather than written
// again once it is stored: its type, audience and compatibility base where they are given
// (not 0 or null), and the texts of its description and notes, each stored as a row of its
// own where it is given.
struct NewItemValues
{
    qint64 contentType = 0;
    int audience = 0;
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> compatibilityBase;
    bool hasDescription = false;
    QString description;
    bool descriptionIsVendor = false;
    bool hasNotes = false;
    QString notes;
};

// A file to register: the folder row that holds it, its name, whether a content item created
// for it is new content, and what such an item holds besides.
struct FileInFolder
{
    VkDBContentFoldersTablePtr folder;
    QString filename;
    bool newContent = false;
    NewItemValues item;
};

// Each file with its content item as VkDBContentInstanceTable::createFromPath(folder,
// filename, true, newContent) registers it, in list order and all in one transaction, and an
// item created for a file holds its values (an item found stored is left as it is stored);
// each registered file links its item, read, and files of one item link one row object. Null
// where none results, all null when a write failed.
QList<VkCMSSharedPointer<VkDBContentInstanceTable>> registerFiles(IVkObjectDatabase* db,
                                                                  const QList<FileInFolder>& files);

// A text for an item's description or notes.
struct ItemText
{
    // Not held: the caller keeps it.
    VkDBContentTable* item = nullptr;
    QString text;
    bool isVendor = false;
};

// The texts as VkDBContentTable::setDescription(text, isVendor), or setNotes(text), stores
// each in turn, in a few statements: a text row an item links is written where its text
// changed (for several texts of one item object the last stays), and a new one is stored
// and linked to its item in memory only, for the caller to write the items (as the import
// writes its items afterwards). False when a write failed.
bool storeDescriptions(IVkObjectDatabase* db, const QList<ItemText>& texts);
bool storeNotes(IVkObjectDatabase* db, const QList<ItemText>& texts);

// The row, of the prototype's class, that VkDBContentTable::createFromRelativePath finds or
// creates the item of a relative file path from, not yet stored; null for a path without a
// file name.
VkCMSSharedPointer<VkDBContentTable> unstoredItem(const VkDBContentTable& prototype, IVkObjectDatabase* db,
                                                  const QString& relativePath, bool newContent);
} // namespace VkContentFiles

#endif // VKDBCONTENTFILES_H
