/*
 * Feeds the pqxx string traits for QString and QDateTime with values at and beyond the edge of
 * what they accept: broken UTF-16 text, zone offsets with seconds, and years around 1 and 9999.
 * Refusals must arrive as exceptions. Valid neighbours are converted too, so traits that refused
 * everything would fail as well.
 */
#include "vkdbvalueconversions.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Values the server cannot keep as they are must fail their conversion rather than
// travel changed: a write that reports success must have stored what it was given.

namespace
{
QDateTime readTimestamp(const char* text)
{
    QDateTime value;
    pqxx::string_traits<QDateTime>::from_string(text, value);
    return value;
}
} // namespace

TEST(ValueConversionFaults, TextThatTheServerWouldReceiveChangedIsRefused)
{
    // The two halves of a surrogate pair, valid only as high followed by low. A lone or swapped
    // half has no UTF-8 form, and an embedded zero would end a C string early, cutting "abc" off
    // from "def".
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QString refused[] = {
        QStringLiteral("abc") + QChar(0) + QStringLiteral("def"),
        QString(QChar(0)),
        QStringLiteral("a") + high + QStringLiteral("b"),
        QStringLiteral("a") + low + high,
        QStringLiteral("end") + high,
    };
    for (const QString& text : refused) {
        // The streamed message is evaluated only if the expectation fails, so the second
        // conversion does not run after a proper refusal.
        EXPECT_THROW(pqxx::string_traits<QString>::to_string(text), std::exception)
            << "expected a refusal, got \"" << pqxx::string_traits<QString>::to_string(text) << "\"";
    }
    const QString paired = QStringLiteral("smile ") + high + low;
    EXPECT_EQ(pqxx::string_traits<QString>::to_string(paired), paired.toUtf8().toStdString());
}

// UTC is local time minus the offset: 00:00:00 minus 00:19:32 gives 23:40:28 on the previous day,
// and a negative offset is added. Dropping the seconds would shift the instant.
TEST(ValueConversionFaults, ZoneOffsetsWithSecondsAreRead)
{
    struct Case
    {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"1900-01-01 00:00:00+00:19:32", QDateTime(QDate(1899, 12, 31), QTime(23, 40, 28), Qt::UTC)},
        {"1900-01-01 00:00:00-04:56:02", QDateTime(QDate(1900, 1, 1), QTime(4, 56, 2), Qt::UTC)},
        {"1900-01-01 12:00:00.5+01:00:30", QDateTime(QDate(1900, 1, 1), QTime(10, 59, 30, 500), Qt::UTC)},
    };
    for (const Case& c : cases) {
        const QDateTime read = readTimestamp(c.text);
        EXPECT_TRUE(read.isValid()) << c.text;
        EXPECT_EQ(read.toUTC(), c.expected) << c.text << " read as " << read.toString(Qt::ISODate).toStdString();
    }
}

TEST(ValueConversionFaults, YearsOutsideOneToNineThousandNineHundredNinetyNineAreRefused)
{
    for (const char* text : {"10000-01-01 00:00:00+00", "0044-03-15 12:00:00+00 BC", "infinity", "-infinity"}) {
        EXPECT_THROW(readTimestamp(text), std::out_of_range)
            << text << " read as " << readTimestamp(text).toString(Qt::ISODate).toStdString();
    }
    for (const QDateTime& value : {QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
                                   QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC)}) {
        EXPECT_THROW(pqxx::string_traits<QDateTime>::to_string(value), std::out_of_range)
            << "sent as \"" << pqxx::string_traits<QDateTime>::to_string(value) << "\"";
    }
    // Both limits are inclusive: the last second of 9999 can be sent and the first of year 1 can
    // be read.
    EXPECT_EQ(pqxx::string_traits<QDateTime>::to_string(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC)),
              "9999-12-31T23:59:59Z");
    EXPECT_EQ(readTimestamp("0001-01-01 00:00:00+00"), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
}
