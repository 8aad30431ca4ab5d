#ifndef VKCMSCONNECTORMGR_H
#define VKCMSCONNECTORMGR_H

#include "vkcmsexport.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbobjectbase.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class IVkObjectDatabase;
class VkCMSConnectorMgrPrivate;

// What the host implements so that the connector can reach its content directories,
// its log and its category views. The connector never deletes the helper.
class VK_CMS_EXPORT IVkCMSAppHelper
{
public:
    IVkCMSAppHelper() {}
    IVkCMSAppHelper(const IVkCMSAppHelper&) {}
    IVkCMSAppHelper& operator=(const IVkCMSAppHelper&) { return *this; }

    virtual void emitCategoryChanged(QVariantList idPath) = 0;
    virtual QStringList getRelativePaths(const QString& absolutePath, bool useImportFolders) = 0;
    virtual QString getAbsolutePath(const QString& relativePath, bool useImportFolders,
                                    const QString& perferredPath) = 0;
    virtual void log(const QString& message) = 0;
    // Called once, first, by the manager's destructor; no call follows it.
    virtual void connectorMgrDestroyed() = 0;

protected:
    virtual ~IVkCMSAppHelper();
};

// The one object through which the host drives the connector. It keeps small registries of
// the catalogue's vocabulary (types, base paths, stores, root categories) so that names
// turn into row ids and back without a query, and signals when one of them changed.
class VK_CMS_EXPORT VkCMSConnectorMgr : public QObject
{
    Q_OBJECT
public:
    // Creates the PostgreSQL object database as a child, registers the table
    // prototypes, initialises and opens the database from the options and loads the
    // type, base-path and store registries. Throws what the database's constructor
    // throws (a second database).
    VkCMSConnectorMgr(IVkCMSAppHelper* helper, QMap<QString, QVariant> options, bool updateSchema);
    // Uses a database the host made; registers, opens and loads nothing, and never
    // deletes the database. The last argument is ignored.
    VkCMSConnectorMgr(IVkCMSAppHelper* helper, IVkObjectDatabase* database, bool);
    ~VkCMSConnectorMgr() override;

    IVkObjectDatabase* getObjectDatabase() const;
    // Closes the database and frees what it holds (which may stop the private server).
    void shutdown();

    // The compatibility base of an asset URI's scene id, on the global manager's database;
    // null without one.
    static VkCMSSharedPointer<VkDBCompatibilityBaseTable> findCompatibilityBase(const QString& assetUri);
    // Gives the asset URI's scene id this base (a null base removes it), on the global
    // manager's database; false without one or when a write failed.
    static bool setCompatibilityBase(const QString& assetUri, VkDBCompatibilityBaseTable* base, bool isVendor);

    // ---- Product metadata import ----
    // Imports a product metadata document and answers the global ids of the products it
    // processed, in document order (the null id's text for a product without one). quiet
    // silences the unknown-tag and compatibility warnings; vendor marks what is written as
    // vendor data and first clears the products' earlier vendor data; newContent marks newly
    // registered content as new. A malformed document, or one that declares entities, is
    // refused whole with a warning to the host and writes nothing.
    QStringList readMetaXml(const QByteArray& document, bool quiet, bool vendor, bool newContent);

    // ---- Content search: static, acting on the manager vkCMSConnectorMgr names ----
    // A condition over content-file rows ("fldContent" is the content id) from a search
    // text, category paths, compatibility-base paths and type names, joined with AND to
    // a condition the criteria already holds; inputs that name nothing add nothing.
    static void buildSearchCriteria(const QString& text, VkDBCriteria& criteria, const QStringList& categories,
                                    const QStringList& compatibilityBases, const QStringList& types);
    // Keywords beginning with the typed text, most used within the search first (equal
    // counts by keyword); a limit below 1 means no limit. Empty without a database.
    static QStringList searchAutoComplete(const QStringList& terms, const QString& text,
                                          const QStringList& categories, const QStringList& compatibilityBases,
                                          const QStringList& types, int limit);
    // Every term matches the file name.
    static void addSearchForContentInstance(QStringList& terms, VkDBCriteria& criteria);
    // The search statics of VkDBObjectBase, under the names the host calls.
    static void addTypesToCriteria(const QStringList& types, VkDBCriteria& criteria);
    static void addPlatfromToCriteria(const QStringList& compatibilityBases, VkDBCriteria& criteria,
                                      const QString& column);
    static void buildInternalSelect(const QString& text, VkDBSelect& select, const QStringList& categories,
                                    const QStringList& compatibilityBases, const QStringList& types,
                                    bool includeFileNames);
    static void addCategoryToCriteria(const QStringList& categories, VkDBCriteria& criteria,
                                      const QString& column);
    static void addSearchTermToCriteria(VkDBCriteria& criteria, const QString& text, bool includeFileNames);
    static void addSearchTermForInstanceToCriteria(VkDBCriteria& criteria, const QString& text);
    static void breakSearchTermIntoList(const QString& text, QStringList& terms);

    // ---- Maintenance ----
    // Rebuilds the database with its default rows and reloads every registry; the row
    // findCompatibilityBaseTable handed out last is released with the rest of the old
    // catalogue. A failed rebuild is logged and leaves the registries as they were.
    void resetDatabase();
    // The product metadata server's host name, a build setting; only handed to the host.
    QString getMetaHost();

    // ---- Content types: prefix tests, ignoring case, against the type vocabulary ----
    // The type of the content item an absolute file path belongs to, on the manager
    // vkCMSConnectorMgr names: true with `type` set (empty for an item without a type)
    // when the item is known; false, `type` untouched, otherwise.
    static bool getTypeForContentFile(QString fullPath, QString& type);
    static bool typeIsClothing(const QString& type);
    static bool typeIsFigure(const QString& type);
    static bool typeIsHair(const QString& type);
    static bool typeIsPreset(const QString& type);
    static bool typeIsPresetForFigure(const QString& type);
    static bool typeIsProp(const QString& type);
    static bool typeIsFollower(const QString& type);
    static bool typeIsReplaceable(const QString& type);
    // Followers and presets for a figure.
    static bool typeNeedsBaseFigure(const QString& type);

signals:
    void typeListChanged();
    // Declared for hosts that connect to it; nothing emits it.
    void compatibilityBaseListChanged();
    void basePathsChanged();
    void storeListChanged();

    // The slot order is the meta-object's index order that hosts rely on.
public slots:
    void refreshTypes();
    QStringList getTypes();
    IVkDBObject::RowIDType findTypeID(QString type, bool create = false, bool defaultLoad = false);
    IVkDBObject::RowIDType createType(QString type, bool defaultLoad);
    QString getType(IVkDBObject::RowIDType id);

    QStringList getAudiences();
    quint32 findAudienceID(QString audience);
    QString getAudience(quint32 id);

    QStringList getRootCategoryStrings();
    void refreshCategoryRoots();

    // The returned row stays valid until the next call or the manager's end.
    VkDBCompatibilityBaseTable* findCompatibilityBaseTable(QString plat, bool create = true);
    IVkDBObject::RowIDType findCompatibilityBaseID(QString plat, bool create = true);
    IVkDBObject::RowIDType createCompatibilityBase(QString plat);
    QString getCompatibilityBase(IVkDBObject::RowIDType id);

    void refreshBasePaths();
    QStringList getBasePaths();
    IVkDBObject::RowIDType findBasePathID(QString basePath, bool create = true);
    IVkDBObject::RowIDType createBasePath(QString basePath);
    QString getBasePath(IVkDBObject::RowIDType id);
    // Removes the base path with its content folders.
    void removeAndCleanBasePath(IVkDBObject::RowIDType id);

    void refreshStores();
    QStringList getStoresIDs();
    QString getStoreUrl(QString storeID);
    QString getStoreToken(QString storeID);
    // False when the site id is registered already (the stored store stays as it is) or
    // the insert failed.
    bool createStore(QString storeID, QString token, QString url);

    // False without a database or when the database did not compact.
    bool vacuumDatabase();
    // Clears every new-content flag and count; a failed update is logged by the database
    // and the others still run.
    void markAllContentSeen();

    QStringList getRelativePaths(QString absolutePath, bool useImportFolders);
    void emitCategoryChanged(QVariantList idPath);
    QString getAbsolutePath(QString relativePath, bool useImportFolders, QString perferredPath = QString());
    void log(QString message);

    // The static form's type, or empty when the file's item is unknown or has no type.
    QString getTypeForContentFile(QString fullPath);
    // The static typeIs... tests under the names hosts call.
    bool isClothingType(QString type) const;
    bool isFigureType(QString type) const;
    bool isHairType(QString type) const;
    bool isPresetType(QString type) const;
    bool isPresetForFigureType(QString type) const;
    bool isPropType(QString type) const;
    bool isFollowingType(QString type) const;
    bool isReplaceableType(QString type) const;
    bool isNeedsBaseFigureType(QString type) const;

private:
    void registerObjects();
    // One prefix of a type path: the stored type, or a new one with the flag; 0 when a
    // write failed.
    IVkDBObject::RowIDType createTypePart(const QString& path, bool defaultLoad, bool last);

    std::unique_ptr<VkCMSConnectorMgrPrivate> d;
};

// The first manager alive; rows and the row statics reach the database and the host
// through it. Null while no manager exists.
extern VK_CMS_EXPORT VkCMSConnectorMgr* vkCMSConnectorMgr;

#endif // VKCMSCONNECTORMGR_H
