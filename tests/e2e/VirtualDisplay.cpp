/*
 * Runs an X server, a session bus and, on request, openbox as child processes, and works the
 * display by running command-line tools against it. start() comes first, since environment() takes
 * the display's name and the bus address from the two servers, and each tool and openbox itself
 * run with that environment. The starting methods leave the reason of a failure in error_; the
 * methods that act on windows tell of one only by what they return.
 */
#include "VirtualDisplay.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace e2e {

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

bool VirtualDisplay::start()
{
    if (!server_.start(patienceMs)) {
        error_ = server_.errorString();
        return false;
    }
    // The server is up by now, so a bus that fails takes it down again; the error text is read
    // before stop() touches the bus.
    if (!bus_.start()) {
        error_ = bus_.errorString();
        stop();
        return false;
    }
    return true;
}

QString VirtualDisplay::windowManagerMissing()
{
    // xprop counts as part of the window manager here: without it the start could neither clear an
    // old mark nor see the new one.
    for (const QString &tool : { u"openbox"_s, u"xprop"_s }) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return u"%1 is missing (tools/install-deps.sh installs it)"_s.arg(tool);
    }
    return {};
}

bool VirtualDisplay::startWindowManager()
{
    if (hasWindowManager())
        return true;
    if (const QString missing = windowManagerMissing(); !missing.isEmpty()) {
        error_ = missing;
        return false;
    }
    // Clears what an openbox that ended by itself left behind, as stopWindowManager() returns
    // early for one no longer running. With the old mark in place the wait below would succeed at
    // once.
    forgetWindowManager();
    windowManager_.setProcessEnvironment(environment());
    // Puts openbox's error output into what readAll() returns for the message below.
    windowManager_.setProcessChannelMode(QProcess::MergedChannels);
    endWithTest(windowManager_);
    windowManager_.start(u"openbox"_s, { u"--sm-disable"_s });
    if (!windowManager_.waitForStarted(patienceMs)) {
        error_ = u"openbox did not start: "_s + windowManager_.errorString();
        return false;
    }
    // The window manager is ready once it has announced itself on the root window.
    const bool ready = waitUntil([&] {
        // Ends the wait as well when openbox has ended, rather than using up the whole time-out;
        // xprop prints "window id" only when the property is set.
        return !hasWindowManager()
            || runCommand(u"xprop"_s, { u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s }, patienceMs,
                environment())
                   .out.contains("window id");
    });
    // A true result alone does not tell an announced window manager from one that ended, so its
    // state is asked again.
    if (!ready || !hasWindowManager()) {
        error_ = u"openbox did not take the display: "_s
            + QString::fromLocal8Bit(windowManager_.readAll());
        stopWindowManager();
        return false;
    }
    return true;
}

void VirtualDisplay::stopWindowManager()
{
    if (!hasWindowManager())
        return;
    // The process goes first and its mark second, so that no live window manager loses its mark.
    stopProcess(windowManager_);
    forgetWindowManager();
}

// The server outlives its clients (it never resets), and with it the root window's properties:
// the mark by which a window manager announces itself stays behind when it ends, where programs
// and the next window manager's start would take it for a live one.
void VirtualDisplay::forgetWindowManager() const
{
    runCommand(u"xprop"_s, { u"-root"_s, u"-remove"_s, u"_NET_SUPPORTING_WM_CHECK"_s }, patienceMs,
        environment());
}

void VirtualDisplay::stop()
{
    // The window manager must go while the server still runs, because removing its mark takes an
    // xprop call to that server.
    stopWindowManager();
    bus_.stop();
    server_.stop();
}

QProcessEnvironment VirtualDisplay::environment() const
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, name());
    // An inherited value would point the clients at the cookies of the display the tests were
    // started from.
    environment.remove(u"XAUTHORITY"_s);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus_.address());
    return environment;
}

CommandResult VirtualDisplay::xdotool(const QStringList &arguments, int timeoutMs) const
{
    return runCommand(u"xdotool"_s, arguments, timeoutMs, environment());
}

QStringList VirtualDisplay::windows(qint64 pid, const QString &titlePattern) const
{
    // With --all a window must match both the process and the title; otherwise xdotool takes
    // either as enough. No match prints nothing and gives an empty list.
    const auto found = xdotool({ u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s,
        QString::number(pid), u"--name"_s, titlePattern });
    return QString::fromLatin1(found.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<QString> VirtualDisplay::waitForWindow(
    qint64 pid, const QString &titlePattern, int timeoutMs) const
{
    QStringList found;
    // The condition keeps the list of its last poll, so after a success it holds at least one
    // window, and the first is returned.
    if (!waitUntil([&] { return !(found = windows(pid, titlePattern)).isEmpty(); }, timeoutMs))
        return std::nullopt;
    return found.first();
}

bool VirtualDisplay::waitForNoWindow(qint64 pid, const QString &titlePattern, int timeoutMs) const
{
    return waitUntil([&] { return windows(pid, titlePattern).isEmpty(); }, timeoutMs);
}

bool VirtualDisplay::focus(const QString &window) const
{
    // windowactivate is a request to a window manager and works only with one. --sync holds
    // xdotool back until the change has taken place.
    if (hasWindowManager())
        return xdotool({ u"windowactivate"_s, u"--sync"_s, window }).ok();
    // There is no window manager to ask for activation; the focus is set directly.
    return xdotool({ u"windowraise"_s, window, u"windowfocus"_s, u"--sync"_s, window }).ok();
}

bool VirtualDisplay::minimize(const QString &window) const
{
    return xdotool({ u"windowminimize"_s, u"--sync"_s, window }).ok();
}

QStringList VirtualDisplay::windowStates(const QString &window) const
{
    // "_NET_WM_STATE(ATOM) = _NET_WM_STATE_A, _NET_WM_STATE_B", or "... not found." for none.
    const auto result = runCommand(
        u"xprop"_s, { u"-id"_s, window, u"_NET_WM_STATE"_s }, patienceMs, environment());
    const QString text = QString::fromLatin1(result.out);
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (!result.ok() || equals < 0)
        return {};
    QStringList states;
    // For "= A, B" the parts " A" and " B" are trimmed to two states; a property that is set but
    // empty leaves one blank part, which is dropped.
    for (const QString &state : text.mid(equals + 1).split(QLatin1Char(',')))
        if (!state.trimmed().isEmpty())
            states << state.trimmed();
    return states;
}

bool VirtualDisplay::type(const QString &text) const
{
    // The "--" ends the options, so a text such as "-x" is typed and not read as one.
    return xdotool({ u"type"_s, u"--"_s, text }).ok();
}

bool VirtualDisplay::key(const QStringList &keys) const
{
    return xdotool(QStringList { u"key"_s, u"--"_s } + keys).ok();
}

bool VirtualDisplay::drag(const QString &window, QPoint from, QPoint to) const
{
    // The pointer moves twice with the button held: from (10,10) to (30,50) it passes (20,30). One
    // xdotool run does it all, from press to release.
    const QPoint middle = (from + to) / 2;
    const QString move = u"mousemove"_s;
    const QString in = u"--window"_s;
    return xdotool({ move, in, window, QString::number(from.x()), QString::number(from.y()),
                       u"mousedown"_s, u"1"_s, move, in, window, QString::number(middle.x()),
                       QString::number(middle.y()), move, in, window, QString::number(to.x()),
                       QString::number(to.y()), u"mouseup"_s, u"1"_s })
        .ok();
}

bool VirtualDisplay::click(const QString &window, QPoint at) const
{
    return xdotool({ u"mousemove"_s, u"--window"_s, window, QString::number(at.x()),
                       QString::number(at.y()), u"click"_s, u"1"_s })
        .ok();
}

std::optional<QString> VirtualDisplay::selection(const QString &which) const
{
    const auto result = runCommand(u"xclip"_s,
        { u"-o"_s, u"-selection"_s, which, u"-t"_s, u"UTF8_STRING"_s }, patienceMs, environment());
    // No value means that xclip failed; a selection with empty text comes back as an empty string
    // instead.
    if (!result.ok())
        return std::nullopt;
    return QString::fromUtf8(result.out);
}

QImage VirtualDisplay::picture(const QString &window) const
{
    // "png:-" makes import write the picture to its output, so no file is needed; a failure gives
    // a null image.
    const auto result
        = runCommand(u"import"_s, { u"-window"_s, window, u"png:-"_s }, patienceMs, environment());
    return result.ok() ? QImage::fromData(result.out, "PNG") : QImage();
}

bool VirtualDisplay::screenshot(const QString &path) const
{
    return runCommand(u"import"_s, { u"-window"_s, u"root"_s, path }, patienceMs, environment())
        .ok();
}

} // namespace e2e
