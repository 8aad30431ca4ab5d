#ifndef CONTENTDIRECTORYHOST_H
#define CONTENTDIRECTORYHOST_H

// The host the tests, benchmarks and fuzzers give the connector: relative paths are relative
// to its content directories, and it keeps what the connector logs. Without a directory it
// places no path, as a host with no content set up.

#include "vkcmsconnectormgr.h"

#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <utility>

class ContentDirectoryHost : public IVkCMSAppHelper
{
public:
    // What a relative path turns into: the path under the first directory whatever it names,
    // or that path only where a file is there, as a host that looks on disk answers.
    enum class Resolve { AnyPath, ExistingFile };

    explicit ContentDirectoryHost(QStringList contentDirectories = {}, Resolve resolving = Resolve::AnyPath)
        : directories(std::move(contentDirectories)), resolve(resolving)
    {
    }

    // Set before the connector asks; host threads only read them.
    QStringList directories;
    Resolve resolve;

    void emitCategoryChanged(QVariantList) override {}
    // The path relative to each directory that holds the absolute one, in directory order.
    QStringList getRelativePaths(const QString& absolutePath, bool) override
    {
        ++m_relativeQuestions;
        QStringList offers;
        for (const QString& directory : directories) {
            const QString prefix = directory + QLatin1Char('/');
            if (absolutePath.startsWith(prefix))
                offers << absolutePath.mid(prefix.size());
        }
        return offers;
    }
    QString getAbsolutePath(const QString& relativePath, bool, const QString&) override
    {
        if (directories.isEmpty())
            return QString();
        const QString path = inDirectory(relativePath);
        return resolve == Resolve::ExistingFile && !QFileInfo::exists(path) ? QString() : path;
    }
    void log(const QString& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages << message;
    }
    void connectorMgrDestroyed() override {}

    // The absolute path of a relative one under the first directory.
    QString inDirectory(const QString& relativePath) const
    {
        return directories.value(0) + QLatin1Char('/') + relativePath;
    }
    // What the connector logged since the last clear(), in order.
    QStringList messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
    }
    // How often the connector asked where an absolute path lies.
    int relativeQuestions() const { return m_relativeQuestions; }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
    std::atomic<int> m_relativeQuestions{0};
};

#endif // CONTENTDIRECTORYHOST_H
