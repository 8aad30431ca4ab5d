// The import of product metadata documents: a vendor's description of the products a user
// installed and the asset files each brought, turned into content items with their texts,
// keywords, categories, compatibility bases and product links.
//
// The document is read twice as a stream: once to refuse it whole (malformed, or with a
// document type that declares anything, such as entities a DOM would expand without bound)
// before anything is written, and once to import it product by product. Only one product's
// elements are ever held in memory. A value the catalogue cannot store is refused alone.

#include "vkcmsconnectormgr.h"

#include "connector/vkcmsconnectormgr_p.h"
#include "connector/vkcmsmetadocument.h"
#include "tables/vkdbcontentfiles.h"
#include "tables/vkdbcontentrelations.h"
#include "tables/vkdbkeywordrows.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbkeywordtable.h"
#include "vkdbproducttable.h"
#include "vkdbsceneidtable.h"
#include "vkobjectdatabase.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QUuid>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace
{
using VkMetaDocument::MetaElement;
using VkMetaDocument::categoryRefusal;
using VkMetaDocument::compatibilityBaseRefusal;
using VkMetaDocument::contentFilePath;
using VkMetaDocument::contentFolderOf;
using VkMetaDocument::filePathRefusal;
using VkMetaDocument::nullUuidText;
using VkMetaDocument::readElement;
using VkMetaDocument::refusalOf;
using VkMetaDocument::shownValue;
using VkMetaDocument::textRefusal;
using VkMetaDocument::unstorableReason;

// The audience code of an "audience" value: "children" 10, "teens" 20 (any case), else 30.
int audienceOf(const QString& value)
{
    const QString audience = value.toLower();
    return audience == QLatin1String("children") ? 10 : audience == QLatin1String("teens") ? 20 : 30;
}

// One spelling per word ignoring case, the first seen, in order.
QStringList firstSpellings(const QStringList& words)
{
    QStringList distinct;
    QSet<QString> seen;
    for (const QString& word : words) {
        const QString key = word.toLower();
        if (!seen.contains(key)) {
            seen.insert(key);
            distinct << word;
        }
    }
    return distinct;
}

// ---- The batch of one product ---------------------------------------------------------

struct ProductAssetEntry
{
    // A vector: a list holds each pair in a block of its own, and a product's assets have
    // many thousand.
    QVector<QPair<QString, bool>> keywords;
    QStringList categories;
    QStringList compatibilities;
    QString compatibilityBase;
};

using ContentPtr = VkCMSSharedPointer<VkDBContentTable>;
using FilePtr = VkCMSSharedPointer<VkDBContentInstanceTable>;

// The keyword, category and compatibility-base rows one document's products found or
// created, so that a product asks only for those no product before it named. Only rows the
// import never removes are kept: keywords, compatibility bases, and categories outside the
// unassigned subtree (a vendor re-import removes unassigned ones it leaves empty).
struct DocumentRows
{
    // By the word as written.
    QHash<QString, VkDBObjectBasePtr> keywords;
    QHash<QString, VkCMSSharedPointer<VkDBCategoriesTable>> categories;
    // By the path as written.
    QHash<QString, VkCMSSharedPointer<VkDBCompatibilityBaseTable>> compatibilityBases;

    // A category found for a vendor is a vendor category; one found for the user may not be.
    static QString categoryKey(const QString& path, bool vendor)
    {
        return (vendor ? QLatin1Char('v') : QLatin1Char('u')) + path.toLower();
    }
};

// What a product's document says about its assets, gathered so that keywords, categories and
// compatibility bases are found or created once per document and linked in a few statements a
// link table.
class ProductAssetInfo
{
public:
    ProductAssetInfo(VkCMSConnectorMgr& manager, DocumentRows& known)
        : database(manager.getObjectDatabase()), m_manager(manager), m_known(known)
    {
    }

    ProductAssetEntry& addAsset(const VkDBObjectBasePtr& content)
    {
        contents << content;
        entries.push_back(ProductAssetEntry());
        return entries.back();
    }

    void addKeyword(ProductAssetEntry& entry, const QString& keyword, bool isUser)
    {
        const QString word = keyword.trimmed();
        if (word.isEmpty())
            return;
        entry.keywords << qMakePair(word, isUser);
        allKeywords << word;
    }

    void addCategory(ProductAssetEntry& entry, const QString& path)
    {
        entry.categories << path.toLower();
        allCategories << path;
    }

    void addCompatibility(ProductAssetEntry& entry, const QString& path)
    {
        entry.compatibilities << path.toLower();
        allCompatibilities << path;
    }

    void setCompatibilityBase(ProductAssetEntry& entry, const QString& path)
    {
        entry.compatibilityBase = path.toLower();
        allCompatibilities << path;
    }

    // A file of an asset, or one it requires, which is registered only when its asset has a
    // folder (`asset`: the index of its asset's file; -1 for an asset's own).
    struct AssetFile
    {
        const MetaElement* element = nullptr;
        QString path;
        bool newContent = false;
        int asset = -1;
        // What the asset's elements give an item created for its file, so that a new item is
        // written once (its base by its path, found for the assets that have a folder).
        VkContentFiles::NewItemValues item;
        QString compatibilityBase;
    };

    // Registers the files, in document order, with their folders and content items, in a few
    // statements for the product. False when a write failed: a file the host placed was not
    // registered. A file the host did not place stays unlocated.
    bool locateAll(const QList<AssetFile>& files);
    // The registered file of an element, null when it could not be located.
    FilePtr located(const MetaElement* element) const { return m_located.value(element); }

    void addProductKeywords(const QStringList& words, bool isUser)
    {
        for (const QString& word : words) {
            for (ProductAssetEntry& entry : entries)
                addKeyword(entry, word, isUser);
        }
    }

    void applyKeywords();
    void applyCompatibilities(bool vendor);
    void applyCategories(bool vendor);
    // The base of a path, found or created once a document; null when there is none.
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> compatibilityBaseOf(const QString& path);

    void commit(const QStringList& productWords, bool vendor)
    {
        addProductKeywords(productWords, !vendor);
        closeWithoutProduct(vendor);
    }

    // The stages after the product's own keywords.
    void closeWithoutProduct(bool vendor)
    {
        applyKeywords();
        applyCompatibilities(vendor);
        // The texts link their rows before the items are written.
        VkContentFiles::storeDescriptions(database, descriptions);
        VkContentFiles::storeNotes(database, notes);
        // Each item was read in this product's transaction, so one the document leaves as it
        // is stored needs no write: a vendor's update changes only some of its items.
        VkDBObjectList changed;
        for (const VkDBObjectBasePtr& content : contents) {
            if (content->getIsDirty())
                changed << content;
        }
        if (!changed.isEmpty())
            database->updateAll(changed);
        applyCategories(vendor);
    }

    VkDBObjectList contents;
    // The items' texts, in document order: stored together before the items are written.
    QList<VkContentFiles::ItemText> descriptions;
    QList<VkContentFiles::ItemText> notes;
    // A vector, not a QList: entries are handed out by reference while more are added.
    std::vector<ProductAssetEntry> entries;
    QStringList allKeywords;
    QStringList allCategories;
    QStringList allCompatibilities;
    QHash<QString, VkCMSSharedPointer<VkDBContentFoldersTable>> folderCache;
    IVkObjectDatabase* database;

private:
    // Where a file lies, as the host places it.
    struct Placed
    {
        QString relative;
        QString absolute;
        QString filename;
    };

    bool place(const AssetFile& file, Placed& placed) const;
    // False when a folder could not be found or created.
    bool findFolders(const QList<AssetFile>& files, const QList<Placed>& placed, const QList<bool>& wanted,
                     QList<VkCMSSharedPointer<VkDBContentFoldersTable>>& folders);

    // Asked for absolute paths, as the host answers them.
    VkCMSConnectorMgr& m_manager;
    DocumentRows& m_known;
    QHash<const MetaElement*, FilePtr> m_located;
};

bool ProductAssetInfo::place(const AssetFile& file, Placed& placed) const
{
    placed.relative = VkDBObjectBase::normalizePath(file.path, true);
    placed.absolute = m_manager.getAbsolutePath(placed.relative, true);
    placed.filename = VkDBObjectBase::getShortFileName(placed.relative);
    return !placed.absolute.isEmpty() && !placed.filename.isEmpty();
}

// The folders of the wanted files that were placed, by the lower-cased absolute folder path;
// each found or created once a product. A folder path the host's answer gives no base path
// for is none to find.
bool ProductAssetInfo::findFolders(const QList<AssetFile>& files, const QList<Placed>& placed,
                                   const QList<bool>& wanted, QList<VkCMSSharedPointer<VkDBContentFoldersTable>>& folders)
{
    QStringList keys;
    QList<VkContentFiles::FolderPath> paths;
    QSet<QString> unplaceable;
    for (int i = 0; i < files.size(); ++i) {
        if (!wanted.at(i) || placed.at(i).absolute.isEmpty())
            continue;
        const QString key = VkDBObjectBase::getFilePath(placed.at(i).absolute).toLower();
        if (folderCache.contains(key) || keys.contains(key) || unplaceable.contains(key))
            continue;
        const QString contentFolder = contentFolderOf(placed.at(i).absolute, placed.at(i).relative);
        VkContentFiles::FolderPath path{contentFolder, VkDBObjectBase::getFilePath(placed.at(i).relative)};
        // A host that answered with a path not ending in the relative one: its own split of
        // the absolute folder decides the base path.
        if (contentFolder.isEmpty()
            && !VkContentFiles::splitFolderPath(VkDBObjectBase::getFilePath(placed.at(i).absolute), path)) {
            unplaceable.insert(key);
            continue;
        }
        keys << key;
        paths << path;
    }
    const QList<VkCMSSharedPointer<VkDBContentFoldersTable>> found = VkContentFiles::findOrCreateFolders(database, paths);
    bool complete = found.size() == keys.size();
    for (int k = 0; k < found.size(); ++k) {
        if (!found.at(k).isNull())
            folderCache.insert(keys.at(k), found.at(k));
        complete = complete && !found.at(k).isNull();
    }
    for (int i = 0; i < files.size(); ++i) {
        if (wanted.at(i) && !placed.at(i).absolute.isEmpty())
            folders[i] = folderCache.value(VkDBObjectBase::getFilePath(placed.at(i).absolute).toLower());
    }
    return complete;
}

bool ProductAssetInfo::locateAll(const QList<AssetFile>& files)
{
    if (!database || files.isEmpty())
        return true;
    QList<Placed> placed;
    QList<bool> assets;
    for (const AssetFile& file : files) {
        Placed where;
        placed << (file.asset < 0 && place(file, where) ? where : Placed());
        assets << (file.asset < 0);
    }
    QList<VkCMSSharedPointer<VkDBContentFoldersTable>> folders;
    for (int i = 0; i < files.size(); ++i)
        folders << VkCMSSharedPointer<VkDBContentFoldersTable>();
    bool complete = findFolders(files, placed, assets, folders);
    // A required file is looked for only once its asset has a folder.
    QList<bool> required;
    for (int i = 0; i < files.size(); ++i) {
        const int asset = files.at(i).asset;
        Placed where;
        required << (asset >= 0 && !folders.at(asset).isNull() && place(files.at(i), where));
        if (required.last())
            placed[i] = where;
    }
    complete = findFolders(files, placed, required, folders) && complete;

    QList<VkContentFiles::FileInFolder> toRegister;
    QList<const MetaElement*> elements;
    for (int i = 0; i < files.size(); ++i) {
        if (folders.at(i).isNull())
            continue;
        VkContentFiles::FileInFolder file{folders.at(i), placed.at(i).filename, files.at(i).newContent,
                                          files.at(i).item};
        // Only for an asset that will be located, as its elements would find it.
        if (!files.at(i).compatibilityBase.isEmpty())
            file.item.compatibilityBase = compatibilityBaseOf(files.at(i).compatibilityBase);
        toRegister << file;
        elements << files.at(i).element;
    }
    const QList<FilePtr> registered = VkContentFiles::registerFiles(database, toRegister);
    for (int k = 0; k < registered.size(); ++k) {
        m_located.insert(elements.at(k), registered.at(k));
        complete = complete && !registered.at(k).isNull();
    }
    return complete;
}

// Each word goes to the row the server answered for it: the server decides which words are
// one keyword (case-insensitive as its ctype folds case), which no folding in the client can
// tell ("İstanbul" lower-cases to "i" with a combining dot here, and the server may fold
// "É" or not). Words are told apart as written.
void ProductAssetInfo::applyKeywords()
{
    if (allKeywords.isEmpty() || contents.isEmpty())
        return;
    QStringList unknown;
    QSet<QString> seen;
    for (const QString& word : allKeywords) {
        if (!m_known.keywords.contains(word) && !seen.contains(word)) {
            seen.insert(word);
            unknown << word;
        }
    }
    const VkDBObjectList rows = keywordRowsOfWords(database, unknown);
    for (int i = 0; i < unknown.size(); ++i) {
        if (tableCast<VkDBKeywordTable>(rows.at(i)))
            m_known.keywords.insert(unknown.at(i), rows.at(i));
    }
    QList<VkContentRelations::ItemLinks<VkDBKeywordTable>> user;
    QList<VkContentRelations::ItemLinks<VkDBKeywordTable>> vendor;
    for (int i = 0; i < contents.size(); ++i) {
        VkDBContentTable* content = tableCast<VkDBContentTable>(contents.at(i));
        if (!content)
            continue;
        VkContentRelations::ItemLinks<VkDBKeywordTable> userLinks;
        VkContentRelations::ItemLinks<VkDBKeywordTable> vendorLinks;
        userLinks.content = vendorLinks.content = content;
        // Each row once a kind, whatever spellings led to it.
        QSet<QPair<qint64, bool>> linked;
        for (const QPair<QString, bool>& keyword : entries.at(i).keywords) {
            VkDBKeywordTable* row = tableCast<VkDBKeywordTable>(m_known.keywords.value(keyword.first));
            if (!row || linked.contains(qMakePair(row->getRowID(), keyword.second)))
                continue;
            linked.insert(qMakePair(row->getRowID(), keyword.second));
            (keyword.second ? userLinks : vendorLinks).targets << row;
        }
        if (!userLinks.targets.isEmpty())
            user << userLinks;
        if (!vendorLinks.targets.isEmpty())
            vendor << vendorLinks;
    }
    // User links first, as each item had them.
    VkContentRelations::addKeywordLinksOfItems(database, user, false);
    VkContentRelations::addKeywordLinksOfItems(database, vendor, true);
}

VkCMSSharedPointer<VkDBCompatibilityBaseTable> ProductAssetInfo::compatibilityBaseOf(const QString& path)
{
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> base = m_known.compatibilityBases.value(path);
    if (base.isNull()) {
        base = VkDBCompatibilityBaseTable::findCompatibilityBase(database, path, true);
        if (!base.isNull())
            m_known.compatibilityBases.insert(path, base);
    }
    return base;
}

void ProductAssetInfo::applyCompatibilities(bool vendor)
{
    QHash<QString, VkCMSSharedPointer<VkDBCompatibilityBaseTable>> byPath;
    for (const QString& path : firstSpellings(allCompatibilities)) {
        const VkCMSSharedPointer<VkDBCompatibilityBaseTable> base = compatibilityBaseOf(path);
        if (!base.isNull())
            byPath.insert(path.toLower(), base);
    }
    QList<VkContentRelations::ItemLinks<VkDBCompatibilityBaseTable>> links;
    for (int i = 0; i < contents.size(); ++i) {
        VkDBContentTable* content = tableCast<VkDBContentTable>(contents.at(i));
        if (!content)
            continue;
        const ProductAssetEntry& entry = entries.at(i);
        if (!entry.compatibilityBase.isEmpty()) {
            const VkCMSSharedPointer<VkDBCompatibilityBaseTable> base = byPath.value(entry.compatibilityBase);
            if (!base.isNull())
                content->setCompatibilityBase(base.data());
        }
        VkContentRelations::ItemLinks<VkDBCompatibilityBaseTable> item;
        item.content = content;
        for (const QString& path : entry.compatibilities) {
            const VkCMSSharedPointer<VkDBCompatibilityBaseTable> base = byPath.value(path);
            if (!base.isNull())
                item.targets << base.data();
        }
        if (!item.targets.isEmpty())
            links << item;
    }
    VkContentRelations::addCompatibilityBaseLinksOfItems(database, links, vendor);
}

void ProductAssetInfo::applyCategories(bool vendor)
{
    QHash<QString, VkCMSSharedPointer<VkDBCategoriesTable>> byPath;
    for (const QString& path : firstSpellings(allCategories)) {
        const QString key = DocumentRows::categoryKey(path, vendor);
        VkCMSSharedPointer<VkDBCategoriesTable> category = m_known.categories.value(key);
        if (category.isNull()) {
            category = VkDBCategoriesTable::findCategory(database, path, vendor, true);
            if (!category.isNull() && !category->getIsUnassigned())
                m_known.categories.insert(key, category);
        }
        if (!category.isNull())
            byPath.insert(path.toLower(), category);
    }
    if (byPath.isEmpty())
        return;
    QList<VkContentRelations::ItemLinks<VkDBCategoriesTable>> links;
    for (int i = 0; i < contents.size(); ++i) {
        VkDBContentTable* content = tableCast<VkDBContentTable>(contents.at(i));
        if (!content)
            continue;
        VkContentRelations::ItemLinks<VkDBCategoriesTable> item;
        item.content = content;
        for (const QString& path : entries.at(i).categories) {
            const VkCMSSharedPointer<VkDBCategoriesTable> category = byPath.value(path);
            if (!category.isNull())
                item.targets << category.data();
        }
        if (!item.targets.isEmpty())
            links << item;
    }
    if (links.isEmpty())
        return;
    // Asked once a product, after the document's own categories exist: the import adds no
    // unassigned category but those, so a catalogue without any leaves nothing to move out of.
    const bool catalogueHasUnassigned = VkDBCategoriesTable::dbHasUnassignedCategories(database);
    VkContentRelations::addCategoryLinksOfItems(database, links, vendor, catalogueHasUnassigned);
}

// ---- One document ---------------------------------------------------------------------

class MetaImport
{
public:
    MetaImport(VkCMSConnectorMgr& manager, bool quiet, bool vendor, bool newContent)
        : m_manager(manager), m_db(manager.getObjectDatabase()), m_quiet(quiet), m_vendor(vendor),
          m_newContent(newContent)
    {
    }

    QStringList run(const QByteArray& document);

private:
    // What writing a product came to: skipped before anything was written (it said why),
    // dropped (its assets written without it), written, or failed (a write of it failed, and
    // its transaction is rolled back).
    enum class ProductOutcome { Skipped, Dropped, Written, Failed };
    // Each product is tried this often at most when other sessions' writes are in its way.
    static const int productAttempts = 5;

    void importProduct(const MetaElement& product);
    ProductOutcome writeProduct(const MetaElement& product, QString& id);
    // Whether the product's rolled-back transaction met another session's writes, so that the
    // same writes may succeed when tried again.
    bool failedOnAnotherSession() const;
    void reloadRegistries();
    void parseAssets(bool& isMiniMeta, const MetaElement& assets, ProductAssetInfo& info);
    void parseAsset(bool& isMiniMeta, const MetaElement& asset, ProductAssetInfo& info);
    void addCategory(ProductAssetInfo& info, ProductAssetEntry& entry, const MetaElement& category);
    void setSceneIDs(const MetaElement& compatibilities);
    // The id of a type by its name; a vendor's type not stored yet is created when `create`
    // says so, and 0 otherwise.
    qint64 typeID(const QString& name, bool create);
    ProductAssetInfo::AssetFile assetFileOf(const MetaElement& asset, const QString& path);
    void cleanUpProductVendorInfo(VkDBProductTable* product);

    void warn(const QString& message) { m_manager.log(message); }
    // A lost connection closes the server's database until the host starts it again: every
    // later step would fail, and each would be warned about as if the document were at fault.
    bool connectionGone() const
    {
        VkPostgreSQLObjectDatabase* server = qobject_cast<VkPostgreSQLObjectDatabase*>(m_db->toQObject());
        return server && !server->getQuery();
    }
    void unknownTag(const MetaElement& element)
    {
        if (!m_quiet)
            warn(QStringLiteral("Unknown tag encountered : %1").arg(element.tag));
    }
    // Warns of a value the catalogue cannot store, by its element and line; true when the
    // reason says it is refused. Refused alone: everything else of the product is stored,
    // and nothing stored is removed for it.
    bool refused(const QString& what, const QString& value, const QString& reason, qint64 line)
    {
        if (reason.isEmpty())
            return false;
        warn(QStringLiteral("%1 %2 refused: %3 (line %4)").arg(what, shownValue(value), reason).arg(line));
        return true;
    }
    bool refused(const QString& what, const MetaElement& element, const QString& reason)
    {
        return refused(what, element.value, reason, element.line);
    }
    // The path as contentFilePath reads it, empty when it is refused.
    QString acceptedPath(const QString& what, const MetaElement& element)
    {
        QString path;
        const QString reason = pathRefusal(element, path);
        return refused(what + QStringLiteral(" :"), element, reason) ? QString() : path;
    }
    static QString pathRefusal(const MetaElement& element, QString& path)
    {
        path = contentFilePath(element.value);
        return path.isEmpty() ? QStringLiteral("the path must name a file inside a content folder")
                              : filePathRefusal(path);
    }
    QList<ProductAssetInfo::AssetFile> assetFilesOf(const MetaElement& product);
    // A keyword of the element, refused alone when it cannot be stored.
    void addKeyword(ProductAssetInfo& info, ProductAssetEntry& entry, const QString& word, bool isUser,
                    qint64 line)
    {
        if (!refused(QStringLiteral("Keyword"), word.trimmed(), textRefusal(word.trimmed()), line))
            info.addKeyword(entry, word, isUser);
    }

    VkCMSConnectorMgr& m_manager;
    IVkObjectDatabase* m_db;
    const bool m_quiet;
    bool m_vendor;
    const bool m_newContent;
    QStringList m_ids;
    // Whether a product's transaction was kept, which the answer waits to be on disk for.
    bool m_keptAny = false;
    // What the products before the current one left; a product rolled back leaves nothing.
    struct DocumentState
    {
        DocumentRows known;
        // The items this document imported so far, and the products whose vendor links it
        // cleared.
        QSet<qint64> importedItems;
        QSet<qint64> cleanedProducts;
    } m_document;
};

QStringList MetaImport::run(const QByteArray& document)
{
    if (connectionGone())
        return QStringList();
    const QString refusal = refusalOf(document);
    if (!refusal.isEmpty()) {
        warn(refusal);
        return QStringList();
    }
    QByteArray bytes = document;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    if (!reader.readNextStartElement())
        return QStringList();
    // The transaction guard does nothing on PostgreSQL; it stays for databases where it does.
    VkTransactionHelper transaction(m_db->getQuery());
    if (reader.name() != QLatin1String("ContentDBInstall")) {
        warn(QStringLiteral("Metadata document not read: its root element is \"%1\", not \"ContentDBInstall\"")
                 .arg(reader.name().toString()));
        transaction.commit();
        return QStringList();
    }
    // Comments and processing instructions before "Products" are no reason to drop it.
    if (!reader.readNextStartElement()
        || reader.name().compare(QLatin1String("Products"), Qt::CaseInsensitive) != 0) {
        warn(QStringLiteral("Metadata document not read: \"Products\" is not the first element of \"ContentDBInstall\""));
        transaction.commit();
        return QStringList();
    }
    while (reader.readNextStartElement()) {
        if (reader.name().compare(QLatin1String("Product"), Qt::CaseInsensitive) != 0) {
            reader.skipCurrentElement();
            continue;
        }
        MetaElement product;
        readElement(reader, product, 0);
        importProduct(product);
        if (connectionGone()) {
            warn(QStringLiteral("Metadata import stopped at line %1: the connection to the database was lost while "
                                "product %2 was written, which is stored whole or not at all")
                     .arg(product.line)
                     .arg(shownValue(product.value)));
            break;
        }
    }
    transaction.commit();
    // The server keeps each product's commit without waiting for its disk; the answer waits
    // for all of them at once. After a lost connection it cannot tell which of them a crash
    // of the server would keep, so it names none.
    if (m_keptAny && !m_db->flushData())
        return QStringList();
    return m_ids;
}

// An item the product shares with another loses every vendor keyword, category and base, the
// other product's too, until that one is imported again; of the product links only the
// product's own go. Within one document each happens once: an item an earlier product of the
// document imported keeps what the document gave it, and a product given twice keeps the
// links its first element made.
void MetaImport::cleanUpProductVendorInfo(VkDBProductTable* product)
{
    VkDBObjectList items;
    for (const VkDBObjectBasePtr& item : product->getContent()) {
        if (!m_document.importedItems.contains(item->getRowID()))
            items << item;
    }
    VkContentRelations::removeVendorRelationsOfItems(m_db, items);
    if (!m_document.cleanedProducts.contains(product->getRowID())) {
        m_document.cleanedProducts.insert(product->getRowID());
        VkContentRelations::removeVendorLinksOfProduct(m_db, product->getRowID());
    }
}

// Every row of a product lands in one transaction, so that a fault leaves it whole or absent;
// what the host is told of it waits for the outcome. Rows the document looked up before the
// transaction are copies another session may have removed since, and a row the product
// creates may have been created by another session meanwhile: a product whose transaction
// failed on such a change is written again from what is stored, and only its last try is
// told.
void MetaImport::importProduct(const MetaElement& element)
{
    if (element.value.isEmpty()) {
        warn(QStringLiteral("Product without a name skipped (line %1)").arg(element.line));
        return;
    }
    const DocumentState before = m_document;
    const bool vendorBefore = m_vendor;
    for (int attempt = 1;; ++attempt) {
        VkHostEffectsHold held(m_manager);
        ProductOutcome outcome = ProductOutcome::Skipped;
        QString id;
        const bool kept = m_db->runAtomically([&] {
            outcome = writeProduct(element, id);
            return outcome != ProductOutcome::Failed;
        });
        if (kept) {
            held.release(true);
            m_keptAny = m_keptAny || outcome != ProductOutcome::Skipped;
            if (outcome == ProductOutcome::Written)
                m_ids << id;
            return;
        }
        m_document = before;
        // What the document looked up may be what the other session changed.
        m_document.known = DocumentRows();
        const bool again = attempt < productAttempts && !connectionGone() && failedOnAnotherSession();
        if (again) {
            held.discard();
            m_vendor = vendorBefore;
            reloadRegistries();
            // Two imports whose products deadlocked would meet again in step: the one tried
            // again waits a moment first, longer each time.
            QThread::msleep(QRandomGenerator::global()->bounded(20u * quint32(attempt)));
            continue;
        }
        held.release(false);
        // A lost connection ends the document, which run tells; a skipped product said why.
        if (connectionGone() || outcome == ProductOutcome::Skipped)
            return;
        warn(QStringLiteral("Product %1 not stored (line %2): the database refused one of its writes, and none of "
                            "them were kept")
                 .arg(shownValue(element.value))
                 .arg(element.line));
        reloadRegistries();
        return;
    }
}

bool MetaImport::failedOnAnotherSession() const
{
    const VkPostgreSQLObjectDatabase* server = qobject_cast<VkPostgreSQLObjectDatabase*>(m_db->toQObject());
    if (!server)
        return false;
    // A row it links gone, a row it creates created, a deadlock, a serialization failure.
    static const QStringList states{QStringLiteral("23503"), QStringLiteral("23505"), QStringLiteral("40P01"),
                                    QStringLiteral("40001")};
    return states.contains(server->lastTransactionFailureState());
}

// Types and base paths the rolled-back product created are gone again.
void MetaImport::reloadRegistries()
{
    const QStringList basePaths = m_manager.getBasePaths();
    m_manager.refreshTypes();
    m_manager.refreshBasePaths();
    if (m_manager.getBasePaths() != basePaths)
        emit m_manager.basePathsChanged();
}

MetaImport::ProductOutcome MetaImport::writeProduct(const MetaElement& element, QString& id)
{
    const QString name = element.value;
    // A name the catalogue cannot store leaves the product the name it has, and no keyword.
    const bool nameTaken = !refused(QStringLiteral("Product name"), element, textRefusal(name));
    VkCMSSharedPointer<VkDBProductTable> product(new VkDBProductTable);
    product->setDB(m_db);
    if (nameTaken)
        product->setProductName(name);
    bool present = true;

    // The global id decides which row the other elements describe, wherever it stands.
    const MetaElement* globalId = nullptr;
    for (const MetaElement& child : element.children) {
        if (child.tag.toLower() == QLatin1String("globalid") && !child.value.isEmpty()) {
            globalId = &child;
            break;
        }
    }
    if (globalId && globalId->value == nullUuidText()) {
        // Kept on purpose: the null id marks a document that is no vendor's, so nothing
        // after it is vendor data.
        present = false;
        m_vendor = false;
        warn(QStringLiteral("Product %1 has the null global id (line %2): it is not stored, and the rest of the "
                            "document is imported as user data")
                 .arg(name)
                 .arg(globalId->line));
    } else if (globalId) {
        if (QUuid(globalId->value).isNull()) {
            warn(QStringLiteral("Product %1 skipped: the global id \"%2\" is no UUID or could not be stored (line %3)")
                     .arg(name, globalId->value)
                     .arg(globalId->line));
            return ProductOutcome::Skipped;
        }
        // A valid id that could not be stored is a failed write, told as such.
        const VkCMSSharedPointer<VkDBProductTable> found = product->findOrCreate(globalId->value, m_vendor);
        if (found.isNull())
            return ProductOutcome::Failed;
        product = found;
        if (nameTaken)
            product->setProductName(name);
        if (m_vendor)
            cleanUpProductVendorInfo(product.data());
    }

    ProductAssetInfo info(m_manager, m_document.known);
    // The product's files first, all of them in a few statements; the elements are read
    // afterwards in their order. Files the host placed that could not be registered would
    // be told as missing, and the product stored without them.
    if (!info.locateAll(assetFilesOf(element)))
        return ProductOutcome::Failed;
    bool isMiniMeta = true;
    QStringList artists;
    // A store id or token the catalogue cannot store leaves the stored one.
    QString siteID;
    bool keepSiteID = false;
    QString token;
    bool keepToken = false;
    for (const MetaElement& child : element.children) {
        if (&child == globalId)
            continue;
        const QString tag = child.tag.toLower();
        if (tag == QLatin1String("storeid") && !child.value.isEmpty()) {
            keepSiteID = refused(QStringLiteral("Store id"), child, unstorableReason(child.value));
            if (!keepSiteID)
                siteID = child.value;
        } else if (tag == QLatin1String("producttoken") && !child.value.isEmpty()) {
            keepToken = refused(QStringLiteral("Product token"), child, unstorableReason(child.value));
            if (!keepToken)
                token = child.value;
        } else if (tag == QLatin1String("description") && present) {
            if (child.hasCData
                && !refused(QStringLiteral("Product description"), child.cdata, unstorableReason(child.cdata),
                            child.line))
                product->setDescription(child.cdata);
        } else if (tag == QLatin1String("artists") && present) {
            for (const MetaElement& artist : child.children) {
                // An artist is a keyword of every asset as well.
                if (artist.is("artist") && !artist.value.isEmpty() && !artists.contains(artist.value)
                    && !refused(QStringLiteral("Artist"), artist, textRefusal(artist.value)))
                    artists << artist.value;
            }
            product->setArtists(artists.join(QLatin1Char(',')));
        } else if (tag == QLatin1String("supportassets") && !child.value.isEmpty() && present) {
            if (!refused(QStringLiteral("Support file"), child, unstorableReason(child.value)))
                product->setSupportFile(child.value);
        } else if (tag == QLatin1String("metastamp") && !child.value.isEmpty() && present) {
            product->setLastUpdate(QDateTime::fromString(child.value, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        } else if (tag == QLatin1String("assets")) {
            parseAssets(isMiniMeta, child, info);
        } else if (tag == QLatin1String("objectcompatibilities")) {
            setSceneIDs(child);
        } else {
            unknownTag(child);
        }
    }

    if (!present) {
        info.closeWithoutProduct(m_vendor);
        return ProductOutcome::Dropped;
    }
    if (!keepSiteID)
        product->setSiteID(siteID);
    if (!keepToken)
        product->setToken(token);
    product->setLastUpdate(info.contents.isEmpty() ? QDateTime::fromSecsSinceEpoch(0) : QDateTime::currentDateTime());
    product->setIsMiniMeta(isMiniMeta);
    product->update();
    info.commit(QStringList(product->getProductName()) + artists, m_vendor);
    VkContentRelations::addProductLinksOfItems(m_db, product.data(), info.contents, m_vendor);
    // A product without a global id was never stored; its (null) id is still reported.
    id = product->getGuid();
    return ProductOutcome::Written;
}

// The files an import of the product registers, in the order it meets them: each asset,
// then the files it requires. Paths that are refused are none.
QList<ProductAssetInfo::AssetFile> MetaImport::assetFilesOf(const MetaElement& product)
{
    QList<ProductAssetInfo::AssetFile> files;
    QString path;
    for (const MetaElement& assets : product.children) {
        if (assets.tag.toLower() != QLatin1String("assets"))
            continue;
        for (const MetaElement& asset : assets.children) {
            if (!asset.is("Asset") || !pathRefusal(asset, path).isEmpty())
                continue;
            const int assetIndex = files.size();
            files << assetFileOf(asset, path);
            for (const MetaElement& requirements : asset.children) {
                if (requirements.tag.toLower() != QLatin1String("requirements"))
                    continue;
                for (const MetaElement& requirement : requirements.children) {
                    if (requirement.is("requirement") && !requirement.value.isEmpty()
                        && pathRefusal(requirement, path).isEmpty())
                        files << ProductAssetInfo::AssetFile{&requirement, path, true, assetIndex,
                                                             VkContentFiles::NewItemValues(), QString()};
                }
            }
        }
    }
    return files;
}

void MetaImport::setSceneIDs(const MetaElement& compatibilities)
{
    for (const MetaElement& child : compatibilities.children) {
        if (child.tag.toLower() != QLatin1String("objectcompatibility") || child.value.isEmpty()
            || child.ref.isEmpty())
            continue;
        if (refused(QStringLiteral("Scene id"), child, textRefusal(child.value))
            || refused(QStringLiteral("Compatibility base"), child.ref, compatibilityBaseRefusal(child.ref), child.line))
            continue;
        VkDBCompatibilityBaseTable* base = m_manager.findCompatibilityBaseTable(child.ref, true);
        // Without a base the scene id would lose the one it has: it stays as stored.
        const bool set = base && VkDBSceneIDTable::setSceneIDCompatibilityBase(m_db, child.value, base, m_vendor);
        if (!set && !m_quiet)
            warn(QStringLiteral("Compatibility could not be set: %1").arg(child.value));
    }
}

void MetaImport::parseAssets(bool& isMiniMeta, const MetaElement& assets, ProductAssetInfo& info)
{
    for (const MetaElement& asset : assets.children) {
        if (connectionGone())
            return;
        if (asset.is("Asset"))
            parseAsset(isMiniMeta, asset, info);
    }
}

qint64 MetaImport::typeID(const QString& name, bool create)
{
    const qint64 exact = m_manager.findTypeID(name, false, false);
    if (exact != 0)
        return exact;
    // The registry's keys are exact while the server compares types without case: a type
    // met in another spelling is the stored one.
    const QString normal = VkDBObjectBase::normalizePath(name, true);
    for (const QString& stored : m_manager.getTypes()) {
        if (stored.compare(normal, Qt::CaseInsensitive) == 0)
            return m_manager.findTypeID(stored, false, false);
    }
    return create && m_vendor ? m_manager.createType(name, false) : 0;
}

// What parseAsset gives the asset's item, read the same way without a word to the host, for
// an item that registering the file creates: each element the last of its kind. A type not
// stored yet is left to parseAsset, which creates it only for an asset located.
ProductAssetInfo::AssetFile MetaImport::assetFileOf(const MetaElement& asset, const QString& path)
{
    ProductAssetInfo::AssetFile file{&asset, path, m_newContent, -1, VkContentFiles::NewItemValues(), QString()};
    for (const MetaElement& child : asset.children) {
        const QString tag = child.tag.toLower();
        if (tag == QLatin1String("contenttype") && !child.value.isEmpty() && textRefusal(child.value).isEmpty()) {
            file.item.contentType = typeID(child.value, false);
        } else if (tag == QLatin1String("compatibilitybase") && !child.value.isEmpty()
                   && compatibilityBaseRefusal(child.value).isEmpty()) {
            file.compatibilityBase = child.value;
        } else if (tag == QLatin1String("audience") && !child.value.isEmpty()) {
            file.item.audience = audienceOf(child.value);
        } else if (tag == QLatin1String("description") && child.hasCData && unstorableReason(child.cdata).isEmpty()) {
            file.item.hasDescription = true;
            file.item.description = child.cdata;
            file.item.descriptionIsVendor = m_vendor;
        } else if (tag == QLatin1String("usernotes") && child.hasCData && unstorableReason(child.cdata).isEmpty()) {
            file.item.hasNotes = true;
            file.item.notes = child.cdata;
        }
    }
    return file;
}

void MetaImport::parseAsset(bool& isMiniMeta, const MetaElement& asset, ProductAssetInfo& info)
{
    const QString path = acceptedPath(QStringLiteral("Asset"), asset);
    if (path.isEmpty())
        return;
    const FilePtr file = info.located(&asset);
    VkDBContentTable* linked = file.isNull() ? nullptr : file->getContent();
    if (!linked) {
        warn(QStringLiteral("Asset : %1 could not be located").arg(asset.value));
        return;
    }
    ContentPtr content(linked);
    if (!content->getWasFetched())
        content->fetch();
    ProductAssetEntry& entry = info.addAsset(VkDBObjectBasePtr(content.data()));
    m_document.importedItems.insert(content->getRowID());
    QString shortName = VkDBObjectBase::getShortFileName(path);
    shortName.remove(QLatin1Char('!')).remove(QLatin1Char('"'));
    addKeyword(info, entry, shortName, false, asset.line);

    for (const MetaElement& child : asset.children) {
        const QString tag = child.tag.toLower();
        if (tag == QLatin1String("contenttype") && !child.value.isEmpty()) {
            // A type that cannot be stored leaves the item the type it has.
            if (!refused(QStringLiteral("Content type"), child, textRefusal(child.value)))
                content->setContentType(typeID(child.value, true));
        } else if (tag == QLatin1String("compatibilitybase") && !child.value.isEmpty()) {
            if (!refused(QStringLiteral("Compatibility base"), child, compatibilityBaseRefusal(child.value)))
                info.setCompatibilityBase(entry, child.value);
        } else if (tag == QLatin1String("compatibilities")) {
            for (const MetaElement& base : child.children) {
                if (base.is("compatibility") && !base.value.isEmpty()
                    && !refused(QStringLiteral("Compatibility base"), base, compatibilityBaseRefusal(base.value)))
                    info.addCompatibility(entry, base.value);
            }
        } else if (tag == QLatin1String("requirements")) {
            for (const MetaElement& requirement : child.children) {
                // A requirement without a path names nothing to register.
                if (!requirement.is("requirement") || requirement.value.isEmpty())
                    continue;
                const QString required = acceptedPath(QStringLiteral("Requirement"), requirement);
                if (required.isEmpty())
                    continue;
                // Registered with its folder, as an asset is: an item without a file would
                // stand in the catalogue half linked.
                const FilePtr requiredFile = info.located(&requirement);
                if (requiredFile.isNull() || !requiredFile->getContent())
                    continue;
                // Relations between items are not stored.
                content->addContentRelation(requiredFile->getContent(), m_vendor);
            }
        } else if (tag == QLatin1String("audience") && !child.value.isEmpty()) {
            content->setAudience(audienceOf(child.value));
        } else if (tag == QLatin1String("tags")) {
            for (const MetaElement& word : child.children) {
                if (word.is("tag") && !word.value.isEmpty())
                    addKeyword(info, entry, word.value, !m_vendor, word.line);
            }
        } else if (tag == QLatin1String("userwords")) {
            for (const MetaElement& word : child.children) {
                if (word.is("userword") && !word.value.isEmpty())
                    addKeyword(info, entry, word.value, true, word.line);
            }
        } else if (tag == QLatin1String("categories")) {
            for (const MetaElement& category : child.children) {
                if (category.is("category") && !category.value.isEmpty())
                    addCategory(info, entry, category);
            }
            isMiniMeta = false;
        } else if (tag == QLatin1String("description")) {
            if (child.hasCData
                && !refused(QStringLiteral("Description"), child.cdata, unstorableReason(child.cdata), child.line))
                info.descriptions << VkContentFiles::ItemText{content.data(), child.cdata, m_vendor};
        } else if (tag == QLatin1String("usernotes")) {
            if (child.hasCData
                && !refused(QStringLiteral("Notes"), child.cdata, unstorableReason(child.cdata), child.line))
                info.notes << VkContentFiles::ItemText{content.data(), child.cdata, false};
        } else {
            unknownTag(child);
        }
    }
}

// The category and each part of its path as a keyword; a part that cannot be stored is
// warned about once, by the category when that is refused for it.
void MetaImport::addCategory(ProductAssetInfo& info, ProductAssetEntry& entry, const MetaElement& category)
{
    const bool categoryRefused = refused(QStringLiteral("Category"), category, categoryRefusal(category.value));
    if (!categoryRefused)
        info.addCategory(entry, category.value);
    for (const QString& part : category.value.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!categoryRefused || textRefusal(part.trimmed()).isEmpty())
            addKeyword(info, entry, part, !m_vendor, category.line);
    }
}
} // namespace

QStringList VkCMSConnectorMgr::readMetaXml(const QByteArray& document, bool quiet, bool vendor, bool newContent)
{
    if (!getObjectDatabase())
        return QStringList();
    return MetaImport(*this, quiet, vendor, newContent).run(document);
}
