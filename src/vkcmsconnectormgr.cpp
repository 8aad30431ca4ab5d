/*
 * Connects the object database and the host's helper behind one QObject. Path, category and log
 * calls are passed to the helper, and answer empty or do nothing when there is none. The first
 * manager built also becomes the global vkCMSConnectorMgr, until it is destroyed.
 */
#include "vkcmsconnectormgr.h"

#include "vkobjectdatabase.h"

VkCMSConnectorMgr* vkCMSConnectorMgr = nullptr;

IVkCMSAppHelper::~IVkCMSAppHelper() = default;

struct VkCMSConnectorMgr::Private
{
    // Both pointers are borrowed: the destructor deletes neither, so the caller has to keep them
    // alive as long as the manager.
    IVkObjectDatabase* database = nullptr;
    IVkCMSAppHelper* helper = nullptr;
};

VkCMSConnectorMgr::VkCMSConnectorMgr(IVkCMSAppHelper* helper, IVkObjectDatabase* database, bool)
    : QObject(nullptr), d(new Private)
{
    // A second manager leaves the global alone, and the destructor clears it only when it points
    // to the manager being destroyed.
    if (!vkCMSConnectorMgr)
        vkCMSConnectorMgr = this;
    d->helper = helper;
    d->database = database;
}

VkCMSConnectorMgr::~VkCMSConnectorMgr()
{
    if (d->helper) {
        // The helper is told first, while d and the global pointer are still in place, so it can
        // still call the manager from here.
        d->helper->connectorMgrDestroyed();
        d->helper = nullptr;
    }
    d.reset();
    if (vkCMSConnectorMgr == this)
        vkCMSConnectorMgr = nullptr;
}

IVkObjectDatabase* VkCMSConnectorMgr::getObjectDatabase() const
{
    return d->database;
}

void VkCMSConnectorMgr::shutdown()
{
    if (!d->database)
        return;
    // Closes the database before freeing its resources. The pointer is kept, so getObjectDatabase
    // still answers it afterwards.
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
