/*
 * Starts the running test program a second time for one chosen test, then waits on it, gathers its
 * output and ends it. The settings travel as one environment variable, which childHostSettings
 * takes apart again in the child. The file helpers carry the signals between the two processes.
 */
#include "childhost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QThread>

namespace
{
const char* const settingsVariable = "VKCMS_CHILD_HOST";
}

ChildHost::ChildHost(const QString& test, const QStringList& settings) : m_process(new QProcess)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No setting may hold a newline, since the child splits on it: "a" and "b" travel as "a\nb"
    // and come back as two.
    environment.insert(QString::fromLatin1(settingsVariable), settings.join(QLatin1Char('\n')));
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=") + test, QStringLiteral("--gtest_also_run_disabled_tests")});
}

ChildHost::~ChildHost()
{
    kill();
}

bool ChildHost::waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (m_process->state() == QProcess::NotRunning || waited.elapsed() >= milliseconds)
            return condition();
        QThread::msleep(5);
    }
    return true;
}

bool ChildHost::waitForFile(const QString& path, int milliseconds)
{
    return waitFor([&] { return QFileInfo::exists(path); }, milliseconds);
}

::testing::AssertionResult ChildHost::endsWell(int milliseconds)
{
    if (!m_process->waitForFinished(milliseconds)) {
        kill();
        return ::testing::AssertionFailure() << "the other host did not end within " << milliseconds / 1000
                                             << " s:\n"
                                             << output();
    }
    // The exit code counts only after a normal exit, so a crash is ruled out first.
    if (m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() != 0)
        return ::testing::AssertionFailure() << "the other host failed:\n" << output();
    return ::testing::AssertionSuccess();
}

void ChildHost::kill()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->kill();
    m_process->waitForFinished(10000);
}

std::string ChildHost::output()
{
    // readAll empties the process's buffer, so m_output gathers the text and a later call still
    // gives it from the start.
    m_output += m_process->readAll();
    return QString::fromUtf8(m_output).toStdString();
}

QStringList childHostSettings()
{
    const QString settings = QString::fromUtf8(qgetenv(settingsVariable));
    // Splitting an empty string would give one empty setting instead of none.
    return settings.isEmpty() ? QStringList() : settings.split(QLatin1Char('\n'));
}

bool publishFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    // The file gets its final name only in commit; a short write returns before that and the
    // partial data is dropped. Empty content passes, as 0 == 0.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() >= milliseconds)
            return condition();
        QThread::msleep(20);
    }
    return true;
}
