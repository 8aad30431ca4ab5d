#include "vkdbvalueconversions.h"

#include <stdexcept>

namespace
{
void refuseNullText(const char text[])
{
    if (!text)
        throw std::runtime_error("Attempt to read NULL string");
}

// The server prints a whole-hour zone offset as "+hh", which Qt's ISO parser does not
// take; give it the minutes it expects. (Checked by hand: this runs for every timestamp
// of every fetched row.)
QString withFullZoneOffset(QString text)
{
    const int size = text.size();
    const int timeStart = text.indexOf(QLatin1Char('T'));
    const bool hourOnlyOffset = timeStart >= 0 && size - 3 > timeStart
                                && (text.at(size - 3) == QLatin1Char('+') || text.at(size - 3) == QLatin1Char('-'))
                                && text.at(size - 2).isDigit() && text.at(size - 1).isDigit();
    if (hourOnlyOffset)
        text += QStringLiteral(":00");
    return text;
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
    QString iso = QString::fromLatin1(text);
    iso.replace(QLatin1Char(' '), QLatin1Char('T'));
    value = QDateTime::fromString(withFullZoneOffset(iso), Qt::ISODate);
}

std::string string_traits<QDateTime>::to_string(const QDateTime& value)
{
    if (value.isNull() || !value.isValid())
        return vkNullTimestampText().toStdString();
    return value.toUTC().toString(Qt::ISODate).toStdString();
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
