#ifndef VKDBTYPETABLE_H
#define VKDBTYPETABLE_H

#include "vkdbtablemacros.h"

#include <QStringList>

// A content type: a "/"-separated type path, and whether the host loads content of
// that type by default.
class VK_CMS_EXPORT VkDBTypeTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBTypeTable, 7)
public:
    VK_VALUE_COLUMN(fldType, VkCiTextColumn, FieldIndexed | FieldUnique);
    VK_VALUE_COLUMN(fldDefaultLoad, VkBooleanColumn, FieldIndexed);

    // A copy of another type row: its database, row id, state flags and values.
    explicit VkDBTypeTable(const VkDBTypeTable* other);

    QString getType();
    void setType(const QString& type);
    bool getDefaultLoad() const;
    void setDefaultLoad(const bool& defaultLoad);
    VkTableField* getTypeField() const;

    VkTableField* listVariantField() const override;

    // The types stored as default-loaded, on the connector manager's database (empty
    // without one), in the order the server returns them.
    static VkDBObjectList getDefaultLoadedTypes();
    static QStringList getDefaultLoadedTypeStrings();
};
VK_DB_TABLE_METATYPE(VkDBTypeTable)
VK_DB_LINK_TARGET(VkDBTypeTable)

#endif // VKDBTYPETABLE_H
