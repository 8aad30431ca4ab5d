// What the metadata import reads of a document and the words in which it refuses values.

#include "connector/vkcmsmetadocument.h"

#include "core/vkstorabletext.h"
#include "tables/vkdbtreetablesupport.h"
#include "vkdbobjectbase.h"

#include <QBuffer>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

namespace VkMetaDocument
{
namespace
{
// The child elements the import reads below an element, by its lower-cased tag; the
// children of any other element are skipped unread. "Product" and "Asset" keep every child,
// since an unknown one is reported by its name. This also bounds the depth of what is held:
// nothing deeper than Product/assets/Asset/tags/tag.
QString readChildTag(const QString& parentTag)
{
    static const QHash<QString, QString> children = {
        {QStringLiteral("assets"), QStringLiteral("asset")},
        {QStringLiteral("objectcompatibilities"), QStringLiteral("objectcompatibility")},
        {QStringLiteral("artists"), QStringLiteral("artist")},
        {QStringLiteral("compatibilities"), QStringLiteral("compatibility")},
        {QStringLiteral("requirements"), QStringLiteral("requirement")},
        {QStringLiteral("tags"), QStringLiteral("tag")},
        {QStringLiteral("userwords"), QStringLiteral("userword")},
        {QStringLiteral("categories"), QStringLiteral("category")},
    };
    return children.value(parentTag);
}

bool keepsChild(const QString& parentTag, int level, const QStringRef& childTag)
{
    const QString parent = parentTag.toLower();
    if ((level == 0 && parent == QLatin1String("product")) || (level == 2 && parent == QLatin1String("asset")))
        return true;
    const QString wanted = readChildTag(parent);
    return !wanted.isEmpty() && childTag.compare(wanted, Qt::CaseInsensitive) == 0;
}

// Whether the internal subset of a document type declaration holds more than comments and
// processing instructions.
bool holdsDeclarations(const QString& doctype)
{
    const int open = doctype.indexOf(QLatin1Char('['));
    const int close = doctype.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close < open)
        return false;
    static const QRegularExpression ignorable(QStringLiteral("<!--.*?-->|<\\?.*?\\?>"),
                                              QRegularExpression::DotMatchesEverythingOption);
    return !doctype.mid(open + 1, close - open - 1).remove(ignorable).trimmed().isEmpty();
}

// Why the document type declaration must keep the document out; empty for a bare one. Any
// declaration changes what the elements say (an entity expands without bound, an attribute
// list gives values the document never wrote), and an external definition the reader never
// reads leaves undeclared entity references standing in the text.
QString doctypeRefusal(const QXmlStreamReader& reader)
{
    if (!reader.entityDeclarations().isEmpty() || reader.text().contains(QLatin1String("<!ENTITY")))
        return QStringLiteral("it declares entities");
    if (!reader.dtdSystemId().isEmpty() || !reader.dtdPublicId().isEmpty())
        return QStringLiteral("it names an external document type definition");
    if (holdsDeclarations(reader.text().toString()))
        return QStringLiteral("its document type holds declarations");
    return QString();
}

// The rule is the core's (core/vkstorabletext.h); the words of the refusals are the import's.
using VkIndexRow::fits;
using VkIndexRow::folderName;
using VkIndexRow::itemPath;
using VkIndexRow::longestText;
using VkIndexRow::nameBelowParent;
using VkIndexRow::textAlone;
using VkIndexRow::utf8Bytes;

// Why the catalogue cannot store the names of a path, each unique below its parent.
QString namesRefusal(const QString& path, const QStringList& names, const VkIndexRow::Keys& keys,
                     const QString& whatName = QStringLiteral("a name in it"))
{
    const QString unstorable = unstorableReason(path);
    if (!unstorable.isEmpty())
        return unstorable;
    for (const QString& name : names) {
        if (!fits(keys, {utf8Bytes(name)}))
            return QStringLiteral("%1 is longer than %2 bytes").arg(whatName).arg(longestText(keys));
    }
    return QString();
}

QStringList segmentsOf(const QString& path)
{
    return VkDBObjectBase::normalizePath(path, false).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

void readElement(QXmlStreamReader& reader, MetaElement& element, int level)
{
    element.tag = reader.name().toString();
    element.line = reader.lineNumber();
    const QXmlStreamAttributes attributes = reader.attributes();
    element.value = attributes.value(QLatin1String("VALUE")).toString().trimmed();
    element.ref = attributes.value(QLatin1String("REF")).toString().trimmed();
    bool sawChild = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement)
            return;
        if (token == QXmlStreamReader::Characters) {
            // Blank text between elements is layout, not a child.
            if (!reader.isCDATA() && reader.isWhitespace())
                continue;
            if (!sawChild && reader.isCDATA()) {
                element.hasCData = true;
                element.cdata = reader.text().toString();
            }
            sawChild = true;
        } else if (token == QXmlStreamReader::StartElement) {
            sawChild = true;
            if (!keepsChild(element.tag, level, reader.name())) {
                reader.skipCurrentElement();
                continue;
            }
            element.children.emplace_back();
            readElement(reader, element.children.back(), level + 1);
        } else if (token == QXmlStreamReader::Comment || token == QXmlStreamReader::ProcessingInstruction) {
            sawChild = true;
        }
    }
}

// Why the document must not be imported at all; empty when it may. (A document without a
// root element is a premature end to the reader.)
QString refusalOf(const QByteArray& document)
{
    QByteArray bytes = document;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::DTD)
            continue;
        const QString refusal = doctypeRefusal(reader);
        if (!refusal.isEmpty())
            return QStringLiteral("Metadata document not read: %1 (line %2, column %3)")
                .arg(refusal)
                .arg(reader.lineNumber())
                .arg(reader.columnNumber());
    }
    if (reader.hasError())
        return QStringLiteral("Metadata document not read: %1 at line %2, column %3")
            .arg(reader.errorString())
            .arg(reader.lineNumber())
            .arg(reader.columnNumber());
    return QString();
}

const QString& nullUuidText()
{
    static const QString text = QUuid().toString().mid(1, 36);
    return text;
}

QString unstorableReason(const QString& text)
{
    const char* reason = vkUnstorableTextReason(text);
    if (!reason)
        return QString();
    QString words = QString::fromLatin1(reason);
    words[0] = words.at(0).toLower();
    return words;
}

QString textRefusal(const QString& text)
{
    const QString unstorable = unstorableReason(text);
    if (!unstorable.isEmpty() || fits(textAlone(), {utf8Bytes(text)}))
        return unstorable;
    return QStringLiteral("longer than %1 bytes").arg(longestText(textAlone()));
}

QString categoryRefusal(const QString& path)
{
    return namesRefusal(path, VkTreeTableSupport::pathNames(path), nameBelowParent());
}

QString compatibilityBaseRefusal(const QString& path)
{
    bool isFilter = false;
    return namesRefusal(path, VkTreeTableSupport::compatibilityBaseNames(path, &isFilter), nameBelowParent());
}

QString filePathRefusal(const QString& path)
{
    QStringList folders = VkTreeTableSupport::pathNames(path);
    const QString file = VkDBObjectBase::getShortFileName(path);
    if (!folders.isEmpty())
        folders.removeLast();
    QString reason = namesRefusal(path, folders, folderName(), QStringLiteral("a folder name in it"));
    if (reason.isEmpty())
        reason = namesRefusal(path, {file}, nameBelowParent(), QStringLiteral("its file name"));
    if (reason.isEmpty() && !fits(itemPath(), {utf8Bytes(file), utf8Bytes(folders.join(QLatin1Char('/')))}))
        reason = QStringLiteral("its file name and folder path are longer than %1 bytes together")
                     .arg(longestText(itemPath()));
    return reason;
}

QString shownValue(const QString& value)
{
    const int whole = 256;
    const int shown = 64;
    if (value.size() <= whole)
        return value;
    return value.left(value.at(shown - 1).isHighSurrogate() ? shown - 1 : shown) + QStringLiteral("...");
}

// The path of an asset or requirement as the import reads it: "/" between the names, a
// leading separator dropped, and "." names (the folder they stand in) left out. Empty when it
// names no file inside a content folder: a ".." step or a drive would reach somewhere else,
// and a path that ends in a separator or in "." names a folder.
QString contentFilePath(const QString& value)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    const QString slashed = QString(value).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList segments = slashed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (slashed.endsWith(QLatin1Char('/')) || segments.isEmpty() || segments.last().trimmed() == QLatin1String("."))
        return QString();
    QStringList names;
    for (const QString& segment : segments) {
        const QString name = segment.trimmed();
        if (name == QLatin1String(".."))
            return QString();
        if (name != QLatin1String("."))
            names << segment;
    }
    const QString path = names.join(QLatin1Char('/'));
    return drive.match(path).hasMatch() ? QString() : path;
}

QString contentFolderOf(const QString& absolutePath, const QString& relativePath)
{
    const QStringList absolute = segmentsOf(absolutePath);
    const QStringList relative = segmentsOf(relativePath);
    if (relative.isEmpty() || relative.size() >= absolute.size())
        return QString();
    const int offset = absolute.size() - relative.size();
    for (int i = 0; i < relative.size(); ++i) {
        if (absolute.at(offset + i).compare(relative.at(i), Qt::CaseInsensitive) != 0)
            return QString();
    }
    const QString head = absolutePath.startsWith(QLatin1Char('/')) || absolutePath.startsWith(QLatin1Char('\\'))
                             ? QStringLiteral("/")
                             : QString();
    return head + absolute.mid(0, offset).join(QLatin1Char('/'));
}
} // namespace VkMetaDocument
