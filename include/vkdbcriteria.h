#ifndef VKDBCRITERIA_H
#define VKDBCRITERIA_H

#include "vkcmsexport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>

class VkDBSelect;

// Misuse of a criteria: a term without a connective before it, a connective without a
// term, unbalanced parentheses.
class VK_CMS_EXPORT VkDBCriteriaException : public std::logic_error
{
public:
    VkDBCriteriaException();
    explicit VkDBCriteriaException(const char* message);
    VkDBCriteriaException(const VkDBCriteriaException& other);
    VkDBCriteriaException& operator=(const VkDBCriteriaException& other);
    ~VkDBCriteriaException() override;
};

// Builds the text of a WHERE (or ON) condition step by step. Values become SQL
// literals in the text; the ...Str and ...Raw forms insert their text unchanged, which
// is how prepared statements get their placeholders. Every call returns the criteria so
// calls chain; misuse throws VkDBCriteriaException before the text changes.
class VK_CMS_EXPORT VkDBCriteria
{
public:
    VkDBCriteria();
    VkDBCriteria(const VkDBCriteria& other);
    virtual VkDBCriteria& operator=(const VkDBCriteria& other);
    virtual ~VkDBCriteria();

    VkDBCriteria& equalVal(const QString& column, const QVariant& value);
    VkDBCriteria& equalVal(const QString& table, const QString& column, const QVariant& value);
    VkDBCriteria& equalValStr(const QString& column, const QString& text);
    VkDBCriteria& equalValStr(const QString& table, const QString& column, const QString& text);
    VkDBCriteria& equalValRaw(const QString& column, const QVariant& value);
    VkDBCriteria& equalColRaw(const QString& column, const QString& expression);
    VkDBCriteria& equalCol(const QString& leftColumn, const QString& rightColumn);
    VkDBCriteria& equalCol(const QString& leftTable, const QString& leftColumn,
                           const QString& rightTable, const QString& rightColumn);

    VkDBCriteria& notEqualVal(const QString& column, const QVariant& value);
    VkDBCriteria& notEqualVal(const QString& table, const QString& column, const QVariant& value);
    VkDBCriteria& notEqualCol(const QString& leftColumn, const QString& rightColumn);
    VkDBCriteria& notEqualCol(const QString& leftTable, const QString& leftColumn,
                              const QString& rightTable, const QString& rightColumn);

    VkDBCriteria& greaterThanVal(const QString& column, const QVariant& value);
    VkDBCriteria& greaterThanVal(const QString& table, const QString& column, const QVariant& value);
    VkDBCriteria& greaterThanCol(const QString& leftColumn, const QString& rightColumn);
    VkDBCriteria& greaterThanCol(const QString& leftTable, const QString& leftColumn,
                                 const QString& rightTable, const QString& rightColumn);

    VkDBCriteria& greaterThanEqualVal(const QString& column, const QVariant& value);
    VkDBCriteria& greaterThanEqualVal(const QString& table, const QString& column,
                                      const QVariant& value);
    VkDBCriteria& greaterThanEqualCol(const QString& leftColumn, const QString& rightColumn);
    VkDBCriteria& greaterThanEqualCol(const QString& leftTable, const QString& leftColumn,
                                      const QString& rightTable, const QString& rightColumn);

    VkDBCriteria& lessThanVal(const QString& column, const QVariant& value);
    VkDBCriteria& lessThanVal(const QString& table, const QString& column, const QVariant& value);
    VkDBCriteria& lessThanCol(const QString& leftColumn, const QString& rightColumn);
    VkDBCriteria& lessThanCol(const QString& leftTable, const QString& leftColumn,
                              const QString& rightTable, const QString& rightColumn);

    VkDBCriteria& lessThanEqualVal(const QString& column, const QVariant& value);
    VkDBCriteria& lessThanEqualVal(const QString& table, const QString& column,
                                   const QVariant& value);
    VkDBCriteria& lessThanEqualCol(const QString& leftColumn, const QString& rightColumn);
    VkDBCriteria& lessThanEqualCol(const QString& leftTable, const QString& leftColumn,
                                   const QString& rightTable, const QString& rightColumn);

    VkDBCriteria& likeVal(const QString& column, const QVariant& value, char escape);
    VkDBCriteria& notLikeVal(const QString& column, const QVariant& value, char escape);
    VkDBCriteria& likeCol(const QString& leftColumn, const QString& rightColumn, char escape);
    VkDBCriteria& notLikeCol(const QString& leftColumn, const QString& rightColumn, char escape);

    // IN, NOT IN and the NULL tests need no connective before them (they are accepted
    // even right after another term).
    VkDBCriteria& inStmt(const QString& column, const VkDBSelect& select);
    VkDBCriteria& inStmt(const QString& table, const QString& column, const VkDBSelect& select);
    VkDBCriteria& inStmt(const QString& column, const QList<QVariant>& values);
    VkDBCriteria& inStmt(const QString& table, const QString& column, const QList<QVariant>& values);
    // ( "a", "b" ) IN (<select>): the row of the columns among the rows of a select of as many.
    VkDBCriteria& inStmt(const QStringList& columns, const VkDBSelect& select);
    VkDBCriteria& notInStmt(const QString& column, const VkDBSelect& select);
    VkDBCriteria& notInStmt(const QString& column, const QList<QVariant>& values);
    VkDBCriteria& ISNULL(const QString& table, const QString& column);
    VkDBCriteria& ISNOTNULL(const QString& table, const QString& column);

    VkDBCriteria& AND();
    VkDBCriteria& OR();
    VkDBCriteria& ANDifNeeded();
    VkDBCriteria& ORifNeeded();
    VkDBCriteria& Not();
    VkDBCriteria& openStmt();
    VkDBCriteria& closeStmt();
    VkDBCriteria& enclose();
    VkDBCriteria& encloseIfNeeded();

    // The condition text; empty for a new criteria. Throws when it ends with a
    // connective or has unbalanced parentheses.
    QString create() const;

private:
    struct Private;
    // How the library's own builders learn that a condition holds a value no row can hold,
    // and write a term that holds for no row (src/core/vkunknownvalue.h).
    friend bool vkHoldsUnknownValue(const VkDBCriteria& criteria);
    friend void vkAppendUnknownTerm(VkDBCriteria& criteria, const QString& column);

    static QString getStringVal(const QVariant& value, bool noCase);
    void varifyComplete(const char* message);
    bool connectiveAllowed() const;
    void addOperation(const QString& leftColumn, const char* op, const QString& rightColumn);
    void addOperation(const QString& leftTable, const QString& leftColumn, const char* op,
                      const QString& rightTable, const QString& rightColumn);
    void addOperationValue(const QString& column, const char* op, const QVariant& value);
    void addOperationValue(const QString& table, const QString& column, const char* op,
                           const QVariant& value);
    void addOperationValueRaw(const QString& column, const char* op, const QVariant& value);
    void appendTerm(const QString& text);

    std::unique_ptr<Private> d;
};

#endif // VKDBCRITERIA_H
