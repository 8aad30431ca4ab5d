/*
 * Keeps product rows, looks them up by name, id, site, token or support file, and links them to
 * content items. The look-ups pass this object to the database as the pattern of the rows wanted
 * and answer an empty list without a database. Both findOrCreate overloads build on them and share
 * takeFound and storeNew, so a product's vendor flag is raised there but not lowered. Links go
 * through VkLinkRows and tie a product to a content item, not to a single file. The remaining
 * functions build the store URL and list products by the first letter of their normalized name.
 */
#include "vkdbproducttable.h"

#include "tables/vkdblinkrows.h"
#include "tables/vkdbproducturl.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbproductcontenttable.h"
#include "vkobjectdatabase.h"

#include <QStringList>
#include <QUrl>

using VkTreeTableSupport::ascending;

namespace
{
// The leading articles that the normalized name drops, in this order.
QString buildNormalizedNameExpression()
{
    const QStringList articles{QStringLiteral("the"), QStringLiteral("an"), QStringLiteral("a")};
    // Read from the inside out: trim the name, strip characters that are not letters, marks,
    // digits or separators, then drop one leading article. The stripping comes first, so an
    // opening quote mark cannot hide the article. The article must be followed by white space and
    // is matched in either case: "The Red Chair" becomes "Red Chair", while "Theater Seat" keeps
    // its name. The anchor at the start lets only one article go, so "The A Team" becomes "A
    // Team".
    return QStringLiteral(R"(TRIM( REGEX_REPLACE( REGEX_REPLACE( TRIM(fldProductName), )"
                          R"('[^\\p{L}\\p{M}\\p{Nd}\\p{Z}]+', '') , '^\\s*(?i:%1)\\s+', ''  ) ))")
        .arg(articles.join(QLatin1Char('|')));
}
} // namespace

QString VkDBProductTable::fldNormalizedName::staticLookupExpression()
{
    // Built on the first call and kept; later calls return the same text without joining the
    // articles again.
    static const QString expression = buildNormalizedNameExpression();
    return expression;
}

struct VkDBProductTable::Data : public VkDBObjectBaseData
{
    // A new field needs a member below, an entry in this list and a line in the copying
    // constructor, which assigns the values one by one. The number given to the base equals the
    // count of fields here.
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
    // A null source leaves a plain new row.
    if (!other)
        return;
    // The copy stands for the same stored row, since it takes over the id and the database. Values
    // are assigned directly instead of through the setters, and the dirty and fetched states are
    // taken from the source, so pending changes stay pending in the copy.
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
    // The id alone identifies a product, so findOrCreate by guid has to set it before it calls
    // fetchOrCreateByFindFields.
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
    // Text that is no UUID leaves the present id as it was, and the caller is not told. Text with
    // or without braces is accepted, so what getGuid returns can be passed back in.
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

// ---- Look-ups ----------------------------------------------------------------------

VkDBObjectList VkDBProductTable::fetchByName(const QString& name)
{
    // Trimmed because findOrCreate stores names trimmed.
    IVkObjectDatabase* db = getDB();
    return db ? db->select(this, &d->productName, name.trimmed()) : VkDBObjectList();
}

VkDBObjectList VkDBProductTable::fetchByGuid(const QString& guid)
{
    IVkObjectDatabase* db = getDB();
    // Parsing first brings each spelling of an id, with braces or in upper case, into the one form
    // that is compared. Text that is no UUID ends here without a query.
    const QUuid uuid = QUuid::fromString(guid);
    if (!db || uuid.isNull())
        return {};
    return db->select(this, &d->guid, uuid.toString(QUuid::WithoutBraces));
}

VkDBObjectList VkDBProductTable::fetchByNameAndSite(const QString& name, const QString& siteID)
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return {};
    VkDBCriteria condition;
    // Only the name is trimmed; the site id is compared as given, just as findOrCreate stores it.
    condition.equalVal(fldProductName::staticColumnName(), name.trimmed())
        .AND()
        .equalVal(fldSiteID::staticColumnName(), siteID);
    return db->select(this, condition, VkDBIndex(), -1, 0);
}

VkDBObjectList VkDBProductTable::fetchBySiteAndToken(const QString& siteID, const QString& token)
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return {};
    VkDBCriteria condition;
    condition.equalVal(fldToken::staticColumnName(), token).AND().equalVal(fldSiteID::staticColumnName(), siteID);
    return db->select(this, condition, VkDBIndex(), -1, 0);
}

VkDBObjectList VkDBProductTable::fetchBySupportFile(const QString& path)
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return {};
    VkDBCriteria condition;
    // Only the path searched for is normalized here. setSupportFile passes its text on unchanged,
    // so a caller that stores a path should hand it over in the same form.
    condition.equalVal(fldSupportFile::staticColumnName(), normalizePath(path, true));
    return db->select(this, condition, VkDBIndex(), -1, 0);
}

// ---- Find or create ------------------------------------------------------------------

namespace
{
// A found product becomes a vendor product when the caller brings vendor data; a
// vendor product never turns back here. Null when that write fails.
VkCMSSharedPointer<VkDBProductTable> takeFound(const VkCMSSharedPointer<VkDBProductTable>& product, bool isVendor)
{
    // The product passes through untouched in three cases: nothing was found, the caller brings no
    // vendor data, or the flag is set already. None of them costs a write.
    if (product.isNull() || !isVendor || product->getIsVendor())
        return product;
    // Both calls come before update, which writes the row. If the write fails, the object in
    // memory already carries the flag, but the caller receives null in its place.
    product->setIsVendor(true);
    product->markChanged();
    return product->update() ? product : nullptr;
}

VkCMSSharedPointer<VkDBProductTable> storeNew(const VkCMSSharedPointer<VkDBProductTable>& product)
{
    // A failed insert becomes null, so a product that findOrCreate returns as new has been stored.
    return product->insert() ? product : nullptr;
}
} // namespace

// Name and site decide which product is meant. `guid` counts only for a new row: a product found
// under that name and site keeps its own id, even when another one is passed.
VkCMSSharedPointer<VkDBProductTable> VkDBProductTable::findOrCreate(const QString& name, const QString& siteID,
                                                                    bool isVendor, const QString& guid)
{
    if (!getDB())
        return nullptr;
    const VkDBObjectList found = fetchByNameAndSite(name, siteID);
    if (!found.isEmpty())
        return takeFound(VkTreeTableSupport::firstOf<VkDBProductTable>(found), isVendor);
    QUuid uuid = QUuid::fromString(guid);
    // Unlike the overload that takes only a guid, this one can do without a valid id and makes a
    // random one.
    if (uuid.isNull())
        uuid = QUuid::createUuid();
    VkCMSSharedPointer<VkDBProductTable> product(new VkDBProductTable);
    product->setDB(getDB());
    // Stored as it is looked up, so that the next call finds this row.
    product->setProductName(name.trimmed());
    product->setSiteID(siteID);
    product->setIsVendor(isVendor);
    product->setUuid(uuid);
    return storeNew(product);
}

VkCMSSharedPointer<VkDBProductTable> VkDBProductTable::findOrCreate(const QString& guid, bool isVendor)
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return nullptr;
    const QUuid uuid = QUuid::fromString(guid);
    // One call that finds the row or stores it: another session storing the same id at
    // once (a second host importing the same document) makes it wait for that session's
    // transaction and then find its row, where a look-up and an insert would fail on the
    // unique id.
    if (!uuid.isNull() && db->hasExtenstion(IVkObjectDatabase::FindOrCreateExtension)) {
        VkCMSSharedPointer<VkDBProductTable> product(new VkDBProductTable);
        product->setDB(db);
        product->setUuid(uuid);
        // Set before the call because this same object is what gets stored when no row exists. A
        // created row thus needs no second write, while a found one goes through takeFound: a
        // plain product asked for with vendor data is updated, and one asked for without is
        // returned as stored.
        product->setIsVendor(isVendor);
        bool created = false;
        if (!db->fetchOrCreateByFindFields(product.data(), &created))
            return nullptr;
        return created ? product : takeFound(product, isVendor);
    }
    // Reached without the find-or-create extension, or with text that is no UUID. In the second
    // case fetchByGuid answers an empty list at once and the code goes on to the insert.
    const VkDBObjectList found = fetchByGuid(guid);
    if (!found.isEmpty())
        return takeFound(VkTreeTableSupport::firstOf<VkDBProductTable>(found), isVendor);
    VkCMSSharedPointer<VkDBProductTable> product(new VkDBProductTable);
    product->setDB(getDB());
    product->setGuid(guid);
    product->setIsVendor(isVendor);
    // A text that is no UUID leaves the id null, which the server refuses.
    return storeNew(product);
}

// ---- Content -------------------------------------------------------------------------

VkDBObjectList VkDBProductTable::getContentInstances()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() == 0)
        return {};
    // Files and links meet on the content item they both refer to, and the product is tested
    // within the join condition. An item with three files therefore yields three rows, sorted by
    // file name.
    VkDBContentInstanceTable file;
    VkDBProductContentTable link;
    VkDBCriteria on;
    on.equalCol(file.getTableName(), VkDBContentInstanceTable::fldContent::staticColumnName(), link.getTableName(),
                VkDBProductContentTable::fldContent::staticColumnName())
        .AND()
        .equalVal(VkDBProductContentTable::fldProduct::staticColumnName(), getRowID());
    VkDBSelect select;
    select.getSource().table(&file).table(&link, VkDBSource::Join).on(on);
    select.orderBy(ascending(file.getTableName(), {VkDBContentInstanceTable::fldFilename::staticColumnName()}));
    return db->select(&file, select, true);
}

VkDBObjectList VkDBProductTable::getContent()
{
    IVkObjectDatabase* db = getDB();
    if (!db || getRowID() <= 0)
        return {};
    // The inner select collects the content ids linked to this product and the outer one reads the
    // content rows with those ids. Using IN rather than a join gives each item once, however many
    // links name it.
    VkDBProductContentTable link;
    VkDBSelect linked;
    linked.resultOnlyCol(VkDBProductContentTable::fldContent::staticColumnName());
    linked.getSource().table(&link);
    linked.whereStmt(VkDBCriteria().equalVal(VkDBProductContentTable::fldProduct::staticColumnName(), getRowID()));
    VkDBContentTable content;
    VkDBCriteria condition;
    condition.inStmt(content.getRowIDName(), linked);
    // Items that share a file name are ordered by their original path.
    const VkDBIndex order = ascending(QString(), {VkDBContentTable::fldOriginalFilename::staticColumnName(),
                                                  VkDBContentTable::fldOriginalPath::staticColumnName()});
    return db->select(&content, condition, order, -1, 0);
}

// True also when the pair was linked before. Unlike a found product in takeFound, an existing link
// keeps its vendor flag. A product or content item that is not stored yet cannot be linked and
// gives false.
bool VkDBProductTable::addContent(VkDBContentTable* content, bool isVendor)
{
    return VkLinkRows::addLink<VkDBProductContentTable>(getDB(), content, this, isVendor);
}

bool VkDBProductTable::addContent(VkDBContentInstanceTable* file, bool isVendor)
{
    // The link is made for the file's content item, so getContentInstances then also lists the
    // other files of that item.
    return addContent(VkTreeTableSupport::itemOfFile(file), isVendor);
}

bool VkDBProductTable::removeContent(VkDBContentTable* content)
{
    return VkLinkRows::removeLink<VkDBProductContentTable>(getDB(), content, this);
}

// Unlinks the whole content item of the file, and with it the other files of the same item.
bool VkDBProductTable::removeContent(VkDBContentInstanceTable* file)
{
    return removeContent(VkTreeTableSupport::itemOfFile(file));
}

bool VkDBProductTable::removeObj()
{
    IVkObjectDatabase* db = getDB();
    if (!db)
        return false;
    // Read before the removal, so that the clean-up of the links does not depend on what the
    // removed object still holds.
    const qint64 id = getRowID();
    if (!VkDBObjectBase::removeObj())
        return false;
    // The server removes the links with the product; this covers a database that
    // does not cascade.
    VkDBProductContentTable link;
    // The link table is asked for its column that refers to products. Without such a column there
    // is nothing to clean up and the removal counts as done. False from the delete means that
    // links may remain, although the product itself is already gone.
    VkTableField* productColumn = link.findLinkColumn(getTableName(), nullptr);
    return !productColumn || db->deleteByCriteria(&link, VkDBCriteria().equalVal(productColumn->columnName(), id));
}

// ---- Store URL -----------------------------------------------------------------------

QString buildProductUrl(const QString& urlTemplate, const QString& placeholder, const QString& productToken)
{
    // An empty placeholder would match between all characters of the template, so it gives no URL
    // at all.
    if (urlTemplate.isEmpty() || placeholder.isEmpty())
        return QString();
    QString url = urlTemplate;
    // Each occurrence of the placeholder is replaced, in exact case. With the template
    // "item?id=TOKEN", the placeholder "TOKEN" and the product token "12 34", the result is
    // "item?id=12%2034". The encoding yields plain ASCII, so the Latin-1 conversion loses nothing.
    // A template without the placeholder comes back unchanged.
    return url.replace(placeholder, QString::fromLatin1(QUrl::toPercentEncoding(productToken)), Qt::CaseSensitive);
}

QString VkDBProductTable::getProductURL()
{
    // The site id selects both the template and its placeholder; if either is empty, so is the
    // URL.
    const QString siteID = getSiteID();
    return buildProductUrl(getStoreUrl(siteID), getStoreToken(siteID), getToken());
}

// ---- First letters -------------------------------------------------------------------

QList<QVariant> VkDBProductTable::getAllProductFirstLetters()
{
    IVkObjectDatabase* db = getObjectDatabase();
    if (!db)
        return {};
    VkDBProductTable prototype;
    const QString column = fldNormalizedNameFirstLetter::staticColumnName();
    VkDBSelect select;
    // Distinct on this single column gives each letter once, however many products share it.
    select.distinct().resultOnlyCol(column);
    select.getSource().table(&prototype);
    select.orderBy(ascending(QString(), {column}));
    return db->selectSingleColumn(select);
}

VkDBObjectList VkDBProductTable::getProductsWithFirstLetter(QChar letter)
{
    IVkObjectDatabase* db = getObjectDatabase();
    if (!db || letter.isNull())
        return {};
    VkDBProductTable prototype;
    prototype.setDB(db);
    // The server stores the first letter upper-cased.
    VkDBCriteria condition;
    condition.equalVal(fldNormalizedNameFirstLetter::staticColumnName(), QString(letter.toUpper()));
    // "The Chair" and "Chair" have the same normalized name; the product name as second column
    // gives such ties a fixed order.
    const VkDBIndex order =
        ascending(QString(), {fldNormalizedName::staticColumnName(), fldProductName::staticColumnName()});
    return db->select(&prototype, condition, order, -1, 0);
}
