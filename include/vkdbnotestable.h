#ifndef VKDBNOTESTABLE_H
#define VKDBNOTESTABLE_H

#include "vkdbtablemacros.h"

// The user's notes on one content item. Case-sensitive text: notes are never looked up.
class VK_CMS_EXPORT VkDBNotesTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBNotesTable, 20)
public:
    VK_VALUE_COLUMN(fldNotes, VkTextColumn, FieldLongText);

    QString getNotes();
    void setNotes(const QString& notes);
};
VK_DB_TABLE_METATYPE(VkDBNotesTable)
VK_DB_LINK_TARGET(VkDBNotesTable)

#endif // VKDBNOTESTABLE_H
