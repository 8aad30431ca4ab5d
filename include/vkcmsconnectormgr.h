#ifndef VKCMSCONNECTORMGR_H
#define VKCMSCONNECTORMGR_H

#include "vkcmsexport.h"
#include "vkdbobjectbase.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class IVkObjectDatabase;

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

// The one object through which the host drives the connector.
class VK_CMS_EXPORT VkCMSConnectorMgr : public QObject
{
    Q_OBJECT
public:
    // Creates the PostgreSQL object database as a child, registers the table
    // prototypes, initialises and opens the database from the options and loads the
    // registries. Throws what the database's constructor throws (a second database).
    VkCMSConnectorMgr(IVkCMSAppHelper* helper, QMap<QString, QVariant> options, bool updateSchema);
    // Uses a database the host made; registers, opens and loads nothing, and never
    // deletes the database. The last argument is ignored.
    VkCMSConnectorMgr(IVkCMSAppHelper* helper, IVkObjectDatabase* database, bool);
    ~VkCMSConnectorMgr() override;

    IVkObjectDatabase* getObjectDatabase() const;
    // Closes the database and frees what it holds (which may stop the private server).
    void shutdown();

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

signals:
    void typeListChanged();
    void compatibilityBaseListChanged();
    void basePathsChanged();
    void storeListChanged();

public slots:
    QStringList getTypes();
    IVkDBObject::RowIDType findTypeID(QString type, bool create = false, bool defaultLoad = false);
    IVkDBObject::RowIDType findBasePathID(QString basePath, bool create = true);
    QString getBasePath(IVkDBObject::RowIDType id);
    QString getStoreUrl(QString storeID);
    QString getStoreToken(QString storeID);
    QStringList getRelativePaths(QString absolutePath, bool useImportFolders);
    void emitCategoryChanged(QVariantList idPath);
    QString getAbsolutePath(QString relativePath, bool useImportFolders, QString perferredPath = QString());
    void log(QString message);

private:
    void registerObjects();

    struct Private;
    std::unique_ptr<Private> d;
};

// The first manager alive; rows and the row statics reach the database and the host
// through it. Null while no manager exists.
extern VK_CMS_EXPORT VkCMSConnectorMgr* vkCMSConnectorMgr;

#endif // VKCMSCONNECTORMGR_H
