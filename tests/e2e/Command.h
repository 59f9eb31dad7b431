#pragma once

#include "BuildSpeed.h"
#include "ChildProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace e2e {

// Deadline for anything the tests wait for: generous, since sanitizer builds on two cores are
// slow. It bounds waiting only; no test asserts speed with it.
constexpr int patienceMs = 20000;

// The outcome of a helper command that was run to its end or stopped at its deadline.
struct CommandResult
{
    QString command;
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool ok() const { return finished && exitCode == 0; }
    // The command line and how it ended, for a failure message.
    QString describe() const;
};

CommandResult runCommand(const QString &program, const QStringList &arguments,
    int timeoutMs = patienceMs, const QProcessEnvironment &environment = QProcessEnvironment());

using zindrel::test::endWithTest;
using zindrel::test::stopProcess;

// A command left running in the background, stopped at the latest when this object goes.
class BackgroundCommand
{
public:
    BackgroundCommand(const QString &program, const QStringList &arguments);
    ~BackgroundCommand();
    BackgroundCommand(const BackgroundCommand &) = delete;
    BackgroundCommand &operator=(const BackgroundCommand &) = delete;

    bool running() const;
    bool waitForEnd(int timeoutMs = patienceMs);
    QByteArray output();

private:
    QProcess process_;
};

// Polls the condition, handling events in between, until it holds or the deadline passes.
bool waitUntil(
    const std::function<bool()> &condition, int timeoutMs = patienceMs, int intervalMs = 100);

// Why these tests cannot run here (not root, a tool missing), or an empty string.
QString missingPrerequisite();

using zindrel::test::slowBuildFactor;

} // namespace e2e
