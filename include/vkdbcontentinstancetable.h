#ifndef VKDBCONTENTINSTANCETABLE_H
#define VKDBCONTENTINSTANCETABLE_H

#include "vkdbcontentfolderstable.h"
#include "vkdbcontenttable.h"
#include "vkdbtablemacros.h"

// A content file on disk: its name inside a content folder and the content item it
// belongs to.
class VK_CMS_EXPORT VkDBContentInstanceTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBContentInstanceTable, 5)
public:
    VK_VALUE_COLUMN(fldFilename, VkCiTextColumn, FieldIndexed);
    VK_OBJECT_LINK_COLUMN(VkDBContentInstanceTable, fldContent, VkDBContentTable, OnDeleteCascade);
    VK_VALUE_COLUMN_DEFAULT(fldPriority, VkBooleanColumn, 0, false);
    VK_OBJECT_LINK_COLUMN(VkDBContentInstanceTable, fldContentFolder, VkDBContentFoldersTable,
                          OnDeleteCascade);
    VK_VALUE_COLUMN_DEFAULT(fldNewContent, VkBooleanColumn, 0, false);
    VK_COMPUTED_COLUMN(fldPathLookUp, VkTextColumn, FieldIndexed,
                       "MD5( LOWER( CONCAT( '<', ISNULL(fldContentFolder,'0'), '>/', fldFilename ) ) )");

    // A copy of another file row, holding copies of its folder chain and content item
    // rather than the source's rows.
    explicit VkDBContentInstanceTable(const VkDBContentInstanceTable* other);

    QString getFilename();
    void setFilename(const QString& filename);
    VkDBContentTable* getContent() const;
    void setContent(VkDBContentTable* content);
    bool getPriority() const;
    void setPriority(const bool& priority);
    VkDBContentFoldersTable* getContentFolder() const;
    void setContentFolder(VkDBContentFoldersTable* folder);
    bool getNewContent() const;
    void setNewContent(const bool& newContent);
    VkTableField* getContentFolderField() const;

    // Splits an absolute path into the base path of the content directory that holds it
    // and the path relative to it: the shortest of the host's relative paths that is a
    // whole-segment suffix of the path (compared without case, as names are stored).
    // Without one, the relative path is empty and the base path is the whole normalised path.
    static void getBaseAndRelativePath(const QString& absolutePath, QString& relativePath, QString& basePath);
    // The stored file of that folder and name, as a copy of `prototype`'s class.
    static VkDBObjectList findExisting(VkDBContentInstanceTable* prototype, IVkObjectDatabase* db, qint64 folderID,
                                       const QString& filename);
    // A file row found or made in a folder the caller passes links a folder row of its own,
    // never the caller's object.
    VkDBObjectList fetchByPath(VkDBContentFoldersTable* folder, const QString& filename);
    VkDBObjectList fetchByPath(const QString& absolutePath);
    // Registers the file, with its content item when asked, creating what is missing; null,
    // with nothing stored, when an item is asked for and none can be had (as in Root).
    VkCMSSharedPointer<VkDBContentInstanceTable> createFromPath(VkDBContentFoldersTable* folder,
                                                                const QString& filename, bool createContent,
                                                                bool newContent);
    VkCMSSharedPointer<VkDBContentInstanceTable> createFromPath(const QString& absolutePath, bool createContent,
                                                                bool newContent);
    VkCMSSharedPointer<VkDBContentInstanceTable> createFromRelativePath(const QString& relativePath,
                                                                        bool createContent, bool newContent);
    // The text the lookup column hashes.
    static QString buildFullPath(qint64 folderID, const QString& filename);
    QString getFullPath();
    // Makes this file the only priority file of its content item.
    bool markAsPriority();
    // Sets the new flag and counts the file into or out of its folders, as the file is
    // stored; false when a write failed (what was written is then undone).
    bool markAddNew(bool add);
    // Writes the row's own values; its new flag stays as stored (markAddNew changes it), and
    // a new file moved to another folder takes its count along. False when the row is gone.
    bool update() override;
    // The new flag, which the lists of rows keep as stored too; they move no new file to
    // another folder.
    VkDerivedColumns derivedColumns() const override;
    bool removeObj() override;
};
VK_DB_TABLE_METATYPE(VkDBContentInstanceTable)

#endif // VKDBCONTENTINSTANCETABLE_H
