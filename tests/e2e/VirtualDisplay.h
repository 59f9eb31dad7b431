#pragma once

#include "Command.h"
#include "SessionBus.h"
#include "XServer.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace e2e {

// A virtual X server in the machine's own namespace with a session bus of its own, and the hands
// and eyes of a person in front of it: xdotool for keys and mouse, xclip for the selections,
// import for pictures.
// Programs in the test's network namespaces reach it through its socket file in /tmp/.X11-unix
// (libxcb falls back to it from the abstract socket, which belongs to the other namespace);
// nothing listens on TCP.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    bool start();
    void stop();
    // A window manager (openbox) on the display, for the tests of what the program asks of one;
    // without it windows are focused directly. Stopped by stop() too.
    bool startWindowManager();
    // Why no window manager can run here (a tool is not installed), or an empty string.
    static QString windowManagerMissing();
    void stopWindowManager();
    bool hasWindowManager() const { return windowManager_.state() == QProcess::Running; }
    QString errorString() const { return error_; }
    QString name() const { return server_.display(); }
    // The display and the session bus, for a program started on it.
    QProcessEnvironment environment() const;

    CommandResult xdotool(const QStringList &arguments, int timeoutMs = patienceMs) const;
    // Visible windows of the process whose title matches the (case-insensitive) pattern.
    QStringList windows(qint64 pid, const QString &titlePattern) const;
    std::optional<QString> waitForWindow(
        qint64 pid, const QString &titlePattern, int timeoutMs = patienceMs) const;
    bool waitForNoWindow(qint64 pid, const QString &titlePattern, int timeoutMs = patienceMs) const;

    // Through the window manager when one runs: the window is raised, shown if minimized, and
    // made the active window.
    bool focus(const QString &window) const;
    bool minimize(const QString &window) const;
    // The states the window manager gives the window (_NET_WM_STATE), such as
    // "_NET_WM_STATE_DEMANDS_ATTENTION".
    QStringList windowStates(const QString &window) const;
    bool type(const QString &text) const;
    bool key(const QStringList &keys) const;
    bool drag(const QString &window, QPoint from, QPoint to) const;
    bool click(const QString &window, QPoint at) const;
    // The text of the selection ("clipboard" or "primary"), as the owner hands it out.
    std::optional<QString> selection(const QString &which) const;
    QImage picture(const QString &window) const;
    bool screenshot(const QString &path) const;

private:
    void forgetWindowManager() const;

    XServer server_;
    SessionBus bus_;
    QProcess windowManager_;
    QString error_;
};

} // namespace e2e
