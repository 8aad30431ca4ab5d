#ifndef QTPRINTERS_H
#define QTPRINTERS_H

#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

// Readable failure output for Qt values. GoogleTest finds these through argument-
// dependent lookup, which is why they stand in the global namespace.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& lines, std::ostream* out)
{
    *out << "\n    " << lines.join(QStringLiteral("\n    ")).toStdString();
}

inline void PrintTo(const QVariant& value, std::ostream* out)
{
    *out << (value.isValid() ? value.typeName() : "invalid") << '(' << value.toString().toStdString() << ')';
}

#endif // QTPRINTERS_H
