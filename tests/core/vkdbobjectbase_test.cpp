/*
 * Tests the row base class against a database double that records calls as text, such as
 * update(4), and fails those a test names. Whole call sequences are compared, so both the order of
 * calls and the absence of a call are checked. List writes go to the database in one call when it
 * offers the bulk feature, and otherwise row by row under a transaction guard whose steps appear
 * in the query object's own list. Path helpers are tested as plain input and output tables. The
 * static forwarders depend on a global connector manager, which one test creates inside a block
 * and the others need to be absent.
 */
#include "qtprinters.h"
#include "recordingdatabase.h"
#include "testrows.h"
#include "vkcmsconnectormgr.h"

#include <gtest/gtest.h>

namespace
{
typedef VkCMSSharedPointer<VkDBTestAllKindsTable> AllKindsPtr;

// Gives a row that is still changed and unfetched, because setting an id does not mark it as
// stored; tests that need the clean state call setToStateUnChanged() themselves. Id 0 stands for a
// row without a record yet. The database must outlive the row's use of it, so tests declare it
// first.
AllKindsPtr rowWithID(RecordingDatabase* db, qint64 id)
{
    AllKindsPtr row(new VkDBTestAllKindsTable);
    row->setDB(db);
    row->setRowID(id);
    return row;
}

// Wrapping the same rows in a second pointer type works because the count lives in the row itself.
// The list then shares ownership, and rows made in the argument survive after that temporary list
// is gone.
VkDBObjectList listOf(const QList<AllKindsPtr>& rows)
{
    VkDBObjectList list;
    for (const AllKindsPtr& row : rows)
        list << VkDBObjectBasePtr(row.data());
    return list;
}
} // namespace

TEST(DBObjectBase, NewRowIsChangedUnfetchedAndUnstored)
{
    VkDBTestAllKindsTable row;
    EXPECT_EQ(row.getRowID(), 0);
    EXPECT_TRUE(row.getIsDirty());
    EXPECT_FALSE(row.getWasFetched());
    EXPECT_EQ(row.getDB(), nullptr) << "no connector manager, so no database";
    EXPECT_EQ(row.getTableName(), QStringLiteral("tblTestAllKinds"));
    EXPECT_EQ(row.getRowIDName(), QStringLiteral("RecID"));
    EXPECT_EQ(row.tableID(), 102);
    EXPECT_EQ(row.sequenceStart(), 1);
}

TEST(DBObjectBase, RowIDChangesFlagsOnlyWhenItDiffers)
{
    VkDBTestAllKindsTable row;
    row.setRowID(5);
    // A new row already reads as changed and unfetched, so the flags are first put into the
    // opposite state. Otherwise the checks after the second id could not show that setRowID() did
    // anything.
    row.setToStateUnChanged();
    row.setRowID(5);
    EXPECT_FALSE(row.getIsDirty());
    EXPECT_TRUE(row.getWasFetched());
    row.setRowID(6);
    EXPECT_TRUE(row.getIsDirty());
    EXPECT_FALSE(row.getWasFetched());
}

TEST(DBObjectBase, CloneCarriesIdAndDatabaseButNotValues)
{
    RecordingDatabase db;
    AllKindsPtr row = rowWithID(&db, 7);
    // The source needs a value of its own, or the empty field read from the copy would prove
    // nothing.
    row->data()->title.value = QStringLiteral("kept at home");
    row->setToStateUnChanged();

    // The pointer takes the new row over at once and deletes it at the end of the test.
    VkDBObjectBasePtr copy(row->clone());
    EXPECT_EQ(copy->getRowID(), 7);
    EXPECT_EQ(copy->getDB(), &db);
    EXPECT_TRUE(copy->getIsDirty());
    EXPECT_FALSE(copy->getWasFetched());
    EXPECT_EQ(copy->getFieldValue(0).toString(), QString());
}

TEST(DBObjectBase, ColumnLookUpByPositionNameAndLinkedTable)
{
    VkDBTestAllKindsTable row;
    // Valid positions run from 0 to count - 1, here 0 to 11. The lookups below try the neighbours
    // on both sides, -1 and 12, which answer null or an invalid value.
    const int count = row.getColumnInfo().size();
    EXPECT_EQ(count, 12);
    EXPECT_EQ(row.getColumn(-1), nullptr);
    EXPECT_EQ(row.getColumn(count), nullptr);
    EXPECT_FALSE(row.getFieldValue(count).isValid());

    int index = -1;
    EXPECT_EQ(row.findColumn(QStringLiteral("fldCount"), &index), &row.data()->count);
    EXPECT_EQ(index, 3);
    // Resets the 3 left by the successful lookup, so that an index written by a failed one would
    // be noticed.
    index = -1;
    EXPECT_EQ(row.findColumn(QStringLiteral("fldcount"), &index), nullptr) << "names compare exactly";
    EXPECT_EQ(index, -1) << "the index is untouched when nothing is found";

    EXPECT_EQ(row.findLinkColumn(QStringLiteral("tblTestTarget"), &index), &row.data()->target);
    EXPECT_EQ(index, 9) << "only the object link reports its table, the id link never does";
    index = -1;
    EXPECT_EQ(row.findLinkColumn(QString(), &index), nullptr)
        << "an empty table name must not match a value or id-link column";
    EXPECT_EQ(index, -1);
}

TEST(DBObjectBase, IndexesForLinksAndIndexedColumnsButNotUniqueOrComputed)
{
    VkDBTestAllKindsTable row;
    // Collects the names in the order they are reported, so the comparison after the loop also
    // catches a missing, additional or moved index.
    QStringList names;
    for (const VkDBIndex& index : row.getIndexes()) {
        names << index.name;
        // Must stop the test on failure, because first() may not be called on an empty list.
        ASSERT_EQ(index.parts.size(), 1);
        EXPECT_FALSE(index.parts.first().ascending);
        EXPECT_TRUE(index.parts.first().tableName.isEmpty());
        EXPECT_FALSE(index.isExpression);
    }
    // Names are built from the class name, "_on_" and the column name. Both kinds of link get an
    // index, the object link and the id link.
    EXPECT_EQ(names, QStringList({QStringLiteral("VkDBTestAllKindsTable_on_fldTitle"),
                                  QStringLiteral("VkDBTestAllKindsTable_on_fldTarget"),
                                  QStringLiteral("VkDBTestAllKindsTable_on_fldTargetID")}));
}

TEST(DBObjectBase, RowOperationsNeedADatabase)
{
    VkDBTestAllKindsTable row;
    EXPECT_FALSE(row.insert());
    EXPECT_FALSE(row.fetch());
    // insert() was tried with id 0 and the calls below get a non-zero id, which is what each of
    // them requires. The missing database is then the only reason left for the refusals.
    row.setRowID(3);
    EXPECT_FALSE(row.update());
    EXPECT_FALSE(row.insertDirect());
    EXPECT_FALSE(row.removeObj());
    // Even an empty list fails here, although the same call succeeds once a database with a query
    // object is set.
    EXPECT_FALSE(row.updateList({}));
    EXPECT_FALSE(row.insertList({}, false));
}

TEST(DBObjectBase, RowOperationsCheckTheRowIDBeforeCallingTheDatabase)
{
    RecordingDatabase db;
    // The two rows cover both sides of the rule: insert() accepts only id 0, since the database
    // assigns the id, while update(), insertDirect() and removeObj() need an id that is not 0.
    AllKindsPtr stored = rowWithID(&db, 3);
    AllKindsPtr fresh = rowWithID(&db, 0);

    EXPECT_FALSE(stored->insert());
    EXPECT_FALSE(fresh->update());
    EXPECT_FALSE(fresh->insertDirect());
    EXPECT_FALSE(fresh->removeObj());
    EXPECT_TRUE(db.calls.isEmpty()) << db.calls.join(QLatin1Char(',')).toStdString();
}

TEST(DBObjectBase, SuccessfulWritesMarkTheRowUnchanged)
{
    RecordingDatabase db;
    AllKindsPtr fresh = rowWithID(&db, 0);
    // The call is recorded as insert(0) and the row has id 100 afterwards, so the log shows the id
    // as it was when the database was called.
    ASSERT_TRUE(fresh->insert());
    EXPECT_EQ(fresh->getRowID(), 100) << "the database stores the new id";
    EXPECT_FALSE(fresh->getIsDirty());
    EXPECT_TRUE(fresh->getWasFetched());

    AllKindsPtr failing = rowWithID(&db, 4);
    // A bare operation name makes that operation fail for whichever row comes; a name with an id,
    // as in update(3), picks out one row.
    db.failing << QStringLiteral("update");
    EXPECT_FALSE(failing->update());
    EXPECT_TRUE(failing->getIsDirty()) << "a failed write leaves the row changed";

    AllKindsPtr removed = rowWithID(&db, 8);
    // Starts from the clean state, so a removal that marked the row as changed would be visible.
    removed->setToStateUnChanged();
    EXPECT_TRUE(removed->removeObj());
    EXPECT_EQ(removed->getRowID(), 8) << "removal leaves the id and flags alone";
    EXPECT_FALSE(removed->getIsDirty());
    EXPECT_EQ(db.calls, QStringList({QStringLiteral("insert(0)"), QStringLiteral("update(4)"),
                                     QStringLiteral("deleteObject(8)")}));
}

TEST(DBObjectBase, ListWritesUseTheBulkFeatureWhenOffered)
{
    RecordingDatabase db;
    db.features << IVkObjectDatabase::BulkWriteExtension;
    AllKindsPtr owner = rowWithID(&db, 1);
    // One id is set and the other is 0, so row by row either kind of write would refuse one of
    // them. The bulk path passes the list on without those checks, and all three calls succeed.
    const VkDBObjectList rows = listOf({rowWithID(&db, 2), rowWithID(&db, 0)});

    EXPECT_TRUE(owner->updateList(rows));
    EXPECT_TRUE(owner->insertList(rows, true));
    EXPECT_TRUE(owner->insertList(rows, false));
    EXPECT_EQ(db.calls, QStringList({QStringLiteral("updateAll[2]"), QStringLiteral("insertAll(direct)[2]"),
                                     QStringLiteral("insertAll[2]")}));
    // On the bulk path the row starts no transaction on the query object.
    EXPECT_TRUE(db.query->calls.isEmpty());
}

TEST(DBObjectBase, ListWritesWithoutBulkFeatureStopAtTheFirstFailureAndRollBack)
{
    RecordingDatabase db;
    AllKindsPtr owner = rowWithID(&db, 1);
    const VkDBObjectList rows = listOf({rowWithID(&db, 2), rowWithID(&db, 3), rowWithID(&db, 4)});
    // Fails the middle row of three, which separates the outcomes: row 2 is written, row 3 fails
    // and row 4 must not be tried.
    db.failing << QStringLiteral("update(3)");

    EXPECT_FALSE(owner->updateList(rows));
    EXPECT_EQ(db.calls, QStringList({QStringLiteral("update(2)"), QStringLiteral("update(3)")}));
    EXPECT_EQ(db.query->calls, QStringList({QStringLiteral("start"), QStringLiteral("rollback")}));

    // Both logs are emptied so that the second half is compared alone. The failure set above still
    // applies but names an update, so it does not disturb the inserts.
    db.calls.clear();
    db.query->calls.clear();
    EXPECT_FALSE(owner->insertList(listOf({rowWithID(&db, 0), rowWithID(&db, 9)}), false))
        << "insert() refuses a row that has an id, which ends the list";
    // Row 9 is refused inside insert() and leaves no entry; only the row before it reached the
    // database.
    EXPECT_EQ(db.calls, QStringList({QStringLiteral("insert(0)")}));
}

TEST(DBObjectBase, ListWritesWithoutBulkFeatureFailOnANullRowAndRollBack)
{
    RecordingDatabase db;
    AllKindsPtr owner = rowWithID(&db, 1);
    VkDBObjectList rows = listOf({rowWithID(&db, 2)});
    // The null row sits between two good ones. It is noticed only when the loop arrives there,
    // after update(2) has been sent, so the rollback is needed to take that write back.
    rows << VkDBObjectBasePtr() << listOf({rowWithID(&db, 4)});

    EXPECT_FALSE(owner->updateList(rows));
    EXPECT_EQ(db.calls, QStringList({QStringLiteral("update(2)")}));
    EXPECT_EQ(db.query->calls, QStringList({QStringLiteral("start"), QStringLiteral("rollback")}));

    for (const bool direct : {false, true}) {
        db.calls.clear();
        db.query->calls.clear();
        // With the null row in front, no insert is sent at all, yet start and rollback are still
        // recorded: the rows are looked at inside the transaction, not before it.
        VkDBObjectList inserts;
        inserts << VkDBObjectBasePtr() << listOf({rowWithID(&db, 0)});
        EXPECT_FALSE(owner->insertList(inserts, direct)) << "direct: " << direct;
        EXPECT_EQ(db.calls, QStringList()) << "direct: " << direct;
        EXPECT_EQ(db.query->calls, QStringList({QStringLiteral("start"), QStringLiteral("rollback")}))
            << "direct: " << direct;
    }
}

TEST(DBObjectBase, ListWritesWithoutBulkFeatureCommitAfterTheLastRow)
{
    RecordingDatabase db;
    AllKindsPtr owner = rowWithID(&db, 1);
    // The direct form writes rows under the ids they already carry, so 5 and 6 are accepted where
    // a plain insert() would refuse them.
    EXPECT_TRUE(owner->insertList(listOf({rowWithID(&db, 5), rowWithID(&db, 6)}), true));
    EXPECT_EQ(db.calls, QStringList({QStringLiteral("insertDirect(5)"), QStringLiteral("insertDirect(6)")}));
    EXPECT_EQ(db.query->calls, QStringList({QStringLiteral("start"), QStringLiteral("commit")}));

    EXPECT_TRUE(owner->updateList({})) << "an empty list answers the guard's commit";
    // Destroys the query object. With no rows to write, the result of the list call is that of the
    // commit alone, so it turns from true to false.
    db.query.reset();
    EXPECT_FALSE(owner->updateList({})) << "without a query object the commit fails";
}

TEST(TransactionHelper, RollsBackExactlyOnceUnlessCommitted)
{
    RecordingQuery query;
    {
        // The constructor starts the transaction and the destructor rolls it back. The inner block
        // ends the guard's life before the log is read.
        VkTransactionHelper guard(&query);
    }
    EXPECT_EQ(query.calls, QStringList({QStringLiteral("start"), QStringLiteral("rollback")}));

    query.calls.clear();
    {
        VkTransactionHelper guard(&query);
        // A successful commit disarms the destructor, so no rollback follows in the log.
        EXPECT_TRUE(guard.commit());
    }
    EXPECT_EQ(query.calls, QStringList({QStringLiteral("start"), QStringLiteral("commit")}));
}

TEST(TransactionHelper, DoesNothingWithoutALiveQueryObject)
{
    VkTransactionHelper none(nullptr);
    EXPECT_FALSE(none.commit());

    RecordingQuery query;
    {
        VkTransactionHelper guard(&query);
        // The guard has to notice that this object is gone. It then sends neither the commit nor
        // the rollback at the end of the block, and "start" remains the single entry.
        query.object.reset(); // the database closed under the guard
        EXPECT_FALSE(guard.commit());
    }
    EXPECT_EQ(query.calls, QStringList({QStringLiteral("start")}));
}

// ---- Path helpers ------------------------------------------------------------------

TEST(PathStatics, NormalizePath)
{
    struct Case
    {
        const char* path;
        // Governs the leading slash only; a trailing one goes either way. Backslashes become
        // slashes and runs shrink to one, so "//a//b//" gives "a/b" with the flag and "/a/b"
        // without it. In " /a/ " the blanks shield both slashes: they are trimmed, but the slashes
        // next to them stay.
        bool removeLeadingSlash;
        const char* expected;
    } cases[] = {
        {"C:\\a\\\\b\\", false, "C:/a/b"},
        {"//a//b//", true, "a/b"},
        {"//a//b//", false, "/a/b"},
        {" /a/ ", true, "/a/"},
        {"", true, ""},
        {"/", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VkDBObjectBase::normalizePath(QString::fromUtf8(c.path), c.removeLeadingSlash),
                  QString::fromUtf8(c.expected))
            << "path '" << c.path << "'";
}

// Found by fuzzing the path statics: a lone surrogate, which a host can hand over, kept the
// slash runs and backslashes of the whole path.
TEST(PathStatics, NormalizePathCollapsesSlashesBesideALoneSurrogate)
{
    // Built from a single QChar because the char tables used elsewhere hold UTF-8 text, which
    // cannot carry half of a surrogate pair.
    const QString loneSurrogate(QChar(0xda2f));
    EXPECT_EQ(VkDBObjectBase::normalizePath(QStringLiteral("//") + loneSurrogate, false), QStringLiteral("/") + loneSurrogate);
    // The path has no leading slash to remove, so the flag changes nothing here. Each run becomes
    // one slash and the trailing run disappears.
    EXPECT_EQ(VkDBObjectBase::normalizePath(QStringLiteral("a\\\\b//") + loneSurrogate + QStringLiteral("//"), true),
              QStringLiteral("a/b/") + loneSurrogate);
}

TEST(PathStatics, FileNameParts)
{
    // The helpers share one signature, so a single table can hold them all. The name is stored
    // beside the pointer to give a readable failure message.
    typedef QString (*Function)(const QString&);
    // Both slash kinds separate folders. The extension is whatever follows the last dot of the
    // last part, in lower case: C.TXT gives txt, while a.b/c gives nothing because its dot belongs
    // to the folder. The base name is cut at the same dot, so c.tar.gz leaves c.tar and .hidden,
    // being all extension, leaves an empty name.
    struct Case
    {
        const char* function;
        Function call;
        const char* path;
        const char* expected;
    } cases[] = {
        {"getFilePath", &VkDBObjectBase::getFilePath, "a/b/c.txt", "a/b"},
        {"getFilePath", &VkDBObjectBase::getFilePath, "c.txt", ""},
        {"getFilePath", &VkDBObjectBase::getFilePath, "a\\b.txt", "a"},
        {"getFilePath", &VkDBObjectBase::getFilePath, "", ""},
        {"getShortFileName", &VkDBObjectBase::getShortFileName, "a/b/c.txt", "c.txt"},
        {"getShortFileName", &VkDBObjectBase::getShortFileName, "c.txt", "c.txt"},
        {"getShortFileName", &VkDBObjectBase::getShortFileName, "a/", ""},
        {"getShortFileName", &VkDBObjectBase::getShortFileName, "a\\b.txt", "b.txt"},
        {"getFileExtension", &VkDBObjectBase::getFileExtension, "a/b/C.TXT", "txt"},
        {"getFileExtension", &VkDBObjectBase::getFileExtension, "a.b/c", ""},
        {"getFileExtension", &VkDBObjectBase::getFileExtension, ".hidden", "hidden"},
        {"getFileExtension", &VkDBObjectBase::getFileExtension, "a/b.", ""},
        {"getFileExtension", &VkDBObjectBase::getFileExtension, "a.b\\c", ""},
        {"getBaseFileName", &VkDBObjectBase::getBaseFileName, "a/b/c.tar.gz", "c.tar"},
        {"getBaseFileName", &VkDBObjectBase::getBaseFileName, "a/.hidden", ""},
        {"getBaseFileName", &VkDBObjectBase::getBaseFileName, "a/readme", "readme"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected))
            << c.function << "('" << c.path << "')";
}

TEST(PathStatics, ScriptExtensionsAndShortestString)
{
    // Case is ignored but the text must come without its dot, which is the form getFileExtension()
    // returns.
    EXPECT_TRUE(VkDBObjectBase::isScriptExtension(QStringLiteral("VXA")));
    EXPECT_TRUE(VkDBObjectBase::isScriptExtension(QStringLiteral("vx")));
    EXPECT_FALSE(VkDBObjectBase::isScriptExtension(QStringLiteral(".vxa")));
    EXPECT_FALSE(VkDBObjectBase::isScriptExtension(QStringLiteral("vxz")));

    // "de" and "fg" are equally short; on a tie the earlier entry wins.
    EXPECT_EQ(shortestString({QStringLiteral("abc"), QStringLiteral("de"), QStringLiteral("fg")}),
              QStringLiteral("de"));
    EXPECT_EQ(shortestString({}), QString());
    EXPECT_EQ(VkDBObjectBase::getCategoriesID().toString(), QStringLiteral("Categories"));
}

// ---- Forwarders --------------------------------------------------------------------

namespace
{
// Records what the connector passes to the host.
class RecordingHelper : public IVkCMSAppHelper
{
public:
    // Records just the first element, so the path must not be empty; {"Categories", 12} is logged
    // as "category Categories".
    void emitCategoryChanged(QVariantList idPath) override { calls << QStringLiteral("category ") + idPath.first().toString(); }
    QStringList getRelativePaths(const QString& absolutePath, bool) override
    {
        calls << QStringLiteral("relative ") + absolutePath;
        // The shortest path stands in the middle, so code that simply took the first or last entry
        // would not pass.
        return {QStringLiteral("people/figure.vxe"), QStringLiteral("figure.vxe"), QStringLiteral("abc/figure.vxe")};
    }
    QString getAbsolutePath(const QString& relativePath, bool, const QString& perferredPath) override
    {
        calls << QStringLiteral("absolute ") + relativePath + QLatin1Char('|') + perferredPath;
        return QStringLiteral("/content/") + relativePath;
    }
    void log(const QString& message) override { calls << QStringLiteral("log ") + message; }
    void connectorMgrDestroyed() override { calls << QStringLiteral("destroyed"); }

    // One list serves all callbacks, so the order between different kinds of call can be checked
    // too.
    QStringList calls;
};
} // namespace

TEST(ForwardingStatics, AnswerEmptyWithoutAConnectorManager)
{
    // A manager still alive from elsewhere would answer the calls below, so the test stops at once
    // if there is one.
    ASSERT_EQ(vkCMSConnectorMgr, nullptr);
    VkDBObjectBase::log(QStringLiteral("goes nowhere"));
    VkDBObjectBase::emitCategoryChanged({QStringLiteral("Categories")});
    EXPECT_EQ(VkDBObjectBase::getObjectDatabase(), nullptr);
    EXPECT_EQ(VkDBObjectBase::getAbsolutePath(QStringLiteral("a"), false, QString()), QString());
    EXPECT_TRUE(VkDBObjectBase::getRelativePaths(QStringLiteral("/a"), false).isEmpty());
    EXPECT_EQ(VkDBObjectBase::getRelativePath(QStringLiteral("/a"), false), QString());
    EXPECT_TRUE(VkDBObjectBase::getTypes().isEmpty());
    // Lookups that return an id answer 0 when there is nobody to ask, while text and list lookups
    // answer empty.
    EXPECT_EQ(VkDBObjectBase::findTypeID(QStringLiteral("Figure"), true, false), 0);
    EXPECT_EQ(VkDBObjectBase::findBasePathID(QStringLiteral("/content"), true), 0);
    EXPECT_EQ(VkDBObjectBase::getBasePath(1), QString());
    EXPECT_EQ(VkDBObjectBase::getStoreUrl(QStringLiteral("store")), QString());
    EXPECT_EQ(VkDBObjectBase::getStoreToken(QStringLiteral("store")), QString());
}

TEST(ForwardingStatics, ReachTheHostThroughTheConnectorManager)
{
    // Database and helper are declared outside the block because the manager calls the helper once
    // more from its own end, so both must live longer than it does.
    RecordingDatabase db;
    RecordingHelper helper;
    {
        VkCMSConnectorMgr manager(&helper, &db, false);
        // Creating the manager sets the global pointer and its end clears it again, which keeps it
        // from leaking into other tests.
        ASSERT_EQ(vkCMSConnectorMgr, &manager);
        EXPECT_EQ(VkDBObjectBase::getObjectDatabase(), &db);
        EXPECT_EQ(VkDBTestTargetTable().getDB(), &db) << "a new row takes the manager's database";

        VkDBObjectBase::log(QStringLiteral("hello"));
        // Of the three candidates the helper offers, the forwarder picks the shortest.
        EXPECT_EQ(VkDBObjectBase::getRelativePath(QStringLiteral("/content/figure.vxe"), false),
                  QStringLiteral("figure.vxe"));
        EXPECT_EQ(VkDBObjectBase::getAbsolutePath(QStringLiteral("a.vxe"), true, QStringLiteral("/pref")),
                  QStringLiteral("/content/a.vxe"));
        VkDBObjectBase::emitCategoryChanged({QStringLiteral("Categories"), 12});
    }
    EXPECT_EQ(vkCMSConnectorMgr, nullptr);
    // Read after the block so that the final "destroyed" is included. Asking for the database
    // leaves no entry, since the manager answers that without the helper.
    EXPECT_EQ(helper.calls, QStringList({QStringLiteral("log hello"), QStringLiteral("relative /content/figure.vxe"),
                                         QStringLiteral("absolute a.vxe|/pref"), QStringLiteral("category Categories"),
                                         QStringLiteral("destroyed")}));
}
