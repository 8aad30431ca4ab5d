#include "vkpostgresqlobjectdatabase_p.h"

#include "vkdbcriteria.h"
#include "vkdbselect.h"
#include "vksqlitegenerator.h"
#include "vktablefield.h"

#include <QDomDocument>
#include <QMutexLocker>
#include <QSet>

#include <pqxx/nontransaction>
#include <pqxx/transaction>

using namespace VkPostgreSQLDetail;

namespace
{
// Keeps the order of the columns, because placeholders and bound values are matched to these names
// by position.
QString quotedNames(const QVector<VkTableField*>& columns)
{
    QStringList names;
    for (const VkTableField* column : columns)
        names << vkQuotedIdentifier(column->columnName());
    return names.join(QLatin1Char(','));
}

// A UNIQUE constraint counts NULLs as distinct, so a group with a link column would let
// in the duplicates that the find-or-create functions exist to prevent (two top-level
// rows of one name). An index over the links with NULL read as 0 makes the group hold.
QString nullSafeUniqueIndexText(const QString& table, const QVector<VkTableField*>& group)
{
    // For a table nodes with the group name and nullable parent, the index covers
    // "name",COALESCE("parent", 0) and is called "nodes_unique_group". Two rows named x without a
    // parent then both count as (x, 0), and the second is refused.
    QStringList parts;
    bool hasNullable = false;
    for (const VkTableField* column : group) {
        const bool nullable = column->columnFlags() & VkTableField::FieldNullable;
        hasNullable = hasNullable || nullable;
        const QString name = vkQuotedIdentifier(column->columnName());
        // Reading NULL as 0 asks for a nullable column whose type accepts 0, as an id link does.
        parts << (nullable ? QStringLiteral("COALESCE(%1, 0)").arg(name) : name);
    }
    // Without a nullable column the plain UNIQUE constraint already holds, and an empty group
    // needs no index either.
    if (!hasNullable)
        return QString();
    return QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3);")
        .arg(vkQuotedIdentifier(table + QStringLiteral("_unique_group")), vkQuotedIdentifier(table),
             parts.join(QLatin1Char(',')));
}

// placeholders(3) gives $1,$2,$3 and placeholders(0) an empty text. Numbering starts at 1, as
// PostgreSQL counts its parameters.
QString placeholders(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("$%1").arg(i);
    return list.join(QLatin1Char(','));
}

// Both keyOperand and the prepared find statement ask this. They must share one test, or the
// generated function and the find statement would disagree on which rows match a missing link.
bool isNullableIdLink(const VkTableField* column)
{
    return column->isIdLink() && (column->columnFlags() & VkTableField::FieldNullable);
}

// Columns that exist in the table: a computed column has no definition.
QVector<VkTableField*> definedColumns(const QVector<VkTableField*>& columns)
{
    QVector<VkTableField*> defined;
    for (VkTableField* column : columns) {
        if (!column->columnDefinition().isEmpty())
            defined << column;
    }
    return defined;
}

// Goes by isComputed(), while definedColumns goes by an empty definition. The prepared call passes
// one argument for each stored column and the generated function takes one parameter for each
// defined column, so both filters have to select the same columns.
QVector<VkTableField*> storedColumns(const QVector<VkTableField*>& columns)
{
    QVector<VkTableField*> stored;
    for (VkTableField* column : columns) {
        if (!column->isComputed())
            stored << column;
    }
    return stored;
}

// ---- Templates -------------------------------------------------------------------------

// Calls take(name, text) for every CDATA section of every named element of the "SQL" root.
template <class Take>
void readNamedCData(QIODevice* device, const QString& elementName, Take take)
{
    // Text that is not well-formed XML, or has another root, leads to no call of take and to no
    // error. Several sections under one name arrive one by one in document order, and the caller
    // decides how to combine them.
    QDomDocument document;
    if (!document.setContent(device))
        return;
    const QDomElement root = document.firstChildElement(QStringLiteral("SQL"));
    for (QDomElement element = root.firstChildElement(elementName); !element.isNull();
         element = element.nextSiblingElement(elementName)) {
        const QString name = element.attribute(QStringLiteral("name"));
        if (name.isEmpty())
            continue;
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (child.isCDATASection())
                take(name, child.toCDATASection().data());
        }
    }
}

// This name and the two below are the keys under which loadTemplates stores the templates, so they
// must equal the name attributes in the XML.
const QString& findOrCreateTemplateName()
{
    static const QString name = QStringLiteral("find_or_create");
    return name;
}

const QString& findOrCreateListTemplateName()
{
    static const QString name = QStringLiteral("find_or_create_list");
    return name;
}

const QString& findOrCreatePathTemplateName()
{
    static const QString name = QStringLiteral("find_or_create_path");
    return name;
}

// Replaces one token after the other throughout the text, so a value that contains a later token
// would be replaced as well. The percent signs belong to the token: %VARIABLES% does not match
// inside %TYPED_VARIABLES%, where an underscore stands before the word.
QString fillTemplate(QString text, const QList<QPair<QString, QString>>& tokens)
{
    for (const auto& token : tokens)
        text.replace(token.first, token.second);
    return text;
}

// The v goes inside the quotes, so column parent becomes "vparent". The prefix keeps a function's
// variables apart from the table's columns of the same name.
QString variableName(const VkTableField* column)
{
    return vkQuotedIdentifier(QLatin1Char('v') + column->columnName());
}

// A key's side of the comparison: a nullable id link after the first key compares through
// COALESCE, so that a missing link (NULL) matches the 0 a caller binds for it.
QString keyOperand(const VkTableField* key, int i, const QString& expression)
{
    // The first key stays bare even when it is a nullable link, just as the find statement treats
    // it. A NULL there equals nothing.
    return i > 0 && isNullableIdLink(key) ? QStringLiteral("COALESCE(%1, 0 )").arg(expression) : expression;
}

// Column equals the key's value for each key; valueOf(i) is the value of key i, the column
// qualified by qualifier when one is given.
// With `skipped`, that key is left out.
template <class ValueOf>
QString keyCondition(const QVector<VkTableField*>& keys, ValueOf valueOf, const QString& qualifier = QString(),
                     int skipped = -1)
{
    VkDBCriteria condition;
    for (int i = 0; i < keys.size(); ++i) {
        if (i == skipped)
            continue;
        QString column = vkQuotedIdentifier(keys.at(i)->columnName());
        if (!qualifier.isEmpty())
            column = qualifier + QLatin1Char('.') + column;
        condition.ANDifNeeded();
        condition.equalColRaw(keyOperand(keys.at(i), i, column), keyOperand(keys.at(i), i, valueOf(i)));
    }
    return condition.create();
}

// The condition of the function's dynamic look-up: the value of key i is the placeholder
// $i+1, bound to the key variables in key order.
QString keyCondition(const QVector<VkTableField*>& keys)
{
    return keyCondition(keys, [](int i) { return QStringLiteral("$%1").arg(i + 1); });
}

// The value of a column inside the list function's statements: the list element u.elem, or
// the function's variable of the column.
QString listStatementValue(const VkTableField* listColumn, const VkTableField* column)
{
    // Columns are told apart by address, so listColumn must be one of the field objects in the
    // column list and not an equal copy.
    return column == listColumn ? QStringLiteral("u.elem") : variableName(column);
}

// Whether the list function finds the stored rows of a list by the keys besides the list
// column (read once for the list) rather than element by element.
bool joinsByOtherKeys(const QVector<VkTableField*>& keys, const VkTableField* listColumn)
{
    return keys.size() > 1 && keys.contains(const_cast<VkTableField*>(listColumn));
}

// How the list function joins each element u to the stored row of its keys, as `alias` with
// `selected` (a select list over the table). With keys besides the list column, the rows
// that match those are read once and joined by the list column; with the list column alone,
// each element is looked up through its index by a lateral subquery with a limit. Neither
// form leaves the planner a way to read what the table (or the item's links) has grown to
// for every element.
QString listJoin(const QString& table, const QVector<VkTableField*>& keys, const VkTableField* listColumn,
                 const QString& selected, const QString& alias)
{
    const QString t = vkQuotedIdentifier(table);
    const int listKey = keys.indexOf(const_cast<VkTableField*>(listColumn));
    const auto keyValue = [&](int i) { return listStatementValue(listColumn, keys.at(i)); };
    if (!joinsByOtherKeys(keys, listColumn))
        return QStringLiteral("LEFT JOIN LATERAL (SELECT %1 FROM %2 WHERE %3 LIMIT 1) %4 ON TRUE")
            .arg(selected, t, keyCondition(keys, keyValue, t), alias);
    const QString stored = keyOperand(listColumn, listKey, t + QLatin1Char('.') + vkQuotedIdentifier(listColumn->columnName()));
    const QString key = vkQuotedIdentifier(QStringLiteral("list_key"));
    return QStringLiteral("LEFT JOIN (SELECT DISTINCT ON (%1) %1 AS %2,%3 FROM %4 WHERE %5 ORDER BY %1,%4.%6) %7 "
                          "ON %7.%2 = %8")
        .arg(stored, key, selected, t, keyCondition(keys, keyValue, t, listKey), vkQuotedIdentifier(QStringLiteral("RecID")),
             alias, keyOperand(listColumn, listKey, QStringLiteral("u.elem")));
}

// The tokens of the list function: the values inserted for one element, the element's keys
// (to keep the first of equal elements), the joins to the stored rows, and the variables of
// the list and of the ids it created.
QList<QPair<QString, QString>> listTokens(const QString& table, const QString& rowID,
                                          const QVector<VkTableField*>& columns, const QVector<VkTableField*>& keys,
                                          const VkTableField* listColumn)
{
    QStringList values;
    for (const VkTableField* column : columns)
        values << listStatementValue(listColumn, column);
    QStringList elementKeys;
    for (int i = 0; i < keys.size(); ++i)
        elementKeys << keyOperand(keys.at(i), i, listStatementValue(listColumn, keys.at(i)));
    QStringList results;
    for (const VkTableField* column : columns)
        results << QStringLiteral("f.") + vkQuotedIdentifier(column->columnName());
    return {
        {QStringLiteral("%LIST_VALUES%"), values.join(QLatin1Char(','))},
        {QStringLiteral("%LIST_ELEMENT_KEYS%"), elementKeys.join(QLatin1Char(','))},
        {QStringLiteral("%LIST_FOUND_JOIN%"),
         listJoin(table, keys, listColumn, QStringLiteral("TRUE AS found"), QStringLiteral("s"))},
        {QStringLiteral("%LIST_ROW_JOIN%"),
         listJoin(table, keys, listColumn, vkQuotedIdentifier(rowID) + QLatin1Char(',') + quotedNames(columns),
                  QStringLiteral("f"))},
        {QStringLiteral("%LIST_RESULT_COLUMNS%"), results.join(QLatin1Char(','))},
        // A loop would read the other keys' rows once an element.
        {QStringLiteral("%LIST_JOIN_SETTING%"),
         joinsByOtherKeys(keys, listColumn) ? QStringLiteral("\n  SET enable_nestloop = off") : QString()},
        {QStringLiteral("%LIST_PARAMETER%"), QStringLiteral("avals")},
        {QStringLiteral("%CREATED_PARAMETER%"), QStringLiteral("createdids")},
    };
}

// In key order, so that the variable at index i fills the placeholder $i+1 of the look-up
// condition.
QString keyVariables(const QVector<VkTableField*>& keys)
{
    QStringList names;
    for (const VkTableField* key : keys)
        names << variableName(key);
    return names.join(QLatin1Char(','));
}

// The parameters of a generated function; with a list column that column moves to the
// end as the array "avals".
QString typedVariables(const QVector<VkTableField*>& columns, const VkTableField* listColumn)
{
    // For name of type text and parent of type bigint this gives "vname" text,"vparent" bigint;
    // with name as the list column it gives "vparent" bigint,avals text[].
    QStringList parts;
    for (const VkTableField* column : columns) {
        if (column != listColumn)
            parts << variableName(column) + QLatin1Char(' ') + column->sqlTypeName();
    }
    if (listColumn)
        parts << QStringLiteral("avals ") + listColumn->sqlTypeName() + QStringLiteral("[]");
    return parts.join(QLatin1Char(','));
}

// The arguments of the inner find-or-create call: the list element, and on a path the
// root value and the parent found by the step before.
QString callVariables(const QVector<VkTableField*>& columns, const VkTableField* listColumn,
                      const VkTableField* rootColumn, const VkTableField* parentColumn)
{
    // The list column keeps its place here, unlike in typedVariables, because the called function
    // takes its parameters in column order. With name as list, root as root and parent as parent
    // column the result is cv,rval,parentid. With null for all three, each column gives its plain
    // variable.
    QStringList parts;
    for (const VkTableField* column : columns) {
        if (listColumn && column == listColumn)
            parts << QStringLiteral("cv");
        else if (rootColumn && column == rootColumn)
            parts << QStringLiteral("rval");
        else if (parentColumn && column == parentColumn)
            parts << QStringLiteral("parentid");
        else
            parts << variableName(column);
    }
    return parts.join(QLatin1Char(','));
}

// Returns the statement without a closing semicolon, which the caller adds. An index without parts
// gives an empty text that the caller skips.
QString indexText(const VkDBIndex& index, const QString& table)
{
    if (index.parts.isEmpty())
        return QString();
    QString columns;
    // An expression index uses the first part alone and leaves its text unquoted. The extra
    // parentheses are required around a general expression: lower(name) ends up as
    // ((lower(name))).
    if (index.isExpression) {
        columns = QLatin1Char('(') + index.parts.first().columnName + QLatin1Char(')');
    } else {
        QStringList names;
        for (const VkDBIndexPart& part : index.parts)
            names << vkQuotedIdentifier(part.columnName);
        columns = names.join(QLatin1Char(','));
    }
    return QStringLiteral("CREATE INDEX ") + vkQuotedIdentifier(index.name) + QStringLiteral(" ON ")
           + vkQuotedIdentifier(table) + QStringLiteral(" (") + columns + QLatin1Char(')');
}

// A row and its ancestors ("with_parents") or a subtree ("with_children"), anchored at $1.
QString recursiveFetchText(const QString& table, const QString& rowID, const QString& parent,
                           const QString& columns, bool towardsParents, const QString& anchorColumn)
{
    // Say row 3 has parent 2 and row 2 has parent 1. Towards the parents, $1 = 3 finds 3, 2 and 1;
    // towards the children, $1 = 1 finds 1, 2 and 3. With the parent column as anchor, $1 = 1
    // finds 2 and 3 and leaves out row 1 itself. No order is set, so callers cannot rely on the
    // sequence of the rows.
    const QString name = towardsParents ? QStringLiteral("with_parents") : QStringLiteral("with_children");
    VkDBSelect anchor;
    anchor.getSource().table(table);
    anchor.getCriteria().equalValStr(anchorColumn, QStringLiteral("$1"));

    VkDBSelect step;
    // Limited to the table's own columns: the recursive name is a source too, and its columns
    // would make the step wider than the anchor, which a recursive query does not allow.
    step.resultOnlyCol(vkQuotedIdentifier(table) + QStringLiteral(".*"), true);
    step.getSource().table(table).table(name);
    // Upwards, the next row is the one whose id equals the parent of a row already found;
    // downwards, it is one whose parent equals the id of a row already found.
    if (towardsParents)
        step.getCriteria().equalCol(table, rowID, name, parent);
    else
        step.getCriteria().equalCol(table, parent, name, rowID);

    VkDBWithClause with(name);
    with.setQuery(anchor);
    with.setRecursiveQuery(step);

    VkDBSelect outer;
    // columns is a finished list of quoted names, so it goes in as one text behind the row id.
    outer.resultOnlyCol(rowID).resultOnlyCol(columns, true);
    outer.getSource().table(name);
    outer.withStmt(with);
    return VkSqliteGenerator().select(outer);
}

// The statement texts of one table; empty where the table does not get a statement.
struct TableStatementSql
{
    QString insert;
    QString directInsert;
    QString insertAll;
    QString directInsertAll;
    QString update;
    QString updateAll;
    QString deleteRow;
    QString fetch;
    // Filled together with findOrCreate, so setupTable can test one of them for both.
    QString find;
    QString findOrCreate;
    // This and the two below are filled together, for tables with a parent column; setupTable
    // tests the last one for all three.
    QString fetchSelfAndParents;
    QString fetchSelfAndChildren;
    QString fetchAndChildren;
};

// The SQL types of the columns, in order.
QStringList sqlTypesOf(const QVector<VkTableField*>& columns)
{
    QStringList types;
    for (const VkTableField* column : columns)
        types << column->sqlTypeName();
    return types;
}

// The pieces of a statement over column arrays: the typed parameters "$1::citext[]", ...,
// the aliases c1, ... of unnest's columns and their values u.c1, ...
struct UnnestColumns
{
    QStringList arrays;
    QStringList aliases;
    QStringList values;

    explicit UnnestColumns(const QStringList& types)
    {
        for (int i = 0; i < types.size(); ++i) {
            arrays << QStringLiteral("$%1::%2[]").arg(i + 1).arg(types.at(i));
            aliases << QStringLiteral("c%1").arg(i + 1);
            values << QStringLiteral("u.c%1").arg(i + 1);
        }
    }
};

// The columns at the positions, in order.
QVector<VkTableField*> columnsAt(const QVector<VkTableField*>& columns, const QVector<int>& positions)
{
    QVector<VkTableField*> picked;
    picked.reserve(positions.size());
    for (int position : positions)
        picked << columns.at(position);
    return picked;
}

// "RecID","fldNewCount": what a statement of many rows answers for each row it wrote.
QString returnedColumns(const QString& rowID, const QVector<VkTableField*>& columns)
{
    QStringList returned{rowID};
    for (const VkTableField* column : columns)
        returned << vkQuotedIdentifier(column->columnName());
    return returned.join(QLatin1Char(','));
}

// INSERT INTO "T" ("a","n","b") SELECT u.c1,0,u.c2 FROM unnest($1::citext[],$2::bigint[]) WITH
// ORDINALITY AS u(c1,c2,row_position) ORDER BY u.row_position RETURNING "RecID","n";
// Each parameter is one column's values in row order, so the rows go in, and their ids come
// back, in the order of the arrays; a count of other rows ("n") is stored as 0 and answered.
// With `direct` the rows' ids are the last array, stored as the "RecID" column.
QString insertAllText(const QString& table, const QString& rowID, const QVector<VkTableField*>& columns,
                      const ManyRowsColumns& split, bool direct)
{
    QStringList types = sqlTypesOf(columnsAt(columns, split.inserted));
    if (direct)
        types << QStringLiteral("bigint");
    const UnnestColumns u(types);
    QStringList names;
    QStringList values;
    int next = 0;
    for (int position = 0; position < columns.size(); ++position) {
        if (columns.at(position)->isComputed())
            continue;
        names << vkQuotedIdentifier(columns.at(position)->columnName());
        values << (split.counts.contains(position) ? QStringLiteral("0") : u.values.at(next++));
    }
    if (direct) {
        names << rowID;
        values << u.values.last();
    }
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM unnest(%4) WITH ORDINALITY AS u(%5,row_position) "
                          "ORDER BY u.row_position RETURNING %6;")
        .arg(table, names.join(QLatin1Char(',')), values.join(QLatin1Char(',')), u.arrays.join(QLatin1Char(',')),
             u.aliases.join(QLatin1Char(',')), returnedColumns(rowID, columnsAt(columns, split.counts)));
}

// UPDATE "T" SET ("a","b") = (u.c1,u.c2) FROM unnest($1::citext[],$2::bigint[],$3::bigint[])
// AS u(c1,c2,row_id) WHERE "T"."RecID" = u.row_id RETURNING "RecID","k"; each
// parameter one written column's values, the last one the rows' ids. A kept column ("k") is
// left as stored and answered, as is the id of every row written: a row that is gone is not.
// A row whose counting flag is stored set matches only while its counting link stays.
QString updateAllText(const QString& table, const QString& rowID, const QVector<VkTableField*>& columns,
                      const ManyRowsColumns& split)
{
    const QVector<VkTableField*> written = columnsAt(columns, split.written);
    UnnestColumns u(sqlTypesOf(written));
    u.arrays << QStringLiteral("$%1::bigint[]").arg(written.size() + 1);
    u.aliases << QStringLiteral("row_id");
    // A parenthesised list of one column is refused by servers from version 10 on.
    QString set;
    if (written.isEmpty())
        set = QStringLiteral("%1 = u.row_id").arg(rowID);
    else if (written.size() == 1)
        set = QStringLiteral("%1 = %2").arg(quotedNames(written), u.values.first());
    else
        set = QStringLiteral("(%1) = (%2)").arg(quotedNames(written), u.values.join(QLatin1Char(',')));
    QString where = QStringLiteral("%1.%2 = u.row_id").arg(table, rowID);
    if (split.holdsCountedRowsInPlace()) {
        where += QStringLiteral(" AND NOT (COALESCE(%1.%2, FALSE) AND %1.%3 IS DISTINCT FROM %4)")
                     .arg(table, vkQuotedIdentifier(columns.at(split.countingFlag)->columnName()),
                          vkQuotedIdentifier(columns.at(split.countingLink)->columnName()),
                          u.values.at(split.written.indexOf(split.countingLink)));
    }
    return QStringLiteral("UPDATE %1 SET %2 FROM unnest(%3) AS u(%4) WHERE %5 RETURNING %6;")
        .arg(table, set, u.arrays.join(QLatin1Char(',')), u.aliases.join(QLatin1Char(',')), where,
             returnedColumns(rowID, columnsAt(columns, split.kept)));
}

TableStatementSql buildTableStatements(const QString& table, const QString& rowID,
                                       const QVector<VkTableField*>& columns, const QVector<VkTableField*>& keys,
                                       const VkTableField* parent, const ManyRowsColumns& split)
{
    TableStatementSql sql;
    if (table.isEmpty() || columns.isEmpty())
        return sql;
    const QVector<VkTableField*> stored = storedColumns(columns);
    const int n = stored.size();
    const QString t = vkQuotedIdentifier(table);
    const QString r = vkQuotedIdentifier(rowID);
    const QString cols = quotedNames(stored);
    const QString params = placeholders(n);

    sql.insert = QStringLiteral("INSERT INTO %1 (%2) VALUES(%3) RETURNING %4;").arg(t, cols, params, r);
    sql.directInsert = QStringLiteral("INSERT INTO %1 (%2,%3) VALUES(%4,$%5) RETURNING %3;")
                           .arg(t, cols, r, params, QString::number(n + 1));
    sql.insertAll = insertAllText(t, r, columns, split, false);
    sql.directInsertAll = insertAllText(t, r, columns, split, true);
    // A parenthesised list of one column is refused by servers from version 10 on, while
    // the plain form works on every version.
    if (n == 1)
        sql.update = QStringLiteral("UPDATE %1 SET %2 = $1 WHERE %3= $2;").arg(t, cols, r);
    else
        sql.update = QStringLiteral("UPDATE %1 SET (%2) = (%3) WHERE %4= $%5;")
                         .arg(t, cols, params, r, QString::number(n + 1));
    sql.updateAll = updateAllText(t, r, columns, split);
    sql.deleteRow = QStringLiteral("DELETE FROM %1 WHERE %2 = $1;").arg(t, r);
    sql.fetch = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1;").arg(cols, t, r);

    if (!keys.isEmpty()) {
        QString find = QStringLiteral("SELECT %1,%2 FROM %3 WHERE %4 = $1")
                           .arg(r, cols, t, vkQuotedIdentifier(keys.first()->columnName()));
        for (int i = 1; i < keys.size(); ++i) {
            const QString key = vkQuotedIdentifier(keys.at(i)->columnName());
            if (isNullableIdLink(keys.at(i)))
                find += QStringLiteral(" AND COALESCE(%1, 0 ) = $%2").arg(key, QString::number(i + 1));
            else
                find += QStringLiteral(" AND %1 = $%2").arg(key, QString::number(i + 1));
        }
        sql.find = find + QLatin1Char(';');
        sql.findOrCreate = QStringLiteral("SELECT * FROM %1(%2);")
                               .arg(vkQuotedIdentifier(table + QStringLiteral("FindOrCreate")), params);
    }

    if (parent) {
        const QString p = parent->columnName();
        sql.fetchSelfAndParents = recursiveFetchText(table, rowID, p, cols, true, rowID);
        sql.fetchSelfAndChildren = recursiveFetchText(table, rowID, p, cols, false, rowID);
        sql.fetchAndChildren = recursiveFetchText(table, rowID, p, cols, false, p);
    }
    return sql;
}

// unnest($1::citext[],$2::bigint[]) WITH ORDINALITY AS "e"("fldA","fldB","pos"): the
// elements of a statement for many rows, one array parameter a column, in element order.
QString elementsOf(const QVector<VkTableField*>& columns)
{
    QStringList names;
    for (const VkTableField* column : columns)
        names << vkQuotedIdentifier(column->columnName());
    return QStringLiteral("unnest(%1) WITH ORDINALITY AS \"e\"(%2,\"pos\")")
        .arg(UnnestColumns(sqlTypesOf(columns)).arrays.join(QLatin1Char(',')), names.join(QLatin1Char(',')));
}
} // namespace

namespace VkPostgreSQLDetail
{
ManyRowsColumns manyRowsColumns(const IVkDBObject* row)
{
    const VkDerivedColumns derived = row->toDBObjectBase()->derivedColumns();
    const QVector<VkTableField*> columns = row->getColumnInfo();
    ManyRowsColumns split;
    for (int position = 0; position < columns.size(); ++position) {
        VkTableField* column = columns.at(position);
        if (column->isComputed())
            continue;
        (derived.kept.contains(column) ? split.kept : split.written) << position;
        (derived.counts.contains(column) ? split.counts : split.inserted) << position;
        if (column == derived.countingFlag)
            split.countingFlag = position;
        if (column == derived.countingLink)
            split.countingLink = position;
    }
    return split;
}

ManyRowsStatements manyRowsStatements(IVkDBObject* prototype)
{
    const QString table = vkQuotedIdentifier(prototype->getTableName());
    const QString rowID = vkQuotedIdentifier(prototype->getRowIDName());
    const QVector<VkTableField*> columns = storedColumns(prototype->getColumnInfo());
    const QVector<VkTableField*> keys = prototype->findOrFetchKeys();
    const auto element = [&](int i) { return QStringLiteral("\"e\".") + vkQuotedIdentifier(keys.at(i)->columnName()); };
    QStringList elementKeys;
    for (int i = 0; i < keys.size(); ++i)
        elementKeys << keyOperand(keys.at(i), i, element(i));
    const auto qualified = [](const QString& alias, const QStringList& names) {
        QStringList fields;
        for (const QString& name : names)
            fields << alias + QLatin1Char('.') + name;
        return fields.join(QLatin1Char(','));
    };
    QStringList columnNames;
    for (const VkTableField* column : columns)
        columnNames << vkQuotedIdentifier(column->columnName());
    QStringList keyNames;
    for (const VkTableField* key : keys)
        keyNames << vkQuotedIdentifier(key->columnName());
    const QStringList storedNames = QStringList{rowID} + columnNames;
    // As the find-or-create function compares them, a missing id link as 0 on both sides.
    const QString stored = keyCondition(keys, element, table);
    // Each element meets its stored row through the index of the keys, one look-up an element:
    // a join the planner were free to choose would read the whole table (or its index) once a
    // statement where its figures make that look cheaper, and the statements of a product of
    // many thousand rows would then cost more the more of them it has written.
    const auto storedRow = [&](const QString& selected) {
        return QStringLiteral("LEFT JOIN LATERAL (SELECT %1 FROM %2 WHERE %3 LIMIT 1) AS \"s\" ON TRUE")
            .arg(selected, table, stored);
    };
    // The first of equal elements only, in element order, so that the rows take their ids as
    // one call each would have; where the rows are read back, elements stored already are left
    // out before the insert and use up no ids, and a row another session commits meanwhile is
    // left to the unique constraint.
    const QString firstOfEqual = QStringLiteral("SELECT DISTINCT ON (%1) * FROM %2 ORDER BY %1,\"e\".\"pos\"")
                                     .arg(elementKeys.join(QLatin1Char(',')), elementsOf(columns));
    const auto insertFrom = [&](const QString& source, const QString& unstored) {
        return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4%5 ORDER BY \"e\".\"pos\" ON CONFLICT DO NOTHING")
            .arg(table, columnNames.join(QLatin1Char(',')), qualified(QStringLiteral("\"e\""), columnNames), source,
                 unstored);
    };
    const QString elements = QStringLiteral("(%1) AS \"e\"").arg(firstOfEqual);
    ManyRowsStatements texts;
    texts.insertMissing = toSql(insertFrom(elements, QLatin1Char(' ') + storedRow(QStringLiteral("TRUE AS \"found\""))
                                                         + QStringLiteral(" WHERE \"s\".\"found\" IS NULL"))
                                + QStringLiteral(" RETURNING %1;").arg(rowID));
    // Rows whose elements nobody reads back leave the stored ones to the unique constraint
    // alone, which looks each element up in the index of all its keys. A look-up of its own
    // could take the index of one key, where the planner's figures of a table written
    // moments ago make that look as cheap: the links of a keyword to all items linked so
    // far, read again for every link. An element stored already then uses up an id that no
    // row keeps; a link is known by its pair, never by its id.
    texts.createMissing = toSql(insertFrom(elements, QString()) + QLatin1Char(';'));
    // The rows made are told by the elements they were made of: their keys compare as the
    // unique constraint compares them, and only the first of equal elements went in.
    texts.createMissingAnswering
        = toSql(QStringLiteral("WITH \"first\" AS (%1), \"made\" AS (%2 RETURNING %3) SELECT \"e\".\"pos\" FROM "
                               "\"first\" AS \"e\" JOIN \"made\" ON %4;")
                    .arg(firstOfEqual, insertFrom(QStringLiteral("\"first\" AS \"e\""), QString()),
                         keyNames.join(QLatin1Char(',')), keyCondition(keys, element, QStringLiteral("\"made\""))));
    texts.readStored = toSql(QStringLiteral("SELECT %1 FROM %2 %3 ORDER BY \"e\".\"pos\";")
                                 .arg(qualified(QStringLiteral("\"s\""), storedNames), elementsOf(keys),
                                      storedRow(qualified(table, storedNames))));
    return texts;
}
} // namespace VkPostgreSQLDetail

// ---- Tables ------------------------------------------------------------------------------

void VkPostgreSQLObjectDatabase::loadTemplates(QIODevice* device)
{
    // insert() replaces, so of several sections under one name the last one stays.
    readNamedCData(device, QStringLiteral("function_template"),
                   [this](const QString& name, const QString& text) { d->functionTemplates.insert(name, text); });
}

void VkPostgreSQLObjectDatabase::loadCreateTables(QIODevice* device)
{
    // Sections for the same table are strung together into one text, which becomes part of its
    // creation script and runs when the table is created. The table_setup texts below are kept
    // apart, because each one is run and may fail by itself.
    readNamedCData(device, QStringLiteral("create_table"),
                   [this](const QString& name, const QString& text) { d->createTableTexts[name] += text; });
    // The first read left the device at its end.
    if (!device->seek(0))
        return;
    readNamedCData(device, QStringLiteral("table_setup"),
                   [this](const QString& name, const QString& text) { d->tableSetupTexts[name] << text; });
}

// What these texts add only speeds a catalogue up, and some of it needs rights a role on a
// given server may lack: a text that fails is logged and left out, and the set-up goes on.
void VkPostgreSQLObjectDatabase::runTableSetup(IVkDBObject* prototype)
{
    if (!d->connection)
        return;
    const QString schema = schemaPrefix();
    for (const QString& text : d->tableSetupTexts.value(prototype->getTableName())) {
        runGuarded(QStringLiteral("Table set-up skipped: "), [&] {
            pqxx::nontransaction setup(*d->connection);
            setup.exec(toSql(QString(text).replace(QStringLiteral("%SCHEMA%"), schema)));
            setup.commit();
            return true;
        });
    }
}

bool VkPostgreSQLObjectDatabase::initInternal()
{
    // Host threads may go on calling while the set-up runs (startService after a lost
    // connection): none may use the connection before every statement is prepared.
    QMutexLocker lock(&d->mutex);
    // A private cluster's folder stays locked from the open to the last table.
    ClusterLockScope scope(*d);
    const bool opened = open();
    if (!opened || !d->connection)
        return opened;

    QSet<QString> existing;
    const bool listed = runGuarded(QStringLiteral("Init db error: "), [&] {
        pqxx::read_transaction list(*d->connection);
        const pqxx::result tables =
            list.exec(toSql(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = ")
                            + VkSqliteGenerator::getEscapedString(schemaName())));
        list.commit();
        for (const pqxx::row& row : tables) {
            const QString name = QString::fromUtf8(row[0].c_str());
            if (!name.isEmpty())
                existing.insert(name);
        }
        return true;
    });
    if (!listed)
        return false;

    for (IVkDBObject* prototype : d->prototypes) {
        if (existing.contains(prototype->getTableName())) {
            setupTable(prototype);
            replaceListFunction(prototype);
            runTableSetup(prototype);
        } else if (!createTable(prototype)) {
            return false;
        }
    }
    return true;
}

QString VkPostgreSQLObjectDatabase::schemaPrefix() const
{
    return d->tempTables ? QString() : vkQuotedIdentifier(schemaName()) + QLatin1Char('.');
}

// The CREATE OR REPLACE text of the table's list function; empty for a table without one.
QString VkPostgreSQLObjectDatabase::listFunctionText(IVkDBObject* prototype)
{
    const QVector<VkTableField*> keys = prototype->findOrFetchKeys();
    const VkTableField* list = prototype->listVariantField();
    if (keys.isEmpty() || !list)
        return QString();
    const QString table = prototype->getTableName();
    const QVector<VkTableField*> columns = definedColumns(prototype->getColumnInfo());
    return fillTemplate(d->functionTemplates.value(findOrCreateListTemplateName()),
                        QList<QPair<QString, QString>>{
                            {QStringLiteral("%SCHEMA%"), schemaPrefix()},
                            {QStringLiteral("%TABLE_NAME%"), table},
                            {QStringLiteral("%ROW_ID%"), prototype->getRowIDName()},
                            {QStringLiteral("%TABLE_COLUMNS%"), quotedNames(columns)},
                            {QStringLiteral("%TYPED_VARIABLES%"), typedVariables(columns, list)},
                        } + listTokens(table, prototype->getRowIDName(), columns, keys, list));
}

// A catalogue made by an earlier version keeps the list functions it was made with; the
// current text replaces them, as every one of them keeps its arguments and row type. One
// that cannot be replaced (a role that does not own it) is logged, and the old one serves.
void VkPostgreSQLObjectDatabase::replaceListFunction(IVkDBObject* prototype)
{
    const QString text = listFunctionText(prototype);
    if (!d->connection || text.isEmpty())
        return;
    runGuarded(QStringLiteral("Table set-up skipped: "), [&] {
        pqxx::nontransaction replace(*d->connection);
        replace.exec(toSql(text));
        replace.commit();
        return true;
    });
}

QString VkPostgreSQLObjectDatabase::createTableScript(IVkDBObject* prototype)
{
    const QString schema = schemaPrefix();
    const QString table = prototype->getTableName();
    const QString rowID = prototype->getRowIDName();
    const QVector<VkTableField*> columns = definedColumns(prototype->getColumnInfo());

    QString script = QStringLiteral("CREATE %1TABLE %2%3 (\n\t%4 bigserial PRIMARY KEY")
                         .arg(d->tempTables ? QStringLiteral("TEMPORARY ") : QString(), schema,
                              vkQuotedIdentifier(table), vkQuotedIdentifier(rowID));
    for (const VkTableField* column : columns)
        script += QStringLiteral(",\n\t") + column->columnDefinition();
    const QVector<VkTableField*> uniques = prototype->getMultiColumnUniques();
    if (!uniques.isEmpty())
        script += QStringLiteral(",\n\tUNIQUE (") + quotedNames(uniques) + QLatin1Char(')');
    script += QStringLiteral("\n);");
    const QString uniqueIndex = nullSafeUniqueIndexText(table, uniques);
    if (!uniqueIndex.isEmpty())
        script += QLatin1Char('\n') + uniqueIndex;

    const QVector<VkTableField*> keys = prototype->findOrFetchKeys();
    if (!keys.isEmpty()) {
        const QString rowType = schema + vkQuotedIdentifier(table + QStringLiteral("WC"));
        script += QStringLiteral("\nDROP TYPE IF EXISTS %1 CASCADE;").arg(rowType);
        QStringList members{vkQuotedIdentifier(rowID) + QStringLiteral(" BIGINT")};
        for (const VkTableField* column : columns)
            members << vkQuotedIdentifier(column->columnName()) + QLatin1Char(' ') + column->sqlTypeName();
        script += QStringLiteral("\nCREATE TYPE %1 AS (%2,created_in_find boolean);")
                      .arg(rowType, members.join(QLatin1Char(',')));

        const VkTableField* list = prototype->listVariantField();
        const VkTableField* parent = prototype->parentField();
        const VkTableField* root = prototype->pathRootOnlyField();
        const QList<QPair<QString, QString>> common = {
            {QStringLiteral("%SCHEMA%"), schema},
            {QStringLiteral("%TABLE_NAME%"), table},
            {QStringLiteral("%ROW_ID%"), rowID},
        };
        script += QLatin1Char('\n')
                  + fillTemplate(d->functionTemplates.value(findOrCreateTemplateName()),
                                 common + QList<QPair<QString, QString>>{
                                              {QStringLiteral("%TABLE_COLUMNS%"), quotedNames(columns)},
                                              {QStringLiteral("%TABLE_UNIQUE%"), keyCondition(keys)},
                                              {QStringLiteral("%KEY_VARIABLES%"), keyVariables(keys)},
                                              {QStringLiteral("%TYPED_VARIABLES%"), typedVariables(columns, nullptr)},
                                              {QStringLiteral("%VARIABLES%"),
                                               callVariables(columns, nullptr, nullptr, nullptr)},
                                          });
        if (list) {
            const QString listParameters = typedVariables(columns, list);
            script += QLatin1Char('\n') + listFunctionText(prototype);
            if (parent) {
                const QString rootDeclare =
                    root ? QStringLiteral("rval %1 := %2;").arg(root->sqlTypeName(), variableName(root)) : QString();
                script += QLatin1Char('\n')
                          + fillTemplate(d->functionTemplates.value(findOrCreatePathTemplateName()),
                                         common + QList<QPair<QString, QString>>{
                                                      {QStringLiteral("%TYPED_VARIABLES%"), listParameters},
                                                      {QStringLiteral("%VARIABLES%"),
                                                       callVariables(columns, list, root, parent)},
                                                      {QStringLiteral("%VARIANT_TYPE%"), list->sqlTypeName()},
                                                      {QStringLiteral("%PARENT_VAR%"),
                                                       QLatin1Char('v') + parent->columnName()},
                                                      {QStringLiteral("%POST_FIRST_SET_DECLARE%"), rootDeclare},
                                                      {QStringLiteral("%POST_FIRST_SET%"),
                                                       root ? QStringLiteral("rval := NULL;") : QString()},
                                                  });
            }
        }
    }

    for (const VkDBIndex& index : prototype->getIndexes()) {
        const QString text = indexText(index, table);
        if (!text.isEmpty())
            script += QLatin1Char('\n') + text + QLatin1Char(';');
    }
    if (prototype->sequenceStart() > 1)
        script += QStringLiteral("\nALTER SEQUENCE %1 RESTART WITH %2;")
                      .arg(vkQuotedIdentifier(table + QLatin1Char('_') + rowID + QStringLiteral("_seq")),
                           QString::number(prototype->sequenceStart()));
    const QString extra = d->createTableTexts.value(table);
    if (!extra.isEmpty())
        script += QLatin1Char('\n') + QString(extra).replace(QStringLiteral("%SCHEMA%"), schema);
    return script;
}

bool VkPostgreSQLObjectDatabase::createTable(IVkDBObject* prototype)
{
    // initInternal calls this while it holds the same mutex, so the mutex has to be recursive.
    QMutexLocker lock(&d->mutex);
    // All three templates are required, even for a prototype without keys that gets no function.
    for (const QString& name :
         {findOrCreateTemplateName(), findOrCreateListTemplateName(), findOrCreatePathTemplateName()}) {
        if (d->functionTemplates.value(name).isEmpty())
            return false;
    }
    if (!prototype || prototype->getColumnInfo().isEmpty())
        return false;
    if (!d->connection)
        return false;

    const QString script = createTableScript(prototype);
    // Several statements sent as one text run as one implicit transaction: the table
    // comes with everything that belongs to it, or not at all.
    const bool created = runGuarded(QStringLiteral("Init db error: "), [&] {
        pqxx::nontransaction create(*d->connection);
        create.exec(toSql(script));
        create.commit();
        return true;
    });
    if (!created)
        return false;
    // Follows the creation, since a statement cannot be prepared for a table that does not exist.
    // The default data comes last, with the prepared statements in place, and only on creation: a
    // later start finds the table and does not come here.
    setupTable(prototype);
    runTableSetup(prototype);
    return prototype->insertDefaultData(this);
}

// ---- Prepared statements ---------------------------------------------------------------------

QSharedPointer<TableStatementNames> VkPostgreSQLObjectDatabase::statementNamesFor(IVkDBObject* row)
{
    // names is a reference into the map, where operator[] puts a null pointer for an unknown
    // table, so the reset() below stores the new object there. Later calls for the same table id
    // share it.
    QSharedPointer<TableStatementNames>& names = d->statementNames[row->tableID()];
    if (!names)
        names.reset(new TableStatementNames(row->getTableName()));
    return names;
}

void VkPostgreSQLObjectDatabase::setupTable(IVkDBObject* prototype)
{
    if (!d->connection)
        return;
    const QSharedPointer<TableStatementNames> names = statementNamesFor(prototype);
    const TableStatementSql sql =
        buildTableStatements(prototype->getTableName(), prototype->getRowIDName(), prototype->getColumnInfo(),
                             prototype->findOrFetchKeys(), prototype->parentField(), manyRowsColumns(prototype));
    if (sql.insert.isEmpty())
        return;
    runGuarded(QStringLiteral("setupTable error: "), [&] {
        pqxx::connection& connection = *d->connection;
        connection.prepare(names->insert, toSql(sql.insert));
        connection.prepare(names->directInsert, toSql(sql.directInsert));
        connection.prepare(names->insertAll, toSql(sql.insertAll));
        connection.prepare(names->directInsertAll, toSql(sql.directInsertAll));
        connection.prepare(names->update, toSql(sql.update));
        connection.prepare(names->updateAll, toSql(sql.updateAll));
        connection.prepare(names->deleteRow, toSql(sql.deleteRow));
        connection.prepare(names->fetch, toSql(sql.fetch));
        if (!sql.findOrCreate.isEmpty()) {
            connection.prepare(names->find, toSql(sql.find));
            connection.prepare(names->findOrCreate, toSql(sql.findOrCreate));
        }
        if (!sql.fetchAndChildren.isEmpty()) {
            connection.prepare(names->fetchSelfAndParents, toSql(sql.fetchSelfAndParents));
            connection.prepare(names->fetchSelfAndChildren, toSql(sql.fetchSelfAndChildren));
            connection.prepare(names->fetchAndChildren, toSql(sql.fetchAndChildren));
        }
        return true;
    });
}

void VkPostgreSQLObjectDatabase::bindFieldValues(VkDBParameters& invocation, bool missingLinkAsZero,
                                                 const QVector<VkTableField*>& columns, qint64 rowId)
{
    // Skips the same columns as storedColumns, so the values line up with $1 to $n.
    // missingLinkAsZero is for statements that compare a link through COALESCE and expect 0 for a
    // missing one.
    for (const VkTableField* column : columns) {
        if (!column->isComputed())
            column->bindValue(invocation, missingLinkAsZero);
    }
    // 0 means that the statement has no row id parameter, as with the plain insert. For two stored
    // columns and row id 7, the values fill $1 and $2 and the 7 becomes $3, where the update and
    // the direct insert expect it.
    if (rowId != 0)
        invocation.bind(rowId);
}

