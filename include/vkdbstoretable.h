#ifndef VKDBSTORETABLE_H
#define VKDBSTORETABLE_H

#include "vkdbtablemacros.h"

// A store that products come from: its site id and the URL template of its item pages,
// in which the token placeholder stands for a product's item token.
class VK_CMS_EXPORT VkDBStoreTable : public VkDBObjectBase
{
    VK_DB_TABLE(VkDBStoreTable, 18)
public:
    VK_VALUE_COLUMN(fldSiteID, VkCiTextColumn, FieldIndexed | FieldUnique);
    VK_VALUE_COLUMN(fldToken, VkCiTextColumn, 0);
    VK_VALUE_COLUMN(fldUrl, VkCiTextColumn, 0);

    // The default store, written when the table is created.
    static const QString s_vokaSiteID;
    static const QString s_vokaReplaceToken;
    static const QString s_vokaSiteURL;

    QString getSiteID();
    void setSiteID(const QString& siteID);
    QString getToken();
    void setToken(const QString& token);
    QString getUrl();
    void setUrl(const QString& url);

    // Every store row of this row's database.
    VkDBObjectList getStores();
    // The store of the site id (compared without regard to case), or null.
    VkCMSSharedPointer<VkDBStoreTable> findStore(const QString& siteID);

    // The default store row, with a row id from the sequence.
    bool insertDefaultData(IVkObjectDatabase* db) const override;
};
VK_DB_TABLE_METATYPE(VkDBStoreTable)

#endif // VKDBSTORETABLE_H
