/*
 * Holds the stores whose item pages can be linked: a site id as key, a url template, and the token
 * that marks where the item goes in that template. insertDefaultData writes the built-in store
 * from the three constants, and the look-ups use the row they are called on as prototype, so they
 * need that row to have a database.
 */
#include "vkdbstoretable.h"

#include "tables/vkdbtreetablesupport.h"
#include "vkdbcriteria.h"
#include "vkobjectdatabase.h"

const QString VkDBStoreTable::s_vokaSiteID = QStringLiteral("VOKA 3D");
// Has to occur in s_vokaSiteURL below, since both are stored in the same row as placeholder and
// template.
const QString VkDBStoreTable::s_vokaReplaceToken = QStringLiteral("@");
// A compiled-in setting: the item page of the default store, the placeholder last.
const QString VkDBStoreTable::s_vokaSiteURL = QStringLiteral("https://shop.voka3d.example/product?item=@");

struct VkDBStoreTable::Data : public VkDBObjectBaseData
{
    Data() : VkDBObjectBaseData(3), siteID(this), token(this), url(this) {}

    fldSiteID siteID;
    fldToken token;
    fldUrl url;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBStoreTable, true)

// fldSiteID is UNIQUE on its own, so the table needs no group.
QVector<VkTableField*> VkDBStoreTable::getMultiColumnUniques()
{
    return {};
}

QVector<VkTableField*> VkDBStoreTable::findOrFetchKeys()
{
    return {&d->siteID};
}

bool VkDBStoreTable::insertDefaultData(IVkObjectDatabase* db) const
{
    if (!db)
        return false;
    VkDBStoreTable store;
    store.setSiteID(s_vokaSiteID);
    store.setToken(s_vokaReplaceToken);
    store.setUrl(s_vokaSiteURL);
    return db->insert(&store);
}

QString VkDBStoreTable::getSiteID()
{
    return d->siteID.value;
}

void VkDBStoreTable::setSiteID(const QString& siteID)
{
    VkTableAccess::setValue(this, d->siteID, siteID);
}

QString VkDBStoreTable::getToken()
{
    return d->token.value;
}

void VkDBStoreTable::setToken(const QString& token)
{
    VkTableAccess::setValue(this, d->token, token);
}

QString VkDBStoreTable::getUrl()
{
    return d->url.value;
}

void VkDBStoreTable::setUrl(const QString& url)
{
    VkTableAccess::setValue(this, d->url, url);
}

// Empty criteria put no condition on the rows, so the whole table is answered; without a database
// the list is empty.
VkDBObjectList VkDBStoreTable::getStores()
{
    IVkObjectDatabase* db = getDB();
    return db ? db->select(this, VkDBCriteria(), VkDBIndex(), -1, 0) : VkDBObjectList();
}

VkCMSSharedPointer<VkDBStoreTable> VkDBStoreTable::findStore(const QString& siteID)
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return nullptr;
    const VkDBObjectList stores =
        db->select(this, VkDBCriteria().equalVal(fldSiteID::staticColumnName(), siteID), VkDBIndex(), -1, 0);
    // The returned pointer takes its reference before stores is destroyed, so the row outlives the
    // list. An unknown site id gives an empty list and so null.
    return VkTreeTableSupport::firstOf<VkDBStoreTable>(stores);
}
