// The connector manager's registries of types, base paths, stores and root categories,
// the signals that report their changes, and their reloads when the service restarts.

#include "vkcmsconnectormgr.h"

#include "contentdirectoryhost.h"
#include "qtprinters.h"
#include "recordingdatabase.h"
#include "testserver.h"
#include "vkdbbasepathtable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentfolderstable.h"
#include "vkdbproducttable.h"
#include "vkdbstoretable.h"
#include "vkpostgresqlobjectdatabase.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <pqxx/nontransaction>

#include <memory>
#include <string>

namespace
{
// Every registry signal the manager emits, by short name, in emission order.
class SignalLog
{
public:
    explicit SignalLog(VkCMSConnectorMgr& manager)
    {
        // m_context is the receiver of the connections, so they end with the log and a manager
        // that lives longer cannot call into a destroyed m_names. All objects live in one thread,
        // so a name is in the list before the call that emitted the signal returns.
        QObject::connect(&manager, &VkCMSConnectorMgr::typeListChanged, &m_context, [this] { m_names << "types"; });
        QObject::connect(&manager, &VkCMSConnectorMgr::compatibilityBaseListChanged, &m_context,
                         [this] { m_names << "bases"; });
        QObject::connect(&manager, &VkCMSConnectorMgr::basePathsChanged, &m_context,
                         [this] { m_names << "basePaths"; });
        QObject::connect(&manager, &VkCMSConnectorMgr::storeListChanged, &m_context, [this] { m_names << "stores"; });
    }

    // What was emitted since the last call.
    QStringList take()
    {
        // Copied before clearing, so an expectation covers just what happened since the previous
        // take(). Some tests call it without looking at the answer, to discard the signals of
        // their own preparation.
        const QStringList names = m_names;
        m_names.clear();
        return names;
    }

private:
    QObject m_context;
    QStringList m_names;
};

VkPostgreSQLObjectDatabase* postgresOf(VkCMSConnectorMgr& manager)
{
    // The cast goes through toQObject() because qobject_cast needs a QObject. It gives null for
    // any other kind of database, and the callers use the result unchecked, so this suits managers
    // started on a server.
    return qobject_cast<VkPostgreSQLObjectDatabase*>(manager.getObjectDatabase()->toQObject());
}
} // namespace

// ---- Without a server ----------------------------------------------------------------

TEST(ConnectorMgrRegistries, MetaObjectKeepsEverySignalAndSlotInItsIndexOrder)
{
    // Return type, signature and parameter names of every method the class adds, at its
    // index; the first four are the signals and the rest slots.
    const QStringList expected{
        "void typeListChanged() ",
        "void compatibilityBaseListChanged() ",
        "void basePathsChanged() ",
        "void storeListChanged() ",
        "void refreshTypes() ",
        "QStringList getTypes() ",
        "IVkDBObject::RowIDType findTypeID(QString,bool,bool) type,create,defaultLoad",
        "IVkDBObject::RowIDType findTypeID(QString,bool) type,create",
        "IVkDBObject::RowIDType findTypeID(QString) type",
        "IVkDBObject::RowIDType createType(QString,bool) type,defaultLoad",
        "QString getType(IVkDBObject::RowIDType) id",
        "QStringList getAudiences() ",
        "uint findAudienceID(QString) audience", // quint32 is stored under its built-in name
        "QString getAudience(uint) id",
        "QStringList getRootCategoryStrings() ",
        "void refreshCategoryRoots() ",
        "VkDBCompatibilityBaseTable* findCompatibilityBaseTable(QString,bool) plat,create",
        "VkDBCompatibilityBaseTable* findCompatibilityBaseTable(QString) plat",
        "IVkDBObject::RowIDType findCompatibilityBaseID(QString,bool) plat,create",
        "IVkDBObject::RowIDType findCompatibilityBaseID(QString) plat",
        "IVkDBObject::RowIDType createCompatibilityBase(QString) plat",
        "QString getCompatibilityBase(IVkDBObject::RowIDType) id",
        "void refreshBasePaths() ",
        "QStringList getBasePaths() ",
        "IVkDBObject::RowIDType findBasePathID(QString,bool) basePath,create",
        "IVkDBObject::RowIDType findBasePathID(QString) basePath",
        "IVkDBObject::RowIDType createBasePath(QString) basePath",
        "QString getBasePath(IVkDBObject::RowIDType) id",
        "void removeAndCleanBasePath(IVkDBObject::RowIDType) id",
        "void refreshStores() ",
        "QStringList getStoresIDs() ",
        "QString getStoreUrl(QString) storeID",
        "QString getStoreToken(QString) storeID",
        "bool createStore(QString,QString,QString) storeID,token,url",
        "bool vacuumDatabase() ",
        "void markAllContentSeen() ",
        "QStringList getRelativePaths(QString,bool) absolutePath,useImportFolders",
        "void emitCategoryChanged(QVariantList) idPath",
        "QString getAbsolutePath(QString,bool,QString) relativePath,useImportFolders,perferredPath",
        "QString getAbsolutePath(QString,bool) relativePath,useImportFolders",
        "void log(QString) message",
        "QString getTypeForContentFile(QString) fullPath",
        "bool isClothingType(QString) type",
        "bool isFigureType(QString) type",
        "bool isHairType(QString) type",
        "bool isPresetType(QString) type",
        "bool isPresetForFigureType(QString) type",
        "bool isPropType(QString) type",
        "bool isFollowingType(QString) type",
        "bool isReplaceableType(QString) type",
        "bool isNeedsBaseFigureType(QString) type",
    };
    // methodOffset() skips the methods inherited from QObject, so index 0 of the expected list is
    // the first method this class declares. A slot with default arguments is listed once per
    // number of arguments it can be called with, which is why findTypeID appears three times.
    const QMetaObject& meta = VkCMSConnectorMgr::staticMetaObject;
    QStringList listed;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QStringList names;
        for (const QByteArray& name : method.parameterNames())
            names << QString::fromLatin1(name);
        // Builds "type signature names", such as "QString getType(IVkDBObject::RowIDType) id". The
        // blank before the names is added even when there are none, hence the trailing blank in
        // entries such as "void refreshTypes() ".
        const QString entry = QString::fromLatin1(method.typeName()) + QLatin1Char(' ')
                              + QString::fromLatin1(method.methodSignature()) + QLatin1Char(' ')
                              + names.join(QLatin1Char(','));
        listed << entry;
        // The offset within the class decides the kind: 0 to 3 have to be signals, and 4 onwards
        // slots.
        const QMetaMethod::MethodType kind = i - meta.methodOffset() < 4 ? QMetaMethod::Signal : QMetaMethod::Slot;
        EXPECT_EQ(method.methodType(), kind) << entry.toStdString();
    }
    // Comparing whole lists catches a method that was added, dropped, renamed or moved, since a
    // change of place shifts the indexes after it.
    EXPECT_EQ(listed, expected);
}

TEST(ConnectorMgrRegistries, AudiencesAreAFixedListAndEverythingElseIsTeens)
{
    RecordingDatabase db;
    VkCMSConnectorMgr manager(nullptr, &db, false);
    EXPECT_EQ(manager.getAudiences(), (QStringList{"Children", "Teens", "Adults"}));
    const struct
    {
        const char* audience;
        quint32 id;
    } byName[] = {{"Children", 10}, {"Teens", 20}, {"Adults", 30}, {"adults", 20}, {"", 20}, {"Elders", 20}};
    // The comparison is exact: "adults" in lower case is not "Adults" and gets 20, the id of
    // Teens, as do the empty text and an unknown name.
    for (const auto& c : byName)
        EXPECT_EQ(manager.findAudienceID(QString::fromLatin1(c.audience)), c.id) << "[" << c.audience << "]";
    const struct
    {
        quint32 id;
        const char* audience;
    } byId[] = {{10, "Children"}, {20, "Teens"}, {30, "Adults"}, {0, "Teens"}, {25, "Teens"}};
    // Ids are not rounded to a neighbour: 25 lies between Teens and Adults and still answers
    // Teens, as 0 does.
    for (const auto& c : byId)
        EXPECT_EQ(manager.getAudience(c.id), QString::fromLatin1(c.audience)) << c.id;
    EXPECT_TRUE(db.calls.isEmpty()) << "audiences need no database";
}

// The recording database notes each call made on it, so the test can tell an answer from memory
// from one that needed a select.
TEST(ConnectorMgrRegistries, HostDatabaseManagerLoadsNothingUntilARegistryIsAskedFor)
{
    RecordingDatabase db;
    VkCMSConnectorMgr manager(nullptr, &db, false);
    SignalLog signalLog(manager);
    EXPECT_TRUE(manager.getTypes().isEmpty());
    EXPECT_TRUE(manager.getBasePaths().isEmpty());
    EXPECT_TRUE(db.calls.isEmpty()) << "the key lists never load";

    // Asking for the store ids is what triggers the load: exactly one select and one signal, even
    // though the table turns out to be empty.
    EXPECT_TRUE(manager.getStoresIDs().isEmpty());
    EXPECT_EQ(db.calls, QStringList{"select"});
    EXPECT_EQ(signalLog.take(), QStringList{"stores"});
    // A store that is not in the registry answers an empty text, and the miss causes no second
    // select. That the registry was loaded is thus remembered apart from whether it holds
    // anything.
    EXPECT_EQ(manager.getStoreUrl(QStringLiteral("any")), QString());
    EXPECT_EQ(db.calls, QStringList{"select"}) << "a loaded registry is not loaded again, even when empty";
}

TEST(ConnectorMgrRegistries, WithoutADatabaseEverythingAnswersEmptyAndNothingIsSignalled)
{
    // The cast picks the constructor that takes a database. The other one, used by start() below,
    // has the cluster options in the same place.
    VkCMSConnectorMgr manager(nullptr, static_cast<IVkObjectDatabase*>(nullptr), false);
    SignalLog signalLog(manager);
    manager.refreshTypes();
    manager.refreshBasePaths();
    manager.refreshStores();
    manager.refreshCategoryRoots();
    // The create flag is true here and the answer is still 0, because there is nowhere to store
    // the type.
    EXPECT_EQ(manager.findTypeID(QStringLiteral("Figure"), true, true), 0);
    EXPECT_EQ(manager.createType(QStringLiteral("Figure"), false), 0);
    EXPECT_EQ(manager.getType(1), QString());
    EXPECT_EQ(manager.findBasePathID(QStringLiteral("/lib"), true), 0);
    EXPECT_EQ(manager.createBasePath(QStringLiteral("/lib")), 0);
    EXPECT_EQ(manager.getBasePath(1), QString());
    manager.removeAndCleanBasePath(1);
    EXPECT_TRUE(manager.getStoresIDs().isEmpty());
    EXPECT_FALSE(manager.createStore(QStringLiteral("Shop"), QStringLiteral("@"), QStringLiteral("https://s/@")));
    EXPECT_TRUE(manager.getRootCategoryStrings().isEmpty());
    // These calls are static and work on the global manager. This manager became the global one
    // when it was constructed, so here they meet a manager whose database is null, unlike in the
    // next test, where there is no manager at all.
    EXPECT_TRUE(VkCMSConnectorMgr::findCompatibilityBase(QStringLiteral("asset:/a")).isNull());
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> base(new VkDBCompatibilityBaseTable);
    EXPECT_FALSE(VkCMSConnectorMgr::setCompatibilityBase(QStringLiteral("asset:/a"), base.data(), false));
    EXPECT_TRUE(signalLog.take().isEmpty());
}

TEST(ConnectorMgrRegistries, CompatibilityBaseStaticsAnswerEmptyWithoutAManager)
{
    // A precondition rather than a result: a manager left over from an earlier test would still be
    // the global one and the calls below would use it. The manager's destructor resets the
    // pointer, so this holds once those managers are gone.
    ASSERT_EQ(vkCMSConnectorMgr, nullptr);
    EXPECT_TRUE(VkCMSConnectorMgr::findCompatibilityBase(QStringLiteral("asset:/a")).isNull());
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> base(new VkDBCompatibilityBaseTable);
    // Scene ids refuse a base whose row id is 0. Giving this one an id rules that reason out, so
    // the false below comes from the absent manager.
    base->setRowID(12);
    EXPECT_FALSE(VkCMSConnectorMgr::setCompatibilityBase(QStringLiteral("asset:/a"), base.data(), true));
}

// ---- On a private cluster --------------------------------------------------------------

class RegistriesOnServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // folder without checking it again.
        ASSERT_TRUE(folder.isValid());
    }

    std::unique_ptr<VkCMSConnectorMgr> start()
    {
        // The manager starts on the fixture's cluster folder, so a second start() in the same test
        // finds what the first one stored.
        std::unique_ptr<VkCMSConnectorMgr> manager(new VkCMSConnectorMgr(&host, folder.options(), false));
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. The host's messages are printed with the failure, since they tell why no
        // connection came up.
        EXPECT_NE(postgresOf(*manager)->curDBConnection(), nullptr) << hostLog();
        return manager;
    }

    // Runs the statements in a session of the cluster's role and answers the first column.
    static QStringList sql(VkCMSConnectorMgr& manager, const QString& query)
    {
        return queryColumn(postgresOf(manager)->getConnStr(QString()), query);
    }

    // The next statement of the manager's session that waits for a lock gives up at once.
    static void failOnLocks(VkCMSConnectorMgr& manager, bool fail)
    {
        // The setting belongs to the manager's own session, so the sessions opened by sql() and by
        // the table locks are not affected. Without a transaction around it, SET stays in force
        // for the statements that follow. The unit is milliseconds: 100 gives up after a tenth of
        // a second, and 0 switches the limit off.
        pqxx::nontransaction set(*postgresOf(manager)->curDBConnection());
        set.exec(fail ? "SET lock_timeout TO 100;" : "SET lock_timeout TO 0;");
    }

    std::string hostLog() const { return host.messages().join(QLatin1Char('\n')).toStdString(); }

    // A test's manager is a local of the test body and is therefore destroyed before these
    // members. That order is needed, as the manager's destructor still calls its helper, which is
    // this host.
    TestClusterFolder folder;
    ContentDirectoryHost host;
};

TEST_F(RegistriesOnServer, StartUpLoadsTypesBasePathsAndStoresButNotRootCategories)
{
    {
        // The block ends the first manager before a second one is started on the same folder. Its
        // contents are prepared through the manager where it has a call for it, and by plain SQL
        // where a foreign change is wanted.
        std::unique_ptr<VkCMSConnectorMgr> first = start();
        ASSERT_NE(first->createType(QStringLiteral("Figure"), true), 0) << hostLog();
        ASSERT_NE(first->createBasePath(QStringLiteral("/lib")), 0) << hostLog();
        // Two changes the manager does not know of: another url for the default store, and one
        // root category. The closing SELECT 1 gives the batch a result for sql() to answer, as
        // neither UPDATE nor INSERT returns rows here.
        sql(*first, "UPDATE \"tblStore\" SET \"fldUrl\" = 'https://old.example/@'; "
                    "INSERT INTO \"tblRootCategories\" (\"fldCategory\") VALUES ('Scenes'); SELECT 1;");
    }
    // The first manager stops its server without waiting for it.
    ASSERT_TRUE(waitUntilServerStopped(folder.clusterDir()));
    std::unique_ptr<VkCMSConnectorMgr> manager = start();
    EXPECT_EQ(manager->getTypes(), QStringList{"Figure"}) << "getTypes never loads, so start-up did";
    EXPECT_EQ(manager->getBasePaths(), QStringList{"/lib"}) << "getBasePaths never loads, so start-up did";
    EXPECT_EQ(sql(*manager, "SELECT \"fldUrl\" FROM \"tblStore\";"), QStringList{VkDBStoreTable::s_vokaSiteURL})
        << "start-up's store load gives the default store its built-in template again";
    // The category was written before this manager started, so the value alone does not show when
    // it was loaded; the on-demand loading is pinned down in the root category test further down.
    EXPECT_EQ(manager->getRootCategoryStrings(), QStringList{"Scenes"}) << "loaded on first demand";
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
}

TEST_F(RegistriesOnServer, TypesAreCreatedWithEveryPrefixAndFoundInTheirNormalisedForm)
{
    std::unique_ptr<VkCMSConnectorMgr> manager = start();
    SignalLog signalLog(*manager);
    const auto storedTypes = [&] {
        // One text per row, such as "A/B true", checks name and flag together. The "C" collation
        // sorts by byte value, so the expected order does not depend on the locale the cluster was
        // created with.
        return sql(*manager,
                   "SELECT \"fldType\" || ' ' || \"fldDefaultLoad\" FROM \"tblType\" ORDER BY \"fldType\" COLLATE \"C\";");
    };

    // Creating "A/B/C" enters A, then A/B, then A/B/C, all with the flag true, and answers the id
    // of the last one. That makes three rows and three signals from one call.
    const qint64 abc = manager->createType(QStringLiteral("A/B/C"), true);
    ASSERT_NE(abc, 0) << hostLog();
    EXPECT_EQ(storedTypes(), (QStringList{"A true", "A/B true", "A/B/C true"}));
    EXPECT_EQ(signalLog.take(), (QStringList{"types", "types", "types"})) << "one signal per type entered";
    EXPECT_EQ(manager->getTypes(), (QStringList{"A", "A/B", "A/B/C"}));
    EXPECT_EQ(manager->getType(abc), QStringLiteral("A/B/C"));
    // An id well above the one just handed out stands for a type that does not exist.
    EXPECT_EQ(manager->getType(abc + 1000), QString());

    EXPECT_EQ(manager->findTypeID(QStringLiteral("A\\B\\C/")), abc) << "backslashes and a trailing slash";
    EXPECT_EQ(manager->findTypeID(QStringLiteral("/A//B/C"), true), abc);
    // Without the create argument an unknown spelling gives 0 and stores nothing. The same text is
    // used with create below, where the server gets to answer.
    EXPECT_EQ(manager->findTypeID(QStringLiteral("a/b/c")), 0) << "the registry compares exactly";
    EXPECT_TRUE(signalLog.take().isEmpty()) << "look-ups that find or give up signal nothing";

    // The server compares without regard to case: the stored row answers, keeps its
    // spelling and its default-load flag, and each prefix is entered (and signalled) again.
    EXPECT_EQ(manager->findTypeID(QStringLiteral("a/b/c"), true, false), abc) << hostLog();
    EXPECT_EQ(signalLog.take(), (QStringList{"types", "types", "types"}));
    EXPECT_EQ(storedTypes(), (QStringList{"A true", "A/B true", "A/B/C true"}));
    EXPECT_EQ(manager->getTypes(), (QStringList{"A", "A/B", "A/B/C"}));

    // A is already there with the flag true and is left as it is, so A/D is the one new row and
    // the one signal, and the false applies to it alone.
    const qint64 ad = manager->createType(QStringLiteral("A/D"), false);
    EXPECT_NE(ad, 0);
    EXPECT_EQ(storedTypes(), (QStringList{"A true", "A/B true", "A/B/C true", "A/D false"}))
        << "an existing prefix keeps its flag";
    EXPECT_EQ(signalLog.take(), QStringList{"types"});

    // Met in its stored spelling, the last part takes the flag it is created with.
    EXPECT_EQ(manager->createType(QStringLiteral("A/B/C"), false), abc);
    EXPECT_EQ(storedTypes(), (QStringList{"A true", "A/B true", "A/B/C false", "A/D false"}));
    EXPECT_TRUE(signalLog.take().isEmpty()) << "nothing new entered";

    // Once separators are dropped, none of these texts has a name left. Both calls answer 0, even
    // though creating was asked for.
    for (const char* empty : {"", "/", "//", "\\"}) {
        EXPECT_EQ(manager->createType(QString::fromLatin1(empty), true), 0) << "[" << empty << "]";
        EXPECT_EQ(manager->findTypeID(QString::fromLatin1(empty), true, true), 0) << "[" << empty << "]";
    }
    EXPECT_TRUE(signalLog.take().isEmpty());
    // Still the four rows A, A/B, A/B/C and A/D: the empty texts and the refused look-ups left
    // nothing behind.
    EXPECT_EQ(storedTypes().size(), 4);
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
}

TEST_F(RegistriesOnServer, BasePathsAreFoundInTheFormTheyAreStoredAndSignalledOnlyByCreateBasePath)
{
    std::unique_ptr<VkCMSConnectorMgr> manager = start();
    SignalLog signalLog(*manager);
    const auto storedPaths = [&] {
        return sql(*manager, "SELECT \"fldBasePath\" FROM \"tblBasePath\" ORDER BY \"RecID\";");
    };

    const qint64 lib = manager->findBasePathID(QStringLiteral("C:\\Content\\\\Lib\\"));
    ASSERT_NE(lib, 0) << hostLog();
    EXPECT_EQ(storedPaths(), QStringList{"C:/Content/Lib"});
    EXPECT_EQ(signalLog.take(), QStringList{"basePaths"});
    EXPECT_EQ(manager->getBasePaths(), QStringList{"C:/Content/Lib"});
    EXPECT_EQ(manager->getBasePath(lib), QStringLiteral("C:/Content/Lib"));

    for (const char* spelling : {"C:/Content/Lib", "C:\\Content\\Lib", "C:/Content/Lib/"}) {
        // Three spellings of the same path have to reach the same id. Asking with and without
        // create shows that the row is found, not made a second time.
        EXPECT_EQ(manager->findBasePathID(QString::fromLatin1(spelling)), lib) << spelling;
        EXPECT_EQ(manager->findBasePathID(QString::fromLatin1(spelling), false), lib) << spelling;
    }
    EXPECT_TRUE(signalLog.take().isEmpty()) << "a path the registry knows needs no select and no signal";

    EXPECT_EQ(manager->findBasePathID(QStringLiteral("/other"), false), 0);
    EXPECT_TRUE(signalLog.take().isEmpty());
    // The registry compares exactly and misses the lower-case text, so the server is asked and
    // answers the existing row. The id is therefore the old one, and the signal comes although no
    // row was added.
    EXPECT_EQ(manager->createBasePath(QStringLiteral("c:/content/lib")), lib) << "the server finds the stored row";
    EXPECT_EQ(signalLog.take(), QStringList{"basePaths"}) << "createBasePath signals whatever it answers";
    EXPECT_EQ(manager->getBasePaths(), QStringList{"C:/Content/Lib"}) << "the stored spelling is entered";

    // Separators and blanks alone leave no path. They answer 0, and the check after the loop shows
    // that neither a row nor a signal came of them.
    for (const char* empty : {"", "/", "  ", "\\"})
        EXPECT_EQ(manager->createBasePath(QString::fromLatin1(empty)), 0) << "[" << empty << "]";
    EXPECT_EQ(storedPaths(), QStringList{"C:/Content/Lib"}) << "an empty text is never stored as a base path";
    EXPECT_TRUE(signalLog.take().isEmpty());

    // Removing a base path takes its folders with it and leaves the others.
    IVkObjectDatabase* db = manager->getObjectDatabase();
    // Gives the base path folders to lose. The true at the end asks for the missing folders to be
    // created, and the same is done for /other so that there is something which has to survive.
    ASSERT_FALSE(VkDBContentFoldersTable::findContentFolder(db, QStringLiteral("C:/Content/Lib"),
                                                            QStringLiteral("People/Anna"), true)
                     .isNull())
        << hostLog();
    const qint64 other = manager->findBasePathID(QStringLiteral("/other"));
    ASSERT_FALSE(
        VkDBContentFoldersTable::findContentFolder(db, QStringLiteral("/other"), QStringLiteral("Props"), true).isNull())
        << hostLog();
    // Throws away the signal raised by creating /other, so that the check at the end sees just
    // what the removal emits.
    signalLog.take();
    const QString foldersOf = QStringLiteral("SELECT count(*) FROM \"tblContentFolders\" WHERE \"fldBasePathID\" = %1;");
    // One folder carries the id of this base path, although People and Anna lie below it. Counting
    // by base path would therefore miss folders left behind further down, which is why the whole
    // table is counted as well after the removal.
    ASSERT_EQ(sql(*manager, foldersOf.arg(lib)), QStringList{"1"});

    manager->removeAndCleanBasePath(lib);
    EXPECT_EQ(sql(*manager, foldersOf.arg(lib)), QStringList{"0"});
    // The condition leaves out id 1. The two rows that remain are the top folder of /other and
    // Props, so People and Anna went together with the top folder of the removed path.
    EXPECT_EQ(sql(*manager, "SELECT count(*) FROM \"tblContentFolders\" WHERE \"RecID\" > 1;"), QStringList{"2"})
        << "only the other base path's two folders are left";
    EXPECT_EQ(storedPaths(), QStringList{"/other"});
    EXPECT_EQ(manager->getBasePaths(), QStringList{"/other"});
    // The registry was reloaded too: the removed id answers an empty text, while /other keeps both
    // its id and its text.
    EXPECT_EQ(manager->getBasePath(lib), QString());
    EXPECT_EQ(manager->getBasePath(other), QStringLiteral("/other"));
    EXPECT_TRUE(signalLog.take().isEmpty()) << "removing and reloading base paths signals nothing";
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
}

TEST_F(RegistriesOnServer, StoresAreCreatedOncePerSiteIdAndEveryReloadIsSignalled)
{
    std::unique_ptr<VkCMSConnectorMgr> manager = start();
    SignalLog signalLog(*manager);
    const QString storesSql = QStringLiteral(
        "SELECT \"fldSiteID\" || '|' || \"fldToken\" || '|' || \"fldUrl\" FROM \"tblStore\" ORDER BY \"RecID\";");
    // The expected row is put together from the constants of the table class, in the same order
    // and with the same separators as in the select above.
    const QString defaultRow = VkDBStoreTable::s_vokaSiteID + QLatin1Char('|') + VkDBStoreTable::s_vokaReplaceToken
                               + QLatin1Char('|') + VkDBStoreTable::s_vokaSiteURL;

    EXPECT_EQ(manager->getStoresIDs(), QStringList{VkDBStoreTable::s_vokaSiteID});
    EXPECT_EQ(manager->getStoreUrl(VkDBStoreTable::s_vokaSiteID), VkDBStoreTable::s_vokaSiteURL);
    EXPECT_EQ(manager->getStoreToken(VkDBStoreTable::s_vokaSiteID), VkDBStoreTable::s_vokaReplaceToken);
    // The site id is taken, so the call answers false. The other token and url passed along would
    // show in the stored row if they had been written.
    EXPECT_FALSE(manager->createStore(VkDBStoreTable::s_vokaSiteID, QStringLiteral("#"), QStringLiteral("x")));
    EXPECT_EQ(sql(*manager, storesSql), QStringList{defaultRow}) << "the default store was changed";
    EXPECT_TRUE(signalLog.take().isEmpty()) << "loaded at start-up, so nothing was reloaded";

    ASSERT_TRUE(manager->createStore(QStringLiteral("Shop"), QStringLiteral("{id}"),
                                     QStringLiteral("https://shop.example/item/{id}")))
        << hostLog();
    EXPECT_EQ(signalLog.take(), QStringList{"stores"});
    // Shop was added last and still comes first, so the list is ordered by site id and not by the
    // order in which the rows were stored.
    EXPECT_EQ(manager->getStoresIDs(), (QStringList{"Shop", VkDBStoreTable::s_vokaSiteID}));
    EXPECT_EQ(manager->getStoreUrl(QStringLiteral("Shop")), QStringLiteral("https://shop.example/item/{id}"));
    EXPECT_EQ(manager->getStoreToken(QStringLiteral("Shop")), QStringLiteral("{id}"));
    EXPECT_EQ(manager->getStoreUrl(QStringLiteral("shop")), QString()) << "the registry compares exactly";
    // A second store with the same id is refused as well, and as nothing was written there is no
    // reload and no signal.
    EXPECT_FALSE(manager->createStore(QStringLiteral("Shop"), QString(), QString()));
    EXPECT_TRUE(signalLog.take().isEmpty());

    // The rows reach the registry through the row statics: a product's URL.
    VkDBProductTable product;
    product.setSiteID(QStringLiteral("Shop"));
    product.setToken(QStringLiteral("Öl 7"));
    // The token is encoded and then takes the place of {id} in the url of the store. Ö is C3 96 in
    // UTF-8 and becomes %C3%96, the blank becomes %20, and the letter l and the digit 7 stay as
    // they are.
    EXPECT_EQ(product.getProductURL(), QStringLiteral("https://shop.example/item/%C3%96l%207"));

    // The rows are unchanged since the last load, so the signal reports that a reload happened,
    // not that the contents differ.
    manager->refreshStores();
    EXPECT_EQ(signalLog.take(), QStringList{"stores"});
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
}

TEST_F(RegistriesOnServer, RootCategoriesLoadOnDemandAndAnEmptyListIsAskedForAgain)
{
    std::unique_ptr<VkCMSConnectorMgr> manager = start();
    SignalLog signalLog(*manager);
    EXPECT_TRUE(manager->getRootCategoryStrings().isEmpty());
    // Written in a session of its own, so the manager is not told about the new rows.
    sql(*manager, "INSERT INTO \"tblRootCategories\" (\"fldCategory\") VALUES ('Scenes'), ('Props'); SELECT 1;");
    EXPECT_EQ(manager->getRootCategoryStrings(), (QStringList{"Scenes", "Props"})) << "an empty list is no cache";
    sql(*manager, "INSERT INTO \"tblRootCategories\" (\"fldCategory\") VALUES ('Wardrobe'); SELECT 1;");
    // Wardrobe is already stored but must not show yet: once the list has entries it is answered
    // from memory. Together with the check above, this separates an empty list, asked for again,
    // from a filled one.
    EXPECT_EQ(manager->getRootCategoryStrings(), (QStringList{"Scenes", "Props"})) << "a filled list is kept";
    manager->refreshCategoryRoots();
    // The explicit refresh brings Wardrobe in. The names keep the order in which they were
    // inserted, since sorting would put Props first.
    EXPECT_EQ(manager->getRootCategoryStrings(), (QStringList{"Scenes", "Props", "Wardrobe"}));
    EXPECT_TRUE(signalLog.take().isEmpty()) << "root categories have no signal";
}

TEST_F(RegistriesOnServer, ServiceStopStartAndPortMovesReloadEveryRegistryInOrder)
{
    std::unique_ptr<VkCMSConnectorMgr> manager = start();
    VkPostgreSQLObjectDatabase* db = postgresOf(*manager);
    ASSERT_NE(manager->createType(QStringLiteral("Figure"), false), 0);
    ASSERT_NE(manager->createBasePath(QStringLiteral("/lib")), 0);
    ASSERT_EQ(manager->getRootCategoryStrings(), QStringList{}) << "nothing stored yet";

    // What each signal sees of the registries reloaded before it: types come first, then
    // base paths, then root categories, and stores last.
    QStringList seen;
    // Declared after seen and therefore destroyed before it. The manager is destroyed last of the
    // three, and with context gone its late signals can no longer reach lambdas that refer to
    // seen.
    QObject context;
    QObject::connect(manager.get(), &VkCMSConnectorMgr::typeListChanged, &context, [&] {
        // The registries are read inside the handler, so the text records how far the reload had
        // come when the signal was sent.
        seen << QStringLiteral("types: %1 | %2").arg(manager->getTypes().join(','), manager->getBasePaths().join(','));
    });
    QObject::connect(manager.get(), &VkCMSConnectorMgr::storeListChanged, &context, [&] {
        seen << QStringLiteral("stores: %1 | %2").arg(manager->getBasePaths().join(','),
                                                      manager->getStoresIDs().join(','));
    });
    // Recorded so that an unexpected signal would show: none of the lists compared below contains
    // it, so these reloads do not announce base paths.
    QObject::connect(manager.get(), &VkCMSConnectorMgr::basePathsChanged, &context,
                     [&] { seen << QStringLiteral("basePaths"); });

    ASSERT_TRUE(db->stopService(VkPostgreSQLObjectDatabase::StopFast, true, 0)) << hostLog();
    // When types are announced they are already empty, which leaves two blanks after the colon,
    // while /lib is still the old list. By the time of the stores signal the base paths are empty
    // too. This is how the order of the reloads can be seen from outside.
    EXPECT_EQ(seen, (QStringList{"types:  | /lib", "stores:  | "})) << "the closed object reloads empty registries";
    EXPECT_TRUE(manager->getTypes().isEmpty());
    EXPECT_TRUE(manager->getBasePaths().isEmpty());
    EXPECT_TRUE(manager->getStoresIDs().isEmpty()) << "a loaded registry is not loaded again";

    seen.clear();
    db->startService();
    ASSERT_NE(db->curDBConnection(), nullptr) << hostLog();
    // The same pattern the other way round: Figure is back while the base paths are still empty,
    // and /lib is there when the stores are announced.
    EXPECT_EQ(seen, (QStringList{"types: Figure | ", "stores: /lib | " + VkDBStoreTable::s_vokaSiteID}))
        << "one reload once the service is back";
    EXPECT_EQ(manager->getType(manager->findTypeID(QStringLiteral("Figure"))), QStringLiteral("Figure"));

    // Rows written by someone else show after the next reload, root categories included.
    sql(*manager, "INSERT INTO \"tblType\" (\"fldType\", \"fldDefaultLoad\") VALUES ('Prop', false); "
                  "INSERT INTO \"tblBasePath\" (\"fldBasePath\") VALUES ('/more'); "
                  "INSERT INTO \"tblRootCategories\" (\"fldCategory\") VALUES ('Scenes'); SELECT 1;");
    // Root categories were empty until now, so asking loads them and Scenes is kept. Props is then
    // added behind the manager's back, and needs a reload to show up.
    EXPECT_EQ(manager->getRootCategoryStrings(), QStringList{"Scenes"});
    sql(*manager, "INSERT INTO \"tblRootCategories\" (\"fldCategory\") VALUES ('Props'); SELECT 1;");
    seen.clear();
    // Moving to another port makes the manager connect again, which is checked before the reload
    // is judged. The port is asked for at run time, so it does not clash with one in use.
    db->setPort(freeLoopbackPort());
    ASSERT_NE(db->curDBConnection(), nullptr) << hostLog();
    // At the types signal Prop is already in, but /more is not, since base paths are reloaded
    // after the types. The stores signal then sees both paths.
    EXPECT_EQ(seen, (QStringList{"types: Figure,Prop | /lib", "stores: /lib,/more | " + VkDBStoreTable::s_vokaSiteID}));
    // Props can only have come from the reload: the list was filled before the port moved, and a
    // filled list is not asked for again.
    EXPECT_EQ(manager->getRootCategoryStrings(), (QStringList{"Scenes", "Props"}));
    EXPECT_TRUE(host.messages().isEmpty()) << hostLog();
}

TEST_F(RegistriesOnServer, FailedWritesAnswerFailureAndEnterNothing)
{
    std::unique_ptr<VkCMSConnectorMgr> manager = start();
    SignalLog signalLog(*manager);
    // The connection text is taken once, because the locks below have to be held by a session
    // other than the manager's to get in its way.
    const QByteArray url = postgresOf(*manager)->getConnStr(QString());
    const qint64 figure = manager->createType(QStringLiteral("Figure"), true);
    const qint64 lib = manager->findBasePathID(QStringLiteral("/lib"));
    ASSERT_NE(figure, 0);
    ASSERT_NE(lib, 0);
    ASSERT_FALSE(VkDBContentFoldersTable::findContentFolder(manager->getObjectDatabase(), QStringLiteral("/lib"),
                                                            QStringLiteral("People"), true)
                     .isNull())
        << hostLog();
    signalLog.take();

    // A SHARE lock lets the look-ups read and makes every write give up.
    failOnLocks(*manager, true);
    {
        // The lock lasts until the end of its block, so one table is blocked at a time. The time
        // limit has to be set before this point: the lock is released by this same thread, so a
        // write that waited for it without limit would never return.
        TestTableLock lock(url, QStringLiteral("tblType"), QStringLiteral("SHARE"));
        EXPECT_EQ(manager->createType(QStringLiteral("Figure/Hair"), true), 0) << "a prefix found, a part not written";
        // Figure was created with true, so asking for false needs an update. When that fails the
        // answer is 0 although the type exists, and the stored flag is checked below to be still
        // true.
        EXPECT_EQ(manager->createType(QStringLiteral("Figure"), false), 0) << "the flag was not written";
    }
    {
        TestTableLock lock(url, QStringLiteral("tblBasePath"), QStringLiteral("SHARE"));
        EXPECT_EQ(manager->findBasePathID(QStringLiteral("/locked")), 0);
    }
    {
        TestTableLock lock(url, QStringLiteral("tblStore"), QStringLiteral("SHARE"));
        EXPECT_FALSE(manager->createStore(QStringLiteral("Shop"), QStringLiteral("@"), QStringLiteral("https://s/@")));
    }
    {
        TestTableLock lock(url, QStringLiteral("tblContentFolders"), QStringLiteral("SHARE"));
        // The call returns nothing, so its failure has to be read from the tables: both the base
        // path and its folder must still be there.
        manager->removeAndCleanBasePath(lib);
    }
    // Switches the limit off again once the last lock is gone, so that the checks below run under
    // normal conditions.
    failOnLocks(*manager, false);

    EXPECT_TRUE(signalLog.take().isEmpty()) << "nothing was entered, so nothing was signalled";
    // Registry and table are compared separately, since a failed write could leave a trace in one
    // and not in the other.
    EXPECT_EQ(manager->getTypes(), QStringList{"Figure"});
    EXPECT_EQ(sql(*manager, "SELECT \"fldType\" || ' ' || \"fldDefaultLoad\" FROM \"tblType\";"),
              QStringList{"Figure true"});
    EXPECT_EQ(manager->getBasePaths(), QStringList{"/lib"});
    EXPECT_EQ(manager->getStoresIDs(), QStringList{VkDBStoreTable::s_vokaSiteID});
    EXPECT_EQ(sql(*manager, "SELECT \"fldBasePath\" FROM \"tblBasePath\";"), QStringList{"/lib"})
        << "a base path whose folders could not be removed stays";
    EXPECT_EQ(sql(*manager, QStringLiteral("SELECT count(*) FROM \"tblContentFolders\" WHERE \"fldBasePathID\" = %1;")
                                .arg(lib)),
              QStringList{"1"});
    EXPECT_FALSE(host.messages().isEmpty()) << "the failed writes were logged";
}

TEST_F(RegistriesOnServer, CompatibilityBaseStaticsWorkOnTheGlobalManagersDatabase)
{
    std::unique_ptr<VkCMSConnectorMgr> manager = start();
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> root(new VkDBCompatibilityBaseTable);
    // Reads the existing row with id 1 to serve as the parent. None of the rows here is given a
    // database by the test; they work on that of the global manager.
    root->setRowID(1);
    ASSERT_TRUE(root->fetch()) << hostLog();
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> figure(new VkDBCompatibilityBaseTable);
    figure->setCompatibilityBase(QStringLiteral("Figure"));
    figure->setCompatibilityBaseParent(root.data());
    // The base has to be inserted before it is linked, because a base without a row id is refused.
    ASSERT_TRUE(figure->insert()) << hostLog();

    const QString uri = QStringLiteral("asset:/People/Anna.vxe#anna");
    EXPECT_TRUE(VkCMSConnectorMgr::findCompatibilityBase(uri).isNull());
    ASSERT_TRUE(VkCMSConnectorMgr::setCompatibilityBase(uri, figure.data(), true)) << hostLog();
    // Looking up the uri in capitals shows that the server finds scene ids regardless of case. The
    // text itself was stored in mixed case.
    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> found = VkCMSConnectorMgr::findCompatibilityBase(uri.toUpper());
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(found->getRowID(), figure->getRowID());
    // With a null base the scene id row is removed and true is answered; the vendor flag passed
    // along has no effect.
    EXPECT_TRUE(VkCMSConnectorMgr::setCompatibilityBase(uri, nullptr, true));
    EXPECT_TRUE(VkCMSConnectorMgr::findCompatibilityBase(uri).isNull()) << "a null base removes the scene id";
}

TEST_F(RegistriesOnServer, CompatibilityBasesByPathAreFoundCreatedAndKeptAliveUntilTheNextCall)
{
    std::unique_ptr<VkCMSConnectorMgr> manager = start();
    // The path is unknown at this point, so with create off the answer is 0. The call below
    // creates the same path, which shows that the text itself was not the obstacle.
    EXPECT_EQ(manager->findCompatibilityBaseID(QStringLiteral("Figure/Female"), false), 0)
        << "nothing is created without being asked";
    const qint64 female = manager->createCompatibilityBase(QStringLiteral("Figure/Female"));
    ASSERT_NE(female, 0) << hostLog();
    EXPECT_EQ(manager->findCompatibilityBaseID(QStringLiteral("/Figure//Female/"), false), female);
    // Answers the last name of the path, not the whole path. An id that no row has gives an empty
    // text.
    EXPECT_EQ(manager->getCompatibilityBase(female), QStringLiteral("Female"));
    EXPECT_TRUE(manager->getCompatibilityBase(987654).isEmpty());

    // Called without the second argument, this creates what is missing: Hair did not exist before.
    // The part after # becomes a filter below Female. The pointer is borrowed from the manager, so
    // held must not be deleted here.
    VkDBCompatibilityBaseTable* held = manager->findCompatibilityBaseTable(QStringLiteral("Figure/Female#Hair"));
    ASSERT_NE(held, nullptr) << hostLog();
    EXPECT_TRUE(held->getIsFilter());
    EXPECT_EQ(held->getCompatibilityBasePath(), QStringLiteral("/Figure/Female#Hair"));
    EXPECT_EQ(manager->findCompatibilityBaseTable(QString()), nullptr) << "an empty text finds nothing";
    // Reading held after another call is the point of this line: the call before it found nothing
    // and must not have released the row.
    EXPECT_EQ(held->getCompatibilityBase(), QStringLiteral("Hair")) << "and keeps the row handed out last";
    // With create off, an unknown base gives null. The count below confirms that no row for Male
    // was added, and held is not used again from here on.
    EXPECT_EQ(manager->findCompatibilityBaseTable(QStringLiteral("Figure/Male"), false), nullptr);
    EXPECT_EQ(sql(*manager, "SELECT count(*) FROM \"tblCompatibilityBase\";"), QStringList{"4"})
        << "Root, Figure, Female and its filter Hair";
}
