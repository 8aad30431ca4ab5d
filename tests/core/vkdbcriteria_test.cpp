/*
 * Checks the SQL condition text that VkDBCriteria builds, the calls it refuses and what such
 * conditions do on a real server. The first tests run tables of cases: a lambda builds a
 * condition, and its text or the message of its exception is compared with an exact string. The
 * next ones take text with an unpaired surrogate, which has to become NULL, also when it sits deep
 * inside a sub-select. The fixture at the end shares one database among its tests and stores the
 * same four names before each; its cases run a condition as a select, an update and a delete and
 * compare the rows touched.
 */
#include "vkdbcriteria.h"
#include "vkdbselect.h"

#include "qtprinters.h"
#include "testrows.h"
#include "testserver.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
// A condition and the exact text it has to give. The lambda runs in the loop of the test, not
// while the table is filled, so an unexpected text is reported under the name of its case.
struct TextCase
{
    const char* name;
    std::function<QString()> build;
    const char* expected;
};

// A chain of calls on a fresh criteria that has to end in a VkDBCriteriaException with exactly
// this message.
struct RefusalCase
{
    const char* name;
    std::function<void(VkDBCriteria&)> act;
    const char* message;
};

// Turns a refusal into its message, so that one comparison checks both that the call threw and
// what it said. Exceptions of other types pass through to the test framework.
std::string refusalMessage(const std::function<void()>& act)
{
    try {
        act();
    } catch (const VkDBCriteriaException& error) {
        return error.what();
    }
    // Equal to no expected message, so a chain that was not refused fails the comparison and says
    // why.
    return "<no VkDBCriteriaException>";
}

// A small select for use inside IN. The keyword goes through equalVal, so a text no row can hold
// becomes NULL in its WHERE, and the whole select then counts as holding such a text.
VkDBSelect idsOfKeyword(const QString& keyword)
{
    VkDBSelect select;
    select.resultOnlyCol("fldContent").getSource().table("tblContentKeyword");
    // Adds to the select's own criteria in place; nothing has to be handed back to it.
    select.getCriteria().equalVal("fldKeyword", keyword);
    return select;
}
} // namespace

TEST(VkDBCriteria, BuildsExactConditionText)
{
    // Spaces in the expected texts come from the connectives and parentheses, not from the terms.
    // Two terms without a connective therefore stand directly against each other, as in "b" IS
    // NULL"c" IN ( 2 ).
    const TextCase cases[] = {
        {"new criteria", [] { return VkDBCriteria().create(); }, ""},
        {"value, AND, quoted text",
         [] { return VkDBCriteria().equalVal("fldType", 5).AND().equalVal("fldKeyword", "it's").create(); },
         "\"fldType\" = 5 AND \"fldKeyword\" = 'it''s'"},
        {"table-qualified value, booleans bare",
         [] { return VkDBCriteria().equalVal("tblA", "fldOn", true).OR().equalVal("fldOff", false).create(); },
         "\"tblA\".\"fldOn\" = TRUE OR \"fldOff\" = FALSE"},
        {"date-time value is a quoted literal",
         [] { return VkDBCriteria().equalVal("fldDate", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5))).create(); },
         "\"fldDate\" = '2020-01-02T03:04:05.000'"},
        {"verbatim placeholder", [] { return VkDBCriteria().equalValStr("RecID", "$1").create(); },
         "\"RecID\" = $1"},
        {"verbatim placeholder, table-qualified",
         [] { return VkDBCriteria().equalValStr("tblA", "RecID", "$2").create(); }, "\"tblA\".\"RecID\" = $2"},
        {"raw column with literal", [] { return VkDBCriteria().equalValRaw("lower(fldName)", "a").create(); },
         "lower(fldName) = 'a'"},
        {"raw column and expression", [] { return VkDBCriteria().equalColRaw("t.a", "t.b + 1").create(); },
         "t.a = t.b + 1"},
        {"two columns", [] { return VkDBCriteria().equalCol("fldA", "fldB").create(); }, "\"fldA\" = \"fldB\""},
        {"two qualified columns", [] { return VkDBCriteria().equalCol("tblA", "fldA", "tblB", "RecID").create(); },
         "\"tblA\".\"fldA\" = \"tblB\".\"RecID\""},
        {"comparison operators",
         [] {
             // The Val forms write their last argument as a literal, the Col forms quote it as a
             // column name. A table, where given, comes before its column: four names make
             // "tblF"."f" <= "tblG"."g".
             return VkDBCriteria()
                 .notEqualVal("a", 1).AND()
                 .greaterThanVal("b", 2).AND()
                 .greaterThanEqualCol("c", "d").AND()
                 .lessThanVal("tblE", "e", 3).AND()
                 .lessThanEqualCol("tblF", "f", "tblG", "g")
                 .create();
         },
         "\"a\" <> 1 AND \"b\" > 2 AND \"c\" >= \"d\" AND \"tblE\".\"e\" < 3 AND \"tblF\".\"f\" <= \"tblG\".\"g\""},
        {"like forms with escape",
         [] {
             // The pattern is quoted but otherwise left alone; escaping wildcards in it is up to
             // the caller, and the character is only named in ESCAPE. With '*' the pattern %a*%%
             // finds names that contain "a%".
             return VkDBCriteria()
                 .likeVal("fldFilename", "%a*%%", '*').OR()
                 .notLikeVal("fldFilename", "%b%", '*').OR()
                 .likeCol("fldA", "fldB", '!').OR()
                 .notLikeCol("fldA", "fldB", '!')
                 .create();
         },
         "\"fldFilename\" LIKE '%a*%%' ESCAPE '*' OR \"fldFilename\" NOT LIKE '%b%' ESCAPE '*'"
         " OR \"fldA\" LIKE \"fldB\" ESCAPE '!' OR \"fldA\" NOT LIKE \"fldB\" ESCAPE '!'"},
        {"a quote as escape character stays a well-formed literal",
         [] { return VkDBCriteria().likeVal("fldA", "x", '\'').create(); }, "\"fldA\" LIKE 'x' ESCAPE ''''"},
        {"value lists",
         [] {
             // List values follow the same rule as single ones: the number 1 stays bare, and a'b
             // becomes 'a''b'.
             return VkDBCriteria()
                 .inStmt("fldType", QList<QVariant>{1, "a'b"}).AND()
                 .notInStmt("fldType", QList<QVariant>{7}).AND()
                 .inStmt("tblA", "RecID", QList<QVariant>{2, 3})
                 .create();
         },
         "\"fldType\" IN ( 1, 'a''b' ) AND \"fldType\" NOT IN ( 7 ) AND \"tblA\".\"RecID\" IN ( 2, 3 )"},
        {"empty value list", [] { return VkDBCriteria().inStmt("fldType", QList<QVariant>()).create(); },
         "\"fldType\" IN ( )"},
        {"sub-selects with their own conditions",
         [] {
             // Each sub-select brings its own WHERE, whose terms do not count as terms of the
             // outer criteria.
             return VkDBCriteria()
                 .inStmt("RecID", idsOfKeyword("x")).OR()
                 .notInStmt("RecID", idsOfKeyword("y")).OR()
                 .inStmt("tblC", "RecID", idsOfKeyword("z"))
                 .create();
         },
         "\"RecID\" IN (SELECT \"fldContent\" FROM \"tblContentKeyword\" WHERE \"fldKeyword\" = 'x')"
         " OR \"RecID\" NOT IN (SELECT \"fldContent\" FROM \"tblContentKeyword\" WHERE \"fldKeyword\" = 'y')"
         " OR \"tblC\".\"RecID\" IN (SELECT \"fldContent\" FROM \"tblContentKeyword\" WHERE \"fldKeyword\" = 'z')"},
        {"a row of columns in a sub-select",
         [] { return VkDBCriteria().inStmt(QStringList{"fldContent", "fld\"Q"}, idsOfKeyword("x")).create(); },
         "( \"fldContent\", \"fld\"\"Q\" ) IN (SELECT \"fldContent\" FROM \"tblContentKeyword\" WHERE "
         "\"fldKeyword\" = 'x')"},
        {"null tests", [] { return VkDBCriteria().ISNULL("tblA", "fldP").AND().ISNOTNULL("tblA", "fldQ").create(); },
         "\"tblA\".\"fldP\" IS NULL AND \"tblA\".\"fldQ\" IS NOT NULL"},
        {"IN and NULL tests need no connective before them",
         [] { return VkDBCriteria().equalVal("a", 1).ISNULL("t", "b").inStmt("c", QList<QVariant>{2}).create(); },
         "\"a\" = 1\"t\".\"b\" IS NULL\"c\" IN ( 2 )"},
        {"group after a connective",
         [] {
             // AND ends with a space and openStmt begins with one, hence the two spaces before the
             // parenthesis; closeStmt leaves one at the end.
             return VkDBCriteria()
                 .equalVal("a", 1).AND()
                 .openStmt().equalVal("b", 2).OR().equalVal("c", 3).closeStmt()
                 .create();
         },
         "\"a\" = 1 AND  ( \"b\" = 2 OR \"c\" = 3 ) "},
        {"terms inside parentheses are not refused",
         [] { return VkDBCriteria().openStmt().equalVal("a", 1).equalVal("b", 2).closeStmt().create(); },
         " ( \"a\" = 1\"b\" = 2 ) "},
        {"enclose wraps what came so far",
         [] { return VkDBCriteria().equalVal("a", 1).OR().equalVal("b", 2).enclose().AND().equalVal("c", 3).create(); },
         " ( \"a\" = 1 OR \"b\" = 2 )  AND \"c\" = 3"},
        {"ifNeeded forms add only what is allowed",
         [] {
             // On the new criteria the first three calls add nothing. After "a" = 1 ANDifNeeded
             // writes AND, so ORifNeeded finds a connective already there and stays silent, and
             // the last call wraps both terms.
             return VkDBCriteria()
                 .ANDifNeeded().ORifNeeded().encloseIfNeeded()
                 .equalVal("a", 1).ANDifNeeded().ORifNeeded().equalVal("b", 2).encloseIfNeeded()
                 .create();
         },
         " ( \"a\" = 1 AND \"b\" = 2 ) "},
        {"NOT on a new criteria", [] { return VkDBCriteria().Not().equalVal("a", 1).create(); }, "NOT \"a\" = 1"},
        {"NOT right behind a finished term",
         [] { return VkDBCriteria().equalVal("a", 1).Not().equalVal("b", 2).create(); }, "\"a\" = 1NOT \"b\" = 2"},
    };
    for (const TextCase& testCase : cases) {
        const QString text = testCase.build();
        EXPECT_EQ(text.toStdString(), testCase.expected) << testCase.name;
    }
}

TEST(VkDBCriteria, RefusesMisuseWithItsMessageAndLeavesTextUnchanged)
{
    // Leaves the criteria right behind a finished term, the state in which a further comparison is
    // refused until a connective or NOT comes.
    auto term = [](VkDBCriteria& c) { c.equalVal("a", 1); };
    // Comparisons, AND, OR and enclose are refused where the text before them does not allow them.
    // NOT has a rule of its own: it is taken on a new criteria or right behind a finished term,
    // but refused after AND, after another NOT and after OR with openStmt. The comparisons name
    // their operator in the message, and the Val, Col, Str and Raw forms of one operator share it.
    const RefusalCase cases[] = {
        {"two equalVal at top level", [&](VkDBCriteria& c) { term(c); c.equalVal("b", 2); }, "equal invalid"},
        {"equalVal after a closed group",
         [](VkDBCriteria& c) { c.openStmt().equalVal("a", 1).closeStmt().equalVal("b", 2); }, "equal invalid"},
        {"two equalCol", [](VkDBCriteria& c) { c.equalCol("a", "b").equalCol("c", "d"); }, "equal invalid"},
        {"equalValStr after a term", [&](VkDBCriteria& c) { term(c); c.equalValStr("b", "$1"); }, "equal invalid"},
        {"equalValRaw after a term", [&](VkDBCriteria& c) { term(c); c.equalValRaw("b", 1); }, "equal invalid"},
        {"equalColRaw after a term", [&](VkDBCriteria& c) { term(c); c.equalColRaw("b", "c"); }, "equal invalid"},
        {"notEqualVal", [&](VkDBCriteria& c) { term(c); c.notEqualVal("b", 1); }, "notEqual invalid"},
        {"greaterThanCol", [&](VkDBCriteria& c) { term(c); c.greaterThanCol("b", "c"); }, "greaterThan invalid"},
        {"greaterThanEqualVal", [&](VkDBCriteria& c) { term(c); c.greaterThanEqualVal("b", 1); },
         "greaterThanEqual invalid"},
        {"lessThanVal", [&](VkDBCriteria& c) { term(c); c.lessThanVal("t", "b", 1); }, "lessThan invalid"},
        {"lessThanEqualCol", [&](VkDBCriteria& c) { term(c); c.lessThanEqualCol("b", "c"); },
         "lessThanEqual invalid"},
        {"likeVal", [&](VkDBCriteria& c) { term(c); c.likeVal("b", "x", '*'); }, "like invalid"},
        {"likeCol", [&](VkDBCriteria& c) { term(c); c.likeCol("b", "c", '*'); }, "like invalid"},
        {"notLikeVal", [&](VkDBCriteria& c) { term(c); c.notLikeVal("b", "x", '*'); }, "not like invalid"},
        {"notLikeCol", [&](VkDBCriteria& c) { term(c); c.notLikeCol("b", "c", '*'); }, "not like invalid"},
        {"AND on a new criteria", [](VkDBCriteria& c) { c.AND(); }, "AND called incorrectly."},
        {"AND after AND", [&](VkDBCriteria& c) { term(c); c.AND().AND(); }, "AND called incorrectly."},
        {"AND right after openStmt", [&](VkDBCriteria& c) { term(c); c.OR().openStmt().AND(); },
         "AND called incorrectly."},
        {"OR on a new criteria", [](VkDBCriteria& c) { c.OR(); }, "OR called incorrectly."},
        {"OR after AND", [&](VkDBCriteria& c) { term(c); c.AND().OR(); }, "OR called incorrectly."},
        {"enclose on a new criteria", [](VkDBCriteria& c) { c.enclose(); }, "enclose called incorrectly."},
        {"enclose after AND", [&](VkDBCriteria& c) { term(c); c.AND().enclose(); }, "enclose called incorrectly."},
        {"NOT after AND", [&](VkDBCriteria& c) { term(c); c.AND().Not(); }, "NOT called incorrectly."},
        {"NOT after NOT", [](VkDBCriteria& c) { c.Not().Not(); }, "NOT called incorrectly."},
        {"NOT after OR and openStmt", [&](VkDBCriteria& c) { term(c); c.OR().openStmt().Not(); },
         "NOT called incorrectly."},
    };
    for (const RefusalCase& testCase : cases) {
        // A fresh criteria for each case, since the calls before the refused one stay in its text.
        VkDBCriteria criteria;
        EXPECT_EQ(refusalMessage([&] { testCase.act(criteria); }), testCase.message) << testCase.name;
    }

    // A refused call leaves text and state as they were.
    VkDBCriteria criteria;
    criteria.equalVal("a", 1);
    EXPECT_THROW(criteria.equalVal("b", 2), VkDBCriteriaException);
    // The first Not is accepted and stays; only the second is refused. The text below therefore
    // has exactly one NOT, and nothing of "b" = 2.
    EXPECT_THROW(criteria.Not().Not(), VkDBCriteriaException);
    // That this term is accepted shows that the state survived too: the criteria still knows that
    // it stands behind NOT.
    EXPECT_EQ(criteria.equalVal("c", 3).create().toStdString(), "\"a\" = 1NOT \"c\" = 3")
        << "a refused call must not change the text";
}

TEST(VkDBCriteria, CreateRefusesUnfinishedConditions)
{
    // These chains are unfinished rather than wrong at one call, so they share one message: a
    // connective or NOT with nothing behind it, or parentheses that do not pair up, in either
    // direction. A criteria with no calls at all is not among them; it gives an empty text.
    const RefusalCase cases[] = {
        {"ends with AND", [](VkDBCriteria& c) { c.equalVal("a", 1).AND().create(); }, "criteria invalid."},
        {"ends with NOT", [](VkDBCriteria& c) { c.Not().create(); }, "criteria invalid."},
        {"open parenthesis", [](VkDBCriteria& c) { c.openStmt().equalVal("a", 1).create(); }, "criteria invalid."},
        {"right after openStmt", [](VkDBCriteria& c) { c.equalVal("a", 1).OR().openStmt().create(); },
         "criteria invalid."},
        {"close without open", [](VkDBCriteria& c) { c.equalVal("a", 1).closeStmt().create(); },
         "criteria invalid."},
    };
    for (const RefusalCase& testCase : cases) {
        VkDBCriteria criteria;
        EXPECT_EQ(refusalMessage([&] { testCase.act(criteria); }), testCase.message) << testCase.name;
    }
}

TEST(VkDBCriteria, CopiesAreIndependent)
{
    VkDBCriteria original;
    // Stops behind AND, so that text and state both have something to lose: a copy must be able to
    // go on from here, while the original stays unfinished.
    original.equalVal("a", 1).AND();

    VkDBCriteria copy(original);
    copy.equalVal("b", 2);
    EXPECT_THROW(original.create(), VkDBCriteriaException) << "the original must still end with AND";
    EXPECT_EQ(copy.create().toStdString(), "\"a\" = 1 AND \"b\" = 2");

    VkDBCriteria assigned;
    assigned.equalVal("z", 9);
    // Replaces the old term altogether: "z" = 9 is not in the text below.
    assigned = original;
    assigned.equalVal("c", 3);
    EXPECT_EQ(assigned.create().toStdString(), "\"a\" = 1 AND \"c\" = 3");
    // The original still accepts a term behind its AND, although both copies have been finished
    // meanwhile.
    EXPECT_EQ(original.equalVal("d", 4).create().toStdString(), "\"a\" = 1 AND \"d\" = 4");
}

// ---- Text no row can hold --------------------------------------------------------------------

namespace
{
// Qt writes an unpaired surrogate as "?", so a condition on such a text named the rows holding
// "?", and a delete by it removed them.
const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
// The other half alone: a low surrogate with no high one before it, here as the whole text.
const QString lowAlone = QString(QChar(0xDC00));

// Selects the row ids of the table that the server tests fill, under any condition, so that the
// result can serve as a sub-select or be run itself.
VkDBSelect idsWhere(const VkDBCriteria& condition)
{
    VkDBSelect select;
    select.resultOnlyCol("RecID").getSource().table("tblTestTarget");
    select.whereStmt(condition);
    return select;
}
} // namespace

TEST(VkDBCriteria, TextNoRowCanHoldIsWrittenAsUnknown)
{
    // In SQL a comparison with NULL is unknown, and so is its negation. A row is taken only where
    // the condition is true, so neither = NULL nor <> NULL takes any.
    const TextCase cases[] = {
        {"comparisons",
         [] {
             return VkDBCriteria()
                 .equalVal("fldName", lone).OR()
                 .notEqualVal("tblA", "fldName", lone).OR()
                 .greaterThanVal("fldName", lowAlone)
                 .create();
         },
         "\"fldName\" = NULL OR \"tblA\".\"fldName\" <> NULL OR \"fldName\" > NULL"},
        {"like forms",
         [] {
             // One unpaired surrogate makes the whole pattern NULL, not just that character: the
             // wildcards around it would otherwise still match stored names.
             return VkDBCriteria()
                 .likeVal("fldName", "%" + lowAlone + "%", '*').OR()
                 .notLikeVal("fldName", lone, '*')
                 .create();
         },
         "\"fldName\" LIKE NULL ESCAPE '*' OR \"fldName\" NOT LIKE NULL ESCAPE '*'"},
        {"raw column", [] { return VkDBCriteria().equalValRaw("lower(fldName)", lone).create(); },
         "lower(fldName) = NULL"},
        {"value lists keep the values a row can hold",
         [] {
             // The NULL stays in the list beside the good value. IN ( 'chair', NULL ) is true for
             // chair and unknown for other names; NOT IN with a NULL in its list is never true.
             return VkDBCriteria()
                 .inStmt("fldName", QList<QVariant>{"chair", lone}).AND()
                 .notInStmt("fldName", QList<QVariant>{lone})
                 .create();
         },
         "\"fldName\" IN ( 'chair', NULL ) AND \"fldName\" NOT IN ( NULL )"},
        {"a select holding one, taken as a set",
         [] {
             // The sub-select's WHERE is unknown, so it gives no rows, and over no rows a plain IN
             // is false and NOT IN is true for every row. The added NULL makes both unknown: false
             // OR NULL, and true AND NULL. The outer parentheses keep that NULL with its own term
             // when further terms follow.
             return VkDBCriteria()
                 .inStmt("RecID", idsOfKeyword(lone)).OR()
                 .notInStmt("RecID", idsOfKeyword(lone)).OR()
                 .inStmt(QStringList{"fldContent"}, idsOfKeyword(lone))
                 .create();
         },
         "( \"RecID\" IN (SELECT \"fldContent\" FROM \"tblContentKeyword\" WHERE \"fldKeyword\" = NULL) OR NULL )"
         " OR ( \"RecID\" NOT IN (SELECT \"fldContent\" FROM \"tblContentKeyword\" WHERE \"fldKeyword\" = NULL)"
         " AND NULL ) OR ( ( \"fldContent\" ) IN (SELECT \"fldContent\" FROM \"tblContentKeyword\" WHERE"
         " \"fldKeyword\" = NULL) OR NULL )"},
        {"a paired surrogate is text like any other",
         [] { return VkDBCriteria().equalVal("fldName", QStringLiteral("\U0001F600")).create(); },
         "\"fldName\" = '\xF0\x9F\x98\x80'"},
    };
    for (const TextCase& testCase : cases)
        EXPECT_EQ(testCase.build().toStdString(), testCase.expected) << testCase.name;

    // A NUL stays in its literal: it cuts the statement short there, and the server refuses it.
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // Compared as QString, because an expected text given as a C string would end at the NUL.
    EXPECT_EQ(VkDBCriteria().equalVal("fldName", nul).create(), QStringLiteral("\"fldName\" = '") + nul + "'");
}

TEST(VkDBCriteria, ASelectHoldingTextNoRowCanHoldIsKnownWhereverItHoldsIt)
{
    // Here the text sits in the ON condition; the select has no WHERE of its own that could show
    // it.
    VkDBSelect viaJoin;
    viaJoin.resultOnlyCol("RecID").getSource().table("tblA").table("tblB", VkDBSource::Join).on(
        VkDBCriteria().equalVal("fldName", lone));
    VkDBSelect viaSource;
    viaSource.resultOnlyCol("RecID").getSource().select(idsOfKeyword(lone), VkDBSource::NoJoin, "k");
    VkDBSelect viaWith;
    viaWith.resultOnlyCol("RecID").getSource().table("found");
    // The text is in the query behind the name "found", while the main select only names that
    // table.
    VkDBWithClause found("found");
    found.setQuery(idsOfKeyword(lone));
    viaWith.withStmt(found);
    // The inner IN already gets its OR NULL; the outer one needs its own, because it sees only the
    // rows that come out.
    VkDBSelect viaSubSelect = idsWhere(VkDBCriteria().inStmt("RecID", idsOfKeyword(lone)));
    VkDBSelect viaCopy;
    viaCopy = viaJoin;
    const struct
    {
        const char* name;
        VkDBSelect select;
    } cases[] = {{"ON of a join", viaJoin}, {"select as a source", viaSource}, {"WITH clause", viaWith},
                 {"a select's own sub-select", viaSubSelect}, {"a copy", viaCopy}};
    for (const auto& c : cases) {
        // The expected text is put together from the select's own create(), so these checks are
        // about the wrapping alone: OR NULL for IN, AND NULL for NOT IN.
        EXPECT_EQ(VkDBCriteria().inStmt("RecID", c.select).create(),
                  QStringLiteral("( \"RecID\" IN (") + c.select.create() + QStringLiteral(") OR NULL )"))
            << c.name;
        EXPECT_EQ(VkDBCriteria().notInStmt("RecID", c.select).create(),
                  QStringLiteral("( \"RecID\" NOT IN (") + c.select.create() + QStringLiteral(") AND NULL )"))
            << c.name;
    }
    // A select that holds none stays a plain IN, also once its source is replaced.
    VkDBSelect replaced = viaJoin;
    // The join held the only such text, so replacing the source has to clear the mark as well; one
    // left behind would still add OR NULL.
    replaced.getSource() = VkDBSource();
    replaced.getSource().table("tblA");
    EXPECT_EQ(VkDBCriteria().inStmt("RecID", replaced).create(),
              QStringLiteral("\"RecID\" IN (SELECT \"RecID\" FROM \"tblA\")"));
}

// On a real server: what a condition holding such a text selects, and so deletes and updates,
// is only what it would name whatever the text stood for.
class CriteriaOnServer : public ::testing::Test
{
protected:
    // Runs before SetUp has asked for a server. A failure to open is therefore kept in the object,
    // and SetUp reports it after that check.
    static void SetUpTestSuite() { shared.reset(new TestObjectDatabase({new VkDBTestTargetTable})); }
    // Ends the database when the suite is done, instead of leaving it to the destruction of
    // statics at program exit.
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override
    {
        // The order matters: storing the names needs an open connection, and the log is cleared
        // last so that a test sees only its own messages.
        VKCMS_REQUIRE_SERVER();
        ASSERT_TRUE(shared->setUpFailure().isEmpty()) << shared->setUpFailure().toStdString();
        ASSERT_NE(db().curDBConnection(), nullptr) << "an earlier test closed the shared object";
        storeNames();
        capture().clear();
    }

    // Refers into the shared object, so it is valid only between the set-up and the tear-down of
    // the suite.
    static VkPostgreSQLObjectDatabase& db() { return shared->db(); }
    static TestLogCapture& capture() { return shared->capture(); }

    // Every stored name, sorted.
    static QStringList names()
    {
        QStringList stored = shared->sql(QStringLiteral("SELECT \"fldName\" FROM \"tblTestTarget\";"));
        // The query sets no order, so the names are sorted here, by the same rule as the lists
        // they are compared with.
        stored.sort();
        return stored;
    }

    // Puts the table back to its four names, whatever a test or case did to it.
    static void storeNames()
    {
        // Two names are what the test texts would turn into with "?" for the surrogate: lone would
        // become a?b and lowAlone a single ?. A condition that lost the surrogate that way would
        // hit these rows. The other two are an ordinary word and a properly paired surrogate.
        shared->sql(QStringLiteral("DELETE FROM \"tblTestTarget\"; INSERT INTO \"tblTestTarget\" (\"fldName\") "
                                   "VALUES ('a?b'), ('?'), ('chair'), ('\U0001F600'); SELECT 1;"));
    }

    static std::unique_ptr<TestObjectDatabase> shared;
};

// Empty until SetUpTestSuite fills it.
std::unique_ptr<TestObjectDatabase> CriteriaOnServer::shared;

TEST_F(CriteriaOnServer, AConditionOnTextNoRowCanHoldTakesInOnlyRowsNoSuchTextCouldKeepOut)
{
    const QString smiley = QStringLiteral("\U0001F600");
    // Already in the order that names() sorts into, so the two can be compared directly.
    const QStringList all = {"?", "a?b", "chair", smiley};
    // For chair this is unknown OR true, which is true; for the other names it is unknown OR
    // false, which stays unknown and takes nothing.
    const auto loneOrChair = [] { return VkDBCriteria().equalVal("fldName", lone).OR().equalVal("fldName", "chair"); };
    const struct
    {
        const char* what;
        std::function<VkDBCriteria()> condition;
        // The rows for which the condition is true. Unknown is not enough, with or without NOT:
        // for "NOT not in a select" chair gives NOT (false AND NULL), which is true, while the
        // others give NOT (true AND NULL), which is unknown.
        QStringList named;
    } cases[] = {
        {"equal", [] { return VkDBCriteria().equalVal("fldName", lone); }, {}},
        {"equal, a lone low surrogate", [] { return VkDBCriteria().equalVal("fldName", lowAlone); }, {}},
        {"not equal", [] { return VkDBCriteria().notEqualVal("fldName", lone); }, {}},
        {"like", [] { return VkDBCriteria().likeVal("fldName", "%" + lowAlone + "%", '*'); }, {}},
        {"not like", [] { return VkDBCriteria().notLikeVal("fldName", "%" + lowAlone + "%", '*'); }, {}},
        {"in a list", [] { return VkDBCriteria().inStmt("fldName", QList<QVariant>{lone, "chair"}); }, {"chair"}},
        {"not in a list", [] { return VkDBCriteria().notInStmt("fldName", QList<QVariant>{lone, "chair"}); }, {}},
        {"NOT equal", [] { return VkDBCriteria().Not().equalVal("fldName", lone); }, {}},
        {"either", loneOrChair, {"chair"}},
        {"NOT of both, which no text makes true for chair",
         [] {
             // For chair the group is unknown AND true, so its negation is unknown and the row is
             // left out. For the other names it is unknown AND false, which is false, and NOT
             // makes it true.
             VkDBCriteria both;
             both.Not().openStmt().equalVal("fldName", lone).AND().equalVal("fldName", "chair").closeStmt();
             return both;
         },
         {"?", "a?b", smiley}},
        {"in a select", [&] { return VkDBCriteria().inStmt("RecID", idsWhere(loneOrChair())); }, {"chair"}},
        {"not in a select",
         [] { return VkDBCriteria().notInStmt("RecID", idsWhere(VkDBCriteria().equalVal("fldName", lone))); }, {}},
        {"NOT in a select",
         [] { return VkDBCriteria().Not().inStmt("RecID", idsWhere(VkDBCriteria().equalVal("fldName", lone))); },
         {}},
        {"NOT not in a select", [&] { return VkDBCriteria().Not().notInStmt("RecID", idsWhere(loneOrChair())); },
         {"chair"}},
        {"not in a select of a join",
         [] {
             // Joins the table to itself under the alias "other", each row to its own copy. The
             // unknown second half of ON lets no pair through, so the sub-select is empty, and a
             // plain NOT IN would name all four rows.
             VkDBSelect joined;
             joined.resultCol("tblTestTarget", "RecID")
                 .getSource()
                 .table("tblTestTarget")
                 .table("tblTestTarget", VkDBSource::Join, "other")
                 .on(VkDBCriteria().equalCol("tblTestTarget", "RecID", "other", "RecID").AND().equalVal(
                     "other", "fldName", lone));
             return VkDBCriteria().notInStmt("RecID", joined);
         },
         {}},
        {"a paired surrogate", [&] { return VkDBCriteria().equalVal("fldName", smiley); }, {smiley}},
    };
    // Its row id is not set: the condition alone decides which rows are updated or deleted.
    VkDBTestTargetTable table;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before this one ended with a delete.
        storeNames();
        capture().clear();
        // The condition is built anew for the select, the update and the delete, so none of them
        // depends on what another did with it.
        VkDBSelect selected = idsWhere(c.condition());
        // Swaps the result column from the id to the name, keeping source and WHERE, so that the
        // rows can be compared by name.
        selected.clearCols().resultOnlyCol("fldName");
        QStringList found;
        for (const QVariant& name : db().selectSingleColumn(selected))
            found << name.toString();
        found.sort();
        EXPECT_EQ(found, c.named) << "selected";

        // The second argument is an SQL expression, not a value: a row the condition names gets
        // "!" behind its name, so chair becomes chair! and the others stay as they are.
        ASSERT_TRUE(db().updateByCriteria("fldName", "\"fldName\" || '!'", &table, c.condition())) << capture().dump();
        QStringList updated;
        for (const QString& name : all)
            updated << (c.named.contains(name) ? name + "!" : name);
        updated.sort();
        EXPECT_EQ(names(), updated) << "updated";

        // The update changed names that the delete's condition looks for.
        storeNames();
        ASSERT_TRUE(db().deleteByCriteria(&table, c.condition())) << capture().dump();
        QStringList kept = all;
        for (const QString& name : c.named)
            kept.removeAll(name);
        EXPECT_EQ(names(), kept) << "deleted";
        // Such a text is no error to the server: the statements run and simply take fewer rows.
        EXPECT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
    }
}

TEST_F(CriteriaOnServer, ANulInAConditionValueIsRefusedWithoutClosingTheDatabase)
{
    // Without its NUL this would be the stored name chair, so a delete or update that dropped the
    // character and went on would change a row.
    const QString nul = QStringLiteral("chair") + QChar(0);
    VkDBTestTargetTable table;
    const struct
    {
        const char* what;
        // True when the statement got through. The select asks for names not equal to the text, so
        // that running it without the NUL would give three rows and not an empty list, which looks
        // like a refusal.
        std::function<bool()> run;
        // Only the beginning of the message is compared.
        const char* prefix;
    } cases[] = {
        {"delete", [&] { return db().deleteByCriteria(&table, VkDBCriteria().equalVal("fldName", nul)); },
         "db delete error: "},
        {"update",
         [&] { return db().updateByCriteria("fldName", "'x'", &table, VkDBCriteria().equalVal("fldName", nul)); },
         "db delete error: "},
        {"select",
         [&] { return !db().selectSingleColumn(idsWhere(VkDBCriteria().notEqualVal("fldName", nul))).isEmpty(); },
         "DB Select error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capture().clear();
        EXPECT_FALSE(c.run());
        const QStringList logged = capture().loggedMessages();
        // Stops the test if the count is wrong, because first() below needs a message to be there.
        ASSERT_EQ(logged.size(), 1) << capture().dump();
        EXPECT_TRUE(logged.first().startsWith(QLatin1String(c.prefix))) << capture().dump();
        EXPECT_NE(db().curDBConnection(), nullptr) << "the refusal closed the database";
        // The names are not stored again between the cases, so this also shows that none of the
        // refusals so far touched a row.
        EXPECT_EQ(names(), (QStringList{"?", "a?b", "chair", QStringLiteral("\U0001F600")}));
    }
    // After three refusals the same connection still carries out an ordinary delete, and only
    // chair goes.
    EXPECT_TRUE(db().deleteByCriteria(&table, VkDBCriteria().equalVal("fldName", "chair"))) << capture().dump();
    EXPECT_EQ(names(), (QStringList{"?", "a?b", QStringLiteral("\U0001F600")}));
}
