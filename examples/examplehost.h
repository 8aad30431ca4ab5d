#ifndef EXAMPLEHOST_H
#define EXAMPLEHOST_H

#include "vkcmsconnectormgr.h"

#include <QStringList>

// The host side of the connector: content lives in a list of content folders, and
// relative paths are relative to one of them.
class ExampleHost : public IVkCMSAppHelper
{
public:
    explicit ExampleHost(const QStringList& contentFolders);
    ~ExampleHost() override;

    void emitCategoryChanged(QVariantList idPath) override;
    QStringList getRelativePaths(const QString& absolutePath, bool useImportFolders) override;
    QString getAbsolutePath(const QString& relativePath, bool useImportFolders,
                            const QString& perferredPath) override;
    void log(const QString& message) override;
    void connectorMgrDestroyed() override;

private:
    QStringList m_contentFolders;
};

#endif // EXAMPLEHOST_H
