/*
 * Feeds plain, empty and quote-bearing names to vkQuotedIdentifier and checks that the result is
 * wrapped in double quotes with inner ones doubled, so that a quote inside a name cannot end the
 * identifier early.
 */
#include "core/vksqlquoting.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

TEST(VkSqlQuotingTest, WritesIdentifiersInDoubleQuotesWithInnerQuotesDoubled)
{
    const struct {
        const char* identifier;
        const char* quoted;
    } cases[] = {
        {"fldName", "\"fldName\""},
        {"with_parents", "\"with_parents\""},
        {"", "\"\""},
        {"a\"b", "\"a\"\"b\""},
        {"\"", "\"\"\"\""},
        {"x\"; DROP TABLE t; --", "\"x\"\"; DROP TABLE t; --\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vkQuotedIdentifier(QString::fromUtf8(c.identifier)), QString::fromUtf8(c.quoted))
            << "identifier: " << c.identifier;
}

} // namespace
