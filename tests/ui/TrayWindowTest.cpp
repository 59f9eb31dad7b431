// The main window with its tray item, on a private X server, and a stand-in tray host on the
// test's own session bus: what the item shows, what a click on it and its menu do to the window,
// the option that keeps the program running in the tray, the start out of sight and the autostart
// entry. Qt asks for the tray host once per process, so the cases with a host and those without
// run in two processes of their own. The zindrel program itself runs in a directory of its own,
// closed with Alt+F4 through a window manager.

#include "BuildSpeed.h"
#include "ChatSession.h"
#include "ChildProcess.h"
#include "FakeStatusNotifierWatcher.h"
#include "MainWindow.h"
#include "PrivateDisplay.h"
#include "SettingsFile.h"
#include "TestWindow.h"
#include "UdpPeer.h"
#include "WidgetChecks.h"
#include "desktop/AutostartEntry.h"
#include "desktop/TrayItem.h"
#include "log/LogView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using zindrel::test::defaultWaitMs;

namespace {

// The two runs on the private X server.
constexpr char withHostRun[] = "with host";
constexpr char withoutHostRun[] = "without host";
constexpr char noBus[] = "no session bus of the test's own (the test runs under dbus-run-session)";

// Patience for the program to start, show or end: not a promise of the program.
constexpr int patienceMs = 10000 * zindrel::test::slowBuildFactor();

const QByteArray keptInTraySection = "[WINDOW]\r\nkeep_in_tray=1\r\n";

NetworkSettings loopbackSettings(const std::string &port = "0")
{
    return { "127.0.0.1", "127.0.0.1", port };
}

QAction *action(const MainWindow &window, const char *name)
{
    return part<QAction>(window, name);
}

QStringList logLines(const MainWindow &window)
{
    return part<LogView>(window, "log")->lines();
}

// A check box of the Preferences dialog: ticked or cleared with a click as needed, then OK. False
// when the dialog or the box did not show, or the box would not take the click.
bool choosePreference(MainWindow &window, const char *box, bool on)
{
    bool chosen = false;
    const bool shown = usePreferences(window, [&](QDialog &dialog) {
        auto *check = part<QCheckBox>(dialog, box);
        if (!check || !check->isEnabled())
            return;
        if (check->isChecked() != on)
            QTest::mouseClick(
                check, Qt::LeftButton, {}, QPoint(check->height() / 2, check->height() / 2));
        chosen = check->isChecked() == on;
        if (chosen)
            requiredPart<QPushButton>(dialog, "okButton")->click();
    });
    return shown && chosen;
}

// Whether a check box of the Preferences dialog shows ticked, the dialog closed again with
// Cancel; nothing when it did not show.
std::optional<bool> shownPreference(MainWindow &window, const char *box)
{
    std::optional<bool> ticked;
    usePreferences(window, [&](QDialog &dialog) {
        if (auto *check = part<QCheckBox>(dialog, box))
            ticked = check->isChecked();
        dialog.reject();
    });
    return ticked;
}

// A tool's standard output, or nothing when it failed or did not end in time.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(patienceMs)) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// Why the program's window cannot be closed as a user closes it here, or an empty string.
QString windowToolMissing()
{
    for (const QString &tool : { u"openbox"_s, u"xprop"_s, u"xdotool"_s }) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool + u" is not installed"_s;
    }
    return {};
}

// The process's windows named Zindrel that show now.
QStringList shownWindows(qint64 pid)
{
    const std::optional<QByteArray> found = runTool(u"xdotool"_s,
        { u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid),
            u"--name"_s, u"^Zindrel$"_s });
    return found ? QString::fromLatin1(*found).split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

// Closes the window as a user does: it is made active, and Alt+F4 asks the window manager.
bool closeWithKeys(const QString &window)
{
    return runTool(u"xdotool"_s,
        { u"windowactivate"_s, u"--sync"_s, window, u"key"_s, u"--clearmodifiers"_s, u"alt+F4"_s })
        .has_value();
}

// Clicks the entry of the item's menu once the menu holds it.
bool clickMenuEntry(FakeStatusNotifierWatcher &host, const QString &service, const QString &label)
{
    const auto holdsLabel = [&] {
        for (const TrayMenuEntry &entry : host.menu(service))
            if (entry.plainLabel() == label)
                return true;
        return false;
    };
    return QTest::qWaitFor(holdsLabel, defaultWaitMs) && host.clickMenuEntry(service, label);
}

// openbox on the test's display while it lives, for the cases that close the program's window
// as a user does. The window's own cases do without one, as their windows are focused directly.
class WindowManager
{
public:
    ~WindowManager();
    bool start();

private:
    bool announced() const;

    QProcess process_;
    bool started_ = false;
};

WindowManager::~WindowManager()
{
    if (!started_)
        return;
    zindrel::test::stopProcess(process_);
    // The server keeps the mark by which a window manager announces itself after the manager has
    // gone, where a later program would take it for a live one.
    runTool(u"xprop"_s, { u"-root"_s, u"-remove"_s, u"_NET_SUPPORTING_WM_CHECK"_s });
}

bool WindowManager::start()
{
    zindrel::test::endWithTest(process_);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(u"openbox"_s, { u"--sm-disable"_s });
    started_ = process_.waitForStarted(patienceMs);
    if (!started_)
        return false;
    return QTest::qWaitFor(
               [this] { return process_.state() != QProcess::Running || announced(); }, patienceMs)
        && process_.state() == QProcess::Running;
}

bool WindowManager::announced() const
{
    const std::optional<QByteArray> mark
        = runTool(u"xprop"_s, { u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s });
    return mark && mark->contains("window id");
}

// The zindrel program in a directory of its own, whose settings keep it in the tray and send to
// 127.0.0.1, on the test's display and bus; HOME and XDG_CONFIG_HOME lie in the directory too.
class TrayProgram
{
public:
    TrayProgram();
    ~TrayProgram() { zindrel::test::stopProcess(process_); }

    bool start(const QStringList &arguments = {});
    QProcess &process() { return process_; }
    quint16 port() const { return port_; }
    // The program's window once it shows; empty when it did not in time.
    QString shownWindow() const;
    // For a failure's message: whether the program still runs, or how it ended.
    QByteArray state() const
    {
        if (process_.state() != QProcess::NotRunning)
            return "the program runs, with no window of its own shown";
        return "the program ended with status " + QByteArray::number(process_.exitCode());
    }
    // Whether the program has ended, or does in time.
    bool ended()
    {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(patienceMs);
    }

private:
    QTemporaryDir root_;
    QProcess process_;
    quint16 port_ = 0;
};

TrayProgram::TrayProgram()
{
    zindrel::test::endWithTest(process_);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
}

bool TrayProgram::start(const QStringList &arguments)
{
    // A port that was free a moment ago, for the program's receiver.
    port_ = UdpPeer().port();
    const QString run = root_.filePath(u"run"_s);
    if (port_ == 0 || !root_.isValid() || !QDir().mkpath(run)
        || !SettingsFile::writeBytes(run + u"/zindrel.ini"_s,
            SettingsFile::textOf(loopbackSettings(std::to_string(port_))) + keptInTraySection))
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, root_.filePath(u"home"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, root_.filePath(u"config"_s));
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(run);
    process_.start(QStringLiteral(ZINDREL_BINARY), arguments);
    return process_.waitForStarted(patienceMs);
}

QString TrayProgram::shownWindow() const
{
    QStringList found;
    const auto shown = [&] { return !(found = shownWindows(process_.processId())).isEmpty(); };
    return QTest::qWaitFor(shown, patienceMs) ? found.first() : QString();
}

// Answers the next modal box of that name with OK once it shows, and keeps its text.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(const char *name)
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this, name] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QLatin1String(name))
                return;
            text_ = box->text();
            timer_.stop();
            box->done(QMessageBox::Ok);
        });
        timer_.start();
    }

    QString text() const { return text_; }

private:
    QTimer timer_;
    QString text_;
};

// A main window whose tray item a stand-in host shows, on a settings file of its own.
struct TrayedWindow
{
    FakeStatusNotifierWatcher host;
    SettingsFile file;
    std::unique_ptr<TestWindow> window;
    QString service;

    // Opens the window, active, with the settings file's bytes after the network settings.
    bool open(const QByteArray &windowSection = {})
    {
        if (!host.registered()
            || !file.write(SettingsFile::textOf(loopbackSettings()) + windowSection))
            return false;
        window = std::make_unique<TestWindow>(
            file, TimeSource::system(), TestWindow::Wait::Active, defaultWaitMs);
        return *window && registered();
    }

    bool registered()
    {
        if (!QTest::qWaitFor([this] { return !host.items().isEmpty(); }, defaultWaitMs))
            return false;
        service = host.items().first();
        return true;
    }

    MainWindow &operator*() const { return **window; }
    MainWindow *operator->() const { return window->get(); }
    QString toolTip() { return host.toolTipTitle(service); }
    bool clickMenuEntry(const QString &label) { return ::clickMenuEntry(host, service, label); }

    // Closes the window, and waits until it has lost the focus, as it has long before a user
    // clicks the tray.
    bool closeIntoTray()
    {
        (*window)->close();
        return !(*window)->isVisible() && QTest::qWaitFor([this] {
            return QGuiApplication::focusWindow() != (*window)->windowHandle();
        });
    }
};

// A line from a loopback peer to the window's receiver.
bool sendLine(const TestWindow &window, const QByteArray &line)
{
    return UdpPeer().sendTo(window.listeningPort(), line);
}

} // namespace

// The cases with a tray host, which is there before any tray item is made.
class TrayWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP(noBus);
    }

    void itemCountsTheLinesNotSeen()
    {
        TrayedWindow window;
        QVERIFY2(window.open(), qPrintable(window.host.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(window.toolTip(), u"Zindrel"_s, defaultWaitMs);
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere, defaultWaitMs));
        QVERIFY(!window->isActiveWindow());

        QVERIFY(sendLine(*window.window, "<peer> one"));
        QVERIFY(sendLine(*window.window, "<peer> two"));
        QTRY_COMPARE_WITH_TIMEOUT(window.toolTip(), u"2 new lines"_s, defaultWaitMs);

        QVERIFY(window.host.activate(window.service));
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), defaultWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(window.toolTip(), u"Zindrel"_s, defaultWaitMs);
    }

    void clickOnTheItem_data()
    {
        QTest::addColumn<bool>("keptInTray");
        QTest::addColumn<bool>("hiddenBefore");
        QTest::addColumn<bool>("behindAnother"); // shown, with another window active over it
        QTest::addColumn<bool>("shownAfter");
        QTest::newRow("kept in the tray: the active window goes into the tray")
            << true << false << false << false;
        QTest::newRow("not kept in the tray: the active window stays")
            << false << false << false << true;
        QTest::newRow("kept in the tray: the hidden window comes up")
            << true << true << false << true;
        QTest::newRow("kept in the tray: the window behind another comes up")
            << true << false << true << true;
    }

    void clickOnTheItem()
    {
        QFETCH(bool, keptInTray);
        QFETCH(bool, hiddenBefore);
        QFETCH(bool, behindAnother);
        QFETCH(bool, shownAfter);
        TrayedWindow window;
        QVERIFY2(window.open(keptInTray ? keptInTraySection : QByteArray()),
            qPrintable(window.host.errorString()));
        if (hiddenBefore)
            QVERIFY(window.closeIntoTray());
        QWidget other;
        if (behindAnother) {
            other.setGeometry(window->geometry());
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other, defaultWaitMs));
            QVERIFY(window->isVisible());
            QVERIFY(!window->isActiveWindow());
        }
        QSignalSpy clicked(requiredPart<TrayItem>(*window, "tray"), &TrayItem::activated);

        QVERIFY(window.host.activate(window.service));
        QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, defaultWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(window->isVisible(), shownAfter, defaultWaitMs);
        if (shownAfter)
            QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), defaultWaitMs);
    }

    void trayMenuSwitchesTheWindowsNotifications()
    {
        TrayedWindow window;
        QVERIFY2(window.open(), qPrintable(window.host.errorString()));
        QAction *notify = action(*window, "notifyAction");
        QVERIFY(notify->isChecked());
        QVERIFY(window.clickMenuEntry(u"Notify"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!notify->isChecked(), defaultWaitMs);
    }

    void trayShowBringsTheHiddenWindowUp()
    {
        TrayedWindow window;
        QVERIFY2(window.open(keptInTraySection), qPrintable(window.host.errorString()));
        QVERIFY(window.closeIntoTray());
        QVERIFY(window.clickMenuEntry(u"Show"_s));
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), defaultWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), defaultWaitMs);
    }

    void closedWindowKeepsReceivingUntilExit_data()
    {
        QTest::addColumn<bool>("byTray");
        QTest::newRow("the tray's Exit") << true;
        QTest::newRow("File > Exit") << false;
    }

    // The option, chosen in the Preferences and saved, keeps the program going once the window
    // is closed; either Exit ends it, and the receiver's port is free again.
    void closedWindowKeepsReceivingUntilExit()
    {
        QFETCH(bool, byTray);
        TrayedWindow window;
        QVERIFY2(window.open(), qPrintable(window.host.errorString()));
        QCOMPARE(shownPreference(*window, "keepInTrayCheckBox"), std::optional(false));
        QVERIFY(choosePreference(*window, "keepInTrayCheckBox", true));
        QVERIFY(window.file.read().value_or(QByteArray()).endsWith(keptInTraySection));

        window->close();
        QVERIFY(!window->isVisible());
        QVERIFY(sendLine(*window.window, "<peer> while in the tray"));
        QTRY_VERIFY_WITH_TIMEOUT(
            logLines(*window).contains(u"<peer> while in the tray"_s), defaultWaitMs);

        const quint16 port = window.window->listeningPort();
        if (byTray)
            QVERIFY(window.clickMenuEntry(u"Exit"_s));
        else
            action(*window, "exitAction")->trigger();
        // The tray's click comes through the event loop some time after its reply.
        QTRY_VERIFY_WITH_TIMEOUT(UdpPeer("127.0.0.1", port).isValid(), defaultWaitMs);
        TestWindow successor(loopbackSettings(std::to_string(port)));
        QVERIFY(successor);
        QCOMPARE(successor->session().listeningAddress(), window->session().listeningAddress());
    }

    void failedSaveKeepsTheChoiceForTheRun()
    {
        TrayedWindow window;
        QVERIFY2(window.open(), qPrintable(window.host.errorString()));
        // A directory in the file's place cannot be written.
        QVERIFY(QFile::remove(window.file.path()));
        QVERIFY(QDir().mkdir(window.file.path()));

        const BoxAnswerer box("saveErrorBox");
        QVERIFY(choosePreference(*window, "keepInTrayCheckBox", true));
        QCOMPARE(box.text(), u"Unable to write to %1."_s.arg(window.file.path()));
        QCOMPARE(shownPreference(*window, "keepInTrayCheckBox"), std::optional(true));
        window->close();
        QVERIFY(!window->isVisible());
        QVERIFY(!window->session().listeningAddress().isEmpty());
    }

    void minimizedStartGoesIntoTheTray()
    {
        FakeStatusNotifierWatcher host;
        QVERIFY2(host.registered(), qPrintable(host.errorString()));
        SettingsFile file;
        QVERIFY(file.write(loopbackSettings()));
        ChatSession session(file.nativePath());
        MainWindow window(session);
        session.start();
        window.startMinimized();
        QTRY_COMPARE_WITH_TIMEOUT(host.items().size(), 1, defaultWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window.session().listeningAddress().isEmpty(), defaultWaitMs);
        QVERIFY(!window.isVisible());

        QVERIFY(host.activate(host.items().first()));
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), defaultWaitMs);
        QVERIFY(!window.isMinimized());
    }

    // The program itself: Alt+F4 puts it into the tray, where it goes on receiving, and the
    // tray's Exit ends it.
    void programGoesOnInTheTrayUntilExit()
    {
        if (const QString missing = windowToolMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        WindowManager manager;
        QVERIFY(manager.start());
        FakeStatusNotifierWatcher host;
        QVERIFY2(host.registered(), qPrintable(host.errorString()));
        TrayProgram program;
        QVERIFY(program.start());
        const QString window = program.shownWindow();
        QVERIFY2(!window.isEmpty(), program.state().constData());
        QTRY_COMPARE_WITH_TIMEOUT(host.items().size(), 1, patienceMs);
        const QString service = host.items().first();

        QVERIFY(closeWithKeys(window));
        QTRY_VERIFY_WITH_TIMEOUT(shownWindows(program.process().processId()).isEmpty(), patienceMs);
        QCOMPARE(program.process().state(), QProcess::Running);
        QVERIFY(UdpPeer().sendTo(program.port(), "<peer> while in the tray"));
        QTRY_COMPARE_WITH_TIMEOUT(host.toolTipTitle(service), u"1 new line"_s, patienceMs);

        QVERIFY(clickMenuEntry(host, service, u"Exit"_s));
        QVERIFY(program.ended());
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
    }
};

// The cases where the desktop shows no tray: nothing registers as its host in this process.
class TrayWindowWithoutHostTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        QVERIFY(!qEnvironmentVariable("XDG_CONFIG_HOME").isEmpty());
    }

    void cleanup() { QFile::remove(AutostartEntry::filePath()); }

    void optionIsGreyedWithoutATray()
    {
        SettingsFile file;
        QVERIFY(file.write(SettingsFile::textOf(loopbackSettings()) + keptInTraySection));
        ChatSession session(file.nativePath());
        MainWindow window(session);
        session.start();
        QVERIFY(!part<TrayItem>(window, "tray")->isAvailable());
        bool looked = false;
        QVERIFY(usePreferences(window, [&](QDialog &dialog) {
            auto *keep = requiredPart<QCheckBox>(dialog, "keepInTrayCheckBox");
            QVERIFY(keep->isChecked());
            QVERIFY(!keep->isEnabled());
            QVERIFY(keep->toolTip().contains(u"no tray"_s));
            looked = true;
        }));
        QVERIFY(looked);
    }

    void minimizedStartShowsTheWindowMinimized()
    {
        SettingsFile file;
        QVERIFY(file.write(loopbackSettings()));
        ChatSession session(file.nativePath());
        MainWindow window(session);
        session.start();
        window.startMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), defaultWaitMs);
        QVERIFY(window.isMinimized());
    }

    // The program itself, kept in the tray by its settings: with no tray to go to, Alt+F4 ends
    // it.
    void closingEndsTheProgram()
    {
        if (const QString missing = windowToolMissing(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        WindowManager manager;
        QVERIFY(manager.start());
        TrayProgram program;
        QVERIFY(program.start());
        const QString window = program.shownWindow();
        QVERIFY2(!window.isEmpty(), program.state().constData());

        QVERIFY(closeWithKeys(window));
        QVERIFY(program.ended());
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
    }

    void startWithSessionWritesTheEntry_data()
    {
        QTest::addColumn<bool>("userSettings");
        QTest::newRow("the settings file by its path") << false;
        QTest::newRow("the user's settings file") << true;
    }

    // The entry starts this program into the tray, with the settings file of this run; unchecking
    // removes it, and the Preferences show an entry made or removed elsewhere when they open.
    void startWithSessionWritesTheEntry()
    {
        QFETCH(bool, userSettings);
        TestWindow window(loopbackSettings());
        QVERIFY(window);
        const std::optional<QByteArray> settingsBefore = window.file().read();
        window->setUserSettingsFile(userSettings);
        const QString path = AutostartEntry::filePath();
        QCOMPARE(path, qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart/zindrel.desktop"_s);
        QCOMPARE(shownPreference(*window, "startWithSessionCheckBox"), std::optional(false));

        QVERIFY(choosePreference(*window, "startWithSessionCheckBox", true));
        QCOMPARE(shownPreference(*window, "startWithSessionCheckBox"), std::optional(true));
        const std::optional<QByteArray> entry = SettingsFile::readBytes(path);
        QVERIFY(entry);
        QByteArray exec;
        for (const QByteArray &line : entry->split('\n'))
            if (line.startsWith("Exec="))
                exec = line;
        QVERIFY2(exec.contains(" --minimized"), exec.constData());
        QVERIFY2(exec.contains(QFile::encodeName(QCoreApplication::applicationFilePath())),
            exec.constData());
        QCOMPARE(exec.contains(" --user-settings"), userSettings);
        QCOMPARE(exec.contains(QFile::encodeName(window.file().path())), !userSettings);

        QVERIFY(choosePreference(*window, "startWithSessionCheckBox", false));
        QCOMPARE(shownPreference(*window, "startWithSessionCheckBox"), std::optional(false));
        QVERIFY(!QFile::exists(path));
        QVERIFY(SettingsFile::writeBytes(path, *entry));
        QCOMPARE(shownPreference(*window, "startWithSessionCheckBox"), std::optional(true));
        QVERIFY(QFile::remove(path));
        QCOMPARE(shownPreference(*window, "startWithSessionCheckBox"), std::optional(false));
        // The entry is the desktop's, not a setting of the file.
        QCOMPARE(window.file().read(), settingsBefore);
    }

    void startWithSessionFailureIsShown()
    {
        // A file in the autostart folder's place.
        const QString folder = QFileInfo(AutostartEntry::filePath()).path();
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QVERIFY(SettingsFile::writeBytes(folder, "not a folder"));
        const auto removeFolder = qScopeGuard([&] { QFile::remove(folder); });
        TestWindow window(loopbackSettings());
        QVERIFY(window);

        const BoxAnswerer box("saveErrorBox");
        QVERIFY(choosePreference(*window, "startWithSessionCheckBox", true));
        QVERIFY2(box.text().contains(AutostartEntry::filePath()), qPrintable(box.text()));
        QCOMPARE(shownPreference(*window, "startWithSessionCheckBox"), std::optional(false));
    }
};

// On a private X server (Qt's D-Bus tray needs xcb), once with a tray host and once without.
int main(int argc, char *argv[])
{
    return zindrel::test::runOnPrivateDisplay(argc, argv,
        { { withHostRun, zindrel::test::execTest<TrayWindowTest> },
            { withoutHostRun, zindrel::test::execTest<TrayWindowWithoutHostTest> } });
}

#include "TrayWindowTest.moc"
