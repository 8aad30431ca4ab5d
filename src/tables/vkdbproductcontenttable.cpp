/*
 * Stores links between content items and products, one row per link, together with a vendor flag.
 * The link templates fill both ends through setContent and setAssociation and then look for a
 * stored row by the two key fields.
 */
#include "vkdbproductcontenttable.h"

struct VkDBProductContentTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(4), content(this), product(this), isVendor(this), assocLookUp(this) {}

    fldContent content;
    fldProduct product;
    fldIsVendor isVendor;
    fldAssocLookUp assocLookUp;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBProductContentTable, false)

QVector<VkTableField*> VkDBProductContentTable::getMultiColumnUniques()
{
    return {&d->content, &d->product};
}

// The order matters: storedPairRows compares the first key with the content id and the second with
// the product id.
QVector<VkTableField*> VkDBProductContentTable::findOrFetchKeys()
{
    return {&d->content, &d->product};
}

// The list call reads the element type of its target array from this field.
VkTableField* VkDBProductContentTable::listVariantField() const
{
    return &d->product;
}

VkDBContentTable* VkDBProductContentTable::getContent() const
{
    return d->content.value.data();
}

void VkDBProductContentTable::setContent(VkDBContentTable* content)
{
    VkTableAccess::setLink(this, d->content, content);
}

VkDBProductTable* VkDBProductContentTable::getProduct() const
{
    return d->product.value.data();
}

void VkDBProductContentTable::setProduct(VkDBProductTable* target)
{
    VkTableAccess::setLink(this, d->product, target);
}

// The link templates call this name for whatever a link class points at; here that is the product.
void VkDBProductContentTable::setAssociation(VkDBProductTable* target)
{
    setProduct(target);
}

bool VkDBProductContentTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBProductContentTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

VkTableField* VkDBProductContentTable::getAssocLookUp() const
{
    return &d->assocLookUp;
}
