#include "vkdbcontentinstancetable.h"

struct VkDBContentInstanceTable::Data : public VkDBObjectBaseData
{
    Data()
        : VkDBObjectBaseData(6), filename(this), content(this), priority(this), contentFolder(this),
          newContent(this), pathLookUp(this)
    {
    }

    fldFilename filename;
    fldContent content;
    fldPriority priority;
    fldContentFolder contentFolder;
    fldNewContent newContent;
    fldPathLookUp pathLookUp;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBContentInstanceTable, true)

VkDBContentInstanceTable::VkDBContentInstanceTable(const VkDBContentInstanceTable* other)
    : VkDBContentInstanceTable()
{
    if (!other)
        return;
    VkTableAccess::copyRowState(d, other->d);
    d->filename.value = other->d->filename.value;
    d->priority.value = other->d->priority.value;
    d->newContent.value = other->d->newContent.value;
    if (const VkDBContentFoldersTable* folder = other->getContentFolder())
        setContentFolder(new VkDBContentFoldersTable(folder));
    if (const VkDBContentTable* content = other->getContent())
        setContent(new VkDBContentTable(content));
}

QVector<VkTableField*> VkDBContentInstanceTable::getMultiColumnUniques()
{
    return {&d->contentFolder, &d->filename};
}

QVector<VkTableField*> VkDBContentInstanceTable::findOrFetchKeys()
{
    return {&d->contentFolder, &d->filename};
}

QString VkDBContentInstanceTable::getFilename()
{
    return d->filename.value;
}

void VkDBContentInstanceTable::setFilename(const QString& filename)
{
    VkTableAccess::setValue(this, d->filename, filename);
}

VkDBContentTable* VkDBContentInstanceTable::getContent() const
{
    return d->content.value.data();
}

void VkDBContentInstanceTable::setContent(VkDBContentTable* content)
{
    VkTableAccess::setLink(this, d->content, content);
}

bool VkDBContentInstanceTable::getPriority() const
{
    return d->priority.value;
}

void VkDBContentInstanceTable::setPriority(const bool& priority)
{
    VkTableAccess::setValue(this, d->priority, priority);
}

VkDBContentFoldersTable* VkDBContentInstanceTable::getContentFolder() const
{
    return d->contentFolder.value.data();
}

void VkDBContentInstanceTable::setContentFolder(VkDBContentFoldersTable* folder)
{
    VkTableAccess::setLink(this, d->contentFolder, folder);
}

bool VkDBContentInstanceTable::getNewContent() const
{
    return d->newContent.value;
}

void VkDBContentInstanceTable::setNewContent(const bool& newContent)
{
    VkTableAccess::setValue(this, d->newContent, newContent);
}

VkTableField* VkDBContentInstanceTable::getContentFolderField() const
{
    return &d->contentFolder;
}
