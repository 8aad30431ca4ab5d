/*
 * Checks the condition text that a chained criteria builder produces and the exceptions with which
 * it refuses a misplaced call. Each call appends to one text, and the state left by the previous
 * call decides what may follow; create() hands the text out only when the condition is complete.
 * Cases sit in tables of lambdas, and a loop runs them one by one on a new criteria. Text cases
 * compare the finished string, refusal cases the exact exception message, and the last test makes
 * sure that copies go separate ways.
 */
#include "vkdbcriteria.h"
#include "vkdbselect.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
// The lambda builds its own criteria when the loop calls it, so no state passes from one case to
// the next. The name labels the case in a failure report.
struct TextCase
{
    const char* name;
    std::function<QString()> build;
    const char* expected;
};

// The loop hands act a new criteria; only the message of the resulting exception is compared, so
// the lambda may make several valid calls before the one that is refused.
struct RefusalCase
{
    const char* name;
    std::function<void(VkDBCriteria&)> act;
    const char* message;
};

// Turns both outcomes into a string, so that one comparison covers them. When nothing is thrown
// the marker text is returned, which equals no expected message and makes the case fail.
// Exceptions of other types pass through.
std::string refusalMessage(const std::function<void()>& act)
{
    try {
        act();
    } catch (const VkDBCriteriaException& error) {
        return error.what();
    }
    return "<no VkDBCriteriaException>";
}

// Gives a select with a condition of its own, used to show that nested text is quoted and placed
// correctly inside the outer condition.
VkDBSelect idsOfKeyword(const QString& keyword)
{
    VkDBSelect select;
    select.resultOnlyCol("fldContent").getSource().table("tblContentKeyword");
    select.getCriteria().equalVal("fldKeyword", keyword);
    return select;
}
} // namespace

TEST(VkDBCriteria, BuildsExactConditionText)
{
    // Column and table names are put in double quotes and text values in single quotes, with inner
    // quotes doubled: it's becomes 'it''s'. The Str forms quote the column but copy the right side
    // verbatim, which keeps a placeholder such as $1 usable. The Raw forms leave the column as
    // given. The blanks in the expected texts are part of the check.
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
             // The Val forms write a literal on the right and the Col forms a quoted column; a
             // leading extra argument qualifies the column with its table. Every comparison after
             // the first needs the AND() before it, or the chain would throw.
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
             // The pattern is passed on unchanged and the character goes into the ESCAPE clause.
             // In '%a*%%' the pair *% means a real percent sign, while the first and last % stay
             // wildcards.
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
             // Elements are written by their own type, so one list can mix them: 1 stays bare and
             // a'b becomes 'a''b'.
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
             // The nested select brings its own WHERE, yet the outer criteria treats the whole IN
             // as one finished term, so OR() is accepted right behind it.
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
             // The group opens after a connective and counts as a finished term once closed. AND()
             // ends with a blank and openStmt() begins with one, which explains the two blanks
             // before the parenthesis.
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
             // On the empty criteria the first three calls add nothing. After a = 1 the AND is
             // added, and the OR that follows is skipped because a connective is already waiting
             // for its term. The last call finds a complete condition and wraps it.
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
    // Leaves the criteria behind one finished term, the state in which a further comparison is
    // refused and a connective is allowed.
    auto term = [](VkDBCriteria& c) { c.equalVal("a", 1); };
    // Forms of one comparison share a message, whether they take a value, a column or raw text:
    // all the equal forms answer "equal invalid". A connective or enclose() needs a finished term
    // before it, so both fail at the start and after AND. NOT is refused after a connective, after
    // another NOT and inside a group opened after OR, although it is accepted at the start and
    // directly behind a term.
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
        VkDBCriteria criteria;
        EXPECT_EQ(refusalMessage([&] { testCase.act(criteria); }), testCase.message) << testCase.name;
    }

    // A refused call leaves text and state as they were.
    VkDBCriteria criteria;
    criteria.equalVal("a", 1);
    EXPECT_THROW(criteria.equalVal("b", 2), VkDBCriteriaException);
    // Only the second Not() throws; the first one has already added its NOT. That is why the text
    // below holds a single NOT, and why c = 3 is accepted without a connective.
    EXPECT_THROW(criteria.Not().Not(), VkDBCriteriaException);
    EXPECT_EQ(criteria.equalVal("c", 3).create().toStdString(), "\"a\" = 1NOT \"c\" = 3")
        << "a refused call must not change the text";
}

TEST(VkDBCriteria, CreateRefusesUnfinishedConditions)
{
    // The act lambdas end with create(), which is the call that throws here; the calls before it
    // are accepted, even closeStmt() without an open group. Parentheses must balance in both
    // directions, and a trailing AND, NOT or opening parenthesis still waits for a term.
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
    // Stopping at an AND makes the copies prove two things: they must take over the text so far
    // and also the state that permits another comparison.
    original.equalVal("a", 1).AND();

    VkDBCriteria copy(original);
    copy.equalVal("b", 2);
    EXPECT_THROW(original.create(), VkDBCriteriaException) << "the original must still end with AND";
    EXPECT_EQ(copy.create().toStdString(), "\"a\" = 1 AND \"b\" = 2");

    VkDBCriteria assigned;
    // Gives the target a finished term first. Assignment must replace it completely: a leftover
    // text would show z = 9, and a leftover state would refuse c = 3.
    assigned.equalVal("z", 9);
    assigned = original;
    assigned.equalVal("c", 3);
    EXPECT_EQ(assigned.create().toStdString(), "\"a\" = 1 AND \"c\" = 3");
    // The original continues from its own AND, so finishing the two copies has changed neither its
    // text nor its state.
    EXPECT_EQ(original.equalVal("d", 4).create().toStdString(), "\"a\" = 1 AND \"d\" = 4");
}
