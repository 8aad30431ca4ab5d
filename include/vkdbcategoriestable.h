#ifndef VKDBCATEGORIESTABLE_H
#define VKDBCATEGORIESTABLE_H

#include "vkdbtablemacros.h"

#include <QList>
#include <QStringList>
#include <QVariant>

class VkDBContentInstanceTable;
class VkDBContentTable;

// A node of the category tree below "Root" (row id 1), with the count of new content
// in its subtree; vendor categories are kept apart from the user's own.
class VK_CMS_EXPORT VkDBCategoriesTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBCategoriesTable, 2)
public:
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldIsUnassigned, VkBooleanColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldNewCount, VkIntegerColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldCategoryName, VkCiTextColumn, FieldIndexed);
    VK_OBJECT_LINK_COLUMN(VkDBCategoriesTable, fldCategoryParent, VkDBCategoriesTable, OnDeleteCascade);
    VK_COMPUTED_COLUMN(fldCategoryLookUp, VkTextColumn, FieldIndexed | FieldUnique,
                       "MD5( LOWER( CONCAT( ISNULL(fldCategoryParent,'0'), '/', fldCategoryName ) ) )");

    // "Default/Unassigned": the subtree that holds content without a category.
    static const QString s_unassignedPrefix;

    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    bool getIsUnassigned() const;
    void setIsUnassigned(const bool& isUnassigned);
    int getNewCount() const;
    void setNewCount(const int& newCount);
    QString getCategoryName();
    // Every "/" and "\" becomes "-", so a name can never be read as a path.
    void setCategoryName(const QString& name);
    VkDBCategoriesTable* getCategoryParent() const;
    void setCategoryParent(VkDBCategoriesTable* parent);
    VkTableField* getCategoryParentField() const;
    QString getParentLinkFieldName() const;
    // True on a row that a find-or-create call inserted.
    bool createdByFind() const;

    // The "Root" row, with row id 1 where the database lets the row keep its id.
    bool insertDefaultData(IVkObjectDatabase* db) const override;
    VkTableField* parentField() const override;
    int sequenceStart() const override;
    VkTableField* listVariantField() const override;
    void setModifyCreated() override;

    // ---- Paths and the tree (each needs a database) ----
    // "/Props/Hats"; empty for Root, for row id 0 and when the chain to Root is broken.
    QString getCategoryPath();
    // "Categories" and the row ids below Root down to this row; only "Categories" for Root,
    // empty for row id 0 and when the chain to Root is broken.
    QList<QVariant> getCategoryIDPath();
    // This category is the other one or lies below it, compared by whole names.
    bool isChildOfCategory(VkDBCategoriesTable* other);
    bool getHasContent() const;
    bool getHasSubCategories() const;
    // Rows are held in shared pointers: the sub-categories these answer or move hold this
    // row as their parent.
    VkDBObjectList getSubCategories();
    VkCMSSharedPointer<VkDBCategoriesTable> createSubCategory(QString name, bool isVendor);
    // Moves the category (and its new counts, as stored) below this one; refused when the
    // stored tree would get a cycle.
    bool addSubCategory(VkDBCategoriesTable* category);
    // Writes the row's own values; its new count and its parent stay as stored (a move
    // goes through addSubCategory). False when the row is gone.
    bool update() override;
    // The new count and parent, which the lists of rows keep as stored too; a category
    // stored with others counts no new item yet.
    VkDerivedColumns derivedColumns() const override;
    bool removeObj() override;

    // ---- Content ----
    bool addContent(VkDBContentTable* content, bool isVendor);
    bool addContent(VkDBContentInstanceTable* instance, bool isVendor);
    // For a caller that knows the item is in no unassigned category (an import that found
    // none in the catalogue, or that moved the item out already): the same link without
    // looking up the item's unassigned categories.
    bool addContentKnownAssigned(VkDBContentTable* content, bool isVendor);
    bool removeContent(VkDBContentTable* content);
    bool removeContent(VkDBContentInstanceTable* instance);
    bool removeContentIfVendor(VkDBContentTable* content);
    VkDBObjectList getContent();
    VkDBObjectList getContentInstances();
    // One more (or one less) new item in this category and every ancestor; the database
    // changes, the objects in memory do not.
    bool markAddNew(bool add);

    // ---- The "Default/Unassigned" subtree ----
    void setUnassignedStateRecurse(bool state);
    void checkEmptyUnassignedRecurse();
    static bool dbHasUnassignedCategories();
    // The same on the given database.
    static bool dbHasUnassignedCategories(IVkObjectDatabase* db);

    // ---- Finders ----
    // The category of a "/"-separated path below Root, created when asked.
    static VkCMSSharedPointer<VkDBCategoriesTable> findCategory(IVkObjectDatabase* db, QString path, bool isVendor,
                                                                bool create);
    VkCMSSharedPointer<VkDBCategoriesTable> findCategory(QString path, bool isVendor, bool create);
    // One call of the generated path function; the path's last row.
    static VkCMSSharedPointer<VkDBCategoriesTable> findOrCreateCategory(IVkObjectDatabase* db,
                                                                        VkCMSSharedPointer<VkDBCategoriesTable> parent,
                                                                        QStringList names, bool isVendor);
    // Throws std::invalid_argument when the database cannot find by keys.
    static VkDBObjectList findExisting(VkDBCategoriesTable* table, IVkObjectDatabase* db, qint64 parentId,
                                       QString name);
    static VkDBObjectList getDefaultLoadCategories();
    // Spelled so: this is the name the host calls.
    static VkDBObjectList getCategoriesWithCompatiblityBases(QStringList compatibilityBases, QStringList types);

protected:
    // Loads this row and its whole parent chain in one query and links them in memory.
    void fetchFullHierarchy();
    static void removeEmptyUnassignedRecurse(VkDBCategoriesTable* category, bool emitIfKept);

private:
    static VkCMSSharedPointer<VkDBCategoriesTable> findCategoryRecurse(
        IVkObjectDatabase* db, QStringList& names, qint64 parentId, VkCMSSharedPointer<VkDBCategoriesTable> parent,
        VkDBObjectList& newRows, bool isVendor, bool create, bool unassigned, int depth);
    bool removeRelationInternal(VkDBContentTable* content);
    bool removeContentWhere(VkDBContentTable* content, bool vendorOnly);
    bool addContentLink(VkDBContentTable* content, bool isVendor, bool leaveUnassigned);
    // The rows from the top category down to this one; false when the chain is broken.
    bool chainBelowRoot(QList<VkDBCategoriesTable*>& chain);
    static void setupParentsInList(VkDBObjectList& rows);
};
VK_DB_TABLE_METATYPE(VkDBCategoriesTable)
VK_DB_LINK_TARGET(VkDBCategoriesTable)

#endif // VKDBCATEGORIESTABLE_H
