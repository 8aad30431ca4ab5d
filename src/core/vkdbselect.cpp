#include "vkdbselect.h"

#include "core/vkunknownvalue.h"
#include "vkdbcriteria.h"
#include "vkdbobjectbase.h"
#include "vksqlquoting.h"

namespace
{
QString quoted(const QString& identifier)
{
    return vkQuotedIdentifier(identifier);
}

// Each separator brings its own surrounding spaces, because addSource() appends it straight
// between two source texts.
QString joinSeparator(VkDBSource::JoinOP op)
{
    switch (op) {
    case VkDBSource::NoJoin:
        return QStringLiteral(" , ");
    case VkDBSource::LeftJoin:
        return QStringLiteral(" LEFT JOIN ");
    case VkDBSource::OuterJoin:
        return QStringLiteral(" OUTER JOIN ");
    case VkDBSource::LeftOuterJoin:
        return QStringLiteral(" LEFT OUTER JOIN ");
    case VkDBSource::InnerJoin:
        return QStringLiteral(" INNER JOIN ");
    case VkDBSource::CrossJoin:
        return QStringLiteral(" CROSS JOIN ");
    case VkDBSource::Join:
        break;
    }
    // Values outside the enum join as a plain JOIN.
    return QStringLiteral(" JOIN ");
}

QString hierarchyWord(VkDBSource::HierchicalOP op)
{
    switch (op) {
    case VkDBSource::Ancestors:
        return QStringLiteral("ANCESTORS");
    case VkDBSource::Brothers:
        return QStringLiteral("BROTHERS");
    case VkDBSource::Descendants:
        return QStringLiteral("DESCENDANTS");
    }
    return QString();
}

// Table t, column c and alias a give "t"."c" AS "a". A raw column is written unquoted, so an
// expression such as COUNT(*) survives, but its table prefix and alias are still quoted.
QString resultColumnText(const VkDBColumnAlias& column)
{
    QString text;
    if (!column.tableName.isEmpty())
        text += quoted(column.tableName) + QLatin1Char('.');
    text += column.isRaw ? column.columnName : quoted(column.columnName);
    if (!column.alias.isEmpty())
        text += QLatin1String(" AS ") + quoted(column.alias);
    return text;
}

// The direction is written out even for the default: column c of table t, ascending, gives "t"."c"
// ASC.
QString indexPartText(const VkDBIndexPart& part)
{
    QString text;
    if (!part.tableName.isEmpty())
        text += quoted(part.tableName) + QLatin1Char('.');
    return text + quoted(part.columnName)
        + (part.ascending ? QLatin1String(" ASC") : QLatin1String(" DESC"));
}
} // namespace

// ---- schema records -------------------------------------------------------------------

VkDBColumnAlias::VkDBColumnAlias() : isRaw(false) {}
VkDBColumnAlias::VkDBColumnAlias(const VkDBColumnAlias& other) = default;
VkDBColumnAlias& VkDBColumnAlias::operator=(const VkDBColumnAlias& other) = default;
VkDBColumnAlias::~VkDBColumnAlias() = default;

VkDBIndexPart::VkDBIndexPart() : ascending(true) {}

VkDBIndexPart::VkDBIndexPart(const QString& columnName, bool ascending)
    : columnName(columnName), ascending(ascending)
{
}

bool operator==(const VkDBIndexPart& left, const VkDBIndexPart& right)
{
    return left.tableName == right.tableName && left.columnName == right.columnName
        && left.ascending == right.ascending;
}

bool operator!=(const VkDBIndexPart& left, const VkDBIndexPart& right)
{
    return !(left == right);
}

// Must use no field that operator== ignores, or equal parts could hash differently. The names are
// joined without a separator, so "ab" with "c" and "a" with "bc" collide; operator== still tells
// them apart.
uint qHash(const VkDBIndexPart& part, uint seed)
{
    return qHash(part.tableName + part.columnName
                     + (part.ascending ? QLatin1Char('t') : QLatin1Char('f')),
                 seed);
}

VkDBIndex::VkDBIndex() : isExpression(false) {}
VkDBIndex::VkDBIndex(const VkDBIndex& other) = default;
VkDBIndex& VkDBIndex::operator=(const VkDBIndex& other) = default;
VkDBIndex::~VkDBIndex() = default;

VkDBColumn::VkDBColumn() : flags(0) {}
VkDBColumn::VkDBColumn(const VkDBColumn& other) = default;
VkDBColumn& VkDBColumn::operator=(const VkDBColumn& other) = default;
VkDBColumn::~VkDBColumn() = default;

VkDBSelectException::VkDBSelectException() : std::logic_error("Invalid Select.") {}
VkDBSelectException::VkDBSelectException(const char* message) : std::logic_error(message) {}
VkDBSelectException::VkDBSelectException(const VkDBSelectException& other) = default;
VkDBSelectException& VkDBSelectException::operator=(const VkDBSelectException& other) = default;
VkDBSelectException::~VkDBSelectException() = default;

// ---- VkDBSource -----------------------------------------------------------------------

struct VkDBSource::Private
{
    QString text;
    // Set by a joining separator, cleared by its ON.
    bool joinPending = false;
    // Set once an ON condition or a select taken holds a value no row can hold.
    bool unknown = false;
};

bool vkHoldsUnknownValue(const VkDBSource& source)
{
    return source.d->unknown;
}

VkDBSource::VkDBSource() : d(std::make_unique<Private>()) {}

// The pending join is copied with the text, so on() can complete in the copy a join that was
// opened in the original.
VkDBSource::VkDBSource(const VkDBSource& other) : d(std::make_unique<Private>(*other.d)) {}

VkDBSource& VkDBSource::operator=(const VkDBSource& other)
{
    *d = *other.d;
    return *this;
}

VkDBSource::~VkDBSource() = default;

// The common path of all methods that add a source. The text must arrive ready for SQL, while the
// alias is quoted here. Adding "a", then "b" with LeftJoin and alias x, gives "a" LEFT JOIN "b" AS
// "x".
void VkDBSource::addSource(JoinOP op, const QString& text, const QString& alias)
{
    // The first source takes no separator and opens no join, whatever its operator.
    if (!d->text.isEmpty()) {
        d->text += joinSeparator(op);
        // A comma takes no ON, so NoJoin does not set the flag; every other operator does,
        // CrossJoin included.
        if (op != NoJoin)
            d->joinPending = true;
    }
    d->text += text;
    if (!alias.isEmpty())
        d->text += QLatin1String(" AS ") + quoted(alias);
}

// The table is dereferenced without a check, so it must not be null. Only its name is used, and
// the pointer is not kept.
VkDBSource& VkDBSource::table(const IVkDBObject* table, JoinOP op, const QString& alias)
{
    addSource(op, quoted(table->getTableName()), alias);
    return *this;
}

VkDBSource& VkDBSource::table(const QString& tableName, JoinOP op, const QString& alias)
{
    addSource(op, quoted(tableName), alias);
    return *this;
}

// The expression is inserted as given, so it must bring any quotes and parentheses it needs.
VkDBSource& VkDBSource::selectExpression(const QString& expression, JoinOP op, const QString& alias)
{
    addSource(op, expression, alias);
    return *this;
}

VkDBSource& VkDBSource::select(const VkDBSelect& select, JoinOP op, const QString& alias)
{
    addSource(op, QLatin1Char('(') + select.create() + QLatin1Char(')'), alias);
    d->unknown = d->unknown || vkHoldsUnknownValue(select);
    return *this;
}

// The operands id and linkName are inserted unquoted: Ancestors with id 5, link l and roots gives
// (ANCESTORS OF 5 USING l WITH Roots). The four-argument arg() replaces all markers in one pass,
// so a "%1" inside an operand stays as it is.
VkDBSource& VkDBSource::valentinaHierchical(HierchicalOP op, const QString& id, const QString& linkName,
                                            bool withRoots, JoinOP join, const QString& alias)
{
    // Without roots the empty fourth word leaves a space before the closing parenthesis.
    const QString text = QStringLiteral("(%1 OF %2 USING %3 %4)")
                             .arg(hierarchyWord(op), id, linkName,
                                  withRoots ? QStringLiteral("WITH Roots") : QString());
    addSource(join, text, alias);
    return *this;
}

VkDBSource& VkDBSource::on(const VkDBCriteria& condition)
{
    if (!d->joinPending)
        throw VkDBSelectException("On requires a join operator");
    const QString conditionText = condition.create();
    d->joinPending = false;
    d->text += QLatin1String(" ON ") + conditionText;
    d->unknown = d->unknown || vkHoldsUnknownValue(condition);
    return *this;
}

QString VkDBSource::create() const
{
    return d->text;
}

// ---- VkDBWithClause and VkDBSelect records ---------------------------------------------

struct VkDBWithClause::Private
{
    QString name;
    VkDBSelect query;
    // Optional: as soon as this select renders any text, the whole clause becomes recursive.
    VkDBSelect recursiveQuery;
    // Names for the clause header, written as given, without quoting.
    QStringList columns;
    bool unionAll = false;
};

struct VkDBSelect::Private
{
    Private() = default;
    // Written by hand because a unique_ptr cannot be copied; the WITH clause is cloned instead. A
    // new member must be added to this list too, or copies will silently lose its value.
    Private(const Private& other)
        : distinct(other.distinct),
          source(other.source),
          criteria(other.criteria),
          columns(other.columns),
          with(other.with ? std::make_unique<VkDBWithClause>(*other.with) : nullptr),
          orderBy(other.orderBy),
          groupBy(other.groupBy),
          limit(other.limit)
    {
    }
    // Assignment in VkDBSelect replaces the whole Private with a fresh copy and never assigns in
    // place.
    Private& operator=(const Private&) = delete;

    bool distinct = false;
    VkDBSource source;
    VkDBCriteria criteria;
    QList<VkDBColumnAlias> columns;
    // Null until getWith() or withStmt() fills it. A clause contains two selects, so creating one
    // for every select would recurse without end.
    std::unique_ptr<VkDBWithClause> with;
    // This and the next two fields hold finished clause text with a leading space, or nothing, so
    // create() can append them unchecked.
    QString orderBy;
    QString groupBy;
    QString limit;
};

bool vkHoldsUnknownValue(const VkDBWithClause& with)
{
    return vkHoldsUnknownValue(with.d->query) || vkHoldsUnknownValue(with.d->recursiveQuery);
}

bool vkHoldsUnknownValue(const VkDBSelect& select)
{
    return vkHoldsUnknownValue(select.d->criteria) || vkHoldsUnknownValue(select.d->source)
           || (select.d->with && vkHoldsUnknownValue(*select.d->with));
}

// ---- VkDBWithClause -------------------------------------------------------------------

VkDBWithClause::VkDBWithClause(QString name) : d(std::make_unique<Private>())
{
    d->name = std::move(name);
}

VkDBWithClause::VkDBWithClause(const VkDBWithClause& other) : d(std::make_unique<Private>(*other.d)) {}

VkDBWithClause::~VkDBWithClause() = default;

VkDBWithClause& VkDBWithClause::operator=(const VkDBWithClause& other)
{
    // Copy first: the source may live inside this clause's own queries.
    d = std::make_unique<Private>(*other.d);
    return *this;
}

VkDBWithClause& VkDBWithClause::setWithQueryName(QString name)
{
    d->name = std::move(name);
    return *this;
}

VkDBWithClause& VkDBWithClause::setQuery(const VkDBSelect& query)
{
    d->query = query;
    return *this;
}

VkDBWithClause& VkDBWithClause::setRecursiveQuery(const VkDBSelect& query, bool unionAll)
{
    d->recursiveQuery = query;
    d->unionAll = unionAll;
    return *this;
}

// The reference lasts until this clause is assigned to or destroyed, because assignment replaces
// the Private that holds the query.
VkDBSelect& VkDBWithClause::getQuery()
{
    return d->query;
}

// A query filled in through this reference is combined with UNION DISTINCT unless
// setRecursiveQuery() has asked for UNION ALL.
VkDBSelect& VkDBWithClause::getRecursiveQuery()
{
    return d->recursiveQuery;
}

VkDBWithClause& VkDBWithClause::resultOnlyCol(const QString& name)
{
    d->columns.append(name);
    return *this;
}

// Yields nothing without a name or a main query, and the select then starts directly with SELECT.
// Name c, main query q and recursive query r give WITH RECURSIVE "c" AS ( q UNION DISTINCT r ),
// spread over several lines.
QString VkDBWithClause::create() const
{
    if (d->name.isEmpty())
        return QString();
    const QString queryText = d->query.create();
    if (queryText.isEmpty())
        return QString();
    const QString recursiveText = d->recursiveQuery.create();

    QString text = QStringLiteral("WITH ");
    if (!recursiveText.isEmpty())
        text += QLatin1String("RECURSIVE ");
    text += quoted(d->name);
    if (!d->columns.isEmpty())
        text += QLatin1Char('(') + d->columns.join(QLatin1Char(',')) + QLatin1Char(')');
    text += QLatin1String(" AS (\n\t") + queryText + QLatin1Char('\n');
    if (!recursiveText.isEmpty()) {
        text += d->unionAll ? QLatin1String("\tUNION ALL\n\t") : QLatin1String("\tUNION DISTINCT\n\t");
        text += recursiveText + QLatin1Char('\n');
    }
    // The final line break separates the clause from the SELECT that follows it.
    return text + QLatin1String(")\n");
}

// ---- VkDBSelect -----------------------------------------------------------------------

VkDBSelect::VkDBSelect() : d(std::make_unique<Private>()) {}

VkDBSelect::VkDBSelect(const VkDBSelect& other) : d(std::make_unique<Private>(*other.d)) {}

VkDBSelect& VkDBSelect::operator=(const VkDBSelect& other)
{
    // Copy first: the source may live inside this select's own WITH clause.
    d = std::make_unique<Private>(*other.d);
    return *this;
}

VkDBSelect::~VkDBSelect() = default;

VkDBSelect& VkDBSelect::distinct()
{
    d->distinct = true;
    return *this;
}

VkDBSelect& VkDBSelect::all()
{
    d->distinct = false;
    return *this;
}

// An empty table name or alias is allowed and drops that piece from the output. Repeated columns
// are kept.
VkDBSelect& VkDBSelect::resultCol(const QString& tableName, const QString& column, const QString& alias)
{
    VkDBColumnAlias result;
    result.tableName = tableName;
    result.columnName = column;
    result.alias = alias;
    d->columns.append(result);
    return *this;
}

VkDBSelect& VkDBSelect::resultCol(const IVkDBObject* table, const QString& column, const QString& alias)
{
    return resultCol(table->getTableName(), column, alias);
}

VkDBSelect& VkDBSelect::resultOnlyCol(const QString& column, bool isRaw, const QString& alias)
{
    VkDBColumnAlias result;
    result.columnName = column;
    result.alias = alias;
    result.isRaw = isRaw;
    d->columns.append(result);
    return *this;
}

// With no columns left, create() selects * as long as there is a source.
VkDBSelect& VkDBSelect::clearCols()
{
    d->columns.clear();
    return *this;
}

// Gives access to the live list: edits made through it show in the next create().
QList<VkDBColumnAlias>& VkDBSelect::getResultColumns()
{
    return d->columns;
}

VkDBSource& VkDBSelect::getSource()
{
    return d->source;
}

VkDBCriteria& VkDBSelect::getCriteria()
{
    return d->criteria;
}

VkDBSelect& VkDBSelect::fromStmt(const VkDBSource& source)
{
    d->source = source;
    return *this;
}

VkDBSelect& VkDBSelect::whereStmt(const VkDBCriteria& condition)
{
    d->criteria = condition;
    return *this;
}

// The text is inserted as given and replaces an earlier grouping; empty text removes it.
VkDBSelect& VkDBSelect::groupBy(const QString& text)
{
    d->groupBy = text.isEmpty() ? QString() : QLatin1String(" GROUP BY ") + text;
    return *this;
}

// Replaces the earlier order instead of extending it, and an index without parts removes it. The
// text is built now, so later changes to the index have no effect.
VkDBSelect& VkDBSelect::orderBy(const VkDBIndex& order)
{
    d->orderBy = order.parts.isEmpty() ? QString()
                                       : QLatin1String(" ORDER BY ") + buildColumnListFromIndex(order);
    return *this;
}

// A limit below 1 or a negative offset removes the clause, so limit 0 means no limit, not zero
// rows. The values 10 and 20 give LIMIT 10 OFFSET 20.
VkDBSelect& VkDBSelect::limit(int limit, int offset)
{
    d->limit = (limit < 1 || offset < 0) ? QString()
                                         : QStringLiteral(" LIMIT %1 OFFSET %2").arg(limit).arg(offset);
    return *this;
}

// Creates the clause on first use. Its main query starts empty and so renders as nothing, which
// means that asking for the clause does not alter the statement by itself.
VkDBWithClause& VkDBSelect::getWith()
{
    if (!d->with)
        d->with = std::make_unique<VkDBWithClause>();
    return *d->with;
}

VkDBSelect& VkDBSelect::withStmt(const VkDBWithClause& with)
{
    // Copy first: the given clause may be this select's own, or live inside it.
    auto copy = std::make_unique<VkDBWithClause>(with);
    d->with = std::move(copy);
    return *this;
}

// Also supplies the column list for VkSqliteGenerator::createIndex(). Parts a ascending and b
// descending give "a" ASC,"b" DESC.
QString VkDBSelect::buildColumnListFromIndex(const VkDBIndex& index)
{
    QStringList parts;
    for (const VkDBIndexPart& part : index.parts)
        parts.append(indexPartText(part));
    return parts.join(QLatin1Char(','));
}

// Writes the clauses in SQL order, whatever order the setters were called in. Source t, column c
// and limit(5, 0) give SELECT "c" FROM "t" LIMIT 5 OFFSET 0.
QString VkDBSelect::create() const
{
    // A select with neither source nor columns counts as unset and yields nothing, which a WITH
    // clause relies on to detect a missing query. Columns alone are enough, as in SELECT 1.
    const QString sourceText = d->source.create();
    if (sourceText.isEmpty() && d->columns.isEmpty())
        return QString();

    QString text = QStringLiteral("SELECT ");
    if (d->distinct)
        text += QLatin1String("DISTINCT ");
    if (d->columns.isEmpty()) {
        text += QLatin1Char('*');
    } else {
        QStringList columns;
        for (const VkDBColumnAlias& column : d->columns)
            columns.append(resultColumnText(column));
        text += columns.join(QLatin1Char(','));
    }
    if (d->with)
        text.prepend(d->with->create());
    if (!sourceText.isEmpty())
        text += QLatin1String(" FROM ") + sourceText;
    const QString conditionText = d->criteria.create();
    if (!conditionText.isEmpty())
        text += QLatin1String(" WHERE ") + conditionText;
    return text + d->groupBy + d->orderBy + d->limit;
}
