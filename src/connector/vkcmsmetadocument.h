#ifndef VKCMSMETADOCUMENT_H
#define VKCMSMETADOCUMENT_H

// What the metadata import reads of a document, and which of its values it refuses: the
// elements of one product, the document refused whole, and the values the catalogue cannot
// store, in the words of the import's warnings.

#include <QString>
#include <QXmlStreamReader>

#include <vector>

namespace VkMetaDocument
{
// What the import reads of an element: its attributes VALUE and REF (trimmed), the text of a
// CDATA section standing first among its children, and its child elements.
struct MetaElement
{
    QString tag;
    QString value;
    QString ref;
    bool hasCData = false;
    QString cdata;
    qint64 line = 0;
    std::vector<MetaElement> children;

    bool is(const char* name) const { return tag.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }
};

// Reads the element the reader stands on, `level` below the product, with the children the
// import reads; the others are skipped unread.
void readElement(QXmlStreamReader& reader, MetaElement& element, int level);

// Why the document must not be imported at all; empty when it may.
QString refusalOf(const QByteArray& document);

// The null UUID as the import compares it: 36 characters of zeros and dashes.
const QString& nullUuidText();

// Why no row can hold the text, as a warning says it; empty when one can.
QString unstorableReason(const QString& text);
// Why the catalogue cannot store a text that is indexed alone; empty when it can.
QString textRefusal(const QString& text);
QString categoryRefusal(const QString& path);
QString compatibilityBaseRefusal(const QString& path);
// Why the catalogue cannot store the folders, file and content item of a relative file path.
QString filePathRefusal(const QString& path);

// A value as a warning shows it: whole, or when it is far longer than any name or path, by its
// beginning.
QString shownValue(const QString& value);

// The path of an asset or requirement as the import reads it: "/" between the names, a
// leading separator dropped, and "." names (the folder they stand in) left out. Empty when it
// names no file inside a content folder.
QString contentFilePath(const QString& value);
// The content folder of an absolute path that ends with the relative path, segment by
// segment (names compare without case, as they are stored); empty when it does not end so.
QString contentFolderOf(const QString& absolutePath, const QString& relativePath);
} // namespace VkMetaDocument

#endif // VKCMSMETADOCUMENT_H
