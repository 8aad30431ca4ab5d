#ifndef VKDBCOMPATIBILITYBASETABLE_H
#define VKDBCOMPATIBILITYBASETABLE_H

#include "vkdbtablemacros.h"

#include <QList>
#include <QStringList>
#include <QVariant>

class VkDBContentInstanceTable;
class VkDBContentTable;

// A node of the compatibility-base tree below "Root" (row id 1); a filter is a narrower
// base that a path names after "#".
class VK_CMS_EXPORT VkDBCompatibilityBaseTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBCompatibilityBaseTable, 8)
public:
    VK_VALUE_COLUMN(fldCompatibilityBase, VkCiTextColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldIsFilter, VkBooleanColumn, 0);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_OBJECT_LINK_COLUMN(VkDBCompatibilityBaseTable, fldCompatibilityBaseParent, VkDBCompatibilityBaseTable,
                          OnDeleteCascade);
    VK_COMPUTED_COLUMN(fldCompatLookUp, VkTextColumn, FieldIndexed | FieldUnique,
                       "MD5( LOWER( CONCAT( ISNULL(fldCompatibilityBaseParent,'0'), '/', "
                       "fldCompatibilityBase ) ) )");

    // A copy of another base, with a copy of its whole parent chain.
    explicit VkDBCompatibilityBaseTable(const VkDBCompatibilityBaseTable* other);

    QString getCompatibilityBase();
    void setCompatibilityBase(const QString& name);
    bool getIsFilter() const;
    void setIsFilter(const bool& isFilter);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    VkDBCompatibilityBaseTable* getCompatibilityBaseParent() const;
    void setCompatibilityBaseParent(VkDBCompatibilityBaseTable* parent);
    VkTableField* getCompatibilityBaseParentField() const;
    // True on a row that a find-or-create call inserted.
    bool createdByFind() const;

    // The "Root" row, with row id 1 where the database lets the row keep its id.
    bool insertDefaultData(IVkObjectDatabase* db) const override;
    VkTableField* parentField() const override;
    int sequenceStart() const override;
    VkTableField* listVariantField() const override;
    void setModifyCreated() override;

    // ---- Paths and the tree (each needs a database) ----
    // "/Alpha/Beta#Gamma" for the filter Gamma; empty for Root, for row id 0 and when the
    // chain to Root is broken.
    QString getCompatibilityBasePath();
    // The row ids below Root down to this row; empty for Root, for row id 0 and when the
    // chain to Root is broken.
    QList<QVariant> getCompatibilityBaseIDPath();
    // This base is the other one or lies below it, compared by whole names.
    bool isChildOfCompatibilityBase(VkDBCompatibilityBaseTable* other);
    // Rows are held in shared pointers: the sub-bases these answer or move hold this row as
    // their parent.
    VkDBObjectList getSubCompatibilityBase();
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> createSubCompatibilityBase(QString name, bool isFilter);
    // Moves the base below this one; refused when the stored tree would get a cycle.
    bool addSubCompatibilityBase(VkDBCompatibilityBaseTable* base);
    // Writes the row's own values; its parent stays as stored (a move goes through
    // addSubCompatibilityBase). False when the row is gone.
    bool update() override;
    // The parent, which the lists of rows keep as stored too.
    VkDerivedColumns derivedColumns() const override;
    bool removeObj() override;

    // ---- Content ----
    // Content linked to a filter is linked to the bases above it too, up to and including
    // the first that is no filter.
    bool addContent(VkDBContentTable* content, bool isVendor);
    bool addContent(VkDBContentInstanceTable* instance, bool isVendor);
    bool removeContent(VkDBContentTable* content);
    bool removeContent(VkDBContentInstanceTable* instance);
    bool contentRelation(VkDBContentTable* content);
    VkDBObjectList getContent();
    VkDBObjectList getContentInstances();

    // ---- Finders ----
    // The base of a path ("a/b/c", or "a/b#f" for the filter f below a/b), created when asked.
    static VkCMSSharedPointer<VkDBCompatibilityBaseTable> findCompatibilityBase(IVkObjectDatabase* db, QString path,
                                                                                bool create);
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> findCompatibilityBase(QString path, bool create);
    // One call of the generated path function; the path's last row. (The name is the one
    // the interface has always had.)
    static VkCMSSharedPointer<VkDBCompatibilityBaseTable> findOrCreateContentFolder(
        IVkObjectDatabase* db, VkCMSSharedPointer<VkDBCompatibilityBaseTable> parent, QStringList names,
        bool lastIsFilter);
    // Throws std::invalid_argument when the database cannot find by keys.
    static VkDBObjectList findExisting(VkDBCompatibilityBaseTable* table, IVkObjectDatabase* db, qint64 parentId,
                                       QString name);
    // Bases whose name matches a search term ("*" and "?" wildcards), on the manager's database.
    static VkDBObjectList findCompatibilityBaseLike(QString term, bool includeFilters);

private:
    static VkCMSSharedPointer<VkDBCompatibilityBaseTable> findCompatibilityBaseRecurse(
        IVkObjectDatabase* db, QStringList& names, qint64 parentId,
        VkCMSSharedPointer<VkDBCompatibilityBaseTable> parent, VkDBObjectList& newRows, bool isFilter, bool create);
    // The rows from the top base down to this one; false when the chain is broken.
    bool chainBelowRoot(QList<VkDBCompatibilityBaseTable*>& chain);
};
VK_DB_TABLE_METATYPE(VkDBCompatibilityBaseTable)
VK_DB_LINK_TARGET(VkDBCompatibilityBaseTable)

#endif // VKDBCOMPATIBILITYBASETABLE_H
