#ifndef MANAGERCLUSTER_H
#define MANAGERCLUSTER_H

// A connector manager started from an options map on a private cluster of its own, with a
// host that maps one content directory, for tests of the manager's whole-catalogue members.

#include "contentdirectoryhost.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkpostgresqlobjectdatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class ManagerOnCluster : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(folder.isValid());
        ASSERT_EQ(vkCMSConnectorMgr, nullptr) << "the manager below must be the global one";
        host.directories = QStringList{folder.path() + QStringLiteral("/Library")};
        manager.reset(new VkCMSConnectorMgr(&host, folder.options(), false));
        ASSERT_NE(postgres()->curDBConnection(), nullptr) << hostLog();
    }

    void TearDown() override { manager.reset(); }

    VkPostgreSQLObjectDatabase* postgres() const
    {
        return qobject_cast<VkPostgreSQLObjectDatabase*>(manager->getObjectDatabase()->toQObject());
    }
    IVkObjectDatabase* db() const { return manager->getObjectDatabase(); }
    // An absolute path under the host's content directory.
    QString inLibrary(const QString& relativePath) const { return host.inDirectory(relativePath); }
    // Runs the statements in a session of the cluster's role and answers the first column.
    QStringList sql(const QString& query) const { return queryColumn(postgres()->getConnStr(QString()), query); }
    std::string hostLog() const { return host.messages().join(QLatin1Char('\n')).toStdString(); }

    TestClusterFolder folder;
    ContentDirectoryHost host;
    std::unique_ptr<VkCMSConnectorMgr> manager;
};

#endif // MANAGERCLUSTER_H
