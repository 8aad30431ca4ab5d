#ifndef CONTENTFOLDERSTESTBASE_H
#define CONTENTFOLDERSTESTBASE_H

// What the folder and file tests share: one database of the shared server holding the
// folder and file tables with every table they link to, and a host that maps paths.

#include "contentdirectoryhost.h"
#include "testserver.h"
#include "vkdbbasepathtable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontenttable.h"
#include "vkdbdescriptiontable.h"
#include "vkdbnotestable.h"
#include "vkdbtypetable.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <memory>

// The content-directory host, whose answer for a relative path a test can also fix to
// whatever absoluteAnswer says.
class TestPathHost : public ContentDirectoryHost
{
public:
    QString absoluteAnswer;
    bool useAbsoluteAnswer = false;

    QString getAbsolutePath(const QString& relativePath, bool useImportFolders, const QString& preferredPath) override
    {
        if (useAbsoluteAnswer)
            return absoluteAnswer;
        return ContentDirectoryHost::getAbsolutePath(relativePath, useImportFolders, preferredPath);
    }
};

// Makes the host above the one the rows reach, for the life of the scope. The harness's
// log capture holds the process's connector manager; this puts a second manager on the
// same database in its place and gives the place back at the end.
class HostScope
{
public:
    HostScope(TestPathHost& host, IVkObjectDatabase* db)
        : m_previous(vkCMSConnectorMgr), m_manager(new VkCMSConnectorMgr(&host, db, false))
    {
        vkCMSConnectorMgr = m_manager.get();
    }
    ~HostScope()
    {
        vkCMSConnectorMgr = m_previous;
        m_manager.reset();
    }

    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    VkCMSConnectorMgr* m_previous;
    std::unique_ptr<VkCMSConnectorMgr> m_manager;
};

class ContentFoldersTestBase : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        shared.reset(new TestObjectDatabase({new VkDBCompatibilityBaseTable, new VkDBTypeTable, new VkDBNotesTable,
                                             new VkDBDescriptionTable, new VkDBContentTable, new VkDBBasePathTable,
                                             new VkDBContentFoldersTable, new VkDBContentInstanceTable}));
    }

    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(shared->setUpFailure().isEmpty()) << shared->setUpFailure().toStdString();
        VkDBContentFoldersTable::clearCache();
    }

    static VkPostgreSQLObjectDatabase* db() { return &shared->db(); }
    static QStringList sql(const QString& query) { return shared->sql(query); }

    // A stored base path row, as the registry would keep it.
    static qint64 basePathRow(const QString& path)
    {
        VkDBBasePathTable row;
        row.setDB(db());
        row.setBasePath(path);
        EXPECT_TRUE(row.insert()) << "storing the base path " << path.toStdString();
        return row.getRowID();
    }

    static VkDBContentFoldersTablePtr root()
    {
        VkDBContentFoldersTablePtr row(new VkDBContentFoldersTable);
        row->setDB(db());
        row->setRowID(1);
        row->setToStateUnChanged();
        return row;
    }

    // The chain "<base_folder>"/names... of a base path, as findContentFolder builds it.
    static VkDBContentFoldersTablePtr baseChain(qint64 basePathID, QStringList names)
    {
        names.prepend(VkDBContentFoldersTable::s_baseFolderName);
        return VkDBContentFoldersTable::findOrCreateContentFolder(db(), root(), names, basePathID);
    }

    // The chain a/b of a base path with a's stored parent turned to b: stored links that
    // never reach Root. Answers b, which still holds the chain as it was read.
    static VkDBContentFoldersTablePtr loopedChain(const QString& basePath)
    {
        const VkDBContentFoldersTablePtr leaf = baseChain(basePathRow(basePath), {QStringLiteral("a"), QStringLiteral("b")});
        if (leaf.isNull())
            return leaf;
        sql(QStringLiteral("UPDATE \"tblContentFolders\" SET \"fldContentFolderParent\" = %1 WHERE \"RecID\" = %2")
                .arg(leaf->getRowID())
                .arg(leaf->getContentFolderParent()->getRowID()));
        VkDBContentFoldersTable::clearCache();
        return leaf;
    }

    // A row that knows only its id, as a link read from the database holds it.
    static VkDBContentFoldersTablePtr stub(qint64 id)
    {
        VkDBContentFoldersTablePtr row(new VkDBContentFoldersTable);
        row->setDB(db());
        row->setRowID(id);
        return row;
    }

    static int storedNewCount(qint64 id)
    {
        const QStringList found
            = sql(QStringLiteral("SELECT \"fldNewCount\" FROM \"tblContentFolders\" WHERE \"RecID\" = %1").arg(id));
        return found.isEmpty() ? -1 : found.first().toInt();
    }

    static int folderRows()
    {
        return sql(QStringLiteral("SELECT count(*) FROM \"tblContentFolders\"")).value(0).toInt();
    }

    static std::unique_ptr<TestObjectDatabase> shared;
};

#endif // CONTENTFOLDERSTESTBASE_H
