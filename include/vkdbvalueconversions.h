#ifndef VKDBVALUECONVERSIONS_H
#define VKDBVALUECONVERSIONS_H

#include "vkcmsexport.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <pqxx/strconv>

#include <string>
#include <vector>

// How Qt values travel to and from the server as text. Text is UTF-8, a null UUID is
// SQL NULL, and a timestamp is UTC ISO 8601; a null timestamp goes as one second past
// the epoch in local time, so a NOT NULL column never receives NULL from a row.
namespace pqxx
{
template <>
struct VK_CMS_EXPORT string_traits<QString>
{
    static constexpr const char* name() noexcept { return "QString"; }
    static constexpr bool has_null() noexcept { return false; }
    // A null QString is sent as empty text, never as NULL.
    static bool is_null(const QString&) { return false; }
    [[noreturn]] static QString null();
    static void from_string(const char text[], QString& value);
    static std::string to_string(const QString& value);
};

template <>
struct VK_CMS_EXPORT string_traits<QUuid>
{
    static constexpr const char* name() noexcept { return "QUuid"; }
    static constexpr bool has_null() noexcept { return true; }
    static bool is_null(const QUuid& value) { return value.isNull(); }
    static QUuid null() { return QUuid(); }
    static void from_string(const char text[], QUuid& value);
    static std::string to_string(const QUuid& value);
};

template <>
struct VK_CMS_EXPORT string_traits<QDateTime>
{
    static constexpr const char* name() noexcept { return "QDateTime"; }
    static constexpr bool has_null() noexcept { return false; }
    static bool is_null(const QDateTime&) { return false; }
    [[noreturn]] static QDateTime null();
    static void from_string(const char text[], QDateTime& value);
    static std::string to_string(const QDateTime& value);
};

// 8-bit columns are smallint on the server: sent widened to int, read back as an int
// of which only the low 8 bits are kept.
template <>
struct VK_CMS_EXPORT string_traits<signed char>
{
    static constexpr const char* name() noexcept { return "signed char"; }
    static constexpr bool has_null() noexcept { return false; }
    static bool is_null(signed char) { return false; }
    [[noreturn]] static signed char null();
    static void from_string(const char text[], signed char& value);
    static std::string to_string(signed char value);
};
} // namespace pqxx

// The text sent for a null or invalid timestamp, built once.
VK_CMS_EXPORT const QString& vkNullTimestampText();

// One statement parameter as the server receives it: text, or SQL NULL.
struct VkDBParameter
{
    std::string text;
    bool isNull = false;
};

namespace pqxx
{
template <>
struct string_traits<VkDBParameter>
{
    static constexpr const char* name() noexcept { return "VkDBParameter"; }
    static constexpr bool has_null() noexcept { return true; }
    static bool is_null(const VkDBParameter& value) { return value.isNull; }
    static VkDBParameter null() { return VkDBParameter{std::string(), true}; }
    static std::string to_string(const VkDBParameter& value) { return value.text; }
};
} // namespace pqxx

// The parameters of one prepared-statement call, in binding order; executed with
// exec_prepared(name, pqxx::prepare::make_dynamic_params(params.values())).
class VkDBParameters
{
public:
    template <class T>
    VkDBParameters& bind(const T& value)
    {
        if (pqxx::string_traits<T>::is_null(value))
            return bindNull();
        m_values.push_back(VkDBParameter{pqxx::string_traits<T>::to_string(value), false});
        return *this;
    }
    VkDBParameters& bindNull()
    {
        m_values.push_back(VkDBParameter{std::string(), true});
        return *this;
    }
    const std::vector<VkDBParameter>& values() const { return m_values; }
    int size() const { return int(m_values.size()); }
    void clear() { m_values.clear(); }

private:
    std::vector<VkDBParameter> m_values;
};

#endif // VKDBVALUECONVERSIONS_H
