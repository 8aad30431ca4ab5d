/*
 * Gives a host application one object through which it reaches a PostgreSQL content database. The
 * manager registers the table prototypes, opens the database and keeps in-memory registries of
 * types, base paths, root categories and stores, so most look-ups by name or id need no query. A
 * miss in the type or base path registry can go on to the database and store a new row, after
 * which the registry is brought up to date and a signal is sent. Log messages and category changes
 * go out through the host's helper, unless a VkHostEffectsHold on the calling thread collects them
 * until it is released or discarded.
 */
#include "vkcmsconnectormgr.h"

#include "connector/vkcmsconnectormgr_p.h"
#include "core/vksqlquoting.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbbasepathtable.h"
#include "vkdbcategoriescontenttable.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbdescriptiontable.h"
#include "vkdbkeywordtable.h"
#include "vkdbnotestable.h"
#include "vkdbproductcontenttable.h"
#include "vkdbproducttable.h"
#include "vkdbrootcategoriestable.h"
#include "vkdbsceneidtable.h"
#include "vkdbstoretable.h"
#include "vkdbtypetable.h"
#include "vkobjectdatabase.h"
#include "vkpostgresqlobjectdatabase.h"

// The first manager constructed takes this pointer and later ones leave it alone. Only the manager
// it points at clears it, so destroying a second manager does not disturb the first.
VkCMSConnectorMgr* vkCMSConnectorMgr = nullptr;

IVkCMSAppHelper::~IVkCMSAppHelper() = default;

VkCMSConnectorMgr::VkCMSConnectorMgr(IVkCMSAppHelper* helper, QMap<QString, QVariant> options, bool updateSchema)
    : QObject(nullptr), d(new VkCMSConnectorMgrPrivate)
{
    if (!vkCMSConnectorMgr)
        vkCMSConnectorMgr = this;
    d->helper = helper;
    try {
        auto* database = new VkPostgreSQLObjectDatabase;
        database->setParent(this);
        d->database = database;
        // The prototypes have to be in place before init and the schema update, because tables are
        // created from what is registered.
        registerObjects();
        if (d->database->init(options))
            d->database->open();
        if (updateSchema)
            d->database->updateToCurrentSchema();
        // Root categories wait for their first demand.
        refreshTypes();
        refreshBasePaths();
        refreshStores();
    } catch (...) {
        // The destructor does not run for a manager whose constructor failed, wherever the
        // start-up threw (a host's log call among them); the database goes with the QObject.
        if (vkCMSConnectorMgr == this)
            vkCMSConnectorMgr = nullptr;
        throw;
    }
}

// Works on a database the caller supplies: nothing is registered, opened or loaded here, and the
// database is not made a child of the manager. The registries start empty, and the loaded flags
// make the find methods fill them on first use.
VkCMSConnectorMgr::VkCMSConnectorMgr(IVkCMSAppHelper* helper, IVkObjectDatabase* database, bool)
    : QObject(nullptr), d(new VkCMSConnectorMgrPrivate)
{
    if (!vkCMSConnectorMgr)
        vkCMSConnectorMgr = this;
    d->helper = helper;
    d->database = database;
}

VkCMSConnectorMgr::~VkCMSConnectorMgr()
{
    // The helper is told first, while the private data and the global pointer are still in place,
    // so it can still reach the manager from this call. The manager does not delete it.
    if (d->helper) {
        d->helper->connectorMgrDestroyed();
        d->helper = nullptr;
    }
    // The private data holds row objects bound to the database. Releasing it here drops them
    // before the QObject base destroys a database that is its child.
    d.reset();
    if (vkCMSConnectorMgr == this)
        vkCMSConnectorMgr = nullptr;
}

namespace
{
template <class Table>
void registerPrototype(IVkObjectDatabase* database)
{
    auto* prototype = new Table;
    // The database owns what it registered; a refused prototype is ours to delete.
    if (!database->registerObject(prototype))
        delete prototype;
}
} // namespace

// The registration order is the table-creation order: every link target comes first.
void VkCMSConnectorMgr::registerObjects()
{
    IVkObjectDatabase* db = d->database;
    registerPrototype<VkDBCompatibilityBaseTable>(db);
    registerPrototype<VkDBTypeTable>(db);
    registerPrototype<VkDBNotesTable>(db);
    registerPrototype<VkDBDescriptionTable>(db);
    registerPrototype<VkDBContentTable>(db);
    registerPrototype<VkDBCategoriesTable>(db);
    registerPrototype<VkDBProductTable>(db);
    registerPrototype<VkDBStoreTable>(db);
    registerPrototype<VkDBKeywordTable>(db);
    registerPrototype<VkDBSceneIDTable>(db);
    registerPrototype<VkDBBasePathTable>(db);
    registerPrototype<VkDBRootCategoriesTable>(db);
    registerPrototype<VkDBContentCompatibilityBaseTable>(db);
    registerPrototype<VkDBProductContentTable>(db);
    registerPrototype<VkDBCategoriesContentTable>(db);
    registerPrototype<VkDBContentFoldersTable>(db);
    registerPrototype<VkDBContentInstanceTable>(db);
    registerPrototype<VkDBContentKeywordTable>(db);
}

IVkObjectDatabase* VkCMSConnectorMgr::getObjectDatabase() const
{
    return d->database;
}

void VkCMSConnectorMgr::shutdown()
{
    if (!d->database)
        return;
    // The pointer itself is kept, so the null checks elsewhere in this class do not tell a closed
    // database from an open one.
    d->database->close();
    d->database->freeResources();
}

namespace
{
// Every row of the prototype's table on the database, in the server's order.
VkDBObjectList selectAll(IVkObjectDatabase* db, VkDBObjectBase& prototype)
{
    prototype.setDB(db);
    return db->select(&prototype, VkDBCriteria(), VkDBIndex(), -1, 0);
}

// The first stored row of T whose column holds the value (compared as the server compares
// it), or null.
template <class T>
VkCMSSharedPointer<T> selectFirst(IVkObjectDatabase* db, T& prototype, VkTableField* column, const QString& value)
{
    prototype.setDB(db);
    const VkDBObjectList rows = db->select(&prototype, column, value);
    return VkCMSSharedPointer<T>(VkTreeTableSupport::firstOf<T>(rows));
}

// The audiences are fixed in code and have no table behind them; names and codes are translated by
// a scan of this short array.
struct Audience
{
    quint32 id;
    const char* name;
};
const Audience audiences[] = {{10, "Children"}, {20, "Teens"}, {30, "Adults"}};
// What every unknown audience text or code stands for.
const quint32 defaultAudienceID = 20;
} // namespace

// ---- Types ---------------------------------------------------------------------------

void VkCMSConnectorMgr::refreshTypes()
{
    if (!d->database)
        return;
    // Both maps are emptied before reloading, so a type whose row has gone from the table
    // disappears from the registry too. They are two directions of the same data and are filled
    // together through enterType.
    d->typeIdByName.clear();
    d->typeNameById.clear();
    VkDBTypeTable prototype;
    for (const VkDBObjectBasePtr& row : selectAll(d->database, prototype)) {
        if (VkDBTypeTable* type = tableCast<VkDBTypeTable>(row))
            d->enterType(type->getType(), type->getRowID());
    }
    // Set even if the table had no rows, so an empty type table is not selected again on each
    // look-up.
    d->typesLoaded = true;
    emit typeListChanged();
}

QStringList VkCMSConnectorMgr::getTypes()
{
    // Lists the registry as it stands and does not load it, unlike findTypeID and getType.
    return d->typeIdByName.keys();
}

// Returns 0 when the type is unknown and may not be created, or when creating it fails. A type
// found in the registry is returned as it is: defaultLoad counts only when the call goes on to
// createType.
IVkDBObject::RowIDType VkCMSConnectorMgr::findTypeID(QString type, bool create, bool defaultLoad)
{
    if (!d->typesLoaded)
        refreshTypes();
    const auto found = d->typeIdByName.constFind(VkDBObjectBase::normalizePath(type, true));
    if (found != d->typeIdByName.constEnd())
        return found.value();
    return create ? createType(type, defaultLoad) : 0;
}

// Every missing prefix of the path becomes a type of its own, with the same flag.
IVkDBObject::RowIDType VkCMSConnectorMgr::createType(QString type, bool defaultLoad)
{
    // Empty parts are skipped, so doubled or trailing slashes create no nameless type, and a text
    // without any part gives 0.
    const QStringList parts = VkDBObjectBase::normalizePath(type, true).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!d->database || parts.isEmpty())
        return 0;
    QString path;
    IVkDBObject::RowIDType id = 0;
    for (int i = 0; i < parts.size(); ++i) {
        // The path grows by one part per round: "a/b/c" is handled as "a", then "a/b", then
        // "a/b/c", and the id of the last one is returned. If a round fails the walk ends with 0,
        // and nothing here takes back the prefixes already stored; a later call finds them and
        // continues from there.
        path = i == 0 ? parts.at(i) : path + QLatin1Char('/') + parts.at(i);
        id = createTypePart(path, defaultLoad, i == parts.size() - 1);
        if (id == 0)
            return 0;
    }
    return id;
}

// Finds or stores one prefix and returns its row id, or 0 on failure. The last flag marks the full
// path the caller asked for; a prefix that already exists keeps its own default-load flag.
IVkDBObject::RowIDType VkCMSConnectorMgr::createTypePart(const QString& path, bool defaultLoad, bool last)
{
    VkDBTypeTable prototype;
    // The table is asked even after a registry miss, because another host may have stored the type
    // since the registry was loaded.
    const VkCMSSharedPointer<VkDBTypeTable> stored
        = selectFirst(d->database, prototype, prototype.getTypeField(), path);
    if (stored.isNull()) {
        VkCMSSharedPointer<VkDBTypeTable> row(new VkDBTypeTable);
        row->setDB(d->database);
        row->setType(path);
        row->setDefaultLoad(defaultLoad);
        if (!row->insert() || row->getRowID() == 0)
            return 0;
        d->enterType(path, row->getRowID());
        emit typeListChanged();
        return row->getRowID();
    }
    // The row exists but the registry does not know this spelling. The stored spelling is what
    // gets entered, and the signal is sent only in this case, not for a type already listed.
    if (!d->typeIdByName.contains(path)) {
        d->enterType(stored->getType(), stored->getRowID());
        emit typeListChanged();
    }
    // Only a type met in its stored spelling takes the flag: one reached in another letter
    // case is the host naming it loosely and must not lose its default-load flag.
    if (last && stored->getType() == path && stored->getDefaultLoad() != defaultLoad) {
        // For example, createType("a/b", false) with both types stored as default-load turns the
        // flag off for "a/b" and leaves "a" as it was.
        stored->setDefaultLoad(defaultLoad);
        if (!stored->update())
            return 0;
    }
    return stored->getRowID();
}

QString VkCMSConnectorMgr::getType(IVkDBObject::RowIDType id)
{
    if (!d->typesLoaded)
        refreshTypes();
    return d->typeNameById.value(id);
}

// ---- Audiences -----------------------------------------------------------------------

QStringList VkCMSConnectorMgr::getAudiences()
{
    QStringList names;
    for (const Audience& audience : audiences)
        names << QLatin1String(audience.name);
    return names;
}

// The comparison is exact, including letter case: "Adults" gives 30, while "adults" matches
// nothing and gives the default 20.
quint32 VkCMSConnectorMgr::findAudienceID(QString audience)
{
    for (const Audience& known : audiences) {
        if (audience == QLatin1String(known.name))
            return known.id;
    }
    return defaultAudienceID;
}

QString VkCMSConnectorMgr::getAudience(quint32 id)
{
    for (const Audience& known : audiences) {
        if (known.id == id)
            return QLatin1String(known.name);
    }
    // An unknown code is looked up again as the default, so 99 becomes 20 and returns "Teens". The
    // recursion ends only because defaultAudienceID is one of the ids in the array; keep it so
    // when editing either.
    return getAudience(defaultAudienceID);
}

// ---- Root categories -----------------------------------------------------------------

QStringList VkCMSConnectorMgr::getRootCategoryStrings()
{
    // No loaded flag: an empty table is asked again on every call.
    if (d->rootCategoryStrings.isEmpty())
        refreshCategoryRoots();
    return d->rootCategoryStrings;
}

void VkCMSConnectorMgr::refreshCategoryRoots()
{
    if (!d->database)
        return;
    d->rootCategoryStrings.clear();
    VkDBRootCategoriesTable prototype;
    for (const VkDBObjectBasePtr& row : selectAll(d->database, prototype)) {
        if (VkDBRootCategoriesTable* root = tableCast<VkDBRootCategoriesTable>(row))
            d->rootCategoryStrings << root->getCategory();
    }
}

// ---- Compatibility bases -------------------------------------------------------------

VkDBCompatibilityBaseTable* VkCMSConnectorMgr::findCompatibilityBaseTable(QString plat, bool create)
{
    // An empty platform gives null and leaves the previously returned object alive.
    if (plat.isEmpty())
        return nullptr;
    // The caller gets a raw pointer, and this member is the reference that keeps the object alive
    // for it. The next call with a non-empty platform replaces the member, so the earlier pointer
    // must not be relied on after that.
    d->lastCompatibilityBase = VkDBCompatibilityBaseTable::findCompatibilityBase(d->database, plat, create);
    return d->lastCompatibilityBase.data();
}

// Keeps its result in a local pointer, so it does not disturb the object last handed out by
// findCompatibilityBaseTable.
IVkDBObject::RowIDType VkCMSConnectorMgr::findCompatibilityBaseID(QString plat, bool create)
{
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> base
        = VkDBCompatibilityBaseTable::findCompatibilityBase(d->database, plat, create);
    return base.isNull() ? 0 : base->getRowID();
}

IVkDBObject::RowIDType VkCMSConnectorMgr::createCompatibilityBase(QString plat)
{
    return findCompatibilityBaseID(plat, true);
}

QString VkCMSConnectorMgr::getCompatibilityBase(IVkDBObject::RowIDType id)
{
    if (!d->database)
        return QString();
    // Compatibility bases have no registry here: each call fetches the row by id, and an id
    // without a row gives an empty string.
    VkDBCompatibilityBaseTable base;
    base.setDB(d->database);
    base.setRowID(id);
    return base.fetch() ? base.getCompatibilityBase() : QString();
}

// Goes through the global manager instead of this object's own database. With no manager or no
// database the result is a null pointer, the same as the setter below answering false.
VkCMSSharedPointer<VkDBCompatibilityBaseTable> VkCMSConnectorMgr::findCompatibilityBase(const QString& assetUri)
{
    VkCMSConnectorMgr* manager = vkCMSConnectorMgr;
    IVkObjectDatabase* db = manager ? manager->getObjectDatabase() : nullptr;
    return db ? VkDBSceneIDTable::findCompatibilityBase(db, assetUri)
              : VkCMSSharedPointer<VkDBCompatibilityBaseTable>();
}

bool VkCMSConnectorMgr::setCompatibilityBase(const QString& assetUri, VkDBCompatibilityBaseTable* base,
                                             bool isVendor)
{
    VkCMSConnectorMgr* manager = vkCMSConnectorMgr;
    IVkObjectDatabase* db = manager ? manager->getObjectDatabase() : nullptr;
    return db && VkDBSceneIDTable::setSceneIDCompatibilityBase(db, assetUri, base, isVendor);
}

// ---- Base paths ----------------------------------------------------------------------

void VkCMSConnectorMgr::refreshBasePaths()
{
    if (!d->database)
        return;
    d->basePathIdByPath.clear();
    d->basePathById.clear();
    VkDBBasePathTable prototype;
    for (const VkDBObjectBasePtr& row : selectAll(d->database, prototype)) {
        if (VkDBBasePathTable* basePath = tableCast<VkDBBasePathTable>(row))
            d->enterBasePath(basePath->getBasePath(), basePath->getRowID());
    }
    // No signal is sent on a reload, unlike for types and stores; basePathsChanged comes from
    // createBasePath.
    d->basePathsLoaded = true;
}

QStringList VkCMSConnectorMgr::getBasePaths()
{
    return d->basePathIdByPath.keys();
}

IVkDBObject::RowIDType VkCMSConnectorMgr::findBasePathID(QString basePath, bool create)
{
    if (!d->basePathsLoaded)
        refreshBasePaths();
    // The registry holds the form createBasePath stores, so the look-up normalises too:
    // otherwise every folder of an import spelled with backslashes would miss it, select
    // again and signal a change.
    const auto found = d->basePathIdByPath.constFind(VkDBObjectBase::normalizePath(basePath, false));
    if (found != d->basePathIdByPath.constEnd())
        return found.value();
    return create ? createBasePath(basePath) : 0;
}

IVkDBObject::RowIDType VkCMSConnectorMgr::createBasePath(QString basePath)
{
    const QString path = VkDBObjectBase::normalizePath(basePath, false);
    // An empty text names no directory and is never stored as one.
    if (!d->database || path.isEmpty())
        return 0;
    // Filled inside the transaction but used only after it has succeeded, so a failed one leaves
    // the registry untouched and sends no signal.
    IVkDBObject::RowIDType id = 0;
    QString storedPath;
    // No key keeps a base path unique, so two hosts storing the same one at once would each
    // store a row, and their folders two chains. A host about to store one takes the lock of
    // the folders' Root row first, which the other's transaction then holds until it ends,
    // and looks again; one that finds the path takes no lock.
    const bool found = d->database->runAtomically([&] {
        VkDBBasePathTable prototype;
        VkCMSSharedPointer<VkDBBasePathTable> stored
            = selectFirst(d->database, prototype, prototype.getBasePathField(), path);
        if (stored.isNull()) {
            VkDBContentFoldersTable folders;
            const QString parent = folders.getContentFolderParentField()->columnName();
            // Sets the parent column to its own value. No data changes; the update is there for
            // the row lock it takes, which is held until the transaction ends.
            if (!d->database->updateByCriteria(parent, vkQuotedIdentifier(parent), &folders,
                                               VkTreeTableSupport::rowIs(1)))
                return false;
            // The first select may be out of date by the time the lock is granted. Without this
            // second look, a path stored by the host that held the lock before would be inserted
            // twice.
            stored = selectFirst(d->database, prototype, prototype.getBasePathField(), path);
        }
        if (!stored.isNull()) {
            id = stored->getRowID();
            storedPath = stored->getBasePath();
            return true;
        }
        VkCMSSharedPointer<VkDBBasePathTable> row(new VkDBBasePathTable);
        row->setDB(d->database);
        row->setBasePath(path);
        // An insert that leaves no row id counts as a failure, since 0 is what callers read as "no
        // base path".
        if (!row->insert() || row->getRowID() == 0)
            return false;
        id = row->getRowID();
        storedPath = path;
        return true;
    });
    if (!found)
        return 0;
    d->enterBasePath(storedPath, id);
    emit basePathsChanged();
    return id;
}

QString VkCMSConnectorMgr::getBasePath(IVkDBObject::RowIDType id)
{
    if (!d->basePathsLoaded)
        refreshBasePaths();
    return d->basePathById.value(id);
}

void VkCMSConnectorMgr::removeAndCleanBasePath(IVkDBObject::RowIDType id)
{
    if (!d->database)
        return;
    // A base path whose folders could not be removed stays: no folder may name a base
    // path that is gone.
    if (!VkDBContentFoldersTable::deleteBasePathFolders(id))
        return;
    VkDBBasePathTable row;
    row.setDB(d->database);
    row.setRowID(id);
    row.removeObj();
    // The maps are reloaded from the table instead of having one entry erased, so they stay right
    // even if removeObj removed nothing.
    refreshBasePaths();
}

// ---- Stores --------------------------------------------------------------------------

void VkCMSConnectorMgr::refreshStores()
{
    if (!d->database)
        return;
    d->storesBySiteId.clear();
    VkDBStoreTable prototype;
    prototype.setDB(d->database);
    for (const VkDBObjectBasePtr& row : prototype.getStores()) {
        const VkCMSSharedPointer<VkDBStoreTable> store(tableCast<VkDBStoreTable>(row));
        if (store.isNull())
            continue;
        // The default store always carries the built-in item-page template.
        if (store->getSiteID() == VkDBStoreTable::s_vokaSiteID && store->getUrl() != VkDBStoreTable::s_vokaSiteURL) {
            // The row is written back only when its URL differs, so an ordinary refresh causes no
            // update. It also means a different URL given to the default store, through
            // createStore for instance, lasts only until the next refresh.
            store->setUrl(VkDBStoreTable::s_vokaSiteURL);
            store->update();
        }
        d->storesBySiteId.insert(store->getSiteID(), store);
    }
    d->storesLoaded = true;
    emit storeListChanged();
}

QStringList VkCMSConnectorMgr::getStoresIDs()
{
    if (!d->storesLoaded)
        refreshStores();
    return d->storesBySiteId.keys();
}

QString VkCMSConnectorMgr::getStoreUrl(QString storeID)
{
    if (!d->storesLoaded)
        refreshStores();
    // An unknown id yields a null pointer and so an empty string, which the caller cannot tell
    // from a store whose URL is empty.
    const VkCMSSharedPointer<VkDBStoreTable> store = d->storesBySiteId.value(storeID);
    return store.isNull() ? QString() : store->getUrl();
}

QString VkCMSConnectorMgr::getStoreToken(QString storeID)
{
    if (!d->storesLoaded)
        refreshStores();
    const VkCMSSharedPointer<VkDBStoreTable> store = d->storesBySiteId.value(storeID);
    return store.isNull() ? QString() : store->getToken();
}

// Adds a store but never changes one: for an id already in the registry it returns false and the
// existing token and URL stay.
bool VkCMSConnectorMgr::createStore(QString storeID, QString token, QString url)
{
    if (!d->storesLoaded)
        refreshStores();
    if (!d->database || d->storesBySiteId.contains(storeID))
        return false;
    VkCMSSharedPointer<VkDBStoreTable> store(new VkDBStoreTable);
    store->setDB(d->database);
    store->setSiteID(storeID);
    store->setToken(token);
    store->setUrl(url);
    if (!store->insert())
        return false;
    // A full reload, not a single insert into the map, so the new store passes through the
    // default-store check and storeListChanged is sent.
    refreshStores();
    return true;
}

// ---- Host helper ---------------------------------------------------------------------

QStringList VkCMSConnectorMgr::getRelativePaths(QString absolutePath, bool useImportFolders)
{
    // The helper is optional; without one the path methods return empty results and do not fail.
    return d->helper ? d->helper->getRelativePaths(absolutePath, useImportFolders) : QStringList();
}

void VkCMSConnectorMgr::emitCategoryChanged(QVariantList idPath)
{
    // A hold on this thread takes precedence over the helper, so the host hears nothing of the
    // change until the hold lets it go.
    if (VkHostEffectsHold* hold = VkHostEffectsHold::of(this))
        hold->keepCategoryChange(idPath);
    else if (d->helper)
        d->helper->emitCategoryChanged(idPath);
}

QString VkCMSConnectorMgr::getAbsolutePath(QString relativePath, bool useImportFolders, QString perferredPath)
{
    return d->helper ? d->helper->getAbsolutePath(relativePath, useImportFolders, perferredPath) : QString();
}

void VkCMSConnectorMgr::log(QString message)
{
    if (VkHostEffectsHold* hold = VkHostEffectsHold::of(this))
        hold->keepMessage(message);
    else if (d->helper)
        d->helper->log(message);
}

// ---- Held host effects ---------------------------------------------------------------

namespace
{
// The innermost hold of the thread: a host thread searching beside an import is told at once.
thread_local VkHostEffectsHold* t_hold = nullptr;
} // namespace

// Holds nest by remembering the one that was current before. They have to end in reverse order on
// the thread that made them, because release puts the remembered one back as current.
VkHostEffectsHold::VkHostEffectsHold(VkCMSConnectorMgr& manager) : m_manager(manager), m_outer(t_hold)
{
    t_hold = this;
}

VkHostEffectsHold::~VkHostEffectsHold()
{
    // A hold that ends without an explicit release is treated as work that did not stand: its
    // messages still go out and its category changes are dropped. After an earlier release or
    // discard this does nothing.
    release(false);
}

VkHostEffectsHold* VkHostEffectsHold::of(const VkCMSConnectorMgr* manager)
{
    // Only the innermost hold is compared, and it answers only for the manager it was made for; a
    // different manager gets null and speaks to its helper directly.
    return t_hold && &t_hold->m_manager == manager ? t_hold : nullptr;
}

void VkHostEffectsHold::keepMessage(const QString& message)
{
    Effect effect;
    effect.message = message;
    m_effects << effect;
}

void VkHostEffectsHold::keepCategoryChange(const QVariantList& idPath)
{
    Effect effect;
    effect.isCategoryChange = true;
    effect.idPath = idPath;
    m_effects << effect;
}

void VkHostEffectsHold::discard()
{
    // Emptied before the release, so messages are dropped as well; release then only has to
    // restore the outer hold.
    m_effects.clear();
    release(false);
}

// Ends the hold and replays what it kept, in the order it arrived. Messages go out in either case,
// category changes only when kept is true.
void VkHostEffectsHold::release(bool kept)
{
    if (m_released)
        return;
    m_released = true;
    // Must come before the replay. While this hold is still current, log and emitCategoryChanged
    // would put each effect back into the list being walked and none would reach the host.
    t_hold = m_outer;
    // With an outer hold for the same manager, the replay lands in that hold and not at the host.
    // If an inner hold keeps one message and one change and is released with true, both move
    // outward; an outer release(false) then delivers just the message, and an outer discard
    // delivers neither.
    for (const Effect& effect : qAsConst(m_effects)) {
        if (!effect.isCategoryChange)
            m_manager.log(effect.message);
        else if (kept)
            m_manager.emitCategoryChanged(effect.idPath);
    }
    m_effects.clear();
}
