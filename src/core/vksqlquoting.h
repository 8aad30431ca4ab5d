#ifndef VKSQLQUOTING_H
#define VKSQLQUOTING_H

#include <QString>

// The one quoting of program identifiers (table, column, alias, clause, role, database
// and schema names) in statement texts: double quotes, an inner double quote doubled.
// Program names hold no double quote, so they are written exactly as every stored
// statement name expects.
inline QString vkQuotedIdentifier(const QString& identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\""))
           + QLatin1Char('"');
}

#endif // VKSQLQUOTING_H
