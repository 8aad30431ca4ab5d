/*
 * Builds column definitions for tables as SQL text: a quoted name, a type word, NOT NULL and
 * UNIQUE taken from flag bits, then either a default value or a foreign key with its delete rule.
 * A VkTableField registers itself with its holder on construction. A separate helper packs two
 * integers into one lookup key.
 */
#include "vktablefield.h"

#include "vksqlquoting.h"

namespace
{
const QString& notNullText()
{
    static const QString text = QStringLiteral(" NOT NULL");
    return text;
}

const QString& defaultText()
{
    static const QString text = QStringLiteral(" DEFAULT ");
    return text;
}

const QString& uniqueText()
{
    static const QString text = QStringLiteral(" UNIQUE");
    return text;
}

QString quoted(const QString& identifier)
{
    return vkQuotedIdentifier(identifier);
}

// Nullability is opt-in: flags of 0 give NOT NULL. Each clause starts with its own space, so the
// result can follow the type directly.
QString nullAndUniqueClauses(int flags)
{
    QString clauses;
    if (!(flags & VkTableField::FieldNullable))
        clauses += notNullText();
    if (flags & VkTableField::FieldUnique)
        clauses += uniqueText();
    return clauses;
}
} // namespace

VkTableField::VkTableField(IVkFieldHolder* holder)
{
    // Runs before the body of any derived constructor, so virtual calls that addField() makes on
    // the field would not reach derived overrides.
    holder->addField(this);
}

VkTableField::~VkTableField() = default;

QString sqlTypeBoolean(int)
{
    return QStringLiteral("boolean");
}

QString sqlTypeSmallint(int)
{
    return QStringLiteral("smallint");
}

QString sqlTypeInteger(int)
{
    return QStringLiteral("integer");
}

QString sqlTypeBigint(int)
{
    return QStringLiteral("bigint");
}

// Kind 1 selects the case-insensitive text type; every other value gives plain text.
QString sqlTypeString(int kind)
{
    return kind == 1 ? QStringLiteral("citext") : QStringLiteral("text");
}

QString sqlTypeUuid(int)
{
    return QStringLiteral("uuid");
}

QString sqlTypeTimestamptz(int)
{
    return QStringLiteral("timestamptz");
}

// A field with a lookup expression gets no column definition, so callers must expect an empty
// result. The default is inserted unquoted: a nullable integer n with default 0 gives "n" integer
// DEFAULT 0.
QString formatColumnDefinition(QString type, const QString& name, int flags, const QVariant& defaultValue,
                               const QString& lookupExpression)
{
    if (!lookupExpression.isEmpty())
        return QString();
    QString line = quoted(name) + QLatin1Char(' ') + type + nullAndUniqueClauses(flags);
    const QString defaultValueText = defaultValue.toString();
    if (!defaultValueText.isEmpty())
        line += defaultText() + defaultValueText;
    return line;
}

QString formatLinkColumnDefinition(QString type, const QString& name, const QString& targetTable,
                                   const QString& targetRowIdName, int onDeleteCode, short flags)
{
    return quoted(name) + QLatin1Char(' ') + type + nullAndUniqueClauses(flags) + QStringLiteral(" REFERENCES ")
           + quoted(targetTable) + QStringLiteral(" (") + quoted(targetRowIdName) + QStringLiteral(") ")
           + onDeleteClause(onDeleteCode);
}

QString onDeleteClause(int code)
{
    switch (code) {
    case VkTableField::OnDeleteSetNull:
        return QStringLiteral("ON DELETE SET NULL");
    case VkTableField::OnDeleteRestrict:
        return QStringLiteral("ON DELETE RESTRICT");
    case VkTableField::OnDeleteSetDefault:
        return QStringLiteral("ON DELETE SET DEFAULT");
    // Unknown codes also cascade, so deleting the target row deletes the rows that refer to it.
    case VkTableField::OnDeleteCascade:
    default:
        return QStringLiteral("ON DELETE CASCADE");
    }
}

QString noLookupExpression()
{
    return QString();
}

QVariant assocLookUpKey(int first, int second)
{
    // Going through quint32 stops a negative number from spreading its sign bits into the other
    // half, so different pairs give different keys. The pair 1 and 2 gives 4294967296 + 2 =
    // 4294967298.
    const quint64 high = quint64(quint32(first)) << 32;
    const quint64 low = quint32(second);
    return QVariant(qlonglong(high + low));
}
