#include "vkdbcategoriestable.h"

#include "vkobjectdatabase.h"

const QString VkDBCategoriesTable::s_unassignedPrefix = QStringLiteral("Default/Unassigned");

struct VkDBCategoriesTable::Data : public VkDBObjectBaseData
{
    Data()
        : VkDBObjectBaseData(6), isVendor(this), isUnassigned(this), newCount(this), name(this), parent(this),
          lookUp(this)
    {
    }

    fldIsVendor isVendor;
    fldIsUnassigned isUnassigned;
    fldNewCount newCount;
    fldCategoryName name;
    fldCategoryParent parent;
    fldCategoryLookUp lookUp;
    bool createdByFind = false;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBCategoriesTable, true)

QVector<VkTableField*> VkDBCategoriesTable::getMultiColumnUniques()
{
    return {&d->parent, &d->name};
}

QVector<VkTableField*> VkDBCategoriesTable::findOrFetchKeys()
{
    return {&d->parent, &d->name};
}

bool VkDBCategoriesTable::insertDefaultData(IVkObjectDatabase* db) const
{
    VkDBCategoriesTable root;
    root.setCategoryName(QStringLiteral("Root"));
    root.setIsVendor(true);
    root.setNewCount(0);
    return VkTableAccess::insertRootRow(db, root);
}

VkTableField* VkDBCategoriesTable::parentField() const
{
    return &d->parent;
}

int VkDBCategoriesTable::sequenceStart() const
{
    return 10;
}

VkTableField* VkDBCategoriesTable::listVariantField() const
{
    return &d->name;
}

void VkDBCategoriesTable::setModifyCreated()
{
    d->createdByFind = true;
}

bool VkDBCategoriesTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBCategoriesTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

bool VkDBCategoriesTable::getIsUnassigned() const
{
    return d->isUnassigned.value;
}

void VkDBCategoriesTable::setIsUnassigned(const bool& isUnassigned)
{
    VkTableAccess::setValue(this, d->isUnassigned, isUnassigned);
}

int VkDBCategoriesTable::getNewCount() const
{
    return d->newCount.value;
}

void VkDBCategoriesTable::setNewCount(const int& newCount)
{
    VkTableAccess::setValue(this, d->newCount, newCount);
}

QString VkDBCategoriesTable::getCategoryName()
{
    return d->name.value;
}

void VkDBCategoriesTable::setCategoryName(const QString& name)
{
    // Compared before the replacement, on purpose: "a/b" over a stored "a-b" still
    // counts as a change.
    if (name != d->name.value)
        markChanged();
    QString stored = name;
    stored.replace(QLatin1Char('\\'), QLatin1Char('-'));
    stored.replace(QLatin1Char('/'), QLatin1Char('-'));
    d->name.value = stored;
}

VkDBCategoriesTable* VkDBCategoriesTable::getCategoryParent() const
{
    return d->parent.value.data();
}

void VkDBCategoriesTable::setCategoryParent(VkDBCategoriesTable* parent)
{
    VkTableAccess::setLink(this, d->parent, parent);
}

VkTableField* VkDBCategoriesTable::getCategoryParentField() const
{
    return &d->parent;
}

QString VkDBCategoriesTable::getParentLinkFieldName() const
{
    return d->parent.linkName();
}

bool VkDBCategoriesTable::createdByFind() const
{
    return d->createdByFind;
}
