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

#endif // CONTENTSCHEMA_H
