// The manager's search entry points: conditions over content files for the host's
// searches and keyword completion within a search.

#include "vkcmsconnectormgr.h"

#include "core/vksqlquoting.h"
#include "tables/vkdbcontentsearch.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbcontentinstancetable.h"
#include "vkdbcontentkeywordtable.h"
#include "vkdbcontenttable.h"
#include "vkdbcriteria.h"
#include "vkdbkeywordtable.h"
#include "vkdbselect.h"
#include "vkobjectdatabase.h"

using VkTreeTableSupport::rowIdName;
using VkTreeTableSupport::tableNameOf;
using namespace VkContentSearch;

namespace
{
typedef VkDBContentKeywordTable KeywordLink;
typedef VkDBContentInstanceTable File;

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

const QString& priorityAlias()
{
    static const QString alias = QStringLiteral("Priority");
    return alias;
}

// The conditions of buildSearchCriteria. When a text follows, the files of the content every
// input admits are read first, by their content ids, and the text is tested on them alone,
// each name by LIKE; without inputs, the first term is tested on every file, and the names
// that match it are better found once through the name index. A category subtree, whose size the
// planner cannot guess, goes as that list too, which reads a small subtree's files at once.
// Bases and types alone are an IN each: the planner estimates their literal ids from its
// statistics and hashes or reads the files by index as their number asks.
QList<Condition> fileSearchConditions(const QString& text, const QStringList& categories,
                                      const QStringList& compatibilityBases, const QStringList& types)
{
    const ContentIds inCategories = categoryContent(categories);
    const ContentIds ofBases = compatibilityBaseContent(compatibilityBases);
    const ContentIds ofTypes = typeContent(types);
    const Condition eachNameTested = fileTextCondition(text, FileNames::EachLike);
    if (!inCategories && !eachNameTested)
        return {inContent(ofBases, contentColumn()), inContent(ofTypes, contentColumn())};
    const Condition narrowed = amongIdsOfEach({inCategories, ofBases, ofTypes}, contentColumn());
    return {narrowed, narrowed ? eachNameTested : fileTextCondition(text, FileNames::FirstAmongMatches)};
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
    if (!db)
        return QStringList();

    const QString& keywords = tableNameOf<VkDBKeywordTable>();
    const QString& links = tableNameOf<KeywordLink>();
    VkDBSelect select;
    select.resultOnlyCol(keywordColumn())
        .resultOnlyCol(QStringLiteral("Count(%1)").arg(vkQuotedIdentifier(keywordColumn())), true,
                       priorityAlias());
    // The pattern without its leading "%": keywords that begin with the text.
    VkDBCriteria on;
    on.equalCol(links, KeywordLink::fldAssociation::staticColumnName(), keywords, rowIdName())
        .AND()
        .likeVal(keywordColumn(), VkDBObjectBase::escapeSearchTerm(text).mid(1), likeEscape);
    select.getSource().table(keywords).table(links, VkDBSource::Join).on(on);

    // Each link is tested against every input on its own: a list of ids would be searched
    // through for every link.
    VkDBCriteria condition;
    appendConditions(condition, {inContent(categoryContent(categories), contentColumn()),
                                 inContent(compatibilityBaseContent(compatibilityBases), contentColumn()),
                                 inContent(typeContent(types), contentColumn()),
                                 keywordOrFileNameTermsCondition(terms, contentColumn())});
    select.whereStmt(condition);
    // By the keyword's row id rather than its text: the text is unique, so the groups are
    // the same, and the server groups by a bigint without folding the case of every link's
    // keyword (the keyword column may still be selected, as the row id is its key).
    select.groupBy(vkQuotedIdentifier(keywords) + QLatin1Char('.') + vkQuotedIdentifier(rowIdName()));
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
        const QString pattern = VkDBObjectBase::escapeSearchTerm(term);
        conditions << [pattern](VkDBCriteria& c) {
            c.likeVal(File::fldFilename::staticColumnName(), pattern, likeEscape);
        };
    }
    appendConditions(criteria, conditions);
}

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

void VkCMSConnectorMgr::breakSearchTermIntoList(const QString& text, QStringList& terms)
{
    VkDBObjectBase::breakSearchTermIntoList(text, terms);
}
