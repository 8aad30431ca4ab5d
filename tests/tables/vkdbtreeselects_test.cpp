// The recursive ancestor and subtree selects the tree tables share, as golden text.

#include "tables/vkdbtreeselects.h"
#include "vkdbcategoriestable.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vkdbtypetable.h"
#include "vksqlitegenerator.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

// The anchor condition always names RecID, whatever id column a clause is given, which is why the
// subtree texts below filter on "RecID" beside the columns R and P.
VkDBCriteria rowIs(int rowID)
{
    VkDBCriteria criteria;
    criteria.equalVal(QStringLiteral("RecID"), rowID);
    return criteria;
}

// Walks upwards: each recursive step picks the row whose RecID equals the parent column of a row
// already found. If 12 has parent 5 and 5 has parent 2, the set is 12, 5, 2, so the starting row
// is counted too. UNION DISTINCT drops repeated rows, so a parent loop still ends.
TEST(TreeSelects, NewCountUpdateOverAncestorsReadsTwoColumns)
{
    VkDBCategoriesTable categories;
    VkDBSelect ancestors;
    ancestors.resultOnlyCol(QStringLiteral("RecID"));
    // No source is set on this select, so the final FROM "with_parents" comes from this call. The
    // recursion carries the parent column for its join, while the outer select returns RecID alone
    // because IN needs a single column here.
    EXPECT_EQ(addWithParentsClause(ancestors, rowIs(12), &categories, true), QStringLiteral("with_parents"));
    VkDBCriteria condition;
    condition.inStmt(QStringLiteral("RecID"), ancestors);

    // The column name is passed bare and gets quoted, but the value goes in as SQL text, so each
    // matched row increments its own count.
    EXPECT_EQ(VkSqliteGenerator().updateByCriteria(QStringLiteral("fldNewCount"),
                                                   QStringLiteral("\"fldNewCount\"+1"), &categories, condition),
              QStringLiteral("UPDATE \"tblCategories\" SET \"fldNewCount\" = \"fldNewCount\"+1 WHERE \"RecID\" IN "
                             "(WITH RECURSIVE \"with_parents\" AS (\n"
                             "\tSELECT \"tblCategories\".\"RecID\",\"tblCategories\".\"fldCategoryParent\" "
                             "FROM \"tblCategories\" WHERE \"RecID\" = 12\n"
                             "\tUNION DISTINCT\n"
                             "\tSELECT \"tblCategories\".\"RecID\",\"tblCategories\".\"fldCategoryParent\" "
                             "FROM \"tblCategories\" , \"with_parents\" "
                             "WHERE \"tblCategories\".\"RecID\" = \"with_parents\".\"fldCategoryParent\"\n"
                             ")\n"
                             "SELECT \"RecID\" FROM \"with_parents\");"));
}

// Walks downwards, matching P against the R of rows already found. The anchor reads one table, so
// bare names suffice; the recursive step also reads "with_children", which has the same column
// names, so its columns need the "T" prefix.
TEST(TreeSelects, SubtreeAnchorReadsUnqualifiedColumnsAndEveryColumnWithoutTwoColumns)
{
    VkDBSelect twoColumns;
    twoColumns.resultOnlyCol(QStringLiteral("RecID"));
    addWithChildrenClause(twoColumns, rowIs(3), QStringLiteral("T"), QStringLiteral("R"), QStringLiteral("P"), true);
    EXPECT_EQ(twoColumns.create(),
              QStringLiteral("WITH RECURSIVE \"with_children\" AS (\n"
                             "\tSELECT \"R\",\"P\" FROM \"T\" WHERE \"RecID\" = 3\n"
                             "\tUNION DISTINCT\n"
                             "\tSELECT \"T\".\"R\",\"T\".\"P\" FROM \"T\" , \"with_children\" "
                             "WHERE \"T\".\"P\" = \"with_children\".\"R\"\n"
                             ")\n"
                             "SELECT \"RecID\" FROM \"with_children\""));

    // With no result column chosen, the outer select reads *. The recursive step must use "T".*
    // because a bare * would add the columns of "with_children" and the two sides of the union
    // would differ in width.
    VkDBSelect everyColumn;
    addWithChildrenClause(everyColumn, rowIs(3), QStringLiteral("T"), QStringLiteral("R"), QStringLiteral("P"), false);
    EXPECT_EQ(everyColumn.create(),
              QStringLiteral("WITH RECURSIVE \"with_children\" AS (\n"
                             "\tSELECT * FROM \"T\" WHERE \"RecID\" = 3\n"
                             "\tUNION DISTINCT\n"
                             "\tSELECT \"T\".* FROM \"T\" , \"with_children\" "
                             "WHERE \"T\".\"P\" = \"with_children\".\"R\"\n"
                             ")\n"
                             "SELECT * FROM \"with_children\""));
}

// An empty returned name tells the caller that no clause was added.
TEST(TreeSelects, TableWithoutParentColumnLeavesTheSelectAlone)
{
    VkDBTypeTable types;
    VkDBSelect select;
    // Giving the select a real source first means a call that replaced it would change the text
    // compared at the end.
    select.resultOnlyCol(QStringLiteral("RecID")).getSource().table(&types);
    const QString before = select.create();
    // Both directions run on the same select, one with each flag value, so the single comparison
    // afterwards covers both.
    EXPECT_TRUE(addWithParentsClause(select, rowIs(1), &types, true).isEmpty());
    EXPECT_TRUE(addWithChildrenClause(select, rowIs(1), &types, false).isEmpty());
    EXPECT_EQ(select.create(), before);
}

} // namespace
