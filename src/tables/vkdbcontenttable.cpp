#include "vkdbcontenttable.h"

struct VkDBContentTable::Data : public VkDBObjectBaseData
{
    Data()
        : VkDBObjectBaseData(13), originalFilename(this), originalPath(this), descriptionPtr(this),
          notesPtr(this), contentType(this), compatibilityBase(this), newContent(this), audience(this),
          hide(this), isVendor(this), poserType(this), vormaType(this), pathLookUp(this)
    {
    }

    fldOriginalFilename originalFilename;
    fldOriginalPath originalPath;
    fldDescriptionPtr descriptionPtr;
    fldNotesPtr notesPtr;
    fldContentType contentType;
    fldCompatibilityBase compatibilityBase;
    fldNewContent newContent;
    fldAudience audience;
    fldHide hide;
    fldIsVendor isVendor;
    fldPoserType poserType;
    fldVormaType vormaType;
    fldPathLookUp pathLookUp;
    bool createdByCreateFromPath = false;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBContentTable, true)

VkDBContentTable::VkDBContentTable(const VkDBContentTable* other) : VkDBContentTable()
{
    if (!other)
        return;
    VkTableAccess::copyRowState(d, other->d);
    d->originalFilename.value = other->d->originalFilename.value;
    d->originalPath.value = other->d->originalPath.value;
    d->contentType.value = other->d->contentType.value;
    d->newContent.value = other->d->newContent.value;
    d->audience.value = other->d->audience.value;
    d->hide.value = other->d->hide.value;
    d->isVendor.value = other->d->isVendor.value;
    d->poserType.value = other->d->poserType.value;
    d->vormaType.value = other->d->vormaType.value;
    setDescriptionPtr(other->getDescriptionPtr());
    setNotesPtr(other->getNotesPtr());
    if (const VkDBCompatibilityBaseTable* base = other->getCompatibilityBase())
        setCompatibilityBase(new VkDBCompatibilityBaseTable(base));
}

QVector<VkTableField*> VkDBContentTable::getMultiColumnUniques()
{
    return {&d->originalFilename, &d->originalPath};
}

QVector<VkTableField*> VkDBContentTable::findOrFetchKeys()
{
    return {&d->originalFilename, &d->originalPath};
}

void VkDBContentTable::setModifyCreated()
{
    d->createdByCreateFromPath = true;
}

QString VkDBContentTable::getOriginalFilename()
{
    return d->originalFilename.value;
}

void VkDBContentTable::setOriginalFilename(const QString& filename)
{
    VkTableAccess::setValue(this, d->originalFilename, filename);
}

QString VkDBContentTable::getOriginalPath()
{
    return d->originalPath.value;
}

void VkDBContentTable::setOriginalPath(const QString& path)
{
    VkTableAccess::setValue(this, d->originalPath, path);
}

VkDBDescriptionTable* VkDBContentTable::getDescriptionPtr() const
{
    return d->descriptionPtr.value.data();
}

void VkDBContentTable::setDescriptionPtr(VkDBDescriptionTable* description)
{
    VkTableAccess::setLink(this, d->descriptionPtr, description);
}

VkDBNotesTable* VkDBContentTable::getNotesPtr() const
{
    return d->notesPtr.value.data();
}

void VkDBContentTable::setNotesPtr(VkDBNotesTable* notes)
{
    VkTableAccess::setLink(this, d->notesPtr, notes);
}

qint64 VkDBContentTable::getContentType() const
{
    return d->contentType.value;
}

void VkDBContentTable::setContentType(const qint64& typeID)
{
    VkTableAccess::setValue(this, d->contentType, typeID);
}

VkDBCompatibilityBaseTable* VkDBContentTable::getCompatibilityBase() const
{
    return d->compatibilityBase.value.data();
}

void VkDBContentTable::setCompatibilityBase(VkDBCompatibilityBaseTable* base)
{
    VkTableAccess::setLink(this, d->compatibilityBase, base);
}

bool VkDBContentTable::getNewContent() const
{
    return d->newContent.value;
}

void VkDBContentTable::setNewContent(const bool& newContent)
{
    VkTableAccess::setValue(this, d->newContent, newContent);
}

bool VkDBContentTable::getHide() const
{
    return d->hide.value;
}

void VkDBContentTable::setHide(const bool& hide)
{
    VkTableAccess::setValue(this, d->hide, hide);
}

bool VkDBContentTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBContentTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

int VkDBContentTable::getAudience() const
{
    return d->audience.value;
}

void VkDBContentTable::setAudience(const int& audience)
{
    VkTableAccess::setSmallValue(this, d->audience, audience);
}

int VkDBContentTable::getPoserType() const
{
    return d->poserType.value;
}

void VkDBContentTable::setPoserType(const int& poserType)
{
    VkTableAccess::setSmallValue(this, d->poserType, poserType);
}

int VkDBContentTable::getVormaType() const
{
    return d->vormaType.value;
}

void VkDBContentTable::setVormaType(const int& vormaType)
{
    VkTableAccess::setSmallValue(this, d->vormaType, vormaType);
}

bool VkDBContentTable::createdByCreateFromPath() const
{
    return d->createdByCreateFromPath;
}
