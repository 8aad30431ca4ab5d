#ifndef VKCMSCONNECTORMGR_P_H
#define VKCMSCONNECTORMGR_P_H

// The manager's private record, shared by the sources the manager is split into.

#include "vkcmsconnectormgr.h"
#include "vkdbstoretable.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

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

// Keeps back what this thread tells the host through the manager (messages and category
// changes) while a write whose outcome is not yet known runs, and tells it in the order it
// came once the write is kept or rolled back: a category change the rollback took back is
// never told. Holds nest; an inner hold releases into the outer one. Other threads' calls
// go to the host as before.
class VkHostEffectsHold
{
public:
    explicit VkHostEffectsHold(VkCMSConnectorMgr& manager);
    // Releases as rolled back when release was not called.
    ~VkHostEffectsHold();

    void release(bool kept);
    // Ends the hold telling nothing: a write that is tried again tells only what its last
    // try did.
    void discard();

    // The hold this thread has on the manager, or null.
    static VkHostEffectsHold* of(const VkCMSConnectorMgr* manager);
    void keepMessage(const QString& message);
    void keepCategoryChange(const QVariantList& idPath);

    VkHostEffectsHold(const VkHostEffectsHold&) = delete;
    VkHostEffectsHold& operator=(const VkHostEffectsHold&) = delete;

private:
    struct Effect
    {
        bool isCategoryChange = false;
        QString message;
        QVariantList idPath;
    };

    VkCMSConnectorMgr& m_manager;
    VkHostEffectsHold* m_outer;
    bool m_released = false;
    QList<Effect> m_effects;
};

#endif // VKCMSCONNECTORMGR_P_H
