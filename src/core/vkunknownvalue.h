#ifndef VKUNKNOWNVALUE_H
#define VKUNKNOWNVALUE_H

#include <QString>

class VkDBCriteria;
class VkDBSelect;
class VkDBSource;
class VkDBWithClause;

// A condition value no row can hold (core/vkstorabletext.h) is written as NULL, which makes
// every comparison with it unknown: it never makes a condition true, negated or not. A select
// answers only the rows its condition admits whatever such a value is, so a condition that
// takes the select as a set must know it holds one, to keep NOT IN from taking in every row.

// Whether the builder wrote such a value, itself or through a condition or select it took.
bool vkHoldsUnknownValue(const VkDBCriteria& criteria);
bool vkHoldsUnknownValue(const VkDBSource& source);
bool vkHoldsUnknownValue(const VkDBWithClause& with);
bool vkHoldsUnknownValue(const VkDBSelect& select);

// Appends "<column>" = NULL: the term of a search input that no row can hold, true for no
// row, negated or not. The criteria must be ready for a term.
void vkAppendUnknownTerm(VkDBCriteria& criteria, const QString& column);

#endif // VKUNKNOWNVALUE_H
