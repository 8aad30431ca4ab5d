#ifndef VKDBCONTENTFOLDERSTABLE_H
#define VKDBCONTENTFOLDERSTABLE_H

#include "vkdbbasepathtable.h"
#include "vkdbtablemacros.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>

class VkDBContentFoldersTable;
// Declared ahead of the class for its own signatures; VK_DB_LINK_TARGET repeats it.
typedef VkCMSSharedPointer<VkDBContentFoldersTable> VkDBContentFoldersTablePtr;

// A node of the folder tree below "Root" (row id 1). The top folder of a base path's
// chain carries the base path's id; the folders below it carry none.
class VK_CMS_EXPORT VkDBContentFoldersTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBContentFoldersTable, 4)
public:
    VK_ID_LINK_COLUMN(VkDBContentFoldersTable, fldBasePathID, VkDBBasePathTable, OnDeleteSetNull);
    VK_VALUE_COLUMN(fldNewCount, VkIntegerColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldContentFolderName, VkCiTextColumn, FieldIndexed);
    VK_OBJECT_LINK_COLUMN(VkDBContentFoldersTable, fldContentFolderParent, VkDBContentFoldersTable,
                          OnDeleteCascade);
    VK_COMPUTED_COLUMN(fldContentFolderLookUp, VkTextColumn, FieldIndexed,
                       "MD5( LOWER( CONCAT( ISNULL(fldBasePathID,'0'), '/', "
                       "ISNULL(fldContentFolderParent,'0'), '/', fldContentFolderName ) ) )");

    // "<base_folder>": the name of the folder that stands for a base path's own directory.
    static const QString s_baseFolderName;

    // A copy of another folder, with a copy of its whole parent chain.
    explicit VkDBContentFoldersTable(const VkDBContentFoldersTable* other);

    qint64 getBasePathID() const;
    void setBasePathID(const qint64& basePathID);
    int getNewCount() const;
    void setNewCount(const int& newCount);
    QString getContentFolderName();
    void setContentFolderName(const QString& name);
    VkDBContentFoldersTable* getContentFolderParent() const;
    void setContentFolderParent(VkDBContentFoldersTable* parent);
    VkTableField* getContentFolderParentField() const;
    // True on a row that a find-or-create call inserted.
    bool createdByFind() const;

    // Empties the process-wide cache of folder rows.
    static void clearCache();

    // ---- The tree ----
    // Rows are held in shared pointers: the sub-folders these answer, createSubContentFolder
    // makes and addSubContentFolder moves hold this row as their parent.
    // Sub-folders ordered by name, or in database order; each gets this folder as parent.
    VkDBObjectList getSubContentFolders();
    VkDBObjectList getUnsortedSubContentFolders();
    // The content files of this folder, ordered by file name, or in database order.
    VkDBObjectList getContentInstances();
    VkDBObjectList getUnsortedContentInstances();

    // ---- Paths ----
    // Relative to the base path, from the first folder below "<base_folder>"; an
    // unmapped chain answers from its top folder on. Empty when the chain cannot be
    // walked up to Root.
    QString getContentFolderPath();
    // The absolute path: the base path followed by the folder names.
    QString getFullPath();
    // "ContentFolders" followed by the row ids from the top folder down to this one.
    QList<QVariant> getContentFolderIDPath();
    qint64 getRootBasePathID();
    // Whether this folder lies in the other one (or is it): whole path segments are
    // compared, and only within one base path; every folder lies in Root.
    bool isChildOfContentFolder(VkDBContentFoldersTable* folder);

    // ---- Finding and creating ----
    // The stored folder with that parent, name and base path, as a copy of `folder`'s class.
    static VkDBObjectList findExisting(VkDBContentFoldersTable* folder, IVkObjectDatabase* db, qint64 basePathID,
                                       qint64 parentID, const QString& name);
    VkDBContentFoldersTablePtr createSubContentFolder(const QString& name);
    // Finds or creates the chain of names below `parent` in one database call; answers its last folder.
    static VkDBContentFoldersTablePtr findOrCreateContentFolder(IVkObjectDatabase* db,
                                                                const VkDBContentFoldersTablePtr& parent,
                                                                const QStringList& names, qint64 basePathID);
    // By base path and a path relative to it; an empty relative path makes the base path
    // an unmapped chain of its own.
    static VkDBContentFoldersTablePtr findContentFolder(IVkObjectDatabase* db, const QString& basePath,
                                                        const QString& relativePath, bool create);
    // By absolute path, split with the host's help.
    static VkDBContentFoldersTablePtr findContentFolder(IVkObjectDatabase* db, const QString& absolutePath,
                                                        bool create);
    VkDBContentFoldersTablePtr findContentFolder(const QString& absolutePath, bool create);

    // ---- Changing ----
    // Each write clears the folder cache once it is done.
    // Writes the row's own values; its new count and where it hangs (parent, base path) stay
    // as stored (a move goes through addSubContentFolder). False when the row is gone.
    bool update() override;
    // The new count, parent and base path, which the lists of rows keep as stored too; a
    // folder stored with others counts no new file yet.
    VkDerivedColumns derivedColumns() const override;
    bool removeObj() override;
    bool removeDir(const QString& name);
    // Renames the sub-folder `oldName`; refused when another sub-folder has the new name.
    bool updatePaths(const QString& oldName, const QString& newName);
    // Renames a content file of this folder.
    bool updateFile(const QString& oldName, const QString& newName);
    // Moves the folder (only its parent is written) and its new count, as stored, below
    // this one; refused for Root, base folders, and for a move below the folder itself or
    // below one of its stored descendants.
    bool addSubContentFolder(VkDBContentFoldersTable* folder);
    // Counts one new content file into (or out of) this folder and each of its ancestors.
    bool markAddNew(bool add);
    // The same together with what `write` stores (the file's own row): both land or neither,
    // and the folder rows in memory follow only when they landed.
    bool markAddNew(bool add, const std::function<bool()>& write);
    // Counts that many new content files into this folder and each of its ancestors (out of
    // them when below 0), together with what `write` stores when given, as markAddNew does.
    bool countNewFiles(int files, const std::function<bool()>& write = std::function<bool()>());
    // Marks every content item with a new file in this folder or below it seen (the
    // folder counts follow the items' files); false when a write failed.
    bool markAllChildrenAsSeen();
    bool replaceAllMatchingBasePaths(qint64 fromBasePathID, qint64 toBasePathID);
    // Deletes the folder chains of a base path, on the connector manager's database, and
    // then the content items left without a file.
    static bool deleteBasePathFolders(qint64 basePathID);

    // ---- Merging and migration ----
    // The top folders of the unmapped chains (recorded before a base path held them), on
    // the connector manager's database.
    static VkDBObjectList getRootUnmappedContentFolders();
    // Moves every unmapped folder whose path is now a base path directory under that base
    // path's "<base_folder>" chain (spelled so: this is the name the host calls). False when
    // some move or merge failed; an unmapped folder is removed only when all below it moved.
    static bool migrateUmappedFoldersToMapped();

    // The "Root" row, with row id 1 where the database lets the row keep its id.
    bool insertDefaultData(IVkObjectDatabase* db) const override;
    VkTableField* parentField() const override;
    VkTableField* pathRootOnlyField() const override;
    int sequenceStart() const override;
    VkTableField* listVariantField() const override;
    void setModifyCreated() override;

protected:
    static bool migrateContentFolderToMappedRecurse(VkDBContentFoldersTable* folder);
    // Moves or merges the files and sub-folders of `from` into `to`; with `from` and `to`
    // the same folder, brings the stored relative paths of its items up to date.
    static bool mergeChildrenAndFilesRecurse(IVkObjectDatabase* db, VkDBContentFoldersTable* from,
                                             VkDBContentFoldersTable* to);
    // The sub-folder of `parent` named as `child`; without one, `child` itself moved below
    // `parent` (with its new counts). Null when the move failed.
    static VkDBContentFoldersTablePtr findMatchingChildOfParent(IVkObjectDatabase* db, VkDBContentFoldersTable* parent,
                                                                VkDBContentFoldersTable* child);
    static bool mergeContentFiles(IVkObjectDatabase* db, VkDBContentFoldersTable* from, VkDBContentFoldersTable* to);

    // Loads this folder's values and links its parent chain, through the folder cache;
    // false when the folder cannot be read.
    bool fetchFullHierarchy();

private:
    static VkDBContentFoldersTablePtr findContentFolderRecurse(IVkObjectDatabase* db, QStringList& names,
                                                               qint64 parentID, qint64 basePathID,
                                                               const VkDBContentFoldersTablePtr& parent,
                                                               VkDBObjectList& created, bool create);
    bool loadAncestors(QList<VkDBContentFoldersTable*>& chain);
    void copyCachedValues(const VkDBContentFoldersTable* cached);
    bool updateNewCounts(const QString& change);
    // The counts of this folder and its loaded ancestors in memory, after a stored move.
    void followNewCounts(int delta);
};
VK_DB_TABLE_METATYPE(VkDBContentFoldersTable)
VK_DB_LINK_TARGET(VkDBContentFoldersTable)

#endif // VKDBCONTENTFOLDERSTABLE_H
