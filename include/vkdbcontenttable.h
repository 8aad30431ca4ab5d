#ifndef VKDBCONTENTTABLE_H
#define VKDBCONTENTTABLE_H

#include "vkdbcompatibilitybasetable.h"
#include "vkdbdescriptiontable.h"
#include "vkdbnotestable.h"
#include "vkdbtablemacros.h"
#include "vkdbtypetable.h"

// A content item, identified by its file name and its folder path relative to the
// base path: the same relative file under two base paths is one item.
class VK_CMS_EXPORT VkDBContentTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBContentTable, 10)
public:
    VK_VALUE_COLUMN(fldOriginalFilename, VkCiTextColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldOriginalPath, VkCiTextColumn, FieldIndexed);
    VK_OBJECT_LINK_COLUMN(VkDBContentTable, fldDescriptionPtr, VkDBDescriptionTable, OnDeleteSetNull);
    VK_OBJECT_LINK_COLUMN(VkDBContentTable, fldNotesPtr, VkDBNotesTable, OnDeleteSetNull);
    VK_ID_LINK_COLUMN(VkDBContentTable, fldContentType, VkDBTypeTable, OnDeleteSetNull);
    VK_OBJECT_LINK_COLUMN(VkDBContentTable, fldCompatibilityBase, VkDBCompatibilityBaseTable,
                          OnDeleteSetNull);
    VK_VALUE_COLUMN(fldNewContent, VkBooleanColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldAudience, VkSmallintColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldHide, VkBooleanColumn, 0);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldPoserType, VkSmallintColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldVormaType, VkSmallintColumn, FieldIndexed);
    VK_COMPUTED_COLUMN(fldPathLookUp, VkTextColumn, FieldIndexed,
                       "MD5( LOWER( CONCAT( ISNULL(fldOriginalPath,''), '/', fldOriginalFilename ) ) )");

    // A copy of another item: the same description and notes rows, a copy of its
    // compatibility base (and that base's parent chain).
    explicit VkDBContentTable(const VkDBContentTable* other);

    QString getOriginalFilename();
    void setOriginalFilename(const QString& filename);
    QString getOriginalPath();
    void setOriginalPath(const QString& path);
    VkDBDescriptionTable* getDescriptionPtr() const;
    void setDescriptionPtr(VkDBDescriptionTable* description);
    VkDBNotesTable* getNotesPtr() const;
    void setNotesPtr(VkDBNotesTable* notes);
    qint64 getContentType() const;
    void setContentType(const qint64& typeID);
    VkDBCompatibilityBaseTable* getCompatibilityBase() const;
    void setCompatibilityBase(VkDBCompatibilityBaseTable* base);
    bool getNewContent() const;
    void setNewContent(const bool& newContent);
    bool getHide() const;
    void setHide(const bool& hide);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    // The three 8-bit codes keep the low 8 bits of what is set.
    int getAudience() const;
    void setAudience(const int& audience);
    int getPoserType() const;
    void setPoserType(const int& poserType);
    int getVormaType() const;
    void setVormaType(const int& vormaType);
    // True on an item that a find-or-create call inserted.
    bool createdByCreateFromPath() const;

    void setModifyCreated() override;
};
VK_DB_TABLE_METATYPE(VkDBContentTable)
VK_DB_LINK_TARGET(VkDBContentTable)

#endif // VKDBCONTENTTABLE_H
