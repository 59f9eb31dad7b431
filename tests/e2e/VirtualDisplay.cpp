#include "VirtualDisplay.h"

#include <QDeadlineTimer>

using namespace Qt::StringLiterals;

namespace e2e {

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

bool VirtualDisplay::start()
{
    // Xvfb picks a free display number itself and writes it to the descriptor named here.
    xvfb_.setStandardErrorFile(QProcess::nullDevice());
    endWithTest(xvfb_);
    xvfb_.start(u"Xvfb"_s,
        { u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s,
            u"1024x768x24"_s });
    if (!xvfb_.waitForStarted(patienceMs)) {
        error_ = u"Xvfb did not start: "_s + xvfb_.errorString();
        return false;
    }
    QDeadlineTimer deadline(patienceMs);
    while (!xvfb_.canReadLine() && !deadline.hasExpired() && xvfb_.state() == QProcess::Running)
        xvfb_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    bool ok = false;
    const int number = xvfb_.readLine().trimmed().toInt(&ok);
    if (!ok) {
        error_ = u"Xvfb gave no display number"_s;
        stop();
        return false;
    }
    name_ = u":%1"_s.arg(number);
    return true;
}

void VirtualDisplay::stop()
{
    if (xvfb_.state() == QProcess::NotRunning)
        return;
    xvfb_.terminate();
    if (!xvfb_.waitForFinished(5000)) {
        xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }
}

QProcessEnvironment VirtualDisplay::environment() const
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, name_);
    environment.remove(u"XAUTHORITY"_s);
    return environment;
}

CommandResult VirtualDisplay::xdotool(const QStringList &arguments, int timeoutMs) const
{
    return runCommand(u"xdotool"_s, arguments, timeoutMs, environment());
}

QStringList VirtualDisplay::windows(qint64 pid, const QString &titlePattern) const
{
    const auto found = xdotool({ u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s,
        QString::number(pid), u"--name"_s, titlePattern });
    return QString::fromLatin1(found.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<QString> VirtualDisplay::waitForWindow(
    qint64 pid, const QString &titlePattern, int timeoutMs) const
{
    QStringList found;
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
    // There is no window manager to ask for activation; the focus is set directly.
    return xdotool({ u"windowraise"_s, window, u"windowfocus"_s, u"--sync"_s, window }).ok();
}

bool VirtualDisplay::type(const QString &text) const
{
    return xdotool({ u"type"_s, u"--"_s, text }).ok();
}

bool VirtualDisplay::key(const QStringList &keys) const
{
    return xdotool(QStringList { u"key"_s, u"--"_s } + keys).ok();
}

bool VirtualDisplay::drag(const QString &window, QPoint from, QPoint to) const
{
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
    if (!result.ok())
        return std::nullopt;
    return QString::fromUtf8(result.out);
}

QImage VirtualDisplay::picture(const QString &window) const
{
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
