#include "vkdbnotestable.h"

struct VkDBNotesTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(1), notes(this) {}

    fldNotes notes;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBNotesTable, false)

// Notes are reached only through their content item, never found by value.
QVector<VkTableField*> VkDBNotesTable::getMultiColumnUniques()
{
    return {};
}

QVector<VkTableField*> VkDBNotesTable::findOrFetchKeys()
{
    return {};
}

QString VkDBNotesTable::getNotes()
{
    return d->notes.value;
}

void VkDBNotesTable::setNotes(const QString& notes)
{
    VkTableAccess::setValue(this, d->notes, notes);
}
