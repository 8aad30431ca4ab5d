#ifndef VKDBPRODUCTTABLE_H
#define VKDBPRODUCTTABLE_H

#include "vkdbtablemacros.h"

#include <QChar>
#include <QDateTime>
#include <QList>
#include <QUuid>
#include <QVariant>

class VkDBContentInstanceTable;
class VkDBContentTable;

// An installed product, identified by its global id; its store is named by site id.
// The look-ups and writes use this row's database; the first-letter listings use the
// connector manager's.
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

    // Names are compared trimmed and without regard to case.
    VkDBObjectList fetchByName(const QString& name);
    // Nothing for a text that is no UUID or is the null UUID.
    VkDBObjectList fetchByGuid(const QString& guid);
    VkDBObjectList fetchByNameAndSite(const QString& name, const QString& siteID);
    VkDBObjectList fetchBySiteAndToken(const QString& siteID, const QString& token);
    VkDBObjectList fetchBySupportFile(const QString& path);

    // Either form turns a found user product into a vendor product when asked to, and
    // never the reverse; null when a write fails.
    // Finds the product by trimmed name and site, or stores a new one under that
    // trimmed name with the global id of `guid` (a random one when it is no UUID).
    VkCMSSharedPointer<VkDBProductTable> findOrCreate(const QString& name, const QString& siteID,
                                                      bool isVendor, const QString& guid);
    // Finds the product by global id, or stores a new one with only that id and flag (a
    // session storing the same id at once is waited for, and its row found); null for a
    // text that is no UUID, since the id cannot be stored empty.
    VkCMSSharedPointer<VkDBProductTable> findOrCreate(const QString& guid, bool isVendor);

    // The content files of the linked content items, by file name.
    VkDBObjectList getContentInstances();
    // The linked content items, by file name then path.
    VkDBObjectList getContent();
    // Links the content item (of a file: its item); linking it again keeps the stored
    // link, its vendor flag included.
    bool addContent(VkDBContentTable* content, bool isVendor);
    bool addContent(VkDBContentInstanceTable* file, bool isVendor);
    // False when there was no such link or it could not be removed.
    bool removeContent(VkDBContentTable* content);
    bool removeContent(VkDBContentInstanceTable* file);
    // Removes the product and its links to content items, never the items.
    bool removeObj() override;

    // The item page of the product in its store: the store's URL template with its
    // placeholder replaced by the percent-encoded token; empty while the store is not
    // known or has no template or placeholder.
    virtual QString getProductURL();

    // The distinct first letters of the normalized product names, in order.
    static QList<QVariant> getAllProductFirstLetters();
    // The products whose normalized name starts with the letter, in either case.
    static VkDBObjectList getProductsWithFirstLetter(QChar letter);
};
VK_DB_TABLE_METATYPE(VkDBProductTable)
VK_DB_LINK_TARGET(VkDBProductTable)

#endif // VKDBPRODUCTTABLE_H
