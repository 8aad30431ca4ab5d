#ifndef VKDBDESCRIPTIONTABLE_H
#define VKDBDESCRIPTIONTABLE_H

#include "vkdbtablemacros.h"

// The description of one content item, from the vendor's metadata or from the user.
class VK_CMS_EXPORT VkDBDescriptionTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBDescriptionTable, 21)
public:
    VK_VALUE_COLUMN(fldDescription, VkTextColumn, FieldLongText);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);

    QString getDescription();
    void setDescription(const QString& description);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
};
VK_DB_TABLE_METATYPE(VkDBDescriptionTable)
VK_DB_LINK_TARGET(VkDBDescriptionTable)

#endif // VKDBDESCRIPTIONTABLE_H
