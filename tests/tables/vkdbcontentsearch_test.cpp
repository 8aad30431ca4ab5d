// The content-search conditions: search patterns, terms and phrases, the golden text of
// the conditions, and, on a real server, what the category, compatibility-base and text
// conditions and the whole content select find in a small catalogue.

#include "forwardingdatabase.h"
#include "searchcatalogue.h"
#include "tables/vkdbcontentsearch.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkdbobjectbase.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The keyword select of one pattern, as every text condition embeds it.
QString keywordSelect(const QString& pattern)
{
    // The blanks belong to the expected text: the conditions are compared character by character,
    // so the double blank after AND and the one at the end must stay. The pattern goes in as it
    // will stand in the SQL literal, which means a quote has to be doubled by the caller.
    return QStringLiteral("SELECT \"fldContent\" FROM \"tblContentKeyword\" JOIN \"tblKeyword\" ON "
                          "\"tblContentKeyword\".\"fldAssociation\" = \"tblKeyword\".\"RecID\" AND  "
                          "( \"fldKeyword\" LIKE '%1' ESCAPE '*' ) ")
        .arg(pattern);
}

// A file name among the names that match the pattern, as the file-row conditions ask it.
QString nameAmongMatches(const QString& pattern)
{
    // The name is compared with the names a subquery finds instead of being matched by LIKE
    // itself. In the expected texts below only the first term of a file-row search takes this
    // form; the second term's LIKE stands directly on the column.
    return QStringLiteral("\"fldFilename\"::text = ANY (SELECT \"fldFilename\"::text FROM \"tblContentInstance\" WHERE  "
                          "( \"fldFilename\" LIKE '%1' ESCAPE '*' ) )")
        .arg(pattern);
}

// Starts from an empty list because breakSearchTermIntoList appends to the list it is given and
// does not clear it.
QStringList termsOf(const QString& text)
{
    QStringList terms;
    VkDBObjectBase::breakSearchTermIntoList(text, terms);
    return terms;
}
} // namespace

// The term is enclosed in % so that it matches anywhere in a value, * becomes % and ? becomes _.
// Since no typed * survives as itself, * is free to be the ESCAPE character that marks a literal %
// or _. For "50%" that gives % + 50 + *% + %, which is "%50*%%".
TEST(SearchPatterns, UserWildcardsBecomeLikeWildcardsAndLikeWildcardsAreEscaped)
{
    // Quotes and backslashes pass through unchanged: doubling a quote belongs to writing the SQL
    // literal, and a backslash has no meaning to LIKE once ESCAPE names another character. An
    // empty term gives "%%", which matches every text that is not NULL.
    const struct
    {
        QString term;
        QString pattern;
    } cases[] = {
        {"", "%%"},
        {"50%", "%50*%%"},
        {"100%", "%100*%%"},
        {"a_b", "%a*_b%"},
        {"st*r", "%st%r%"},
        {"x*y*z", "%x%y%z%"},
        {"a?c", "%a_c%"},
        {"??", "%__%"},
        {"it's", "%it's%"},
        {"back\\slash", "%back\\slash%"},
        // Text that looks like a marker of the replacements is searched for as typed.
        {"$##?##$", "%$##_##$%"},
        {QStringLiteral("Cr\u00e8me*"), QStringLiteral("%Cr\u00e8me%%")},
        // No NUL may reach a statement: libpq would end the statement inside the literal.
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("%a\ufffdb%")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VkDBObjectBase::escapeSearchTerm(c.term), c.pattern) << "for " << c.term.toStdString();
}

// Blanks separate terms, among them tabs, line breaks and the ideographic space U+3000. A closed
// pair of quotes keeps its inner blanks as typed and loses only the outer ones, so "   spaced
// phrase " keeps its two inner blanks. A quote without a partner only separates words, and an
// empty phrase gives no term.
TEST(SearchPatterns, OnlyTextInsideQuotesFormsAPhrase)
{
    const struct
    {
        QString text;
        QStringList terms;
    } cases[] = {
        {"red \"wing back\" chair", {"red", "wing back", "chair"}},
        {"big red \"wing back\"", {"big", "red", "wing back"}},
        {"\"wing back\" chair \"arm rest\"", {"wing back", "chair", "arm rest"}},
        {"  plain\twords\nhere  ", {"plain", "words", "here"}},
        {"open \"quote never closed", {"open", "quote", "never", "closed"}},
        {"\"\"", {}},
        {"a \"\" b", {"a", "b"}},
        {"\"   spaced  phrase \"", {"spaced  phrase"}},
        {"   ", {}},
        {"", {}},
        {QStringLiteral("K\u00e4se \"Cr\u00e8me br\u00fbl\u00e9e\""),
         {QStringLiteral("K\u00e4se"), QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e")}},
        {QStringLiteral("\u6905\u5b50\u3000\u8d64"), {QStringLiteral("\u6905\u5b50"), QStringLiteral("\u8d64")}},
    };
    // Comparing the lists checks order and number as well, so an empty term slipping in between
    // two words would be noticed.
    for (const auto& c : cases)
        EXPECT_EQ(termsOf(c.text), c.terms) << "for " << c.text.toStdString();

    QStringList terms = {"kept"};
    VkDBObjectBase::breakSearchTermIntoList("new", terms);
    EXPECT_EQ(terms, QStringList({"kept", "new"})) << "the terms are appended to the list";
}

// Each term gets a parenthesised group of alternatives joined by OR (keyword, and file name where
// asked for), and the groups are joined by AND, so a row must satisfy every term but may do so in
// different ways.
TEST(SearchConditions, TextConditionsAreOneGroupPerTermJoinedByAnd)
{
    const QString red = keywordSelect("%red%");
    const QString chair = keywordSelect("%chair%");
    // The doubled quote is what the SQL text must hold for the typed term "it's"; a single one
    // would end the literal early.
    const QString quote = keywordSelect("%it''s%");
    // The expected texts are filled with the arg() overload that takes several strings at once. It
    // replaces the markers in one pass, so the % signs inside an inserted pattern are not read as
    // markers again.
    const struct
    {
        const char* what;
        // Each case fills the criteria itself, so that a case can put conditions of its own before
        // and after the terms and show how the two are connected.
        std::function<void(VkDBCriteria&)> build;
        QString text;
    } cases[] = {
        {"content rows, keywords only",
         [](VkDBCriteria& c) { VkDBObjectBase::addSearchTermToCriteria(c, "red chair", false); },
         QStringLiteral(" (  (  ( \"RecID\" IN (%1) )  )  AND  (  ( \"RecID\" IN (%2) )  )  ) ").arg(red, chair)},
        {"content rows with file names",
         [](VkDBCriteria& c) { VkDBObjectBase::addSearchTermToCriteria(c, "it's", true); },
         QStringLiteral(" (  (  ( \"RecID\" IN (%1) )  OR  ( \"RecID\" IN (SELECT \"fldContent\" FROM "
                        "\"tblContentInstance\" WHERE  ( \"fldFilename\" LIKE '%it''s%' ESCAPE '*' ) ) )  )  ) ")
             .arg(quote)},
        {"content-file rows, the first term's names among those that match it",
         [](VkDBCriteria& c) { VkDBObjectBase::addSearchTermForInstanceToCriteria(c, "red chair"); },
         QStringLiteral(" (  (  ( \"fldContent\" IN (%1) )  OR  ( %3 )  )  AND  "
                        "(  ( \"fldContent\" IN (%2) )  OR  ( \"fldFilename\" LIKE '%chair%' ESCAPE '*' )  )  ) ")
             .arg(red, chair, nameAmongMatches("%red%"))},
        {"a keyword criteria",
         [](VkDBCriteria& c) { VkDBObjectBase::buildKeywordCriteriaFromTerm("RecID", c, "%red%"); },
         QStringLiteral(" ( \"RecID\" IN (%1) ) ").arg(red)},
        {"a caller's finished condition is enclosed and joined with AND",
         [](VkDBCriteria& c) {
             // AND binds tighter than OR. Without the parentheses around the caller's part, the
             // text would read as hide = FALSE OR (hide = TRUE AND terms), and every row that is
             // not hidden would be found whatever the terms say.
             c.equalVal("fldHide", false).OR().equalVal("fldHide", true);
             VkDBObjectBase::addSearchTermToCriteria(c, "red", false);
         },
         QStringLiteral(" ( \"fldHide\" = FALSE OR \"fldHide\" = TRUE )  AND  (  (  ( \"RecID\" IN (%1) )  )  ) ")
             .arg(red)},
        {"a caller's condition ending in AND takes the terms as they are",
         [](VkDBCriteria& c) {
             // The connection is already open after AND(), so neither a second AND nor parentheses
             // around the caller's part may be added; two ANDs in a row would not be valid SQL.
             c.equalVal("fldHide", false).AND();
             VkDBObjectBase::addSearchTermToCriteria(c, "red", false);
         },
         QStringLiteral("\"fldHide\" = FALSE AND  (  (  ( \"RecID\" IN (%1) )  )  ) ").arg(red)},
        {"inside the caller's parentheses the terms are joined with AND",
         [](VkDBCriteria& c) {
             // Inside an open parenthesis the caller's part cannot be enclosed on its own any
             // more, so only the AND is put in between. The closing parenthesis comes from the
             // caller afterwards and takes in the terms too.
             c.openStmt().equalVal("fldHide", false);
             VkDBObjectBase::addSearchTermToCriteria(c, "red", false);
             c.closeStmt();
         },
         QStringLiteral(" ( \"fldHide\" = FALSE AND  (  (  ( \"RecID\" IN (%1) )  )  )  ) ").arg(red)},
        {"blank text adds nothing",
         [](VkDBCriteria& c) {
             // Both texts break into no terms at all. An empty pair of parentheses would be a
             // syntax error, so the criteria must stay completely empty, and the second call must
             // find it as untouched as the first did.
             VkDBObjectBase::addSearchTermToCriteria(c, " \t ", true);
             VkDBObjectBase::addSearchTermForInstanceToCriteria(c, "\"\"");
         },
         QString()},
    };
    for (const auto& c : cases) {
        // A new criteria for each case, since conditions add up in the object they are given.
        VkDBCriteria criteria;
        c.build(criteria);
        EXPECT_EQ(criteria.create(), c.text) << c.what;
    }
}

// An input that names nothing must leave no trace in the select. A condition over an empty list
// would find no row, whereas a missing condition leaves the choice to the other inputs.
TEST(SearchConditions, TheContentSelectHasAConditionOnlyForInputsThatNameSomething)
{
    VkDBSelect everything;
    // Blank text and names without a match leave no WHERE at all, so this select takes every row
    // of tblContent, even though file names are asked for.
    VkDBObjectBase::buildInternalSelect("  ", everything, {"Nowhere"}, {"Nowhere"}, {"Follower"}, true);
    EXPECT_EQ(everything.create(), QStringLiteral("SELECT \"RecID\" FROM \"tblContent\""));

    VkDBSelect byText;
    // With the last argument false only the keyword alternative is written; the group for the term
    // then holds a single condition.
    VkDBObjectBase::buildInternalSelect("red", byText, {}, {}, {}, false);
    EXPECT_EQ(byText.create(),
              QStringLiteral("SELECT \"RecID\" FROM \"tblContent\" WHERE  (  (  ( \"RecID\" IN (%1) )  )  ) ")
                  .arg(keywordSelect("%red%")));
}

// Categories, bases and types are looked up through the global manager. Without one the calls have
// to return quietly and leave the criteria empty.
TEST(SearchConditions, WithoutAManagerCategoriesBasesAndTypesAddNothing)
{
    // The rest depends on this: a manager left behind by another test in the same process would
    // let the look-ups reach a database.
    ASSERT_EQ(vkCMSConnectorMgr, nullptr);
    VkDBCriteria criteria;
    VkDBObjectBase::addCategoryToCriteria({"Furniture"}, criteria, QString());
    VkDBObjectBase::addPlatfromToCriteria({"Human"}, criteria, "RecID");
    VkDBObjectBase::addTypesToCriteria({"Follower"}, criteria);
    VkDBObjectBase::buildCategoryCriteriaFromTerm("RecID", criteria, "%chair%");
    EXPECT_EQ(criteria.create(), QString());

    // Here not even the SELECT part is written, so a caller has to expect an empty statement text
    // when there is no manager.
    VkDBSelect categories;
    VkDBObjectBase::buildCategorySelectFromTerm(categories, "%chair%");
    EXPECT_EQ(categories.create(), QString());
}

// A type matches itself and the names that continue it with a slash. "Followers" goes on with a
// letter and "Prop/Follower" has the name at its end, so neither is taken for "Follower". Case
// matters, backslashes count as slashes and outer ones are dropped.
TEST(SearchConditions, ATypeTakesItsSubTypesButNoNameThatOnlyBeginsLikeIt)
{
    const QStringList registered = {"Actor", "Follower", "Follower/Hair", "Follower/Hair/Long", "Followers",
                                    "Prop/Follower"};
    // Overlapping requests must not repeat a name: "Follower" already brings "Follower/Hair", and
    // asking for both still lists it once. An empty request matches nothing instead of everything.
    const struct
    {
        QStringList requested;
        QStringList matched;
    } cases[] = {
        {{"Follower"}, {"Follower", "Follower/Hair", "Follower/Hair/Long"}},
        {{"Follower/Hair"}, {"Follower/Hair", "Follower/Hair/Long"}},
        {{"\\Follower\\Hair\\"}, {"Follower/Hair", "Follower/Hair/Long"}},
        {{"follower"}, {}},
        {{"Nowhere", "Actor", "Follower/Hair/Long"}, {"Actor", "Follower/Hair/Long"}},
        {{"Follower", "Follower/Hair"}, {"Follower", "Follower/Hair", "Follower/Hair/Long"}},
        {{""}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VkContentSearch::matchingTypeNames(c.requested, registered), c.matched)
            << "for " << c.requested.join(',').toStdString();
}

// ---- On a real server ---------------------------------------------------------------------

class ContentSearch : public SearchCatalogueTest
{
protected:
    // Gives 0 for a path without a row. An expectation built from that 0 fails against the real
    // condition, so a missing catalogue entry shows up in the comparison.
    static qint64 categoryID(const QString& path)
    {
        const VkCMSSharedPointer<VkDBCategoriesTable> row = VkDBCategoriesTable::findCategory(db(), path, false, false);
        return row.isNull() ? 0 : row->getRowID();
    }

    static qint64 baseID(const QString& path)
    {
        const VkCMSSharedPointer<VkDBCompatibilityBaseTable> row =
            VkDBCompatibilityBaseTable::findCompatibilityBase(db(), path, false);
        return row.isNull() ? 0 : row->getRowID();
    }
};

// Texts and results are both compared: the text shows which ids were written out, the result shows
// that the server accepts the condition and finds the right items with it.
TEST_F(ContentSearch, CategoryAndBaseConditionsNameTheIdsTheyFound)
{
    // The subtree is asked for first and its ids are written out.
    VkDBCriteria categories;
    // "Nowhere" drops out without widening or emptying the condition. "Furniture/Chairs" is
    // written as its own id followed by that of its child "Office". An empty column name leads to
    // "RecID", the same column that the base condition below names outright.
    VkDBObjectBase::addCategoryToCriteria({"Nowhere", "Furniture/Chairs"}, categories, QString());
    EXPECT_EQ(categories.create(), QStringLiteral(" ( \"RecID\" IN (SELECT \"fldContent\" FROM \"tblCategoriesContent\" "
                                                  "WHERE \"fldCategory\" IN ( %1, %2 )) ) ")
                                       .arg(categoryID("Furniture/Chairs"))
                                       .arg(categoryID("Furniture/Chairs/Office")));
    EXPECT_EQ(contentWhere(categories), files({"RedChair", "BlueChair"}));

    VkDBCriteria bases;
    // The two bases appear once each and in the order of the request, although one lies below the
    // other.
    VkDBObjectBase::addPlatfromToCriteria({"Human/Female", "Human"}, bases, "RecID");
    EXPECT_EQ(bases.create(), QStringLiteral(" ( \"RecID\" IN (SELECT \"fldContent\" FROM "
                                             "\"tblContentCompatibilityBase\" WHERE \"fldCompatibilityBase\" IN "
                                             "( %1, %2 )) ) ")
                                  .arg(baseID("Human/Female"))
                                  .arg(baseID("Human")));
    EXPECT_EQ(contentWhere(bases), files({"RedChair", "BlueChair", QStringLiteral("K\u00e4se")}));
}

// The real database, answering nothing when asked for a category subtree, as a lost
// connection answers.
class SubtreeRefused : public ForwardingDatabase
{
public:
    using ForwardingDatabase::ForwardingDatabase;
    // Replaces this one question only. An empty answer carries no error, so the caller has to
    // conclude from the missing rows that the subtree is unknown.
    VkDBObjectList fetchHierarchical(VkDBObjectBase*, HierarchicalDirection, bool) override { return {}; }
};

// When the ids cannot be listed beforehand, the condition carries a subtree query of its own,
// recognised by "with_children", and the server resolves it while searching. Dropping the
// condition would find items of every category.
TEST_F(ContentSearch, ACategoryWhoseSubtreeCannotBeAskedForStillNarrowsToTheSubtree)
{
    SubtreeRefused refusing(*db());
    // The global pointer is exchanged only while the conditions are built. It has to be put back
    // before onRefusing leaves its block, or it would point to a destroyed manager when the
    // searches run.
    VkCMSConnectorMgr* const running = vkCMSConnectorMgr;
    VkDBCriteria categories;
    VkDBCriteria fileSearch;
    {
        VkCMSConnectorMgr onRefusing(nullptr, &refusing, false);
        vkCMSConnectorMgr = &onRefusing;
        VkDBObjectBase::addCategoryToCriteria({"Furniture/Chairs"}, categories, QString());
        // The file search builds its conditions by another route, so it is put through the same
        // refusal.
        VkCMSConnectorMgr::buildSearchCriteria(QString(), fileSearch, {"Furniture/Chairs"}, {}, {});
        vkCMSConnectorMgr = running;
    }
    EXPECT_TRUE(categories.create().contains(QLatin1String("with_children"))) << categories.create().toStdString();
    EXPECT_EQ(contentWhere(categories), files({"RedChair", "BlueChair"}));
    EXPECT_EQ(fileNames(fileSearch), files({"RedChair", "BlueChair"}));
}

// Inputs are joined by AND, the names within one input by OR, and an input whose names are all
// unknown does not narrow the search. So "Props" with the base "Nowhere" still finds what "Props"
// alone admits.
TEST_F(ContentSearch, TheContentSelectFindsWhatEveryNamedInputAdmits)
{
    const QString kaese = QStringLiteral("K\u00e4se");
    const QStringList everything = {"RedChair", "BlueChair", "Table50", "Hat_01", "HatA01", kaese, "Tabby"};
    // Some rows only make sense in pairs. "back wing" finds RedChair as two words but nothing as a
    // phrase, because the order differs from "wing back". "hat_0" must leave out HatA01, which an
    // unescaped _ would match through its "A".
    const struct
    {
        QString text;
        QStringList categories;
        QStringList bases;
        QStringList types;
        bool fileNames;
        QStringList found;
    } cases[] = {
        {"chair", {}, {}, {}, false, {"RedChair", "BlueChair"}},
        {"red chair", {}, {}, {}, false, {"RedChair"}},
        {"back wing", {}, {}, {}, false, {"RedChair"}},
        {"\"back wing\"", {}, {}, {}, false, {}},
        {"\"wing back\"", {}, {}, {}, false, {"RedChair"}},
        {"Hat", {}, {}, {}, false, {"Hat_01"}},
        {"Hat", {}, {}, {}, true, {"Hat_01", "HatA01"}},
        {"hat_0", {}, {}, {}, true, {"Hat_01"}},
        {"50%", {}, {}, {}, false, {"Table50"}},
        {"t?n", {}, {}, {}, false, {"Table50", "Tabby"}},
        {"TAB*y", {}, {}, {}, false, {"Tabby"}},
        {QStringLiteral("k\u00e4se"), {}, {}, {}, false, {kaese}},
        {QStringLiteral("\"Cr\u00e8me br\u00fbl\u00e9e\""), {}, {}, {}, false, {kaese}},
        {"*", {}, {}, {}, false, everything},
        {"", {"Furniture"}, {}, {}, false, {"RedChair", "BlueChair", "Table50"}},
        {"", {"Furniture\\Chairs/"}, {}, {}, false, {"RedChair", "BlueChair"}},
        {"", {"Nowhere", "Props/Hats"}, {}, {}, false, {"Hat_01"}},
        {"", {}, {"Human/Female#Slim"}, {}, false, {kaese}},
        {"", {}, {"Animal/Dog"}, {}, false, {"Hat_01", "Tabby"}},
        {"", {}, {" Animal "}, {}, false, {"Tabby"}},
        {"chair", {"Furniture"}, {"Human/Female"}, {"Nowhere"}, false, {"RedChair", "BlueChair"}},
        {"", {"Props"}, {"Nowhere"}, {}, false, {"Hat_01", kaese}},
        {"", {"Nowhere"}, {"Animal"}, {"Nowhere"}, false, {"Tabby"}},
        {" ", {"Nowhere", ""}, {"Nowhere", " "}, {"Follower"}, true, everything},
    };
    for (const auto& c : cases) {
        // A select of its own for each case, because buildInternalSelect writes into the object it
        // is given.
        VkDBSelect select;
        VkDBObjectBase::buildInternalSelect(c.text, select, c.categories, c.bases, c.types, c.fileNames);
        EXPECT_EQ(contentNames(select), files(c.found))
            << "text " << c.text.toStdString() << ", categories " << c.categories.join(',').toStdString()
            << ", bases " << c.bases.join(',').toStdString() << ", types " << c.types.join(',').toStdString()
            << (c.fileNames ? ", with file names" : "");
    }
}

// The term is matched against category names, and each match brings its subtree: "FURN*" matches
// Furniture and thereby reaches the chairs. Unlike an unknown category name in the content select,
// a term without a match finds no items at all.
TEST_F(ContentSearch, ACategoryTermTakesTheMatchingCategoriesWithTheirSubtrees)
{
    const struct
    {
        QString term;
        QStringList found;
    } cases[] = {
        {"chair", {"RedChair", "BlueChair"}},
        {"FURN*", {"RedChair", "BlueChair", "Table50"}},
        {"hat", {"Hat_01"}},
        {"nowhere", {}},
    };
    for (const auto& c : cases) {
        VkDBCriteria criteria;
        // The function expects a finished LIKE pattern, so the typed term is escaped first:
        // "FURN*" goes in as "%FURN%%".
        VkDBObjectBase::buildCategoryCriteriaFromTerm("RecID", criteria, VkDBObjectBase::escapeSearchTerm(c.term));
        EXPECT_EQ(contentWhere(criteria), files(c.found)) << "for " << c.term.toStdString();
    }
}

// A manager is running here, unlike in the test without one, but it has no registered names to
// match against. The condition is left out and the search stays as wide as it was.
TEST_F(ContentSearch, UnknownTypesAddNothingWhileNoTypeIsRegistered)
{
    VkDBCriteria criteria;
    VkDBObjectBase::addTypesToCriteria({"Follower", "Actor/Hair"}, criteria);
    EXPECT_EQ(criteria.create(), QString());
}

// An unpaired surrogate in a search text or a pattern went to the server as "?" and found
// the item "a?b" by its keyword, its file name or its category "Odd?".
class ContentSearchOfTextNoRowCanHold : public QuestionMarkCatalogueTest
{
};

// A text that no row can hold must find nothing, and must still find nothing under NOT. A plain
// FALSE would not do, since NOT turns it into TRUE and takes in every row.
TEST_F(ContentSearchOfTextNoRowCanHold, FindsNoContentAndNoNotAroundItTakesInTheOthers)
{
    // Half of a surrogate pair has no valid UTF-8 form. One case uses a high half between letters,
    // the other a low half between wildcards, so both halves are covered.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const QString lowPattern = QStringLiteral("%") + QChar(0xDC00) + QStringLiteral("%");
    // Two cases use a real wildcard and do find "a?b". They show that the item is there to be
    // found, so the empty results of the others mean something.
    const struct
    {
        const char* what;
        std::function<void(VkDBCriteria&)> build;
        QStringList found;
    } cases[] = {
        {"the user's wildcard", [](VkDBCriteria& c) { VkDBObjectBase::addSearchTermToCriteria(c, "a?b", true); },
         {"a?b", "Tabby"}},
        {"text", [&](VkDBCriteria& c) { VkDBObjectBase::addSearchTermToCriteria(c, lone, false); }, {}},
        {"text with file names", [&](VkDBCriteria& c) { VkDBObjectBase::addSearchTermToCriteria(c, lone, true); }, {}},
        {"keyword pattern",
         [&](VkDBCriteria& c) { VkDBObjectBase::buildKeywordCriteriaFromTerm("RecID", c, lowPattern); }, {}},
        {"category pattern",
         [&](VkDBCriteria& c) { VkDBObjectBase::buildCategoryCriteriaFromTerm("RecID", c, lowPattern); }, {}},
        {"the category pattern's wildcard",
         [](VkDBCriteria& c) { VkDBObjectBase::buildCategoryCriteriaFromTerm("RecID", c, "%odd_%"); }, {"a?b"}},
    };
    for (const auto& c : cases) {
        // Emptied for each case so that the check for messages at the end of the loop speaks only
        // of the searches of this case.
        capture().clear();
        VkDBCriteria found;
        c.build(found);
        VkDBCriteria negated;
        // NOT is set before the same build function runs, so it applies to exactly the condition
        // tested without it.
        negated.Not();
        c.build(negated);
        EXPECT_EQ(contentWhere(found), files(c.found)) << c.what;
        if (c.found.isEmpty()) {
            EXPECT_EQ(contentWhere(negated), QStringList()) << c.what << " under NOT";
        }
        EXPECT_TRUE(capture().hostMessages().isEmpty()) << c.what << "\n" << capture().dump();
    }

    for (const bool fileNames : {false, true}) {
        VkDBSelect select;
        // "chair" within Furniture finds two items by itself. The second term cannot be met, and
        // since terms are joined by AND the whole select has to come back empty instead of
        // ignoring that term.
        VkDBObjectBase::buildInternalSelect("chair " + lone, select, {"Furniture"}, {}, {}, fileNames);
        EXPECT_EQ(contentNames(select), QStringList()) << (fileNames ? "with file names" : "keywords only");
    }
}
