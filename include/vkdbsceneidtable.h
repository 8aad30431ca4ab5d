#ifndef VKDBSCENEIDTABLE_H
#define VKDBSCENEIDTABLE_H

#include "vkdbcompatibilitybasetable.h"
#include "vkdbtablemacros.h"

// Maps an asset URI, the identifier under which the host names an asset in a scene,
// to one compatibility base.
class VK_CMS_EXPORT VkDBSceneIDTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBSceneIDTable, 15)
public:
    VK_OBJECT_LINK_COLUMN(VkDBSceneIDTable, fldCompatibilityBase, VkDBCompatibilityBaseTable,
                          OnDeleteCascade);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldAssetUri, VkCiTextColumn, FieldIndexed | FieldUnique);
    VK_COMPUTED_COLUMN(fldUriLookUp, VkTextColumn, FieldIndexed, "MD5( LOWER(fldAssetUri) )");

    VkDBCompatibilityBaseTable* getCompatibilityBase() const;
    void setCompatibilityBase(VkDBCompatibilityBaseTable* base);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    QString getAssetUri();
    void setAssetUri(const QString& assetUri);

    // The scene id of the URI (compared without regard to case) in a list of at most one,
    // a clone of the prototype filled from the stored row. Throws std::invalid_argument
    // when db cannot find by find keys.
    static VkDBObjectList findExisting(VkDBSceneIDTable* prototype, IVkObjectDatabase* db, const QString& assetUri);
    // The compatibility base of the URI's scene id, fetched; null when there is none or it
    // cannot be read.
    static VkCMSSharedPointer<VkDBCompatibilityBaseTable> findCompatibilityBase(IVkObjectDatabase* db,
                                                                              const QString& assetUri);
    // The scene ids that point at the base, on the base's database.
    static VkDBObjectList findSceneIDsForCompatibilityBase(VkDBCompatibilityBaseTable* base);
    // Gives the URI's scene id this base and vendor flag, creating it as needed; a null
    // base removes it. The scene id links a copy of the base, never the caller's object.
    // False when a write failed or the base is not stored.
    static bool setSceneIDCompatibilityBase(IVkObjectDatabase* db, const QString& assetUri,
                                            VkDBCompatibilityBaseTable* base, bool isVendor);
};
VK_DB_TABLE_METATYPE(VkDBSceneIDTable)

#endif // VKDBSCENEIDTABLE_H
