/*
 * Checks the text of the SQLite statements made by the generator, from single literals up to
 * select, delete, update and index creation. Values become literals through getStringValue,
 * conditions come from VkDBCriteria, and the generator joins them with the table name of a row and
 * closes the statement with a semicolon. Tests that need a row share a fixture whose row has id 7.
 */
#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vksqlitegenerator.h"

#include "testrows.h"

#include <QDateTime>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace
{
struct LiteralCase
{
    const char* name;
    // A QVariant lets one table mix types, since the literal's form depends on the type held.
    QVariant value;
    bool noCase;
    std::string expected;
};

// Gives the message of a criteria exception, or a placeholder that matches no expected message if
// act returns normally. Other exceptions pass through.
std::string criteriaRefusal(const std::function<void()>& act)
{
    try {
        act();
    } catch (const VkDBCriteriaException& error) {
        return error.what();
    }
    return "<no VkDBCriteriaException>";
}

class VkSqliteGeneratorRow : public ::testing::Test
{
protected:
    // Runs before each test on a newly built fixture, so the id is known and changes to the row
    // cannot reach another test.
    void SetUp() override { row.setRowID(7); }

    VkDBTestTargetTable row;
    VkSqliteGenerator generator;
};
} // namespace

TEST(VkSqliteGenerator, EscapedStringDoublesQuotesOnly)
{
    EXPECT_EQ(VkSqliteGenerator::getEscapedString(QString("")).toStdString(), "''");
    EXPECT_EQ(VkSqliteGenerator::getEscapedString(QString()).toStdString(), "''");
    EXPECT_EQ(VkSqliteGenerator::getEscapedString("it's").toStdString(), "'it''s'");
    // Each quote is doubled and then the whole is enclosed: the outer quotes become three in a
    // row, the inner pair four. Backslashes and double quotes have no special meaning in an SQLite
    // literal and stay as they are.
    EXPECT_EQ(VkSqliteGenerator::getEscapedString("'a''b'").toStdString(), "'''a''''b'''");
    EXPECT_EQ(VkSqliteGenerator::getEscapedString("back\\slash \"x\"").toStdString(), "'back\\slash \"x\"'");
}

TEST(VkSqliteGenerator, StringValueWritesEachTypeAsALiteral)
{
    // Fixed to UTC so that the text ends in Z and does not depend on the machine's time zone.
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const QUuid uuid("{12345678-1234-1234-1234-123456789abc}");
    // Numbers and booleans stay bare and ignore noCase, while strings and byte arrays are quoted
    // and can take the collation. An invalid variant gives empty text, not the word NULL.
    const LiteralCase cases[] = {
        {"true", true, false, "TRUE"},
        {"false", false, false, "FALSE"},
        {"bool ignores noCase", true, true, "TRUE"},
        {"string", QString("o'k"), false, "'o''k'"},
        {"string with noCase", QString("abc"), true, "'abc' COLLATE NOCASE"},
        {"empty string", QString(""), false, "''"},
        {"injection attempt stays inside the literal", QString("x'; DROP TABLE t; --"), false,
         "'x''; DROP TABLE t; --'"},
        {"byte array", QByteArray("b'y"), false, "'b''y'"},
        {"byte array with noCase", QByteArray("b"), true, "'b' COLLATE NOCASE"},
        {"int", 42, false, "42"},
        {"int ignores noCase", -42, true, "-42"},
        {"uint", 7u, false, "7"},
        {"long long", std::numeric_limits<qlonglong>::min(), false, "-9223372036854775808"},
        {"unsigned long long", std::numeric_limits<qulonglong>::max(), false, "18446744073709551615"},
        {"double", 2.5, false, "2.5"},
        {"float", 0.25f, false, "0.25"},
        {"invalid", QVariant(), false, ""},
        {"date-time is quoted", stamp, false, "'2021-03-04T05:06:07.000Z'"},
        {"date is quoted", QDate(2021, 3, 4), false, "'2021-03-04'"},
        {"uuid is quoted", uuid, false, "'{12345678-1234-1234-1234-123456789abc}'"},
    };
    for (const LiteralCase& testCase : cases) {
        EXPECT_EQ(VkSqliteGenerator::getStringValue(testCase.value, testCase.noCase).toStdString(),
                  testCase.expected)
            << testCase.name;
    }
}

TEST(VkSqliteGenerator, SelectIsTerminated)
{
    VkSqliteGenerator generator;
    VkDBSelect select;
    select.getSource().table("tblA");
    EXPECT_EQ(generator.select(select).toStdString(), "SELECT * FROM \"tblA\";");
}

TEST_F(VkSqliteGeneratorRow, DeleteStatements)
{
    const std::string byRowID = "DELETE FROM \"tblTestTarget\" WHERE \"RecID\" = 7;";
    EXPECT_EQ(generator.deleteObject(&row).toStdString(), byRowID);
    EXPECT_EQ(generator.deleteByCriteria(&row, VkDBCriteria()).toStdString(), byRowID)
        << "a condition-less delete removes only the row itself";
    // Once a condition is given, the row supplies only the table name; its own id 7 no longer
    // restricts the delete.
    EXPECT_EQ(generator.deleteByCriteria(&row, VkDBCriteria().equalVal("fldName", "a").OR().equalVal("RecID", 3))
                  .toStdString(),
              "DELETE FROM \"tblTestTarget\" WHERE \"fldName\" = 'a' OR \"RecID\" = 3;");
}

TEST_F(VkSqliteGeneratorRow, UpdateStatements)
{
    // Without a condition there is no WHERE, so the update covers the whole table, where
    // deleteByCriteria would fall back to the single row.
    EXPECT_EQ(generator.updateByCriteria("fldNewCount", "\"fldNewCount\" + 1", &row, VkDBCriteria()).toStdString(),
              "UPDATE \"tblTestTarget\" SET \"fldNewCount\" = \"fldNewCount\" + 1;");
    // The value argument is inserted as SQL, which is what lets the expression above refer to a
    // column. Plain text must therefore go through getStringValue first.
    EXPECT_EQ(generator
                  .updateByCriteria("fldName", VkSqliteGenerator::getStringValue("n'x"), &row,
                                    VkDBCriteria().inStmt("RecID", QList<QVariant>{1, 2}))
                  .toStdString(),
              "UPDATE \"tblTestTarget\" SET \"fldName\" = 'n''x' WHERE \"RecID\" IN ( 1, 2 );");
}

TEST_F(VkSqliteGeneratorRow, UnfinishedConditionThrowsOutOfStatements)
{
    VkDBCriteria unfinished;
    unfinished.equalVal("a", 1).AND();
    // The exception has to leave the generator: a statement returned without its condition would
    // affect other rows than intended.
    EXPECT_EQ(criteriaRefusal([&] { generator.deleteByCriteria(&row, unfinished); }), "criteria invalid.");
    EXPECT_EQ(criteriaRefusal([&] { generator.updateByCriteria("a", "1", &row, unfinished); }), "criteria invalid.");
}

TEST(VkSqliteGenerator, CreateIndex)
{
    VkSqliteGenerator generator;
    VkDBIndex index;
    index.name = "idx_a";
    EXPECT_EQ(generator.createIndex(index, "tblA").toStdString(), "") << "an index without parts";

    // Index and table names are written unquoted, the columns quoted with their direction. UNIQUE
    // appears although only the name and the parts are set.
    index.parts << VkDBIndexPart("fldA", true) << VkDBIndexPart("fldB", false);
    EXPECT_EQ(generator.createIndex(index, "tblA").toStdString(),
              "CREATE UNIQUE INDEX idx_a ON tblA(\"fldA\" ASC,\"fldB\" DESC);");
}
