#ifndef CHILDHOST_H
#define CHILDHOST_H

// Another host process for tests of two hosts at once: the running test program again, with
// only one of its DISABLED_ tests (which no ordinary run starts) and settings handed over in
// an environment variable. The two processes meet through files in a signal folder: each
// writes a file whole once it has reached a step, and the other waits for it, so that the
// steps interleave as the test says and every wait has an end.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

class ChildHost
{
public:
    // Starts the program with `test` (suite.DISABLED_name) as its only test and the settings.
    ChildHost(const QString& test, const QStringList& settings);
    // Kills the process when it still runs: a failing test leaves nothing behind.
    ~ChildHost();

    // Asks the condition until it holds, the process has ended (then it is asked once more)
    // or the wait is over; whether it held.
    bool waitFor(const std::function<bool()>& condition, int milliseconds);
    // Waits until the file exists, the process has ended (then it never writes it) or the wait
    // is over; true when the file is there.
    bool waitForFile(const QString& path, int milliseconds);
    // Waits for the process to end by itself, killing it after the wait; success when it
    // ended in time with exit code 0.
    ::testing::AssertionResult endsWell(int milliseconds);
    // Ends it at once, as a host killed halfway is.
    void kill();
    // What the process printed so far, for failure messages.
    std::string output();

    ChildHost(const ChildHost&) = delete;
    ChildHost& operator=(const ChildHost&) = delete;

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};

// In the child: the settings it was started with; empty in an ordinary run.
QStringList childHostSettings();

// Writes the file whole or not at all: the other process polls for it and reads it at once.
bool publishFile(const QString& path, const QByteArray& content = QByteArray());
QByteArray readWholeFile(const QString& path);

// Asks the condition every 20 ms until it holds or the wait is over; whether it held.
bool waitUntil(const std::function<bool()>& condition, int milliseconds);

#endif // CHILDHOST_H
