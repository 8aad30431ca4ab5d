#include "vkcmsconnectormgr.h"

#include "vkdbbasepathtable.h"
#include "vkdbcategoriescontenttable.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcontenttable.h"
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

VkCMSConnectorMgr* vkCMSConnectorMgr = nullptr;

IVkCMSAppHelper::~IVkCMSAppHelper() = default;

struct VkCMSConnectorMgr::Private
{
    IVkObjectDatabase* database = nullptr;
    IVkCMSAppHelper* helper = nullptr;
};

VkCMSConnectorMgr::VkCMSConnectorMgr(IVkCMSAppHelper* helper, QMap<QString, QVariant> options, bool updateSchema)
    : QObject(nullptr), d(new Private)
{
    if (!vkCMSConnectorMgr)
        vkCMSConnectorMgr = this;
    d->helper = helper;
    try {
        auto* database = new VkPostgreSQLObjectDatabase;
        database->setParent(this);
        d->database = database;
        registerObjects();
        if (d->database->init(options))
            d->database->open();
        if (updateSchema)
            d->database->updateToCurrentSchema();
    } catch (...) {
        // The destructor does not run for a manager whose constructor failed, wherever the
        // start-up threw (a host's log call among them); the database goes with the QObject.
        if (vkCMSConnectorMgr == this)
            vkCMSConnectorMgr = nullptr;
        throw;
    }
    // The registries load here once they are kept by the manager: types, base paths,
    // then stores.
}

VkCMSConnectorMgr::VkCMSConnectorMgr(IVkCMSAppHelper* helper, IVkObjectDatabase* database, bool)
    : QObject(nullptr), d(new Private)
{
    if (!vkCMSConnectorMgr)
        vkCMSConnectorMgr = this;
    d->helper = helper;
    d->database = database;
}

VkCMSConnectorMgr::~VkCMSConnectorMgr()
{
    if (d->helper) {
        d->helper->connectorMgrDestroyed();
        d->helper = nullptr;
    }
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
    d->database->close();
    d->database->freeResources();
}

// The type, base-path and store registries are not loaded yet by this manager, so
// they answer as empty registries do.
QStringList VkCMSConnectorMgr::getTypes()
{
    return QStringList();
}

IVkDBObject::RowIDType VkCMSConnectorMgr::findTypeID(QString, bool, bool)
{
    return 0;
}

IVkDBObject::RowIDType VkCMSConnectorMgr::findBasePathID(QString, bool)
{
    return 0;
}

QString VkCMSConnectorMgr::getBasePath(IVkDBObject::RowIDType)
{
    return QString();
}

QString VkCMSConnectorMgr::getStoreUrl(QString)
{
    return QString();
}

QString VkCMSConnectorMgr::getStoreToken(QString)
{
    return QString();
}

QStringList VkCMSConnectorMgr::getRelativePaths(QString absolutePath, bool useImportFolders)
{
    return d->helper ? d->helper->getRelativePaths(absolutePath, useImportFolders) : QStringList();
}

void VkCMSConnectorMgr::emitCategoryChanged(QVariantList idPath)
{
    if (d->helper)
        d->helper->emitCategoryChanged(idPath);
}

QString VkCMSConnectorMgr::getAbsolutePath(QString relativePath, bool useImportFolders, QString perferredPath)
{
    return d->helper ? d->helper->getAbsolutePath(relativePath, useImportFolders, perferredPath) : QString();
}

void VkCMSConnectorMgr::log(QString message)
{
    if (d->helper)
        d->helper->log(message);
}
