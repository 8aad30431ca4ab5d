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
};
VK_DB_TABLE_METATYPE(VkDBSceneIDTable)

#endif // VKDBSCENEIDTABLE_H
