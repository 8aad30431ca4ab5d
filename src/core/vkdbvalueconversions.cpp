#include "vkdbvalueconversions.h"

#include "core/vkstorabletext.h"

#include <QRegularExpression>

#include <pqxx/except>

#include <stdexcept>

namespace
{
void refuseNullText(const char text[])
{
    if (!text)
        throw std::runtime_error("Attempt to read NULL string");
}

// A NUL would cut a parameter short while the write reports success, and an unpaired
// surrogate would arrive as "?": neither may reach the server.
void refuseUnstorableText(const QString& value)
{
    if (const char* reason = vkUnstorableTextReason(value))
        throw pqxx::conversion_error(reason);
}

[[noreturn]] void refuseTimestamp(const QString& text)
{
    throw std::out_of_range("Timestamp outside the years 1 to 9999 read or written: " + text.toStdString());
}

// The server prints years from 10000 on with more digits, years before 1 with " BC" and
// the infinities by name; none of them has an ISO 8601 form that Qt reads or writes, so
// reading them as invalid would write the null-timestamp text back over the stored date.
bool isOutOfRangeTimestampText(const QString& text)
{
    static const QRegularExpression longYear(QStringLiteral("^\\d{5,}-"));
    return text.endsWith(QLatin1String(" BC")) || text.contains(QLatin1String("infinity"))
           || longYear.match(text).hasMatch();
}

// A zone offset with seconds ("+00:19:32", local mean time of old dates in some zones),
// which Qt's ISO parser does not take; its length, or 0 when the text ends otherwise.
int secondsOffsetLength(const QString& text, int* offsetSeconds)
{
    static const QRegularExpression offset(QStringLiteral("([+-])(\\d\\d):(\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch match = offset.match(text);
    if (!match.hasMatch())
        return 0;
    const int seconds =
        match.captured(2).toInt() * 3600 + match.captured(3).toInt() * 60 + match.captured(4).toInt();
    *offsetSeconds = match.captured(1) == QLatin1String("-") ? -seconds : seconds;
    return match.capturedLength(0);
}
} // namespace

const QString& vkNullTimestampText()
{
    static const QString text = QDateTime::fromSecsSinceEpoch(1).toString(Qt::ISODate);
    return text;
}

namespace pqxx
{
QString string_traits<QString>::null()
{
    internal::throw_null_conversion(name());
}

void string_traits<QString>::from_string(const char text[], QString& value)
{
    refuseNullText(text);
    value = QString::fromUtf8(text);
}

std::string string_traits<QString>::to_string(const QString& value)
{
    refuseUnstorableText(value);
    return value.toUtf8().toStdString();
}

void string_traits<QUuid>::from_string(const char text[], QUuid& value)
{
    refuseNullText(text);
    QByteArray bytes(text);
    if (bytes.size() == 32) {
        for (int position : {20, 16, 12, 8})
            bytes.insert(position, '-');
    }
    value = QUuid(bytes);
}

std::string string_traits<QUuid>::to_string(const QUuid& value)
{
    return value.toByteArray().toStdString();
}

QDateTime string_traits<QDateTime>::null()
{
    internal::throw_null_conversion(name());
}

void string_traits<QDateTime>::from_string(const char text[], QDateTime& value)
{
    refuseNullText(text);
    const QString received = QString::fromLatin1(text);
    if (isOutOfRangeTimestampText(received))
        refuseTimestamp(received);
    QString iso = received;
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    int offsetSeconds = 0;
    const int offsetLength = secondsOffsetLength(iso, &offsetSeconds);
    if (offsetLength == 0) {
        value = QDateTime::fromString(iso, Qt::ISODate);
        return;
    }
    iso.chop(offsetLength);
    const QDateTime local = QDateTime::fromString(iso, Qt::ISODate);
    value = local.isValid() ? QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, offsetSeconds) : QDateTime();
}

std::string string_traits<QDateTime>::to_string(const QDateTime& value)
{
    if (value.isNull() || !value.isValid())
        return vkNullTimestampText().toStdString();
    const QDateTime utc = value.toUTC();
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        refuseTimestamp(value.toString());
    return utc.toString(Qt::ISODate).toStdString();
}

signed char string_traits<signed char>::null()
{
    internal::throw_null_conversion(name());
}

void string_traits<signed char>::from_string(const char text[], signed char& value)
{
    refuseNullText(text);
    int wide = 0;
    string_traits<int>::from_string(text, wide);
    value = static_cast<signed char>(wide & 0xff);
}

std::string string_traits<signed char>::to_string(signed char value)
{
    return string_traits<int>::to_string(value);
}
} // namespace pqxx
