#include "vkcmsconnectormgr.h"

#include "recordingdatabase.h"
#include "testserver.h"
#include "vkdbcategoriestable.h"
#include "vkpostgresqlobjectdatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace
{
// Records every call the connector makes into the host.
class RecordingHost : public IVkCMSAppHelper
{
public:
    void emitCategoryChanged(QVariantList) override { calls << QStringLiteral("emitCategoryChanged"); }
    QStringList getRelativePaths(const QString&, bool) override
    {
        calls << QStringLiteral("getRelativePaths");
        return {};
    }
    QString getAbsolutePath(const QString&, bool, const QString& perferredPath) override
    {
        calls << QStringLiteral("getAbsolutePath ") + perferredPath;
        return {};
    }
    void log(const QString& message) override { calls << QStringLiteral("log ") + message; }
    void connectorMgrDestroyed() override { calls << QStringLiteral("connectorMgrDestroyed"); }

    QStringList calls;
};

const QStringList registeredTables = {
    "tblCompatibilityBase", "tblType", "tblNotes", "tblDescription", "tblContent", "tblCategories",
    "tblProduct", "tblStore", "tblKeyword", "tblSceneID", "tblBasePath", "tblRootCategories",
    "tblContentCompatibilityBase", "tblProductContent", "tblCategoriesContent", "tblContentFolders",
    "tblContentInstance", "tblContentKeyword"};

VkPostgreSQLObjectDatabase* postgresOf(VkCMSConnectorMgr& manager)
{
    return qobject_cast<VkPostgreSQLObjectDatabase*>(manager.getObjectDatabase()->toQObject());
}
} // namespace

TEST(ConnectorMgr, FirstManagerStaysTheGlobalOneWhileItLives)
{
    RecordingDatabase db;
    auto first = std::make_unique<VkCMSConnectorMgr>(nullptr, &db, false);
    auto second = std::make_unique<VkCMSConnectorMgr>(nullptr, &db, false);
    EXPECT_EQ(vkCMSConnectorMgr, first.get());
    second.reset();
    EXPECT_EQ(vkCMSConnectorMgr, first.get());
    second = std::make_unique<VkCMSConnectorMgr>(nullptr, &db, false);
    first.reset();
    EXPECT_EQ(vkCMSConnectorMgr, nullptr) << "destroying the first clears it even while another lives";
    second.reset();
    EXPECT_TRUE(db.calls.isEmpty()) << "the host-database constructor neither registers nor opens";
}

TEST(ConnectorMgr, WithoutAHelperThePassThroughsAnswerEmpty)
{
    RecordingDatabase db;
    VkCMSConnectorMgr manager(nullptr, &db, false);
    EXPECT_TRUE(manager.getRelativePaths(QStringLiteral("/a"), false).isEmpty());
    EXPECT_TRUE(manager.getAbsolutePath(QStringLiteral("a"), false).isEmpty());
    manager.log(QStringLiteral("nowhere"));
    manager.emitCategoryChanged({1});
}

TEST(ConnectorMgr, ShortMetaObjectFormPassesAnEmptyPreferredPath)
{
    RecordingDatabase db;
    RecordingHost host;
    {
        VkCMSConnectorMgr manager(&host, &db, false);
        QString answer;
        ASSERT_TRUE(QMetaObject::invokeMethod(&manager, "getAbsolutePath", Q_RETURN_ARG(QString, answer),
                                              Q_ARG(QString, QStringLiteral("a.vxe")), Q_ARG(bool, false)));
        manager.shutdown();
    }
    EXPECT_EQ(host.calls, QStringList({QStringLiteral("getAbsolutePath "), QStringLiteral("connectorMgrDestroyed")}));
    EXPECT_EQ(db.calls, QStringList({QStringLiteral("close"), QStringLiteral("freeResources")}));
}

class ConnectorMgrOnServer : public ::testing::Test
{
protected:
    void SetUp() override { VKCMS_REQUIRE_SERVER(); }

    QMap<QString, QVariant> options(const QMap<QString, QVariant>& changes = {}) const
    {
        QMap<QString, QVariant> all = folder.options();
        for (auto change = changes.begin(); change != changes.end(); ++change)
            all[change.key()] = change.value();
        return all;
    }

    TestClusterFolder folder;
    RecordingHost host;
};

TEST_F(ConnectorMgrOnServer, FreshClusterHoldsTheEighteenTablesWithTheirColumnsAndDefaultRows)
{
    VkCMSConnectorMgr manager(&host, options(), true);
    VkPostgreSQLObjectDatabase* db = postgresOf(manager);
    ASSERT_NE(db->curDBConnection(), nullptr) << host.calls.join(QLatin1Char('\n')).toStdString();
    pqxx::connection& connection = *db->curDBConnection();

    QStringList sortedTables = registeredTables;
    sortedTables.sort();
    EXPECT_EQ(queryColumn(connection, "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                                      "'vkcontent' AND table_type = 'BASE TABLE' ORDER BY table_name COLLATE \"C\";"),
              sortedTables);

    // The physical columns of each table in column order (the product table's extra DDL
    // appends columns of its own after them).
    const QList<QPair<QString, QStringList>> columnsByTable = {
        {"tblCompatibilityBase",
         {"RecID bigint NO", "fldCompatibilityBase citext NO", "fldIsFilter boolean NO", "fldIsVendor boolean NO",
          "fldCompatibilityBaseParent bigint YES"}},
        {"tblType", {"RecID bigint NO", "fldType citext NO", "fldDefaultLoad boolean NO"}},
        {"tblNotes", {"RecID bigint NO", "fldNotes text NO"}},
        {"tblDescription", {"RecID bigint NO", "fldDescription text NO", "fldIsVendor boolean NO"}},
        {"tblContent",
         {"RecID bigint NO", "fldOriginalFilename citext NO", "fldOriginalPath citext NO",
          "fldDescriptionPtr bigint YES", "fldNotesPtr bigint YES", "fldContentType bigint YES",
          "fldCompatibilityBase bigint YES", "fldNewContent boolean NO", "fldAudience smallint NO",
          "fldHide boolean NO", "fldIsVendor boolean NO", "fldPoserType smallint NO", "fldVormaType smallint NO"}},
        {"tblCategories",
         {"RecID bigint NO", "fldIsVendor boolean NO", "fldIsUnassigned boolean NO", "fldNewCount integer NO",
          "fldCategoryName citext NO", "fldCategoryParent bigint YES"}},
        {"tblProduct",
         {"RecID bigint NO", "fldProductName citext NO", "fldSiteID citext NO", "fldToken citext NO",
          "fldSupportFile citext NO", "fldArtists citext NO", "fldDescription text NO", "fldGuid uuid NO",
          "fldLastUpdate timestamp with time zone NO", "fldHide boolean NO", "fldIsVendor boolean NO",
          "fldIsMiniMeta boolean NO"}},
        {"tblStore", {"RecID bigint NO", "fldSiteID citext NO", "fldToken citext NO", "fldUrl citext NO"}},
        {"tblKeyword", {"RecID bigint NO", "fldKeyword citext NO"}},
        {"tblSceneID",
         {"RecID bigint NO", "fldCompatibilityBase bigint YES", "fldIsVendor boolean NO", "fldAssetUri citext NO"}},
        {"tblBasePath", {"RecID bigint NO", "fldBasePath citext NO"}},
        {"tblRootCategories", {"RecID bigint NO", "fldCategory citext NO"}},
        {"tblContentCompatibilityBase",
         {"RecID bigint NO", "fldContent bigint YES", "fldCompatibilityBase bigint YES", "fldIsVendor boolean NO"}},
        {"tblProductContent",
         {"RecID bigint NO", "fldContent bigint YES", "fldProduct bigint YES", "fldIsVendor boolean NO"}},
        {"tblCategoriesContent",
         {"RecID bigint NO", "fldContent bigint YES", "fldCategory bigint YES", "fldIsVendor boolean NO"}},
        {"tblContentFolders",
         {"RecID bigint NO", "fldBasePathID bigint YES", "fldNewCount integer NO",
          "fldContentFolderName citext NO", "fldContentFolderParent bigint YES"}},
        {"tblContentInstance",
         {"RecID bigint NO", "fldFilename citext NO", "fldContent bigint YES", "fldPriority boolean NO",
          "fldContentFolder bigint YES", "fldNewContent boolean NO"}},
        {"tblContentKeyword",
         {"RecID bigint NO", "fldContent bigint YES", "fldAssociation bigint YES", "fldIsVendor boolean NO"}},
    };
    QStringList tablesWithColumns;
    for (const auto& table : columnsByTable) {
        tablesWithColumns << table.first;
        QStringList actual = queryColumn(
            connection, QStringLiteral("SELECT column_name || ' ' || CASE WHEN data_type = 'USER-DEFINED' THEN "
                                       "udt_name ELSE data_type END || ' ' || is_nullable FROM "
                                       "information_schema.columns WHERE table_schema = 'vkcontent' AND table_name "
                                       "= '%1' ORDER BY ordinal_position;")
                            .arg(table.first));
        if (table.first == QLatin1String("tblProduct"))
            actual = actual.mid(0, table.second.size());
        EXPECT_EQ(actual, table.second) << table.first.toStdString();
    }
    EXPECT_EQ(tablesWithColumns, registeredTables);
    QStringList registered;
    for (IVkDBObject* prototype : db->getRegisteredObjects())
        registered << prototype->getTableName();
    EXPECT_EQ(registered, registeredTables) << "registration order";

    for (const char* tree : {"tblCategories", "tblCompatibilityBase", "tblContentFolders"}) {
        EXPECT_EQ(queryColumn(connection, QStringLiteral("SELECT \"RecID\" FROM \"%1\";").arg(QLatin1String(tree))),
                  QStringList{QStringLiteral("1")})
            << tree << ": the Root row";
        EXPECT_EQ(queryColumn(connection, QStringLiteral("SELECT last_value || ' ' || is_called FROM "
                                                         "\"%1_RecID_seq\";")
                                              .arg(QLatin1String(tree))),
                  QStringList{QStringLiteral("10 false")})
            << tree << ": the next row id is 10";
    }
    EXPECT_EQ(queryColumn(connection, "SELECT \"fldCategoryName\" FROM \"tblCategories\";"),
              QStringList{QStringLiteral("Root")});
    EXPECT_EQ(queryColumn(connection, "SELECT \"fldSiteID\" || ' ' || \"fldToken\" FROM \"tblStore\";"),
              QStringList{QStringLiteral("VOKA 3D @")});
    EXPECT_EQ(queryColumn(connection, "SELECT last_value || ' ' || is_called FROM \"tblKeyword_RecID_seq\";"),
              QStringList{QStringLiteral("1 false")});
    EXPECT_FALSE(host.calls.join(QLatin1Char('\n')).contains(QLatin1String("log "))) << host.calls.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConnectorMgrOnServer, SecondManagerFromOptionsFailsAndLeavesTheFirstInPlace)
{
    VkCMSConnectorMgr first(&host, options({{QStringLiteral("InitOnly"), true}}), false);
    ASSERT_EQ(vkCMSConnectorMgr, &first);
    RecordingHost otherHost;
    try {
        VkCMSConnectorMgr second(&otherHost, options({{QStringLiteral("InitOnly"), true}}), false);
        FAIL() << "a second database was created";
    } catch (const char* message) {
        EXPECT_STREQ(message, "VkPostgreSQLObjectDatabase has already been created");
    }
    EXPECT_EQ(vkCMSConnectorMgr, &first);
    EXPECT_TRUE(otherHost.calls.isEmpty()) << "a manager that failed to construct says nothing to its host";
}

TEST_F(ConnectorMgrOnServer, InitOnlyOpensTheConnectionButCreatesNoTable)
{
    {
        VkCMSConnectorMgr manager(&host, options({{QStringLiteral("InitOnly"), true}}), true);
        VkPostgreSQLObjectDatabase* db = postgresOf(manager);
        ASSERT_NE(db->curDBConnection(), nullptr) << "the start-up still opens";
        EXPECT_EQ(queryColumn(*db->curDBConnection(), "SELECT count(*) FROM information_schema.tables WHERE "
                                                      "table_schema = 'vkcontent';"),
                  QStringList{QStringLiteral("0")});
        EXPECT_EQ(db->getRegisteredObjects().size(), 18);
    }
    EXPECT_EQ(vkCMSConnectorMgr, nullptr);
    ASSERT_FALSE(host.calls.isEmpty()) << "the host heard nothing";
    EXPECT_EQ(host.calls.last(), QStringLiteral("connectorMgrDestroyed"));
    EXPECT_TRUE(waitUntilServerStopped(folder.clusterDir())) << "the private server stops with the manager";
}

TEST_F(ConnectorMgrOnServer, FailedInitLeavesAClosedButUsableManager)
{
    VkCMSConnectorMgr manager(&host, options({{QStringLiteral("Port"), -1}}), true);
    EXPECT_EQ(manager.getObjectDatabase()->getQuery(), nullptr) << "nothing was opened";
    EXPECT_EQ(vkCMSConnectorMgr, &manager);
    manager.shutdown();
}

namespace
{
// A host whose log call throws, as a host's own failure would come back through the
// connector.
class ThrowingHost : public RecordingHost
{
public:
    void log(const QString& message) override
    {
        RecordingHost::log(message);
        throw std::runtime_error("host log failed");
    }
};
} // namespace

TEST(ConnectorMgr, StartUpThatThrowsAfterTheDatabaseExistsClearsTheGlobal)
{
    ThrowingHost host;
    const QString nobody = QStringLiteral("postgresql://nobody:secret@127.0.0.1:%1/none").arg(freeLoopbackPort());
    try {
        VkCMSConnectorMgr manager(&host, QMap<QString, QVariant>{{QStringLiteral("ConnectionURI"), nobody}}, true);
        FAIL() << "expected the host's log failure to end the start-up; the host saw: "
               << host.calls.join(QLatin1Char('\n')).toStdString();
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "host log failed");
    }
    EXPECT_EQ(vkCMSConnectorMgr, nullptr) << "the global still points at the manager that failed to construct";
    EXPECT_EQ(vkPostgreSQLDB, nullptr) << "the failed manager's database was not destroyed";

    RecordingDatabase db;
    VkCMSConnectorMgr next(nullptr, &db, false);
    EXPECT_EQ(vkCMSConnectorMgr, &next);
}
