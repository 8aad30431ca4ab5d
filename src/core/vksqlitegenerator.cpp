/*
 * Turns values, selects and row objects into SQL text and executes nothing itself. Conditions and
 * select bodies arrive rendered by VkDBCriteria and VkDBSelect, and the generator puts the rest of
 * the statement around them and ends it with a semicolon. Values become literals in
 * getStringValue(), which has to happen before updateByCriteria(), because that method inserts its
 * value as given.
 */
#include "vksqlitegenerator.h"

#include "vkdbcriteria.h"
#include "vkdbobjectbase.h"
#include "vkdbselect.h"
#include "vksqlquoting.h"

namespace
{
QString quoted(const QString& identifier)
{
    return vkQuotedIdentifier(identifier);
}

const QString& trueText()
{
    static const QString text = QStringLiteral("TRUE");
    return text;
}

const QString& falseText()
{
    static const QString text = QStringLiteral("FALSE");
    return text;
}

// Decides which values may stand unquoted in a statement. A type that is not listed is not
// refused; getStringValue() writes it as quoted text.
bool isNumber(const QVariant& value)
{
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}
} // namespace

VkSqliteGenerator::VkSqliteGenerator() = default;

VkSqliteGenerator::VkSqliteGenerator(const VkSqliteGenerator&) = default;

VkSqliteGenerator& VkSqliteGenerator::operator=(const VkSqliteGenerator&)
{
    return *this;
}

VkSqliteGenerator::~VkSqliteGenerator() = default;

// Doubles inner single quotes, so it's becomes 'it''s'. Null and empty text both give ''.
QString VkSqliteGenerator::getEscapedString(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("''");
    QString escaped = text;
    // Has to come before the outer quotes are added, or those would be doubled as well.
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// An invalid variant gives an empty string, not the word NULL, so the caller must handle that
// case. The noCase flag affects only strings and byte arrays: x becomes 'x' COLLATE NOCASE.
QString VkSqliteGenerator::getStringValue(const QVariant& value, bool noCase)
{
    if (!value.isValid())
        return QString();
    const int type = value.userType();
    // isNumber() does not list Bool, so without this branch true would end up as the quoted text
    // 'true'.
    if (type == QMetaType::Bool)
        return value.toBool() ? trueText() : falseText();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        const QString literal = getEscapedString(value.toString());
        return noCase ? literal + QLatin1String(" COLLATE NOCASE") : literal;
    }
    if (isNumber(value))
        return value.toString();
    // Dates, UUIDs and any other value are quoted too: their text must never stand
    // bare inside a statement.
    return getEscapedString(value.toString());
}

QString VkSqliteGenerator::select(const VkDBSelect& select)
{
    return select.create() + QLatin1Char(';');
}

// Identifies the row by its ID alone: table t, ID column id and ID 7 give DELETE FROM "t" WHERE
// "id" = 7;
QString VkSqliteGenerator::deleteObject(const IVkDBObject* row)
{
    return QLatin1String("DELETE FROM ") + quoted(row->getTableName()) + QLatin1String(" WHERE ")
        + quoted(row->getRowIDName()) + QLatin1String(" = ") + QString::number(row->getRowID())
        + QLatin1Char(';');
}

QString VkSqliteGenerator::deleteByCriteria(const IVkDBObject* table, const VkDBCriteria& condition)
{
    const QString conditionText = condition.create();
    // Without a condition only the row that the object itself stands for is deleted, so the
    // statement never lacks a WHERE.
    if (conditionText.isEmpty())
        return deleteObject(table);
    return QLatin1String("DELETE FROM ") + quoted(table->getTableName()) + QLatin1String(" WHERE ")
        + conditionText + QLatin1Char(';');
}

// Unlike deleteByCriteria(), an empty condition here addresses every row of the table. The column
// is quoted, but the value must already be an SQL literal or expression.
QString VkSqliteGenerator::updateByCriteria(const QString& column, const QString& value,
                                            const IVkDBObject* table, const VkDBCriteria& condition)
{
    const QString conditionText = condition.create();
    QString text = QLatin1String("UPDATE ") + quoted(table->getTableName()) + QLatin1String(" SET ")
        + quoted(column) + QLatin1String(" = ") + value;
    if (!conditionText.isEmpty())
        text += QLatin1String(" WHERE ") + conditionText;
    return text + QLatin1Char(';');
}

// The index name and table name are written as given, while the column names are quoted by the
// list builder. An index without parts gives no statement.
QString VkSqliteGenerator::createIndex(const VkDBIndex& index, const QString& tableName)
{
    if (index.parts.isEmpty())
        return QString();
    return QLatin1String("CREATE UNIQUE INDEX ") + index.name + QLatin1String(" ON ") + tableName
        + QLatin1Char('(') + VkDBSelect::buildColumnListFromIndex(index) + QLatin1String(");");
}

QString VkSqliteGenerator::update(const IVkDBObject*)
{
    return QString();
}

QString VkSqliteGenerator::insert(const IVkDBObject*)
{
    return QString();
}

QString VkSqliteGenerator::insertDirect(const IVkDBObject*)
{
    return QString();
}

QString VkSqliteGenerator::createTable(const IVkDBObject*)
{
    return QString();
}

QString VkSqliteGenerator::alterTableAddColumn(const IVkDBObject*, const VkDBColumn&)
{
    return QString();
}
