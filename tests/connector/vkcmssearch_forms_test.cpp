// The entry points ask the server for their rows in texts it plans well: the content of the
// categories, bases and types as one list of ids made first, a term's file names among the
// names that match, completion counted per keyword through the link index. Here every file
// search and every completion gives the rows that the plain form (one IN per input, one
// group per term with LIKE on the names, completion grouped over the joined links) gives on
// the same catalogue, which holds types, a file without content and a keyword without items.

#include "plainsearch.h"
#include "searchcatalogue.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

class SearchFormsOnServer : public SearchCatalogueTest
{
protected:
    static void SetUpTestSuite()
    {
        SearchCatalogueTest::SetUpTestSuite();
        storeTypes();
        if (storeFailure.isEmpty()
            && storeFileInOwnFolder(db(), nullptr, QStringLiteral("Loose"), QStringLiteral("LooseEnd.vx")).isNull())
            storeFailure = QStringLiteral("the file without content was not stored");
        // A keyword no item has, which no completion may propose.
        VkDBKeywordTable keywords;
        keywords.setDB(db());
        if (storeFailure.isEmpty() && keywords.find(QStringLiteral("tangle"), true).isNull())
            storeFailure = QStringLiteral("the keyword without items was not stored");
        capture().clear();
    }

    static QStringList texts(const QList<QVariant>& values)
    {
        QStringList list;
        for (const QVariant& value : values)
            list << value.toString();
        return list;
    }
};

TEST_F(SearchFormsOnServer, FileSearchesFindWhatThePlainFormFinds)
{
    const struct
    {
        QString text;
        QStringList categories;
        QStringList bases;
        QStringList types;
    } cases[] = {
        {"chair", {}, {}, {}},
        {"red chair", {}, {}, {}},
        {"\"wing back\" red", {}, {}, {}},
        {"Hat", {}, {}, {}},
        {"hat_0", {}, {}, {}},
        {"50%", {}, {}, {}},
        {"t?b*y", {}, {}, {}},
        {QStringLiteral("K\u00c4SE.VX"), {}, {}, {}},
        {"LooseEnd", {}, {}, {}},
        {"vx", {}, {}, {}},
        {"vx tan", {}, {}, {}},
        {"*", {}, {}, {}},
        {"zz", {}, {}, {}},
        {"", {"Furniture"}, {}, {}},
        {"", {"Furniture/Chairs", "Props"}, {}, {}},
        {"", {}, {"Human/Female"}, {}},
        {"", {}, {"Human/Female#Slim"}, {}},
        {"", {}, {}, {"Follower"}},
        {"", {"Furniture"}, {"Human"}, {"Follower"}},
        {"", {"Props"}, {"Human"}, {}},
        {"", {"Furniture"}, {}, {"Prop"}},
        {"chair", {"Furniture"}, {"Human/Female"}, {"Follower"}},
        {"vx", {"Furniture"}, {}, {"Follower"}},
        {"tan", {"Nowhere"}, {"Animal"}, {}},
        {"hat tall", {"Props"}, {"Animal/Dog"}, {"Prop", "Nowhere"}},
        {"LooseEnd", {"Furniture"}, {}, {}},
        {"", {"Nowhere"}, {"Nowhere"}, {"Nowhere"}},
        {"", {}, {}, {}},
    };
    for (const auto& c : cases) {
        VkDBCriteria entry;
        VkCMSConnectorMgr::buildSearchCriteria(c.text, entry, c.categories, c.bases, c.types);
        EXPECT_EQ(fileNames(entry), fileNames(PlainSearch::fileCriteria(c.text, c.categories, c.bases, c.types)))
            << "text " << c.text.toStdString() << ", categories " << c.categories.join(',').toStdString()
            << ", bases " << c.bases.join(',').toStdString() << ", types " << c.types.join(',').toStdString();
    }
    VkDBCriteria some;
    VkCMSConnectorMgr::buildSearchCriteria("chair", some, {"Furniture"}, {}, {});
    EXPECT_EQ(fileNames(some), files({"RedChair", "BlueChair"})) << "the table must compare searches that find rows";
}

TEST_F(SearchFormsOnServer, CompletionProposesWhatThePlainFormProposes)
{
    const struct
    {
        QStringList terms;
        QString text;
        QStringList categories;
        QStringList bases;
        QStringList types;
        int limit;
    } cases[] = {
        {{}, "ta", {}, {}, {}, 0},
        {{}, "TA", {}, {}, {}, 2},
        {{}, "", {}, {}, {}, 0},
        {{}, "50%", {}, {}, {}, 0},
        {{}, "c*r", {}, {}, {}, 3},
        {{}, "zz", {}, {}, {}, 0},
        {{"tan"}, "ta", {}, {}, {}, 0},
        {{"chair"}, "", {}, {}, {}, 0},
        {{"red", "chair"}, "", {}, {}, {}, 0},
        {{"Hat_"}, "", {}, {}, {}, 0},
        {{"hat"}, "", {}, {}, {}, 2},
        {{"50%"}, "", {}, {}, {}, 0},
        {{"t?b*y"}, "t", {}, {}, {}, 0},
        {{"vx"}, "", {}, {}, {}, 0},
        {{"LooseEnd"}, "", {}, {}, {}, 0},
        {{"zz"}, "", {}, {}, {}, 0},
        {{"chair", " "}, "wing", {}, {}, {}, 0},
        {{QStringLiteral("k\u00e4se")}, "", {}, {}, {}, 0},
        {{"blue", "red"}, "", {}, {}, {}, 0},
        {{" "}, "tal", {}, {}, {}, 0},
        {{}, "", {"Furniture/Chairs"}, {}, {}, 0},
        {{}, "ta", {}, {"Animal"}, {}, 0},
        {{}, "", {}, {}, {"Follower"}, 0},
        {{"chair"}, "", {"Furniture"}, {"Human"}, {"Follower"}, 0},
        {{}, "ta", {"Nowhere"}, {"Nowhere"}, {"Nowhere"}, 0},
    };
    for (const auto& c : cases) {
        capture().clear();
        const QStringList entry =
            VkCMSConnectorMgr::searchAutoComplete(c.terms, c.text, c.categories, c.bases, c.types, c.limit);
        const QStringList plain = texts(
            db()->selectSingleColumn(PlainSearch::completion(c.terms, c.text, c.categories, c.bases, c.types, c.limit)));
        ASSERT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
        EXPECT_EQ(entry, plain) << "text " << c.text.toStdString() << ", terms " << c.terms.join(',').toStdString()
                                << ", categories " << c.categories.join(',').toStdString() << ", bases "
                                << c.bases.join(',').toStdString() << ", types " << c.types.join(',').toStdString()
                                << ", limit " << c.limit;
    }
}
