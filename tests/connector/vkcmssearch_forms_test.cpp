// Completion within a search narrows the counted links to the content that every search
// term finds by keyword or file name. The statement asks for that content as one list
// (the union of both), which the server can start from the few matching keywords and
// files; here every completion gives the rows that the plain form, the two lists joined
// by OR, gives on the same catalogue.

#include "searchcatalogue.h"
#include "testserver.h"
#include "vkcmsconnectormgr.h"
#include "vkdbcriteria.h"
#include "vkdbselect.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace
{
const QString& content() { return VkDBContentKeywordTable::fldContent::staticColumnName(); }

// ( "fldContent" IN (<keyword links>) OR "fldContent" IN (<files named like it>) )
void appendEitherList(VkDBCriteria& criteria, const QString& pattern)
{
    VkDBSelect keywords;
    VkDBObjectBase::buildKeywordSelectFromTerm(keywords, pattern);
    VkDBSelect files;
    files.resultOnlyCol(content()).getSource().table(VkDBContentInstanceTable().getTableName());
    files.getCriteria().likeVal(VkDBContentInstanceTable::fldFilename::staticColumnName(), pattern, '*');
    criteria.openStmt()
        .openStmt()
        .inStmt(content(), keywords)
        .closeStmt()
        .OR()
        .openStmt()
        .inStmt(content(), files)
        .closeStmt()
        .closeStmt();
}

// The completion statement with each term's condition in the plain OR form.
VkDBSelect plainCompletion(const QStringList& terms, const QString& text, int limit)
{
    const QString keywords = VkDBKeywordTable().getTableName();
    const QString links = VkDBContentKeywordTable().getTableName();
    const QString keyword = VkDBKeywordTable::fldKeyword::staticColumnName();
    VkDBSelect select;
    select.resultOnlyCol(keyword).resultOnlyCol(QStringLiteral("Count(\"%1\")").arg(keyword), true,
                                                QStringLiteral("Priority"));
    VkDBCriteria on;
    on.equalCol(links, VkDBContentKeywordTable::fldAssociation::staticColumnName(), keywords,
                VkDBKeywordTable().getRowIDName())
        .AND()
        .likeVal(keyword, VkDBObjectBase::escapeSearchTerm(text).mid(1), '*');
    select.getSource().table(keywords).table(links, VkDBSource::Join).on(on);
    VkDBCriteria where;
    bool first = true;
    for (const QString& term : terms) {
        if (term.trimmed().isEmpty())
            continue;
        if (!first)
            where.AND();
        first = false;
        appendEitherList(where, VkDBObjectBase::escapeSearchTerm(term));
    }
    if (!first)
        select.whereStmt(where);
    select.groupBy(QStringLiteral("\"%1\".\"%2\"").arg(keywords, VkDBKeywordTable().getRowIDName()));
    VkDBIndex order;
    order.parts << VkDBIndexPart(QStringLiteral("Priority"), false) << VkDBIndexPart(keyword, true);
    select.orderBy(order);
    select.limit(limit, 0);
    return select;
}
} // namespace

class SearchFormsOnServer : public SearchCatalogueTest
{
};

TEST_F(SearchFormsOnServer, CompletionWithinASearchProposesWhatThePlainFormProposes)
{
    const struct
    {
        QStringList terms;
        QString text;
        int limit;
    } cases[] = {
        {{"tan"}, "ta", 0},          {{"chair"}, "", 0},         {{"red", "chair"}, "", 0},
        {{"Hat_"}, "", 0},           {{"hat"}, "", 2},           {{"50%"}, "", 0},
        {{"t?b*y"}, "t", 0},         {{"vx"}, "", 0},            {{"zz"}, "", 0},
        {{"chair", " "}, "wing", 0}, {{QStringLiteral("k\u00e4se")}, "", 0}, {{"blue", "red"}, "", 0},
    };
    for (const auto& c : cases) {
        capture().clear();
        const QStringList entry = VkCMSConnectorMgr::searchAutoComplete(c.terms, c.text, {}, {}, {}, c.limit);
        const QList<QVariant> plainRows = db()->selectSingleColumn(plainCompletion(c.terms, c.text, c.limit));
        ASSERT_TRUE(capture().loggedMessages().isEmpty()) << capture().dump();
        QStringList plain;
        for (const QVariant& row : plainRows)
            plain << row.toString();
        EXPECT_EQ(entry, plain) << "text " << c.text.toStdString() << ", terms " << c.terms.join(',').toStdString()
                                << ", limit " << c.limit;
    }
}
