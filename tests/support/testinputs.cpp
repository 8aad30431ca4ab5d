#include "testinputs.h"

#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

QString testInputPath(const QString& checkoutPath)
{
    return QStringLiteral(VKCMS_TEST_INPUTS "/") + checkoutPath;
}

::testing::AssertionResult readTestInput(const QString& checkoutPath, QByteArray& content)
{
    QFile file(testInputPath(checkoutPath));
    if (!file.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << "cannot open the test input " << file.fileName().toStdString() << ": "
                                             << file.errorString().toStdString();
    content = file.readAll();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult testInputFolderIsReadable(const QString& checkoutPath)
{
    const QString folder = testInputPath(checkoutPath);
    if (::access(QFile::encodeName(folder).constData(), R_OK | X_OK) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cannot read the test input folder " << folder.toStdString() << ": "
                                         << std::strerror(errno);
}
