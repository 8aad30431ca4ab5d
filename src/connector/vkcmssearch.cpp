// The manager's search entry points: conditions over content files for the host's
// searches and keyword completion within a search.

#include "vkcmsconnectormgr.h"

#include "core/vksqlquoting.h"
#include "core/vkstorabletext.h"
#include "tables/vkdbcontentsearch.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbkeywordtable.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"

#include <algorithm>

using VkTreeTableSupport::rowIdName;
using VkTreeTableSupport::tableNameOf;
using namespace VkContentSearch;

namespace
{
// Each link row ties a keyword to a file's content, so joining the links to the keywords gives one
// row for each use of a keyword, which searchAutoComplete counts.
typedef VkDBContentKeywordTable KeywordLink;
typedef VkDBContentInstanceTable File;

// The name is built on first use and kept for the life of the program, so no other file's static
// data has to be ready earlier, and the returned reference stays valid.
const QString& contentColumn()
{
    static const QString name = File::fldContent::staticColumnName();
    return name;
}

const QString& keywordColumn()
{
    static const QString name = VkDBKeywordTable::fldKeyword::staticColumnName();
    return name;
}

// The counted column gets this alias in the select list and the sort order refers to it again, so
// both must use the same name.
const QString& priorityAlias()
{
    static const QString alias = QStringLiteral("Priority");
    return alias;
}

// The conditions of buildSearchCriteria. When a text follows, the files of the content every
// input admits are read first, by their content ids, and the text is tested on them alone,
// each name by LIKE; without inputs, the first term is tested on every file, and the names
// that match it are better found once through the name index. Categories, bases and types
// alone are an IN each: the planner estimates their literal ids from its statistics and
// hashes or reads the files by index as their number asks.
QList<Condition> fileSearchConditions(const QString& text, const QStringList& categories,
                                      const QStringList& compatibilityBases, const QStringList& types)
{
    const ContentIds inCategories = categoryContent(categories);
    const ContentIds ofBases = compatibilityBaseContent(compatibilityBases);
    const ContentIds ofTypes = typeContent(types);
    const Condition eachNameTested = fileTextCondition(text, FileNames::EachLike);
    if (!eachNameTested)
        return {inContent(inCategories, contentColumn()), inContent(ofBases, contentColumn()),
                inContent(ofTypes, contentColumn())};
    const Condition narrowed = amongIdsOfEach({inCategories, ofBases, ofTypes}, contentColumn());
    return {narrowed, narrowed ? eachNameTested : fileTextCondition(text, FileNames::FirstAmongMatches)};
}

const QString& countedAlias()
{
    static const QString alias = QStringLiteral("counted");
    return alias;
}

const QString& associationColumn()
{
    static const QString name = KeywordLink::fldAssociation::staticColumnName();
    return name;
}

// "fldKeyword" LIKE <the text's pattern without its leading "%"> ESCAPE '*': the keywords that
// begin with the text (in any case, as citext compares).
void appendBeginsWith(VkDBCriteria& criteria, const QString& text)
{
    criteria.likeVal(keywordColumn(), VkDBObjectBase::escapeSearchTerm(text).mid(1), likeEscape);
}

// SELECT <columns>, count(*) AS "Priority" FROM "tblContentKeyword": the links counted.
VkDBSelect countedLinks(const QStringList& columns = QStringList())
{
    VkDBSelect counted;
    for (const QString& column : columns)
        counted.resultOnlyCol(column);
    counted.resultOnlyCol(QStringLiteral("count(*)"), true, priorityAlias())
        .getSource()
        .table(tableNameOf<KeywordLink>());
    return counted;
}

// With nothing to restrict the links: each keyword that begins with the text, with its links
// counted in the link index on their own, and only keywords that have one.
//   SELECT "fldKeyword" FROM "tblKeyword" , LATERAL (SELECT count(*) AS "Priority" FROM
//     "tblContentKeyword" WHERE "tblContentKeyword"."fldAssociation" = "tblKeyword"."RecID")
//     AS "counted" WHERE "fldKeyword" LIKE <prefix> ESCAPE '*' AND "Priority" > 0
VkDBSelect everyLinkCounted(const QString& text)
{
    const QString& keywordTable = tableNameOf<VkDBKeywordTable>();
    VkDBSelect counted = countedLinks();
    counted.getCriteria().equalCol(tableNameOf<KeywordLink>(), associationColumn(), keywordTable, rowIdName());
    VkDBSelect select;
    select.resultOnlyCol(keywordColumn())
        .getSource()
        .table(keywordTable)
        .selectExpression(QLatin1String("LATERAL (") + counted.create() + QLatin1Char(')'), VkDBSource::NoJoin,
                          countedAlias());
    appendBeginsWith(select.getCriteria(), text);
    select.getCriteria().AND().greaterThanVal(priorityAlias(), 0);
    return select;
}

// Within a search: the links of the keywords that begin with the text, read by keyword
// through the link index, those of the content the search admits grouped by keyword and
// counted, and the few groups joined to their keyword's text after.
//   SELECT "fldKeyword" FROM "tblKeyword" JOIN (SELECT "fldAssociation", count(*) AS "Priority"
//     FROM "tblContentKeyword" WHERE ( "fldAssociation" = ANY (ARRAY(SELECT "RecID" FROM
//     "tblKeyword" WHERE "fldKeyword" LIKE <prefix> ESCAPE '*')) ) AND <restrictions>
//     GROUP BY "fldAssociation") AS "counted" ON "counted"."fldAssociation" = "tblKeyword"."RecID"
VkDBSelect linksCountedWithin(const QString& text, const QList<Condition>& restrictions)
{
    const QString& keywordTable = tableNameOf<VkDBKeywordTable>();
    VkDBSelect keywords;
    keywords.resultOnlyCol(rowIdName()).getSource().table(keywordTable);
    appendBeginsWith(keywords.getCriteria(), text);
    VkDBSelect counted = countedLinks({associationColumn()});
    appendConditions(counted.getCriteria(), QList<Condition>{amongIdsOfEach({keywords}, associationColumn())}
                                                << restrictions);
    counted.groupBy(vkQuotedIdentifier(associationColumn()));
    VkDBCriteria on;
    on.equalCol(countedAlias(), associationColumn(), keywordTable, rowIdName());
    VkDBSelect select;
    select.resultOnlyCol(keywordColumn())
        .getSource()
        .table(keywordTable)
        .select(counted, VkDBSource::Join, countedAlias())
        .on(on);
    return select;
}

} // namespace

void VkCMSConnectorMgr::buildSearchCriteria(const QString& text, VkDBCriteria& criteria,
                                            const QStringList& categories, const QStringList& compatibilityBases,
                                            const QStringList& types)
{
    appendConditions(criteria, fileSearchConditions(text, categories, compatibilityBases, types));
}

QStringList VkCMSConnectorMgr::searchAutoComplete(const QStringList& terms, const QString& text,
                                                  const QStringList& categories,
                                                  const QStringList& compatibilityBases, const QStringList& types,
                                                  int limit)
{
    VkCMSConnectorMgr* mgr = vkCMSConnectorMgr;
    IVkObjectDatabase* db = mgr ? mgr->getObjectDatabase() : nullptr;
    // No keyword begins with text that no row can hold.
    if (!db || !vkIsStorableText(text))
        return QStringList();

    // Each link is tested against every input on its own: a list of ids would be searched
    // through for every link.
    const QList<Condition> restrictions = {inContent(categoryContent(categories), contentColumn()),
                                           inContent(compatibilityBaseContent(compatibilityBases), contentColumn()),
                                           inContent(typeContent(types), contentColumn()),
                                           keywordOrFileNameTermsCondition(terms, contentColumn())};
    const bool restricted = std::any_of(restrictions.cbegin(), restrictions.cend(),
                                        [](const Condition& condition) { return bool(condition); });
    VkDBSelect select = restricted ? linksCountedWithin(text, restrictions) : everyLinkCounted(text);
    // Equal counts by keyword, so that the host's list keeps its order from one call to the next.
    VkDBIndex order;
    order.parts << VkDBIndexPart(priorityAlias(), false) << VkDBIndexPart(keywordColumn(), true);
    select.orderBy(order);
    select.limit(limit, 0);

    QStringList proposals;
    for (const QVariant& keyword : db->selectSingleColumn(select))
        proposals << keyword.toString();
    return proposals;
}

void VkCMSConnectorMgr::addSearchForContentInstance(QStringList& terms, VkDBCriteria& criteria)
{
    QList<Condition> conditions;
    for (const QString& term : terms) {
        // A blank term names nothing, as a blank search text does.
        if (term.trimmed().isEmpty())
            continue;
        if (!vkIsStorableText(term)) {
            conditions = {nothingMatches(File::fldFilename::staticColumnName())};
            break;
        }
        const QString pattern = VkDBObjectBase::escapeSearchTerm(term);
        conditions << [pattern](VkDBCriteria& c) {
            c.likeVal(File::fldFilename::staticColumnName(), pattern, likeEscape);
        };
    }
    appendConditions(criteria, conditions);
}

// Hands its arguments on unchanged, as do the functions after it. The class qualifier is needed:
// without it the call would find this function again and recurse without end.
void VkCMSConnectorMgr::addTypesToCriteria(const QStringList& types, VkDBCriteria& criteria)
{
    VkDBObjectBase::addTypesToCriteria(types, criteria);
}

void VkCMSConnectorMgr::addPlatfromToCriteria(const QStringList& compatibilityBases, VkDBCriteria& criteria,
                                              const QString& column)
{
    VkDBObjectBase::addPlatfromToCriteria(compatibilityBases, criteria, column);
}

void VkCMSConnectorMgr::buildInternalSelect(const QString& text, VkDBSelect& select, const QStringList& categories,
                                            const QStringList& compatibilityBases, const QStringList& types,
                                            bool includeFileNames)
{
    VkDBObjectBase::buildInternalSelect(text, select, categories, compatibilityBases, types, includeFileNames);
}

void VkCMSConnectorMgr::addCategoryToCriteria(const QStringList& categories, VkDBCriteria& criteria,
                                              const QString& column)
{
    VkDBObjectBase::addCategoryToCriteria(categories, criteria, column);
}

void VkCMSConnectorMgr::addSearchTermToCriteria(VkDBCriteria& criteria, const QString& text, bool includeFileNames)
{
    VkDBObjectBase::addSearchTermToCriteria(criteria, text, includeFileNames);
}

void VkCMSConnectorMgr::addSearchTermForInstanceToCriteria(VkDBCriteria& criteria, const QString& text)
{
    VkDBObjectBase::addSearchTermForInstanceToCriteria(criteria, text);
}

// The pieces come back through the terms reference, as there is no return value.
void VkCMSConnectorMgr::breakSearchTermIntoList(const QString& text, QStringList& terms)
{
    VkDBObjectBase::breakSearchTermIntoList(text, terms);
}
