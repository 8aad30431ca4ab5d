/*
 * Models the link rows between content items and categories, each with a vendor flag of its own;
 * the content and category pair is both the unique key and the find key, so the flag plays no part
 * in telling two links apart.
 */
#include "vkdbcategoriescontenttable.h"

struct VkDBCategoriesContentTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(4), content(this), category(this), isVendor(this), assocLookUp(this) {}

    fldContent content;
    fldCategory category;
    fldIsVendor isVendor;
    fldAssocLookUp assocLookUp;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBCategoriesContentTable, false)

QVector<VkTableField*> VkDBCategoriesContentTable::getMultiColumnUniques()
{
    return {&d->content, &d->category};
}

QVector<VkTableField*> VkDBCategoriesContentTable::findOrFetchKeys()
{
    return {&d->content, &d->category};
}

VkTableField* VkDBCategoriesContentTable::listVariantField() const
{
    return &d->category;
}

VkDBContentTable* VkDBCategoriesContentTable::getContent() const
{
    // The field keeps holding the linked object and the caller gets a plain pointer, which should
    // not be kept longer than this row and its link.
    return d->content.value.data();
}

void VkDBCategoriesContentTable::setContent(VkDBContentTable* content)
{
    VkTableAccess::setLink(this, d->content, content);
}

VkDBCategoriesTable* VkDBCategoriesContentTable::getCategory() const
{
    return d->category.value.data();
}

void VkDBCategoriesContentTable::setCategory(VkDBCategoriesTable* target)
{
    VkTableAccess::setLink(this, d->category, target);
}

void VkDBCategoriesContentTable::setAssociation(VkDBCategoriesTable* target)
{
    // Gives the category end of the link a second name, with the same effect as setCategory.
    setCategory(target);
}

bool VkDBCategoriesContentTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBCategoriesContentTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

VkTableField* VkDBCategoriesContentTable::getAssocLookUp() const
{
    return &d->assocLookUp;
}
