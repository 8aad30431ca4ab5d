#include "vkdbcontentfolderstable.h"

#include "vkdbcontentfolderscache.h"
#include "vkobjectdatabase.h"

const QString VkDBContentFoldersTable::s_baseFolderName = QStringLiteral("<base_folder>");

struct VkDBContentFoldersTable::Data : public VkDBObjectBaseData
{
    Data()
        : VkDBObjectBaseData(5), basePathID(this), newCount(this), name(this), parent(this), lookUp(this)
    {
    }

    fldBasePathID basePathID;
    fldNewCount newCount;
    fldContentFolderName name;
    fldContentFolderParent parent;
    fldContentFolderLookUp lookUp;
    bool createdByFind = false;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBContentFoldersTable, false)

VkDBContentFoldersTable::VkDBContentFoldersTable(const VkDBContentFoldersTable* other)
    : VkDBContentFoldersTable()
{
    if (!other)
        return;
    VkTableAccess::copyRowState(d, other->d);
    d->basePathID.value = other->d->basePathID.value;
    d->newCount.value = other->d->newCount.value;
    d->name.value = other->d->name.value;
    d->createdByFind = other->d->createdByFind;
    if (const VkDBContentFoldersTable* parent = other->getContentFolderParent())
        setContentFolderParent(new VkDBContentFoldersTable(parent));
}

QVector<VkTableField*> VkDBContentFoldersTable::getMultiColumnUniques()
{
    return {&d->parent, &d->name, &d->basePathID};
}

QVector<VkTableField*> VkDBContentFoldersTable::findOrFetchKeys()
{
    return {&d->parent, &d->name, &d->basePathID};
}

bool VkDBContentFoldersTable::insertDefaultData(IVkObjectDatabase* db) const
{
    VkDBContentFoldersTable root;
    root.setContentFolderName(QStringLiteral("Root"));
    root.setNewCount(0);
    return VkTableAccess::insertRootRow(db, root);
}

VkTableField* VkDBContentFoldersTable::parentField() const
{
    return &d->parent;
}

VkTableField* VkDBContentFoldersTable::pathRootOnlyField() const
{
    return &d->basePathID;
}

int VkDBContentFoldersTable::sequenceStart() const
{
    return 10;
}

VkTableField* VkDBContentFoldersTable::listVariantField() const
{
    return &d->name;
}

void VkDBContentFoldersTable::setModifyCreated()
{
    d->createdByFind = true;
}

void VkDBContentFoldersTable::clearCache()
{
    vkContentFolderCacheClear();
}

qint64 VkDBContentFoldersTable::getBasePathID() const
{
    return d->basePathID.value;
}

void VkDBContentFoldersTable::setBasePathID(const qint64& basePathID)
{
    VkTableAccess::setValue(this, d->basePathID, basePathID);
}

int VkDBContentFoldersTable::getNewCount() const
{
    return d->newCount.value;
}

void VkDBContentFoldersTable::setNewCount(const int& newCount)
{
    VkTableAccess::setValue(this, d->newCount, newCount);
}

QString VkDBContentFoldersTable::getContentFolderName()
{
    return d->name.value;
}

void VkDBContentFoldersTable::setContentFolderName(const QString& name)
{
    VkTableAccess::setValue(this, d->name, name);
}

VkDBContentFoldersTable* VkDBContentFoldersTable::getContentFolderParent() const
{
    return d->parent.value.data();
}

void VkDBContentFoldersTable::setContentFolderParent(VkDBContentFoldersTable* parent)
{
    VkTableAccess::setLink(this, d->parent, parent);
}

VkTableField* VkDBContentFoldersTable::getContentFolderParentField() const
{
    return &d->parent;
}

bool VkDBContentFoldersTable::createdByFind() const
{
    return d->createdByFind;
}
