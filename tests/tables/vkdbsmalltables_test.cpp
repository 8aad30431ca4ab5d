// Types, base paths, keywords, notes and descriptions on a real server: the default-loaded
// types, the keyword look-ups and the batched find-or-create of keyword lists.

#include "contentschematest.h"
#include "qtprinters.h"
#include "recordingdatabase.h"
#include "testserver.h"

#include <QSet>

#include <gtest/gtest.h>


namespace
{
// Tests the small text tables in three settings: the statics while no manager exists, keyword
// lists on a recording database that notes each call, and all the tables on a real server. At the
// centre is findOrCreateKeywords, which trims the words, drops blanks, sends the rest in slices of
// fifty and answers one row for each accepted word in the order given. Without the list feature it
// handles one keyword per call instead. The server tests compare the returned rows with what SQL
// reads back, so both the answer and the stored state are covered.
QStringList keywordTexts(const VkDBObjectList& rows)
{
    QStringList texts;
    for (const VkDBObjectBasePtr& row : rows) {
        VkDBKeywordTable* keyword = tableCast<VkDBKeywordTable>(row);
        texts << (keyword ? keyword->getKeyword() : QStringLiteral("<not a keyword row>"));
    }
    return texts;
}

// The size of the set tells how many different rows a list holds: duplicates and case variants
// share an id and count once.
QSet<qint64> distinctRowIDs(const VkDBObjectList& rows)
{
    QSet<qint64> ids;
    for (const VkDBObjectBasePtr& row : rows)
        ids << row->getRowID();
    return ids;
}

// The copies are equal on purpose, since the tests that use it count calls and not rows. A count
// of 0 gives an empty list, which is what a case without calls expects.
QStringList repeated(int count, const QString& text)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << text;
    return list;
}
} // namespace

// Runs while no connector manager exists: the statics that use the manager's database
// answer empty and touch nothing.
TEST(SmallTablesWithoutManager, StaticsAnswerEmpty)
{
    // Stops the test if a manager is alive, because the calls with create set would then reach its
    // database and store a keyword.
    ASSERT_EQ(VkDBObjectBase::getObjectDatabase(), nullptr) << "a connector manager is alive";
    EXPECT_TRUE(VkDBTypeTable::getDefaultLoadedTypes().isEmpty());
    EXPECT_TRUE(VkDBTypeTable::getDefaultLoadedTypeStrings().isEmpty());
    EXPECT_TRUE(VkDBKeywordTable::findKeyword(QStringLiteral("Chair"), true).isNull());
    EXPECT_TRUE(VkDBKeywordTable::findOrCreateKeywords(nullptr, {QStringLiteral("Chair")}).isEmpty());
}

// Equal words are not merged before slicing: fifty-one times "Chair" still takes two calls.
TEST(KeywordListCalls, SlicesOfFiftyAndNoCallForAListWithoutKeywords)
{
    const struct
    {
        const char* name;
        QStringList keywords;
        // The number of slices, which is the non-blank keywords divided by fifty and rounded up:
        // 51 give 2, and 120 give 3 with 50, 50 and 20 words.
        int calls;
    } cases[] = {
        {"empty list", {}, 0},
        {"only blanks", {QString(), QStringLiteral("  "), QStringLiteral("\t")}, 0},
        {"one keyword", {QStringLiteral("Chair")}, 1},
        {"fifty keywords", repeated(50, QStringLiteral("Chair")), 1},
        {"fifty-one keywords", repeated(51, QStringLiteral("Chair")), 2},
        {"120 keywords", repeated(120, QStringLiteral("Chair")), 3},
        // Blanks go before slicing: 50 keywords among 30 blanks are one call.
        {"50 keywords and 30 blanks", repeated(50, QStringLiteral("Chair")) + repeated(30, QString()), 1},
    };
    for (const auto& c : cases) {
        RecordingDatabase db;
        // Both features are on offer, and the list feature must win. The next test leaves it out
        // and gets one call per keyword.
        db.features = {IVkObjectDatabase::FindOrCreateListExtension, IVkObjectDatabase::FindOrCreateExtension};
        VkDBKeywordTable::findOrCreateKeywords(&db, c.keywords);
        // The full list of calls is compared, so a stray call of another kind fails as well as a
        // wrong number of slices.
        EXPECT_EQ(db.calls, repeated(c.calls, QStringLiteral("modifyingSelect"))) << c.name;
    }
}

TEST(KeywordListCalls, WithoutTheListFeatureEachKeywordIsFoundOrCreatedOnTheGivenDatabase)
{
    RecordingDatabase db;
    db.features = {IVkObjectDatabase::FindOrCreateExtension};
    // Three words go in, but the blank one makes no call and no row. The rows come back in the
    // order given, with " Chair " trimmed.
    const VkDBObjectList rows
        = VkDBKeywordTable::findOrCreateKeywords(&db, {QStringLiteral(" Chair "), QString(), QStringLiteral("Hat")});
    EXPECT_EQ(db.calls, (QStringList{"fetchOrCreateByFindFields(0)", "fetchOrCreateByFindFields(0)"}));
    EXPECT_EQ(keywordTexts(rows), (QStringList{"Chair", "Hat"}));
}

class SmallTables : public ContentSchemaTest
{
protected:
    // These are all the tables the tests below write. Checks such as exactly 120 keywords, or no
    // notes left, hold only if each of them starts out empty.
    QStringList tablesToEmpty() const override
    {
        return {"tblKeyword", "tblType", "tblNotes", "tblDescription", "tblBasePath"};
    }

    // Sorted by the server, so an expected list has to be written in the server's order and not in
    // the order of insertion.
    static QStringList storedKeywords()
    {
        return sql(QStringLiteral("SELECT \"fldKeyword\" FROM \"tblKeyword\" ORDER BY \"fldKeyword\";"));
    }
};

TEST_F(SmallTables, FindTrimsComparesWithoutCaseAndCreatesOnlyWhenAsked)
{
    // The same spelling is asked for again below with create set, so the two calls differ in the
    // flag alone.
    EXPECT_TRUE(VkDBKeywordTable::findKeyword(QStringLiteral("  Chair "), false).isNull());
    EXPECT_TRUE(storedKeywords().isEmpty()) << "a find without create wrote";

    const VkCMSSharedPointer<VkDBKeywordTable> created
        = VkDBKeywordTable::findKeyword(QStringLiteral("  Chair "), true);
    ASSERT_FALSE(created.isNull());
    EXPECT_NE(created->getRowID(), 0);
    EXPECT_EQ(created->getKeyword(), QStringLiteral("Chair"));

    // The static call works on the manager's database. This one goes through a row whose database
    // is set by hand, and must find the same stored keyword.
    VkDBKeywordTable onThisDatabase;
    onThisDatabase.setDB(db());
    const VkCMSSharedPointer<VkDBKeywordTable> found = onThisDatabase.find(QStringLiteral("chair"), false);
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(found->getRowID(), created->getRowID());
    EXPECT_EQ(found->getKeyword(), QStringLiteral("Chair")) << "the stored spelling";
    EXPECT_EQ(storedKeywords(), QStringList{"Chair"});
}

// A write that finds no row to write fails and says so, whether the row was removed or never
// stored under that id.
TEST_F(SmallTables, UpdateOfAKeywordThatIsGoneFailsLogged)
{
    const VkCMSSharedPointer<VkDBKeywordTable> removed = VkDBKeywordTable::findKeyword(QStringLiteral("Gone"), true);
    ASSERT_FALSE(removed.isNull());
    // A second object for the same row, read before the row is removed. Afterwards it still has
    // its id, but no row stands behind it.
    const VkCMSSharedPointer<VkDBKeywordTable> copy = VkDBKeywordTable::findKeyword(QStringLiteral("Gone"), false);
    ASSERT_TRUE(removed->removeObj());
    const VkCMSSharedPointer<VkDBKeywordTable> kept = VkDBKeywordTable::findKeyword(QStringLiteral("Kept"), true);
    ASSERT_FALSE(kept.isNull());

    // The messages are compared as a whole at the end, so they must hold only those of the two
    // updates.
    capture().clear();
    copy->setKeyword(QStringLiteral("Back"));
    EXPECT_FALSE(copy->update()) << "an update of a removed keyword answered true";
    // The change was not stored, so the row must still count as changed.
    EXPECT_TRUE(copy->getIsDirty());
    kept->setKeyword(QStringLiteral("Kept2"));
    // The row that still exists comes first and could be written on its own. That it reads "Kept"
    // afterwards and not "Kept2" shows that the list is written completely or not at all.
    EXPECT_FALSE(kept->updateList({kept.data(), copy.data()})) << "a list holding a removed keyword answered true";
    EXPECT_EQ(storedKeywords(), QStringList{"Kept"}) << "part of the list was written";
    EXPECT_EQ(capture().loggedMessages(),
              (QStringList{QStringLiteral("db insert error: No row to update in tblKeyword with id: %1").arg(copy->getRowID()),
                           QStringLiteral("db update all error: No row to update in tblKeyword with id: %1")
                               .arg(copy->getRowID())}));
}

// Create is set, so nothing but the check for blanks keeps a row from being stored. A null string
// and a string of spaces count as blank alike.
TEST_F(SmallTables, FindOfABlankKeywordAnswersNullAndStoresNothing)
{
    for (const QString& blank : {QString(), QStringLiteral("   ")})
        EXPECT_TRUE(VkDBKeywordTable::findKeyword(blank, true).isNull()) << "for '" << blank.toStdString() << "'";
    EXPECT_TRUE(storedKeywords().isEmpty());
}

TEST_F(SmallTables, KeywordListKeepsOrderQuotesDuplicatesAndCaseVariantsAndDropsBlanks)
{
    // Stored beforehand, so that "LAMP" in the list has to find this row and come back in its
    // spelling.
    ASSERT_FALSE(VkDBKeywordTable::findKeyword(QStringLiteral("Lamp"), true).isNull());
    const VkDBObjectList rows = VkDBKeywordTable::findOrCreateKeywords(
        db(), {QStringLiteral("Chair"), QStringLiteral(" Kid's Hat "), QString(), QStringLiteral("   "),
                QStringLiteral("chair"), QStringLiteral("LAMP"), QStringLiteral("Chair"),
                QStringLiteral("'; DROP TABLE x; --")});

    // Eight words go in and six rows come out: the two blanks leave no gap and no null entry, so
    // positions in the answer shift against those in the input.
    EXPECT_EQ(keywordTexts(rows),
              (QStringList{"Chair", "Kid's Hat", "Chair", "Lamp", "Chair", "'; DROP TABLE x; --"}));
    ASSERT_EQ(rows.size(), 6);
    EXPECT_NE(rows[0]->getRowID(), 0);
    EXPECT_EQ(rows[2]->getRowID(), rows[0]->getRowID()) << "a case variant is the same keyword";
    EXPECT_EQ(rows[4]->getRowID(), rows[0]->getRowID()) << "a duplicate is the same keyword";
    // Six answers stand for four rows, as "Chair" was asked for three times. The quote and the SQL
    // fragment are stored as plain text.
    EXPECT_EQ(storedKeywords(), (QStringList{"'; DROP TABLE x; --", "Chair", "Kid's Hat", "Lamp"}));
    EXPECT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
}

// A NUL would cut the list call short and lose every word of its slice; an unpaired
// surrogate would be stored as "?". Each is refused alone.
TEST_F(SmallTables, KeywordListRefusesOnlyTheWordsNoRowCanHold)
{
    // 0xD800 opens a surrogate pair, but an ordinary letter follows it, so the text has no valid
    // UTF-8 form.
    const QString surrogate = QStringLiteral("Bad") + QChar(0xD800) + QStringLiteral("x");
    // A QString carries its length, so the NUL sits in the middle of the text and does not end it
    // on this side.
    const QString nul = QStringLiteral("Nul") + QChar(0) + QStringLiteral("x");
    // The bad words stand between good ones. If either ended the list early, the good words behind
    // it would be missing.
    const VkDBObjectList rows = VkDBKeywordTable::findOrCreateKeywords(
        db(), {QStringLiteral("GoodA"), surrogate, QStringLiteral("GoodB"), nul, QStringLiteral("GoodC")});

    EXPECT_EQ(keywordTexts(rows), (QStringList{"GoodA", "GoodB", "GoodC"}));
    EXPECT_EQ(storedKeywords(), (QStringList{"GoodA", "GoodB", "GoodC"}));
    EXPECT_EQ(capture().hostMessages(),
              (QStringList{"DB Select error: Text holds an unpaired UTF-16 surrogate, which cannot be stored",
                           "DB Select error: Text holds a NUL character, which cannot be stored"}));
}

namespace
{
// Letters in no repeating order, which the server cannot compress into a shorter index row;
// Cyrillic ones take two bytes each.
QString variedLetters(int count, unsigned seed, bool twoBytes = false)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        // A linear congruential step. Unsigned overflow wraps by definition, so a seed gives the
        // same text on every run and a failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        // Taken from the upper half, because the low bits of such a generator repeat after a few
        // steps. That would bring back the regular order the text must not have.
        const ushort letter = (seed >> 16) % 26;
        // 0x430 is the Cyrillic small a, and 25 further is still a lower-case letter, so each of
        // them is two bytes in UTF-8.
        text += twoBytes ? QChar(ushort(0x430 + letter)) : QChar(ushort('a' + letter));
    }
    return text;
}
} // namespace

// A word longer than its index row takes made the server refuse the list call, and with it
// every other word of its slice. The list keeps to the limit the metadata import refuses
// keywords by: 2692 bytes.
TEST_F(SmallTables, KeywordListRefusesOnlyTheWordsLongerThanTheirIndexTakes)
{
    // The four words lie on both sides of the limit. 2692 one-byte letters and 1346 two-byte ones,
    // again 2692 bytes, just fit. Each word has its own seed, so no two are the same keyword.
    const QString longest = variedLetters(2692, 1);
    const QString longestTwoByte = variedLetters(1346, 2, true);
    const QString tooLong = variedLetters(2693, 3);
    // 1347 characters but 2693 bytes. A limit counted in characters would let this word through.
    const QString tooLongTwoByte = variedLetters(1346, 4, true) + QLatin1Char('a');
    const VkDBObjectList rows = VkDBKeywordTable::findOrCreateKeywords(
        db(), {QStringLiteral("GoodA"), tooLong, longest, tooLongTwoByte, longestTwoByte, QStringLiteral("GoodB")});

    EXPECT_EQ(keywordTexts(rows), (QStringList{"GoodA", longest, longestTwoByte, "GoodB"}));
    // Where the generated words fall among the others is not plain to see, so the expected list is
    // sorted here to match the sorted query.
    QStringList stored = QStringList{"GoodA", "GoodB", longest, longestTwoByte};
    stored.sort();
    EXPECT_EQ(storedKeywords(), stored);
    const QString refusal = QStringLiteral("DB Select error: Text is longer than 2692 bytes, which its index cannot hold");
    EXPECT_EQ(capture().hostMessages(), (QStringList{refusal, refusal})) << capture().dump();
}

TEST_F(SmallTables, KeywordListLongerThanASliceAnswersEveryKeywordInOrder)
{
    QStringList keywords;
    // Zero-padded to three digits, from kw000 to kw119, so each keyword is distinct.
    for (int i = 0; i < 120; ++i)
        keywords << QStringLiteral("kw%1").arg(i, 3, 10, QLatin1Char('0'));
    // Half of them stored already, in a different case.
    for (int i = 0; i < 120; i += 2)
        ASSERT_FALSE(VkDBKeywordTable::findKeyword(keywords[i].toUpper(), true).isNull());

    const VkDBObjectList rows = VkDBKeywordTable::findOrCreateKeywords(db(), keywords);
    QStringList expected = keywords;
    for (int i = 0; i < 120; i += 2)
        expected[i] = keywords[i].toUpper();
    // Every other keyword was stored in upper case before the call, so each slice mixes finds with
    // creates. kw000 comes back as KW000, while kw001 comes back as given.
    EXPECT_EQ(keywordTexts(rows), expected);
    EXPECT_EQ(distinctRowIDs(rows).size(), 120) << "one row per distinct keyword";
    // The 60 rows stored beforehand were found and 60 were added. Without the match across case
    // there would be 180.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblKeyword\";")), QStringList{"120"});
}

// Unlike a refused word, which is left out alone, a failed call answers an empty list for both of
// its words and stores neither.
TEST_F(SmallTables, KeywordListCallThatFailsAnswersNothingAndStoresNothing)
{
    setLockTimeout(100);
    // Declared outside the locked block, because the stored keywords can be read for comparison
    // only once the lock is gone.
    VkDBObjectList rows;
    {
        TestTableLock lock(shared->serverDatabase().url(), QStringLiteral("tblKeyword"),
                           QStringLiteral("ACCESS EXCLUSIVE"));
        rows = VkDBKeywordTable::findOrCreateKeywords(db(), {QStringLiteral("Chair"), QStringLiteral("Hat")});
    }
    setLockTimeout(0);
    EXPECT_TRUE(rows.isEmpty()) << keywordTexts(rows).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(storedKeywords().isEmpty());
    EXPECT_FALSE(capture().loggedMessages().isEmpty()) << "the failed call was not logged";
}

// Stores two types with the flag and two without, so the query has rows to leave out. The strings
// and the rows must agree on the same two.
TEST_F(SmallTables, DefaultLoadedTypesAreOnlyThoseStoredWithTheFlag)
{
    const struct
    {
        const char* type;
        bool defaultLoad;
    } types[] = {{"Figure/Character", true}, {"Prop", false}, {"Pose/Hand", true}, {"Light", false}};
    for (const auto& t : types) {
        VkCMSSharedPointer<VkDBTypeTable> row(new VkDBTypeTable);
        row->setType(QString::fromLatin1(t.type));
        row->setDefaultLoad(t.defaultLoad);
        ASSERT_TRUE(row->insert()) << t.type;
    }
    QStringList loaded = VkDBTypeTable::getDefaultLoadedTypeStrings();
    loaded.sort();
    EXPECT_EQ(loaded, (QStringList{"Figure/Character", "Pose/Hand"}));
    const VkDBObjectList rows = VkDBTypeTable::getDefaultLoadedTypes();
    ASSERT_EQ(rows.size(), 2);
    for (const VkDBObjectBasePtr& row : rows) {
        ASSERT_NE(tableCast<VkDBTypeTable>(row), nullptr);
        EXPECT_TRUE(tableCast<VkDBTypeTable>(row)->getDefaultLoad());
        EXPECT_NE(row->getRowID(), 0);
    }
}

TEST_F(SmallTables, TextRowsStoreAndReadBackTheirTextsAsGiven)
{
    // A quote or a backslash would end or alter a badly escaped SQL literal. The line break and
    // the accented letters show whether the text passes through unchanged.
    const QString text = QStringLiteral("Line one with a quote ' and a backslash \\\nLine two: Ünïcode");

    VkCMSSharedPointer<VkDBNotesTable> notes(new VkDBNotesTable);
    notes->setNotes(text);
    ASSERT_TRUE(notes->insert());
    VkCMSSharedPointer<VkDBDescriptionTable> description(new VkDBDescriptionTable);
    description->setDescription(text);
    description->setIsVendor(true);
    ASSERT_TRUE(description->insert());
    VkCMSSharedPointer<VkDBBasePathTable> basePath(new VkDBBasePathTable);
    basePath->setBasePath(QStringLiteral("C:/Content/It's mine"));
    ASSERT_TRUE(basePath->insert());

    // The rows read into are new and hold only an id, so every value compared below must have come
    // from the server.
    VkDBNotesTable readNotes;
    readNotes.setRowID(notes->getRowID());
    ASSERT_TRUE(readNotes.fetch());
    EXPECT_EQ(readNotes.getNotes(), text);
    VkDBDescriptionTable readDescription;
    readDescription.setRowID(description->getRowID());
    ASSERT_TRUE(readDescription.fetch());
    EXPECT_EQ(readDescription.getDescription(), text);
    EXPECT_TRUE(readDescription.getIsVendor());
    VkDBBasePathTable readBasePath;
    readBasePath.setRowID(basePath->getRowID());
    ASSERT_TRUE(readBasePath.fetch());
    EXPECT_EQ(readBasePath.getBasePath(), QStringLiteral("C:/Content/It's mine"));

    description->setIsVendor(false);
    ASSERT_TRUE(description->update());
    // The same object is fetched again while it still holds true, so the fetch has to overwrite
    // the old value.
    ASSERT_TRUE(readDescription.fetch());
    EXPECT_FALSE(readDescription.getIsVendor());
    ASSERT_TRUE(notes->removeObj());
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM \"tblNotes\";")), QStringList{"0"});
}
