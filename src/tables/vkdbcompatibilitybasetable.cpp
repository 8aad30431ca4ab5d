#include "vkdbcompatibilitybasetable.h"

#include "vkobjectdatabase.h"

struct VkDBCompatibilityBaseTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(5), name(this), isFilter(this), isVendor(this), parent(this), lookUp(this) {}

    fldCompatibilityBase name;
    fldIsFilter isFilter;
    fldIsVendor isVendor;
    fldCompatibilityBaseParent parent;
    fldCompatLookUp lookUp;
    bool createdByFind = false;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBCompatibilityBaseTable, true)

VkDBCompatibilityBaseTable::VkDBCompatibilityBaseTable(const VkDBCompatibilityBaseTable* other)
    : VkDBCompatibilityBaseTable()
{
    if (!other)
        return;
    VkTableAccess::copyRowState(d, other->d);
    d->name.value = other->d->name.value;
    d->isFilter.value = other->d->isFilter.value;
    d->isVendor.value = other->d->isVendor.value;
    if (const VkDBCompatibilityBaseTable* parent = other->getCompatibilityBaseParent())
        setCompatibilityBaseParent(new VkDBCompatibilityBaseTable(parent));
}

QVector<VkTableField*> VkDBCompatibilityBaseTable::getMultiColumnUniques()
{
    return {&d->parent, &d->name};
}

QVector<VkTableField*> VkDBCompatibilityBaseTable::findOrFetchKeys()
{
    return {&d->parent, &d->name};
}

bool VkDBCompatibilityBaseTable::insertDefaultData(IVkObjectDatabase* db) const
{
    VkDBCompatibilityBaseTable root;
    root.setCompatibilityBase(QStringLiteral("Root"));
    return VkTableAccess::insertRootRow(db, root);
}

VkTableField* VkDBCompatibilityBaseTable::parentField() const
{
    return &d->parent;
}

int VkDBCompatibilityBaseTable::sequenceStart() const
{
    return 10;
}

VkTableField* VkDBCompatibilityBaseTable::listVariantField() const
{
    return &d->name;
}

void VkDBCompatibilityBaseTable::setModifyCreated()
{
    d->createdByFind = true;
}

QString VkDBCompatibilityBaseTable::getCompatibilityBase()
{
    return d->name.value;
}

void VkDBCompatibilityBaseTable::setCompatibilityBase(const QString& name)
{
    VkTableAccess::setValue(this, d->name, name);
}

bool VkDBCompatibilityBaseTable::getIsFilter() const
{
    return d->isFilter.value;
}

void VkDBCompatibilityBaseTable::setIsFilter(const bool& isFilter)
{
    VkTableAccess::setValue(this, d->isFilter, isFilter);
}

bool VkDBCompatibilityBaseTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBCompatibilityBaseTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

VkDBCompatibilityBaseTable* VkDBCompatibilityBaseTable::getCompatibilityBaseParent() const
{
    return d->parent.value.data();
}

void VkDBCompatibilityBaseTable::setCompatibilityBaseParent(VkDBCompatibilityBaseTable* parent)
{
    VkTableAccess::setLink(this, d->parent, parent);
}

VkTableField* VkDBCompatibilityBaseTable::getCompatibilityBaseParentField() const
{
    return &d->parent;
}

bool VkDBCompatibilityBaseTable::createdByFind() const
{
    return d->createdByFind;
}
