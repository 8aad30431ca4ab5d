// The manager's search entry points on a real server: file conditions from search texts,
// categories, compatibility bases and types; keyword completion with its ranking, ties and
// limits; and search texts of any characters, each of which must give a statement the
// server accepts.

#include "searchcatalogue.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkdbcriteria.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <random>

// No fixture and no catalogue here: blank text, and names that nothing registers, must add no
// condition at all. A condition that admits nothing would be wrong, because an input that names
// nothing does not narrow a search.
TEST(SearchEntryPoints, InputsThatNameNothingLeaveTheCriteriaAsTheyWere)
{
    VkDBCriteria empty;
    VkCMSConnectorMgr::buildSearchCriteria(" \t", empty, {"Nowhere"}, {"Nowhere"}, {"Follower"});
    EXPECT_EQ(empty.create(), QString());

    // The caller's criteria hold an OR, so even brackets put around them would change the text
    // compared below. With nothing to add, the call has to leave them exactly as they stand.
    VkDBCriteria callers;
    callers.equalVal("fldPriority", true).OR().equalVal("fldPriority", false);
    VkCMSConnectorMgr::buildSearchCriteria(QString(), callers, {}, {}, {});
    EXPECT_EQ(callers.create(), QStringLiteral("\"fldPriority\" = TRUE OR \"fldPriority\" = FALSE"));
}

TEST(SearchEntryPoints, FileNameTermsAreLikeTermsJoinedByAnd)
{
    // The star is the escape character, so the percent sign typed in 50% becomes *% and stays
    // literal, while the outer percent signs are the wildcards: %50*%%. A quote is doubled, blank
    // and empty terms are dropped before the AND is placed, and an empty list gives no condition.
    const struct
    {
        QStringList terms;
        QString text;
    } cases[] = {
        {{"a", "50%"}, "\"fldFilename\" LIKE '%a%' ESCAPE '*' AND \"fldFilename\" LIKE '%50*%%' ESCAPE '*'"},
        {{"it's", " ", ""}, "\"fldFilename\" LIKE '%it''s%' ESCAPE '*'"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        // The cases are const, so the call gets a copy of the list that it may change; the message
        // below still prints the terms as given.
        QStringList terms = c.terms;
        VkDBCriteria criteria;
        VkCMSConnectorMgr::addSearchForContentInstance(terms, criteria);
        EXPECT_EQ(criteria.create(), c.text) << "for " << c.terms.join(',').toStdString();
    }
}

TEST(SearchEntryPoints, CompletionWithoutADatabaseProposesNothing)
{
    // Completion is static and can be called before any manager exists. A manager left behind by
    // another test would make the next expectation check something else, so this stops the test
    // first.
    ASSERT_EQ(vkCMSConnectorMgr, nullptr);
    EXPECT_EQ(VkCMSConnectorMgr::searchAutoComplete({}, "ta", {}, {}, {}, 0), QStringList());
    // The second way to have no database: a manager exists but was given a null one. The cast
    // gives the null pointer a definite type for the choice of constructor.
    VkCMSConnectorMgr manager(nullptr, static_cast<IVkObjectDatabase*>(nullptr), false);
    EXPECT_EQ(VkCMSConnectorMgr::searchAutoComplete({}, "ta", {}, {}, {}, 0), QStringList());
}

TEST(SearchEntryPoints, TheForwardersBuildWhatTheRowStaticsBuild)
{
    // Each case holds two closures that build the same thing, one through the manager and one
    // through the row class. Only the built texts are compared, so no row has to be read and a
    // difference in wording already counts.
    const struct
    {
        const char* what;
        std::function<QString()> manager;
        std::function<QString()> rows;
    } cases[] = {
        {"terms",
         [] {
             QStringList terms;
             VkCMSConnectorMgr::breakSearchTermIntoList("a \"b c\"", terms);
             return terms.join('|');
         },
         [] {
             QStringList terms;
             VkDBObjectBase::breakSearchTermIntoList("a \"b c\"", terms);
             return terms.join('|');
         }},
        {"content select",
         [] {
             VkDBSelect select;
             VkCMSConnectorMgr::buildInternalSelect("red", select, {}, {}, {}, true);
             return select.create();
         },
         [] {
             VkDBSelect select;
             VkDBObjectBase::buildInternalSelect("red", select, {}, {}, {}, true);
             return select.create();
         }},
        {"content terms",
         [] {
             VkDBCriteria criteria;
             VkCMSConnectorMgr::addSearchTermToCriteria(criteria, "red", true);
             return criteria.create();
         },
         [] {
             VkDBCriteria criteria;
             VkDBObjectBase::addSearchTermToCriteria(criteria, "red", true);
             return criteria.create();
         }},
        {"file terms",
         [] {
             VkDBCriteria criteria;
             VkCMSConnectorMgr::addSearchTermForInstanceToCriteria(criteria, "red");
             return criteria.create();
         },
         [] {
             VkDBCriteria criteria;
             VkDBObjectBase::addSearchTermForInstanceToCriteria(criteria, "red");
             return criteria.create();
         }},
    };
    for (const auto& c : cases) {
        const QString built = c.manager();
        // Two empty texts would be equal and prove nothing, so the manager's text must hold
        // something before the two are compared.
        EXPECT_FALSE(built.isEmpty()) << c.what;
        EXPECT_EQ(built, c.rows()) << c.what;
    }
}

// ---- On a real server ---------------------------------------------------------------------

class SearchEntryPointsOnServer : public SearchCatalogueTest
{
protected:
    // Starts from empty criteria, so what comes back is the work of the entry point alone. Inputs
    // left out are passed as empty lists, which narrow nothing.
    static QStringList filesFound(const QString& text, const QStringList& categories = {},
                                  const QStringList& bases = {}, const QStringList& types = {})
    {
        VkDBCriteria criteria;
        VkCMSConnectorMgr::buildSearchCriteria(text, criteria, categories, bases, types);
        return fileNames(criteria);
    }

    // Returns the keywords in the order completion gives them, since the ranking is part of what
    // callers compare. Types are passed empty here.
    static QStringList proposals(const QStringList& terms, const QString& text, const QStringList& categories,
                                 const QStringList& bases, int limit)
    {
        // Messages from earlier calls would otherwise be counted against this one. Callers that
        // want to check the capture for their own earlier calls must do so before they come here.
        capture().clear();
        const QStringList found = VkCMSConnectorMgr::searchAutoComplete(terms, text, categories, bases, {}, limit);
        // An empty list may mean no match or a refused statement, and the log tells them apart.
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(capture().loggedMessages().isEmpty())
            << "completion of " << text.toStdString() << " failed:\n" << capture().dump();
        return found;
    }
};

TEST_F(SearchEntryPointsOnServer, FilesMatchEveryTermAndEveryInputThatNamesSomething)
{
    const QString kaese = QStringLiteral("K\u00e4se");
    // Terms may match by file name or by keyword, and all must match. In hat_0 the underscore is
    // literal, so Hat_01 is found and HatA01 is not. In t?b*y the question mark takes the a and
    // the star the second b of Tabby. A path that names nothing is passed over: Props with the
    // base Nowhere still gives both files of Props.
    const struct
    {
        QString text;
        QStringList categories;
        QStringList bases;
        QStringList types;
        QStringList found;
    } cases[] = {
        {"chair", {}, {}, {}, {"RedChair", "BlueChair"}},
        {"red \"wing back\"", {}, {}, {}, {"RedChair"}},
        {"Hat", {}, {}, {}, {"Hat_01", "HatA01"}},
        {"hat_0", {}, {}, {}, {"Hat_01"}},
        {"50%", {}, {}, {}, {"Table50"}},
        {"t?b*y", {}, {}, {}, {"Tabby"}},
        {QStringLiteral("k\u00e4se.vx"), {}, {}, {}, {kaese}},
        {"", {"Furniture"}, {}, {}, {"RedChair", "BlueChair", "Table50"}},
        {"", {}, {"Human/Female"}, {}, {"RedChair", "BlueChair", kaese}},
        {"chair", {"Furniture/Chairs"}, {"Human/Female"}, {"Follower"}, {"RedChair", "BlueChair"}},
        {"", {"Props"}, {"Nowhere"}, {}, {"Hat_01", kaese}},
        {"tan", {"Nowhere"}, {"Animal"}, {}, {"Tabby"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filesFound(c.text, c.categories, c.bases, c.types), files(c.found))
            << "text " << c.text.toStdString() << ", categories " << c.categories.join(',').toStdString()
            << ", bases " << c.bases.join(',').toStdString() << ", types " << c.types.join(',').toStdString();
    }
}

// Found by fuzzing: a path holding a NUL was looked up and its refusal reported to the host,
// and a NUL in the search text cut the statement short, which the server refused.
TEST_F(SearchEntryPointsOnServer, TextNoRowCanHoldNamesNothingAndReportsNothing)
{
    // Built from a character, this is a string of length one that holds a NUL, not an empty
    // string; the cases depend on that difference.
    const QString nul(QChar(0));
    const QString loneSurrogate(QChar(0xd800));
    const QString kaese = QStringLiteral("K\u00e4se");
    // A bad path and a bad text act differently. A path no row can hold is ignored beside the good
    // ones, so Furniture/Chairs still gives its two chairs, whereas a NUL in the search text makes
    // the whole search find nothing.
    const struct
    {
        QString text;
        QStringList categories;
        QStringList bases;
        QStringList found;
    } cases[] = {
        {"", {"Furniture/Chairs", nul + nul + "Nowhere"}, {}, {"RedChair", "BlueChair"}},
        {"", {"Props" + loneSurrogate}, {"Animal" + nul, "Human/Female"}, {"RedChair", "BlueChair", kaese}},
        {"chair" + nul, {}, {}, {}},
        {nul, {}, {}, {}},
    };
    for (const auto& c : cases) {
        capture().clear();
        EXPECT_EQ(filesFound(c.text, c.categories, c.bases), files(c.found))
            << "categories " << c.categories.join(',').toStdString() << ", bases " << c.bases.join(',').toStdString();
        // Must come before the completion below, because proposals() clears the capture and would
        // wipe out whatever the file search reported.
        EXPECT_TRUE(capture().hostMessages().isEmpty()) << capture().dump();
        // A term holding a NUL matches no keyword; without one the categories' keywords come.
        EXPECT_EQ(proposals({c.text}, c.text, c.categories, c.bases, 0).isEmpty(), c.text.contains(nul))
            << "completion within categories " << c.categories.join(',').toStdString();
        EXPECT_TRUE(capture().hostMessages().isEmpty()) << capture().dump();
    }
}

TEST_F(SearchEntryPointsOnServer, ACallersConditionIsNarrowedAsAWhole)
{
    // AND binds tighter than OR. Were the search appended without brackets, the condition would
    // read Tabby or (RedChair and chair), and Tabby.vx would come back too. Only RedChair
    // satisfies the caller's condition as a whole together with the new term.
    VkDBCriteria criteria;
    criteria.equalVal("fldFilename", "Tabby.vx").OR().equalVal("fldFilename", "RedChair.vx");
    VkCMSConnectorMgr::buildSearchCriteria("chair", criteria, {}, {}, {});
    EXPECT_EQ(fileNames(criteria), files({"RedChair"}));
}

TEST_F(SearchEntryPointsOnServer, CompletionRanksByUseWithinTheSearchAndBreaksTiesByKeyword)
{
    const QString kaese = QStringLiteral("K\u00e4se");
    // Use is counted among the items the search admits. In Furniture/Chairs both items have chair,
    // so it leads, and blue, red and wing back follow by name with one use each. With the term
    // tan, tall drops out because no admitted item has it, while tan itself is still proposed. The
    // text must stand at the start of the keyword, and a star may stand for no character, as in
    // c*r for the keyword that begins with Cr.
    const struct
    {
        QStringList terms;
        QString text;
        QStringList categories;
        QStringList bases;
        // Zero and negative limits both mean no limit. A positive one cuts the list after ranking,
        // so 2 keeps tan and tabby, the first two of the full list.
        int limit;
        QStringList proposed;
    } cases[] = {
        {{}, "ta", {}, {}, 0, {"tan", "tabby", "table", "Tail", "tall"}},
        {{}, "TA", {}, {}, 2, {"tan", "tabby"}},
        {{}, "ta", {}, {}, -1, {"tan", "tabby", "table", "Tail", "tall"}},
        {{}, "ta", {"Nowhere"}, {"Nowhere"}, 0, {"tan", "tabby", "table", "Tail", "tall"}},
        {{}, "ta", {}, {"Animal"}, 0, {"tabby", "Tail", "tan"}},
        {{"tan"}, "ta", {}, {}, 0, {"tan", "tabby", "table", "Tail"}},
        {{" "}, "tal", {}, {}, 0, {"tall"}},
        {{}, "50%", {}, {}, 0, {"50%"}},
        {{}, "c*r", {}, {}, 0, {"chair", QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e")}},
        {{}, QStringLiteral("k\u00e4"), {}, {}, 0, {kaese}},
        {{}, "", {"Furniture/Chairs"}, {}, 0, {"chair", "blue", "red", "wing back"}},
        {{"Hat_"}, "", {}, {}, 0, {"hat", "tall"}},
        {{"red", "chair"}, "", {}, {}, 0, {"chair", "red", "wing back"}},
        {{}, "zz", {}, {}, 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(proposals(c.terms, c.text, c.categories, c.bases, c.limit), c.proposed)
            << "text " << c.text.toStdString() << ", terms " << c.terms.join(',').toStdString() << ", categories "
            << c.categories.join(',').toStdString() << ", bases " << c.bases.join(',').toStdString() << ", limit "
            << c.limit;
    }
}

TEST_F(SearchEntryPointsOnServer, SearchTextsOfAnyCharactersGiveStatementsTheServerAccepts)
{
    // Fragments that break naive quoting, LIKE patterns or the term splitting, mixed at random
    // with a fixed seed, and a few long or crafted texts. Halves of a surrogate pair too: a text
    // holding an unpaired one finds nothing, and the statement still has to be one the server takes.
    QStringList fragments = {"'", "''", "\"", "\\", "\\'", "*", "?", "%", "_", "$##?##$", "$$", ";", "--",
                             "/*", "*/", "E'", " ", "\t", "a", "Chair", QStringLiteral("\u00e4"),
                             QStringLiteral("\u6905"), QStringLiteral("\U0001F600"),
                             QString(QChar(0x7f)), QString(QChar(0xD83D)), QString(QChar(0xDE00))};
    // Starts at 1 because a NUL makes a search find nothing and has its own test above; the other
    // control characters are ordinary input here.
    for (ushort control = 1; control < 0x20; ++control)
        fragments << QString(QChar(control));
    // The standard fixes the numbers this generator gives for a seed, and the code takes
    // remainders instead of a library distribution, whose results may differ between
    // implementations. The same texts therefore come up on every platform and a failure can be
    // repeated.
    std::mt19937 random(20261227);
    QStringList texts = {
        QString(20000, QLatin1Char('x')),
        QStringLiteral("'") + QString(5000, QLatin1Char('\\')) + QStringLiteral("\""),
        QStringLiteral("'; DROP TABLE \"tblContent\"; --"),
        QStringLiteral("\"\"\"\"\""),
        QStringLiteral("*%_?").repeated(500),
    };
    // Gives 300 different words, w0' to w299', each with a quote in it. That is past the 200
    // different terms at which every form goes to the server as one list, so quoting is tried in
    // that form as well.
    QString manyWords;
    for (int i = 0; i < 300; ++i)
        manyWords += QStringLiteral("w%1' ").arg(i);
    texts << manyWords;
    for (int i = 0; i < 200; ++i) {
        QString text;
        // Between 1 and 24 fragments, so no text is empty.
        const int length = 1 + int(random() % 24);
        for (int j = 0; j < length; ++j)
            text += fragments.at(int(random() % unsigned(fragments.size())));
        texts << text;
    }

    for (const QString& text : texts) {
        // Some texts run to thousands of characters; the first 60 are enough to recognise one.
        const std::string shown = text.left(60).toStdString();
        // The same text goes in as search text, category, base and type, so each place where user
        // input enters a statement meets every fragment. The file search, the completion and the
        // content select are then tried in turn.
        filesFound(text, {text}, {text}, {text});
        proposals({text}, text, {text}, {text}, 5);
        VkDBSelect select;
        VkDBObjectBase::buildInternalSelect(text, select, {text}, {text}, {text}, true);
        contentNames(select);
        // HasFailure also sees failures recorded inside the helpers called above, which is how a
        // refused statement is noticed here. Stopping at the first keeps one cause from being
        // reported for hundreds of texts.
        if (HasFailure()) {
            ADD_FAILURE() << "first failing text begins " << shown;
            break;
        }
    }
    // The rows themselves must survive: had a piece such as the DROP TABLE text run as a statement
    // of its own, the count of seven files would no longer hold.
    EXPECT_EQ(allFiles().size(), 7) << "the catalogue must be left as it was";
}

namespace
{
// Every different fragment of the name at least two characters long, as it stands and, when
// asked, in capitals, each also with one of its characters as the user's one-character
// wildcard. (The server folds the case of ASCII letters only, under the C collation.)
QStringList fragmentsOf(const QString& name, bool capitals = true)
{
    // For example, ab gives ab, ?b, a?, AB, ?B and A?. Without capitals only the first three
    // remain, as needed for names with letters beyond ASCII, whose upper case the server would not
    // match.
    QStringList fragments;
    // At length 1 the wildcard form would be a bare question mark, which any name matches.
    for (int length = 2; length <= name.size(); ++length) {
        for (int at = 0; at + length <= name.size(); ++at) {
            QStringList cases = {name.mid(at, length)};
            if (capitals)
                cases << name.mid(at, length).toUpper();
            for (const QString& fragment : cases) {
                fragments << fragment;
                for (int wild = 0; wild < length; ++wild)
                    fragments << QString(fragment).replace(wild, 1, QLatin1Char('?'));
            }
        }
    }
    // Neighbouring pieces can give the same wildcard form: in Tabby both bb and by yield b? when
    // their second character is replaced.
    fragments.removeDuplicates();
    return fragments;
}

// Keeps the values found in every list. The first list is the starting point and each list, itself
// included, strikes out what it lacks: {a, b, c} with {c, a} leaves a and c. The result is sorted,
// so callers must compare it with sorted lists.
QStringList sortedIntersection(const QList<QStringList>& lists)
{
    // value(0) gives an empty list when there are no lists at all, where at(0) would be out of
    // range.
    QStringList common = lists.value(0);
    for (const QStringList& list : lists) {
        QStringList kept;
        for (const QString& value : common) {
            if (list.contains(value))
                kept << value;
        }
        common = kept;
    }
    common.sort();
    return common;
}
} // namespace

// A text of hundreds of words is asked of the server as one list of its terms rather than
// one group per term; each search must still find exactly what every one of its terms finds
// on its own (each term alone is searched in the one-group form). The words repeat a set of
// fragments of names and keywords, with wildcards, a LIKE wildcard and a quote among them.
TEST_F(SearchEntryPointsOnServer, LongTextsFindWhatEachOfTheirTermsFindsAlone)
{
    // A file without a content item: only its name can match, and its content id equals nothing.
    const VkCMSSharedPointer<VkDBContentInstanceTable> loose =
        storeFileInOwnFolder(db(), nullptr, QStringLiteral("Loose"), QStringLiteral("LooseEnd.vx"));
    ASSERT_FALSE(loose.isNull()) << capture().dump();
    // The catalogue is shared by the tests of this suite, and another one counts its files.
    // Removal in a destructor also happens when an ASSERT below leaves the test early.
    struct RemovedAtEnd
    {
        VkCMSSharedPointer<VkDBContentInstanceTable> file;
        ~RemovedAtEnd() { EXPECT_TRUE(file->removeObj()) << "the file without content stays behind"; }
    } removed{loose};

    // The words of a case are chosen so that each one alone finds the expected files, perhaps
    // among others. In the last case a single word, it's, finds nothing and must empty the whole
    // result however many others match.
    const struct
    {
        const char* what;
        QStringList words;
        QStringList files;
        // Fewer terms that admit the same content, for the completion.
        QStringList sameContent;
    } cases[] = {
        {"fragments of the name and of the keywords of one item",
         fragmentsOf("RedChair") + fragmentsOf("wing") + fragmentsOf("back") + QStringList{"\"wing back\"", "r*d"},
         {"RedChair"},
         {"RedChair"}},
        {"fragments the chairs share, by name and keyword alike", fragmentsOf("Chair.vx") + QStringList{"c*r", "ch?ir"},
         {"RedChair", "BlueChair"},
         {"chair"}},
        {"an escaped LIKE wildcard found by a keyword only, among fragments of the name",
         fragmentsOf("Table50.vx") + QStringList{"50%", "tan"},
         {"Table50"},
         {"Table50"}},
        {"letters beyond ASCII",
         fragmentsOf(QStringLiteral("K\u00e4se.vx"), false) + fragmentsOf(QStringLiteral("Cr\u00e8me"), false)
             + fragmentsOf(QStringLiteral("br\u00fbl\u00e9e"), false) + fragmentsOf("se.vx"),
         {QStringLiteral("K\u00e4se")},
         {QStringLiteral("K\u00e4se")}},
        {"a name without content", fragmentsOf("LooseEnd"), {"LooseEnd.vx"}, {"zz"}},
        {"fragments of keywords of one item, many of them found by several of its keywords",
         fragmentsOf("Tabby") + QStringList{"Tail", "t?n"},
         {"Tabby"},
         {"Tabby"}},
        {"one term that finds nothing", fragmentsOf("RedChair") + QStringList{"it's"}, {}, {"zz"}},
    };
    for (const auto& c : cases) {
        QStringList words;
        // Each word is given three times. A term that is repeated must neither change the result
        // nor be counted as a further condition to meet.
        for (int i = 0; i < 3; ++i)
            words << c.words;
        const QString text = words.join(QLatin1Char(' '));
        QStringList terms;
        VkDBObjectBase::breakSearchTermIntoList(text, terms);
        // Past 200 different terms every form goes as one list; past 8 those whose terms
        // are a single sub-select each.
        ASSERT_GT(QSet<QString>(terms.begin(), terms.end()).size(), 8)
            << c.what << ": too few different terms to go to the server as one list";

        QList<QStringList> filesOfEach;
        // Indexed by the bool names: element 0 collects the content rows found by keywords alone,
        // element 1 those found with file names included.
        QList<QStringList> contentOfEach[2];
        for (const QString& term : c.words) {
            filesOfEach << filesFound(term);
            for (const bool names : {false, true}) {
                VkDBSelect select;
                VkDBObjectBase::buildInternalSelect(term, select, {}, {}, {}, names);
                contentOfEach[names] << contentNames(select);
            }
        }
        QStringList expectedFiles = c.files;
        // Catalogue files are listed by their short names and turned into stored names by file().
        // LooseEnd.vx is already given in full and stays as it is.
        for (QString& name : expectedFiles) {
            if (!name.endsWith(QLatin1String(".vx")))
                name = file(name);
        }
        expectedFiles.sort();
        // The reference is checked first. If the single searches were wrong, for instance all
        // empty, the long search could agree with them and the comparison would mean nothing.
        ASSERT_EQ(sortedIntersection(filesOfEach), expectedFiles) << c.what << ": the terms alone";
        EXPECT_EQ(filesFound(text), expectedFiles) << c.what;
        for (const bool names : {false, true}) {
            VkDBSelect select;
            VkDBObjectBase::buildInternalSelect(text, select, {}, {}, {}, names);
            EXPECT_EQ(contentNames(select), sortedIntersection(contentOfEach[names]))
                << c.what << ", content rows, file names " << names;
        }
        // The long list of terms and the short one admit the same content, so the keywords, their
        // counts and hence their order must be equal. For the file without content the short list
        // is zz, which admits nothing: a match by name alone brings no keywords.
        EXPECT_EQ(proposals(terms, "", {}, {}, 0), proposals(c.sameContent, "", {}, {}, 0)) << c.what;
    }
}

// ---- Types from the manager's registry ----------------------------------------------------

// The same catalogue with content types stored through the manager (storeTypes), on a
// database of its own, so that the other suites still search a catalogue without types.
class TypedSearchOnServer : public SearchCatalogueTest
{
protected:
    // This hides the base class's function of the same name, and the test framework calls only
    // this one, so the base must be called by hand. It comes first because the types are stored on
    // top of the catalogue it makes.
    static void SetUpTestSuite()
    {
        SearchCatalogueTest::SetUpTestSuite();
        storeTypes();
    }

    // The content items the type condition over content rows admits.
    static QStringList itemsOfTypes(const QStringList& types)
    {
        // Applies the type condition to the content table directly, with no text, category or base
        // beside it, so a difference from the content select points to the types.
        VkDBSelect select;
        select.resultOnlyCol(VkDBContentTable().getRowIDName()).getSource().table(VkDBContentTable().getTableName());
        VkDBCriteria criteria;
        VkCMSConnectorMgr::addTypesToCriteria(types, criteria);
        select.whereStmt(criteria);
        return contentNames(select);
    }
};

TEST_F(TypedSearchOnServer, TypeConditionsTakeTheRegisteredTypesAndEverythingBelowThem)
{
    // The cases rely on exactly these names. Followers begins with Follower but is not below it,
    // and Follow is only the beginning of a registered name, so both would expose a match by plain
    // prefix.
    ASSERT_EQ(vkCMSConnectorMgr->getTypes(),
              (QStringList{"Follower", "Follower/Hair", "Follower/Hair/Long", "Followers", "Prop"}));
    const QStringList everything = files({"RedChair", "BlueChair", "Table50", "Hat_01", "HatA01",
                                          QStringLiteral("K\u00e4se"), "Tabby"});
    const struct
    {
        QString text;
        QStringList bases;
        QStringList types;
        QStringList found;
    } cases[] = {
        {"", {}, {"Follower"}, files({"RedChair", "BlueChair"})},
        {"", {}, {"Follower/Hair"}, files({"BlueChair"})},
        {"", {}, {"\\Follower\\Hair\\"}, files({"BlueChair"})},
        {"", {}, {"Followers"}, files({"Tabby"})},
        {"", {}, {"Follower", "Prop"}, files({"RedChair", "BlueChair", "Hat_01"})},
        {"", {}, {"Nowhere", "Prop"}, files({"Hat_01"})},
        // Names are compared with case, and a type that matches nothing narrows nothing.
        {"", {}, {"follower"}, everything},
        {"", {}, {"Follow"}, everything},
        {"chair", {}, {"Follower/Hair"}, files({"BlueChair"})},
        {"", {"Human/Female"}, {"Follower"}, files({"RedChair", "BlueChair"})},
        {"tan", {}, {"Followers", "Prop"}, files({"Tabby"})},
    };
    for (const auto& c : cases) {
        VkDBCriteria criteria;
        VkCMSConnectorMgr::buildSearchCriteria(c.text, criteria, {}, c.bases, c.types);
        EXPECT_EQ(fileNames(criteria), c.found)
            << "text " << c.text.toStdString() << ", bases " << c.bases.join(',').toStdString() << ", types "
            << c.types.join(',').toStdString();
    }
}

TEST_F(TypedSearchOnServer, TheContentSelectAndTheTypeCriteriaTakeTheSameItems)
{
    const struct
    {
        QStringList types;
        QStringList items;
    } cases[] = {
        {{"Follower"}, files({"RedChair", "BlueChair"})},
        {{"Follower/Hair/Long"}, files({"BlueChair"})},
        {{"Prop", "Followers"}, files({"Hat_01", "Tabby"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(itemsOfTypes(c.types), c.items) << "types " << c.types.join(',').toStdString();
        VkDBSelect select;
        // An empty text leaves the types as the only condition, so this select must give the same
        // items as the criteria checked just above.
        VkCMSConnectorMgr::buildInternalSelect(QString(), select, {}, {}, c.types, true);
        EXPECT_EQ(contentNames(select), c.items) << "content select of " << c.types.join(',').toStdString();
    }

    // All four inputs narrow together. RedChair is a chair in Furniture of type Follower as well,
    // so it is the base Human that leaves it out; the file searches above find it under
    // Human/Female.
    VkDBSelect narrowed;
    VkDBObjectBase::buildInternalSelect("chair", narrowed, {"Furniture"}, {"Human"}, {"Follower"}, true);
    EXPECT_EQ(contentNames(narrowed), files({"BlueChair"})) << narrowed.create().toStdString();

    VkDBCriteria none;
    VkCMSConnectorMgr::addTypesToCriteria({"follower", "Nowhere"}, none);
    EXPECT_EQ(none.create(), QString()) << "types that match no registered name add no condition";
}

// ---- Text no row can hold -----------------------------------------------------------------

// An unpaired surrogate in a search went to the server as "?": it found the item "a?b" by its
// keyword and its file name, a lone one found whatever holds a "?", and completion proposed
// "a?b". A term no row can hold finds nothing, and neither does the text it stands in.
class SearchOfTextNoRowCanHold : public QuestionMarkCatalogueTest
{
protected:
    // The files a search admits, built on the caller's criteria.
    static QStringList filesFound(VkDBCriteria criteria, const QString& text, const QStringList& categories = {})
    {
        // The criteria are taken by value, so the search is added to a copy and the const cases
        // below, the negated one among them, stay as they were written.
        VkCMSConnectorMgr::buildSearchCriteria(text, criteria, categories, {}, {});
        return fileNames(criteria);
    }
};

TEST_F(SearchOfTextNoRowCanHold, FindsNoFileAndNoNotAroundItTakesInTheOthers)
{
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const QString lowAlone(QChar(0xDC00));
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // A NOT that waits for the next condition, which will be the search. If a search that can find
    // nothing were written as a condition that is simply false, this NOT would turn it true and
    // every file would come back.
    VkDBCriteria negated;
    negated.Not();
    // The first case shows what the others must not do: the question mark as a wildcard finds the
    // file a?b and also Tabby, through its letters abb. An unpaired surrogate turned into a
    // question mark would find the same two.
    const struct
    {
        const char* what;
        VkDBCriteria criteria;
        QString text;
        QStringList categories;
        QStringList found;
    } cases[] = {
        {"the user's wildcard", {}, "a?b", {}, {"a?b", "Tabby"}},
        {"an unpaired high surrogate", {}, lone, {}, {}},
        {"a lone low surrogate", {}, lowAlone, {}, {}},
        {"beside a term that finds", {}, "chair " + lowAlone, {}, {}},
        {"within a category", {}, lone, {"Furniture"}, {}},
        {"a NUL", {}, nul, {}, {}},
        {"under NOT", negated, lone, {}, {}},
        {"under NOT within a category", negated, lone, {"Furniture"}, {}},
    };
    for (const auto& c : cases) {
        capture().clear();
        EXPECT_EQ(filesFound(c.criteria, c.text, c.categories), files(c.found)) << c.what;
        EXPECT_TRUE(capture().hostMessages().isEmpty()) << c.what << "\n" << capture().dump();
    }

    // Taken as a set by a condition of the host's, the search keeps no file out either.
    VkDBSelect found;
    found.resultOnlyCol(VkDBContentInstanceTable::fldContent::staticColumnName())
        .getSource()
        .table(VkDBContentInstanceTable().getTableName());
    VkDBCriteria search;
    VkCMSConnectorMgr::buildSearchCriteria(lone, search, {}, {}, {});
    found.whereStmt(search);
    // In SQL, NOT IN over an empty set is true for every row. A search that merely returned no
    // rows would therefore admit all files here, while the test expects none.
    VkDBCriteria others;
    others.notInStmt(VkDBContentInstanceTable::fldContent::staticColumnName(), found);
    EXPECT_EQ(fileNames(others), QStringList());

    // The function for file names alone has to keep the same rule, also when an ordinary term such
    // as b, which does match names, stands beside the bad one.
    for (const QStringList& terms : {QStringList{lone}, QStringList{"b", lowAlone}, QStringList{nul}}) {
        VkDBCriteria names;
        QStringList given = terms;
        VkCMSConnectorMgr::addSearchForContentInstance(given, names);
        EXPECT_EQ(fileNames(names), QStringList()) << "file names like " << terms.join(',').toStdString();
    }
}

TEST_F(SearchOfTextNoRowCanHold, CompletionProposesNothing)
{
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    // The first case proves that a?b can be proposed, so the empty lists after it are not due to a
    // missing keyword. In the case with Furniture the blank term is dropped but the surrogate is
    // not, so the category's keywords do not come. The last case admits two items, and the
    // keywords of both are proposed.
    const struct
    {
        QStringList terms;
        QString text;
        QStringList categories;
        QStringList proposed;
    } cases[] = {
        {{}, "a?", {}, {"a?b"}},
        {{}, QStringLiteral("a") + QChar(0xD800), {}, {}},
        {{}, QStringLiteral("a") + QChar(0), {}, {}},
        {{lone}, "", {}, {}},
        {{QString(QChar(0xDC00)), " "}, "", {"Furniture"}, {}},
        {{"a?b"}, "", {}, {"a?b", "tabby", "Tail", "tan"}},
    };
    for (const auto& c : cases) {
        capture().clear();
        EXPECT_EQ(VkCMSConnectorMgr::searchAutoComplete(c.terms, c.text, c.categories, {}, {}, 0), c.proposed)
            << "terms " << c.terms.join(',').toStdString() << ", text " << c.text.toStdString();
        // An empty proposal must come from a statement that ran and matched nothing, or from none
        // being sent, and not from one the server refused.
        EXPECT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
    }
}
