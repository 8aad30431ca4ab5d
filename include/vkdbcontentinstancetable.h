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
};
VK_DB_TABLE_METATYPE(VkDBContentInstanceTable)

#endif // VKDBCONTENTINSTANCETABLE_H
