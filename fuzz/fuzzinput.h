#ifndef FUZZINPUT_H
#define FUZZINPUT_H

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// What the fuzz targets share: turning the fuzzer's bytes into host text and stopping at
// the first broken promise, with the input shown so that the minimised case can become a
// regression test.

// An input whose first byte is odd is UTF-16 (lone surrogates included, which a host can
// hand over); otherwise UTF-8, where invalid sequences become U+FFFD as in any host.
inline QString fuzzText(const uint8_t* data, size_t size)
{
    if (size == 0)
        return QString();
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const int length = int(size - 1);
    if (data[0] & 1)
        return QString(reinterpret_cast<const QChar*>(bytes), length / 2);
    return QString::fromUtf8(bytes, length);
}

// The text with every character outside printable ASCII written as \uXXXX.
inline std::string shownText(const QString& text)
{
    std::string shown;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('\\')) {
            shown += char(c.unicode());
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c.unicode()));
            shown += escaped;
        }
    }
    return shown;
}

[[noreturn]] inline void fuzzFailure(const std::string& what)
{
    std::fprintf(stderr, "\n==fuzz failure== %s\n", what.c_str());
    std::abort();
}

#endif // FUZZINPUT_H
