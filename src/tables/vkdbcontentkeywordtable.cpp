#include "vkdbcontentkeywordtable.h"

struct VkDBContentKeywordTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(4), content(this), association(this), isVendor(this), assocLookUp(this) {}

    fldContent content;
    fldAssociation association;
    fldIsVendor isVendor;
    fldAssocLookUp assocLookUp;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBContentKeywordTable, false)

QVector<VkTableField*> VkDBContentKeywordTable::getMultiColumnUniques()
{
    return {&d->content, &d->association};
}

QVector<VkTableField*> VkDBContentKeywordTable::findOrFetchKeys()
{
    return {&d->content, &d->association};
}

VkTableField* VkDBContentKeywordTable::listVariantField() const
{
    return &d->association;
}

VkDBContentTable* VkDBContentKeywordTable::getContent() const
{
    return d->content.value.data();
}

void VkDBContentKeywordTable::setContent(VkDBContentTable* content)
{
    VkTableAccess::setLink(this, d->content, content);
}

VkDBKeywordTable* VkDBContentKeywordTable::getAssociation() const
{
    return d->association.value.data();
}

void VkDBContentKeywordTable::setAssociation(VkDBKeywordTable* target)
{
    VkTableAccess::setLink(this, d->association, target);
}

bool VkDBContentKeywordTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBContentKeywordTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

VkTableField* VkDBContentKeywordTable::getAssocLookUp() const
{
    return &d->assocLookUp;
}
