#ifndef VKSQLQUOTING_H
#define VKSQLQUOTING_H

#include <QString>

// The one quoting of program identifiers (table, column, alias and clause names) in
// statement texts. They come from the program, never from a host or a document, and
// are written in double quotes unchanged, as every stored statement name expects.
inline QString vkQuotedIdentifier(const QString& identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

#endif // VKSQLQUOTING_H
