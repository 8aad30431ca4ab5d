/*
 * Runs the database object's select calls against a real PostgreSQL server and compares the
 * answered rows, Qt types and log lines with fixed expectations. The suite sets up one database
 * with the test tables and a conversion table, and every test starts by deleting rows left by
 * earlier ones and clearing the captured log. Tests insert their rows through the fixture's
 * helpers, call a select form, and then read the log, since a refused or failed select answers an
 * empty list just as a search without matches does. One test also runs calls on several threads to
 * see which of them wait for the object's lock.
 */
#include "vkpostgresqlobjectdatabase.h"

#include "testrows.h"
#include "testserver.h"
#include "testtreerows.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"

#include <QDateTime>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

// The select operations: which rows and values they answer, how each field type comes back
// and what their failures log. One database of the shared server serves every test here.

namespace
{
// One row of every type the conversion knows, and a row of NULLs.
const char* const conversionTable = R"SQL(
CREATE TABLE public.conversion (
    b boolean, by bytea, ch "char", i8 bigint, i2 smallint, i4 integer, f4 real, f8 double precision,
    ts timestamp, tstz timestamptz, u uuid, t text, ci citext, n numeric);
INSERT INTO public.conversion VALUES (
    true, '\x00ff41'::bytea, '7', 9000000000, -12, 123456, 1.5, 2.25,
    '2020-01-02 03:04:05', '2020-01-02 03:04:05+02', 'c8c6c0d5-3b1e-4b4e-9f5a-2b3c4d5e6f70', 'tëxt', 'CiTeXt', 12.50);
INSERT INTO public.conversion (b) VALUES (NULL);
SELECT 1;
)SQL";

// Rows that link to a target go before the targets themselves. The note and folder with "RecID" 1
// stay, so a plain select of notes still finds the welcome note. The conversion table is left
// alone, because it is filled only once for the suite.
const char* const cleanUp = R"SQL(
DELETE FROM "tblTestAllKinds";
DELETE FROM "tblTestTarget";
DELETE FROM "tblTestNote" WHERE "RecID" <> 1;
DELETE FROM "tblTestFolder" WHERE "RecID" <> 1;
SELECT 1;
)SQL";

// The source goes in as an SQL expression, so it can be a table name, a function call or a VALUES
// list with an alias; the caller writes any quotes it needs.
VkDBSelect selectFrom(const QString& source, const QString& column)
{
    VkDBSelect select;
    select.resultOnlyCol(column, true);
    select.getSource().selectExpression(source);
    return select;
}

// A row of another class becomes "<not a note>" in the list, so a wrong class shows up as a
// readable mismatch instead of a null dereference.
QStringList noteTexts(const VkDBObjectList& rows)
{
    QStringList texts;
    for (const VkDBObjectBasePtr& row : rows) {
        const VkDBTestNoteTable* note = tableCast<VkDBTestNoteTable>(row);
        texts << (note ? note->data()->text.value : QStringLiteral("<not a note>"));
    }
    return texts;
}

// Creating its table holds the object's lock to the end, writing the default rows last:
// those wait here until released, so the lock stays held from another thread meanwhile.
class VkDBTestHeldNoteTable : public VkDBTestNoteTable
{
    TEST_ROW_IDENTITY(VkDBTestHeldNoteTable, 108)
public:
    // Points at a promise of the test, which must be set before the table creation starts and
    // outlive it. A promise takes its value once, so one object serves one creation.
    std::promise<void>* entered = nullptr;
    std::shared_future<void> released;

    bool insertDefaultData(IVkObjectDatabase*) const override
    {
        // Signals before it waits: the test releases the wait only after it has seen this signal
        // or given up on it. No default row is written, yet the answer is success.
        entered->set_value();
        released.wait();
        return true;
    }
};

// Lets the held table creation go on, at the latest when the test ends.
class Release
{
public:
    // Sharing the future lets copies of it be handed out by future(), while get_future() itself
    // may be called only once on a promise.
    Release() : m_future(m_promise.get_future().share()) {}
    ~Release() { now(); }
    std::shared_future<void> future() const { return m_future; }
    void now()
    {
        // A second set_value() would throw, and the destructor calls now() again after an explicit
        // release, so the flag turns later calls into no-ops. It is a plain bool, so now() belongs
        // to one thread.
        if (!m_done)
            m_promise.set_value();
        m_done = true;
    }

private:
    // Must stay declared before m_future: members are initialised in this order, and the
    // constructor takes the future from the promise.
    std::promise<void> m_promise;
    std::shared_future<void> m_future;
    bool m_done = false;
};

// Puts type and text side by side for failure messages, such as "int 7", so that equal texts of
// different types can be told apart. The fallback covers a null type name.
std::string describe(const QVariant& value)
{
    return (QString::fromLatin1(value.typeName() ? value.typeName() : "invalid") + QLatin1Char(' ') + value.toString())
        .toStdString();
}
} // namespace

class Selects : public ::testing::Test
{
protected:
    // googletest calls this once, before the first test of the suite. A failed set-up is not
    // reported here but by SetUp, so each test names the reason itself.
    static void SetUpTestSuite()
    {
        shared.reset(new TestObjectDatabase(
            {new VkDBTestTargetTable, new VkDBTestAllKindsTable, new VkDBTestFolderTable, new VkDBTestNoteTable}));
        if (shared->setUpFailure().isEmpty())
            shared->sql(QString::fromUtf8(conversionTable));
    }

    // Destroys the database object when the suite ends, rather than leaving it to static
    // destruction after main().
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override
    {
        VKCMS_REQUIRE_SERVER();
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-built database or a closed connection.
        ASSERT_TRUE(shared->setUpFailure().isEmpty()) << shared->setUpFailure().toStdString();
        ASSERT_NE(db().curDBConnection(), nullptr) << "an earlier test closed the shared object";
        shared->sql(QString::fromUtf8(cleanUp));
        // Comes after the clean-up, so that nothing logged by the deletes counts against the test.
        capture().clear();
    }

    static VkPostgreSQLObjectDatabase& db() { return shared->db(); }
    static TestLogCapture& capture() { return shared->capture(); }

    // Answers all messages captured since the last clear(), so a second call in one test sees the
    // earlier ones again. Before shortening them it checks that every log line belongs to a
    // message and that the host received the same messages in the same order. Only first lines are
    // kept, because PostgreSQL errors may go on with lines that quote the statement.
    static QStringList loggedFirstLines()
    {
        const QStringList messages = capture().loggedMessages();
        EXPECT_EQ(messages.size(), capture().logLines().size()) << capture().dump();
        EXPECT_EQ(messages, capture().hostMessages()) << capture().dump();
        QStringList lines;
        for (const QString& message : messages)
            lines << firstLine(message);
        return lines;
    }

    // ASSERT_TRUE needs a function returning void and leaves only this helper: after a failed
    // insert the test is marked as failed but goes on.
    static void insertNotes(const QStringList& texts)
    {
        for (const QString& text : texts) {
            VkDBTestNoteTable note;
            note.data()->text.value = text;
            ASSERT_TRUE(db().insert(&note)) << capture().dump();
        }
    }

    // EXPECT_TRUE is used because a fatal assertion cannot stand in a function that returns a
    // value. The caller keeps the object to compare its row id with what a select loads.
    static VkCMSSharedPointer<VkDBTestTargetTable> insertedTarget(const QString& name)
    {
        VkCMSSharedPointer<VkDBTestTargetTable> target(new VkDBTestTargetTable);
        target->setName(name);
        EXPECT_TRUE(db().insert(target.data())) << capture().dump();
        return target;
    }

    // An empty target pointer makes a row without a link. The title is derived from the unique
    // value, "title of r1" for "r1", so a test can tell whether columns were mixed up.
    static VkCMSSharedPointer<VkDBTestAllKindsTable> insertedRow(const QString& unique,
                                                                 const VkCMSSharedPointer<VkDBTestTargetTable>& target)
    {
        VkCMSSharedPointer<VkDBTestAllKindsTable> row(new VkDBTestAllKindsTable);
        row->data()->title.value = QStringLiteral("title of ") + unique;
        row->data()->unique.value = unique;
        row->data()->guid.value = QUuid::createUuid();
        row->data()->target.value = target;
        EXPECT_TRUE(db().insert(row.data())) << capture().dump();
        return row;
    }

    static std::unique_ptr<TestObjectDatabase> shared;
};

std::unique_ptr<TestObjectDatabase> Selects::shared;

TEST_F(Selects, FieldsComeBackAsTheQtTypeOfTheirServerType)
{
    // Some results differ from the server's form: the "char" '7' comes as the int 7, 03:04:05+02
    // as 01:04:05 UTC, the uuid as text in braces, and the numeric as the text "12.50", which
    // keeps its last zero. Smallint and integer both come as int, while bigint comes as qlonglong.
    const struct
    {
        const char* column;
        // The bytes need an explicit length because the first one is zero and would end a C
        // string. Their literal is split before the A, since A is a hex digit and would otherwise
        // be read as part of the \xff escape.
        QVariant expected;
    } cases[] = {
        {"b", true},
        {"by",
         QByteArray("\x00\xff"
                    "A",
                    3)},
        {"ch", 7},
        {"i8", qlonglong(9000000000LL)},
        {"i2", -12},
        {"i4", 123456},
        {"f4", 1.5f},
        {"f8", 2.25},
        {"ts", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5))},
        {"tstz", QDateTime(QDate(2020, 1, 2), QTime(1, 4, 5), Qt::UTC)},
        {"u", QStringLiteral("{c8c6c0d5-3b1e-4b4e-9f5a-2b3c4d5e6f70}")},
        {"t", QStringLiteral("tëxt")},
        {"ci", QStringLiteral("CiTeXt")},
        {"n", QStringLiteral("12.50")},
    };
    for (const auto& c : cases) {
        // The second row's NULL is left out.
        const QList<QVariant> values
            = db().selectSingleColumn(selectFrom(QStringLiteral("public.conversion"), QString::fromLatin1(c.column)));
        ASSERT_EQ(values.size(), 1) << c.column << "\n" << capture().dump();
        // The type is compared on its own because QVariant's == can convert between types: an int
        // 12 equals a qlonglong 12.
        EXPECT_EQ(values.first().userType(), c.expected.userType())
            << c.column << ": expected " << describe(c.expected) << ", came " << describe(values.first());
        EXPECT_EQ(values.first(), c.expected)
            << c.column << ": expected " << describe(c.expected) << ", came " << describe(values.first());
    }
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

TEST_F(Selects, NullValuesAreLeftOutOfColumnsAndOfRows)
{
    EXPECT_EQ(db().selectSingleColumn(selectFrom(QStringLiteral("(VALUES (3), (NULL), (5)) AS v(x)"), "x")),
              (QList<QVariant>{3, 5}));

    // With the NULL in the middle left out, 'x' moves from the third place to the second. A
    // position in the answered list therefore does not tell which column a value came from.
    VkDBSelect threeColumns = selectFrom(QStringLiteral("(VALUES (1, NULL::text, 'x')) AS v(a, b, c)"), "a");
    threeColumns.resultOnlyCol(QStringLiteral("b")).resultOnlyCol(QStringLiteral("c"));
    const QList<QVariant> rows = db().select(threeColumns);
    ASSERT_EQ(rows.size(), 1) << capture().dump();
    EXPECT_EQ(rows.first().toList(), (QVariantList{1, QStringLiteral("x")}));

    // A search without matches is an ordinary empty answer, which the log check below tells from a
    // failure.
    VkDBSelect noRows = selectFrom(QStringLiteral("(VALUES (1)) AS v(x)"), "x");
    noRows.getCriteria().equalVal(QStringLiteral("x"), 2);
    EXPECT_TRUE(db().selectSingleColumn(noRows).isEmpty());
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

TEST_F(Selects, CriteriaSelectLoadsOrderedLimitedRowsAsNewRowsOfThePrototypesClass)
{
    insertNotes({"a", "b", "c", "d"});
    VkDBTestNoteTable prototype;
    VkDBIndex descending;
    descending.parts << VkDBIndexPart(QStringLiteral("fldText"), false);
    // Keeps the welcome note, which outlives the clean-up, out of the counted and ordered rows.
    VkDBCriteria notWelcome;
    notWelcome.notEqualVal(QStringLiteral("fldText"), QStringLiteral("welcome"));

    // The last arguments are limit and offset. The descending order is d, c, b, a; skipping one
    // and taking two leaves c and b.
    const VkDBObjectList page = db().select(&prototype, notWelcome, descending, 2, 1);
    EXPECT_EQ(noteTexts(page), (QStringList{"c", "b"}));
    for (const VkDBObjectBasePtr& row : page) {
        EXPECT_NE(row.data(), &prototype);
        EXPECT_FALSE(row->getIsDirty());
        EXPECT_TRUE(row->getWasFetched());
        // Reads the text by row id with separate SQL, so a row carrying another row's id would be
        // noticed.
        const QStringList stored = shared->sql(
            QStringLiteral("SELECT \"fldText\" FROM \"tblTestNote\" WHERE \"RecID\" = %1;").arg(row->getRowID()));
        EXPECT_EQ(stored, QStringList{noteTexts({row}).first()}) << "the row id does not belong to the row";
    }
    EXPECT_EQ(db().select(&prototype, notWelcome, descending, 0, 0).size(), 4) << "a limit of 0 limits nothing";

    // A column is named by a pointer to the prototype's own field object.
    VkDBTestNoteTable::Data* data = prototype.data();
    EXPECT_EQ(noteTexts(db().select(&prototype, &data->text, QStringLiteral("b"))), QStringList{"b"});
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();

    // Two values for a single field are refused as a whole: the answer is empty and nothing is
    // searched by the first pair alone.
    EXPECT_TRUE(db().select(&prototype, QList<VkTableField*>{&data->text}, QList<QVariant>{"a", "b"}).isEmpty());
    EXPECT_EQ(loggedFirstLines(), QStringList{"DB Select error: Not enough fields for values"}) << capture().dump();

    VkDBTestEmptyTable noColumns;
    EXPECT_TRUE(db().select(&noColumns, VkDBCriteria(), VkDBIndex(), -1, 0).isEmpty());
}

TEST_F(Selects, ColumnAndValueFormRefusesANullColumn)
{
    insertNotes({"a"});
    VkDBTestNoteTable prototype;
    VkDBTestNoteTable::Data* data = prototype.data();

    EXPECT_TRUE(db().select(&prototype, nullptr, QStringLiteral("a")).isEmpty());
    // Both lists have two entries, so the length check passes and it is the null pointer that gets
    // the call refused.
    EXPECT_TRUE(db().select(&prototype, QList<VkTableField*>{&data->text, nullptr}, QList<QVariant>{"a", 1})
                    .isEmpty());
    EXPECT_EQ(loggedFirstLines(), (QStringList{"DB Select error: Null field", "DB Select error: Null field"}))
        << capture().dump();
    EXPECT_EQ(noteTexts(db().select(&prototype, &data->text, QStringLiteral("a"))), QStringList{"a"})
        << "the database stays usable";
}

TEST_F(Selects, SelectFormTakesTheCallersSourceAndConditionWithItsOwnColumns)
{
    const VkCMSSharedPointer<VkDBTestTargetTable> wanted = insertedTarget(QStringLiteral("wanted"));
    const VkCMSSharedPointer<VkDBTestTargetTable> other = insertedTarget(QStringLiteral("other"));
    const VkCMSSharedPointer<VkDBTestAllKindsTable> row = insertedRow(QStringLiteral("r1"), wanted);
    insertedRow(QStringLiteral("r2"), other);

    VkDBTestAllKindsTable prototype;
    VkDBSelect joined;
    // No table has such a column. The select below succeeds because this form replaces the
    // caller's result columns with those of the prototype.
    joined.resultOnlyCol(QStringLiteral("nothing of this"), true);
    VkDBCriteria on;
    on.equalCol(QStringLiteral("tblTestAllKinds"), QStringLiteral("fldTarget"), QStringLiteral("tblTestTarget"),
                QStringLiteral("RecID"));
    joined.getSource()
        .table(QStringLiteral("tblTestAllKinds"))
        .table(QStringLiteral("tblTestTarget"), VkDBSource::Join)
        .on(on);
    joined.getCriteria().equalVal(QStringLiteral("tblTestTarget"), QStringLiteral("fldName"), QStringLiteral("wanted"));

    // The flag qualifies the prototype's columns with their table name, which the join needs. Of
    // the two inserted rows only r1 links to the target named "wanted".
    const VkDBObjectList rows = db().select(&prototype, joined, true);
    ASSERT_EQ(rows.size(), 1) << capture().dump();
    const VkDBTestAllKindsTable* found = tableCast<VkDBTestAllKindsTable>(rows.first());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getRowID(), row->getRowID());
    EXPECT_EQ(found->data()->unique.value, QStringLiteral("r1"));
    EXPECT_EQ(found->data()->guid.value, row->data()->guid.value);
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();

    // Unqualified, both tables' row ids answer to "RecID".
    EXPECT_TRUE(db().select(&prototype, joined, false).isEmpty());
    EXPECT_EQ(loggedFirstLines(), QStringList{"DB Select error: ERROR:  column reference \"RecID\" is ambiguous"})
        << capture().dump();
}

TEST_F(Selects, ModifyingSelectMarksTheRowsThatThePathFunctionCreated)
{
    // The names are pasted into the SQL as they stand, so callers pass quoted literals such as
    // 'a','b'. No result column is set, as the prototype supplies them.
    const auto path = [](const char* names) {
        VkDBSelect select;
        select.getSource().selectExpression(
            QStringLiteral("\"tblTestFolderFindOrCreatePath\"(NULL, 0, 1, ARRAY[%1]::citext[])")
                .arg(QLatin1String(names)));
        return select;
    };
    VkDBTestFolderTable prototype;
    // Creates folder a beforehand, so that the next call finds it and has only b and c to create.
    ASSERT_EQ(db().modifyingSelect(&prototype, path("'a'"), true).size(), 1) << capture().dump();

    const VkDBObjectList rows = db().modifyingSelect(&prototype, path("'a','b','c'"), true);
    ASSERT_EQ(rows.size(), 3) << capture().dump();
    QStringList marks;
    for (const VkDBObjectBasePtr& row : rows) {
        const VkDBTestFolderTable* folder = tableCast<VkDBTestFolderTable>(row);
        ASSERT_NE(folder, nullptr);
        marks << folder->data()->name.value + (folder->createdInFind() ? QStringLiteral(" created") : QString());
        EXPECT_FALSE(folder->getIsDirty());
    }
    EXPECT_EQ(marks, (QStringList{"a", "b created", "c created"})) << "top-down, the new ones marked";

    // Folder d is new here as well, but without the flag its row carries no mark. The count
    // further down proves that it was written all the same.
    const VkDBObjectList unmarked = db().modifyingSelect(&prototype, path("'a','b','d'"), false);
    ASSERT_EQ(unmarked.size(), 3) << capture().dump();
    EXPECT_FALSE(tableCast<VkDBTestFolderTable>(unmarked.last())->createdInFind()) << "marked without the flag";
    EXPECT_EQ(shared->sql("SELECT count(*) FROM \"tblTestFolder\" WHERE \"fldName\" = 'd';"), QStringList{"1"})
        << "the select did not write";
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();
}

TEST_F(Selects, SelectWithReferencesLoadsTheLinkedRowOfEachRow)
{
    const VkCMSSharedPointer<VkDBTestTargetTable> target = insertedTarget(QStringLiteral("linked"));
    // Nothing links to this target, so it would add a row if the select started from the targets
    // instead of the linking rows.
    insertedTarget(QStringLiteral("linked by nothing"));
    insertedRow(QStringLiteral("r1"), target);
    insertedRow(QStringLiteral("r2"), {});

    VkDBTestAllKindsTable prototype;
    // Fixes the order, so that index 0 is r1 with its link and index 1 is r2 without one.
    VkDBIndex byUnique;
    byUnique.parts << VkDBIndexPart(QStringLiteral("fldUnique"), true);
    const VkDBObjectList rows = db().selectWithReferences(&prototype, VkDBCriteria(), byUnique, -1, 0);
    ASSERT_EQ(rows.size(), 2) << "every row, and nothing for a target without rows\n" << capture().dump();

    const VkDBTestAllKindsTable* linking = tableCast<VkDBTestAllKindsTable>(rows.at(0));
    ASSERT_NE(linking, nullptr);
    EXPECT_EQ(linking->data()->unique.value, QStringLiteral("r1"));
    EXPECT_EQ(linking->data()->title.value, QStringLiteral("title of r1")) << "the row's own columns were misread";
    EXPECT_FALSE(linking->getIsDirty());
    ASSERT_FALSE(linking->data()->target.value.isNull());
    EXPECT_EQ(linking->data()->target.value->getRowID(), target->getRowID());
    EXPECT_EQ(linking->data()->target.value->getName(), QStringLiteral("linked")) << "the target was not loaded";
    EXPECT_TRUE(linking->data()->target.value->getWasFetched());

    const VkDBTestAllKindsTable* unlinked = tableCast<VkDBTestAllKindsTable>(rows.at(1));
    ASSERT_NE(unlinked, nullptr);
    EXPECT_EQ(unlinked->data()->unique.value, QStringLiteral("r2"));
    EXPECT_TRUE(unlinked->data()->target.value.isNull());
    EXPECT_EQ(unlinked->data()->title.value, QStringLiteral("title of r2"));
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();

    // Notes have no links to other objects, so this form answers nothing for them and logs
    // nothing, although the welcome note exists.
    VkDBTestNoteTable withoutLinks;
    EXPECT_TRUE(db().selectWithReferences(&withoutLinks, VkDBCriteria(), VkDBIndex(), -1, 0).isEmpty());
    EXPECT_TRUE(loggedFirstLines().isEmpty()) << capture().dump();

    // A server error in this form is logged with a prefix of its own, unlike the other select
    // forms.
    VkDBCriteria missingColumn;
    missingColumn.equalVal(QStringLiteral("fldMissing"), 1);
    EXPECT_TRUE(db().selectWithReferences(&prototype, missingColumn, VkDBIndex(), -1, 0).isEmpty());
    EXPECT_EQ(loggedFirstLines(),
              QStringList{"DB Do Reference Select Internal error: ERROR:  column \"fldMissing\" does not exist"})
        << capture().dump();
}

// The column-and-value forms and selectWithReferences take the lock only through what they
// call, so their early answers come while another thread holds it; the criteria form waits.
TEST_F(Selects, EarlyAnswersOfTheFormsWithoutALockOfTheirOwnComeWhileAnotherThreadHoldsIt)
{
    VkDBTestNoteTable prototype;
    VkTableField* text = &prototype.data()->text;
    std::promise<void> entered;
    Release release;
    VkDBTestHeldNoteTable holder;
    holder.entered = &entered;
    holder.released = release.future();
    // The task uses the test's locals by reference, so they are declared before it. The future of
    // std::async blocks in its destructor until the task ends.
    std::future<bool> created = std::async(std::launch::async, [&] { return db().createTable(&holder); });
    // Only after this signal is it certain that the other thread is inside the creation and holds
    // the lock.
    if (entered.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // FAIL() returns from the test, and the created future is destroyed before release is. Its
        // destructor would wait for a creation that nobody has released yet, so the release must
        // come first on every early exit.
        release.now();
        FAIL() << "the table creation did not reach its default rows\n" << capture().dump();
    }

    const struct
    {
        const char* name;
        std::function<bool()> answersNothing;
    } cases[] = {
        {"columns and values of different lengths",
         [&] { return db().select(&prototype, QList<VkTableField*>{text}, QList<QVariant>{}).isEmpty(); }},
        {"selectWithReferences without object links",
         [&] { return db().selectWithReferences(&prototype, VkDBCriteria(), VkDBIndex(), -1, 0).isEmpty(); }},
    };
    for (const auto& c : cases) {
        // Runs on a thread of its own, so that a call stuck on the lock can be timed out and
        // reported instead of hanging the test.
        std::future<bool> answer = std::async(std::launch::async, c.answersNothing);
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Without this release the get() below would block for good, because the late answer
            // is waiting for the lock.
            release.now();
            ADD_FAILURE() << c.name << ": expected an answer while the lock was held, it waited for the lock";
        }
        EXPECT_TRUE(answer.get()) << c.name;
    }

    std::future<bool> locked = std::async(std::launch::async, [&] {
        return !db().select(&prototype, VkDBCriteria(), VkDBIndex(), -1, 0).isEmpty();
    });
    // Here the timeout is the expected result: the call is still waiting after 300 ms. Its answer
    // may be fetched only after the release below.
    EXPECT_EQ(locked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the criteria form ran while another thread held the lock";
    release.now();
    EXPECT_TRUE(created.get()) << capture().dump();
    EXPECT_TRUE(locked.get()) << "expected the welcome note once the lock was free\n" << capture().dump();
    // The one message comes from the lists of different lengths; the class without object links is
    // answered silently.
    EXPECT_EQ(loggedFirstLines(), QStringList{"DB Select error: Not enough fields for values"}) << capture().dump();
}

TEST_F(Selects, SelectFailuresAreLoggedWithTheSelectPrefix)
{
    VkDBTestNoteTable prototype;
    VkDBCriteria missingColumn;
    missingColumn.equalVal(QStringLiteral("fldMissing"), 1);
    VkDBSelect fromNowhere = selectFrom(QStringLiteral("nowhere"), QStringLiteral("x"));
    // A row read in full, then one whose id cannot be read: nothing read before it is answered.
    VkDBSelect laterRowFails = selectFrom(
        QStringLiteral("(VALUES (2::bigint, 'read'), (NULL, 'not read')) AS \"notes\" (\"RecID\", \"fldText\")"),
        QStringLiteral("x"));
    // The id of the second row is NULL and cannot become a number. The call then answers an empty
    // list, although the row with id 2 had already been read.
    const QString nullID = QStringLiteral("DB Select error: Attempt to convert null to long long.");
    const QString missing = QStringLiteral("DB Select error: ERROR:  column \"fldMissing\" does not exist");
    const QString nowhere = QStringLiteral("DB Select error: ERROR:  relation \"nowhere\" does not exist");
    const struct
    {
        const char* name;
        std::function<bool()> answersNothing;
        QString expected;
    } cases[] = {
        {"single column", [&] { return db().selectSingleColumn(fromNowhere).isEmpty(); }, nowhere},
        {"value rows", [&] { return db().select(fromNowhere).isEmpty(); }, nowhere},
        {"criteria", [&] { return db().select(&prototype, missingColumn, VkDBIndex(), -1, 0).isEmpty(); }, missing},
        {"select form", [&] { return db().select(&prototype, fromNowhere, false).isEmpty(); }, nowhere},
        {"modifying select", [&] { return db().modifyingSelect(&prototype, fromNowhere, false).isEmpty(); }, nowhere},
        {"select form, later row", [&] { return db().select(&prototype, laterRowFails, false).isEmpty(); }, nullID},
        {"modifying select, later row",
         [&] { return db().modifyingSelect(&prototype, laterRowFails, false).isEmpty(); }, nullID},
    };
    for (const auto& c : cases) {
        // Clearing per case means each call must log exactly its own single message, not merely
        // add to those before it.
        capture().clear();
        EXPECT_TRUE(c.answersNothing()) << c.name;
        EXPECT_EQ(loggedFirstLines(), QStringList{c.expected}) << c.name << "\n" << capture().dump();
    }
}

// A misused condition is the caller's fault: it reaches the caller and is not logged.
TEST_F(Selects, UnfinishedConditionThrowsToTheCallerUnlogged)
{
    VkDBTestNoteTable prototype;
    // selectWithReferences needs a class with object links here: for notes it answers early and
    // empty, so the unfinished condition would not be reported.
    VkDBTestAllKindsTable linking;
    VkDBCriteria unfinished;
    // The trailing AND() has no condition after it. Neither this call nor whereStmt() below
    // throws; the exception comes once an operation uses the condition.
    unfinished.equalVal(QStringLiteral("fldText"), QStringLiteral("a")).AND();
    // The names carry their own quotes, because PostgreSQL folds unquoted names to lower case.
    VkDBSelect select = selectFrom(QStringLiteral("\"tblTestNote\""), QStringLiteral("\"fldText\""));
    select.whereStmt(unfinished);
    const struct
    {
        const char* name;
        std::function<void()> operation;
    } cases[] = {
        {"updateByCriteria",
         [&] { db().updateByCriteria(QStringLiteral("fldText"), QStringLiteral("''"), &prototype, unfinished); }},
        {"deleteByCriteria", [&] { db().deleteByCriteria(&prototype, unfinished); }},
        {"selectSingleColumn", [&] { db().selectSingleColumn(select); }},
        {"select of values", [&] { db().select(select); }},
        {"criteria select", [&] { db().select(&prototype, unfinished, VkDBIndex(), -1, 0); }},
        {"select form", [&] { db().select(&prototype, select, false); }},
        {"modifyingSelect", [&] { db().modifyingSelect(&prototype, select, false); }},
        {"selectWithReferences", [&] { db().selectWithReferences(&linking, unfinished, VkDBIndex(), -1, 0); }},
    };
    for (const auto& c : cases)
        EXPECT_THROW(c.operation(), VkDBCriteriaException) << c.name;
    // Looks at the raw log once for all the operations, so a line from any of them fails the test.
    EXPECT_TRUE(capture().logLines().isEmpty()) << capture().dump();
}

TEST_F(Selects, ServerVersionAnswersTheServersVersionText)
{
    const QVariant version = db().serverVersion();
    // Checks the type itself, because toString() below would also turn a byte array into matching
    // text.
    EXPECT_EQ(version.userType(), int(QMetaType::QString)) << describe(version);
    EXPECT_TRUE(version.toString().startsWith(QStringLiteral("PostgreSQL "))) << describe(version);
}
