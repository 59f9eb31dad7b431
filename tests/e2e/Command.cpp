/*
 * Runs helper programs for the tests and polls for conditions while Qt events keep being handled.
 * A command either runs to its end or deadline and comes back as a plain result, or stays in the
 * background under an object that kills it on destruction. Waiting for a background command goes
 * through the same polling function that tests can use with their own conditions. Failures are
 * reported through return values, so the caller decides whether a test fails or is skipped.
 */
#include "Command.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace e2e {

QString CommandResult::describe() const
{
    QString text = command;
    if (!finished)
        text += u": did not end in time"_s;
    else
        text += u": exit code %1"_s.arg(exitCode);
    if (!err.trimmed().isEmpty())
        text += u": "_s + QString::fromLocal8Bit(err.trimmed());
    return text;
}

CommandResult runCommand(const QString &program, const QStringList &arguments, int timeoutMs,
    const QProcessEnvironment &environment)
{
    QProcess process;
    // An empty environment leaves the child with the one inherited from this process.
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    endWithTest(process);
    process.start(program, arguments);
    CommandResult result;
    result.command = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    // A failed start keeps finished false and exitCode -1, so ok() is false and describe() shows
    // Qt's error text.
    if (!process.waitForStarted(timeoutMs)) {
        result.err = process.errorString().toLocal8Bit();
        return result;
    }
    // A command that reads standard input sees its end at once instead of waiting until the
    // deadline.
    process.closeWriteChannel();
    // Waiting in an event loop keeps the other processes of the test served meanwhile: a
    // listener whose output nobody reads would stall and lose datagrams.
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (process.state() == QProcess::NotRunning) {
        // A crash also leaves finished false, so ok() cannot hold whatever the exit code is.
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    } else {
        // Output written before the kill is still collected below.
        process.kill();
        process.waitForFinished(5000);
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

BackgroundCommand::BackgroundCommand(const QString &program, const QStringList &arguments)
{
    endWithTest(process_);
    process_.start(program, arguments);
    // A program that cannot be started shows only as running() being false, which waitForEnd()
    // takes for an end.
    process_.waitForStarted(patienceMs);
}

BackgroundCommand::~BackgroundCommand()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool BackgroundCommand::running() const
{
    return process_.state() != QProcess::NotRunning;
}

bool BackgroundCommand::waitForEnd(int timeoutMs)
{
    return waitUntil([this] { return !running(); }, timeoutMs, 50);
}

QByteArray BackgroundCommand::output()
{
    // Hands over what arrived since the previous call, since reading empties the buffer.
    return process_.readAllStandardOutput();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs, int intervalMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        // Tested after the condition, so a timeout of 0 still checks once and the last sleep is
        // followed by a final check.
        if (deadline.hasExpired())
            return false;
        // The sleep is cut to the time left: with an interval of 100 and 30 ms remaining it lasts
        // 30 ms, and never less than 1.
        QTest::qWait(
            static_cast<int>(qMin<qint64>(intervalMs, qMax<qint64>(1, deadline.remainingTime()))));
    }
}

QString missingPrerequisite()
{
    if (::geteuid() != 0)
        return u"needs root to make network namespaces"_s;
    const QStringList tools { u"ip"_s, u"Xvfb"_s, u"xdotool"_s, u"xclip"_s, u"unshare"_s,
        u"hostname"_s, u"import"_s };
    QStringList missing;
    for (const auto &tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    }
    if (!missing.isEmpty())
        return u"missing tools: %1 (tools/install-deps.sh installs them)"_s.arg(
            missing.join(u", "_s));
    return {};
}

} // namespace e2e
