#include "vkdbproducttable.h"

#include <QStringList>

namespace
{
// The leading articles that the normalized name drops, in this order.
QString buildNormalizedNameExpression()
{
    const QStringList articles{QStringLiteral("the"), QStringLiteral("an"), QStringLiteral("a")};
    return QStringLiteral(R"(TRIM( REGEX_REPLACE( REGEX_REPLACE( TRIM(fldProductName), )"
                          R"('[^\\p{L}\\p{M}\\p{Nd}\\p{Z}]+', '') , '^\\s*(?i:%1)\\s+', ''  ) ))")
        .arg(articles.join(QLatin1Char('|')));
}
} // namespace

QString VkDBProductTable::fldNormalizedName::staticLookupExpression()
{
    static const QString expression = buildNormalizedNameExpression();
    return expression;
}

struct VkDBProductTable::Data : public VkDBObjectBaseData
{
    Data()
        : VkDBObjectBaseData(13), productName(this), siteID(this), token(this), supportFile(this),
          artists(this), description(this), guid(this), lastUpdate(this), hide(this), isVendor(this),
          isMiniMeta(this), normalizedName(this), normalizedNameFirstLetter(this)
    {
    }

    fldProductName productName;
    fldSiteID siteID;
    fldToken token;
    fldSupportFile supportFile;
    fldArtists artists;
    fldDescription description;
    fldGuid guid;
    fldLastUpdate lastUpdate;
    fldHide hide;
    fldIsVendor isVendor;
    fldIsMiniMeta isMiniMeta;
    fldNormalizedName normalizedName;
    fldNormalizedNameFirstLetter normalizedNameFirstLetter;
};

VK_DB_TABLE_IMPLEMENTATION(VkDBProductTable, true)

VkDBProductTable::VkDBProductTable(const VkDBProductTable* other) : VkDBProductTable()
{
    if (!other)
        return;
    setRowID(other->getRowID());
    setDB(other->getDB());
    d->dirty = other->d->dirty;
    d->fetched = other->d->fetched;
    d->productName.value = other->d->productName.value;
    d->siteID.value = other->d->siteID.value;
    d->token.value = other->d->token.value;
    d->supportFile.value = other->d->supportFile.value;
    d->artists.value = other->d->artists.value;
    d->description.value = other->d->description.value;
    d->guid.value = other->d->guid.value;
    d->lastUpdate.value = other->d->lastUpdate.value;
    d->hide.value = other->d->hide.value;
    d->isVendor.value = other->d->isVendor.value;
    d->isMiniMeta.value = other->d->isMiniMeta.value;
    d->normalizedName.value = other->d->normalizedName.value;
    d->normalizedNameFirstLetter.value = other->d->normalizedNameFirstLetter.value;
}

// fldGuid is UNIQUE on its own, so the table needs no group.
QVector<VkTableField*> VkDBProductTable::getMultiColumnUniques()
{
    return {};
}

QVector<VkTableField*> VkDBProductTable::findOrFetchKeys()
{
    return {&d->guid};
}

QString VkDBProductTable::getProductName()
{
    return d->productName.value;
}

void VkDBProductTable::setProductName(const QString& name)
{
    VkTableAccess::setValue(this, d->productName, name);
}

QString VkDBProductTable::getSiteID()
{
    return d->siteID.value;
}

void VkDBProductTable::setSiteID(const QString& siteID)
{
    VkTableAccess::setValue(this, d->siteID, siteID);
}

QString VkDBProductTable::getToken()
{
    return d->token.value;
}

void VkDBProductTable::setToken(const QString& token)
{
    VkTableAccess::setValue(this, d->token, token);
}

QString VkDBProductTable::getSupportFile()
{
    return d->supportFile.value;
}

void VkDBProductTable::setSupportFile(const QString& supportFile)
{
    VkTableAccess::setValue(this, d->supportFile, supportFile);
}

QString VkDBProductTable::getArtists()
{
    return d->artists.value;
}

void VkDBProductTable::setArtists(const QString& artists)
{
    VkTableAccess::setValue(this, d->artists, artists);
}

QString VkDBProductTable::getDescription()
{
    return d->description.value;
}

void VkDBProductTable::setDescription(const QString& description)
{
    VkTableAccess::setValue(this, d->description, description);
}

QUuid VkDBProductTable::getUuid()
{
    return d->guid.value;
}

void VkDBProductTable::setUuid(const QUuid& uuid)
{
    VkTableAccess::setValue(this, d->guid, uuid);
}

QString VkDBProductTable::getGuid()
{
    return d->guid.value.toString(QUuid::WithoutBraces);
}

void VkDBProductTable::setGuid(const QString& guid)
{
    const QUuid uuid = QUuid::fromString(guid);
    if (!uuid.isNull())
        setUuid(uuid);
}

QDateTime VkDBProductTable::getLastUpdate()
{
    return d->lastUpdate.value;
}

void VkDBProductTable::setLastUpdate(const QDateTime& lastUpdate)
{
    VkTableAccess::setValue(this, d->lastUpdate, lastUpdate);
}

bool VkDBProductTable::getHide() const
{
    return d->hide.value;
}

void VkDBProductTable::setHide(const bool& hide)
{
    VkTableAccess::setValue(this, d->hide, hide);
}

bool VkDBProductTable::getIsVendor() const
{
    return d->isVendor.value;
}

void VkDBProductTable::setIsVendor(const bool& isVendor)
{
    VkTableAccess::setValue(this, d->isVendor, isVendor);
}

bool VkDBProductTable::getIsMiniMeta() const
{
    return d->isMiniMeta.value;
}

void VkDBProductTable::setIsMiniMeta(const bool& isMiniMeta)
{
    VkTableAccess::setValue(this, d->isMiniMeta, isMiniMeta);
}
