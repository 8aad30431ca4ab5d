/*
 * Runs the row operations of a database object against a real PostgreSQL server and compares three
 * views of the result: the rows as plain SQL reads them, the state of the row object (id and
 * changed flag), and the captured log. The suite creates its database once and puts a trigger on
 * the note table that turns certain texts into failures; before a test the fixture deletes what
 * earlier ones left and clears the log. The tests then build rows with the small helpers, call one
 * operation through db(), and end by asking loggedFirstLines(), which also checks that log and
 * host agree. Operations with a second implementation in the interface run through both, which
 * must give equal results. The tests share one connection, so a changed setting, an added trigger
 * or a deleted default row has to be put back by the test itself.
 */
#include "vkpostgresqlobjectdatabase.h"

#include "testrows.h"
#include "testserver.h"
#include "testtreerows.h"
#include "vkdbcriteria.h"

#include <QDateTime>
#include <QUuid>

#include <gtest/gtest.h>

#include <pqxx/nontransaction>

#include <functional>
#include <memory>

// The row operations: each one's effect on the server and on the row object, and the
// message each failure logs. One database of the shared server serves every test here.

namespace
{
// Failures on demand: a note "refused" cannot be written, one "locked" cannot be deleted,
// one "skipped" is silently not inserted and one "renumbered" is stored under another id.
const char* const noteGuard = R"SQL(
CREATE FUNCTION vkcontent.test_note_guard() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'DELETE' THEN
        IF OLD."fldText" = 'locked' THEN RAISE EXCEPTION 'refused by test'; END IF;
        RETURN OLD;
    END IF;
    IF NEW."fldText" = 'refused' THEN RAISE EXCEPTION 'refused by test'; END IF;
    IF NEW."fldText" = 'skipped' THEN RETURN NULL; END IF;
    IF NEW."fldText" = 'renumbered' THEN NEW."RecID" := NEW."RecID" + 1000; END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER test_note_guard BEFORE INSERT OR UPDATE OR DELETE ON vkcontent."tblTestNote"
    FOR EACH ROW EXECUTE FUNCTION vkcontent.test_note_guard();
SELECT 1;
)SQL";

// Every test starts from the default rows.
const char* const cleanUp = R"SQL(
UPDATE "tblTestNote" SET "fldText" = 'unlocked' WHERE "fldText" = 'locked';
DELETE FROM "tblTestNote" WHERE "RecID" <> 1;
DELETE FROM "tblTestAllKinds";
DELETE FROM "tblTestTarget";
DELETE FROM "tblTestWord";
DELETE FROM "tblTestFolder" WHERE "RecID" <> 1;
SELECT 1;
)SQL";

// Hands out a raw pointer that the caller has to take over, either in a unique_ptr or by putting
// it straight into a VkDBObjectList or VkDBObjectBasePtr. With id 0 setRowID() is not called, so
// the note counts as new.
VkDBTestNoteTable* newNote(const QString& text, qint64 id = 0)
{
    VkDBTestNoteTable* note = new VkDBTestNoteTable;
    note->data()->text.value = text;
    if (id != 0)
        note->setRowID(id);
    return note;
}

VkCMSSharedPointer<VkDBTestTargetTable> newTarget(const QString& name)
{
    VkCMSSharedPointer<VkDBTestTargetTable> target(new VkDBTestTargetTable);
    target->setName(name);
    return target;
}

// A null parent is allowed and makes a folder outside the tree below Root. Base 0 stands for "no
// base", as the find treats a missing base and 0 alike.
VkCMSSharedPointer<VkDBTestFolderTable> newFolder(const QString& name,
                                                  const VkCMSSharedPointer<VkDBTestFolderTable>& parent,
                                                  qint64 baseID = 0)
{
    VkCMSSharedPointer<VkDBTestFolderTable> folder(new VkDBTestFolderTable);
    folder->data()->name.value = name;
    folder->data()->parent.value = parent;
    folder->data()->baseID.value = baseID;
    return folder;
}

// Below Root a stored "People" counting 3 and a stored target "base": what the many-row finds
// meet. The rows they are asked for try case, a base and equal keys, in that order.
struct FindCase
{
    VkCMSSharedPointer<VkDBTestFolderTable> root;
    VkCMSSharedPointer<VkDBTestFolderTable> people;
    qint64 baseID = 0;

    // Builds new row objects on every call, so that a second round does not meet ids read in the
    // first. By index: 0 and 2 are the same key in two spellings, 1 and 5 match the stored
    // "People", 3 differs from it by its base alone, and 4 is new. The shared pointers made here
    // end with the statement; from then on the list's own pointers keep the rows alive.
    VkDBObjectList rowsToFind() const
    {
        return VkDBObjectList{newFolder(QStringLiteral("Anna"), root).data(),
                              newFolder(QStringLiteral("PEOPLE"), root).data(),
                              newFolder(QStringLiteral("anna"), root).data(),
                              newFolder(QStringLiteral("People"), root, baseID).data(),
                              newFolder(QStringLiteral("Bo"), root).data(),
                              newFolder(QStringLiteral("people"), root).data()};
    }
};

// Sorted, because the order in which a hierarchy comes back is not part of what the tests compare.
// A row of another type shows up as a text that no expected list contains, instead of a null
// dereference.
QStringList folderNames(const VkDBObjectList& rows)
{
    QStringList names;
    for (const VkDBObjectBasePtr& row : rows) {
        const VkDBTestFolderTable* folder = tableCast<VkDBTestFolderTable>(row);
        names << (folder ? folder->data()->name.value : QStringLiteral("<not a folder>"));
    }
    names.sort();
    return names;
}

std::string join(const QStringList& list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}
} // namespace

class RowOperations : public ::testing::Test
{
protected:
    // Runs once before the first test. The trigger is added only to a database that was set up; a
    // failure is not reported here but by SetUp(), which shows its message in the test that then
    // fails.
    static void SetUpTestSuite()
    {
        shared.reset(new TestObjectDatabase({new VkDBTestTargetTable, new VkDBTestAllKindsTable, new VkDBTestWordTable,
                                             new VkDBTestFolderTable, new VkDBTestNoteTable}));
        if (shared->setUpFailure().isEmpty())
            shared->sql(QString::fromUtf8(noteGuard));
    }

    static void TearDownTestSuite() { shared.reset(); }

    // The order matters: the server and the set-up are checked before db() is used, and the
    // connection before SQL is sent.
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(shared->setUpFailure().isEmpty()) << shared->setUpFailure().toStdString();
        ASSERT_NE(db().curDBConnection(), nullptr) << "an earlier test closed the shared object";
        // The script renames "locked" notes before it deletes, as the trigger refuses to delete
        // them and would stop the script there. Row 1 of notes and folders is kept but not created
        // again, so a test that deletes one must insert it itself. DELETE does not rewind the id
        // sequences, so new rows get ids that no test can know beforehand.
        sql(QString::fromUtf8(cleanUp));
        capture().clear();
    }

    static VkPostgreSQLObjectDatabase& db() { return shared->db(); }
    static TestLogCapture& capture() { return shared->capture(); }
    static QStringList sql(const QString& query) { return shared->sql(query); }

    // The first lines of what was logged, after checking that every log line has the
    // database's format and that the host got the same messages.
    static QStringList loggedFirstLines()
    {
        // loggedMessages() is compared by size with the raw log lines, so a line that did not
        // parse shows as a difference in the counts. The checks are EXPECTs: a mismatch fails the
        // test, yet the caller still gets its list to compare.
        const QStringList messages = capture().loggedMessages();
        EXPECT_EQ(messages.size(), capture().logLines().size()) << "a log line of another format\n" << capture().dump();
        EXPECT_EQ(messages, capture().hostMessages()) << "the host got other messages than the log\n"
                                                      << capture().dump();
        QStringList lines;
        // A server error can go on with DETAIL or CONTEXT lines below the message; comparing just
        // the first line keeps the expected texts short.
        for (const QString& message : messages)
            lines << firstLine(message);
        return lines;
    }

    // Stores the rows of a FindCase; its baseID stays 0 when they could not be stored.
    static FindCase storeFindCase()
    {
        // The members are filled step by step, so a failed insert returns a partly filled case.
        // Callers have to check baseID before they use it.
        FindCase stored;
        stored.root = VkCMSSharedPointer<VkDBTestFolderTable>(new VkDBTestFolderTable);
        // Root is one of the default rows and is not inserted here. An object that merely carries
        // its id is enough to serve as a parent.
        stored.root->setRowID(1);
        stored.people = newFolder(QStringLiteral("People"), stored.root);
        stored.people->data()->newCount.value = 3;
        VkCMSSharedPointer<VkDBTestTargetTable> base = newTarget(QStringLiteral("base"));
        // The base is inserted only if the folder was, and its id is taken only after both
        // succeeded. That is what makes a baseID other than 0 proof that both rows are stored.
        if (db().insert(stored.people.data()) && db().insert(base.data()))
            stored.baseID = base->getRowID();
        return stored;
    }

    // Changes the session of the very connection the database object works on, so the value stays
    // in force for later tests until it is set again; 0 switches the timeout off. A nontransaction
    // is used so that no rollback can undo the SET. It ends with this function, which it must, as
    // a pqxx connection carries one transaction object at a time.
    static void setLockTimeout(int milliseconds)
    {
        pqxx::nontransaction set(*db().curDBConnection());
        set.exec("SET lock_timeout TO " + std::to_string(milliseconds) + ";");
    }

    static std::unique_ptr<TestObjectDatabase> shared;
};

std::unique_ptr<TestObjectDatabase> RowOperations::shared;

// Takes values that a careless conversion would damage: letters outside ASCII, a line break,
// quotes, negative numbers and a time given in UTC.
TEST_F(RowOperations, InsertStoresEveryColumnKindAndFetchReadsItBack)
{
    VkCMSSharedPointer<VkDBTestTargetTable> target = newTarget(QStringLiteral("Linked"));
    ASSERT_TRUE(db().insert(target.data())) << capture().dump();

    VkDBTestAllKindsTable row;
    VkDBTestAllKindsTable::Data* data = row.data();
    data->title.value = QStringLiteral("Tïtle");
    data->notes.value = QStringLiteral("two\nlines, 'quoted'");
    data->flag.value = true;
    data->count.value = -7;
    data->small.value = -3;
    // 2 to the power of 40 is 1099511627776, which does not fit into 32 bits, so a conversion that
    // narrows the number anywhere on the way would change it.
    data->big.value = Q_INT64_C(1) << 40;
    data->guid.value = QUuid::createUuid();
    data->stamp.value = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    data->unique.value = QStringLiteral("only");
    // The same id travels two ways, once as a link to a row object and once as a plain number, and
    // both are checked after the fetch.
    data->target.value = target;
    data->targetID.value = target->getRowID();
    ASSERT_TRUE(db().insert(&row)) << capture().dump();
    EXPECT_GT(row.getRowID(), 0);
    EXPECT_FALSE(row.getIsDirty());
    EXPECT_TRUE(row.getWasFetched());
    // Read with plain SQL and not with fetch(), so that a mistake made alike in writing and in
    // reading cannot cancel itself out. The link column is expected to hold the target's id.
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldTitle\" || '|' || \"fldTarget\" FROM \"tblTestAllKinds\" "
                                 "WHERE \"RecID\" = %1;")
                      .arg(row.getRowID())),
              QStringList{QStringLiteral("Tïtle|%1").arg(target->getRowID())});

    // A second object that knows nothing but the id: whatever it holds after the fetch came from
    // the server.
    VkDBTestAllKindsTable loaded;
    loaded.setRowID(row.getRowID());
    ASSERT_TRUE(db().fetch(&loaded)) << capture().dump();
    const VkDBTestAllKindsTable::Data* back = loaded.data();
    EXPECT_EQ(back->title.value, data->title.value);
    EXPECT_EQ(back->notes.value, data->notes.value);
    EXPECT_EQ(back->flag.value, true);
    EXPECT_EQ(back->count.value, -7);
    EXPECT_EQ(back->small.value, -3);
    EXPECT_EQ(back->big.value, data->big.value);
    EXPECT_EQ(back->guid.value, data->guid.value);
    EXPECT_EQ(back->stamp.value, data->stamp.value) << back->stamp.value.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(back->unique.value, QStringLiteral("only"));
    // An ASSERT, because the next line dereferences the link.
    ASSERT_FALSE(back->target.value.isNull());
    EXPECT_EQ(back->target.value->getRowID(), target->getRowID());
    EXPECT_EQ(back->targetID.value, target->getRowID());
    EXPECT_FALSE(loaded.getIsDirty());
    EXPECT_TRUE(loaded.getWasFetched());
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

// insertDirect() takes the id from the row, where insert() lets the server give one. An id of 0
// therefore leaves nothing to store under, and the call answers false without a log line.
TEST_F(RowOperations, InsertDirectKeepsTheRowsOwnIdAndRefusesIdZeroUnlogged)
{
    std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("fixed"), 500));
    ASSERT_TRUE(db().insertDirect(note.get())) << capture().dump();
    EXPECT_EQ(note->getRowID(), 500);
    EXPECT_FALSE(note->getIsDirty());
    EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" = 500;"), QStringList{"fixed"});

    // The count afterwards shows that the refusal left no row behind under an id of the server's
    // choosing.
    std::unique_ptr<VkDBTestNoteTable> unnumbered(newNote(QStringLiteral("no id")));
    EXPECT_FALSE(db().insertDirect(unnumbered.get()));
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestNote\" WHERE \"fldText\" = 'no id';"), QStringList{"0"});
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

// For "skipped" the trigger returns NULL, so the server reports a successful INSERT of zero rows
// and no id comes back. insert() has to notice this by the missing id, and must leave the object
// new and changed. The same case inside insertAll() is logged, as the test of its failures shows.
TEST_F(RowOperations, InsertThatTheServerSkipsAnswersFalseUnlogged)
{
    std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("skipped")));
    EXPECT_FALSE(db().insert(note.get()));
    EXPECT_EQ(note->getRowID(), 0);
    EXPECT_TRUE(note->getIsDirty());
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

TEST_F(RowOperations, UpdateWritesTheRowAndFailsLoggedForARowThatIsGone)
{
    std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("before")));
    ASSERT_TRUE(db().insert(note.get())) << capture().dump();
    // The insert left the row unchanged, so markChanged() is what gives the later check a meaning:
    // it shows that update() itself cleared the flag.
    note->data()->text.value = QStringLiteral("after");
    note->markChanged();
    ASSERT_TRUE(db().update(note.get())) << capture().dump();
    EXPECT_FALSE(note->getIsDirty());
    EXPECT_EQ(
        sql(QStringLiteral("SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" = %1;").arg(note->getRowID())),
        QStringList{"after"});

    // A table with many columns beside the note table with its single text. Two columns of
    // different kinds change, and "wider 42" shows that each value reached its own column.
    VkDBTestAllKindsTable wide;
    wide.data()->unique.value = QStringLiteral("w");
    wide.data()->guid.value = QUuid::createUuid();
    ASSERT_TRUE(db().insert(&wide)) << capture().dump();
    wide.data()->count.value = 42;
    wide.data()->title.value = QStringLiteral("wider");
    ASSERT_TRUE(db().update(&wide)) << capture().dump();
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldTitle\" || ' ' || \"fldCount\" FROM \"tblTestAllKinds\" "
                                 "WHERE \"RecID\" = %1;")
                      .arg(wide.getRowID())),
              QStringList{"wider 42"});

    // Checked before the failing part starts, because the capture is not cleared in between and
    // the list expected at the end has exactly one entry.
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();

    // The row goes behind the object's back, which still carries its id. The UPDATE then matches
    // zero rows, and for SQL that is no error, so update() has to look at the number of rows
    // changed.
    sql(QStringLiteral("DELETE FROM \"tblTestNote\" WHERE \"RecID\" = %1; SELECT 1;").arg(note->getRowID()));
    note->data()->text.value = QStringLiteral("lost");
    note->markChanged();
    EXPECT_FALSE(db().update(note.get())) << "an update that matched no row answered true";
    EXPECT_TRUE(note->getIsDirty()) << "the row was marked as stored";
    // The message of a failed update starts with "db insert error". The text is compared as it
    // stands, so a change of the prefix has to be made here too.
    EXPECT_EQ(loggedFirstLines(),
              QStringList{QStringLiteral("db insert error: No row to update in tblTestNote with id: %1")
                              .arg(note->getRowID())})
        << capture().dump();
}

TEST_F(RowOperations, DeleteObjectRemovesTheRowAndLeavesItNew)
{
    std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("short-lived")));
    ASSERT_TRUE(db().insert(note.get())) << capture().dump();
    // Kept because deleteObject() sets the id back to 0. The id of the second insert must be
    // greater than this one, as the sequence goes on counting after a delete.
    const qint64 first = note->getRowID();
    ASSERT_TRUE(db().deleteObject(note.get())) << capture().dump();
    EXPECT_EQ(note->getRowID(), 0);
    EXPECT_TRUE(note->getIsDirty());
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestNote\" WHERE \"fldText\" = 'short-lived';"), QStringList{"0"});

    // With its id gone the object names no stored row, so a second delete answers false, and
    // without a log line. The object itself stays usable and can be inserted again.
    EXPECT_FALSE(db().deleteObject(note.get())) << "a row without id was deleted";
    ASSERT_TRUE(db().insert(note.get())) << capture().dump();
    EXPECT_GT(note->getRowID(), first);
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

TEST_F(RowOperations, ConditionWritesChangeExactlyTheRowsTheyName)
{
    for (const char* text : {"a", "b", "c"}) {
        std::unique_ptr<VkDBTestNoteTable> note(newNote(QString::fromLatin1(text)));
        ASSERT_TRUE(db().insert(note.get())) << capture().dump();
    }
    // This object stands for the table and not for a row: it tells the operations which table to
    // use. Its id matters just where the condition is empty.
    VkDBTestNoteTable table;
    VkDBCriteria isA;
    isA.equalVal(QStringLiteral("fldText"), QStringLiteral("a"));
    // The value is an SQL expression that goes into the statement as written, not a text to be
    // quoted. That is why the argument brings its own quotes and a doubled apostrophe: 'it''s a'
    // is stored as it's a.
    ASSERT_TRUE(db().updateByCriteria(QStringLiteral("fldText"), QStringLiteral("'it''s a'"), &table, isA))
        << capture().dump();
    VkDBCriteria isB;
    isB.equalVal(QStringLiteral("fldText"), QStringLiteral("b"));
    ASSERT_TRUE(db().deleteByCriteria(&table, isB)) << capture().dump();
    // Ordered by id, so the default row comes first, then the changed "a", then "c"; "b" is the
    // one deleted.
    EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" ORDER BY \"RecID\";"),
              (QStringList{"welcome", "it's a", "c"}));

    // Without a condition only the row with the table row's own id goes.
    table.setRowID(1);
    ASSERT_TRUE(db().deleteByCriteria(&table, VkDBCriteria())) << capture().dump();
    EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" ORDER BY \"RecID\";"), (QStringList{"it's a", "c"}));

    // deleteTableData() ignores the id the table object still carries and empties the table.
    ASSERT_TRUE(db().deleteTableData(&table)) << capture().dump();
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestNote\";"), QStringList{"0"});
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
    // Puts the default note back by hand. The clean-up before the next test spares row 1 but
    // cannot bring it back, and later tests rely on it.
    sql("INSERT INTO \"tblTestNote\" (\"RecID\", \"fldText\") VALUES (1, 'welcome'); SELECT 1;");
}

// The counted form of the condition update, as the database runs it and as the interface runs
// it for a database that cannot tell (counting first): the same rows changed, the same count,
// and a refused update answers false either way.
TEST_F(RowOperations, CountedConditionUpdateTellsHowManyRowsItChanged)
{
    // One signature for both forms, so that the loop below runs the same cases through either.
    typedef std::function<bool(const QString&, IVkDBObject*, const VkDBCriteria&, qint64*)> CountedUpdate;
    const struct
    {
        const char* name;
        CountedUpdate update;
    } forms[] = {
        {"by the database",
         [](const QString& value, IVkDBObject* table, const VkDBCriteria& condition, qint64* changed) {
             // An ordinary call, which reaches the implementation of the PostgreSQL class.
             return db().countedUpdateByCriteria(QStringLiteral("fldText"), value, table, condition, changed);
         }},
        {"counted first",
         [](const QString& value, IVkDBObject* table, const VkDBCriteria& condition, qint64* changed) {
             // Naming the base class switches off virtual dispatch, so the interface's own
             // implementation runs on the same object. Without the qualification both forms would
             // test the same code.
             return db().IVkObjectDatabase::countedUpdateByCriteria(QStringLiteral("fldText"), value, table, condition,
                                                                     changed);
         }},
    };
    const auto textIs = [](const char* text) {
        return VkDBCriteria().equalVal(QStringLiteral("fldText"), QString::fromLatin1(text));
    };
    for (const auto& form : forms) {
        // SetUp() ran once for the whole test, so the second form needs its own clean start;
        // otherwise it would also count the rows the first one left.
        sql(QString::fromUtf8(cleanUp));
        capture().clear();
        for (const char* text : {"a", "a", "b"}) {
            std::unique_ptr<VkDBTestNoteTable> note(newNote(QString::fromLatin1(text)));
            ASSERT_TRUE(db().insert(note.get())) << capture().dump();
        }
        VkDBTestNoteTable table;
        const struct
        {
            const char* text;
            qint64 expected;
        } cases[] = {{"a", 2}, {"b", 1}, {"none", 0}};
        for (const auto& c : cases) {
            // No count can be -1, so a form that forgets to write its result is noticed, above all
            // in the case that expects 0.
            qint64 changed = -1;
            // The new value is built from the old one: "a" becomes "a!" and no longer matches the
            // condition "a". So the cases do not disturb each other. A condition that matches
            // nothing is a success with the count 0, not a failure.
            EXPECT_TRUE(form.update(QStringLiteral("\"fldText\" || '!'"), &table, textIs(c.text), &changed))
                << form.name << ", " << c.text << "\n" << capture().dump();
            EXPECT_EQ(changed, c.expected) << form.name << ", " << c.text;
        }
        EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" <> 1 ORDER BY 1;"),
                  (QStringList{"a!", "a!", "b!"}))
            << form.name;
        // Also shows that the count is optional: a null pointer is accepted. The condition has to
        // be "b!", the text the earlier round left, since the trigger fires per row and an update
        // that matched nothing would not be refused.
        EXPECT_FALSE(form.update(QStringLiteral("'refused'"), &table, textIs("b!"), nullptr))
            << form.name << ": a refused update answered true";
        // One entry, although the interface's form sends a count before the update. Condition
        // updates log with the prefix of the deletes.
        EXPECT_EQ(loggedFirstLines(), QStringList{"db delete error: ERROR:  refused by test"})
            << form.name << "\n" << capture().dump();
    }
}

TEST_F(RowOperations, FetchByFindFieldsFindsByTheKeysAndMatchesAMissingBaseAsZero)
{
    VkCMSSharedPointer<VkDBTestFolderTable> root(new VkDBTestFolderTable);
    root->setRowID(1);
    VkCMSSharedPointer<VkDBTestFolderTable> stored = newFolder(QStringLiteral("People"), root);
    // The count is not among the find keys. The value 3 in the probe afterwards can thus have come
    // from the stored row alone.
    stored->data()->newCount.value = 3;
    ASSERT_TRUE(db().insert(stored.data())) << capture().dump();

    // Spelled in capitals to show that the keys match without regard to case. The find then
    // replaces the given spelling with the stored one, "People".
    VkCMSSharedPointer<VkDBTestFolderTable> probe = newFolder(QStringLiteral("PEOPLE"), root);
    ASSERT_TRUE(db().fetchByFindFields(probe.data())) << capture().dump();
    EXPECT_EQ(probe->getRowID(), stored->getRowID());
    EXPECT_EQ(probe->data()->name.value, QStringLiteral("People")) << "the stored columns were not read";
    EXPECT_EQ(probe->data()->newCount.value, 3);
    EXPECT_FALSE(probe->getIsDirty());

    // Name and parent match the stored folder, the base 77 does not. A find without a match
    // answers false, leaves the id at 0 and is not logged, as it is an ordinary answer and not an
    // error.
    VkCMSSharedPointer<VkDBTestFolderTable> elsewhere = newFolder(QStringLiteral("People"), root, 77);
    EXPECT_FALSE(db().fetchByFindFields(elsewhere.data())) << "a folder of another base was found";
    EXPECT_EQ(elsewhere->getRowID(), 0);
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << "a find without match logged\n" << capture().dump();
}

TEST_F(RowOperations, FetchOrCreateByFindFieldsCreatesOnceAndSaysSo)
{
    VkCMSSharedPointer<VkDBTestTargetTable> first = newTarget(QStringLiteral("Hat"));
    bool created = false;
    ASSERT_TRUE(db().fetchOrCreateByFindFields(first.data(), &created)) << capture().dump();
    EXPECT_TRUE(created);
    EXPECT_GT(first->getRowID(), 0);
    EXPECT_FALSE(first->getIsDirty());

    // Differs from the stored "Hat" by case alone, so it must be found and not created. The flag
    // still holds true from the first call, hence the false afterwards was written by this one.
    VkCMSSharedPointer<VkDBTestTargetTable> again = newTarget(QStringLiteral("HAT"));
    ASSERT_TRUE(db().fetchOrCreateByFindFields(again.data(), &created)) << capture().dump();
    EXPECT_FALSE(created);
    EXPECT_EQ(again->getRowID(), first->getRowID());
    EXPECT_EQ(again->getName(), QStringLiteral("Hat")) << "the stored row was not read";

    // The flag is optional. The count of 2 is made up of "Hat" and "Cap"; "HAT" added no row.
    VkCMSSharedPointer<VkDBTestTargetTable> unasked = newTarget(QStringLiteral("Cap"));
    EXPECT_TRUE(db().fetchOrCreateByFindFields(unasked.data(), nullptr));
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestTarget\";"), QStringList{"2"});
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

// The tree is Root with the child a, below it b and d, and c below b. From c the way up is b, a,
// Root; from a the way down is b, c, d.
TEST_F(RowOperations, FetchHierarchicalWalksUpAndDownTheTree)
{
    VkCMSSharedPointer<VkDBTestFolderTable> root(new VkDBTestFolderTable);
    root->setRowID(1);
    VkCMSSharedPointer<VkDBTestFolderTable> a = newFolder(QStringLiteral("a"), root);
    VkCMSSharedPointer<VkDBTestFolderTable> b = newFolder(QStringLiteral("b"), a);
    VkCMSSharedPointer<VkDBTestFolderTable> c = newFolder(QStringLiteral("c"), b);
    VkCMSSharedPointer<VkDBTestFolderTable> d = newFolder(QStringLiteral("d"), a);
    // Parents stand before their children in the list, and no row has an id when the call starts.
    // The links to a and b can therefore be resolved only while the list is being stored.
    ASSERT_TRUE(db().insertAll({a.data(), b.data(), c.data(), d.data()}, false)) << capture().dump();
    // The note table has no parent column. Asking for its hierarchy gives an empty list and no log
    // line, just as an unknown direction does.
    VkDBTestNoteTable plain;
    plain.setRowID(1);

    const struct
    {
        const char* name;
        VkDBObjectBase* row;
        // An int and not the enumeration, so that the table can hold 7, which is none of the
        // directions used.
        int direction;
        bool includeSelf;
        // In alphabetical order and not in tree order, because folderNames() sorts what came back.
        // Capitals sort first, hence "Root" leads.
        QStringList expected;
    } cases[] = {
        {"leaf and its ancestors", c.data(), IVkObjectDatabase::ToParents, true, {"Root", "a", "b", "c"}},
        {"ancestors only", c.data(), IVkObjectDatabase::ToParents, false, {"Root", "a", "b"}},
        {"subtree", a.data(), IVkObjectDatabase::ToChildren, true, {"a", "b", "c", "d"}},
        {"descendants only", a.data(), IVkObjectDatabase::ToChildren, false, {"b", "c", "d"}},
        {"descendants of a leaf", c.data(), IVkObjectDatabase::ToChildren, false, {}},
        {"ancestors of the root", root.data(), IVkObjectDatabase::ToParents, false, {}},
        {"unknown direction", c.data(), 7, true, {}},
        {"table without parent column", &plain, IVkObjectDatabase::ToChildren, true, {}},
    };
    for (const auto& test : cases) {
        const VkDBObjectList rows
            = db().fetchHierarchical(test.row, IVkObjectDatabase::HierarchicalDirection(test.direction),
                                     test.includeSelf);
        EXPECT_EQ(folderNames(rows), test.expected) << test.name << ": " << join(folderNames(rows));
        for (const VkDBObjectBasePtr& row : rows) {
            // Even with includeSelf the row comes back as a new object read from the server. The
            // one passed in is compared by address.
            EXPECT_NE(row.data(), test.row) << test.name << ": the row itself was handed back";
            EXPECT_FALSE(row->getIsDirty()) << test.name;
            EXPECT_GT(row->getRowID(), 0) << test.name;
        }
    }

    // A loaded row without parent is loaded again: its parent may have been set since.
    VkCMSSharedPointer<VkDBTestFolderTable> orphan = newFolder(QStringLiteral("orphan"), {});
    // The object goes on holding a null parent while the SQL below gives the stored row the parent
    // a. The expected "Root" and "a" can only be reached by reading the row's parent from the
    // server again.
    ASSERT_TRUE(db().insert(orphan.data())) << capture().dump();
    sql(QStringLiteral("UPDATE \"tblTestFolder\" SET \"fldParent\" = %1 WHERE \"RecID\" = %2; SELECT 1;")
            .arg(a->getRowID())
            .arg(orphan->getRowID()));
    EXPECT_EQ(folderNames(db().fetchHierarchical(orphan.data(), IVkObjectDatabase::ToParents, false)),
              (QStringList{"Root", "a"}));
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

TEST_F(RowOperations, InsertAllStoresRowsOfSeveralTablesInOneGo)
{
    VkCMSSharedPointer<VkDBTestTargetTable> target = newTarget(QStringLiteral("between"));
    // The target stands between two notes on purpose. Rows grouped by table for storing have to
    // get their ids back at their places in the mixed list.
    const VkDBObjectList rows{newNote(QStringLiteral("one")), target.data(), newNote(QStringLiteral("two"))};
    ASSERT_TRUE(db().insertAll(rows, false)) << capture().dump();
    for (const VkDBObjectBasePtr& row : rows) {
        EXPECT_GT(row->getRowID(), 0) << row->getTableName().toStdString();
        EXPECT_FALSE(row->getIsDirty()) << row->getTableName().toStdString();
    }
    EXPECT_EQ(sql(QStringLiteral("SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" IN (%1, %2) ORDER BY 1;")
                      .arg(rows.at(0)->getRowID())
                      .arg(rows.at(2)->getRowID())),
              (QStringList{"one", "two"}));
    EXPECT_EQ(
        sql(QStringLiteral("SELECT \"fldName\" FROM \"tblTestTarget\" WHERE \"RecID\" = %1;").arg(target->getRowID())),
        QStringList{"between"});

    // The second argument true stores the rows under the ids they carry, as insertDirect() does
    // for one row.
    const VkDBObjectList numbered{newNote(QStringLiteral("seven"), 700), newNote(QStringLiteral("eight"), 800)};
    ASSERT_TRUE(db().insertAll(numbered, true)) << capture().dump();
    EXPECT_EQ(sql("SELECT \"RecID\" || ' ' || \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" >= 700 ORDER BY 1;"),
              (QStringList{"700 seven", "800 eight"}));
    // An empty list is a success with nothing to do, not a failure.
    EXPECT_TRUE(db().insertAll({}, false)) << "an empty list";
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

namespace
{
// What a row of every column kind holds, but its unique column.
QString valuesOf(const VkDBTestAllKindsTable& row)
{
    // Joins the values into one text, so that a difference shows in a single failure message. The
    // unique column is left out because it has to differ between the two rows compared. The time
    // is turned to UTC first, so the zone in which it was read plays no part, and a missing time
    // becomes an empty text.
    const VkDBTestAllKindsTable::Data* data = row.data();
    return QStringList{data->title.value, data->notes.value, data->flag.value ? "true" : "false",
                       QString::number(data->count.value), QString::number(data->small.value),
                       QString::number(data->big.value), data->guid.value.toString(),
                       data->stamp.value.toUTC().toString(Qt::ISODate),
                       data->target.value.isNull() ? "no target" : QString::number(data->target.value->getRowID()),
                       QString::number(data->targetID.value)}
        .join(QStringLiteral(" | "));
}
} // namespace

// The values go to the server as array elements, quoted and escaped: every text arrives as
// itself, a missing link as NULL, and every row under the id that came back for it.
TEST_F(RowOperations, InsertAllStoresWhatInsertStoresInOneStatementWithEachRowsOwnId)
{
    // A trigger FOR EACH STATEMENT fires once for an INSERT no matter how many rows it brings, so
    // the number of rows in test_statements is the number of INSERT statements the table received.
    sql("CREATE TABLE vkcontent.test_statements (n int); "
        "CREATE FUNCTION vkcontent.test_count_statement() RETURNS trigger LANGUAGE plpgsql AS $$ "
        "BEGIN INSERT INTO vkcontent.test_statements VALUES (1); RETURN NULL; END $$; "
        "CREATE TRIGGER test_count_statement AFTER INSERT ON vkcontent.\"tblTestAllKinds\" "
        "FOR EACH STATEMENT EXECUTE FUNCTION vkcontent.test_count_statement(); SELECT 1;");
    VkCMSSharedPointer<VkDBTestTargetTable> target = newTarget(QStringLiteral("Linked"));
    ASSERT_TRUE(db().insert(target.data())) << capture().dump();
    // Texts that mean something in an array literal: quotes, backslashes, braces, commas, the word
    // NULL, the empty text and blanks at the ends. Unquoted, "NULL" would arrive as a missing
    // value and the outer blanks would be lost.
    const struct
    {
        const char* title;
        const char* notes;
        bool linked;
        bool withStamp;
    } cases[] = {
        {"plain", "plain", true, true},
        {"with \"quotes\", a \\ and 'apostrophes'", "{braces},commas,\"and\" \\\\", false, true},
        {"NULL", "null", false, false},
        {"", "", true, true},
        {"  blanks around  ", "\ttab\nnewline\r\n", false, false},
        {"Ünïcödé ☃ 漢字", "{\"}\"", true, true},
        {"\\", "\\\"", false, true},
    };
    VkDBObjectList all;
    QList<VkCMSSharedPointer<VkDBTestAllKindsTable>> single;
    int number = 0;
    // Seven cases in five rounds make 35 rows for each side. The running number differs from row
    // to row, so rows with the same texts can still be told apart.
    for (int round = 0; round < 5; ++round) {
        for (const auto& c : cases) {
            const VkCMSSharedPointer<VkDBTestAllKindsTable> rows[2] = {
                VkCMSSharedPointer<VkDBTestAllKindsTable>(new VkDBTestAllKindsTable),
                VkCMSSharedPointer<VkDBTestAllKindsTable>(new VkDBTestAllKindsTable)};
            ++number;
            // Side 0 goes into the list for insertAll(), side 1 is stored by insert() on its own
            // and serves as the reference.
            for (int side = 0; side < 2; ++side) {
                VkDBTestAllKindsTable::Data* data = rows[side]->data();
                data->title.value = QString::fromUtf8(c.title);
                data->notes.value = QString::fromUtf8(c.notes);
                data->flag.value = number % 2 == 0;
                data->count.value = -number;
                data->small.value = number % 100;
                data->big.value = (Q_INT64_C(1) << 40) + number;
                data->guid.value = QUuid::createUuid();
                data->stamp.value = c.withStamp ? QDateTime(QDate(2021, 3, 4), QTime(5, 6, number % 60), Qt::UTC)
                                                : QDateTime();
                // The side is part of the text, since both rows go into the same table and the
                // column accepts no value twice.
                data->unique.value = QStringLiteral("%1 %2").arg(side == 0 ? "all" : "one").arg(number);
                data->target.value = c.linked ? target : VkCMSSharedPointer<VkDBTestTargetTable>();
                data->targetID.value = c.linked ? target->getRowID() : 0;
            }
            // Each side was given a random value of its own above; the copy makes the pair equal,
            // so that the comparison can include this column.
            rows[1]->data()->guid.value = rows[0]->data()->guid.value;
            all << VkDBObjectBasePtr(rows[0].data());
            single << rows[1];
        }
    }
    ASSERT_TRUE(db().insertAll(all, false)) << capture().dump();
    // Has to be asked before the single rows are stored, as each of those inserts fires the
    // trigger once more.
    EXPECT_EQ(sql("SELECT count(*) FROM vkcontent.test_statements;"), QStringList{"1"}) << "one statement for the list";
    for (const VkCMSSharedPointer<VkDBTestAllKindsTable>& row : single)
        ASSERT_TRUE(db().insert(row.data())) << capture().dump();

    for (int i = 0; i < all.size(); ++i) {
        VkDBTestAllKindsTable fromList;
        VkDBTestAllKindsTable fromInsert;
        fromList.setRowID(all.at(i)->getRowID());
        fromInsert.setRowID(single.at(i)->getRowID());
        ASSERT_TRUE(db().fetch(&fromList) && db().fetch(&fromInsert)) << capture().dump();
        // Row i of the list was built with the number i + 1, so index 0 must read back "all 1". If
        // ids were handed out in another order, this text would belong to another row.
        EXPECT_EQ(fromList.data()->unique.value, QStringLiteral("all %1").arg(i + 1))
            << "row " << i << " got another row's id";
        EXPECT_EQ(valuesOf(fromList).toStdString(), valuesOf(fromInsert).toStdString()) << "row " << i;
        EXPECT_FALSE(all.at(i)->getIsDirty()) << "row " << i;
    }
    // Other tests store rows in this table of the shared database, so the trigger has to go, and
    // before the function and the table it uses.
    sql("DROP TRIGGER test_count_statement ON vkcontent.\"tblTestAllKinds\"; "
        "DROP FUNCTION vkcontent.test_count_statement(); DROP TABLE vkcontent.test_statements; SELECT 1;");
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

// Whatever row fails, nothing of the list is stored, no row is marked unchanged, and the
// rows do not keep ids that the rollback took back.
TEST_F(RowOperations, FailedInsertAllStoresNothingAndLeavesTheRowsAsTheyWere)
{
    // Three ways to fail: the server raises an error, it returns fewer ids than rows, or it
    // returns an id other than the one given. The last needs the direct form, where 901 comes back
    // as 1901 because the trigger adds 1000.
    const struct
    {
        const char* name;
        const char* failing;
        bool direct;
        const char* expected;
    } cases[] = {
        {"refused by the server", "refused", false, "db insert all error: ERROR:  refused by test"},
        {"no row id returned", "skipped", false, "db insert all error: ROW ID not returned"},
        {"another row id returned", "renumbered", true, "db insert all error: Invalid ROW ID returned"},
    };
    for (const auto& c : cases) {
        capture().clear();
        // The failing row stands in the middle, so there is one row before it to be taken back and
        // one after it.
        const VkDBObjectList rows{newNote(QStringLiteral("first"), c.direct ? 900 : 0),
                                  newNote(QString::fromLatin1(c.failing), c.direct ? 901 : 0),
                                  newNote(QStringLiteral("third"), c.direct ? 902 : 0)};
        EXPECT_FALSE(db().insertAll(rows, c.direct)) << c.name;
        EXPECT_EQ(loggedFirstLines(), QStringList{QString::fromLatin1(c.expected)}) << c.name << "\n"
                                                                                    << capture().dump();
        EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestNote\" WHERE \"RecID\" <> 1;"), QStringList{"0"})
            << c.name << ": part of the list was stored";
        for (int i = 0; i < rows.size(); ++i) {
            // The direct rows keep the ids they brought, 900, 901 and 902; the others must be back
            // at 0, even where the server had already numbered them.
            EXPECT_EQ(rows.at(i)->getRowID(), c.direct ? 900 + i : 0) << c.name << ", row " << i;
            EXPECT_TRUE(rows.at(i)->getIsDirty()) << c.name << ", row " << i;
        }
    }
}

TEST_F(RowOperations, UpdateAllWritesEveryRowOrNone)
{
    VkCMSSharedPointer<VkDBTestTargetTable> target = newTarget(QStringLiteral("old"));
    const VkDBObjectList rows{newNote(QStringLiteral("one")), target.data(), newNote(QStringLiteral("two"))};
    ASSERT_TRUE(db().insertAll(rows, false)) << capture().dump();

    tableCast<VkDBTestNoteTable>(rows.at(0))->data()->text.value = QStringLiteral("one'");
    target->setName(QStringLiteral("new"));
    tableCast<VkDBTestNoteTable>(rows.at(2))->data()->text.value = QStringLiteral("two'");
    ASSERT_TRUE(db().updateAll(rows)) << capture().dump();
    EXPECT_FALSE(target->getIsDirty());
    EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" <> 1 ORDER BY 1;"),
              (QStringList{"one'", "two'"}));
    EXPECT_EQ(sql("SELECT \"fldName\" FROM \"tblTestTarget\";"), QStringList{"new"});

    // The first two rows are valid changes and the refused one comes last. If the stored rows of
    // either table now read "lost", part of the list was kept.
    tableCast<VkDBTestNoteTable>(rows.at(0))->data()->text.value = QStringLiteral("lost");
    target->setName(QStringLiteral("lost"));
    tableCast<VkDBTestNoteTable>(rows.at(2))->data()->text.value = QStringLiteral("refused");
    EXPECT_FALSE(db().updateAll(rows));
    EXPECT_EQ(loggedFirstLines(), QStringList{"db update all error: ERROR:  refused by test"}) << capture().dump();
    EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" <> 1 ORDER BY 1;"),
              (QStringList{"one'", "two'"}))
        << "part of the list was written";
    EXPECT_EQ(sql("SELECT \"fldName\" FROM \"tblTestTarget\";"), QStringList{"new"});
    // setName() marked the row as changed, and it must stay so: its own update was fine, but the
    // rollback took it back. The flag may be cleared only once the whole list is stored.
    EXPECT_TRUE(target->getIsDirty()) << "a row of a failed list was marked unchanged";
    EXPECT_TRUE(db().updateAll({})) << "an empty list";

    // Written in one statement a table: a row given twice as it was given last, and a row
    // never stored refused with the rest.
    const VkDBObjectBasePtr again(newNote(QStringLiteral("two''"), rows.at(2)->getRowID()));
    tableCast<VkDBTestNoteTable>(rows.at(0))->data()->text.value = QStringLiteral("one''");
    tableCast<VkDBTestNoteTable>(rows.at(2))->data()->text.value = QStringLiteral("overwritten");
    capture().clear();
    ASSERT_TRUE(db().updateAll({rows.at(0), rows.at(2), again})) << capture().dump();
    EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" <> 1 ORDER BY 1;"),
              (QStringList{"one''", "two''"}));
    // Has id 0, which no stored row can match. The list is refused with its own message, and the
    // valid row before it is not written either.
    const VkDBObjectBasePtr unsaved(newNote(QStringLiteral("unsaved")));
    tableCast<VkDBTestNoteTable>(rows.at(0))->data()->text.value = QStringLiteral("lost");
    EXPECT_FALSE(db().updateAll({rows.at(0), unsaved}));
    EXPECT_EQ(loggedFirstLines(), QStringList{"db update all error: No ROW ID to update"}) << capture().dump();
    EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" <> 1 ORDER BY 1;"),
              (QStringList{"one''", "two''"}));

    // A row that is not stored, or that the server skips, fails the list as a refused row does.
    for (const char* text : {"nowhere", "skipped"}) {
        capture().clear();
        // "nowhere" starts with n and gets the id 4242, which is not stored. "skipped" gets the id
        // of an existing row, but the trigger returns NULL for it. In both cases the server
        // changes nothing for this row without raising an error, so both end in the same message.
        const VkDBObjectBasePtr missing(newNote(QString::fromLatin1(text), text[0] == 'n' ? 4242 : rows.at(2)->getRowID()));
        // Sets the flag that is checked after the failure. The text is still the "lost" from
        // above, so a row written in spite of the failure would show in the stored texts.
        rows.at(0)->markChanged();
        EXPECT_FALSE(db().updateAll({rows.at(0), missing})) << text;
        EXPECT_EQ(loggedFirstLines(), QStringList{QStringLiteral("db update all error: No row to update in tblTestNote "
                                                                 "with id: %1")
                                                      .arg(missing->getRowID())})
            << capture().dump();
        EXPECT_EQ(sql("SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" <> 1 ORDER BY 1;"),
                  (QStringList{"one''", "two''"}))
            << text << ": part of the list was written";
        EXPECT_TRUE(rows.at(0)->getIsDirty()) << text << ": a row of a failed list was marked unchanged";
    }
}

// Each failure inside an operation is logged once, both ways, with the operation's prefix,
// and the operation answers false.
TEST_F(RowOperations, EachFailureIsLoggedWithItsOperationsPrefix)
{
    // Inserting "locked" is allowed; the trigger refuses the text only when such a row is deleted.
    // This one row makes every refused delete below fail.
    std::unique_ptr<VkDBTestNoteTable> locked(newNote(QStringLiteral("locked")));
    ASSERT_TRUE(db().insert(locked.get())) << capture().dump();
    VkDBTestAllKindsTable taken;
    taken.data()->unique.value = QStringLiteral("taken");
    taken.data()->guid.value = QUuid::createUuid();
    ASSERT_TRUE(db().insert(&taken)) << capture().dump();

    VkDBTestNoteTable notes;
    VkDBCriteria isLocked;
    isLocked.equalVal(QStringLiteral("fldText"), QStringLiteral("locked"));
    // This table is not among those the suite gave to the database, so no statements were prepared
    // for it, and the message names the missing one.
    VkDBTestProductTable neverSetUp;
    neverSetUp.setRowID(3);

    const struct
    {
        const char* name;
        std::function<bool()> operation;
        // The whole first line including the prefix. Prefixes are shared: update() logs as "db
        // insert error", the update by condition as "db delete error", and find-or-create as "db
        // fetch error".
        QString expected;
    } cases[] = {
        {"insert of a duplicate",
         [] {
             VkDBTestAllKindsTable twin;
             // The value that the row stored above already holds; the unique constraint named in
             // the message refuses it.
             twin.data()->unique.value = QStringLiteral("taken");
             twin.data()->guid.value = QUuid::createUuid();
             return db().insert(&twin);
         },
         "db insert error: ERROR:  duplicate key value violates unique constraint \"tblTestAllKinds_fldUnique_key\""},
        {"direct insert of a taken id",
         [] {
             // Id 1 belongs to the default note, so the primary key refuses the row.
             std::unique_ptr<VkDBTestNoteTable> twin(newNote(QStringLiteral("twin"), 1));
             return db().insertDirect(twin.get());
         },
         "db insert error: ERROR:  duplicate key value violates unique constraint \"tblTestNote_pkey\""},
        {"update refused",
         [&] {
             // Changes the object while the stored row stays "locked", because the update is
             // refused. The deletes that follow depend on this: the trigger looks at the stored
             // text, not at the object's.
             locked->data()->text.value = QStringLiteral("refused");
             return db().update(locked.get());
         },
         "db insert error: ERROR:  refused by test"},
        {"update of a table never set up", [&] { return db().update(&neverSetUp); },
         "db insert error: Unknown prepared statement 'tblProduct->update'"},
        {"delete refused", [&] { return db().deleteObject(locked.get()); }, "db delete error: ERROR:  refused by test"},
        {"delete by condition refused", [&] { return db().deleteByCriteria(&notes, isLocked); },
         "db delete error: ERROR:  refused by test"},
        {"update by condition refused",
         [&] {
             // The condition finds the locked row, and the new value is what the trigger refuses.
             // If no row matched, the trigger would not fire and the call would succeed.
             return db().updateByCriteria(QStringLiteral("fldText"), QStringLiteral("'refused'"), &notes, isLocked);
         },
         "db delete error: ERROR:  refused by test"},
        {"update by condition of a missing column",
         [&] { return db().updateByCriteria(QStringLiteral("fldNone"), QStringLiteral("1"), &notes, isLocked); },
         "db delete error: ERROR:  column \"fldNone\" of relation \"tblTestNote\" does not exist"},
        {"table data refused", [&] { return db().deleteTableData(&notes); },
         "db delete error: ERROR:  refused by test"},
        {"fetch of a missing row",
         [] {
             VkDBTestNoteTable missing;
             missing.setRowID(42);
             return db().fetch(&missing);
         },
         "db fetch error: No results fetching tblTestNote with id: 42"},
        {"fetch of a table never set up", [&] { return db().fetch(&neverSetUp); },
         "db fetch error: Unknown prepared statement 'tblProduct->fetch'"},
        {"find on a table without keys", [&] { return db().fetchByFindFields(&notes); },
         "db fetchByFindFields error: Unknown prepared statement 'tblTestNote->find'"},
        {"find-or-create on a table without keys",
         [&] {
             // Set to true beforehand, so that a call which wrote false before it failed would be
             // noticed.
             bool created = true;
             const bool found = db().fetchOrCreateByFindFields(&notes, &created);
             EXPECT_TRUE(created) << "the created flag was touched by a failure";
             return found;
         },
         "db fetch error: Unknown prepared statement 'tblTestNote->find_or_create'"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, since exactly one message is expected from each.
        capture().clear();
        EXPECT_FALSE(c.operation()) << c.name;
        EXPECT_EQ(loggedFirstLines(), QStringList{c.expected}) << c.name << "\n" << capture().dump();
    }
    // The delete that was refused must not have set the object's id to 0. The row is looked up by
    // its text, which also shows that it is still stored; without it value(0) would be empty and
    // give 0.
    EXPECT_EQ(locked->getRowID(),
              sql("SELECT \"RecID\" FROM \"tblTestNote\" WHERE \"fldText\" = 'locked';").value(0).toLongLong())
        << "a failed delete changed the row's id";
}

TEST_F(RowOperations, FetchHierarchicalFailureIsLoggedAndAnswersNothing)
{
    VkCMSSharedPointer<VkDBTestFolderTable> root(new VkDBTestFolderTable);
    root->setRowID(1);
    // The table is locked by this same test, so without a timeout the fetch would wait for a lock
    // that cannot be released before the fetch returns. After 100 milliseconds the server cancels
    // the statement instead.
    setLockTimeout(100);
    {
        // ACCESS EXCLUSIVE is the one lock mode that also blocks a plain SELECT. The block around
        // it releases the lock before the test goes on.
        TestTableLock lock(shared->serverDatabase().url(), QStringLiteral("tblTestFolder"),
                           QStringLiteral("ACCESS EXCLUSIVE"));
        EXPECT_TRUE(db().fetchHierarchical(root.data(), IVkObjectDatabase::ToChildren, true).isEmpty());
    }
    // The connection stays in use for the following tests, which must not inherit the short
    // timeout.
    setLockTimeout(0);
    EXPECT_EQ(loggedFirstLines(),
              QStringList{"DB fetchHierarchical error: ERROR:  canceling statement due to lock timeout"})
        << capture().dump();
}

namespace
{
// The two ways to find or create many rows: the statement for many rows, and the one-row
// form on each, as a database without that statement runs it.
enum class ManyRows { InFewStatements, OneByOne };

bool fetchOrCreateAll(VkPostgreSQLObjectDatabase& db, ManyRows form, const VkDBObjectList& rows, QList<bool>* created)
{
    // The qualified call in the second branch runs the interface's implementation and not the
    // override, on the same database object.
    return form == ManyRows::InFewStatements ? db.fetchOrCreateAllByFindFields(rows, created)
                                             : db.IVkObjectDatabase::fetchOrCreateAllByFindFields(rows, created);
}

bool fetchAll(VkPostgreSQLObjectDatabase& db, ManyRows form, const VkDBObjectList& rows, QList<bool>* found)
{
    // Chooses between the two implementations in the same way, for the find that creates nothing.
    return form == ManyRows::InFewStatements ? db.fetchAllByFindFields(rows, found)
                                             : db.IVkObjectDatabase::fetchAllByFindFields(rows, found);
}

const char* nameOf(ManyRows form)
{
    return form == ManyRows::InFewStatements ? "in few statements" : "one by one";
}

// Each folder row in words: its stored name, count and base, whether it is unchanged, and
// which row of the list first holds its id ("#2"), or "new" where it has none.
QStringList describeFolders(const VkDBObjectList& rows)
{
    QStringList lines;
    for (int i = 0; i < rows.size(); ++i) {
        // Not checked for null: the lists given to this function must consist of folders.
        VkDBTestFolderTable* folder = tableCast<VkDBTestFolderTable>(rows.at(i));
        // Finds the first row with the same id; the search ends at row i at the latest, as that
        // one matches itself. Ids 10, 20, 10, 30 give #0, #1, #0, #3. This keeps the server's
        // actual ids out of the expected texts.
        int first = 0;
        while (rows.at(first)->getRowID() != folder->getRowID())
            ++first;
        lines << QStringLiteral("%1 %2 base %3 %4 %5")
                     .arg(folder->data()->name.value)
                     .arg(folder->data()->newCount.value)
                     .arg(folder->data()->baseID.value)
                     .arg(folder->getIsDirty() ? QStringLiteral("changed") : QStringLiteral("unchanged"))
                     .arg(folder->getRowID() == 0 ? QStringLiteral("new") : QStringLiteral("#%1").arg(first));
    }
    return lines;
}

// Turns the list into a short text for comparing, so true, false, false becomes "100".
QString flags(const QList<bool>& values)
{
    QString text;
    for (bool value : values)
        text += value ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}
} // namespace

// Found by the keys, case and a missing base as 0 alike; of equal keys only the first
// creates, and every row reads its stored row back; both ways alike.
TEST_F(RowOperations, FetchOrCreateAllFindsOrCreatesEachRowAsTheOneRowFormDoesInTurn)
{
    const FindCase stored = storeFindCase();
    ASSERT_NE(stored.baseID, 0) << capture().dump();
    const qint64 baseID = stored.baseID;
    // One line for each row of rowsToFind(). "PEOPLE" and "people" read back the stored "People"
    // with its count of 3, "anna" reads the "Anna" created two places before it, and the "People"
    // with a base becomes a row of its own with the count 0.
    const QStringList expected{
        "Anna 0 base 0 unchanged #0",
        "People 3 base 0 unchanged #1",
        "Anna 0 base 0 unchanged #0",
        QStringLiteral("People 0 base %1 unchanged #3").arg(baseID),
        "Bo 0 base 0 unchanged #4",
        "People 3 base 0 unchanged #1",
    };
    for (const ManyRows form : {ManyRows::InFewStatements, ManyRows::OneByOne}) {
        SCOPED_TRACE(nameOf(form));
        const VkDBObjectList rows = stored.rowsToFind();
        QList<bool> created;
        // Rolled back, so that the other form meets the same rows.
        EXPECT_FALSE(db().runAtomically([&] {
            // EXPECT and not ASSERT, because an ASSERT returns without a value and this lambda has
            // to return a bool. The false that follows makes runAtomically() roll back and answer
            // false itself.
            EXPECT_TRUE(fetchOrCreateAll(db(), form, rows, &created)) << capture().dump();
            return false;
        }));
        // The row objects are looked at after the rollback: they keep the ids and values they
        // read, although the created rows are gone from the server.
        EXPECT_EQ(describeFolders(rows), expected);
        // Rows 0, 3 and 4 are created. Row 2 has the key of row 0, so it finds what that one made,
        // and rows 1 and 5 find the stored folder.
        EXPECT_EQ(flags(created), QStringLiteral("100110"));
        EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestFolder\" WHERE \"RecID\" <> 1;"), QStringList{"1"});
    }
    // Starts with one entry, so the check shows that a successful call replaces the list's
    // content, here with nothing.
    QList<bool> created{true};
    EXPECT_TRUE(db().fetchOrCreateAllByFindFields({}, &created)) << "an empty list";
    EXPECT_TRUE(created.isEmpty());
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

// The rows and flags the finding form makes, in the same order (so with ids in the same
// order), while the rows given are not read back: they keep no id and their values.
TEST_F(RowOperations, CreateAllMakesTheRowsAndFlagsOfFetchOrCreateAllWithoutReadingThemBack)
{
    const FindCase stored = storeFindCase();
    ASSERT_NE(stored.baseID, 0) << capture().dump();
    const qint64 baseID = stored.baseID;
    // Collects the created folders into one text in the order of their ids, so the order of
    // creation is compared as well. COALESCE shows a missing base as 0.
    const QString made = QStringLiteral("SELECT string_agg(\"fldName\" || ' ' || COALESCE(\"fldBaseID\", 0) || ' ' || "
                                        "\"fldNewCount\", ', ' ORDER BY \"RecID\") FROM \"tblTestFolder\" WHERE "
                                        "\"RecID\" > %1;");
    const QString takeBack = QStringLiteral("DELETE FROM \"tblTestFolder\" WHERE \"RecID\" > %1; SELECT 1;");
    // "People" is the folder stored last, so whatever is created from here on has a greater id.
    // This border selects the new rows both for reading and for deleting.
    const qint64 before = stored.people->getRowID();
    QList<bool> found;
    // The interface's one-row form provides the reference for flags and rows; its rows are then
    // removed so that createAllByFindFields() starts from the same state.
    ASSERT_TRUE(db().IVkObjectDatabase::fetchOrCreateAllByFindFields(stored.rowsToFind(), &found)) << capture().dump();
    const QStringList expected = sql(made.arg(before));
    EXPECT_EQ(expected, QStringList{QStringLiteral("Anna 0 0, People %1 0, Bo 0 0").arg(baseID)});
    sql(takeBack.arg(before));
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "with the flags" : "without the flags");
        const VkDBObjectList rows = stored.rowsToFind();
        QList<bool> created{true};
        ASSERT_TRUE(db().createAllByFindFields(rows, told ? &created : nullptr)) << capture().dump();
        // With a pointer the preset entry is replaced by six flags. Without one the list was not
        // passed at all and still holds its single true, hence "1".
        EXPECT_EQ(flags(created), told ? flags(found) : QStringLiteral("1"));
        EXPECT_EQ(sql(made.arg(before)), expected);
        for (const VkDBObjectBasePtr& row : rows) {
            // Id 0 and the changed flag are also checked for the rows whose folder existed before,
            // such as "PEOPLE": being found does not fill them in either.
            EXPECT_EQ(row->getRowID(), 0) << "a row was read back";
            EXPECT_TRUE(row->getIsDirty()) << "a row was read back";
        }
        sql(takeBack.arg(before));
    }
    EXPECT_TRUE(db().createAllByFindFields({}, nullptr)) << "an empty list";
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

// A row the server refuses takes back the rows created before it, and the list stays as it
// was; inside runAtomically it dooms the transaction.
TEST_F(RowOperations, FetchOrCreateAllThatFailsStoresNothingAndLeavesTheRowsAsTheyWere)
{
    // The note table's trigger does not cover targets, and notes have no find keys, so this test
    // needs a trigger of its own. DROP IF EXISTS lets the script run again on a database that has
    // the trigger already.
    sql("CREATE OR REPLACE FUNCTION test_target_guard() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF NEW.\"fldName\" = 'refused' THEN RAISE EXCEPTION 'refused by test'; END IF; RETURN NEW; END $$; "
        "DROP TRIGGER IF EXISTS test_target_guard ON \"tblTestTarget\"; CREATE TRIGGER test_target_guard BEFORE "
        "INSERT ON \"tblTestTarget\" FOR EACH ROW EXECUTE FUNCTION test_target_guard(); SELECT 1;");
    const auto rowsOf = [](const char* failing) {
        // The valid row stands before the refused one, so there is a created row that has to be
        // taken back.
        return VkDBObjectList{newTarget(QStringLiteral("first")).data(), newTarget(QLatin1String(failing)).data()};
    };
    const VkDBObjectList alone = rowsOf("refused");
    // The flags must stay as they were when the call fails, so they start with a value that no
    // result of two rows would equal.
    QList<bool> created{true};
    EXPECT_FALSE(db().fetchOrCreateAllByFindFields(alone, &created));
    EXPECT_EQ(created, QList<bool>{true}) << "the flags of a failed call were replaced";
    EXPECT_FALSE(db().runAtomically([&] {
        const std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("kept only with the list")));
        EXPECT_TRUE(db().insert(note.get()));
        // "|| true" makes the function ask for a commit although the list failed. runAtomically()
        // must answer false all the same, and the note inserted before must be gone, because the
        // transaction cannot be kept after the error.
        return db().fetchOrCreateAllByFindFields(rowsOf("refused"), nullptr) || true;
    })) << "the transaction was kept";
    // Two failed calls, one on its own and one inside the transaction, give one message each.
    EXPECT_EQ(loggedFirstLines(), QStringList({"db fetch error: ERROR:  refused by test", "db fetch error: ERROR:  refused by test"})) << capture().dump();
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestTarget\";"), QStringList{"0"});
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestNote\" WHERE \"RecID\" <> 1;"), QStringList{"0"});
    for (const VkDBObjectBasePtr& row : alone) {
        EXPECT_EQ(row->getRowID(), 0);
        EXPECT_TRUE(row->getIsDirty());
    }
    // The form that reads nothing back, with its flags and without.
    capture().clear();
    // The flags still hold the single true from the start, and this call must not touch them
    // either.
    EXPECT_FALSE(db().createAllByFindFields(rowsOf("refused"), &created));
    EXPECT_EQ(created, QList<bool>{true}) << "the flags of a failed call were replaced";
    EXPECT_FALSE(db().createAllByFindFields(rowsOf("refused"), nullptr));
    EXPECT_EQ(loggedFirstLines(), QStringList({"db fetch error: ERROR:  refused by test", "db fetch error: ERROR:  refused by test"})) << capture().dump();
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestTarget\";"), QStringList{"0"});
    // Removes the trigger, as later tests of the suite insert targets as well. The function may
    // remain, since nothing calls it any more.
    sql("DROP TRIGGER test_target_guard ON \"tblTestTarget\"; SELECT 1;");
}

TEST_F(RowOperations, FetchAllFindsEachRowByItsKeysAndLeavesTheOthersAsTheyWere)
{
    VkCMSSharedPointer<VkDBTestFolderTable> root(new VkDBTestFolderTable);
    root->setRowID(1);
    VkCMSSharedPointer<VkDBTestFolderTable> people = newFolder(QStringLiteral("People"), root);
    people->data()->newCount.value = 3;
    ASSERT_TRUE(db().insert(people.data())) << capture().dump();
    for (const ManyRows form : {ManyRows::InFewStatements, ManyRows::OneByOne}) {
        SCOPED_TRACE(nameOf(form));
        // The first row finds "People" in spite of its case. "Anna" is not stored, and the third
        // has the right name with a base that does not match.
        const VkDBObjectList rows{newFolder(QStringLiteral("PEOPLE"), root).data(),
                                  newFolder(QStringLiteral("Anna"), root).data(),
                                  newFolder(QStringLiteral("People"), root, 77).data()};
        QList<bool> found;
        // Answers true although two of the three rows are not stored: a missing row is told by its
        // flag and does not make the call fail.
        ASSERT_TRUE(fetchAll(db(), form, rows, &found)) << capture().dump();
        EXPECT_EQ(flags(found), QStringLiteral("100"));
        // The found row took over the stored name, count and id. The other two keep their own
        // values, stay changed and have no id.
        EXPECT_EQ(describeFolders(rows), (QStringList{"People 3 base 0 unchanged #0", "Anna 0 base 0 changed new",
                                                      "People 0 base 77 changed new"}));
    }
    // Neither form may create what it did not find, so "People" is still the one folder beside
    // Root.
    EXPECT_EQ(sql("SELECT count(*) FROM \"tblTestFolder\" WHERE \"RecID\" <> 1;"), QStringList{"1"});
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}
