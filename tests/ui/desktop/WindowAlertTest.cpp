// A window that asks for attention while another is active is marked by the window manager
// (openbox, on a virtual display), even when nothing else the program does reaches the display
// afterwards; the mark goes when the window is activated.

#include "Command.h"
#include "VirtualDisplay.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace e2e;

// The windows belong to a probe program that the test steers through its standard input: one
// question per line, one line back. What the probe believes is asked that way, and what the window
// manager did is read from the window's states on the display. Comparing the two shows whether the
// request really left the program.
class WindowAlertTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Skips instead of failing when a tool is missing, before anything is started.
        for (const QString &tool : { u"Xvfb"_s, u"xdotool"_s, u"xprop"_s, u"openbox"_s }) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(u"%1 is missing (tools/install-deps.sh installs it)"_s.arg(tool)));
        }
        // The window manager needs a running display, so the order of these two is fixed.
        QVERIFY2(display_.start(), qPrintable(display_.errorString()));
        QVERIFY2(display_.startWindowManager(), qPrintable(display_.errorString()));
    }

    void alertReachesTheWindowManager_data()
    {
        QTest::addColumn<bool>("minimized");
        QTest::newRow("behind the active window") << false;
        QTest::newRow("minimized") << true;
    }

    void alertReachesTheWindowManager()
    {
        QFETCH(bool, minimized);
        QProcess probe;
        auto environment = display_.environment();
        // Makes the probe open its windows on the X display, whatever platform the surroundings
        // would choose.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        probe.setProcessEnvironment(environment);
        endWithTest(probe);
        probe.start(QStringLiteral(ZINDREL_ALERT_PROBE), QStringList());
        QVERIFY2(probe.waitForStarted(patienceMs), qPrintable(probe.errorString()));
        const auto window = display_.waitForWindow(probe.processId(), u"^alert probe$"_s);
        QVERIFY2(window, "the probe shows no window");
        // Both windows belong to the same process, so the title tells them apart; the anchors in
        // the pattern demand the whole title.
        const auto other = display_.waitForWindow(probe.processId(), u"^other$"_s);
        QVERIFY2(other, "the probe shows no second window");
        const QString attention = u"_NET_WM_STATE_DEMANDS_ATTENTION"_s;
        // Lives outside the lambda so that the failure messages can show the states read last.
        QStringList states;
        auto marked = [&] {
            states = display_.windowStates(*window);
            return states.contains(attention);
        };
        // The question must end with a newline. With no answer in time the result is empty, which
        // equals none of the expected answers, so the check that asked fails.
        auto ask = [&](const char *question) {
            probe.write(question);
            if (!waitUntil([&] { return probe.canReadLine(); }, patienceMs, 20))
                return QByteArray();
            return probe.readLine().trimmed();
        };

        // The window manager has done its part when xdotool returns; the probe learns of it from
        // the events that follow.
        auto probeActive = [&](bool active) {
            // Asks again until the answer fits, because the probe may still report the old state
            // for a moment.
            return waitUntil([&] { return ask("active\n") == (active ? "active" : "inactive"); },
                patienceMs, 20);
        };

        // Active, the window is left alone.
        QVERIFY(display_.focus(*window));
        QVERIFY2(probeActive(true), "the probe window never learns that it is active");
        QCOMPARE(ask("alert\n"), QByteArray("not requested"));
        // The other window takes the focus first, and then the probe's window is minimized if the
        // row asks for it.
        QVERIFY(display_.focus(*other));
        if (minimized)
            QVERIFY(display_.minimize(*window));
        // The alert depends on what the probe itself believes: asked too early, it would still
        // answer "not requested".
        QVERIFY2(probeActive(false), "the probe window never learns that it is not active");
        // Losing the focus or being minimized must not set the mark, otherwise the check after the
        // alert would prove nothing.
        QVERIFY2(!marked(), qPrintable(states.join(u", "_s)));

        QCOMPARE(ask("alert\n"), QByteArray("requested"));
        // The probe is asked nothing between the alert and the mark, so no later question can help
        // the request on its way to the display.
        QVERIFY2(waitUntil(marked, patienceMs, 20),
            qPrintable(u"not marked; the window's states: %1"_s.arg(states.join(u", "_s))));

        // Activating the window is what has to clear the mark; the probe gets no command for it.
        QVERIFY(display_.focus(*window));
        QVERIFY2(waitUntil([&] { return !marked(); }, patienceMs, 20),
            qPrintable(u"still marked after activation: %1"_s.arg(states.join(u", "_s))));

        // Closing the input ends the probe, and the wait makes sure that it is gone before the
        // next row starts its own.
        probe.closeWriteChannel();
        QVERIFY(probe.waitForFinished(patienceMs));
    }

private:
    // Started once in initTestCase() and shared by both rows, so a row must not leave windows
    // behind.
    VirtualDisplay display_;
};

// The test itself opens no window and therefore needs no display, which does not exist before
// initTestCase() anyway.
QTEST_GUILESS_MAIN(WindowAlertTest)
#include "WindowAlertTest.moc"
