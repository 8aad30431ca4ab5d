#ifndef CONTENTSCHEMA_H
#define CONTENTSCHEMA_H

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

#include <QList>
#include <QString>
#include <QStringList>

// One prototype of each table the connector manager registers, in its order, for a
// TestObjectDatabase that holds the whole content schema.
inline QList<IVkDBObject*> contentSchemaPrototypes()
{
    return {new VkDBCompatibilityBaseTable,
            new VkDBTypeTable,
            new VkDBNotesTable,
            new VkDBDescriptionTable,
            new VkDBContentTable,
            new VkDBCategoriesTable,
            new VkDBProductTable,
            new VkDBStoreTable,
            new VkDBKeywordTable,
            new VkDBSceneIDTable,
            new VkDBBasePathTable,
            new VkDBRootCategoriesTable,
            new VkDBContentCompatibilityBaseTable,
            new VkDBProductContentTable,
            new VkDBCategoriesContentTable,
            new VkDBContentFoldersTable,
            new VkDBContentInstanceTable,
            new VkDBContentKeywordTable};
}

// One prototype of each table the connector manager's registries load from. A database
// that asks the manager to reload them (service start and stop, port and cluster moves)
// holds these, or the reloads log that the tables are missing.
inline QList<IVkDBObject*> registryPrototypes()
{
    return {new VkDBTypeTable, new VkDBStoreTable, new VkDBBasePathTable, new VkDBRootCategoriesTable};
}

// A stored file of the content item in a folder of its own below the folders' Root; null
// when the folder or the file was not stored.
inline VkCMSSharedPointer<VkDBContentInstanceTable> storeFileInOwnFolder(IVkObjectDatabase* db,
                                                                         VkDBContentTable* content,
                                                                         const QString& folderName,
                                                                         const QString& fileName)
{
    VkCMSSharedPointer<VkDBContentFoldersTable> root(new VkDBContentFoldersTable);
    root->setRowID(1);
    VkCMSSharedPointer<VkDBContentFoldersTable> folder(new VkDBContentFoldersTable);
    folder->setDB(db);
    folder->setContentFolderName(folderName);
    folder->setContentFolderParent(root.data());
    VkCMSSharedPointer<VkDBContentInstanceTable> file(new VkDBContentInstanceTable);
    file->setDB(db);
    file->setFilename(fileName);
    file->setContent(content);
    file->setContentFolder(folder.data());
    if (!folder->insert() || !file->insert())
        return VkCMSSharedPointer<VkDBContentInstanceTable>();
    return file;
}

// Statements that make the server refuse to delete any link, in the link tables named, of
// the content item whose file name is "Locked.vx", so that a test can make the removal
// of a relation fail on the server.
inline QString lockedItemLinkGuardSql(const QStringList& linkTables)
{
    QString sql = QStringLiteral(R"SQL(
CREATE FUNCTION vkcontent.test_link_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM "tblContent" WHERE "RecID" = OLD."fldContent" AND "fldOriginalFilename" = 'Locked.vx')
    THEN RAISE EXCEPTION 'refused by test'; END IF;
    RETURN OLD;
END $$;
)SQL");
    for (const QString& table : linkTables)
        sql += QStringLiteral("CREATE TRIGGER test_guard BEFORE DELETE ON \"%1\"\n"
                              "    FOR EACH ROW EXECUTE FUNCTION vkcontent.test_link_guard();\n")
                   .arg(table);
    return sql;
}

#endif // CONTENTSCHEMA_H
