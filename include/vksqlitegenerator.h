#ifndef VKSQLITEGENERATOR_H
#define VKSQLITEGENERATOR_H

#include "vkcmsexport.h"

#include <QString>
#include <QVariant>

class IVkDBObject;
class VkDBCriteria;
class VkDBSelect;
class VkDBIndex;
struct VkDBColumn;

// Turns builders and rows into finished statement texts, and values into SQL literals.
// Despite the name it writes the SQL the PostgreSQL object database sends; it keeps no
// state, so one is made on the stack per statement.
class VK_CMS_EXPORT VkSqliteGenerator
{
public:
    VkSqliteGenerator();
    VkSqliteGenerator(const VkSqliteGenerator& other);
    VkSqliteGenerator& operator=(const VkSqliteGenerator& other);
    virtual ~VkSqliteGenerator();

    // The one way text from outside becomes part of SQL: a single-quoted literal with
    // every quote doubled; empty or null text gives ''.
    static QString getEscapedString(const QString& text);
    // TRUE/FALSE, decimal numbers, quoted literals for everything else (an invalid value
    // gives empty text). noCase adds " COLLATE NOCASE" to strings and byte arrays.
    static QString getStringValue(const QVariant& value, bool noCase = false);

    QString select(const VkDBSelect& select);
    QString deleteObject(const IVkDBObject* row);
    // Without a condition only the row with table's row id is deleted.
    QString deleteByCriteria(const IVkDBObject* table, const VkDBCriteria& condition);
    // value is written verbatim: an SQL expression or a literal from getStringValue.
    QString updateByCriteria(const QString& column, const QString& value, const IVkDBObject* table,
                             const VkDBCriteria& condition);
    QString createIndex(const VkDBIndex& index, const QString& tableName);

    // The database builds these statements itself; they answer empty text.
    QString update(const IVkDBObject* row);
    QString insert(const IVkDBObject* row);
    QString insertDirect(const IVkDBObject* row);
    QString createTable(const IVkDBObject* row);
    QString alterTableAddColumn(const IVkDBObject* row, const VkDBColumn& column);
};

#endif // VKSQLITEGENERATOR_H
