#ifndef VKDBCONTENTFOLDERSTABLE_H
#define VKDBCONTENTFOLDERSTABLE_H

#include "vkdbbasepathtable.h"
#include "vkdbtablemacros.h"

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

    // The "Root" row, with row id 1 where the database lets the row keep its id.
    bool insertDefaultData(IVkObjectDatabase* db) const override;
    VkTableField* parentField() const override;
    VkTableField* pathRootOnlyField() const override;
    int sequenceStart() const override;
    VkTableField* listVariantField() const override;
    void setModifyCreated() override;
};
VK_DB_TABLE_METATYPE(VkDBContentFoldersTable)
VK_DB_LINK_TARGET(VkDBContentFoldersTable)

#endif // VKDBCONTENTFOLDERSTABLE_H
