// Maintenance of the catalogue as a whole: compacting, rebuilding, clearing every new mark.

#include "vkcmsconnectormgr.h"

#include "connector/vkcmsconnectormgr_p.h"
#include "vkdbcategoriestable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkobjectdatabase.h"

// A deployment names its own metadata server at build time (-DVKCMS_META_HOST=...).
#ifndef VKCMS_META_HOST
#define VKCMS_META_HOST "meta.example.net"
#endif

namespace
{
// Sets the column to the cleared value on every row of the table that holds another; a
// failure is logged by the database.
template <class Table>
bool clearColumn(IVkObjectDatabase* db, const QString& column, const QString& valueSql, const QVariant& cleared)
{
    Table prototype;
    prototype.setDB(db);
    VkDBCriteria differs;
    differs.notEqualVal(column, cleared);
    return db->updateByCriteria(column, valueSql, &prototype, differs);
}
} // namespace

bool VkCMSConnectorMgr::vacuumDatabase()
{
    return d->database && d->database->vacuum();
}

void VkCMSConnectorMgr::resetDatabase()
{
    if (!d->database)
        return;
    if (!d->database->rebuild()) {
        // Some refusals (a server still running in the cluster folder, a folder that holds
        // something else) are not failures of the database's own work and log nothing there.
        log(QStringLiteral("Database reset failed: the database could not be rebuilt"));
        return;
    }
    // The row handed out last belongs to the catalogue that is gone.
    d->lastCompatibilityBase = nullptr;
    VkDBContentFoldersTable::clearCache();
    refreshTypes();
    refreshBasePaths();
    refreshCategoryRoots();
    refreshStores();
}

void VkCMSConnectorMgr::markAllContentSeen()
{
    IVkObjectDatabase* db = d->database;
    if (!db)
        return;
    // Groups nothing with the PostgreSQL object database.
    VkTransactionHelper transaction(db->getQuery());
    // The four land together: between them another host could store a new item with its
    // counts, whose flag the next update would clear while its counts stayed. The first that
    // fails ends it and leaves all as they were.
    db->runAtomically([db] {
        return clearColumn<VkDBCategoriesTable>(db, VkDBCategoriesTable::fldNewCount::staticColumnName(),
                                                QStringLiteral("0"), QVariant(0))
               && clearColumn<VkDBContentTable>(db, VkDBContentTable::fldNewContent::staticColumnName(),
                                                QStringLiteral("FALSE"), QVariant(false))
               && clearColumn<VkDBContentInstanceTable>(db, VkDBContentInstanceTable::fldNewContent::staticColumnName(),
                                                        QStringLiteral("FALSE"), QVariant(false))
               && clearColumn<VkDBContentFoldersTable>(db, VkDBContentFoldersTable::fldNewCount::staticColumnName(),
                                                       QStringLiteral("0"), QVariant(0));
    });
    // No folder may stay cached with the count it had.
    VkDBContentFoldersTable::clearCache();
    transaction.commit();
}

QString VkCMSConnectorMgr::getMetaHost()
{
    return QStringLiteral(VKCMS_META_HOST);
}
