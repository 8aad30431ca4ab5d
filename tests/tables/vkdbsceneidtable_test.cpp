// Scene ids on a real server: an asset URI holds exactly one compatibility base, which is
// set, replaced and cleared through setSceneIDCompatibilityBase.

#include "contentschematest.h"
#include "qtprinters.h"
#include "vkcmsconnectormgr.h"
#include "recordingdatabase.h"
#include "testserver.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace
{
// Runs the static scene id calls against a live server and compares what they answer with the rows
// that plain SQL reads back. The fixture stores two bases, figure and prop, under the root of the
// base tree, and the tests then set, replace, clear or look up the base of one or more URIs.
// Failures are provoked with ids that no row has, a null database, or a table lock held while the
// call runs. The last test uses no server at all: its recording database lacks the find-or-create
// feature, so the calls must throw.
const QString uri = QStringLiteral("/data/People/Figure/Base.vxe#base");
}

class SceneIDs : public ContentSchemaTest
{
protected:
    // Both tables must be listed: several tests expect no scene id at the start, and SetUp inserts
    // the same two base names again for every test.
    QStringList tablesToEmpty() const override { return {"tblCompatibilityBase", "tblSceneID"}; }

    void SetUp() override
    {
        ContentSchemaTest::SetUp();
        // GoogleTest returns here even when the base class skipped or failed, so this has to be
        // asked. Without the return, newBase would go on to insert into a schema that may not be
        // there.
        if (IsSkipped() || HasFatalFailure())
            return;
        figure = newBase(QStringLiteral("Figure"));
        prop = newBase(QStringLiteral("Prop"));
    }

    // Stores a base directly below the tree's root. A fatal assertion is only allowed in a
    // function returning void, so a failed insert is reported with EXPECT_TRUE and the base, then
    // without a row, is still returned.
    static VkCMSSharedPointer<VkDBCompatibilityBaseTable> newBase(const QString& name)
    {
        const VkCMSSharedPointer<VkDBCompatibilityBaseTable> root = treeRoot<VkDBCompatibilityBaseTable>();
        VkCMSSharedPointer<VkDBCompatibilityBaseTable> base(new VkDBCompatibilityBaseTable);
        base->setCompatibilityBase(name);
        base->setCompatibilityBaseParent(root.data());
        EXPECT_TRUE(base->insert()) << "could not store the base " << name.toStdString();
        return base;
    }

    // "asset URI/base id/vendor flag" of every stored scene id.
    static QStringList storedSceneIDs()
    {
        // The server writes a boolean as t or f here, and concat_ws leaves out nulls, so a scene
        // id without a base would show up as two parts instead of three.
        return sql(QStringLiteral("SELECT concat_ws('/', \"fldAssetUri\", \"fldCompatibilityBase\", \"fldIsVendor\") "
                                  "FROM \"tblSceneID\" ORDER BY 1;"));
    }
    // Builds the text that storedSceneIDs reads for one row: a base with id 7 and the vendor flag
    // set gives the URI followed by "/7/t".
    static QString stored(const QString& assetUri, const VkCMSSharedPointer<VkDBCompatibilityBaseTable>& base,
                          bool isVendor)
    {
        return QStringLiteral("%1/%2/%3").arg(assetUri).arg(base->getRowID()).arg(isVendor ? "t" : "f");
    }

    // Two stored bases with different ids, so that replacing one by the other shows in the stored
    // text.
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> figure;
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> prop;
};

// Takes one URI through its whole life. A null base is the request to clear, and it succeeds
// whether or not there is a scene id to remove.
TEST_F(SceneIDs, SetReplaceAndClearKeepOneSceneIDPerUri)
{
    EXPECT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, nullptr, true));
    EXPECT_TRUE(storedSceneIDs().isEmpty()) << "clearing an unknown URI wrote";

    EXPECT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, figure.data(), true));
    EXPECT_EQ(storedSceneIDs(), QStringList{stored(uri, figure, true)});

    // Another spelling of the URI names the same scene id; base and flag are replaced.
    EXPECT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri.toUpper(), prop.data(), false));
    // The whole table is compared, so a second row for the upper-case spelling would fail here.
    // The URI keeps the spelling it was first stored with; the one given later only serves to find
    // the row.
    EXPECT_EQ(storedSceneIDs(), QStringList{stored(uri, prop, false)});

    EXPECT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri.toLower(), nullptr, false));
    EXPECT_TRUE(storedSceneIDs().isEmpty());
    EXPECT_TRUE(VkDBSceneIDTable::findCompatibilityBase(db(), uri).isNull());
    EXPECT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
}

// A host passes its own base objects, which no shared pointer need hold: the scene id links
// a copy, so the caller's object is neither freed in the call nor left referenced.
TEST_F(SceneIDs, ABaseTheCallerHoldsOnTheStackOrMadeWithNewStaysTheCallers)
{
    // Gives both entry points one shape, so the loop below can put them through the same steps.
    // The manager's call takes no database argument.
    typedef std::function<bool(const QString&, VkDBCompatibilityBaseTable*)> Set;
    const struct
    {
        const char* what;
        Set set;
    } entries[] = {
        {"the table",
         [](const QString& asset, VkDBCompatibilityBaseTable* base) {
             return VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), asset, base, true);
         }},
        {"the manager",
         [](const QString& asset, VkDBCompatibilityBaseTable* base) {
             return VkCMSConnectorMgr::setCompatibilityBase(asset, base, true);
         }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.what);
        // Each entry works on a URI of its own, ending in "/the table" or "/the manager", so rows
        // left by the first round cannot satisfy the checks of the second.
        const QString asset = uri + QLatin1Char('/') + QLatin1String(entry.what);
        {
            // Only the database and the row id are filled in, which is enough to link to the
            // stored figure. Were a shared pointer to take and drop the only reference on this
            // object, it would delete a stack variable.
            VkDBCompatibilityBaseTable onStack;
            onStack.setDB(db());
            onStack.setRowID(figure->getRowID());
            ASSERT_TRUE(entry.set(asset, &onStack)) << "a new scene id";
            // The first call inserts the row and this one meets it already stored, so both ways of
            // linking the base are covered.
            ASSERT_TRUE(entry.set(asset, &onStack)) << "the same scene id again";
            EXPECT_EQ(onStack.getRefCount(), 0) << "the scene id kept a reference on the caller's base";
        }
        VkDBCompatibilityBaseTable* made = new VkDBCompatibilityBaseTable;
        made->setDB(db());
        made->setRowID(prop->getRowID());
        // The name is set only to be read back after the call, as a sign that the object is still
        // alive.
        made->setCompatibilityBase(QStringLiteral("Prop"));
        EXPECT_TRUE(entry.set(asset, made));
        EXPECT_EQ(made->getCompatibilityBase(), QStringLiteral("Prop")) << "the caller's base was freed";
        EXPECT_EQ(made->getRefCount(), 0);
        // Deleting by hand is right only while the count is 0, which the line above has checked.
        delete made;
        // The third call replaced figure by prop in the same row. The table also holds the row of
        // the other entry by the second round, so the list is searched, not compared as a whole.
        EXPECT_TRUE(storedSceneIDs().contains(stored(asset, prop, true))) << storedSceneIDs().join(' ').toStdString();
    }
}

// A scene id row stores no more than the id of its base. The answer must therefore be read from
// the base's own row, with its name and its parent link filled in.
TEST_F(SceneIDs, FindCompatibilityBaseAnswersTheBaseWithItsColumnsRead)
{
    EXPECT_TRUE(VkDBSceneIDTable::findCompatibilityBase(db(), uri).isNull()) << "before any scene id";
    ASSERT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, figure.data(), false));

    const VkCMSSharedPointer<VkDBCompatibilityBaseTable> found
        = VkDBSceneIDTable::findCompatibilityBase(db(), uri.toUpper());
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(found->getRowID(), figure->getRowID());
    EXPECT_EQ(found->getCompatibilityBase(), QStringLiteral("Figure"));
    ASSERT_NE(found->getCompatibilityBaseParent(), nullptr);
    EXPECT_EQ(found->getCompatibilityBaseParent()->getRowID(), 1);

    // The temporary shared pointer lives until the end of the full expression, so the row passed
    // as prototype is still there while findExisting runs and is freed afterwards.
    const VkDBObjectList existing = VkDBSceneIDTable::findExisting(VkCMSSharedPointer<VkDBSceneIDTable>(
                                                                       new VkDBSceneIDTable).data(),
                                                                   db(), uri.toLower());
    ASSERT_EQ(existing.size(), 1);
    VkDBSceneIDTable* sceneID = tableCast<VkDBSceneIDTable>(existing.first());
    ASSERT_NE(sceneID, nullptr);
    EXPECT_EQ(sceneID->getAssetUri(), uri) << "the stored spelling";
}

// Two URIs hang on figure and one on prop. Removing figure must take the first two with it and
// leave the third.
TEST_F(SceneIDs, DeletingABaseDeletesItsSceneIDs)
{
    const QString other = QStringLiteral("/data/Props/Chair.vxe#chair");
    ASSERT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, figure.data(), true));
    ASSERT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), other, figure.data(), false));
    ASSERT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), QStringLiteral("/prop"), prop.data(), false));

    QStringList uris;
    for (const VkDBObjectBasePtr& row : VkDBSceneIDTable::findSceneIDsForCompatibilityBase(figure.data()))
        uris << tableCast<VkDBSceneIDTable>(row)->getAssetUri();
    // The order of the rows found is not part of what is promised, so the URIs are sorted before
    // they are compared.
    uris.sort();
    EXPECT_EQ(uris, (QStringList{uri, other}));

    ASSERT_TRUE(figure->removeObj());
    EXPECT_TRUE(VkDBSceneIDTable::findSceneIDsForCompatibilityBase(figure.data()).isEmpty());
    EXPECT_EQ(storedSceneIDs(), QStringList{stored(QStringLiteral("/prop"), prop, false)});
    EXPECT_TRUE(VkDBSceneIDTable::findCompatibilityBase(db(), uri).isNull());
}

TEST_F(SceneIDs, SceneIDsOfNoBaseOrABaseWithoutDatabaseAreNone)
{
    // With a scene id stored for figure, the empty answer for withoutDatabase, which carries the
    // same row id, can only come from its missing database.
    ASSERT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, figure.data(), true));
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> withoutDatabase(new VkDBCompatibilityBaseTable);
    withoutDatabase->setRowID(figure->getRowID());
    // A new row has a database without being given one, as the insert in newBase relies on, so it
    // has to be taken away explicitly.
    withoutDatabase->setDB(nullptr);
    EXPECT_TRUE(VkDBSceneIDTable::findSceneIDsForCompatibilityBase(nullptr).isEmpty());
    EXPECT_TRUE(VkDBSceneIDTable::findSceneIDsForCompatibilityBase(withoutDatabase.data()).isEmpty());
    EXPECT_TRUE(VkDBSceneIDTable::findSceneIDsForCompatibilityBase(prop.data()).isEmpty());
}

// The first half shows that a failed call inserts nothing, the second that it leaves an existing
// scene id with its old base and flag.
TEST_F(SceneIDs, FailedWritesAnswerFalseAndLeaveTheStoredSceneID)
{
    // A base that is not stored would be written as no base at all.
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> unstored(new VkDBCompatibilityBaseTable);
    EXPECT_FALSE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, unstored.data(), true));
    EXPECT_FALSE(VkDBSceneIDTable::setSceneIDCompatibilityBase(nullptr, uri, figure.data(), true));
    // A base row that is gone from its table.
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> gone(new VkDBCompatibilityBaseTable);
    // Far beyond the ids handed out so far, prop being the last base inserted, so the id is set
    // but no row answers to it.
    gone->setRowID(prop->getRowID() + 1000);
    EXPECT_FALSE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, gone.data(), true));
    EXPECT_TRUE(storedSceneIDs().isEmpty());

    ASSERT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, figure.data(), true));
    EXPECT_FALSE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, gone.data(), false));
    // The lock below is held by this same test, so a write without a time limit would wait for it
    // forever.
    setLockTimeout(100);
    {
        // ACCESS EXCLUSIVE blocks reading as well as writing. The lock must end with this block,
        // before storedSceneIDs reads the table.
        TestTableLock lock(shared->serverDatabase().url(), QStringLiteral("tblSceneID"),
                           QStringLiteral("ACCESS EXCLUSIVE"));
        EXPECT_FALSE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, prop.data(), false));
    }
    setLockTimeout(0);
    EXPECT_EQ(storedSceneIDs(), QStringList{stored(uri, figure, true)});
}

// Only the base table is locked, so the scene id itself stays readable and names a base. A row
// holding nothing but that id would look like a real answer, hence null is expected.
TEST_F(SceneIDs, UnreadableBaseIsNoAnswer)
{
    ASSERT_TRUE(VkDBSceneIDTable::setSceneIDCompatibilityBase(db(), uri, figure.data(), true));
    setLockTimeout(100);
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> found;
    {
        TestTableLock lock(shared->serverDatabase().url(), QStringLiteral("tblCompatibilityBase"),
                           QStringLiteral("ACCESS EXCLUSIVE"));
        found = VkDBSceneIDTable::findCompatibilityBase(db(), uri);
    }
    setLockTimeout(0);
    EXPECT_TRUE(found.isNull()) << "a base that could not be fetched came back";
}

TEST(SceneIDsWithoutFindOrCreate, LookUpsThrowInvalidArgument)
{
    RecordingDatabase db;
    VkCMSSharedPointer<VkDBCompatibilityBaseTable> base(new VkDBCompatibilityBaseTable);
    // A base without an id is turned down with false, as tested above. With one, that check cannot
    // get in the way of the exception expected here.
    base->setRowID(12);
    // ADD_FAILURE is reached only if the call returns. An exception of another type is not caught
    // here and fails the test in GoogleTest's own handler.
    const auto expectThrow = [](const std::function<void()>& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << ": no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Database doesn't support FindOrCreate extension") << what;
        }
    };
    expectThrow([&] { VkDBSceneIDTable::findCompatibilityBase(&db, uri); }, "findCompatibilityBase");
    expectThrow([&] { VkDBSceneIDTable::setSceneIDCompatibilityBase(&db, uri, base.data(), true); },
                "setSceneIDCompatibilityBase");
    // The feature has to be checked before the database is used: no call at all may have been
    // recorded.
    EXPECT_TRUE(db.calls.isEmpty()) << db.calls.join(QLatin1Char(',')).toStdString();
}
