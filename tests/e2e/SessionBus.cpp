/*
 * Runs a private dbus-daemon as a child process of the test. start() writes a configuration into
 * the object's temporary directory, launches the daemon on it and waits for the address line that
 * address() then hands out. A step that fails leaves its reason in error_ and makes start() return
 * false.
 */
#include "SessionBus.h"

#include "Command.h"

#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace e2e {

namespace {

// A session bus as the desktop's own is configured, but on a socket file in our directory, and
// with nothing activated on demand.
QByteArray configuration(const QString &socket)
{
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
        + socket.toUtf8() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

} // namespace

SessionBus::~SessionBus()
{
    stop();
}

bool SessionBus::start()
{
    if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty()) {
        error_ = u"dbus-daemon is missing (tools/install-deps.sh installs it)"_s;
        return false;
    }
    if (!directory_.isValid()) {
        error_ = u"no directory for the session bus: "_s + directory_.errorString();
        return false;
    }
    const QString config = directory_.filePath(u"session.conf"_s);
    QFile file(config);
    // QFile buffers writes, so a full disk may show only at the flush.
    if (!file.open(QIODevice::WriteOnly)
        || file.write(configuration(directory_.filePath(u"bus"_s))) < 0 || !file.flush()) {
        error_ = u"cannot write %1: %2"_s.arg(config, file.errorString());
        return false;
    }
    file.close();

    daemon_.setStandardErrorFile(QProcess::nullDevice());
    endWithTest(daemon_);
    // Without a fork the daemon stays our direct child, so daemon_ tracks the bus itself;
    // descriptor 1 is the pipe read below.
    daemon_.start(u"dbus-daemon"_s,
        { u"--config-file="_s + config, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s });
    if (!daemon_.waitForStarted(patienceMs)) {
        error_ = u"dbus-daemon did not start: "_s + daemon_.errorString();
        return false;
    }
    // The address is printed once the bus listens.
    if (!waitUntil([this] { return daemon_.canReadLine() || !running(); }, patienceMs, 20)
        || !running()) {
        // Reached on a timeout or as soon as the daemon exits; stop() covers one that still runs
        // but stayed silent.
        error_ = u"dbus-daemon gave no address"_s;
        stop();
        return false;
    }
    // stop() does not clear this, so only running() tells whether the bus is up.
    address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    return true;
}

void SessionBus::stop()
{
    stopProcess(daemon_);
}

} // namespace e2e
