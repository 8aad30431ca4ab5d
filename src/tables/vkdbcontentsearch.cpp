// The content-search statics of VkDBObjectBase. They are declared on the row base so
// that every row class and the host reach them alike, but they are the content tables'
// logic, so they live here, where the table classes may be named.

#include "tables/vkdbcontentsearch.h"

#include "core/vkstorabletext.h"
#include "core/vkunknownvalue.h"
#include "tables/vkdbtreeselects.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbcategoriescontenttable.h"
#include "vkdbcategoriestable.h"
#include "vkdbcompatibilitybasetable.h"
#include "vkdbcontentcompatibilitybasetable.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbkeywordtable.h"
#include "vkdbobjectbase.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"
#include "vksqlitegenerator.h"

#include "core/vksqlquoting.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

using VkTreeTableSupport::rowIdName;
using VkTreeTableSupport::tableNameOf;

namespace
{
typedef VkDBContentKeywordTable KeywordLink;
typedef VkDBCategoriesContentTable CategoryLink;
typedef VkDBContentCompatibilityBaseTable BaseLink;
typedef VkDBContentInstanceTable File;
typedef VkCMSSharedPointer<VkDBCompatibilityBaseTable> BasePtr;

const QString& contentColumn()
{
    static const QString name = File::fldContent::staticColumnName();
    return name;
}

void appendId(QList<QVariant>& ids, qint64 id)
{
    const QVariant value = qlonglong(id);
    if (!ids.contains(value))
        ids << value;
}

// ( "<column>" IN ( <ids> ) ); never called with an empty list, which the server refuses.
void appendInIds(VkDBCriteria& criteria, const QString& column, const QList<QVariant>& ids)
{
    criteria.openStmt().inStmt(column, ids).closeStmt();
}

// ( "<column>" IN (<select>) )
void appendInSelect(VkDBCriteria& criteria, const QString& column, const VkDBSelect& select)
{
    criteria.openStmt().inStmt(column, select).closeStmt();
}

// "<column>" = ANY (ARRAY(<select>)): the server runs the select once, before it reads a
// row (an init-plan), and hands the planner its ids as one array that an index on the column
// is searched with. An IN would be planned as a join on a guess of the select's size (a
// recursive select is always taken for 200 rows), which for a tree of a few categories hashes
// every link. The truth is that of IN, NULL included.
void appendAnyOfSelect(VkDBCriteria& criteria, const QString& column, const VkDBSelect& select)
{
    const QString anyOf = QLatin1String("ANY (ARRAY(") + select.create() + QLatin1String("))");
    if (!vkHoldsUnknownValue(select)) {
        criteria.equalColRaw(vkQuotedIdentifier(column), anyOf);
        return;
    }
    // As IN keeps a select that compares a value as unknown: true where the select finds the
    // row, unknown elsewhere, so that no NOT around it takes in a row the value kept out.
    criteria.openStmt().equalColRaw(vkQuotedIdentifier(column), anyOf).OR();
    vkAppendUnknownTerm(criteria, column);
    criteria.closeStmt();
}

// SELECT "fldContent" FROM "<link table>" WHERE "<target column>" = ANY (ARRAY(<targets>))
VkDBSelect linkedContentIds(const QString& linkTable, const QString& targetColumn, const VkDBSelect& targets)
{
    VkDBSelect select;
    select.resultOnlyCol(contentColumn()).getSource().table(linkTable);
    appendAnyOfSelect(select.getCriteria(), targetColumn, targets);
    return select;
}

// The ids of the categories the anchor condition picks and of all their descendants.
// `anchorText` is the same condition as raw text, for databases without recursive WITH.
VkDBSelect categorySubtree(const VkDBCategoriesTable& prototype, bool recursiveWith,
                           const VkDBCriteria& anchor, const QString& anchorText)
{
    VkDBSelect tree;
    if (recursiveWith)
        addWithChildrenClause(tree, anchor, &prototype, true);
    else
        tree.getSource().valentinaHierchical(VkDBSource::Descendants, anchorText,
                                             prototype.getParentLinkFieldName());
    tree.resultOnlyCol(rowIdName());
    return tree;
}

typedef VkCMSSharedPointer<VkDBCategoriesTable> CategoryPtr;

// The categories the paths name, each once; unknown paths name nothing.
QList<CategoryPtr> categoriesNamed(VkDBCategoriesTable& prototype, const QStringList& paths)
{
    QList<CategoryPtr> categories;
    QSet<qint64> seen;
    for (const QString& path : paths) {
        // A path no row can hold names nothing, and a search reports nothing.
        if (path.isEmpty() || !vkIsStorableText(path))
            continue;
        const CategoryPtr category = prototype.findCategory(VkDBObjectBase::normalizePath(path, true), false, false);
        if (category.isNull() || category->getRowID() == 0 || seen.contains(category->getRowID()))
            continue;
        seen.insert(category->getRowID());
        categories << category;
    }
    return categories;
}

// The row ids of the categories and of everything below them, in ascending order, read
// through the database's prepared subtree fetch; none when a fetch fails.
QList<QVariant> subtreeIds(IVkObjectDatabase* db, const QList<CategoryPtr>& categories)
{
    QSet<qint64> ids;
    for (const CategoryPtr& category : categories) {
        const VkDBObjectList subtree = db->fetchHierarchical(category.data(), IVkObjectDatabase::ToChildren, true);
        if (subtree.isEmpty())
            return QList<QVariant>();
        for (const VkDBObjectBasePtr& row : subtree)
            ids.insert(row->getRowID());
    }
    QList<qint64> sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());
    QList<QVariant> values;
    for (const qint64 id : sorted)
        values << qlonglong(id);
    return values;
}

const QString& fileNameColumn()
{
    static const QString name = File::fldFilename::staticColumnName();
    return name;
}

// Appends `column` LIKE <a pattern> ESCAPE '*': a literal pattern of one term, or the
// pattern column of the term list (termList) inside the one select over all terms.
typedef std::function<void(VkDBCriteria&, const QString& column)> Like;

Like likeLiteral(const QString& pattern)
{
    return [pattern](VkDBCriteria& criteria, const QString& column) {
        criteria.likeVal(column, pattern, VkContentSearch::likeEscape);
    };
}

const QString& termsAlias()
{
    static const QString alias = QStringLiteral("terms");
    return alias;
}

const QString& patternColumn()
{
    static const QString name = QStringLiteral("pattern");
    return name;
}

Like likeTermPattern()
{
    return [](VkDBCriteria& criteria, const QString& column) {
        criteria.likeCol(column, patternColumn(), VkContentSearch::likeEscape);
    };
}

// SELECT "fldContent" FROM "tblContentKeyword" JOIN "tblKeyword" ON <the link> AND ( "fldKeyword" LIKE ... )
void setKeywordContent(VkDBSelect& select, const Like& like)
{
    const QString& links = tableNameOf<KeywordLink>();
    const QString& keywords = tableNameOf<VkDBKeywordTable>();
    VkDBCriteria on;
    on.equalCol(links, KeywordLink::fldAssociation::staticColumnName(), keywords, rowIdName()).AND().openStmt();
    like(on, VkDBKeywordTable::fldKeyword::staticColumnName());
    on.closeStmt();
    select.resultOnlyCol(KeywordLink::fldContent::staticColumnName());
    select.getSource().table(links).table(keywords, VkDBSource::Join).on(on);
}

VkDBSelect keywordContent(const Like& like)
{
    VkDBSelect select;
    setKeywordContent(select, like);
    return select;
}

// SELECT <columns> FROM "tblContentInstance" WHERE ( "fldFilename" LIKE ... )
VkDBSelect filesNamedLike(const Like& like, const QStringList& columns = QStringList{contentColumn()})
{
    VkDBSelect select;
    for (const QString& column : columns)
        select.resultOnlyCol(column);
    select.getSource().table(tableNameOf<File>());
    select.getCriteria().openStmt();
    like(select.getCriteria(), fileNameColumn());
    select.getCriteria().closeStmt();
    return select;
}

// SELECT "fldContent" FROM "tblContentInstance" WHERE ( "fldFilename" LIKE <pattern> ESCAPE '*' )
VkDBSelect contentOfFileNames(const QString& pattern)
{
    return filesNamedLike(likeLiteral(pattern));
}

// "fldFilename" as text: compared exactly, where citext folds the case of both sides for
// every comparison and every hash.
const QString& fileNameText()
{
    static const QString text = vkQuotedIdentifier(fileNameColumn()) + QLatin1String("::text");
    return text;
}

// "fldFilename"::text = ANY (SELECT "fldFilename"::text FROM "tblContentInstance" WHERE
// ( "fldFilename" LIKE <pattern> ESCAPE '*' )): whether a file's name matches, asked of the
// names that match, which the trigram index finds and the server hashes once; a name
// matches exactly when it is one of them, and LIKE on every file's name would fold the
// case of each. (ANY of a select is IN; the criteria writes an IN only after a quoted name.)
void appendNameAmongMatches(VkDBCriteria& criteria, const QString& pattern)
{
    VkDBSelect names = filesNamedLike(likeLiteral(pattern), QStringList());
    names.resultOnlyCol(fileNameText(), true);
    criteria.equalColRaw(fileNameText(), QLatin1String("ANY (") + names.create() + QLatin1Char(')'));
}

// ( "<column>" IN (<content with a keyword matching the pattern>) )
void appendKeywordGroup(VkDBCriteria& criteria, const QString& column, const QString& pattern)
{
    VkDBSelect keywords;
    VkDBObjectBase::buildKeywordSelectFromTerm(keywords, pattern);
    appendInSelect(criteria, column, keywords);
}

// SELECT <columns> FROM (<first> UNION <second>) AS "matches"; both selects answer the
// columns, and their text is the builder's own, with every value a literal.
VkDBSelect eitherOf(const VkDBSelect& first, const VkDBSelect& second,
                    const QStringList& columns = QStringList{contentColumn()})
{
    VkDBSelect select;
    for (const QString& column : columns)
        select.resultOnlyCol(column);
    select.getSource().selectExpression(QLatin1Char('(') + first.create() + QLatin1String(" UNION ") + second.create()
                                            + QLatin1Char(')'),
                                        VkDBSource::NoJoin, QStringLiteral("matches"));
    return select;
}

// ---- Long texts: all terms in one list ------------------------------------------------------

// Up to a number of different terms each term is a group of its own, the shape short
// searches were tuned on; beyond it the terms go into one list of literals joined once, and
// a match is one that every term of the list finds. Where the limit lies depends on what
// the server makes of the groups (figures of the search benchmark, 10,000 items):
// - a group of one IN becomes a semi-join, and all of them one join search, which grows far
//   faster than the terms (30 terms: 60 ms to plan, 60 terms: 0.7 s; 200 terms take a
//   minute even on an empty catalogue);
// - a group of two alternatives stays a sub-plan of its own, planned one by one and tested
//   row by row until one fails, which beats the list up to some hundreds of terms (200
//   terms: 60 ms to plan and run) and then falls far behind it (500 terms: 0.7 s to plan,
//   4 s to run, against 10 ms and 0.3 s).
const int semiJoinGroups = 8;
const int subPlanGroups = 200;

// The patterns of the terms, each once, in their order: a term given twice asks nothing
// more of a match than once.
QStringList distinctPatterns(const QStringList& terms)
{
    QStringList patterns;
    QSet<QString> seen;
    for (const QString& term : terms) {
        const QString pattern = VkDBObjectBase::escapeSearchTerm(term);
        if (!seen.contains(pattern)) {
            seen.insert(pattern);
            patterns << pattern;
        }
    }
    return patterns;
}

// (VALUES ('<first pattern>'), (...)) AS "terms" ("pattern"), every pattern through the
// literal helper.
QString termList(const QStringList& patterns)
{
    QStringList rows;
    rows.reserve(patterns.size());
    for (const QString& pattern : patterns)
        rows << QLatin1Char('(') + VkSqliteGenerator::getEscapedString(pattern) + QLatin1Char(')');
    return QLatin1String("(VALUES ") + rows.join(QLatin1String(", ")) + QLatin1String(") AS ")
           + vkQuotedIdentifier(termsAlias()) + QLatin1String(" (") + vkQuotedIdentifier(patternColumn())
           + QLatin1Char(')');
}

// The values of `column` that every pattern finds: `matches` answers the column once per
// row it finds for the pattern column of the term list, so counting the rows of a value
// counts the terms that find it (and the server counts by hashing, not sorting).
//   SELECT <column> FROM (SELECT "matched".<column>, count(*) AS "found" FROM <term list> ,
//     LATERAL (<matches>) AS "matched" GROUP BY "matched".<column>) AS "counted"
//   WHERE "found" = <number of patterns>
VkDBSelect foundByEveryPattern(const QStringList& patterns, const VkDBSelect& matches, const QString& column)
{
    static const QString matched = QStringLiteral("matched");
    static const QString found = QStringLiteral("found");
    VkDBSelect counted;
    counted.resultCol(matched, column).resultOnlyCol(QStringLiteral("count(*)"), true, found);
    counted.getSource()
        .selectExpression(termList(patterns))
        .selectExpression(QLatin1String("LATERAL (") + matches.create() + QLatin1Char(')'), VkDBSource::NoJoin,
                          matched);
    counted.groupBy(vkQuotedIdentifier(matched) + QLatin1Char('.') + vkQuotedIdentifier(column));
    VkDBSelect select;
    select.resultOnlyCol(column).getSource().select(counted, VkDBSource::NoJoin, QStringLiteral("counted"));
    select.getCriteria().equalVal(found, patterns.size());
    return select;
}

// ( "<column>" IN (<content every pattern finds by a keyword, or by a file name when asked>) )
VkContentSearch::Condition everyPatternContentCondition(const QStringList& patterns, const QString& column,
                                                        bool includeFileNames)
{
    VkDBSelect keywords = keywordContent(likeTermPattern());
    const VkDBSelect matches =
        includeFileNames ? eitherOf(keywords, filesNamedLike(likeTermPattern())) : keywords.distinct();
    const VkDBSelect content = foundByEveryPattern(patterns, matches, contentColumn());
    return [column, content](VkDBCriteria& criteria) { appendInSelect(criteria, column, content); };
}

// SELECT <columns> FROM "tblContentInstance" WHERE ( "RecID" IN (<file ids>) )
VkDBSelect filesOf(const VkDBSelect& ids, const QStringList& columns)
{
    VkDBSelect select;
    for (const QString& column : columns)
        select.resultOnlyCol(column);
    select.getSource().table(tableNameOf<File>());
    appendInSelect(select.getCriteria(), rowIdName(), ids);
    return select;
}

// Over content-file rows: ( ( "fldContent", "fldFilename" ) IN (<the files every pattern
// finds by a keyword of their content or by their name>) OR "fldFilename" IN (<the names of
// the files every pattern finds by their name>) ). The condition names the same columns of
// the caller's rows as the groups per term, so a file is known by its content and its name:
// files that share both are found alike, names being compared without case as the
// patterns are. The names' own list is for files without content, whose content id equals
// nothing, while each term may still find their name.
VkContentSearch::Condition everyPatternFileCondition(const QStringList& patterns)
{
    const QStringList fileColumns = {contentColumn(), fileNameColumn()};
    const QStringList ids = {rowIdName()};
    VkDBSelect byKeyword;
    byKeyword.resultOnlyCol(rowIdName()).getSource().table(tableNameOf<File>());
    byKeyword.getCriteria().inStmt(contentColumn(), keywordContent(likeTermPattern()));
    const VkDBSelect named = filesNamedLike(likeTermPattern(), ids);
    const VkDBSelect files =
        filesOf(foundByEveryPattern(patterns, eitherOf(byKeyword, named, ids), rowIdName()), fileColumns);
    const VkDBSelect names = filesOf(foundByEveryPattern(patterns, named, rowIdName()), {fileNameColumn()});
    return [fileColumns, files, names](VkDBCriteria& criteria) {
        criteria.openStmt().inStmt(fileColumns, files).OR().inStmt(fileNameColumn(), names).closeStmt();
    };
}

QStringList termsOf(const QString& text)
{
    QStringList terms;
    VkDBObjectBase::breakSearchTermIntoList(text, terms);
    return terms;
}

// ( group AND group ... ), one group per pattern, each made by `appendGroup`, for up to
// `groupsUpTo` patterns; `everyPattern` for more; null for none.
VkContentSearch::Condition
everyPatternCondition(const QStringList& patterns, int groupsUpTo,
                      std::function<void(VkDBCriteria&, const QString&)> appendGroup,
                      std::function<VkContentSearch::Condition(const QStringList&)> everyPattern)
{
    if (patterns.isEmpty())
        return VkContentSearch::Condition();
    if (patterns.size() > groupsUpTo)
        return everyPattern(patterns);
    return [patterns, appendGroup](VkDBCriteria& criteria) {
        criteria.openStmt();
        for (int i = 0; i < patterns.size(); ++i) {
            if (i > 0)
                criteria.AND();
            appendGroup(criteria, patterns.at(i));
        }
        criteria.closeStmt();
    };
}
} // namespace

namespace VkContentSearch
{
ContentIds categoryContent(const QStringList& paths)
{
    VkDBCategoriesTable prototype;
    const QList<CategoryPtr> categories = categoriesNamed(prototype, paths);
    IVkObjectDatabase* db = prototype.getDB();
    if (categories.isEmpty() || !db)
        return ContentIds();
    // The subtree asked for first and its ids written out, so that the planner estimates
    // from its statistics how many links they have: it reads the content of a few
    // categories through the indexes and hashes that of a large part of the catalogue,
    // where a sub-select of the tree leaves it guessing. Where the subtree cannot be asked
    // for, the tree goes into the statement as a sub-select.
    const bool treeFetch = db->hasExtenstion(IVkObjectDatabase::HierarchicalFetchExtension);
    const QList<QVariant> subtree = treeFetch ? subtreeIds(db, categories) : QList<QVariant>();
    if (!subtree.isEmpty()) {
        VkDBSelect content;
        content.resultOnlyCol(contentColumn()).getSource().table(tableNameOf<CategoryLink>());
        content.getCriteria().inStmt(CategoryLink::fldCategory::staticColumnName(), subtree);
        return content;
    }
    QList<QVariant> ids;
    for (const CategoryPtr& category : categories)
        ids << qlonglong(category->getRowID());
    VkDBCriteria anchor;
    anchor.inStmt(rowIdName(), ids);
    QStringList idTexts;
    for (const QVariant& id : ids)
        idTexts << id.toString();
    const VkDBSelect tree = categorySubtree(prototype, treeFetch, anchor,
                                            QStringLiteral("( %1 IN ( %2 ) )").arg(rowIdName(), idTexts.join(QLatin1Char(','))));
    return linkedContentIds(tableNameOf<CategoryLink>(), CategoryLink::fldCategory::staticColumnName(), tree);
}

ContentIds compatibilityBaseContent(const QStringList& paths)
{
    const QList<QVariant> ids = compatibilityBaseIds(paths);
    if (ids.isEmpty())
        return ContentIds();
    VkDBSelect content;
    content.resultOnlyCol(contentColumn()).getSource().table(tableNameOf<BaseLink>());
    content.getCriteria().inStmt(BaseLink::fldCompatibilityBase::staticColumnName(), ids);
    return content;
}

ContentIds typeContent(const QStringList& types)
{
    const Condition ofTypes = typeCondition(types);
    if (!ofTypes)
        return ContentIds();
    VkDBSelect content;
    content.resultOnlyCol(rowIdName()).getSource().table(tableNameOf<VkDBContentTable>());
    ofTypes(content.getCriteria());
    return content;
}

Condition inContent(const ContentIds& content, const QString& column)
{
    if (!content)
        return Condition();
    const VkDBSelect select = *content;
    return [column, select](VkDBCriteria& criteria) { appendInSelect(criteria, column, select); };
}

Condition amongIdsOfEach(const QList<ContentIds>& selects, const QString& column)
{
    std::optional<VkDBSelect> every;
    for (const ContentIds& content : selects) {
        if (!content)
            continue;
        if (!every) {
            every = *content;
            continue;
        }
        const QString ids = every->getResultColumns().first().columnName;
        every->getCriteria().AND().inStmt(ids, *content);
    }
    if (!every)
        return Condition();
    const VkDBSelect select = *every;
    return [column, select](VkDBCriteria& criteria) {
        criteria.openStmt();
        appendAnyOfSelect(criteria, column, select);
        criteria.closeStmt();
    };
}

Condition categoryCondition(const QStringList& paths, const QString& column)
{
    return inContent(categoryContent(paths), column);
}

Condition compatibilityBaseCondition(const QStringList& paths, const QString& column)
{
    return inContent(compatibilityBaseContent(paths), column);
}

QList<QVariant> compatibilityBaseIds(const QStringList& paths)
{
    QList<QVariant> ids;
    IVkObjectDatabase* db = VkDBObjectBase::getObjectDatabase();
    if (!db)
        return ids;
    for (const QString& path : paths) {
        const QString trimmed = path.trimmed();
        if (trimmed.isEmpty() || !vkIsStorableText(trimmed))
            continue;
        const BasePtr base = VkDBCompatibilityBaseTable::findCompatibilityBase(db, trimmed, false);
        if (base.isNull() || base->getRowID() == 0)
            continue;
        appendId(ids, base->getRowID());
        if (base->getIsFilter())
            continue;
        BasePtr parent(base->getCompatibilityBaseParent());
        // A parent already taken had its own ancestors taken with it.
        while (!parent.isNull() && parent->getRowID() != 1 && !ids.contains(qlonglong(parent->getRowID()))) {
            appendId(ids, parent->getRowID());
            if (!parent->getWasFetched() && !parent->fetch())
                break;
            parent = BasePtr(parent->getCompatibilityBaseParent());
        }
    }
    return ids;
}

QList<QVariant> typeIds(const QStringList& types)
{
    QList<QVariant> ids;
    if (types.isEmpty())
        return ids;
    for (const QString& name : matchingTypeNames(types, VkDBObjectBase::getTypes())) {
        const qint64 id = VkDBObjectBase::findTypeID(name, false, false);
        if (id != 0)
            appendId(ids, id);
    }
    return ids;
}

Condition typeCondition(const QStringList& types)
{
    const QList<QVariant> ids = typeIds(types);
    if (ids.isEmpty())
        return Condition();
    return [ids](VkDBCriteria& criteria) {
        appendInIds(criteria, VkDBContentTable::fldContentType::staticColumnName(), ids);
    };
}

bool allStorable(const QStringList& terms)
{
    return std::all_of(terms.cbegin(), terms.cend(), [](const QString& term) { return vkIsStorableText(term); });
}

Condition nothingMatches(const QString& column)
{
    return [column](VkDBCriteria& criteria) {
        criteria.openStmt();
        vkAppendUnknownTerm(criteria, column);
        criteria.closeStmt();
    };
}

Condition contentTextCondition(const QString& text, bool includeFileNames)
{
    const QStringList terms = termsOf(text);
    if (!allStorable(terms))
        return nothingMatches(rowIdName());
    return everyPatternCondition(
        distinctPatterns(terms), includeFileNames ? subPlanGroups : semiJoinGroups,
        [includeFileNames](VkDBCriteria& criteria, const QString& pattern) {
            criteria.openStmt();
            appendKeywordGroup(criteria, rowIdName(), pattern);
            if (includeFileNames) {
                criteria.OR();
                appendInSelect(criteria, rowIdName(), contentOfFileNames(pattern));
            }
            criteria.closeStmt();
        },
        [includeFileNames](const QStringList& patterns) {
            return everyPatternContentCondition(patterns, rowIdName(), includeFileNames);
        });
}

Condition fileTextCondition(const QString& text, FileNames names)
{
    const QStringList terms = termsOf(text);
    if (!allStorable(terms))
        return nothingMatches(contentColumn());
    const QStringList patterns = distinctPatterns(terms);
    const QString listed = names == FileNames::FirstAmongMatches ? patterns.value(0) : QString();
    return everyPatternCondition(
        patterns, subPlanGroups,
        [listed](VkDBCriteria& criteria, const QString& pattern) {
            criteria.openStmt();
            appendKeywordGroup(criteria, contentColumn(), pattern);
            criteria.OR().openStmt();
            if (pattern == listed)
                appendNameAmongMatches(criteria, pattern);
            else
                criteria.likeVal(fileNameColumn(), pattern, likeEscape);
            criteria.closeStmt().closeStmt();
        },
        everyPatternFileCondition);
}

Condition keywordOrFileNameTermsCondition(const QStringList& terms, const QString& column)
{
    QStringList named;
    for (const QString& term : terms) {
        if (!term.trimmed().isEmpty())
            named << term;
    }
    if (!allStorable(named))
        return nothingMatches(column);
    return everyPatternCondition(
        distinctPatterns(named), semiJoinGroups,
        [column](VkDBCriteria& criteria, const QString& pattern) {
            keywordOrFileNameCondition(pattern, column)(criteria);
        },
        [column](const QStringList& patterns) { return everyPatternContentCondition(patterns, column, true); });
}

Condition keywordOrFileNameCondition(const QString& pattern, const QString& column)
{
    VkDBSelect keywords;
    VkDBObjectBase::buildKeywordSelectFromTerm(keywords, pattern);
    // One IN over the union rather than two joined by OR: with the OR the server tests
    // every row against both sub-selects; with the union it starts from the few keywords
    // and files that match. A value is in either list exactly when it is in their union,
    // with the same unknown when neither holds it.
    const VkDBSelect content = eitherOf(keywords, contentOfFileNames(pattern));
    return [column, content](VkDBCriteria& criteria) { appendInSelect(criteria, column, content); };
}

void appendConditions(VkDBCriteria& criteria, const QList<Condition>& conditions)
{
    bool first = true;
    for (const Condition& condition : conditions) {
        if (!condition)
            continue;
        if (first) {
            // create() answers text only for a finished condition at the top level; one that
            // ends in a connective or an open parenthesis takes the next term as it is.
            bool finished = false;
            try {
                finished = !criteria.create().isEmpty();
            } catch (const VkDBCriteriaException&) {
            }
            if (finished)
                criteria.enclose();
            criteria.ANDifNeeded();
            first = false;
        } else {
            criteria.AND();
        }
        condition(criteria);
    }
}

QStringList matchingTypeNames(const QStringList& requested, const QStringList& registered)
{
    QStringList names;
    for (const QString& type : requested) {
        const QString prefix = VkDBObjectBase::normalizePath(type, true) + QLatin1Char('/');
        for (const QString& known : registered) {
            if ((known + QLatin1Char('/')).startsWith(prefix) && !names.contains(known))
                names << known;
        }
    }
    return names;
}
} // namespace VkContentSearch

using namespace VkContentSearch;

// One pass over the text, so that nothing the user typed can be taken for a marker of an
// earlier replacement. A NUL cannot travel inside a statement (libpq would end the
// statement there, in the middle of the literal); it stands for the replacement
// character, as undecodable input does.
QString VkDBObjectBase::escapeSearchTerm(const QString& term)
{
    QString pattern;
    pattern.reserve(term.size() + 8);
    pattern += QLatin1Char('%');
    for (const QChar c : term) {
        if (c == QLatin1Char('*'))
            pattern += QLatin1Char('%');
        else if (c == QLatin1Char('?'))
            pattern += QLatin1Char('_');
        else if (c == QLatin1Char('%') || c == QLatin1Char('_'))
            pattern += QLatin1Char(likeEscape) + c;
        else if (c.isNull())
            pattern += QChar(QChar::ReplacementCharacter);
        else
            pattern += c;
    }
    pattern += QLatin1Char('%');
    return pattern;
}

void VkDBObjectBase::breakSearchTermIntoList(const QString& text, QStringList& terms)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QStringList parts = text.split(QLatin1Char('"'));
    for (int i = 0; i < parts.size(); ++i) {
        // Odd parts stand between two quotes; after a quote that is never closed the text
        // is words again.
        const bool quoted = i % 2 == 1 && i < parts.size() - 1;
        if (quoted) {
            const QString phrase = parts.at(i).trimmed();
            if (!phrase.isEmpty())
                terms << phrase;
            continue;
        }
        for (const QString& word : parts.at(i).split(blanks, Qt::SkipEmptyParts))
            terms << word.trimmed();
    }
}

void VkDBObjectBase::buildKeywordSelectFromTerm(VkDBSelect& select, const QString& pattern)
{
    setKeywordContent(select, likeLiteral(pattern));
}

void VkDBObjectBase::buildKeywordCriteriaFromTerm(const QString& column, VkDBCriteria& criteria,
                                                  const QString& pattern)
{
    appendConditions(criteria, {[&](VkDBCriteria& c) { appendKeywordGroup(c, column, pattern); }});
}

void VkDBObjectBase::buildCategorySelectFromTerm(VkDBSelect& select, const QString& pattern)
{
    const VkDBCategoriesTable prototype;
    IVkObjectDatabase* db = prototype.getDB();
    if (!db)
        return;
    VkDBSelect names;
    names.resultOnlyCol(rowIdName()).getSource().table(tableNameOf<VkDBCategoriesTable>());
    names.getCriteria().likeVal(VkDBCategoriesTable::fldCategoryName::staticColumnName(), pattern, likeEscape);
    VkDBCriteria anchor;
    anchor.inStmt(rowIdName(), names);
    const VkDBSelect tree =
        categorySubtree(prototype, db->hasExtenstion(IVkObjectDatabase::RecursiveWithExtension), anchor,
                        QStringLiteral("( %1 IN ( %2 ) )").arg(rowIdName(), names.create()));
    select.resultOnlyCol(contentColumn()).getSource().table(tableNameOf<CategoryLink>());
    appendConditions(select.getCriteria(), {[&](VkDBCriteria& c) {
                         appendAnyOfSelect(c, CategoryLink::fldCategory::staticColumnName(), tree);
                     }});
}

void VkDBObjectBase::buildCategoryCriteriaFromTerm(const QString& column, VkDBCriteria& criteria,
                                                   const QString& pattern)
{
    VkDBSelect categories;
    buildCategorySelectFromTerm(categories, pattern);
    // Without a database there is no select, and an empty IN would fail on the server.
    if (categories.create().isEmpty())
        return;
    appendConditions(criteria, {[&](VkDBCriteria& c) { appendInSelect(c, column, categories); }});
}

void VkDBObjectBase::addCategoryToCriteria(const QStringList& categories, VkDBCriteria& criteria,
                                           const QString& column)
{
    appendConditions(criteria, {categoryCondition(categories, column.isEmpty() ? rowIdName() : column)});
}

void VkDBObjectBase::addPlatfromToCriteria(const QStringList& compatibilityBases, VkDBCriteria& criteria,
                                           const QString& column)
{
    appendConditions(criteria, {compatibilityBaseCondition(compatibilityBases, column)});
}

void VkDBObjectBase::addTypesToCriteria(const QStringList& types, VkDBCriteria& criteria)
{
    appendConditions(criteria, {typeCondition(types)});
}

void VkDBObjectBase::addSearchTermForInstanceToCriteria(VkDBCriteria& criteria, const QString& text)
{
    appendConditions(criteria, {fileTextCondition(text, FileNames::FirstAmongMatches)});
}

void VkDBObjectBase::addSearchTermToCriteria(VkDBCriteria& criteria, const QString& text, bool includeFileNames)
{
    appendConditions(criteria, {contentTextCondition(text, includeFileNames)});
}

void VkDBObjectBase::buildInternalSelect(const QString& text, VkDBSelect& select, const QStringList& categories,
                                         const QStringList& compatibilityBases, const QStringList& types,
                                         bool includeFileNames)
{
    select.resultOnlyCol(rowIdName()).getSource().table(tableNameOf<VkDBContentTable>());
    VkDBCriteria criteria;
    appendConditions(criteria, {categoryCondition(categories, rowIdName()),
                                compatibilityBaseCondition(compatibilityBases, rowIdName()), typeCondition(types),
                                contentTextCondition(text, includeFileNames)});
    select.whereStmt(criteria);
}
