/*
 * Translates paths between absolute form and the host's content folders, and writes messages to
 * stderr. The constructor fixes the folder list and its order; both path look-ups only read it.
 */
#include "examplehost.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace
{
QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The slash keeps folder /lib/content from claiming /lib/content2/a.obj; the root "/" gets no
// second one.
QString withTrailingSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
} // namespace

ExampleHost::ExampleHost(const QStringList& contentFolders)
{
    // Absolute and cleaned, because getRelativePaths compares these as plain text prefixes.
    for (const QString& folder : contentFolders)
        m_contentFolders << QDir::cleanPath(QDir(folder).absolutePath());
}

ExampleHost::~ExampleHost() = default;

void ExampleHost::emitCategoryChanged(QVariantList idPath)
{
    QStringList ids;
    for (const QVariant& id : idPath)
        ids << id.toString();
    err() << "category changed: " << ids.join(QLatin1Char('/')) << Qt::endl;
}

QStringList ExampleHost::getRelativePaths(const QString& absolutePath, bool)
{
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(absolutePath));
    QStringList relative;
    // Nested folders each add an answer: with /a and /a/b, /a/b/c gives b/c and c. A path outside
    // them gives an empty list.
    for (const QString& folder : m_contentFolders) {
        const QString prefix = withTrailingSlash(folder);
        if (path.startsWith(prefix))
            relative << path.mid(prefix.size());
    }
    return relative;
}

QString ExampleHost::getAbsolutePath(const QString& relativePath, bool, const QString& perferredPath)
{
    QStringList candidates = m_contentFolders;
    // Goes first, so its file wins over one of the same relative path in a content folder.
    if (!perferredPath.isEmpty())
        candidates.prepend(perferredPath);
    // Content is files: a folder of the same name is no answer.
    for (const QString& folder : candidates) {
        const QString path = withTrailingSlash(folder) + relativePath;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

void ExampleHost::log(const QString& message)
{
    err() << "connector: " << message << Qt::endl;
}

// The host keeps nothing of the manager's to let go of, and the user has already read that
// the catalogue closed.
void ExampleHost::connectorMgrDestroyed() {}
