#include "vkdbcontentcontenttable.h"

struct VkDBContentContentTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(4), content(this), association(this), isVendor(this), assocLookUp(this) {}

    fldContent content;
    fldAssociation association;
    fldIsVendor isVendor;
    fldAssocLookUp assocLookUp;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBContentContentTable, false)

QVector<VkTableField*> VkDBContentContentTable::getMultiColumnUniques()
{
    return {&d->content, &d->association};
}

QVector<VkTableField*> VkDBContentContentTable::findOrFetchKeys()
{
    return {&d->content, &d->association};
}

VkTableField* VkDBContentContentTable::listVariantField() const
{
    return &d->association;
}

VkDBContentTable* VkDBContentContentTable::getContent() const
{
    return d->content.value.data();
}

void VkDBContentContentTable::setContent(VkDBContentTable* content)
{
    VkTableAccess::setLink(this, d->content, content);
}

VkDBContentTable* VkDBContentContentTable::getAssociation() const
{
    return d->association.value.data();
}

void VkDBContentContentTable::setAssociation(VkDBContentTable* target)
{
    VkTableAccess::setLink(this, d->association, target);
}

bool VkDBContentContentTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBContentContentTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

VkTableField* VkDBContentContentTable::getAssocLookUp() const
{
    return &d->assocLookUp;
}
