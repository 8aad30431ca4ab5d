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

    // Relations to keywords, categories, compatibility bases and products.
    // Readers answer an empty list and writers false without a database or for an item
    // that is not stored. A vendor relation came with the vendor's metadata, a user
    // relation was made by the user; re-linking a pair keeps the stored kind.
    VkDBObjectList getUserKeywordObjects();
    VkDBObjectList getKeywordObjects();
    VkDBObjectList getAllKeywordObjects();
    QStringList getUserKeywordList();
    QStringList getKeywordList();
    // The texts joined by ",".
    QString getUserKeywords();
    QString getKeywords();
    bool addKeywordRelation(class VkDBKeywordTable* keyword, bool isUser);
    // The text is trimmed; a blank text links nothing. The keyword is created when missing.
    bool addKeywordRelation(const QString& keyword, bool isUser);
    // One find-or-create-list call per 50 keyword rows; true when every element was linked.
    bool addKeywordRelations(const VkDBObjectList& keywords, bool isUser);
    // Removes the link whatever its kind; the flag is not read.
    bool removeKeywordRelation(class VkDBKeywordTable* keyword, bool isUser);
    // Replace the keywords of one kind and leave the other kind alone; the texts are
    // trimmed and blank ones dropped, the text forms split at ",".
    void setUserKeywords(const QStringList& keywords);
    void setUserKeywords(const QString& keywords);
    void setKeywords(const QStringList& keywords);
    void setKeywords(const QString& keywords);
    bool removeUserKeywords();
    bool removeKeywords();
    bool removeAllKeywords();

    VkDBObjectList getCategories();
    VkDBObjectList getUserCategories();
    VkDBObjectList getUnassignedCategories();
    bool getHasCategories() const;
    // The category of the path below Root, created when missing, with this item linked.
    VkCMSSharedPointer<class VkDBCategoriesTable> addToCategory(const QString& path, bool isVendor);
    // Links the item below "Default/Unassigned" by its folder path and tells the host.
    VkCMSSharedPointer<class VkDBCategoriesTable> addToDefaultUnassignedCategory();
    // "Default/Unassigned/" and the path, a leading "runtime/libraries" folder cut off.
    static QString getDefaultUnassignedPath(const QString& path);
    QString getDefaultUnassignedCategoryPath();

    VkDBObjectList getAssociatedCompatibilityBases();
    bool addCompatibilityBaseRelation(qint64 baseID, bool isVendor);
    bool addCompatibilityBaseRelation(const QString& path, bool create, bool isVendor);
    bool removeCompatibilityBaseRelation(qint64 baseID);
    bool removeCompatibilityBaseRelation(const QString& path);
    // The ids of the associated bases and all their descendants ("RecID"); with wrap, the
    // ids of the items whose own base is one of them.
    bool loadAssociatedCompatibilityBaseInstancesSelect(VkDBSelect& select, bool wrap);
    // The files, with their rows, of the items whose own base is an associated base of
    // this item or lies below one, by file name.
    VkDBObjectList getAssociatedCompatibilityBaseInstances();
    // The ids ("RecID") of the items the content search finds for this item's own base:
    // those linked to it or to a base above it; with wrap, a select of those items' ids
    // from "tblContent". False, with the select unchanged, when the item has no own base
    // or the search cannot resolve it, since a search without that condition finds all.
    bool loadInstancesAssociatedWithCompatibilityBaseSelect(VkDBSelect& select, bool wrap);
    // The files, with their rows, of those items, by file name.
    VkDBObjectList getInstancesAssociatedWithCompatibilityBase();

    VkDBObjectList getProducts();
    VkDBObjectList getPhysicalFiles();

    // Before a vendor product is imported again: its vendor relations go, the user's stay.
    void removeVendorRelations();

    // Relations between items and to files are not stored: these answer false or nothing.
    bool addContentRelation(VkDBContentInstanceTable* file, bool flag);
    bool addContentRelation(VkDBContentTable* content, bool flag);
    bool removeContentRelation(VkDBContentInstanceTable* file);
    bool removeContentRelation(VkDBContentTable* content);
    // Spelled so: this is the name the host calls.
    bool loadAssociatedFilesInstacesSelect(VkDBSelect& select, bool wrap);
    bool loadFilesAssociatedWithInstancesSelect(VkDBSelect& select, bool wrap);
    VkDBObjectList getAssociatedFiles();
    VkDBObjectList getFilesAssociatedWith();
    VkDBObjectList getAssociatedFilesInstances();
    VkDBObjectList getFilesAssociatedWithInstances();

    void setModifyCreated() override;

    // File kinds told by the extension of a file name (compared without case).
    enum PoserType {
        PoserOther = 0,
        PoserFigure = 1,
        PoserPose = 2,
        PoserProp = 3,
        PoserHair = 4,
        PoserFace = 5,
        PoserLight = 6,
        PoserCamera = 7,
        PoserHand = 8,
        PoserMaterial = 9,
        PoserScene = 10
    };
    enum VormaType { VormaOther = 0, VormaNative = 1, VormaScript = 2 };
    static PoserType getPoserTypeForFile(const QString& filename);
    static VormaType getVormaTypeForFile(const QString& filename);

    // The item of a path relative to its base path, created with the new flag and the file
    // kinds of its extension when missing; a stored item comes back as stored. The item is a
    // new row on this row's database (this row, often a prototype, is left as it is); null
    // without a database or a file name, or when the database call fails. Throws
    // std::invalid_argument when the database cannot find or create.
    VkCMSSharedPointer<VkDBContentTable> createFromRelativePath(const QString& relativePath, bool newContent);
    // The same for an absolute path, made relative by the host's shortest offer (the whole
    // path when it offers none).
    VkCMSSharedPointer<VkDBContentTable> createFromPath(const QString& absolutePath, bool newContent);
    // The stored item of a relative path: a list of at most one row.
    VkDBObjectList fetchByPath(const QString& relativePath);
    static VkDBObjectList findExisting(VkDBContentTable* prototype, IVkObjectDatabase* db, const QString& filename,
                                       const QString& path);

    // Sets the new flag and counts the item into or out of its categories and its files'
    // folders, as the item is stored. False when a write failed; the categories are then
    // counted as before.
    bool markNew(bool newContent);
    // Whether any item of the connector manager's database is new.
    bool dbHasNewContent() const;
    // Writes the row's own values; its new flag stays as stored (markNew changes it). False
    // when the row is gone.
    bool update() override;
    // The new flag, which the lists of rows keep as stored too.
    VkDerivedColumns derivedColumns() const override;
    // Counts a new item out first and leaves its unassigned categories, all in one
    // transaction with the delete; then takes its notes and description rows with it.
    bool removeObj() override;
    // Takes over another item's values, texts, files and links (its file moved onto this
    // item's path); the caller removes the other item afterwards, and only when this
    // answers true. Nothing happens for the same row.
    bool mergeContent(VkDBContentTable* other);
    // Removes every item that no file points to, then the notes and descriptions that no
    // item links. False when some removal failed.
    bool cleanContentTable();
    // The items the user added something to: notes, a keyword or a category of their own.
    static VkDBObjectList getContentWithUserData();

    // Sets the text of the linked row, or stores a new row and links it. False when a
    // write failed; a row that could not be stored is not linked.
    bool setDescription(const QString& description, bool isVendor);
    bool setNotes(const QString& notes);
    // The linked text; empty without a linked row.
    QString getDescription();
    QString getNotes();

private:
    // The files, with the rows they link, of the items whose `column` is in `select`.
    VkDBObjectList searchForInstances(const VkDBSelect& select, IVkObjectDatabase* db, const QString& column);
    VkDBObjectList searchForInstances(const VkDBSelect& select, IVkObjectDatabase* db);

    // Counts a new item into or out of each of its categories and their ancestors; on a
    // failure the categories counted are counted back.
    bool markCategoriesAddNew(bool add);
    // Leaves every unassigned category, which prunes those left empty.
    void leaveUnassignedCategories();
};
VK_DB_TABLE_METATYPE(VkDBContentTable)
VK_DB_LINK_TARGET(VkDBContentTable)

#endif // VKDBCONTENTTABLE_H
