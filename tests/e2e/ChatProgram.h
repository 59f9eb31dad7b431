#pragma once

#include "Lan.h"
#include "VirtualDisplay.h"

#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace e2e {

// One copy of the program, started on a host of the LAN as a user would start it there, and
// used through its window only: keys typed, the log read back through a mouse selection.
class ChatProgram
{
public:
    // What a start adds to the plain one: the program's arguments, and variables of its
    // environment set, or unset where the value is null.
    struct Launch
    {
        QStringList arguments;
        QMap<QString, QString> variables;
    };

    ChatProgram(const VirtualDisplay &display, const Host &host, QString binary,
        QString workingDirectory, Launch launch = {});
    ~ChatProgram();
    ChatProgram(const ChatProgram &) = delete;
    ChatProgram &operator=(const ChatProgram &) = delete;

    // Starts the program and waits for its main window.
    bool start();
    QString errorString() const { return error_; }
    const Host &host() const { return host_; }
    qint64 pid() const { return pid_; }
    QString window() const { return window_; }
    bool running() const { return process_.state() == QProcess::Running; }
    // What the program wrote to stdout and stderr so far.
    QString output();

    bool focus() const;
    // Clicks into the input line, types the text and presses Enter.
    bool sendLine(const QString &text) const;
    // Types the text and presses Enter, wherever the focus is.
    bool typeLine(const QString &text) const;
    bool clickInputLine() const;
    bool clickLog() const;
    // Where the chat log is in the window, in the window's coordinates.
    QRect logArea() const { return areas_.log; }
    bool pressKeys(const QStringList &keys) const;

    // The whole chat log as a person gets it: click in the log, drag the mouse over it, select
    // all, copy, paste. The focus stays in the log, with everything selected.
    std::optional<QString> readLog();
    // Reads the log until the predicate holds for its lines; the last lines read are left in
    // `lines` for the failure message.
    bool waitForLog(const std::function<bool(const QStringList &)> &predicate, QStringList *lines,
        int timeoutMs = patienceMs);

    bool waitForExit(int timeoutMs);
    // One line per thread of the running program: name, state and where it waits.
    QString threads() const;
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    int exitCode() const { return process_.exitCode(); }
    void kill();

private:
    struct Areas
    {
        QRect log;
        QRect input;
    };
    std::optional<Areas> findAreas() const;

    const VirtualDisplay &display_;
    Host host_;
    QString binary_;
    QString workingDirectory_;
    Launch launch_;
    QProcess process_;
    qint64 pid_ = 0;
    QString window_;
    Areas areas_;
    QString output_;
    QString error_;
};

// "log of HOST:" and the lines read, one a line, for a failure message.
QString describeLog(const QString &host, const QStringList &lines);

} // namespace e2e
