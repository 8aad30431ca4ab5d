#ifndef VKDBPRODUCTTABLE_H
#define VKDBPRODUCTTABLE_H

#include "vkdbtablemacros.h"

#include <QDateTime>
#include <QUuid>

// An installed product, identified by its global id; its store is named by site id.
class VK_CMS_EXPORT VkDBProductTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBProductTable, 17)
public:
    VK_VALUE_COLUMN(fldProductName, VkCiTextColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldSiteID, VkCiTextColumn, 0);
    VK_VALUE_COLUMN(fldToken, VkCiTextColumn, 0);
    VK_VALUE_COLUMN(fldSupportFile, VkCiTextColumn, 0);
    VK_VALUE_COLUMN(fldArtists, VkCiTextColumn, 0);
    VK_VALUE_COLUMN(fldDescription, VkTextColumn, FieldLongText);
    VK_VALUE_COLUMN(fldGuid, VkUuidColumn, FieldIndexed | FieldUnique);
    VK_VALUE_COLUMN(fldLastUpdate, VkTimestampColumn, 0);
    VK_VALUE_COLUMN(fldHide, VkBooleanColumn, 0);
    VK_VALUE_COLUMN(fldIsVendor, VkBooleanColumn, FieldIndexed);
    VK_VALUE_COLUMN(fldIsMiniMeta, VkBooleanColumn, FieldIndexed);
    // Computed like the others, but its expression is built from the article list.
    struct fldNormalizedName : public VkValueColumn<fldNormalizedName, VkCiTextColumn>
    {
        explicit fldNormalizedName(IVkFieldHolder* holder) : VkValueColumn(holder) {}
        VK_COLUMN_NAME_STATIC(fldNormalizedName)
        static int staticFlags() { return FieldIndexed; }
        VK_CMS_EXPORT static QString staticLookupExpression();
    };
    VK_COMPUTED_COLUMN(fldNormalizedNameFirstLetter, VkTextColumn, FieldIndexed,
                       "UPPER( SUBSTR(fldNormalizedName,1,1) )");

    // A copy of another product with all its values.
    explicit VkDBProductTable(const VkDBProductTable* other);

    QString getProductName();
    void setProductName(const QString& name);
    QString getSiteID();
    void setSiteID(const QString& siteID);
    QString getToken();
    void setToken(const QString& token);
    QString getSupportFile();
    void setSupportFile(const QString& supportFile);
    QString getArtists();
    void setArtists(const QString& artists);
    QString getDescription();
    void setDescription(const QString& description);
    QUuid getUuid();
    void setUuid(const QUuid& uuid);
    // The global id as 36 characters without braces (all zeros for none).
    QString getGuid();
    // Ignores a text that is no UUID or is the null UUID.
    void setGuid(const QString& guid);
    QDateTime getLastUpdate();
    void setLastUpdate(const QDateTime& lastUpdate);
    bool getHide() const;
    void setHide(const bool& hide);
    bool getIsVendor() const;
    void setIsVendor(const bool& isVendor);
    bool getIsMiniMeta() const;
    void setIsMiniMeta(const bool& isMiniMeta);
};
VK_DB_TABLE_METATYPE(VkDBProductTable)
VK_DB_LINK_TARGET(VkDBProductTable)

#endif // VKDBPRODUCTTABLE_H
