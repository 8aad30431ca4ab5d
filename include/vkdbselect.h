#ifndef VKDBSELECT_H
#define VKDBSELECT_H

#include "vkcmsexport.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class IVkDBObject;
class VkDBCriteria;
class VkDBSelect;

// One result column of a select. A raw column is an expression written without quotes.
struct VK_CMS_EXPORT VkDBColumnAlias
{
    VkDBColumnAlias();
    VkDBColumnAlias(const VkDBColumnAlias& other);
    VkDBColumnAlias& operator=(const VkDBColumnAlias& other);
    ~VkDBColumnAlias();

    QString tableName;
    QString columnName;
    QString alias;
    bool isRaw;
};

// One column of an index or of an ordering.
struct VK_CMS_EXPORT VkDBIndexPart
{
    VkDBIndexPart();
    VkDBIndexPart(const QString& columnName, bool ascending);

    QString tableName;
    QString columnName;
    bool ascending;
};

VK_CMS_EXPORT bool operator==(const VkDBIndexPart& left, const VkDBIndexPart& right);
VK_CMS_EXPORT bool operator!=(const VkDBIndexPart& left, const VkDBIndexPart& right);
VK_CMS_EXPORT uint qHash(const VkDBIndexPart& part, uint seed = 0);

// The columns of an index, or of an ordering of a select. For an expression index the
// first part's column text is the expression.
class VK_CMS_EXPORT VkDBIndex
{
public:
    VkDBIndex();
    VkDBIndex(const VkDBIndex& other);
    VkDBIndex& operator=(const VkDBIndex& other);
    ~VkDBIndex();

    QList<VkDBIndexPart> parts;
    QString name;
    bool isExpression;
};

// A column description; only the argument type of VkSqliteGenerator::alterTableAddColumn.
struct VK_CMS_EXPORT VkDBColumn
{
    VkDBColumn();
    VkDBColumn(const VkDBColumn& other);
    VkDBColumn& operator=(const VkDBColumn& other);
    ~VkDBColumn();

    QString columnName;
    QString columnType;
    int flags;
};

// Misuse of a select source: an ON condition without a join before it.
class VK_CMS_EXPORT VkDBSelectException : public std::logic_error
{
public:
    VkDBSelectException();
    explicit VkDBSelectException(const char* message);
    VkDBSelectException(const VkDBSelectException& other);
    VkDBSelectException& operator=(const VkDBSelectException& other);
    ~VkDBSelectException() override;
};

// Builds the FROM part of a select: tables, joins with their ON conditions, sub-selects.
// Table names are double-quoted; raw text enters only through selectExpression and
// valentinaHierchical.
class VK_CMS_EXPORT VkDBSource
{
public:
    // The text written in front of every source but the first. This enum and the next are
    // fixed to int, so that a code outside the list, which the builder refuses, is still a
    // value of the type rather than undefined behaviour.
    enum JoinOP : int {
        NoJoin = 0,
        Join = 1,
        LeftJoin = 2,
        OuterJoin = 3,
        LeftOuterJoin = 4,
        InnerJoin = 5,
        CrossJoin = 6
    };
    enum HierchicalOP : int { Ancestors = 0, Brothers = 1, Descendants = 2 };

    VkDBSource();
    VkDBSource(const VkDBSource& other);
    virtual VkDBSource& operator=(const VkDBSource& other);
    virtual ~VkDBSource();

    VkDBSource& table(const IVkDBObject* table, JoinOP op = NoJoin, const QString& alias = QString());
    VkDBSource& table(const QString& tableName, JoinOP op = NoJoin, const QString& alias = QString());
    VkDBSource& selectExpression(const QString& expression, JoinOP op = NoJoin,
                                 const QString& alias = QString());
    VkDBSource& select(const VkDBSelect& select, JoinOP op = NoJoin, const QString& alias = QString());
    // The hierarchy source of databases without recursive WITH clauses.
    VkDBSource& valentinaHierchical(HierchicalOP op, const QString& id, const QString& linkName,
                                    bool withRoots = false, JoinOP join = NoJoin,
                                    const QString& alias = QString());
    // The ON condition of the source just joined; throws VkDBSelectException when the
    // last source was not joined, or its ON was already given.
    VkDBSource& on(const VkDBCriteria& condition);

    QString create() const;

private:
    struct Private;
    // Whether a condition or select taken holds a value no row can hold (src/core/vkunknownvalue.h).
    friend bool vkHoldsUnknownValue(const VkDBSource& source);

    void addSource(JoinOP op, const QString& text, const QString& alias);

    std::unique_ptr<Private> d;
};

// A named common table expression in front of a select; recursive when it has a
// recursive query.
class VK_CMS_EXPORT VkDBWithClause
{
public:
    explicit VkDBWithClause(QString name = QString());
    VkDBWithClause(const VkDBWithClause& other);
    virtual ~VkDBWithClause();
    virtual VkDBWithClause& operator=(const VkDBWithClause& other);

    VkDBWithClause& setWithQueryName(QString name);
    VkDBWithClause& setQuery(const VkDBSelect& query);
    VkDBWithClause& setRecursiveQuery(const VkDBSelect& query, bool unionAll = false);
    VkDBSelect& getQuery();
    VkDBSelect& getRecursiveQuery();
    // A column name of the expression, written unquoted.
    VkDBWithClause& resultOnlyCol(const QString& name);

    // Empty while the name or the query is empty.
    QString create() const;

private:
    struct Private;
    friend bool vkHoldsUnknownValue(const VkDBWithClause& with);
    std::unique_ptr<Private> d;
};

// Builds the text of one SELECT statement. A select owns its WITH clause; copies are deep.
class VK_CMS_EXPORT VkDBSelect
{
public:
    VkDBSelect();
    VkDBSelect(const VkDBSelect& other);
    virtual VkDBSelect& operator=(const VkDBSelect& other);
    virtual ~VkDBSelect();

    VkDBSelect& distinct();
    VkDBSelect& all();
    VkDBSelect& resultCol(const QString& tableName, const QString& column,
                          const QString& alias = QString());
    VkDBSelect& resultCol(const IVkDBObject* table, const QString& column,
                          const QString& alias = QString());
    VkDBSelect& resultOnlyCol(const QString& column, bool isRaw = false,
                              const QString& alias = QString());
    // Without result columns the select writes "*".
    VkDBSelect& clearCols();

    QList<VkDBColumnAlias>& getResultColumns();
    VkDBSource& getSource();
    VkDBCriteria& getCriteria();

    VkDBSelect& fromStmt(const VkDBSource& source);
    VkDBSelect& whereStmt(const VkDBCriteria& condition);
    // The text is written raw; empty text removes the GROUP BY.
    VkDBSelect& groupBy(const QString& text);
    // An index without parts removes the ORDER BY.
    VkDBSelect& orderBy(const VkDBIndex& order);
    // A limit below 1 or an offset below 0 removes the LIMIT.
    VkDBSelect& limit(int limit, int offset = 0);

    // Created empty on first use.
    VkDBWithClause& getWith();
    VkDBSelect& withStmt(const VkDBWithClause& with);

    // "part,part": each part as "table"."column" ASC|DESC, the table prefix only when given.
    static QString buildColumnListFromIndex(const VkDBIndex& index);

    // The statement text, empty while the select has neither source nor result columns.
    // Throws VkDBCriteriaException when its condition is unfinished.
    QString create() const;

private:
    struct Private;
    friend bool vkHoldsUnknownValue(const VkDBSelect& select);
    std::unique_ptr<Private> d;
};

#endif // VKDBSELECT_H
