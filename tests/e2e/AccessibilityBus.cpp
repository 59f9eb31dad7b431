/*
 * Runs the accessibility bus launcher on a virtual display's session bus. missing() is a check to
 * make beforehand, and says which tool or module is absent. start() launches the process and then
 * asks for the bus address until it gets one, leaving the cause in error_ when it fails. The
 * launcher and that query share environment(), so both look at the same session bus and runtime
 * folder.
 */
#include "AccessibilityBus.h"

#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace e2e {

namespace {

// A full path, as libexec is not normally on the PATH; missing() therefore tests the file itself
// instead of searching for it.
const QString busLauncher = u"/usr/libexec/at-spi-bus-launcher"_s;

} // namespace

AccessibilityBus::~AccessibilityBus()
{
    // Ends the launcher while its QProcess and the runtime folder it uses still exist; both are
    // destroyed after this body.
    stop();
}

QString AccessibilityBus::missing()
{
    for (const QString &tool : { u"dbus-daemon"_s, u"dbus-send"_s }) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return u"%1 is missing (tools/install-deps.sh installs it)"_s.arg(tool);
    }
    if (!QFileInfo(busLauncher).isExecutable())
        return u"at-spi-bus-launcher is missing: at-spi2-core (tools/install-deps.sh installs it)"_s;
    // Only an import shows that this very interpreter has the module.
    const CommandResult pyatspi = runCommand(python(), { u"-c"_s, u"import pyatspi"_s });
    if (!pyatspi.ok())
        return u"%1 cannot import pyatspi: python3-pyatspi (tools/install-deps.sh installs it)\n%2"_s
            .arg(python(), pyatspi.describe());
    return {};
}

QProcessEnvironment AccessibilityBus::environment() const
{
    QProcessEnvironment environment = display_.environment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeDirectory_.path());
    // No desktop settings service on the private bus.
    environment.insert(u"GSETTINGS_BACKEND"_s, u"memory"_s);
    return environment;
}

QMap<QString, QString> AccessibilityBus::programVariables() const
{
    // Additions only, not a whole environment. The first two must stay the same as in
    // environment(), or the program and the bus's clients would use different runtime folders.
    return { { u"XDG_RUNTIME_DIR"_s, runtimeDirectory_.path() },
        { u"GSETTINGS_BACKEND"_s, u"memory"_s },
        { u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s } };
}

bool AccessibilityBus::start()
{
    if (!runtimeDirectory_.isValid()) {
        error_ = runtimeDirectory_.errorString();
        return false;
    }
    launcher_.setProcessEnvironment(environment());
    // Merged so that the readAll() below also returns what the launcher wrote to its error output.
    launcher_.setProcessChannelMode(QProcess::MergedChannels);
    endWithTest(launcher_);
    launcher_.start(busLauncher, { u"--launch-immediately"_s });
    if (!launcher_.waitForStarted(patienceMs)) {
        error_ = launcher_.errorString();
        return false;
    }
    CommandResult address;
    // A started process does not yet own its name on the bus, so the query is repeated. The wait
    // also ends when the launcher exits, because no answer can come from it then.
    const bool answered = waitUntil([&] {
        address = runCommand(u"dbus-send"_s,
            { u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                u"org.a11y.Bus.GetAddress"_s },
            patienceMs, environment());
        return address.ok() || launcher_.state() != QProcess::Running;
    });
    // answered is also true when the launcher has exited, so the reply itself has to be checked
    // too.
    if (!answered || !address.ok()) {
        error_ = u"the accessibility bus does not answer: %1\n%2"_s.arg(
            address.describe(), QString::fromLocal8Bit(launcher_.readAll()));
        return false;
    }
    return true;
}

void AccessibilityBus::stop()
{
    stopProcess(launcher_);
}

} // namespace e2e
