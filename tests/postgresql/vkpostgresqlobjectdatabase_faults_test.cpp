/*
 * Breaks the session, settings or statements of a live PostgreSQL server under a
 * VkPostgreSQLObjectDatabase and checks what the object reports against what the server stored.
 * The fixture opens one object per test, counts its connectionLost signals and captures its log. A
 * test provokes a fault, calls db(), then compares return values, logged first lines, the signal
 * count or the rows. sql() works outside the object's transactions, so it sees only what was
 * committed. A lost connection shows as a "db error: " line, one signal and a null
 * curDBConnection(), until startService() connects again.
 */
#include "vkpostgresqlobjectdatabase.h"

#include "contentschema.h"
#include "testrows.h"
#include "testserver.h"
#include "testtreerows.h"
#include "tables/vkdbcontentfolderscache.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"

#include <QDateTime>
#include <QUuid>

#include <gtest/gtest.h>

#include <pqxx/nontransaction>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Faults met by hosts: a restart while threads call, a server with another date style,
// text the server cannot keep, a connection lost during COMMIT, writes kept that were
// reported as failed, and folder rows outliving their database. Each test has a fresh
// database of the shared server, since several of them break its connection.

namespace
{
// The caller owns the returned note and hands it to a unique_ptr or a VkDBObjectBasePtr. An id of
// 0 leaves the row id unset, which makes the note one that was not inserted yet; the tests pass 1
// to address the "welcome" row.
VkDBTestNoteTable* newNote(const QString& text, qint64 id = 0)
{
    VkDBTestNoteTable* note = new VkDBTestNoteTable;
    note->data()->text.value = text;
    if (id != 0)
        note->setRowID(id);
    return note;
}
} // namespace

// Owns the database under test. When an assertion in SetUp fails, Google Test skips the test body
// but still calls TearDown, so a body may use db() unchecked while TearDown has to cope with an
// empty base.
class ObjectDatabaseFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        // The registries' tables too: a restarted service has the manager reload them.
        base.reset(new TestObjectDatabase(QList<IVkDBObject*>{new VkDBTestTargetTable, new VkDBTestAllKindsTable,
                                                              new VkDBTestWordTable, new VkDBTestFolderTable,
                                                              new VkDBTestNoteTable}
                                          + registryPrototypes()));
        ASSERT_TRUE(base->setUpFailure().isEmpty()) << base->setUpFailure().toStdString();
        // The connection has no receiver object, so the lambda runs directly in the thread that
        // emits the signal. That can be a worker thread, hence the atomic counter.
        QObject::connect(&db(), &VkPostgreSQLObjectDatabase::connectionLost, [this] { ++lost; });
        // Messages logged while setting up must not count, since tests compare the exact lines or
        // their number.
        capture().clear();
    }

    // Resetting an empty pointer does nothing, so a test may already have destroyed the database
    // itself.
    void TearDown() override { base.reset(); }

    VkPostgreSQLObjectDatabase& db() { return base->db(); }
    TestLogCapture& capture() { return base->capture(); }
    QStringList sql(const QString& query) { return base->sql(query); }

    // Reduces each message to its first line, because a server error can carry further lines such
    // as its CONTEXT, which would defeat an exact comparison.
    QStringList loggedFirstLines()
    {
        QStringList lines;
        for (const QString& message : capture().hostMessages())
            lines << firstLine(message);
        return lines;
    }

    // Ends every session of the test's role over the admin URL, sparing the one that runs the
    // query. The second argument makes pg_terminate_backend wait up to 10000 ms for each process
    // to be gone, so the next call of the object meets a dead connection and not one about to die.
    void terminateTheObjectsSession()
    {
        execute(base->serverDatabase().adminUrl(),
                QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                               "WHERE usename = '%1' AND pid <> pg_backend_pid();")
                    .arg(base->serverDatabase().role()));
    }

    std::unique_ptr<TestObjectDatabase> base;
    std::atomic<int> lost{0};
};

// Four threads keep calling while the main thread ends the session and reconnects, five times
// over. A call that slipped into a half-finished set-up would log something other than a lost
// connection.
TEST_F(ObjectDatabaseFaults, StartServiceAfterALostConnectionKeepsCallingThreadsOffTheSetUp)
{
    std::unique_ptr<VkDBTestNoteTable> welcome(newNote(QString(), 1));
    ASSERT_TRUE(db().fetch(welcome.get())) << capture().dump();

    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([this, &stop, i] {
            // The results are ignored on purpose: calls are bound to fail between the loss and the
            // reconnect. What matters is which messages they log.
            while (!stop) {
                VkDBTestNoteTable row;
                row.setRowID(1);
                db().fetch(&row);
                std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("from %1").arg(i)));
                db().insert(note.get());
                VkDBTestFolderTable folder;
                db().select(&folder, VkDBCriteria(), VkDBIndex(), -1, 0);
            }
        });
    }
    // From here to the join the checks are EXPECTs. An ASSERT would return from the test and
    // destroy joinable threads, which calls std::terminate.
    for (int round = 0; round < 5; ++round) {
        terminateTheObjectsSession();
        // The object learns of the loss through a worker's failing call, so the main thread polls
        // for the null connection, at most 500 times 10 ms, about 5 seconds.
        for (int wait = 0; wait < 500 && db().curDBConnection(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(db().curDBConnection(), nullptr) << "no worker found the connection lost";
        db().startService();
        EXPECT_NE(db().curDBConnection(), nullptr) << "startService did not connect again\n" << capture().dump();
        // Gives the workers time to call over the new connection, so that the next round
        // interrupts a session in use.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    for (std::thread& worker : workers)
        worker.join();

    for (const QString& line : loggedFirstLines())
        EXPECT_TRUE(line.startsWith(QStringLiteral("db error: "))) << "expected lost connections only, got: "
                                                                   << line.toStdString();
    // One signal per round, although four threads may run into the same loss.
    EXPECT_EQ(lost, 5);
}

TEST_F(ObjectDatabaseFaults, TimestampsSurviveEveryDateStyleOfTheRole)
{
    const char* const styles[] = {"SQL, DMY", "SQL, MDY", "Postgres, DMY", "German", "ISO, MDY"};
    // Created once and linked by the row of each style, since the loop changes only how dates are
    // written and read.
    const VkCMSSharedPointer<VkDBTestTargetTable> target(new VkDBTestTargetTable);
    target->setName(QStringLiteral("linked"));
    ASSERT_TRUE(db().insert(target.data())) << capture().dump();
    // Day and month are both at most 12, so a mix-up raises no error: 4 March read with the wrong
    // order becomes 3 April 2021, a valid but different date.
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    for (const char* style : styles) {
        SCOPED_TRACE(style);
        // A role's DateStyle applies only to sessions started after the ALTER ROLE. The object is
        // therefore closed first and connected again once the style is set.
        db().close();
        sql(QStringLiteral("ALTER ROLE CURRENT_USER SET DateStyle TO '%1';").arg(QLatin1String(style)));
        db().startService();
        ASSERT_NE(db().curDBConnection(), nullptr) << capture().dump();

        VkDBTestAllKindsTable row;
        row.data()->stamp.value = stamp;
        row.data()->guid.value = QUuid::createUuid();
        // The rows of all five styles stay in one table, so the unique column takes the style's
        // name and the guid is new each time.
        row.data()->unique.value = QLatin1String(style);
        row.data()->target.value = target;
        row.data()->targetID.value = target->getRowID();
        ASSERT_TRUE(db().insert(&row)) << capture().dump();

        VkDBTestAllKindsTable loaded;
        loaded.setRowID(row.getRowID());
        ASSERT_TRUE(db().fetch(&loaded)) << capture().dump();
        EXPECT_EQ(loaded.data()->stamp.value, stamp)
            << "read back as " << loaded.data()->stamp.value.toString(Qt::ISODate).toStdString();

        // Writes back what was read, which catches a value that is misread and miswritten in ways
        // that cancel out in the object. The epoch is computed by the server and does not depend
        // on DateStyle: 1614834367 for this stamp, where 3 April would give 1617426367.
        ASSERT_TRUE(db().update(&loaded)) << capture().dump();
        EXPECT_EQ(sql(QStringLiteral("SELECT extract(epoch FROM \"fldStamp\")::bigint FROM \"tblTestAllKinds\" "
                                     "WHERE \"RecID\" = %1;")
                          .arg(row.getRowID())),
                  QStringList{QString::number(stamp.toSecsSinceEpoch())})
            << "the unchanged row written back changed the stored date";
        EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
    }
}

TEST_F(ObjectDatabaseFaults, TextTheServerCannotKeepFailsItsWriteAndWritesNothing)
{
    // The NUL is added as a QChar because PostgreSQL text cannot hold one, and code that passes
    // the text on as a C string would end it after "abc".
    const QString withNul = QStringLiteral("abc") + QChar(0) + QStringLiteral("def");
    // 0xD800 is the first half of a surrogate pair and is followed by "d", not by a second half,
    // so the text has no valid UTF-8 form.
    const QString unpaired = QStringLiteral("abc") + QChar(0xD800) + QStringLiteral("def");
    const auto insertNote = [this](const QString& text) {
        std::unique_ptr<VkDBTestNoteTable> note(newNote(text));
        return db().insert(note.get());
    };
    // Aims at row 1, so an update that went through would replace "welcome" in the list read back
    // below.
    const auto updateNote = [this](const QString& text) {
        std::unique_ptr<VkDBTestNoteTable> note(newNote(text, 1));
        return db().update(note.get());
    };
    const auto insertAllNote = [this](const QString& text) {
        return db().insertAll({VkDBObjectBasePtr(newNote(text))}, false);
    };
    // A single update is expected to log with the same prefix as a single insert; the list call
    // has a prefix of its own.
    struct Case
    {
        const char* what;
        std::function<bool(const QString&)> write;
        const char* prefix;
    } cases[] = {
        {"insert", insertNote, "db insert error: "},
        {"update", updateNote, "db insert error: "},
        {"insertAll", insertAllNote, "db insert all error: "},
    };
    for (const Case& c : cases) {
        for (const QString& text : {withNul, unpaired}) {
            SCOPED_TRACE(c.what);
            capture().clear();
            EXPECT_FALSE(c.write(text)) << "reported stored";
            const QStringList logged = loggedFirstLines();
            ASSERT_EQ(logged.size(), 1) << capture().dump();
            EXPECT_TRUE(logged.first().startsWith(QLatin1String(c.prefix))) << capture().dump();
            EXPECT_EQ(sql(QStringLiteral("SELECT string_agg(\"fldText\", ',' ORDER BY \"RecID\") "
                                         "FROM \"tblTestNote\";")),
                      QStringList{QStringLiteral("welcome")})
                << "something was written";
        }
    }

    // A unique case-insensitive column must not see the cut text as the one stored.
    VkDBTestTargetTable plain;
    plain.setName(QStringLiteral("k"));
    ASSERT_TRUE(db().insert(&plain)) << capture().dump();
    VkDBTestTargetTable cut;
    cut.setName(QStringLiteral("k") + QChar(0) + QStringLiteral("x"));
    EXPECT_FALSE(db().insert(&cut));
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblTestTarget\";")), QStringList{"1"});
}

// The trigger is deferred, so both updates succeed and the session ends only when COMMIT runs the
// check. The sleep keeps the backend busy until the termination takes effect. It fires on updates
// alone, which lets the insert of the second note pass.
TEST_F(ObjectDatabaseFaults, AConnectionLostDuringCommitIsALostConnection)
{
    // The server ends the session while it runs the deferred check at COMMIT.
    sql(QStringLiteral("CREATE FUNCTION vkcontent.test_end_session() RETURNS trigger LANGUAGE plpgsql AS $$ "
                       "BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); RETURN NULL; END $$; "
                       "CREATE CONSTRAINT TRIGGER test_end_session AFTER UPDATE ON vkcontent.\"tblTestNote\" "
                       "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION vkcontent.test_end_session(); "
                       "SELECT 1;"));
    std::unique_ptr<VkDBTestNoteTable> second(newNote(QStringLiteral("second")));
    ASSERT_TRUE(db().insert(second.get())) << capture().dump();
    // Puts a row in the folder cache to show below that losing the connection empties it, as
    // closing does.
    vkContentFolderCacheInsert({VkDBObjectBasePtr(new VkDBTestFolderTable)});

    EXPECT_FALSE(db().updateAll({VkDBObjectBasePtr(newNote(QStringLiteral("one"), 1)),
                                 VkDBObjectBasePtr(newNote(QStringLiteral("two"), second->getRowID()))}));
    const QStringList logged = loggedFirstLines();
    ASSERT_EQ(logged.size(), 1) << capture().dump();
    // The prefix tells the two kinds of failure apart: "db error: " stands for the lost
    // connection, where a list refused by the server logs "db update all error: ".
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("db error: "))) << capture().dump();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(db().curDBConnection(), nullptr) << "the object stayed open";
    EXPECT_EQ(vkContentFolderCacheSize(), 0);
}

// Only a connection that is gone is a lost connection. A row without id is refused before
// anything is sent, since its statement would lack the id's parameter, and a statement the
// server refuses with an error of the connection class (which libpqxx raises as a broken
// connection) fails alone: the object stays open and every later call works.
TEST_F(ObjectDatabaseFaults, OneBadRowNeverClosesTheDatabase)
{
    // Raises an error of the connection class for the text "disconnect" alone, while the session
    // itself stays alive. Other notes pass the trigger unchanged.
    sql(QStringLiteral("CREATE FUNCTION vkcontent.test_connection_error() RETURNS trigger LANGUAGE plpgsql AS $$ "
                       "BEGIN IF NEW.\"fldText\" = 'disconnect' THEN RAISE EXCEPTION 'refused as a connection error' "
                       "USING ERRCODE = 'connection_failure'; END IF; RETURN NEW; END $$; "
                       "CREATE TRIGGER test_connection_error BEFORE INSERT OR UPDATE ON vkcontent.\"tblTestNote\" "
                       "FOR EACH ROW EXECUTE FUNCTION vkcontent.test_connection_error(); SELECT 1;"));
    const QString refused = QStringLiteral("ERROR:  refused as a connection error");
    const struct
    {
        const char* name;
        std::function<bool()> operation;
        // Empty for the rows without id: they are refused without a log line, so the false return
        // is all the caller gets.
        QStringList expected;
    } cases[] = {
        {"update of a note never inserted",
         [this] {
             std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("unsaved")));
             return db().update(note.get());
         },
         {}},
        {"update of a type never inserted",
         [this] {
             VkDBTypeTable type;
             type.setType(QStringLiteral("unsaved"));
             return db().update(&type);
         },
         {}},
        {"update refused with a connection error",
         [this] {
             std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("disconnect"), 1));
             return db().update(note.get());
         },
         {QStringLiteral("db insert error: ") + refused}},
        {"insert refused with a connection error",
         [this] {
             std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("disconnect")));
             return db().insert(note.get());
         },
         {QStringLiteral("db insert error: ") + refused}},
        {"list refused with a connection error",
         [this] {
             return db().updateAll({VkDBObjectBasePtr(newNote(QStringLiteral("disconnect"), 1))});
         },
         {QStringLiteral("db update all error: ") + refused}},
    };
    for (const auto& c : cases) {
        capture().clear();
        EXPECT_FALSE(c.operation()) << c.name;
        EXPECT_EQ(loggedFirstLines(), c.expected) << c.name << "\n" << capture().dump();
        ASSERT_NE(db().curDBConnection(), nullptr) << c.name << ": the database closed";
        EXPECT_EQ(lost, 0) << c.name;
        // A connection that is not null could still be unusable, so a real read has to succeed
        // after each case.
        std::unique_ptr<VkDBTestNoteTable> welcome(newNote(QString(), 1));
        EXPECT_TRUE(db().fetch(welcome.get())) << c.name << ": a later call failed\n" << capture().dump();
    }
}

// The trigger turns id 500 into 1500, so the id the server returns does not match the one sent. By
// then the row is already inserted, and the call has to roll it back even though the list holds a
// single row.
TEST_F(ObjectDatabaseFaults, AOneRowInsertAllThatFailsItsCheckKeepsNothing)
{
    sql(QStringLiteral("CREATE FUNCTION vkcontent.test_renumber() RETURNS trigger LANGUAGE plpgsql AS $$ "
                       "BEGIN NEW.\"RecID\" := NEW.\"RecID\" + 1000; RETURN NEW; END $$; "
                       "CREATE TRIGGER test_renumber BEFORE INSERT ON vkcontent.\"tblTestNote\" "
                       "FOR EACH ROW EXECUTE FUNCTION vkcontent.test_renumber(); SELECT 1;"));
    EXPECT_FALSE(db().insertAll({VkDBObjectBasePtr(newNote(QStringLiteral("renumbered"), 500))}, true));
    EXPECT_EQ(loggedFirstLines(), QStringList{"db insert all error: Invalid ROW ID returned"}) << capture().dump();
    // Looks for the text and not for id 500, because a row kept by mistake would be stored under
    // 1500.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblTestNote\" WHERE \"fldText\" = 'renumbered';")),
              QStringList{"0"})
        << "the row reported as not inserted was stored";
}

TEST_F(ObjectDatabaseFaults, AModifyingSelectWhoseRowsCannotBeReadKeepsNothing)
{
    // The path function's rows, with a created flag that cannot be read.
    sql(QStringLiteral("CREATE FUNCTION vkcontent.test_unreadable_path(names citext[]) "
                       "RETURNS SETOF vkcontent.\"tblTestFolderWC\" LANGUAGE plpgsql AS $$ "
                       "DECLARE r vkcontent.\"tblTestFolderWC\"; "
                       "BEGIN FOR r IN SELECT * FROM vkcontent.\"tblTestFolderFindOrCreatePath\"(NULL, 0, 1, names) "
                       "LOOP r.created_in_find := NULL; RETURN NEXT r; END LOOP; END $$; SELECT 1;"));
    VkDBSelect select;
    select.getSource().selectExpression(QStringLiteral("test_unreadable_path(ARRAY['x','y']::citext[])"));
    VkDBTestFolderTable prototype;
    // An empty result could also mean that no row was found, so the logged error is checked too.
    // The folders x and y are created before the flag fails to be read, which is why the select
    // must be rolled back.
    EXPECT_TRUE(db().modifyingSelect(&prototype, select, true).isEmpty());
    const QStringList logged = loggedFirstLines();
    ASSERT_EQ(logged.size(), 1) << capture().dump();
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("DB Select error: "))) << capture().dump();
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblTestFolder\" WHERE \"fldName\" IN ('x', 'y');")),
              QStringList{"0"})
        << "the folders of a failed select were stored";
}

TEST_F(ObjectDatabaseFaults, ClosingOrDestroyingTheDatabaseEmptiesTheFolderCache)
{
    // The cache is reached through free functions and not through the database object. Expecting a
    // size of 1 also proves that it was empty before.
    const auto cacheOne = [] {
        VkDBTestFolderTable* folder = new VkDBTestFolderTable;
        folder->setRowID(12);
        vkContentFolderCacheInsert({VkDBObjectBasePtr(folder)});
        return vkContentFolderCacheSize();
    };
    ASSERT_EQ(cacheOne(), 1);
    db().close();
    EXPECT_EQ(vkContentFolderCacheSize(), 0) << "closing kept the folder rows";

    // The object is already closed here, so its destruction must also drop rows that were cached
    // after the close. From the reset on, db() and sql() must not be called.
    ASSERT_EQ(cacheOne(), 1);
    base.reset();
    EXPECT_EQ(vkContentFolderCacheSize(), 0) << "destroying kept the folder rows";
}

TEST_F(ObjectDatabaseFaults, WritesRunAtomicallyLandTogetherOrNotAtAll)
{
    const auto insertNote = [this](const QString& text) {
        std::unique_ptr<VkDBTestNoteTable> note(newNote(text));
        return db().insert(note.get());
    };
    const QString refused = QStringLiteral("nul") + QChar(0);
    const std::unique_ptr<VkDBTestNoteTable> note(newNote(QString()));
    // In the cases that answer false, both inserts succeed and the negated second one gives the
    // false: the work itself gives up, with no failed write. In the nested case the inner
    // runAtomically answers true, yet "a" must go too, so an inner call may not commit on its own.
    const struct
    {
        const char* what;
        std::function<bool()> work;
        bool kept;
    } cases[] = {
        {"work that succeeds", [&] { return insertNote(QStringLiteral("a")) && insertNote(QStringLiteral("b")); }, true},
        {"work that answers false", [&] { return insertNote(QStringLiteral("a")) && !insertNote(QStringLiteral("b")); },
         false},
        // The server aborted the transaction at the failed write, whatever the work answers.
        {"a write refused, the work answering true",
         [&] {
             insertNote(QStringLiteral("a"));
             insertNote(refused);
             return true;
         },
         false},
        // libpqxx ends its transaction when a statement text fails in it; a write sent after
        // that would run on its own and be kept.
        {"a statement text refused, then a write",
         [&] {
             insertNote(QStringLiteral("a"));
             // The value is an SQL expression that the server evaluates for the row "a", where it
             // fails with a division by zero.
             db().updateByCriteria(QStringLiteral("fldText"), QStringLiteral("(1/0)::text"), note.get(),
                                   VkDBCriteria().equalVal(QStringLiteral("fldText"), QStringLiteral("a")));
             insertNote(QStringLiteral("b"));
             return true;
         },
         false},
        {"a call inside that the outer work gives up",
         [&] {
             return db().runAtomically([&] { return insertNote(QStringLiteral("a")); })
                    && !insertNote(QStringLiteral("b"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the "welcome" row alone; this also removes the "after" note of the
        // case before.
        sql(QStringLiteral("DELETE FROM \"tblTestNote\" WHERE \"fldText\" <> 'welcome'; SELECT 1;"));
        EXPECT_EQ(db().runAtomically(c.work), c.kept);
        EXPECT_EQ(sql(QStringLiteral("SELECT string_agg(\"fldText\", ',' ORDER BY \"RecID\") FROM \"tblTestNote\";")),
                  QStringList{c.kept ? QStringLiteral("welcome,a,b") : QStringLiteral("welcome")});
        // Afterwards each write lands on its own again.
        EXPECT_TRUE(insertNote(QStringLiteral("after")));
        EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblTestNote\" WHERE \"fldText\" = 'after';")),
                  QStringList{"1"});
    }
    EXPECT_EQ(lost, 0);
}

// What a caller reads to tell whether another session was in the way: the state of the
// statement that failed first, also for the states libpqxx 6 keeps only in its class.
TEST_F(ObjectDatabaseFaults, ARolledBackTransactionTellsTheStateOfTheStatementThatFailedFirst)
{
    // Raises whatever SQLSTATE it is given. It returns text so that it can stand as the new value
    // of a text column.
    sql(QStringLiteral("CREATE FUNCTION vkcontent.test_raise(code text) RETURNS text LANGUAGE plpgsql AS $$ "
                       "BEGIN RAISE EXCEPTION 'raised %', code USING ERRCODE = code; END $$; SELECT 1;"));
    const std::unique_ptr<VkDBTestNoteTable> note(newNote(QString(), 1));
    // The criterion has to match a row: without one the server would not evaluate the expression,
    // and nothing would be raised. Answers false when the update fails.
    const auto raise = [&](const char* code) {
        return db().updateByCriteria(QStringLiteral("fldText"),
                                     QStringLiteral("vkcontent.test_raise('%1')").arg(QLatin1String(code)),
                                     note.get(), VkDBCriteria().equalVal(QStringLiteral("RecID"), 1));
    };
    // With two failures, the first raise answers false, its negation lets the second run, and the
    // work answers true. The transaction is rolled back all the same, and the state told is 23503,
    // not 40P01.
    const struct
    {
        const char* what;
        std::function<bool()> work;
        const char* state;
        bool kept;
    } cases[] = {
        {"a deadlock", [&] { return raise("40P01"); }, "40P01", false},
        {"a serialization failure", [&] { return raise("40001"); }, "40001", false},
        {"a row linked that is gone", [&] { return raise("23503"); }, "23503", false},
        {"a key taken", [&] { return raise("23505"); }, "23505", false},
        {"the first of two failures", [&] { return !raise("23503") && !raise("40P01"); }, "23503", false},
        {"work that gives up", [] { return false; }, "", false},
        {"work that is kept", [] { return true; }, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(db().runAtomically(c.work), c.kept);
        EXPECT_EQ(db().lastTransactionFailureState(), QLatin1String(c.state));
        // A failure outside a transaction is no transaction's.
        raise("40001");
        EXPECT_EQ(db().lastTransactionFailureState(), QLatin1String(c.state));
    }
    EXPECT_EQ(lost, 0);
}

// On a given server, as a role without privileges: the flush answers once every commit the
// session made without waiting is on disk, and leaves the session's setting as it was.
TEST_F(ObjectDatabaseFaults, FlushDataWaitsForTheSessionsCommitsAndKeepsItsSetting)
{
    // Works on the object's own connection, because synchronous_commit belongs to the session and
    // another session would show its own value.
    pqxx::connection* session = db().curDBConnection();
    ASSERT_NE(session, nullptr);
    // libpqxx allows one open transaction object per connection. This one ends when the lambda
    // returns, before db() needs the connection again, so ask() must not be called inside
    // runAtomically.
    const auto ask = [&](const char* query) {
        pqxx::nontransaction reading(*session);
        return QString::fromStdString(reading.exec(query)[0][0].as<std::string>());
    };
    ASSERT_EQ(ask("SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user;"), "false");
    {
        pqxx::nontransaction setting(*session);
        // With the setting off, COMMIT returns before its log record is on disk, which leaves the
        // flush something to wait for. Set outside a transaction block, it lasts for the session.
        setting.exec("SET synchronous_commit = off;");
    }
    std::unique_ptr<VkDBTestNoteTable> note(newNote(QStringLiteral("async")));
    ASSERT_TRUE(db().insert(note.get())) << capture().dump();
    // Read after the insert has committed, so this log position lies at or beyond the commit's
    // record. Once the flushed position reaches it, the commit is on disk.
    const QString written = ask("SELECT pg_current_wal_insert_lsn()::text;");
    EXPECT_TRUE(db().flushData()) << capture().dump();
    EXPECT_EQ(ask(QStringLiteral("SELECT (pg_current_wal_flush_lsn() >= '%1'::pg_lsn)::text;")
                      .arg(written)
                      .toUtf8()
                      .constData()),
              "true")
        << "the commit before the flush is not on disk";
    EXPECT_EQ(ask("SHOW synchronous_commit;"), "off");

    // Inside a transaction the flush makes its commit wait; the setting is back afterwards.
    EXPECT_TRUE(db().runAtomically([&] {
        std::unique_ptr<VkDBTestNoteTable> inside(newNote(QStringLiteral("inside")));
        return db().insert(inside.get()) && db().flushData();
    }));
    EXPECT_EQ(ask("SHOW synchronous_commit;"), "off");
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblTestNote\" WHERE \"fldText\" IN ('async', 'inside');")),
              QStringList{"2"});
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

TEST_F(ObjectDatabaseFaults, AnotherThreadsWriteWaitsForTheTransactionAndIsNotPartOfIt)
{
    // Declared outside the work because the thread can be joined only after runAtomically returns.
    // Its insert waits for the transaction to end, so a join inside would wait forever.
    std::unique_ptr<std::thread> other;
    std::atomic<bool> otherStored{false};
    QStringList seenInside;
    EXPECT_FALSE(db().runAtomically([&] {
        std::unique_ptr<VkDBTestNoteTable> mine(newNote(QStringLiteral("mine")));
        if (!db().insert(mine.get()))
            return false;
        other.reset(new std::thread([&] {
            std::unique_ptr<VkDBTestNoteTable> theirs(newNote(QStringLiteral("theirs")));
            otherStored = db().insert(theirs.get());
        }));
        // Gives the other thread time to reach its insert, so that the count below is taken while
        // it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seenInside = sql(QStringLiteral("SELECT count(*) FROM \"tblTestNote\" WHERE \"fldText\" IN ('mine', 'theirs');"));
        return false;
    }));
    // Empty if the first insert failed, since the work then returns before it starts the thread.
    ASSERT_TRUE(other);
    other->join();
    EXPECT_EQ(seenInside, QStringList{"0"}) << "a write of the open transaction or of the waiting thread was seen";
    EXPECT_TRUE(otherStored);
    EXPECT_EQ(sql(QStringLiteral("SELECT string_agg(\"fldText\", ',') FROM \"tblTestNote\" WHERE \"fldText\" IN "
                                 "('mine', 'theirs');")),
              QStringList{"theirs"})
        << "the other thread's write went with the rolled-back transaction, or the rolled-back write stayed";
}

TEST_F(ObjectDatabaseFaults, AConnectionLostInsideATransactionKeepsNothingAndClosesOnce)
{
    std::unique_ptr<VkDBTestNoteTable> first(newNote(QStringLiteral("first")));
    EXPECT_FALSE(db().runAtomically([&] {
        if (!db().insert(first.get()))
            return false;
        // The first insert went through but is not committed. The object finds the loss with the
        // second insert, and ending the transaction on the dead connection must not signal it
        // again.
        terminateTheObjectsSession();
        std::unique_ptr<VkDBTestNoteTable> second(newNote(QStringLiteral("second")));
        return db().insert(second.get());
    }));
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(db().curDBConnection(), nullptr) << "the object stayed open";
    // The work would answer true, so a false shows that a closed object refuses the transaction
    // and does not reconnect by itself.
    EXPECT_FALSE(db().runAtomically([] { return true; })) << "a closed object ran the work";
    db().startService();
    ASSERT_NE(db().curDBConnection(), nullptr);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblTestNote\" WHERE \"fldText\" IN ('first', 'second');")),
              QStringList{"0"});
}
