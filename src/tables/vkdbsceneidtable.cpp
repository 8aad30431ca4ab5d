#include "vkdbsceneidtable.h"

struct VkDBSceneIDTable::Data : public VkDBObjectBaseData
{
    Data()
        : VkDBObjectBaseData(4), compatibilityBase(this), isVendor(this), assetUri(this), uriLookUp(this)
    {
    }

    fldCompatibilityBase compatibilityBase;
    fldIsVendor isVendor;
    fldAssetUri assetUri;
    fldUriLookUp uriLookUp;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBSceneIDTable, false)

// fldAssetUri is UNIQUE on its own, so the table needs no group.
QVector<VkTableField*> VkDBSceneIDTable::getMultiColumnUniques()
{
    return {};
}

QVector<VkTableField*> VkDBSceneIDTable::findOrFetchKeys()
{
    return {&d->assetUri};
}

VkDBCompatibilityBaseTable* VkDBSceneIDTable::getCompatibilityBase() const
{
    return d->compatibilityBase.value.data();
}

void VkDBSceneIDTable::setCompatibilityBase(VkDBCompatibilityBaseTable* base)
{
    VkTableAccess::setLink(this, d->compatibilityBase, base);
}

bool VkDBSceneIDTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBSceneIDTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

QString VkDBSceneIDTable::getAssetUri()
{
    return d->assetUri.value;
}

void VkDBSceneIDTable::setAssetUri(const QString& assetUri)
{
    VkTableAccess::setValue(this, d->assetUri, assetUri);
}
