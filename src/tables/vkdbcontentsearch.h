#ifndef VKDBCONTENTSEARCH_H
#define VKDBCONTENTSEARCH_H

#include "vkcmsexport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "vkdbselect.h"

#include <functional>
#include <optional>

class VkDBCriteria;

// What the content-search statics of VkDBObjectBase and the connector manager's search
// entry points assemble their conditions from. Each input is resolved first
// (categories and bases looked up, types matched, text broken into terms) and becomes a
// condition only when it names something, so that an unknown input never leaves a
// dangling AND behind nor narrows a search to nothing.
namespace VkContentSearch
{
// The escape character written after ESCAPE in every search pattern.
const char likeEscape = '*';

// The row ids of the bases the paths name and, for a base that is no filter, of the
// bases above it up to Root, which stands for everything and is left out; looked up on
// the manager's database.
QList<QVariant> compatibilityBaseIds(const QStringList& paths);
// The row ids of the registered types that are one of the requested ones or lie below it.
QList<QVariant> typeIds(const QStringList& types);

// Appends one parenthesised condition to a criteria that is ready for a term.
typedef std::function<void(VkDBCriteria&)> Condition;

// The content ids an input admits, as a select of one column; none when the input names
// nothing.
typedef std::optional<VkDBSelect> ContentIds;

// Content in any of the categories or their sub-categories, the subtree's ids asked of the
// database while the select is built.
ContentIds categoryContent(const QStringList& paths);
// Content linked to any of the bases or the bases above them (Root excepted).
ContentIds compatibilityBaseContent(const QStringList& paths);
// Content of any of the types or their sub-types.
ContentIds typeContent(const QStringList& types);

// Over rows whose `column` holds a content id: ( "<column>" IN (<content>) ); null for none.
Condition inContent(const ContentIds& content, const QString& column);
// Over rows whose `column` holds an id and is indexed: the ids that every one of the selects
// gives, as one list that the server makes before it reads a row, so that it reads only the
// rows of those ids, through the index, and tests the conditions after this one on them
// alone. Where one IN per select would be false for a row, this is false; where it would be
// unknown (a NULL id, or a NULL in a select), this may be false, which no WHERE tells apart.
// Null when no select is given.
Condition amongIdsOfEach(const QList<ContentIds>& selects, const QString& column);

// inContent of the categories' and of the bases' content.
Condition categoryCondition(const QStringList& paths, const QString& column);
Condition compatibilityBaseCondition(const QStringList& paths, const QString& column);
// Over content rows: content of any of the types or their sub-types; null when no
// registered type matches.
Condition typeCondition(const QStringList& types);
// Over content rows: every term matches a keyword, or a file name when asked; null for a
// text without terms, nothingMatches for one with a term no row can hold.
Condition contentTextCondition(const QString& text, bool includeFileNames);

// How the terms are matched against the name of each content file.
enum class FileNames {
    // The first term's among the names that match it, which the server finds once through
    // its index, and the later terms' by LIKE: the first term is tested on every file of the
    // catalogue, the later ones only on the files it left, whose names cost less to test
    // than finding every match.
    FirstAmongMatches,
    // Every term's by LIKE: for files that a condition before them narrowed down already.
    EachLike
};
// Over content-file rows: every term matches a keyword of the item or the file name;
// null for a text without terms, nothingMatches for one with a term no row can hold.
Condition fileTextCondition(const QString& text, FileNames names);
// Over rows whose `column` holds a content id: content with a keyword like the pattern or
// with a file named like it.
Condition keywordOrFileNameCondition(const QString& pattern, const QString& column);
// Over rows whose `column` holds a content id: content that every term finds by a keyword or
// by a file name (one keywordOrFileNameCondition per term while there are few); blank terms
// name nothing and are left out; null when no term is left, nothingMatches when a term left
// is one no row can hold.
Condition keywordOrFileNameTermsCondition(const QStringList& terms, const QString& column);

// Whether a row can hold every one of the terms. A term that none can finds nothing, and with
// it any text of terms that must each find a row.
bool allStorable(const QStringList& terms);
// ( "<column>" = NULL ): what such a text admits, which is no row, negated or not.
Condition nothingMatches(const QString& column);

// Appends the conditions that are not null, joined by AND. The first is joined with AND
// to a condition the criteria already holds; a finished condition is enclosed first, so
// that an OR in it cannot take the search into one of its branches.
void appendConditions(VkDBCriteria& criteria, const QList<Condition>& conditions);

// The registered type names that are one of the requested ones or lie below it ("A"
// takes "A" and "A/B", never "AB"), compared with case, in registry order. Exported for
// the tests only.
VK_CMS_EXPORT QStringList matchingTypeNames(const QStringList& requested, const QStringList& registered);
} // namespace VkContentSearch

#endif // VKDBCONTENTSEARCH_H
