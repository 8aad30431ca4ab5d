#include "vkdbcriteria.h"

#include "core/vkstorabletext.h"
#include "core/vkunknownvalue.h"
#include "vkdbselect.h"
#include "vksqlitegenerator.h"
#include "vksqlquoting.h"

namespace
{
QString quoted(const QString& identifier)
{
    return vkQuotedIdentifier(identifier);
}

// Table and column are quoted separately, because quoting "table.column" as a whole would name one
// identifier with a dot in it.
QString quoted(const QString& table, const QString& column)
{
    return quoted(table) + QLatin1Char('.') + quoted(column);
}

// The escape character goes through the literal helper, so even a quote character
// gives a well-formed literal ("'*'" for the usual asterisk).
QString escapeClause(char escape)
{
    return QStringLiteral(" ESCAPE ")
        + VkSqliteGenerator::getEscapedString(QString(QChar::fromLatin1(escape)));
}

const QString& nullLiteral()
{
    static const QString text = QStringLiteral("NULL");
    return text;
}

// Whether a literal holds text no row can hold and compares as unknown. A NUL is left in: it
// cuts the statement short inside the literal, so the server refuses the statement whole.
bool comparesUnknown(const QString& literal)
{
    return !vkIsStorableText(literal) && !vkHoldsNul(literal);
}

// A term over a select that holds a value compared as unknown. The select answers only the
// rows it admits whatever that value is, so the term is true where it is true and unknown
// elsewhere (IN), or never true (NOT IN): under a NOT neither takes in a row that the value
// might have kept out.
QString overUnknown(const QString& term, bool negated)
{
    return QLatin1String("( ") + term + (negated ? QLatin1String(" AND NULL )") : QLatin1String(" OR NULL )"));
}
} // namespace

VkDBCriteriaException::VkDBCriteriaException() : std::logic_error("Invalid Criteria.") {}

// std::logic_error keeps its own copy of the message, so the pointer need not stay valid after the
// call.
VkDBCriteriaException::VkDBCriteriaException(const char* message) : std::logic_error(message) {}

VkDBCriteriaException::VkDBCriteriaException(const VkDBCriteriaException& other) = default;

VkDBCriteriaException& VkDBCriteriaException::operator=(const VkDBCriteriaException& other) = default;

VkDBCriteriaException::~VkDBCriteriaException() = default;

struct VkDBCriteria::Private
{
    QString text;
    // Set while the text ends with a finished term (or is empty), clear after a connective.
    bool complete = true;
    bool justOpened = false;
    int depth = 0;
    // Set once a value no row can hold was written, here or in a select taken.
    bool unknown = false;

    // Text no row can hold (an unpaired surrogate, which would arrive as "?") is written as
    // NULL: every comparison with it is unknown, negated too, so it finds, deletes and
    // updates no row that the text might not have named.
    QString literal(const QVariant& value)
    {
        const QString text = getStringVal(value, false);
        if (!comparesUnknown(text))
            return text;
        unknown = true;
        return nullLiteral();
    }

    // The list part of IN: " 1, 2 )" after the opening parenthesis, " )" for an empty list.
    QString valueList(const QList<QVariant>& values)
    {
        QString list;
        for (int i = 0; i < values.size(); ++i)
            list += (i == 0 ? QStringLiteral(" ") : QStringLiteral(", ")) + literal(values.at(i));
        return list + QStringLiteral(" )");
    }

    // "<column> IN (<select>)" (or NOT IN), kept true only where it holds whatever a value
    // the select compares as unknown is.
    QString inSelect(const QString& column, const VkDBSelect& select, bool negated)
    {
        const QString term = column + (negated ? QLatin1String(" NOT IN (") : QLatin1String(" IN ("))
                             + select.create() + QLatin1Char(')');
        if (!vkHoldsUnknownValue(select))
            return term;
        unknown = true;
        return overUnknown(term, negated);
    }
};

bool vkHoldsUnknownValue(const VkDBCriteria& criteria)
{
    return criteria.d->unknown;
}

void vkAppendUnknownTerm(VkDBCriteria& criteria, const QString& column)
{
    criteria.appendTerm(quoted(column) + QLatin1String(" = ") + nullLiteral());
    criteria.d->unknown = true;
}

VkDBCriteria::VkDBCriteria() : d(std::make_unique<Private>()) {}

// Copies the state, not the pointer, so a copy can be extended without changing the criteria it
// came from.
VkDBCriteria::VkDBCriteria(const VkDBCriteria& other) : d(std::make_unique<Private>(*other.d)) {}

// Assigns into the existing state. Both constructors allocate one, so d is not null here.
VkDBCriteria& VkDBCriteria::operator=(const VkDBCriteria& other)
{
    *d = *other.d;
    return *this;
}

// Defined here because std::unique_ptr can delete Private only where its full definition is known.
VkDBCriteria::~VkDBCriteria() = default;

QString VkDBCriteria::getStringVal(const QVariant& value, bool noCase)
{
    return VkSqliteGenerator::getStringValue(value, noCase);
}

// Gate for the start of a new term. A new criteria passes because its text is empty, and one that
// ends in a connective passes because complete is false. Two comparisons in a row without AND or
// OR throw at the second one, with the message of that comparison.
void VkDBCriteria::varifyComplete(const char* message)
{
    // Inside parentheses nothing is refused: only a finished top-level term blocks the next.
    if (d->complete && !d->text.isEmpty() && d->depth == 0)
        throw VkDBCriteriaException(message);
    d->complete = true;
}

// True only when there is a finished term to connect to: not on empty text, not after a connective
// or NOT, and not right after an opening parenthesis.
bool VkDBCriteria::connectiveAllowed() const
{
    return d->complete && !d->text.isEmpty() && !d->justOpened;
}

// Appends without checking anything itself; where a term can be refused, varifyComplete has run
// before. Clearing justOpened is what permits an AND after the first term inside parentheses.
void VkDBCriteria::appendTerm(const QString& text)
{
    d->text += text;
    d->complete = true;
    d->justOpened = false;
}

void VkDBCriteria::addOperation(const QString& leftColumn, const char* op, const QString& rightColumn)
{
    appendTerm(quoted(leftColumn) + QLatin1String(op) + quoted(rightColumn));
}

void VkDBCriteria::addOperation(const QString& leftTable, const QString& leftColumn, const char* op,
                                const QString& rightTable, const QString& rightColumn)
{
    appendTerm(quoted(leftTable, leftColumn) + QLatin1String(op) + quoted(rightTable, rightColumn));
}

void VkDBCriteria::addOperationValue(const QString& column, const char* op, const QVariant& value)
{
    appendTerm(quoted(column) + QLatin1String(op) + d->literal(value));
}

void VkDBCriteria::addOperationValue(const QString& table, const QString& column, const char* op,
                                     const QVariant& value)
{
    appendTerm(quoted(table, column) + QLatin1String(op) + d->literal(value));
}

void VkDBCriteria::addOperationValueRaw(const QString& column, const char* op, const QVariant& value)
{
    appendTerm(column + QLatin1String(op) + d->literal(value));
}

// The comparison families share one shape: a refusal message, an operator and the
// four argument forms. COMPARISON(equal, " = ", "equal invalid") defines equalVal (two
// forms) and equalCol (two forms).
#define VKDB_COMPARISON(name, op, message)                                                         \
    VkDBCriteria& VkDBCriteria::name##Val(const QString& column, const QVariant& value)             \
    {                                                                                               \
        varifyComplete(message);                                                                    \
        addOperationValue(column, op, value);                                                       \
        return *this;                                                                               \
    }                                                                                               \
    VkDBCriteria& VkDBCriteria::name##Val(const QString& table, const QString& column,              \
                                          const QVariant& value)                                    \
    {                                                                                               \
        varifyComplete(message);                                                                    \
        addOperationValue(table, column, op, value);                                                \
        return *this;                                                                               \
    }                                                                                               \
    VkDBCriteria& VkDBCriteria::name##Col(const QString& leftColumn, const QString& rightColumn)    \
    {                                                                                               \
        varifyComplete(message);                                                                    \
        addOperation(leftColumn, op, rightColumn);                                                  \
        return *this;                                                                               \
    }                                                                                               \
    VkDBCriteria& VkDBCriteria::name##Col(const QString& leftTable, const QString& leftColumn,      \
                                          const QString& rightTable, const QString& rightColumn)    \
    {                                                                                               \
        varifyComplete(message);                                                                    \
        addOperation(leftTable, leftColumn, op, rightTable, rightColumn);                           \
        return *this;                                                                               \
    }

// Each line defines four methods, for instance lessThanVal and lessThanCol, both with and without
// table names. The operators carry their own spaces because the parts are joined without any.
VKDB_COMPARISON(equal, " = ", "equal invalid")
VKDB_COMPARISON(notEqual, " <> ", "notEqual invalid")
VKDB_COMPARISON(greaterThan, " > ", "greaterThan invalid")
VKDB_COMPARISON(greaterThanEqual, " >= ", "greaterThanEqual invalid")
VKDB_COMPARISON(lessThan, " < ", "lessThan invalid")
VKDB_COMPARISON(lessThanEqual, " <= ", "lessThanEqual invalid")

#undef VKDB_COMPARISON

VkDBCriteria& VkDBCriteria::equalValStr(const QString& column, const QString& text)
{
    // The right side is inserted as it stands, so the caller must pass finished SQL, such as a
    // literal that already has its quotes.
    varifyComplete("equal invalid");
    appendTerm(quoted(column) + QLatin1String(" = ") + text);
    return *this;
}

VkDBCriteria& VkDBCriteria::equalValStr(const QString& table, const QString& column, const QString& text)
{
    varifyComplete("equal invalid");
    appendTerm(quoted(table, column) + QLatin1String(" = ") + text);
    return *this;
}

VkDBCriteria& VkDBCriteria::equalValRaw(const QString& column, const QVariant& value)
{
    varifyComplete("equal invalid");
    addOperationValueRaw(column, " = ", value);
    return *this;
}

// Neither side is quoted or converted here: both must already be valid SQL.
VkDBCriteria& VkDBCriteria::equalColRaw(const QString& column, const QString& expression)
{
    varifyComplete("equal invalid");
    appendTerm(column + QLatin1String(" = ") + expression);
    return *this;
}

VkDBCriteria& VkDBCriteria::likeVal(const QString& column, const QVariant& value, char escape)
{
    varifyComplete("like invalid");
    appendTerm(quoted(column) + QLatin1String(" LIKE ") + d->literal(value) + escapeClause(escape));
    return *this;
}

VkDBCriteria& VkDBCriteria::notLikeVal(const QString& column, const QVariant& value, char escape)
{
    varifyComplete("not like invalid");
    appendTerm(quoted(column) + QLatin1String(" NOT LIKE ") + d->literal(value) + escapeClause(escape));
    return *this;
}

// The pattern is read from the right column in each row, so the escape character applies to the
// patterns stored there.
VkDBCriteria& VkDBCriteria::likeCol(const QString& leftColumn, const QString& rightColumn, char escape)
{
    varifyComplete("like invalid");
    appendTerm(quoted(leftColumn) + QLatin1String(" LIKE ") + quoted(rightColumn)
               + escapeClause(escape));
    return *this;
}

VkDBCriteria& VkDBCriteria::notLikeCol(const QString& leftColumn, const QString& rightColumn,
                                       char escape)
{
    varifyComplete("not like invalid");
    appendTerm(quoted(leftColumn) + QLatin1String(" NOT LIKE ") + quoted(rightColumn)
               + escapeClause(escape));
    return *this;
}

VkDBCriteria& VkDBCriteria::inStmt(const QString& column, const VkDBSelect& select)
{
    appendTerm(d->inSelect(quoted(column), select, false));
    return *this;
}

VkDBCriteria& VkDBCriteria::inStmt(const QString& table, const QString& column, const VkDBSelect& select)
{
    appendTerm(d->inSelect(quoted(table, column), select, false));
    return *this;
}

VkDBCriteria& VkDBCriteria::inStmt(const QStringList& columns, const VkDBSelect& select)
{
    QStringList names;
    for (const QString& column : columns)
        names << quoted(column);
    appendTerm(
        d->inSelect(QLatin1String("( ") + names.join(QLatin1String(", ")) + QLatin1String(" )"), select, false));
    return *this;
}

VkDBCriteria& VkDBCriteria::inStmt(const QString& column, const QList<QVariant>& values)
{
    appendTerm(quoted(column) + QLatin1String(" IN (") + d->valueList(values));
    return *this;
}

VkDBCriteria& VkDBCriteria::inStmt(const QString& table, const QString& column,
                                   const QList<QVariant>& values)
{
    appendTerm(quoted(table, column) + QLatin1String(" IN (") + d->valueList(values));
    return *this;
}

VkDBCriteria& VkDBCriteria::notInStmt(const QString& column, const VkDBSelect& select)
{
    appendTerm(d->inSelect(quoted(column), select, true));
    return *this;
}

VkDBCriteria& VkDBCriteria::notInStmt(const QString& column, const QList<QVariant>& values)
{
    appendTerm(quoted(column) + QLatin1String(" NOT IN (") + d->valueList(values));
    return *this;
}

// Null tests need a form of their own because in SQL a comparison with NULL by = or <> is never
// true.
VkDBCriteria& VkDBCriteria::ISNULL(const QString& table, const QString& column)
{
    appendTerm(quoted(table, column) + QLatin1String(" IS NULL"));
    return *this;
}

VkDBCriteria& VkDBCriteria::ISNOTNULL(const QString& table, const QString& column)
{
    appendTerm(quoted(table, column) + QLatin1String(" IS NOT NULL"));
    return *this;
}

// Clearing complete has two effects: the next term gets through varifyComplete, and create()
// refuses a text that ends in a connective.
VkDBCriteria& VkDBCriteria::AND()
{
    if (!connectiveAllowed())
        throw VkDBCriteriaException("AND called incorrectly.");
    d->text += QLatin1String(" AND ");
    d->complete = false;
    d->justOpened = false;
    return *this;
}

VkDBCriteria& VkDBCriteria::OR()
{
    if (!connectiveAllowed())
        throw VkDBCriteriaException("OR called incorrectly.");
    d->text += QLatin1String(" OR ");
    d->complete = false;
    d->justOpened = false;
    return *this;
}

// Lets a caller add terms in a loop without tracking which is the first. It adds nothing on empty
// text, after an opening parenthesis or after another connective, and " AND " after a finished
// term.
VkDBCriteria& VkDBCriteria::ANDifNeeded()
{
    return connectiveAllowed() ? AND() : *this;
}

VkDBCriteria& VkDBCriteria::ORifNeeded()
{
    return connectiveAllowed() ? OR() : *this;
}

// Accepted on a new criteria or right after a finished term, where "NOT " is appended
// directly; refused after a connective or another NOT.
VkDBCriteria& VkDBCriteria::Not()
{
    if (!d->complete)
        throw VkDBCriteriaException("NOT called incorrectly.");
    d->text += QLatin1String("NOT ");
    // Until a term follows, the open NOT blocks connectives and create().
    d->complete = false;
    d->justOpened = false;
    return *this;
}

// Leaves complete as it is: a group opened after AND still counts as unfinished until a term is
// written inside it. Setting justOpened makes ANDifNeeded and ORifNeeded do nothing for the first
// term of the group.
VkDBCriteria& VkDBCriteria::openStmt()
{
    d->text += QLatin1String(" ( ");
    ++d->depth;
    d->justOpened = true;
    return *this;
}

// The depth is not tested here. One closing parenthesis too many takes it to -1, and create() then
// throws.
VkDBCriteria& VkDBCriteria::closeStmt()
{
    d->text += QLatin1String(" ) ");
    --d->depth;
    d->justOpened = false;
    return *this;
}

// Wraps everything written so far, so that a later connective applies to the whole. "a = 1 OR b =
// 2", enclosed and followed by AND and "c = 3", requires c in both cases; without the parentheses
// AND would bind to b alone. The depth stays the same because both parentheses are added together.
VkDBCriteria& VkDBCriteria::enclose()
{
    if (!connectiveAllowed())
        throw VkDBCriteriaException("enclose called incorrectly.");
    d->text = QLatin1String(" ( ") + d->text + QLatin1String(" ) ");
    return *this;
}

// Leaves an empty or unfinished criteria untouched where enclose() would throw.
VkDBCriteria& VkDBCriteria::encloseIfNeeded()
{
    return connectiveAllowed() ? enclose() : *this;
}

// Returns the text without changing the state, so it can be called again and the criteria extended
// afterwards. A criteria that was never filled is valid and gives an empty string.
QString VkDBCriteria::create() const
{
    if (!d->complete || d->depth != 0 || d->justOpened)
        throw VkDBCriteriaException("criteria invalid.");
    return d->text;
}
