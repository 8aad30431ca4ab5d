/*
 * Backs the rows that tie a content row to a compatibility base, with a vendor flag on the tie.
 * The two links serve both as the multi-column unique and as the keys of a find, so a find by that
 * pair matches at most one row. The setters write through VkTableAccess, while the link getters
 * hand out the raw pointer held by the field.
 */
#include "vkdbcontentcompatibilitybasetable.h"

struct VkDBContentCompatibilityBaseTable::Data : public VkDBObjectBaseData
{
    // The 4 equals the number of table fields declared below, so a new field changes both.
    Data()
        : VkDBObjectBaseData(4), content(this), compatibilityBase(this), isVendor(this), assocLookUp(this)
    {
    }

    fldContent content;
    fldCompatibilityBase compatibilityBase;
    fldIsVendor isVendor;
    fldAssocLookUp assocLookUp;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBContentCompatibilityBaseTable, false)

QVector<VkTableField*> VkDBContentCompatibilityBaseTable::getMultiColumnUniques()
{
    return {&d->content, &d->compatibilityBase};
}

QVector<VkTableField*> VkDBContentCompatibilityBaseTable::findOrFetchKeys()
{
    return {&d->content, &d->compatibilityBase};
}

VkTableField* VkDBContentCompatibilityBaseTable::listVariantField() const
{
    return &d->compatibilityBase;
}

VkDBContentTable* VkDBContentCompatibilityBaseTable::getContent() const
{
    return d->content.value.data();
}

void VkDBContentCompatibilityBaseTable::setContent(VkDBContentTable* content)
{
    VkTableAccess::setLink(this, d->content, content);
}

VkDBCompatibilityBaseTable* VkDBContentCompatibilityBaseTable::getCompatibilityBase() const
{
    return d->compatibilityBase.value.data();
}

void VkDBContentCompatibilityBaseTable::setCompatibilityBase(VkDBCompatibilityBaseTable* target)
{
    VkTableAccess::setLink(this, d->compatibilityBase, target);
}

// A second name for setCompatibilityBase: both write the same field.
void VkDBContentCompatibilityBaseTable::setAssociation(VkDBCompatibilityBaseTable* target)
{
    setCompatibilityBase(target);
}

bool VkDBContentCompatibilityBaseTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBContentCompatibilityBaseTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

VkTableField* VkDBContentCompatibilityBaseTable::getAssocLookUp() const
{
    return &d->assocLookUp;
}
