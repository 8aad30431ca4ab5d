#ifndef PLAINSEARCH_H
#define PLAINSEARCH_H

#include "tables/vkdbcontentsearch.h"
#include "tables/vkdbtreeselects.h"
#include "vkcmsconnectormgr.h"
#include "vkdbcategoriescontenttable.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbkeywordtable.h"
#include "vkdbselect.h"

#include <QList>
#include <QStringList>
#include <QVariant>

// The search entry points' statements written plainly, as the rules of the search read: one
// IN per category, base and type input, one group per term (a keyword of the item, or the
// file's name by LIKE), completion as the links joined to their keywords and grouped. The
// entry points ask the server for the same rows in faster texts; the tests and the search
// fuzzer hold the two side by side.
namespace PlainSearch
{
inline const QString& content() { return VkDBContentInstanceTable::fldContent::staticColumnName(); }

// Text no row can hold (a NUL, an unpaired surrogate) names nothing, and is not looked up.
inline bool storable(const QString& text)
{
    return !text.contains(QChar(0)) && QString::fromUtf8(text.toUtf8()) == text;
}

inline void appendIds(QList<QVariant>& ids, qint64 id)
{
    if (id != 0 && !ids.contains(qlonglong(id)))
        ids << qlonglong(id);
}

// ( "fldContent" IN (SELECT "fldContent" FROM "tblCategoriesContent" WHERE "fldCategory" IN
// (<the categories and everything below them>)) )
inline void appendCategories(VkDBCriteria& criteria, const QStringList& paths)
{
    IVkObjectDatabase* db = VkDBObjectBase::getObjectDatabase();
    QList<QVariant> ids;
    for (const QString& path : paths) {
        if (path.isEmpty() || !storable(path) || !db)
            continue;
        const auto category =
            VkDBCategoriesTable::findCategory(db, VkDBObjectBase::normalizePath(path, true), false, false);
        if (!category.isNull())
            appendIds(ids, category->getRowID());
    }
    if (ids.isEmpty())
        return;
    VkDBCriteria anchor;
    anchor.inStmt(VkDBCategoriesTable().getRowIDName(), ids);
    const VkDBCategoriesTable categories;
    VkDBSelect tree;
    addWithChildrenClause(tree, anchor, &categories, true);
    tree.resultOnlyCol(categories.getRowIDName());
    VkDBSelect links;
    links.resultOnlyCol(content()).getSource().table(VkDBCategoriesContentTable().getTableName());
    links.getCriteria().inStmt(VkDBCategoriesContentTable::fldCategory::staticColumnName(), tree);
    criteria.ANDifNeeded().openStmt().inStmt(content(), links).closeStmt();
}

// ( "fldContent" IN (SELECT "fldContent" FROM "tblContentCompatibilityBase" WHERE
// "fldCompatibilityBase" IN (<the bases and, for one that is no filter, those above it
// below Root>)) )
inline void appendBases(VkDBCriteria& criteria, const QStringList& paths)
{
    IVkObjectDatabase* db = VkDBObjectBase::getObjectDatabase();
    QList<QVariant> ids;
    for (const QString& path : paths) {
        if (path.trimmed().isEmpty() || !storable(path.trimmed()) || !db)
            continue;
        VkCMSSharedPointer<VkDBCompatibilityBaseTable> base =
            VkDBCompatibilityBaseTable::findCompatibilityBase(db, path.trimmed(), false);
        if (base.isNull() || base->getRowID() == 0)
            continue;
        appendIds(ids, base->getRowID());
        if (base->getIsFilter())
            continue;
        for (base = base->getCompatibilityBaseParent(); !base.isNull() && base->getRowID() != 1;
             base = base->getCompatibilityBaseParent()) {
            appendIds(ids, base->getRowID());
            if (!base->getWasFetched() && !base->fetch())
                break;
        }
    }
    if (ids.isEmpty())
        return;
    VkDBSelect links;
    links.resultOnlyCol(content()).getSource().table(VkDBContentCompatibilityBaseTable().getTableName());
    links.getCriteria().inStmt(VkDBContentCompatibilityBaseTable::fldCompatibilityBase::staticColumnName(), ids);
    criteria.ANDifNeeded().openStmt().inStmt(content(), links).closeStmt();
}

// ( "fldContent" IN (SELECT "RecID" FROM "tblContent" WHERE "fldContentType" IN (<the types
// and those below them>)) )
inline void appendTypes(VkDBCriteria& criteria, const QStringList& types)
{
    QList<QVariant> ids;
    for (const QString& name : VkContentSearch::matchingTypeNames(types, VkDBObjectBase::getTypes()))
        appendIds(ids, VkDBObjectBase::findTypeID(name, false, false));
    if (ids.isEmpty())
        return;
    VkDBSelect items;
    items.resultOnlyCol(VkDBContentTable().getRowIDName()).getSource().table(VkDBContentTable().getTableName());
    items.getCriteria().inStmt(VkDBContentTable::fldContentType::staticColumnName(), ids);
    criteria.ANDifNeeded().openStmt().inStmt(content(), items).closeStmt();
}

inline QStringList nonBlankTerms(const QStringList& terms)
{
    QStringList named;
    for (const QString& term : terms) {
        if (!term.trimmed().isEmpty())
            named << term;
    }
    return named;
}

// ( "fldContent" IN (<content with a keyword like the pattern>) )
inline void appendKeyword(VkDBCriteria& criteria, const QString& pattern)
{
    VkDBSelect keywords;
    VkDBObjectBase::buildKeywordSelectFromTerm(keywords, pattern);
    criteria.openStmt().inStmt(content(), keywords).closeStmt();
}

// Over content-file rows: what buildSearchCriteria admits.
inline VkDBCriteria fileCriteria(const QString& text, const QStringList& categories, const QStringList& bases,
                                 const QStringList& types)
{
    VkDBCriteria criteria;
    appendCategories(criteria, categories);
    appendBases(criteria, bases);
    appendTypes(criteria, types);
    QStringList terms;
    VkDBObjectBase::breakSearchTermIntoList(text, terms);
    for (const QString& term : terms) {
        const QString pattern = VkDBObjectBase::escapeSearchTerm(term);
        criteria.ANDifNeeded().openStmt();
        appendKeyword(criteria, pattern);
        criteria.OR()
            .openStmt()
            .likeVal(VkDBContentInstanceTable::fldFilename::staticColumnName(), pattern, '*')
            .closeStmt()
            .closeStmt();
    }
    return criteria;
}

// searchAutoComplete's statement: the links of the keywords that begin with the text joined
// to them, those of the content the inputs and every term admit (a term by a keyword or a
// file name), grouped by keyword and ranked by their number, ties by keyword.
inline VkDBSelect completion(const QStringList& terms, const QString& text, const QStringList& categories,
                             const QStringList& bases, const QStringList& types, int limit)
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
    VkDBCriteria where = fileCriteria(QString(), categories, bases, types);
    for (const QString& term : nonBlankTerms(terms)) {
        const QString pattern = VkDBObjectBase::escapeSearchTerm(term);
        VkDBSelect files;
        files.resultOnlyCol(content()).getSource().table(VkDBContentInstanceTable().getTableName());
        files.getCriteria().likeVal(VkDBContentInstanceTable::fldFilename::staticColumnName(), pattern, '*');
        where.ANDifNeeded().openStmt();
        appendKeyword(where, pattern);
        where.OR().openStmt().inStmt(content(), files).closeStmt().closeStmt();
    }
    if (!where.create().isEmpty())
        select.whereStmt(where);
    select.groupBy(QStringLiteral("\"%1\".\"%2\"").arg(keywords, VkDBKeywordTable().getRowIDName()));
    VkDBIndex order;
    order.parts << VkDBIndexPart(QStringLiteral("Priority"), false) << VkDBIndexPart(keyword, true);
    select.orderBy(order);
    select.limit(limit, 0);
    return select;
}
} // namespace PlainSearch

#endif // PLAINSEARCH_H
