/*
 * Compares the SQL text written by the select, source and WITH-clause builders with exact strings,
 * so a changed space, quote or line break fails a test. Most tests are tables of cases: each case
 * holds a lambda that builds an object and returns its text, and expectTexts runs the lambdas in
 * turn. Small helpers assemble selects, index parts and a recursive WITH clause, whose rendering
 * for id 5 is kept once as a shared constant. The other tests check which calls throw and with
 * what message, that copies share no state with their source, and how index parts compare and
 * hash.
 */
#include "vkdbcriteria.h"
#include "vkdbselect.h"

#include "testrows.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
struct TextCase
{
    const char* name;
    // Returns finished text instead of a builder, so one table type serves selects, sources and
    // WITH clauses alike.
    std::function<QString()> build;
    std::string expected;
};

// Takes a half-open range, so callers pass std::begin and std::end of their array. EXPECT_EQ does
// not stop the test, so a wrong text still lets the later cases run, but an exception leaving a
// build function ends the loop.
void expectTexts(const TextCase* begin, const TextCase* end)
{
    for (const TextCase* testCase = begin; testCase != end; ++testCase)
        EXPECT_EQ(testCase->build().toStdString(), testCase->expected) << testCase->name;
}

// Exception cannot be deduced from the argument and must be named by the caller. An exception of
// another type is not caught here and travels on to the test framework.
template <class Exception>
std::string refusalMessage(const std::function<void()>& act)
{
    try {
        act();
    } catch (const Exception& error) {
        return error.what();
    }
    // Reached only when act returned normally; the text differs from the messages the tests
    // expect, so a missing exception shows up as a failed comparison.
    return "<no exception of the expected type>";
}

// With no column added, the result renders as SELECT * FROM the quoted table, which is the base
// text of most cases below.
VkDBSelect selectFrom(const QString& table)
{
    VkDBSelect select;
    select.getSource().table(table);
    return select;
}

VkDBIndexPart part(const QString& table, const QString& column, bool ascending)
{
    VkDBIndexPart result(column, ascending);
    // The constructor takes only column and direction, so the table is set afterwards. An empty
    // table leaves the column unqualified.
    result.tableName = table;
    return result;
}

// The index name stays unset, as ordering needs only the parts. Their list order is the order of
// the columns in the ORDER BY text.
VkDBIndex order(const QList<VkDBIndexPart>& parts)
{
    VkDBIndex index;
    index.parts = parts;
    return index;
}

// The ancestor shape the tree tables build: a row and its parents.
VkDBWithClause parentsOf(qint64 id)
{
    VkDBWithClause with("with_parents");
    // These columns form the unquoted list after the clause name, here
    // with_parents(RecID,fldParent), and must match the columns of both queries in number and
    // order.
    with.resultOnlyCol("RecID").resultOnlyCol("fldParent");
    // A reference into the clause: editing a copy instead would leave the clause without a first
    // query, and it would then render as empty text.
    VkDBSelect& start = with.getQuery();
    start.resultOnlyCol("RecID").resultOnlyCol("fldParent").getSource().table("tblCategories");
    start.getCriteria().equalVal("RecID", id);
    VkDBSelect& step = with.getRecursiveQuery();
    // Both joined tables have these two columns, so they must be qualified or the names would be
    // ambiguous.
    step.resultCol("tblCategories", "RecID").resultCol("tblCategories", "fldParent");
    step.getSource().table("tblCategories").table("with_parents", VkDBSource::Join);
    // Climbs one level per pass: a category is added when its RecID equals the fldParent of a row
    // already found. If row 5 has parent 2, the first pass adds row 2, the next the parent of 2.
    step.getSource().on(VkDBCriteria().equalCol("tblCategories", "RecID", "with_parents", "fldParent"));
    return with;
}

// UNION DISTINCT drops rows that were already found, so the recursion ends even if the parent
// links form a loop. The final line break lets a SELECT follow directly.
const char* const parentsOf5 =
    "WITH RECURSIVE \"with_parents\"(RecID,fldParent) AS (\n"
    "\tSELECT \"RecID\",\"fldParent\" FROM \"tblCategories\" WHERE \"RecID\" = 5\n"
    "\tUNION DISTINCT\n"
    "\tSELECT \"tblCategories\".\"RecID\",\"tblCategories\".\"fldParent\" FROM \"tblCategories\""
    " JOIN \"with_parents\" ON \"tblCategories\".\"RecID\" = \"with_parents\".\"fldParent\"\n"
    ")\n";
} // namespace

TEST(VkDBSelect, BuildsExactStatementText)
{
    const TextCase cases[] = {
        {"no source, no columns", [] { return VkDBSelect().create(); }, ""},
        {"source only", [] { return selectFrom("tblA").create(); }, "SELECT * FROM \"tblA\""},
        {"columns only", [] { return VkDBSelect().resultOnlyCol("now()", true).create(); }, "SELECT now()"},
        {"column kinds",
         [] {
             // Passing true marks the text as an expression to be written as given: count(*) stays
             // bare while RecID is quoted. The last argument is the alias.
             return selectFrom("tblA")
                 .distinct()
                 .resultCol("tblA", "fldName", "n")
                 .resultOnlyCol("RecID")
                 .resultOnlyCol("count(*)", true, "c")
                 .create();
         },
         "SELECT DISTINCT \"tblA\".\"fldName\" AS \"n\",\"RecID\",count(*) AS \"c\" FROM \"tblA\""},
        {"column of a row's table",
         [] {
             // The table name is taken from the row, but only to qualify the column: no source is
             // added, so no FROM appears.
             VkDBTestTargetTable row;
             return VkDBSelect().resultCol(&row, "fldName").create();
         },
         "SELECT \"tblTestTarget\".\"fldName\""},
        {"all and clearCols undo distinct and columns",
         [] { return selectFrom("tblA").distinct().resultOnlyCol("x").all().clearCols().create(); },
         "SELECT * FROM \"tblA\""},
        {"new criteria writes no WHERE", [] { return selectFrom("tblA").whereStmt(VkDBCriteria()).create(); },
         "SELECT * FROM \"tblA\""},
        {"condition, grouping, order and limit",
         [] {
             // The GROUP BY text goes in unquoted, as given, while the ORDER BY columns are quoted
             // and qualified. An offset of 0 is still written once the limit is above zero.
             return selectFrom("tblA")
                 .whereStmt(VkDBCriteria().equalVal("fldA", "x"))
                 .groupBy("fldA")
                 .orderBy(order({part("tblA", "fldA", true), part("tblB", "fldB", false)}))
                 .limit(10, 0)
                 .create();
         },
         "SELECT * FROM \"tblA\" WHERE \"fldA\" = 'x' GROUP BY fldA"
         " ORDER BY \"tblA\".\"fldA\" ASC,\"tblB\".\"fldB\" DESC LIMIT 10 OFFSET 0"},
        {"empty texts remove grouping, order and limit",
         [] {
             // Each second call replaces the first instead of adding to it, so an empty text, an
             // index without parts and a limit of 0 act as resets.
             return selectFrom("tblA")
                 .groupBy("fldA").groupBy("")
                 .orderBy(order({part("", "fldA", true)})).orderBy(VkDBIndex())
                 .limit(10, 5).limit(0, 0)
                 .create();
         },
         "SELECT * FROM \"tblA\""},
        {"negative offset writes no LIMIT", [] { return selectFrom("tblA").limit(10, -1).create(); },
         "SELECT * FROM \"tblA\""},
        {"WITH clause in front",
         [] { return selectFrom("with_parents").withStmt(parentsOf(5)).create(); },
         std::string(parentsOf5) + "SELECT * FROM \"with_parents\""},
        {"WITH clause used as a sub-select condition",
         [] {
             VkDBSelect inner = selectFrom("with_parents").withStmt(parentsOf(5));
             // IN compares against a single column, so the inner select must not fall back to *.
             // Its WITH clause moves inside the parentheses together with it.
             inner.resultOnlyCol("RecID");
             return selectFrom("tblCategories").whereStmt(VkDBCriteria().inStmt("RecID", inner)).create();
         },
         "SELECT * FROM \"tblCategories\" WHERE \"RecID\" IN (" + std::string(parentsOf5)
             + "SELECT \"RecID\" FROM \"with_parents\")"},
    };
    expectTexts(std::begin(cases), std::end(cases));
}

// A clause needs both a name and a first query. If either is missing it gives empty text and does
// not throw, and a recursive query alone is not enough.
TEST(VkDBSelect, WithClauseWritesItsShapeOrNothing)
{
    const TextCase cases[] = {
        {"recursive, union distinct", [] { return parentsOf(5).create(); }, parentsOf5},
        {"recursive, union all",
         [] {
             VkDBWithClause with("w");
             // The second argument true selects UNION ALL. As no result column was added, the name
             // is followed directly by AS, without a column list.
             with.setQuery(selectFrom("tblA")).setRecursiveQuery(selectFrom("tblB"), true);
             return with.create();
         },
         "WITH RECURSIVE \"w\" AS (\n\tSELECT * FROM \"tblA\"\n\tUNION ALL\n\tSELECT * FROM \"tblB\"\n)\n"},
        {"query only is not recursive",
         [] { return VkDBWithClause("w").setQuery(selectFrom("tblA")).create(); },
         "WITH \"w\" AS (\n\tSELECT * FROM \"tblA\"\n)\n"},
        {"empty name", [] { return VkDBWithClause().setQuery(selectFrom("tblA")).create(); }, ""},
        {"empty query", [] { return VkDBWithClause("w").setRecursiveQuery(selectFrom("tblA")).create(); }, ""},
        {"a select owning an empty-named clause",
         [] {
             VkDBSelect select = selectFrom("tblA");
             // getWith gives access to the clause the select owns, here filled but never named, so
             // it adds nothing in front of the SELECT.
             select.getWith().setQuery(selectFrom("tblB"));
             return select.create();
         },
         "SELECT * FROM \"tblA\""},
        {"a select owning a clause without query",
         [] {
             VkDBSelect select = selectFrom("tblA");
             select.getWith().setWithQueryName("w");
             return select.create();
         },
         "SELECT * FROM \"tblA\""},
        {"renamed clause",
         [] { return VkDBWithClause("a").setWithQueryName("b").setQuery(selectFrom("tblA")).create(); },
         "WITH \"b\" AS (\n\tSELECT * FROM \"tblA\"\n)\n"},
    };
    expectTexts(std::begin(cases), std::end(cases));
}

// A join operator is written in front of the table it came with, so the first source has no use
// for one and its LeftJoin leaves no trace.
TEST(VkDBSource, BuildsExactFromText)
{
    const TextCase cases[] = {
        {"first source takes no separator",
         [] { return VkDBSource().table("tblA", VkDBSource::LeftJoin, "a").create(); }, "\"tblA\" AS \"a\""},
        {"row's table and a plain list",
         [] {
             VkDBTestTargetTable row;
             return VkDBSource().table(&row).table("tblB", VkDBSource::NoJoin).create();
         },
         "\"tblTestTarget\" , \"tblB\""},
        {"every join separator",
         [] {
             // Each operator maps to its own keywords; 42 matches no named operator and falls back
             // to JOIN.
             return VkDBSource()
                 .table("a")
                 .table("b", VkDBSource::Join)
                 .table("c", VkDBSource::LeftJoin)
                 .table("d", VkDBSource::OuterJoin)
                 .table("e", VkDBSource::LeftOuterJoin)
                 .table("f", VkDBSource::InnerJoin)
                 .table("g", VkDBSource::CrossJoin)
                 .table("h", static_cast<VkDBSource::JoinOP>(42))
                 .create();
         },
         "\"a\" JOIN \"b\" LEFT JOIN \"c\" OUTER JOIN \"d\" LEFT OUTER JOIN \"e\" INNER JOIN \"f\""
         " CROSS JOIN \"g\" JOIN \"h\""},
        {"join with ON",
         [] {
             // Once a table has an alias, SQL knows it only by that alias, so the condition refers
             // to b and not to tblB.
             return VkDBSource()
                 .table("tblA")
                 .table("tblB", VkDBSource::LeftJoin, "b")
                 .on(VkDBCriteria().equalCol("tblA", "RecID", "b", "fldA"))
                 .create();
         },
         "\"tblA\" LEFT JOIN \"tblB\" AS \"b\" ON \"tblA\".\"RecID\" = \"b\".\"fldA\""},
        {"unknown operator still opens a join",
         [] {
             return VkDBSource()
                 .table("a")
                 .table("b", static_cast<VkDBSource::JoinOP>(-1))
                 .on(VkDBCriteria().equalCol("x", "y"))
                 .create();
         },
         "\"a\" JOIN \"b\" ON \"x\" = \"y\""},
        {"raw expression and sub-select",
         [] {
             VkDBSelect sub = selectFrom("tblB");
             sub.getCriteria().equalVal("fldOn", true);
             // The expression is written as given, without quotes or parentheses, while the
             // sub-select is wrapped in parentheses before its alias.
             return VkDBSource().selectExpression("FindOrCreatePath('a')").select(sub, VkDBSource::CrossJoin, "s").create();
         },
         "FindOrCreatePath('a') CROSS JOIN (SELECT * FROM \"tblB\" WHERE \"fldOn\" = TRUE) AS \"s\""},
        {"hierarchy sources",
         [] {
             // Without the WITH Roots flag a space remains before the closing parenthesis. Sources
             // given no operator are separated by commas here, and the unknown operation 9 leaves
             // its keyword blank, giving "( OF 8".
             return VkDBSource()
                 .valentinaHierchical(VkDBSource::Ancestors, "5", "fldParent", true)
                 .valentinaHierchical(VkDBSource::Descendants, "6", "fldParent", false, VkDBSource::NoJoin, "d")
                 .valentinaHierchical(VkDBSource::Brothers, "7", "l")
                 .valentinaHierchical(static_cast<VkDBSource::HierchicalOP>(9), "8", "l")
                 .create();
         },
         "(ANCESTORS OF 5 USING fldParent WITH Roots) , (DESCENDANTS OF 6 USING fldParent ) AS \"d\""
         " , (BROTHERS OF 7 USING l ) , ( OF 8 USING l )"},
    };
    expectTexts(std::begin(cases), std::end(cases));
}

// A condition is accepted only after a join operator has been written, and just once for it. A
// first source writes no operator, NoJoin writes a comma, and a second ON finds the join already
// used up.
TEST(VkDBSource, OnRequiresAPendingJoin)
{
    const VkDBCriteria condition = VkDBCriteria().equalCol("x", "y");
    struct Case
    {
        const char* name;
        std::function<void(VkDBSource&)> act;
    } cases[] = {
        {"new source", [&](VkDBSource& s) { s.on(condition); }},
        {"joined first source", [&](VkDBSource& s) { s.table("a", VkDBSource::LeftJoin).on(condition); }},
        {"NoJoin second source", [&](VkDBSource& s) { s.table("a").table("b", VkDBSource::NoJoin).on(condition); }},
        {"second ON", [&](VkDBSource& s) { s.table("a").table("b", VkDBSource::Join).on(condition).on(condition); }},
    };
    for (const Case& testCase : cases) {
        // A new source for each case, so a join left pending by one cannot make the next succeed.
        VkDBSource source;
        EXPECT_EQ(refusalMessage<VkDBSelectException>([&] { testCase.act(source); }),
                  "On requires a join operator")
            << testCase.name;
    }
}

TEST(VkDBSource, UnfinishedOnConditionThrowsAndKeepsTheJoinPending)
{
    VkDBSource source;
    source.table("a").table("b", VkDBSource::Join);
    VkDBCriteria unfinished;
    // The trailing AND() waits for another condition, so the criteria cannot be rendered.
    unfinished.equalCol("x", "y").AND();

    EXPECT_EQ(refusalMessage<VkDBCriteriaException>([&] { source.on(unfinished); }), "criteria invalid.");
    // Retries on the same source: had the failed call written part of its text or used up the
    // join, this would throw or give a different string.
    EXPECT_EQ(source.on(VkDBCriteria().equalCol("x", "y")).create().toStdString(),
              "\"a\" JOIN \"b\" ON \"x\" = \"y\"");
}

TEST(VkDBSelect, UnfinishedConditionThrowsOutOfCreate)
{
    VkDBSelect select = selectFrom("tblA");
    // The builder accepts the open OR(), and setQuery below accepts the whole select; the error
    // appears only when create() renders the condition.
    select.getCriteria().equalVal("a", 1).OR();
    EXPECT_EQ(refusalMessage<VkDBCriteriaException>([&] { select.create(); }), "criteria invalid.");

    VkDBSelect owner = selectFrom("tblB");
    owner.getWith().setWithQueryName("w").setQuery(select);
    EXPECT_EQ(refusalMessage<VkDBCriteriaException>([&] { owner.create(); }), "criteria invalid.")
        << "a WITH clause's query renders its condition too";
}

TEST(VkDBSelect, CopiesOwnTheirWithClause)
{
    VkDBSelect original = selectFrom("with_parents");
    original.withStmt(parentsOf(5));
    // Taken before any copy exists, so the later comparisons have a fixed reference.
    const std::string originalText = original.create().toStdString();

    VkDBSelect copy(original);
    // The changes reach several levels: the clause name, the condition inside the clause's query,
    // and the source list. A clause shared between the two selects would alter the original's
    // text.
    copy.getWith().setWithQueryName("other");
    copy.getWith().getQuery().getCriteria().AND().equalVal("fldName", "x");
    copy.getSource().table("tblB");
    EXPECT_EQ(original.create().toStdString(), originalText) << "changing a copy changed the original";
    EXPECT_NE(copy.create().toStdString(), originalText);

    VkDBSelect assigned = selectFrom("tblC");
    assigned = original;
    // The opposite direction: now the source of the assignment changes and the target must keep
    // its text.
    original.getWith().setWithQueryName("renamed");
    EXPECT_EQ(assigned.create().toStdString(), originalText) << "changing the source of an assignment changed it";

    VkDBSelect withoutClause = selectFrom("tblD");
    assigned = withoutClause;
    EXPECT_EQ(assigned.create().toStdString(), "SELECT * FROM \"tblD\"") << "assignment must drop the old clause";

    VkDBWithClause clause = parentsOf(5);
    VkDBWithClause clauseCopy(clause);
    // Clauses copied on their own must duplicate their recursive query as well, not just point to
    // the same one.
    clauseCopy.getRecursiveQuery().limit(1, 0);
    EXPECT_EQ(clause.create().toStdString(), parentsOf5);
}

TEST(VkDBSelect, AssignmentFromItsOwnPartsIsSafe)
{
    VkDBSelect select = selectFrom("with_parents");
    select.withStmt(parentsOf(5));
    // The argument is the clause the select itself holds. Releasing the old clause before copying
    // the new one would read destroyed data.
    select.withStmt(select.getWith());
    EXPECT_EQ(select.create().toStdString(), std::string(parentsOf5) + "SELECT * FROM \"with_parents\"");

    // The right-hand side lives inside the clause that this assignment discards, so it must be
    // copied before the clause goes. The result has no WITH part.
    select = select.getWith().getQuery();
    EXPECT_EQ(select.create().toStdString(), "SELECT \"RecID\",\"fldParent\" FROM \"tblCategories\" WHERE \"RecID\" = 5");
}

TEST(VkDBSelect, ColumnListFromIndex)
{
    EXPECT_EQ(VkDBSelect::buildColumnListFromIndex(VkDBIndex()).toStdString(), "");
    EXPECT_EQ(VkDBSelect::buildColumnListFromIndex(
                  order({VkDBIndexPart("fldA", true), part("tblB", "fldB", false), VkDBIndexPart("fldC", false)}))
                  .toStdString(),
              "\"fldA\" ASC,\"tblB\".\"fldB\" DESC,\"fldC\" DESC");
}

TEST(VkDBIndexPart, EqualityAndHashCoverAllThreeMembers)
{
    const VkDBIndexPart base = part("tblA", "fldA", true);
    EXPECT_TRUE(base == part("tblA", "fldA", true));
    EXPECT_FALSE(base == part("tblB", "fldA", true));
    EXPECT_FALSE(base == part("tblA", "fldB", true));
    EXPECT_FALSE(base == part("tblA", "fldA", false));
    // The hash is that of table, column and a direction letter joined together, with the seed
    // passed on. Parts such as ("ab", "c") and ("a", "bc") therefore hash alike, and equality has
    // to tell them apart.
    EXPECT_EQ(qHash(base, 3), qHash(QStringLiteral("tblAfldAt"), 3));
    EXPECT_EQ(qHash(part("", "fldA", false)), qHash(QStringLiteral("fldAf")));

    // The second part equals the first and is dropped; the third differs in direction alone and
    // stays.
    const QSet<VkDBIndexPart> parts{base, part("tblA", "fldA", true), part("tblA", "fldA", false)};
    EXPECT_EQ(parts.size(), 2);

    const VkDBIndexPart empty;
    EXPECT_TRUE(empty.tableName.isEmpty() && empty.columnName.isEmpty() && empty.ascending)
        << "a default part is an unqualified ascending column";
}

TEST(VkDBSelectException, CarriesItsMessages)
{
    // EXPECT_STREQ compares characters, where EXPECT_EQ on two char pointers would compare
    // addresses.
    EXPECT_STREQ(VkDBSelectException().what(), "Invalid Select.");
    EXPECT_STREQ(VkDBCriteriaException().what(), "Invalid Criteria.");
    EXPECT_STREQ(VkDBSelectException("x").what(), "x");
}
