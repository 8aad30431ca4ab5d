#ifndef VKCMSCONNECTORMGR_P_H
#define VKCMSCONNECTORMGR_P_H

// The manager's private record, shared by the sources the manager is split into.

#include "vkcmsconnectormgr.h"
#include "vkdbstoretable.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The registries are filled together with their reverse maps; keys are compared exactly
// while the server compares the stored names without regard to case.
class VkCMSConnectorMgrPrivate
{
public:
    IVkObjectDatabase* database = nullptr;
    bool typesLoaded = false;
    bool basePathsLoaded = false;
    bool storesLoaded = false;
    QMap<qint64, QString> typeNameById;
    QMap<qint64, QString> basePathById;
    QMap<QString, qint64> typeIdByName;
    QMap<QString, qint64> basePathIdByPath;
    QStringList rootCategoryStrings;
    QMap<QString, VkCMSSharedPointer<VkDBStoreTable>> storesBySiteId;
    // Keeps alive the row whose raw pointer findCompatibilityBaseTable handed out last.
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> lastCompatibilityBase;
    IVkCMSAppHelper* helper = nullptr;

    void enterType(const QString& name, qint64 id)
    {
        typeIdByName.insert(name, id);
        typeNameById.insert(id, name);
    }

    void enterBasePath(const QString& path, qint64 id)
    {
        basePathIdByPath.insert(path, id);
        basePathById.insert(id, path);
    }
};

#endif // VKCMSCONNECTORMGR_P_H
