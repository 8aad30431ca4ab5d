/*
 * Checks how strings, UUIDs, timestamps and signed char values turn into database text and back
 * through the pqxx string traits. to_string gives the text to send, from_string fills a value from
 * received text, and is_null decides whether SQL NULL goes out instead. The types differ on
 * missing values: a null string is sent as empty text, a null UUID as SQL NULL, and a null
 * timestamp as a fixed local time. The test for sent timestamps also sets the time zone of the
 * whole process.
 */
#include "vkdbvalueconversions.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <time.h>

namespace
{
template <class T>
T fromText(const char* text)
{
    // The braces zero plain types such as signed char, so no test reads an uninitialised value.
    T value{};
    pqxx::string_traits<T>::from_string(text, value);
    return value;
}
} // namespace

TEST(ValueConversions, TextTravelsAsUtf8AndANullStringIsNeverNull)
{
    const QString text = QStringLiteral("Grüße 'aus' Köln");
    EXPECT_EQ(fromText<QString>(pqxx::string_traits<QString>::to_string(text).c_str()), text);
    EXPECT_FALSE(pqxx::string_traits<QString>::is_null(QString()));
    EXPECT_EQ(pqxx::string_traits<QString>::to_string(QString()), std::string());
}

TEST(ValueConversions, UuidTextForms)
{
    const QUuid expected(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}"));
    for (const char* text : {"0123456789abcdef0123456789abcdef", "01234567-89ab-cdef-0123-456789abcdef",
                             "{01234567-89ab-cdef-0123-456789abcdef}"})
        EXPECT_EQ(fromText<QUuid>(text), expected) << text;
    // Unreadable text gives a null UUID without an exception, unlike a null pointer, which throws.
    EXPECT_TRUE(fromText<QUuid>("not a uuid").isNull());
    EXPECT_EQ(pqxx::string_traits<QUuid>::to_string(expected), "{01234567-89ab-cdef-0123-456789abcdef}");
    EXPECT_TRUE(pqxx::string_traits<QUuid>::is_null(QUuid()));
    EXPECT_FALSE(pqxx::string_traits<QUuid>::is_null(expected));

    VkDBParameters params;
    params.bind(QUuid()).bind(expected);
    EXPECT_TRUE(params.values().at(0).isNull) << "a null UUID is sent as SQL NULL";
    EXPECT_FALSE(params.values().at(1).isNull);
}

TEST(ValueConversions, TimestampsAreSentAsUtcIsoText)
{
    // The null timestamp's text is local time: a zone three hours east of UTC, given as a
    // rule that needs no zone files, fixes it before its first use in this program.
    qputenv("TZ", "XST-3");
    // Makes the C library take over the new TZ value. POSIX counts offsets westwards, so -3 means
    // three hours east, and one second past the epoch becomes 03:00:01.
    tzset();
    // Noon at two hours east of UTC is 10:00 UTC, so the offset is converted and not just dropped.
    const QDateTime noon(QDate(2020, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 2 * 3600);
    EXPECT_EQ(pqxx::string_traits<QDateTime>::to_string(noon), "2020-06-01T10:00:00Z");
    EXPECT_EQ(pqxx::string_traits<QDateTime>::to_string(QDateTime()), "1970-01-01T03:00:01")
        << "a null timestamp goes as the local time one second past the epoch";
    EXPECT_EQ(pqxx::string_traits<QDateTime>::to_string(QDateTime(QDate(2020, 13, 1), QTime(0, 0))),
              "1970-01-01T03:00:01")
        << "an invalid timestamp goes as a null one";
    EXPECT_EQ(vkNullTimestampText(), QStringLiteral("1970-01-01T03:00:01"));
    EXPECT_FALSE(vkNullTimestampText().endsWith(QLatin1Char('Z')));
}

TEST(ValueConversions, TimestampsAreReadFromServerText)
{
    struct Case
    {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"2012-03-04 05:06:07", QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7))},
        {"2012-03-04 05:06:07+00", QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7), Qt::UTC)},
        {"2012-03-04 05:06:07.250+02", QDateTime(QDate(2012, 3, 4), QTime(3, 6, 7, 250), Qt::UTC)},
        {"2012-03-04T05:06:07Z", QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7), Qt::UTC)},
        {"2012-03-04 05:06:07-05", QDateTime(QDate(2012, 3, 4), QTime(10, 6, 7), Qt::UTC)},
        {"2012-03-04", QDateTime(QDate(2012, 3, 4), QTime(0, 0))},
    };
    // Comparing instants ignores how each value stores its zone. 05:06:07 at +02 is 03:06:07 UTC
    // and at -05 it is 10:06:07 UTC; text without an offset is read as local time.
    for (const Case& c : cases)
        EXPECT_EQ(fromText<QDateTime>(c.text).toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch()) << c.text;
    EXPECT_FALSE(fromText<QDateTime>("yesterday").isValid());
}

TEST(ValueConversions, EightBitValuesKeepTheLowBits)
{
    // 300 is 256 + 44, so 44 remains in the low eight bits; no range error is raised.
    EXPECT_EQ(fromText<signed char>("300"), 44);
    EXPECT_EQ(fromText<signed char>("-1"), -1);
    EXPECT_EQ(pqxx::string_traits<signed char>::to_string(-5), "-5");
}

TEST(ValueConversions, NullTextIsRefused)
{
    QString text;
    QUuid uuid;
    QDateTime stamp;
    signed char small = 0;
    EXPECT_THROW(pqxx::string_traits<QString>::from_string(nullptr, text), std::runtime_error);
    EXPECT_THROW(pqxx::string_traits<QUuid>::from_string(nullptr, uuid), std::runtime_error);
    EXPECT_THROW(pqxx::string_traits<QDateTime>::from_string(nullptr, stamp), std::runtime_error);
    EXPECT_THROW(pqxx::string_traits<signed char>::from_string(nullptr, small), std::runtime_error);
    // EXPECT_THROW checks only the type, so the message needs its own try block. If nothing were
    // thrown here the block would pass silently; the first expectation above covers that case.
    try {
        pqxx::string_traits<QString>::from_string(nullptr, text);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Attempt to read NULL string");
    }
}
