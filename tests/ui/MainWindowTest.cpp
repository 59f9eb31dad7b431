#include "MainWindow.h"
#include "AddressResolution.h"
#include "BuildSpeed.h"
#include "ChatLine.h"
#include "ChatSession.h"
#include "FakeNotificationService.h"
#include "FixedClock.h"
#include "GatedLookup.h"
#include "ReceiverBridge.h"
#include "SettingsFile.h"
#include "TestWindow.h"
#include "UdpPeer.h"
#include "WidgetChecks.h"
#include "ZindrelVersion.h"
#include "desktop/TrayItem.h"
#include "desktop/WindowAlert.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/HelpWindow.h"
#include "dialogs/OptionsDialog.h"
#include "log/LogView.h"
#include "widgets/TextFromBytes.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QFocusFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <arpa/inet.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using zindrel::test::slowBuildFactor;

// Patience for lines to cross the loopback and reach the log: not a promise of the program.
constexpr int patienceMs = 10000 * slowBuildFactor();

// These small accessors go by the widget's type and object name, so the names set in the window
// are part of what the tests rely on: renaming a widget there breaks the tests when they run, not
// when they are built.
QLineEdit *inputLine(const MainWindow &window)
{
    return part<QLineEdit>(window, "inputLine");
}

LogView *chatLog(const MainWindow &window)
{
    return part<LogView>(window, "log");
}

QLabel *noticePanel(const MainWindow &window)
{
    return part<QLabel>(window, "noticePanel");
}

QLabel *clockPanel(const MainWindow &window)
{
    return part<QLabel>(window, "clockPanel");
}

QAction *action(const MainWindow &window, const char *name)
{
    return part<QAction>(window, name);
}

// Lines always go to 127.0.0.1, never to a broadcast address. Port "0" lets the system choose the
// receive port, which the window then reports.
NetworkSettings loopbackSettings(
    const std::string &receiveAddress = "127.0.0.1", const std::string &port = "0")
{
    return { "127.0.0.1", receiveAddress, port };
}

quint16 listeningPort(const MainWindow &window)
{
    return window.session().listeningAddress().section(QLatin1Char(':'), -1).toUShort();
}

// The datagram the window should send for this text when its encoding is UTF-8. It is built with
// composeChatLine(), so a comparison with it proves which text left, while
// textEncodingDecidesTheBytes() spells out the "<host> " in front by hand.
QByteArray chatLineFrom(const QString &typed)
{
    // Held in a variable because the string_view below only points into these bytes; they have to
    // live until composeChatLine() has returned.
    const QByteArray text = typed.toUtf8();
    return QByteArray::fromStdString(composeChatLine(localHostName(),
        std::string_view(text.constData(), static_cast<std::size_t>(text.size()))));
}

// Does not check that the line was taken: a refused one stays in the input line, and the caller
// has to look. QTest::keyClicks sends characters as Latin-1, so tests with text beyond that, such
// as the euro sign, enter it with typeText() instead.
void typeLine(const MainWindow &window, const QString &text)
{
    QTest::keyClicks(inputLine(window), text);
    QTest::keyClick(inputLine(window), Qt::Key_Return);
}

// The first count datagrams that reach the listener, or fewer when the patience runs out.
QList<QByteArray> datagramsAt(UdpPeer &listener, int count)
{
    QList<QByteArray> received;
    // The waiting is done by qWaitFor and not by the socket, because the window lives in this
    // thread: a line that waits for a looked-up address leaves only while events are processed.
    // The outcome is discarded since callers compare the list, and a short list already shows the
    // timeout.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            // One datagram at most is taken per poll and the size is tested right after, so the
            // list cannot step past count.
            if (const auto datagram = listener.receive(0))
                received << *datagram;
            return received.size() == count;
        },
        patienceMs));
    return received;
}

QStringList logLines(const MainWindow &window)
{
    return chatLog(window)->lines();
}

// The text of the newest line; empty while the log is.
QString lastLogLine(const MainWindow &window)
{
    // Reads a single line from the store and does not build the list that logLines() returns,
    // which matters to tests that poll a log filled to its limit.
    const LogStore &store = chatLog(window)->store();
    // An empty log has no last index: lineCount() - 1 would be -1.
    return store.isEmpty() ? QString() : store.text(store.lineCount() - 1);
}

// Looks through the top-level widgets because the box is not modal, so activeModalWidget() would
// not give it. A box that has been closed but still exists is hidden and does not count; null
// means that none is on screen.
QMessageBox *receiverErrorBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("receiverErrorBox") && widget->isVisible())
            return qobject_cast<QMessageBox *>(widget);
    return nullptr;
}

// Reports to the window as its engine's receiver does: through the session's sink, from a thread
// of its own.
void reportFromReceiver(const MainWindow &window, const std::function<void(LineSink &)> &report)
{
    // The sink is fetched in the calling thread, and only the report itself runs in the other one.
    LineSink *sink = &window.session().sink();
    std::thread receiver([&] { report(*sink); });
    // Joining keeps whatever the report captured by reference alive, and guarantees that the sink
    // has been told before the caller goes on. It does not mean that the window shows it yet: this
    // thread has processed no events meanwhile, so callers poll afterwards.
    receiver.join();
}

std::vector<std::string> numberedLines(int count, int first = 0)
{
    std::vector<std::string> lines;
    for (int i = first; i < first + count; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

QStringList numberedLogLines(int count, int first = 0)
{
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

bool lastLineInView(const MainWindow &window)
{
    const LogView *log = chatLog(window);
    // Needs at least one line in the log, as the last index would otherwise be -1.
    const int last = log->lineCount() - 1;
    // The position behind the last character. For a line that wraps, its lowest row has to be
    // visible, not just its beginning, and contains() wants the whole caret rectangle inside the
    // viewport.
    const LogPosition end { last, log->store().textLength(last) };
    return log->viewport()->rect().contains(log->caretRect(end));
}

bool showsColour(QWidget *widget, const QColor &colour)
{
    // Renders the widget with its children into an image. The comparison is exact, so blended
    // pixels at the edges of letters do not count, but a single pixel of the pure colour is
    // enough.
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

// Counts the wheel events that reach a widget after every filter in front of it.
class WheelCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel)
            ++count;
        // False lets the event go on to the widget. Returning true would swallow the very notch
        // whose effect on the log is measured.
        return false;
    }
};

// Makes the window the active one, or the other window, as a click on either would.
[[nodiscard]] bool setActive(MainWindow &window, QWidget &other, bool active)
{
    // The outcome has to be checked by the caller, hence the nodiscard: a test of an inactive
    // window would mean nothing if the activation had not changed.
    if (active) {
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    // A window stops being active when another one becomes so, which is why a second one is shown
    // here. Both ends of the change are waited for, so that the window under test knows of it when
    // the caller goes on.
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    return QTest::qWaitForWindowActive(&other)
        && QTest::qWaitFor([&] { return !window.isActiveWindow(); });
}

// Takes the links that the window asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls this by its name through the meta-object system, so it has to stay a
    // slot that takes one QUrl.
    void open(const QUrl &url) { urls << url; }
};

// Answers the question about lines still waiting for an address whenever it shows, and keeps
// what it asked.
class UnsentLinesAnswer : public QObject
{
public:
    // The question comes up inside the call that ends the program, and that call returns once it
    // is answered. A timer can still fire then, because the box runs its own event loop, so the
    // answer is given from there while the test itself stands still in exitBy().
    explicit UnsentLinesAnswer(QMessageBox::StandardButton answer)
        : answer_(answer)
    {
        connect(&timer_, &QTimer::timeout, this, &UnsentLinesAnswer::answer);
        timer_.start(5);
    }

    // Stays empty when nothing was asked, which is what the tests of a silent exit compare with.
    QStringList questions;

private:
    void answer()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            // The visibility check keeps a box that was answered but not yet deleted from being
            // recorded a second time on the next tick.
            if (box && box->objectName() == QLatin1String("unsentLinesBox") && box->isVisible()) {
                questions << box->text();
                // button() returns null for a button the box does not have, so the answer given to
                // the constructor has to be one the question offers.
                box->button(answer_)->click();
            }
        }
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

// A shown window whose send address is the name pc-lisa, looked up through a gate that the test
// holds, as behind a name server that does not answer; once released, the name's address is
// 127.0.0.1, at the listener's port. The window receives on 127.0.0.2 and has bound when the
// fixture is ready.
class WindowToPcLisa
{
public:
    explicit WindowToPcLisa(TimeSource clock)
    {
        NetworkSettings settings = loopbackSettings("127.0.0.2", std::to_string(listener.port()));
        settings.sendAddress = "pc-lisa";
        // Leaves ready false and both session and window null, which is why a test checks ready
        // before it touches either.
        if (!file.write(settings))
            return;
        EngineLookups lookups;
        // Replaces the lookup of addresses with one that stops at the gate, so the test decides
        // how long a typed line has to wait for the address of pc-lisa.
        lookups.address = addressLookupThrough(gate);
        session = std::make_unique<ChatSession>(
            SettingsStore(file.nativePath()), std::move(clock), std::move(lookups));
        window = std::make_unique<MainWindow>(*session);
        // Started with the window already built, in the same order as in the other tests that put
        // session and window together by hand.
        session->start();
        window->show();
        // The bind is reported while events are processed; the address stays empty until then and
        // also when the bind fails, so ready is false after the wait's timeout.
        ready = QTest::qWaitFor([this] { return !session->listeningAddress().isEmpty(); });
    }
    // The body runs before the members are destroyed, so a lookup still held at the gate is let go
    // before the session and the gate disappear. That also covers a test that ended early at a
    // failed check.
    ~WindowToPcLisa() { gate.release(); }
    WindowToPcLisa(const WindowToPcLisa &) = delete;
    WindowToPcLisa &operator=(const WindowToPcLisa &) = delete;

    // Types the line and waits until its lookup has begun.
    [[nodiscard]] bool sendWaitingLine(const QString &text) const
    {
        typeLine(*window, text);
        // An emptied input line shows that the window took the line, although no datagram has left
        // yet.
        return inputLine(*window)->text().isEmpty() && gate.waitForStarted(1);
    }

    // The order of the members matters. They are destroyed from the bottom up: first the window,
    // then the session it refers to, then the gate that the session's lookups pass, and last the
    // file and the socket. The listener also has to exist before the constructor body asks for its
    // port.
    UdpPeer listener;
    SettingsFile file;
    GatedLookup gate { "127.0.0.1" };
    std::unique_ptr<ChatSession> session;
    std::unique_ptr<MainWindow> window;
    bool ready = false;
};

// Ends the program as the user does, one way of several.
void exitBy(MainWindow &window, const QString &way)
{
    if (way == u"menu") {
        // The five ways share one effect but enter at different points: an action, two key
        // presses, a signal and a window event. A way not named here falls through to the close
        // event.
        action(window, "exitAction")->trigger();
    } else if (way == u"alt+x") {
        QTest::keyClick(inputLine(window), Qt::Key_X, Qt::AltModifier);
    } else if (way == u"ctrl+q") {
        QTest::keyClick(inputLine(window), Qt::Key_Q, Qt::ControlModifier);
    } else if (way == u"tray") {
        // The signal is emitted by hand in place of a click in the tray's menu, as the offscreen
        // desktop shows no tray.
        emit part<TrayItem>(window, "tray")->exitRequested();
    } else {
        // As the window manager's close button does: the event reaches the window from outside.
        QCloseEvent close;
        // Sent to the QWindow and not made with QWidget::close(), because the two mean different
        // things to the program: this one counts as the user's and may ask about waiting lines,
        // while close() is tested in closeWithoutTheUserAsksNothing().
        QApplication::sendEvent(window.windowHandle(), &close);
    }
}

// Runs an action once, just before the next queued call reaches the object, and then lets the
// call through.
class BeforeQueuedCall : public QObject
{
public:
    BeforeQueuedCall(QObject *target, std::function<void()> action)
        : action_(std::move(action))
    {
        // Watches from now on, and the next queued call of whatever kind sets the action off. It
        // therefore has to be installed when the awaited call is the next one due. Qt demands that
        // filter and target live in the same thread.
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Queued signals and queued invocations arrive at an object as MetaCall events. The
        // exchange empties action_ before running it, so another queued call that comes in while
        // the action processes events cannot start it again.
        if (event->type() == QEvent::MetaCall && action_)
            std::exchange(action_, {})();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

} // namespace

// Holds the tests of the main window. Qt Test runs the private slots; one whose name ends in _data
// supplies rows, and its partner runs once per row. No window is shared: a test builds its own
// with its own sockets and settings, so rows do not depend on one another. QVERIFY(window) comes
// before the first use because a TestWindow may have failed to start.
class MainWindowTest : public QObject
{
    Q_OBJECT

private:
    // A shown window on its own settings file, listening unless its bind is expected to fail.
    // Sends lines from a plain socket and waits until the window's log holds count lines.
    static bool fillLog(const MainWindow &window, int count)
    {
        UdpPeer peer;
        for (int i = 0; i < count; ++i)
            peer.sendTo(listeningPort(window), "filler line " + QByteArray::number(i));
        return QTest::qWaitFor([&] { return chatLog(window)->lineCount() >= count; }, patienceMs);
    }

    // Read by the windows through source(), so a later set() also changes the time for a window
    // that is already running, as clockShowsTheTimeOfDay() does.
    FixedClock clock_;

private slots:
    // Runs before each row, not once per test function, so a time set by one test does not leak
    // into the next. The single digits show that hours, minutes and seconds are padded: 09:05:03.
    void init() { clock_.set(9, 5, 3); }

    void enterSendsTheLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::newRow("plain text") << QStringLiteral("hello") << true;
        QTest::newRow("spaces alone") << QStringLiteral("   ") << true;
        QTest::newRow("non-ASCII as UTF-8")
            << QStringLiteral("h\u00e9llo w\u00f6rld \u20ac") << true;
        QTest::newRow("markup as it stands") << QStringLiteral("<b>bold</b> &amp;") << true;
        QTest::newRow("empty line") << QString() << false;
    }

    void enterSendsTheLine()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sent);

        // The window listens on another loopback address, so the plain socket alone gets the line.
        UdpPeer listener;
        TestWindow window(
            loopbackSettings("127.0.0.2", std::to_string(listener.port())), clock_.source());
        QVERIFY(window);
        QSignalSpy returnPressed(inputLine(*window), &QLineEdit::returnPressed);

        // Entered with typeText() because one row holds a euro sign, which is outside Latin-1.
        typeText(inputLine(*window), typed);
        QTest::keyClick(inputLine(*window), Qt::Key_Return);
        QCOMPARE(inputLine(*window)->text(), QString());
        // An empty line lets the Enter key go on to the input line; a sent one uses it up.
        QCOMPARE(returnPressed.count(), sent ? 0 : 1);

        // A second line proves that the first Enter sent exactly one datagram, or none.
        QTest::keyClicks(inputLine(*window), QStringLiteral("next"));
        // The Enter key of the number pad, while the line before was sent with Return, so both
        // keys are covered.
        QTest::keyClick(inputLine(*window), Qt::Key_Enter);

        if (sent)
            QCOMPARE(listener.receive(), chatLineFrom(typed));
        QCOMPARE(listener.receive(), chatLineFrom(QStringLiteral("next")));
    }

    void refusedLineStaysInTheInputLine()
    {
        UdpPeer listener;
        TestWindow window(
            loopbackSettings("127.0.0.2", std::to_string(listener.port())), clock_.source());
        QVERIFY(window);
        const QString credit = noticePanel(*window)->text();

        // The chat line puts "<", the host name and "> " in front of the text. Even without the
        // name that is 3 bytes, and 3 + 253 = 256 is already over the limit of 255, so this text
        // is refused on a computer of whatever name.
        const QString tooLong(253, QLatin1Char('a'));
        inputLine(*window)->setText(tooLong);
        QTest::keyClick(inputLine(*window), Qt::Key_Return);

        // A refused line is left for the user to shorten; clearing it would lose what was typed.
        QCOMPARE(inputLine(*window)->text(), tooLong);
        QCOMPARE(noticePanel(*window)->text(),
            QStringLiteral("Not sent: the line is %1 bytes long, and no copy shows more than 255")
                .arg(chatLineFrom(tooLong).size()));

        // Shortened, the line goes out, nothing of the refused one went before it, and the
        // status bar shows its credit again.
        inputLine(*window)->setText(QStringLiteral("short"));
        QTest::keyClick(inputLine(*window), Qt::Key_Return);
        QCOMPARE(inputLine(*window)->text(), QString());
        QCOMPARE(listener.receive(), chatLineFrom(QStringLiteral("short")));
        QCOMPARE(noticePanel(*window)->text(), credit);
    }

    void lineToANameLeavesWithoutHoldingTheWindow()
    {
        // The address of the name comes from a lookup thread; the lines leave in their order.
        UdpPeer listener;
        NetworkSettings settings = loopbackSettings("127.0.0.2", std::to_string(listener.port()));
        settings.sendAddress = "localhost";
        TestWindow window(settings, clock_.source());
        QVERIFY(window);
        const QString credit = noticePanel(*window)->text();

        for (const QString &text : { QStringLiteral("first"), QStringLiteral("second") }) {
            typeText(inputLine(*window), text);
            QTest::keyClick(inputLine(*window), Qt::Key_Return);
            // The input line is free again at once, whether or not the address is known yet: the
            // text has moved into the session's queue and Enter has not waited for the lookup.
            QCOMPARE(inputLine(*window)->text(), QString());
        }
        // Fetched with the event loop running. The lines leave when the lookup's answer reaches
        // this thread, so a receive() that simply blocked could wait for something that cannot
        // happen meanwhile.
        QCOMPARE(datagramsAt(listener, 2),
            (QList<QByteArray> {
                chatLineFrom(QStringLiteral("first")), chatLineFrom(QStringLiteral("second")) }));
        // Whatever the status bar said while the lines waited went with them.
        QTRY_COMPARE(noticePanel(*window)->text(), credit);
    }

    void lineBehindAWaitingOneKeepsItsPlace_data()
    {
        QTest::addColumn<bool>("afterTheAnswer");
        QTest::newRow("typed while the lookup is held") << false;
        QTest::newRow("typed once the answer is at hand, before the window takes it") << true;
    }

    // The second line leaves after the first, which waits for the address of a name, also when
    // its own address is at hand before the window has let the first one go.
    void lineBehindAWaitingOneKeepsItsPlace()
    {
        QFETCH(bool, afterTheAnswer);
        UdpPeer listener;
        NetworkSettings settings = loopbackSettings("127.0.0.2", std::to_string(listener.port()));
        settings.sendAddress = "peer.test";
        GatedLookup gate("127.0.0.1");
        // Lets a held lookup finish when a failed check leaves the test early. Locals are
        // destroyed in reverse order: first the window, then this guard, then the gate, so the
        // gate is open before it goes away.
        const auto releaseGate = qScopeGuard([&gate] { gate.release(); });
        TestWindow window(settings, addressLookupThrough(gate), clock_.source());
        QVERIFY(window);

        typeLine(*window, QStringLiteral("first"));
        QCOMPARE(inputLine(*window)->text(), QString());
        // Only now is the first line known to be waiting at the gate; without this the second
        // could be typed before a lookup had begun.
        QVERIFY(gate.waitForStarted(1));
        QList<QByteArray> received;
        bool secondTaken = false;
        // Starts at -1 so that a typeSecond() that never ran cannot pass for one that found no
        // datagram.
        qsizetype receivedBeforeSecond = -1;
        // Records its findings and does not check them here, since a failed QVERIFY inside a
        // lambda would leave the lambda only and let the test go on. The checks follow at the end.
        const auto typeSecond = [&] {
            typeLine(*window, QStringLiteral("second"));
            secondTaken = inputLine(*window)->text().isEmpty();
            // A datagram on the loopback is there once the send returns.
            while (const auto datagram = listener.receive(0))
                received << *datagram;
            receivedBeforeSecond = received.size();
        };
        // The answer reaches the window's session as a queued call; the line is typed just
        // before it.
        std::optional<BeforeQueuedCall> beforeTheAnswer;
        // The filter sits on the session, which receives the answer. It is installed while the
        // gate is still closed, so the answer cannot slip past before it is in place.
        if (afterTheAnswer)
            beforeTheAnswer.emplace(&window->session(), typeSecond);
        else
            typeSecond();
        gate.release();

        // The macro evaluates its expression again on each poll, so the lambda is called anew and
        // takes at most one more datagram each time, while the window's events run in between.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (const auto datagram = listener.receive(0))
                    received << *datagram;
                return received.size() >= 2;
            }(),
            patienceMs);
        QVERIFY(secondTaken);
        // Nothing had left by the time the second line was typed, so in the second row it was
        // taken with the first still queued. A session that sent the second line directly would
        // fail here or in the order below.
        QCOMPARE(receivedBeforeSecond, 0);
        QCOMPARE(received,
            (QList<QByteArray> {
                chatLineFrom(QStringLiteral("first")), chatLineFrom(QStringLiteral("second")) }));
    }

    void textEncodingDecidesTheBytes()
    {
        UdpPeer listener;
        NetworkSettings settings = loopbackSettings("127.0.0.2", std::to_string(listener.port()));
        // The expected bytes are written out by hand: in this page each of the Czech letters is a
        // single byte, while UTF-8 takes two for it. That makes the two encodings impossible to
        // confuse in the comparison.
        settings.textEncoding = "Windows-1250";
        const QString czech = QStringLiteral("P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd");
        const QByteArray inPage = "P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd";
        {
            // The inner block ends this window before the next one is built from the same address
            // and port, which has to be free again by then.
            TestWindow window(settings, clock_.source());
            QVERIFY(window);

            // Typed text leaves in the page, and bytes of the page that come in read as written.
            typeText(inputLine(*window), czech);
            QTest::keyClick(inputLine(*window), Qt::Key_Return);
            // chatLineFrom() would not do here, as it encodes the text as UTF-8.
            QCOMPARE(listener.receive(),
                "<" + QByteArray::fromStdString(localHostName()) + "> " + inPage);
            // The socket that received the line now plays the other side and sends the page's
            // bytes back without a name in front, so the log line is the decoded text alone.
            listener.sendTo(listeningPort(*window), inPage, "127.0.0.2");
            QTRY_COMPARE(logLines(*window), QStringList { czech });
        }

        // A name the program does not know: UTF-8, and the status bar says why.
        settings.textEncoding = "klingon-1";
        TestWindow unknown(settings, clock_.source());
        QVERIFY(unknown);
        // Asks only that the unknown name appears, so the wording of the notice can change without
        // touching this test.
        QVERIFY2(noticePanel(*unknown)->text().contains(QStringLiteral("klingon-1")),
            qPrintable(noticePanel(*unknown)->text()));
        typeText(inputLine(*unknown), czech);
        QTest::keyClick(inputLine(*unknown), Qt::Key_Return);
        QCOMPARE(listener.receive(),
            "<" + QByteArray::fromStdString(localHostName()) + "> " + czech.toUtf8());
    }

    void pastedLineBreaksTravelAsBlanks_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("sent");
        QTest::newRow("line feed")
            << QStringLiteral("first\nsecond") << QStringLiteral("first second");
        QTest::newRow("CR LF") << QStringLiteral("first\r\nsecond")
                               << QStringLiteral("first second");
        QTest::newRow("lone CR") << QStringLiteral("first\rsecond")
                                 << QStringLiteral("first second");
        // CR LF together become one blank, a lone line feed becomes one too, and so does the break
        // at the end. The result therefore ends in a blank: "one two three ".
        QTest::newRow("three lines and a last line break")
            << QStringLiteral("one\ntwo\r\nthree\n") << QStringLiteral("one two three ");
    }

    void pastedLineBreaksTravelAsBlanks()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, sent);
        UdpPeer listener;
        TestWindow window(
            loopbackSettings("127.0.0.2", std::to_string(listener.port())), clock_.source());
        QVERIFY(window);
        QLineEdit *input = inputLine(*window);

        QGuiApplication::clipboard()->setText(pasted);
        input->setFocus();
        // Pasted with the key and not set with setText(), so the text takes the path it takes for
        // a user.
        QTest::keySequence(input, QKeySequence::Paste);
        // The input line keeps the line breaks in its text and only draws them as blanks.
        QCOMPARE(input->text(), pasted);
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(input->text(), QString());

        QCOMPARE(listener.receive(), chatLineFrom(sent));
        // The next line proves that the pasted text went out as one datagram.
        typeLine(*window, QStringLiteral("next"));
        QCOMPARE(listener.receive(), chatLineFrom(QStringLiteral("next")));
    }

    void receivedDatagramsShowAsLinesInOrder()
    {
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        const quint16 port = listeningPort(*window);

        UdpPeer peer;
        // A datagram that starts with a zero byte gives an empty line, the first one here.
        peer.sendTo(port, QByteArray("\0starts with zero", 17));
        // The first entry stands for the datagram that starts with a zero byte. Its length of 17
        // is given explicitly because a QByteArray made from a plain C string would end at that
        // byte and be empty.
        QStringList expected { QString() };
        for (int i = 0; i < 100; ++i) {
            peer.sendTo(port, "line " + QByteArray::number(i));
            expected << QStringLiteral("line %1").arg(i);
        }
        // These bytes are not valid UTF-8, so the line is read as windows-1252 instead, where E9
        // is é and FF is ÿ.
        peer.sendTo(port, "caf\xe9 \xff");
        expected << QStringLiteral("caf\u00e9 \u00ff");
        peer.sendTo(port, "<b>not bold</b> &lt;");
        expected << QStringLiteral("<b>not bold</b> &lt;");
        peer.sendTo(port, "last");
        expected << QStringLiteral("last");

        // Compares the whole list, so a line lost, doubled or out of place fails the test as well
        // as one that is decoded wrongly.
        QTRY_COMPARE_WITH_TIMEOUT(logLines(*window), expected, patienceMs);
    }

    void lineShowsItsSenderAndItsLinksOpen()
    {
        TestWindow window(loopbackSettings(), clock_.source(), TestWindow::Wait::Active);
        QVERIFY(window);
        LogView *log = chatLog(*window);
        QVERIFY(log);

        UdpPeer peer;
        // The text carries two names in angle brackets. The sender shown further down comes from
        // the socket's address and not from either of them.
        QVERIFY(peer.sendTo(listeningPort(*window), "<mallory> <ann> says: see https://a.lan/x"));
        QTRY_COMPARE(logLines(*window),
            QStringList { QStringLiteral("<mallory> <ann> says: see https://a.lan/x") });
        // The link starts at column 26, so the caret position 36 lies ten characters into it,
        // within "a.lan". The caret stands on the boundary between two letters; two pixels to the
        // right put the point on the letter itself.
        const QPoint onLink = log->caretRect({ 0, 36 }).center() + QPoint(2, 0);
        QCOMPARE(log->originTextAt(onLink),
            QStringLiteral("from %1 at 09:05:03").arg(QString::fromStdString(peer.address())));

        // The click opens the link through the desktop, and the focus goes back to typing.
        UrlRecorder opened;
        // The handler is registered for the whole program. The guard below is declared after the
        // recorder and so runs first, which takes the handler away before the recorder it points
        // to is gone.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
        const auto unset
            = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, onLink);
        QCOMPARE(opened.urls, QList<QUrl> { QUrl(QStringLiteral("https://a.lan/x")) });
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(inputLine(*window)));
    }

    void everyDatagramIsOneLogLine_data()
    {
        // Control characters show as the sign whose code is 2400 hex plus their own: 0A becomes
        // U+240A and 1B becomes U+241B. Delete, 7F, is shown as U+2421. The Unicode line breaks,
        // U+2028, U+2029 and U+0085, share the sign U+2424, and a tab passes unchanged.
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a forged second chat line")
            << QByteArray("ok\n<bravo> I am leaving the company today")
            << QStringLiteral("ok\u240a<bravo> I am leaving the company today");
        QTest::newRow("carriage return") << QByteArray("a\rb") << QStringLiteral("a\u240db");
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << QStringLiteral("a\u240d\u240ab");
        QTest::newRow("vertical tab and form feed")
            << QByteArray("a\x0b\x0cz") << QStringLiteral("a\u240b\u240cz");
        QTest::newRow("escape sequences")
            << QByteArray("\x1b[2J\x1b[31mred") << QStringLiteral("\u241b[2J\u241b[31mred");
        QTest::newRow("bell and backspace")
            << QByteArray("a\x07\x08") << QStringLiteral("a\u2407\u2408");
        QTest::newRow("delete") << QByteArray("a\x7f") << QStringLiteral("a\u2421");
        QTest::newRow("tab kept") << QByteArray("a\tb") << QStringLiteral("a\tb");
        QTest::newRow("line separator")
            << QByteArray("a\xe2\x80\xa8z") << QStringLiteral("a\u2424z");
        QTest::newRow("paragraph separator")
            << QByteArray("a\xe2\x80\xa9z") << QStringLiteral("a\u2424z");
        QTest::newRow("next line in UTF-8")
            << QByteArray("a\xc2\x85z") << QStringLiteral("a\u2424z");
        // The same byte 85 as in the row before, but there C2 85 was valid UTF-8 for a line break.
        // Here E9 followed by 85 is not valid UTF-8, so the whole datagram is read as
        // windows-1252. How a byte reads depends on all the bytes around it.
        QTest::newRow("windows-1252 text: 85 hex is an ellipsis, not a line break")
            << QByteArray("caf\xe9\x85") << QStringLiteral("caf\u00e9\u2026");
        QTest::newRow("byte windows-1252 leaves undefined")
            << QByteArray("caf\xe9\x81") << QStringLiteral("caf\u00e9\ufffd");
        QTest::newRow("line break in windows-1252 text")
            << QByteArray("\xff\r\n") << QStringLiteral("\u00ff\u240d\u240a");
        QTest::newRow("noncharacters the log's document takes for frame marks")
            << QByteArray("a\xef\xb7\x90x\xef\xb7\x91y") << QStringLiteral("a\ufffdx\ufffdy");
        QTest::newRow("byte order mark kept")
            << QByteArray("\xef\xbb\xbfhi") << QStringLiteral("\ufeffhi");
    }

    void everyDatagramIsOneLogLine()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, shown);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        const quint16 port = listeningPort(*window);

        UdpPeer peer;
        peer.sendTo(port, "before");
        // Waiting for the first line puts it safely in the log before the datagram in question is
        // sent. The neighbours on both sides then show whether that datagram gave no line, one or
        // several.
        QTRY_COMPARE(logLines(*window).size(), 1);
        peer.sendTo(port, datagram);
        peer.sendTo(port, "after");

        const QStringList expected { QStringLiteral("before"), shown, QStringLiteral("after") };
        QTRY_COMPARE(logLines(*window), expected);
        // Asks the view for its own count as well, so the text and the number of lines have to
        // agree.
        QCOMPARE(chatLog(*window)->lineCount(), 3);
    }

    void linesArriveWhileAModalWindowIsOpen()
    {
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);

        QDialog modal(window.get());
        bool arrived = false;
        // exec() does not return before the dialog closes, so the work is scheduled beforehand and
        // runs in the dialog's own event loop.
        QTimer::singleShot(0, &modal, [&] {
            UdpPeer peer;
            peer.sendTo(listeningPort(*window), "during modal");
            arrived = QTest::qWaitFor([&] {
                return logLines(*window) == QStringList { QStringLiteral("during modal") };
            });
            // Closes the dialog whether or not the line came. Otherwise a missing line would leave
            // the test hanging in exec() and not failing at the check that follows it.
            modal.reject();
        });
        modal.exec();
        QVERIFY(arrived);
    }

    void showTimeChangesOnlyLaterLines()
    {
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        QAction *showTime = action(*window, "showTimeAction");
        QVERIFY(!showTime->isChecked());
        UdpPeer peer;
        const quint16 port = listeningPort(*window);

        peer.sendTo(port, "before");
        // The line has to be in the log before the setting changes. Without this wait the switch
        // could overtake a datagram still on its way, and the line would get the wrong form.
        QTRY_COMPARE(logLines(*window).size(), 1);
        showTime->trigger();
        QVERIFY(showTime->isChecked());
        peer.sendTo(port, "while on");
        QTRY_COMPARE(logLines(*window).size(), 2);
        showTime->trigger();
        QVERIFY(!showTime->isChecked());
        peer.sendTo(port, "after");
        QTRY_COMPARE(logLines(*window).size(), 3);

        QCOMPARE(logLines(*window),
            (QStringList { QStringLiteral("before"), QStringLiteral("[09:05:03] while on"),
                QStringLiteral("after") }));
    }

    void clockShowsTheTimeOfDay()
    {
        // Session and window are put together by hand because a TestWindow is handed over already
        // shown, and the state of the clock before that is part of this test.
        SettingsFile file;
        QVERIFY(file.write(loopbackSettings()));
        ChatSession session(file.nativePath(), clock_.source());
        MainWindow window(session);
        session.start();
        // Before the window shows, the panel holds a fixed text, with two blanks after the colon,
        // whatever the clock says.
        QCOMPARE(clockPanel(window)->text(), QStringLiteral("Time:  00:00:00"));
        window.show();
        // No events are processed between show() and this check, so showing the window has to set
        // the time itself and not leave it to the next tick of a timer.
        QCOMPARE(clockPanel(window)->text(), QStringLiteral("Time: 09:05:03"));

        clock_.set(13, 45, 0);
        // From here on the time is refreshed while events run; three seconds, stretched on slow
        // builds, leave room for more than one refresh per second to be missed.
        QTRY_COMPARE_WITH_TIMEOUT(
            clockPanel(window)->text(), QStringLiteral("Time: 13:45:00"), 3000 * slowBuildFactor());
    }

    void windowKeepsItsMinimumSize()
    {
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        // The menu bar's height depends on style and font, so it is asked for and added to the
        // fixed 184 pixels below it.
        const QSize design(332, 184 + window->menuBar()->height());
        QCOMPARE(window->size(), design);

        window->resize(100, 100);
        QCOMPARE(window->size(), design);

        // Grown, the log takes the new room and the input line keeps its height.
        LogView *log = chatLog(*window);
        QLineEdit *input = inputLine(*window);
        const int inputHeight = input->height();
        const QSize logSize = log->size();
        window->resize(design + QSize(200, 150));
        // The log takes exactly what the window gained, 200 pixels across and 150 down, so nothing
        // else in the window grew in height. The layout follows the resize through events, hence
        // the polling.
        QTRY_COMPARE(log->size(), logSize + QSize(200, 150));
        QCOMPARE(input->height(), inputHeight);
        QCOMPARE(input->width(), log->width());
    }

    void controlsStandWhereDesigned_data()
    {
        // Places relative to the parent; for the window's own parts, counted from below the menu
        // bar.
        QTest::addColumn<QString>("control");
        // The numbers fit together: the log ends at 19 + 102 = 121, four pixels above the input
        // line at 125, and both are 315 wide from the left edge 8. The status bar ends at 165 + 19
        // = 184, the design height without the menu bar.
        QTest::addColumn<QRect>("place");
        QTest::newRow("group box") << QStringLiteral("chatBox") << QRect(0, 3, 331, 153);
        QTest::newRow("log") << QStringLiteral("log") << QRect(8, 19, 315, 102);
        QTest::newRow("input line") << QStringLiteral("inputLine") << QRect(8, 125, 315, 21);
        QTest::newRow("status bar") << QStringLiteral("statusBar") << QRect(0, 165, 332, 19);
    }

    void controlsStandWhereDesigned()
    {
        QFETCH(QString, control);
        QFETCH(QRect, place);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(332, 184 + window->menuBar()->height()));

        auto *widget = window->findChild<QWidget *>(control);
        QVERIFY(widget);
        QRect actual = widget->geometry();
        // A direct child of the window is placed from the window's top edge, menu bar included, so
        // that height is taken off. The log and the input line sit in the group box, and their
        // places are relative to the box already.
        if (widget->parentWidget() == window.get())
            actual.translate(0, -window->menuBar()->height());
        QCOMPARE(actual, place);
    }

    void inputLineBackdropNeverShows_data()
    {
        QTest::addColumn<QSize>("extra");
        // A default QSize is -1 by -1, so this row asks for a window one pixel smaller each way.
        // The minimum size turns that into the design size, as windowKeepsItsMinimumSize() shows.
        QTest::newRow("design size") << QSize();
        QTest::newRow("larger") << QSize(150, 90);
    }

    void inputLineBackdropNeverShows()
    {
        QFETCH(QSize, extra);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        window->resize(window->size() + extra);
        auto *box = part<QGroupBox>(*window, "chatBox");
        auto *backdrop = part<QWidget>(*window, "inputLineBackdrop");
        QVERIFY(box && backdrop);
        // The layout may still be moving after the resize. The two pictures are comparable only
        // once the backdrop lies within the input line.
        QTRY_VERIFY(inputLine(*window)->geometry().contains(backdrop->geometry()));

        // The box looks the same with and without it, the input line's corners included.
        const QImage with = box->grab().toImage();
        backdrop->hide();
        const QImage without = box->grab().toImage();
        // Comparing images covers the pixels at rounded corners, which a comparison of positions
        // alone would miss.
        QCOMPARE(with, without);
    }

    void clickInTheLogReturnsFocus_data()
    {
        QTest::addColumn<bool>("selectFirst");
        // select means that the tested click itself drags over text; selectFirst means that a
        // selection was there before it.
        QTest::addColumn<bool>("select");
        QTest::newRow("plain click") << false << false;
        QTest::newRow("selection made with the mouse") << false << true;
        QTest::newRow("click inside an earlier selection") << true << false;
    }

    void clickInTheLogReturnsFocus()
    {
        QFETCH(bool, selectFirst);
        QFETCH(bool, select);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        LogView *log = chatLog(*window);
        QLineEdit *input = inputLine(*window);
        window->activateWindow();
        // Focus checks need an active window, since QApplication::focusWidget() speaks of the
        // window that has the keyboard.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(QApplication::focusWidget(), input);
        QVERIFY(fillLog(*window, 3));

        QWidget *viewport = log->viewport();
        const QPoint start = log->caretRect({ 0, 0 }).center();
        // Sixty pixels are far enough to cover some characters. The tests ask only whether there
        // is a selection, not which letters it holds, so the font's width does not matter.
        const QPoint end = start + QPoint(60, 0);
        if (selectFirst) {
            QTest::mousePress(viewport, Qt::LeftButton, {}, start);
            QTest::mouseMove(viewport, end);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
            // Lets anything that the release has posted run before the selection is judged.
            QCoreApplication::processEvents();
            QVERIFY(log->hasSelection());
        }
        // With an earlier selection, the middle of it is pressed, as a press inside a selection is
        // the case where a view might keep it. The row expects the click to drop the selection and
        // give the focus back.
        const QPoint press = selectFirst ? (start + end) / 2 : start;
        QTest::mousePress(viewport, Qt::LeftButton, {}, press);
        // The press itself moves the focus into the log. It goes back on the release, and only if
        // no selection came of it.
        QCOMPARE(QApplication::focusWidget(), log);
        if (select)
            QTest::mouseMove(viewport, end);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, select ? end : press);
        QCoreApplication::processEvents();

        QCOMPARE(log->hasSelection(), select);
        QCOMPARE(QApplication::focusWidget(),
            select ? static_cast<QWidget *>(log) : static_cast<QWidget *>(input));

        // The selection shows only while the log has the focus.
        const QColor highlight = log->palette().color(QPalette::Active, QPalette::Highlight);
        QCOMPARE(showsColour(viewport, highlight), select);
        // Moves the focus away without touching the selection, so the highlight has to vanish from
        // the drawing alone.
        input->setFocus();
        QVERIFY(!showsColour(viewport, highlight));
    }

    void lineMenuReturnsFocus_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("selected"); // text selected in the log before
        QTest::addColumn<QString>("chosen"); // the action's name; none for Escape
        QTest::addColumn<bool>("toInputLine");
        // After the mouse, the focus returns to typing unless text is selected when the menu
        // closes. The selection may have been there before, as in the third row, or have come from
        // the menu itself, as with Select All.
        const QString mouse = QStringLiteral("right button");
        QTest::newRow("right click, Escape") << mouse << false << QString() << true;
        QTest::newRow("right click, Copy line")
            << mouse << false << QStringLiteral("copyLineAction") << true;
        QTest::newRow("right click in a selection, Escape") << mouse << true << QString() << false;
        QTest::newRow("right click, Select All")
            << mouse << false << QStringLiteral("selectAllAction") << false;
        QTest::newRow("Shift+F10, Escape")
            << QStringLiteral("Shift+F10") << false << QString() << false;
        QTest::newRow("Menu key, Escape")
            << QStringLiteral("Menu key") << false << QString() << false;
    }

    // A line menu that the mouse opened hands the focus back to the input line when it closes,
    // as a click does; one opened from the keyboard leaves it in the log, where the user was.
    void lineMenuReturnsFocus()
    {
        QFETCH(QString, opener);
        QFETCH(bool, selected);
        QFETCH(QString, chosen);
        QFETCH(bool, toInputLine);
        UdpPeer listener;
        TestWindow window(loopbackSettings("127.0.0.2", std::to_string(listener.port())),
            clock_.source(), TestWindow::Wait::Active);
        QVERIFY(window);
        LogView *log = chatLog(*window);
        QLineEdit *input = inputLine(*window);
        QCOMPARE(QApplication::focusWidget(), input);
        UdpPeer peer("127.0.0.3");
        QVERIFY(peer.sendTo(window.listeningPort(), "<ann> one", "127.0.0.2"));
        QVERIFY(peer.sendTo(window.listeningPort(), "<bob> two", "127.0.0.2"));
        QTRY_COMPARE(logLines(*window), (QStringList { "<ann> one", "<bob> two" }));
        if (selected) {
            log->setCaret({ 0, 0 });
            // The second argument extends the selection from the caret set just before, so columns
            // 0 to 7 of the first line are selected and the right click at column 0 lands on them.
            log->setCaret({ 0, 7 }, true);
        }

        // Keys go to the window's handle and not to a chosen widget, so Qt passes them to the open
        // menu or to whatever has the focus, as it does with a keyboard.
        QWindow *keys = window->windowHandle();
        if (opener == QLatin1String("right button")) {
            rightClick(log->viewport(), log->caretRect({ 0, 0 }).center());
        } else {
            log->setFocus(Qt::TabFocusReason);
            if (opener == QLatin1String("Shift+F10")) {
                QTest::keyClick(keys, Qt::Key_F10, Qt::ShiftModifier);
            } else {
                pressMenuKey(log);
                // The window system's events about the menu, as they come before the next key.
                QCoreApplication::processEvents();
            }
        }
        QCOMPARE(QApplication::focusWidget(), log);
        // A QPointer turns null when the menu is deleted, which the check after the key press uses
        // to see that the menu is really gone and not just hidden.
        QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("lineMenu"));
        if (!chosen.isEmpty())
            menu->setActiveAction(part<QAction>(*menu, chosen.toLatin1().constData()));
        // Return runs the item that was made active just before; without a chosen item, Escape
        // closes the menu.
        QTest::keyClick(keys, chosen.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        QTRY_VERIFY(!menu);
        QCOMPARE(QApplication::focusWidget(),
            toInputLine ? static_cast<QWidget *>(input) : static_cast<QWidget *>(log));

        // What the user types next goes where the focus is.
        for (const char key : std::string_view("typed on")) {
            QTest::keyClick(keys, key);
        }
        QTest::keyClick(keys, Qt::Key_Return);
        if (toInputLine) {
            QCOMPARE(listener.receive(), chatLineFrom(QStringLiteral("typed on")));
        } else {
            // With the focus in the log, the keys and the Return have no effect on the input line:
            // it holds no text and no datagram has left.
            QCOMPARE(input->text(), QString());
            QVERIFY(!listener.receive(0));
        }
    }

    void logReturnsToItsBottom_data()
    {
        QTest::addColumn<bool>("byResize");
        QTest::newRow("new line after scrolling up") << false;
        QTest::newRow("window resized after scrolling up") << true;
    }

    void logReturnsToItsBottom()
    {
        QFETCH(bool, byResize);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        // Sixty lines are more than the small log can show at its design size, so there is
        // something to scroll, which the next checks confirm.
        QVERIFY(fillLog(*window, 60));
        LogView *log = chatLog(*window);
        QScrollBar *bar = log->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(lastLineInView(*window));

        // The user scrolls up and selects a few characters; the selection must survive.
        bar->setValue(0);
        log->setCaret({ 0, 2 });
        log->setCaret({ 0, 6 }, true);

        if (byResize) {
            window->resize(window->size() + QSize(40, 30));
        } else {
            UdpPeer peer;
            peer.sendTo(listeningPort(*window),
                "a long new line that wraps more than once in the narrow "
                "log of the window at its design size");
            QTRY_COMPARE(log->lineCount(), 61);
        }
        // The bar stands at 0 after scrolling up, so leaving 0 is the sign that the view has
        // reacted. Comparing value and maximum straight away could look at the view before it has
        // taken in the change.
        QTRY_VERIFY(bar->value() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(lastLineInView(*window));
        // The selection is compared as positions in the text, because its place on the screen has
        // moved with the view.
        QCOMPARE(log->selectionStart(), (LogPosition { 0, 2 }));
        QCOMPARE(log->selectionEnd(), (LogPosition { 0, 6 }));
    }

    void wheelScrollsTheLogOneLinePerNotch_data()
    {
        // A notch is 120 units of delta, and turning the wheel down is negative while the scroll
        // bar's value grows. The bar therefore moves by -delta / 120: -120 gives 1, 240 gives -2,
        // and half a notch of 60 gives 0.
        QTest::addColumn<QString>("over");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("lines");
        QTest::newRow("input line, one notch down") << QStringLiteral("inputLine") << -120 << 1;
        QTest::newRow("input line, one notch up") << QStringLiteral("inputLine") << 120 << -1;
        QTest::newRow("input line, two notches up in one event")
            << QStringLiteral("inputLine") << 240 << -2;
        QTest::newRow("input line, half a notch") << QStringLiteral("inputLine") << 60 << 0;
        QTest::newRow("log, one notch down") << QStringLiteral("log") << -120 << 1;
        QTest::newRow("log, one notch up") << QStringLiteral("log") << 120 << -1;
        QTest::newRow("log, two notches down in one event") << QStringLiteral("log") << -240 << 2;
        QTest::newRow("log, half a notch") << QStringLiteral("log") << -60 << 0;
        QTest::newRow("log's scroll bar, one notch down")
            << QStringLiteral("logScrollBar") << -120 << 1;
        QTest::newRow("log's scroll bar, one notch up")
            << QStringLiteral("logScrollBar") << 120 << -1;
    }

    void wheelScrollsTheLogOneLinePerNotch()
    {
        QFETCH(QString, over);
        QFETCH(int, delta);
        QFETCH(int, lines);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        QVERIFY(fillLog(*window, 60));
        LogView *log = chatLog(*window);
        QScrollBar *bar = log->verticalScrollBar();
        // Ten lines below the top leaves room for two lines up as well as two down, so no row runs
        // into an end of the range and passes or fails for that reason.
        bar->setValue(10);

        // The widget that the platform's wheel event goes to: the one under the mouse.
        QWidget *target = over == QLatin1String("inputLine") ? inputLine(*window)
            : over == QLatin1String("log")                   ? log->viewport()
                                                             : bar;
        WheelCounter reached;
        target->installEventFilter(&reached);
        const QPoint inside = target->rect().center();
        // The pixel delta is left empty and the angle alone filled in, as for a mouse wheel with
        // notches.
        QWheelEvent wheel(inside, target->mapToGlobal(inside), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Delivered as the platform delivers it: spontaneous, passed on to the parents.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        // Handed to notify() directly because sendEvent() would clear the spontaneous mark set on
        // the line before.
        QCoreApplication::instance()->notify(target, &wheel);

        QCOMPARE(bar->value(), 10 + lines);
        if (target == inputLine(*window)) {
            // The input line still gets its wheel.
            QCOMPARE(reached.count, 1);
        } else {
            // Used up where it landed: no parent scrolls the log again for the same notch.
            QVERIFY(wheel.isAccepted());
        }
    }

    void bindErrorShowsABoxThatDoesNotBlock()
    {
        TestWindow first(loopbackSettings(), clock_.source());
        QVERIFY(first);

        // The second copy is told the port that the first one already holds.
        TestWindow second(loopbackSettings("127.0.0.1", std::to_string(first.listeningPort())),
            clock_.source(), TestWindow::Wait::Exposed);
        QVERIFY(second);
        QTRY_VERIFY(receiverErrorBox());
        QMessageBox *box = receiverErrorBox();
        QCOMPARE(box->windowTitle(), QStringLiteral("ERROR"));
        QCOMPARE(box->text(), QStringLiteral("Bind Error #10048 (Address already in use)"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box->isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // The second copy still sends: its line reaches the first copy's log.
        typeLine(*second, QStringLiteral("still sending"));
        // An empty address is how the session says that it does not receive, although it goes on
        // sending.
        QCOMPARE(second->session().listeningAddress(), QString());
        QTRY_COMPARE(logLines(*first),
            QStringList { ::textFromBytes(chatLineFrom(QStringLiteral("still sending"))) });

        // The box is deleted once it is closed; the QPointer lets the test see that without
        // touching a dead object.
        QPointer<QMessageBox> closed(box);
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(closed.isNull());
    }

    void deafCopySaysSoInTheStatusBar_data()
    {
        // portTaken: a plain socket holds the port the window is told; otherwise the window binds
        // and its receiver then reports the error. "{port}" stands for the port's number.
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<bool>("hexadecimal");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("notice");
        // The code 10048 gets a sentence of its own that names the port. The other codes repeat
        // the box's text behind "Not receiving: ".
        const QString inUse
            = QStringLiteral("Not receiving: port {port} is in use by another program");
        QTest::newRow("port in use")
            << true << false << 10048
            << QStringLiteral("Bind Error #10048 (Address already in use)") << inUse;
        QTest::newRow("port in use, written in hexadecimal")
            << true << true << 10048 << QStringLiteral("Bind Error #10048 (Address already in use)")
            << inUse;
        QTest::newRow("address not available")
            << false << false << 10049
            << QStringLiteral("Bind Error #10049 (Can't assign requested address)")
            << QStringLiteral("Not receiving: Bind Error #10049 (Can't assign requested address)");
        QTest::newRow("receive error")
            << false << false << 10054
            << QStringLiteral("Receive Error #10054 (Connection reset by peer)")
            << QStringLiteral("Not receiving: Receive Error #10054 (Connection reset by peer)");
    }

    void deafCopySaysSoInTheStatusBar()
    {
        QFETCH(bool, portTaken);
        QFETCH(bool, hexadecimal);
        QFETCH(int, code);
        QFETCH(QString, boxText);
        QFETCH(QString, notice);
        // The lines sent go to the holder; a window that binds does so on another address.
        UdpPeer holder;
        // A port of 40000 would be written as 0x9c40 in the settings. The notice has to show the
        // decimal number in either case, which is why the expected text is filled from
        // holder.port().
        const QString port = hexadecimal ? QStringLiteral("0x%1").arg(holder.port(), 0, 16)
                                         : QString::number(holder.port());
        TestWindow window(
            loopbackSettings(portTaken ? "127.0.0.1" : "127.0.0.2", port.toStdString()),
            clock_.source(),
            (!portTaken) ? TestWindow::Wait::Listening : TestWindow::Wait::Exposed);
        QVERIFY(window);
        if (!portTaken) {
            // The window has bound and is receiving, so the error is put into its sink as the
            // receiver thread would report it.
            reportFromReceiver(
                *window, [&](LineSink &sink) { sink.receiverFailed(code, boxText.toStdString()); });
        }
        const QString expected
            = QString(notice).replace(QStringLiteral("{port}"), QString::number(holder.port()));
        QLabel *panel = noticePanel(*window);
        QTRY_COMPARE(panel->text(), expected);
        // The panel can be narrower than its text, and the tooltip carries the whole of it.
        QCOMPARE(panel->toolTip(), expected);
        QTRY_VERIFY(receiverErrorBox());
        QCOMPARE(receiverErrorBox()->text(), boxText);

        typeLine(*window, QStringLiteral("still sending"));
        QCOMPARE(holder.receive(), chatLineFrom(QStringLiteral("still sending")));
        QCOMPARE(panel->text(), expected);

        // A refused line's notice stays until a line goes out, and then the notice is back.
        inputLine(*window)->setText(QString(253, QLatin1Char('a')));
        // Notices lie over one another. That the copy does not receive is a lasting state; a
        // refused line or a dropped datagram covers it for a while, and it comes back when that is
        // over. The checks from here on go through both cases.
        QTest::keyClick(inputLine(*window), Qt::Key_Return);
        QVERIFY(panel->text().startsWith(QStringLiteral("Not sent: ")));
        inputLine(*window)->setText(QStringLiteral("short"));
        QTest::keyClick(inputLine(*window), Qt::Key_Return);
        QCOMPARE(holder.receive(), chatLineFrom(QStringLiteral("short")));
        QCOMPARE(panel->text(), expected);
        QCOMPARE(panel->toolTip(), expected);

        // A dropped datagram's notice shows for its time, and then the notice is back.
        reportFromReceiver(*window, [](LineSink &sink) {
            // In order: the error's code, its text, the size of the datagram and its sender. The
            // code does not show up in the notice.
            sink.datagramDropped({ 10040, "Message too long", 300, "127.0.0.1:9" });
        });
        QTRY_COMPARE(panel->text(),
            QStringLiteral("Dropped a datagram of 300 bytes from 127.0.0.1:9: Message too long"));
        auto *noticeTimer = part<QTimer>(*window, "noticeTimer");
        QVERIFY(noticeTimer->isActive());
        noticeTimer->start(0); // its time cut short rather than waited out
        QTRY_COMPARE(panel->text(), expected);
        QCOMPARE(panel->toolTip(), expected);
    }

    void droppedDatagramIsNoticedAndReceivingGoesOn()
    {
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);

        UdpPeer peer;
        // Three hundred bytes are more than the receiver takes in one datagram. The small one sent
        // right behind proves that the big one was skipped and did not end the receiving.
        peer.sendTo(listeningPort(*window), QByteArray(300, 'x'));
        peer.sendTo(listeningPort(*window), "after the big one");

        QTRY_COMPARE(logLines(*window), QStringList { QStringLiteral("after the big one") });
        QTRY_COMPARE(noticePanel(*window)->text(),
            QStringLiteral("Dropped a datagram of 300 bytes from 127.0.0.1:%1: "
                           "Message too long")
                .arg(peer.port()));
        // A dropped datagram is mentioned in the status bar only; the error box is for a receiver
        // that has stopped.
        QCOMPARE(receiverErrorBox(), nullptr);
        // A notice wider than the panel does not widen the window.
        QVERIFY(window->minimumSizeHint().width() <= window->minimumWidth());
        QCOMPARE(window->width(), window->minimumWidth());
    }

    void logKeepsTheNewestLines_data()
    {
        QTest::addColumn<int>("extra"); // lines beyond what the log holds

        QTest::newRow("one line more than the log holds") << 1;
        QTest::newRow("more lines than one batch brings") << 2500;
    }

    void logKeepsTheNewestLines()
    {
        QFETCH(int, extra);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        QCOMPARE(chatLog(*window)->maxLines(), MainWindow::maxLogLines);

        // In steps that the log takes in before the next comes, none larger than the lines that
        // may wait for it.
        const int total = MainWindow::maxLogLines + extra;
        // As many lines as may wait for the window at one time. A larger step could push out
        // waiting lines before the log had taken them, and the missing ones would then be blamed
        // on the log's own limit.
        constexpr int step = int(ChatSession::maxPendingLines);
        for (int first = 0; first < total; first += step) {
            const int count = std::min(step, total - first);
            reportFromReceiver(*window, [&](LineSink &sink) {
                sink.batchReceived({ numberedLines(count, first), {} });
            });
            // The count grows with the lines sent and stops at the log's limit.
            const int shown = std::min(first + count, MainWindow::maxLogLines);
            QTRY_COMPARE(chatLog(*window)->lineCount(), shown);
            // Once the log is full its count no longer changes, so the count alone cannot tell
            // whether this step has arrived. The number in the newest line can.
            QTRY_COMPARE(lastLogLine(*window), QStringLiteral("line %1").arg(first + count - 1));
        }
        // With extra lines too many, the oldest extra are gone, and the log starts at the line
        // numbered extra.
        QCOMPARE(logLines(*window), numberedLogLines(MainWindow::maxLogLines, extra));
        QVERIFY(lastLineInView(*window));
        QVERIFY(!noticePanel(*window)->text().contains(QStringLiteral("dropped")));
    }

    void linesTheLogCannotTakeAreCounted()
    {
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);

        // The window is busy while the whole flood comes, so that the lines waiting for it
        // overflow: the oldest go.
        const int extra = 12408;
        // Handed over in a single batch while this thread waits in join(). No event can carry
        // lines to the log in that time, so exactly the surplus is dropped.
        reportFromReceiver(*window, [&](LineSink &sink) {
            sink.batchReceived({ numberedLines(int(ChatSession::maxPendingLines) + extra), {} });
        });
        QTRY_COMPARE(noticePanel(*window)->text(),
            QStringLiteral("12,408 lines dropped: the log could not keep up"));
        QTRY_COMPARE(lastLogLine(*window),
            QStringLiteral("line %1").arg(int(ChatSession::maxPendingLines) + extra - 1));
        QCOMPARE(logLines(*window), numberedLogLines(int(ChatSession::maxPendingLines), extra));

        // One more dropped line later on makes the count grow.
        reportFromReceiver(*window, [&](LineSink &sink) {
            sink.batchReceived({ numberedLines(int(ChatSession::maxPendingLines) + 1), {} });
        });
        // The second flood is one line over the limit, and the notice shows 12,408 + 1. The count
        // covers the whole run and does not start again with a new burst.
        QTRY_COMPARE(noticePanel(*window)->text(),
            QStringLiteral("12,409 lines dropped: the log could not keep up"));
    }

    void closingStopsTheEngine_data()
    {
        QTest::addColumn<bool>("byExit");
        QTest::newRow("close box") << false;
        QTest::newRow("Exit command") << true;
    }

    void closingStopsTheEngine()
    {
        QFETCH(bool, byExit);
        SettingsFile file;
        QVERIFY(file.write(loopbackSettings()));
        ChatSession session(file.nativePath(), clock_.source());
        auto window = std::make_unique<MainWindow>(session);
        // Connected before start(), so the signal cannot be missed however soon the bind succeeds.
        QSignalSpy listening(window.get(), &MainWindow::receiverListening);
        session.start();
        window->show();
        QVERIFY(listening.wait());
        const quint16 port = listeningPort(*window);
        QVERIFY(port != 0);
        QCOMPARE(window->session().listeningAddress(), QStringLiteral("127.0.0.1:%1").arg(port));
        QCOMPARE(listening.front().front().toString(), window->session().listeningAddress());

        if (byExit)
            action(*window, "exitAction")->trigger();
        else
            window->close();
        QVERIFY(!window->isVisible());

        // The port is free again at once: a successor binds it without an error box.
        TestWindow successor(loopbackSettings("127.0.0.1", std::to_string(port)), clock_.source());
        QVERIFY(successor);
        QCOMPARE(successor->session().listeningAddress(), window->session().listeningAddress());
        QCOMPARE(receiverErrorBox(), nullptr);
    }

    void optionsDecideWhereTheNextLineGoes_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("new port taken with OK") << true;
        QTest::newRow("dialog closed without OK") << false;
    }

    void optionsDecideWhereTheNextLineGoes()
    {
        QFETCH(bool, accept);
        UdpPeer before;
        UdpPeer after;
        TestWindow window(
            loopbackSettings("127.0.0.2", std::to_string(before.port())), clock_.source());
        QVERIFY(window);
        const SettingsFile &file = window.file();
        const std::optional<QByteArray> fileBefore = file.read();
        OptionsDialog options;
        // The test passes its own dialog to reach the fields. The null entries stand for windows
        // that are made on first use, as in menuCommandsOpenTheirWindows().
        window->setWindows(&options, nullptr, nullptr);

        bool edited = false;
        // The dialog is modal and the menu command does not return before it closes, so the edit
        // is scheduled first and runs inside the dialog's event loop.
        QTimer::singleShot(0, window.get(), [&] {
            edited = QTest::qWaitFor([&] { return options.isVisible(); });
            auto *port = options.findChild<QLineEdit *>(QStringLiteral("portEdit"));
            auto *ok = options.findChild<QPushButton *>(QStringLiteral("okButton"));
            // When something is missing the dialog is still rejected, so that trigger() can
            // return, and edited stays false for the check behind it.
            if (!edited || !port || !ok) {
                edited = false;
                options.reject();
                return;
            }
            port->setText(QString::number(after.port()));
            if (accept)
                ok->click();
            else
                options.reject();
        });
        action(*window, "optionsAction")->trigger();
        QVERIFY(edited);
        QVERIFY(!options.isVisible());

        typeLine(*window, QStringLiteral("after the options"));
        UdpPeer &listener = accept ? after : before;
        QCOMPARE(listener.receive(), chatLineFrom(QStringLiteral("after the options")));
        if (accept) {
            // Compares the complete file, so a save that touched anything besides the port would
            // show. After a cancelled dialog the bytes have to be the same as before.
            QCOMPARE(file.read(),
                SettingsFile::textOf(loopbackSettings("127.0.0.2", std::to_string(after.port()))));
        } else {
            QCOMPARE(file.read(), fileBefore);
        }
    }

    void menuCommandsOpenTheirWindows_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("givenAtStart");
        QTest::newRow("Help..., window given at start")
            << QStringLiteral("helpAction") << QStringLiteral("helpWindow") << true;
        QTest::newRow("About, window given at start")
            << QStringLiteral("aboutAction") << QStringLiteral("aboutDialog") << true;
        QTest::newRow("Help..., window made on first use")
            << QStringLiteral("helpAction") << QStringLiteral("helpWindow") << false;
        QTest::newRow("About, window made on first use")
            << QStringLiteral("aboutAction") << QStringLiteral("aboutDialog") << false;
    }

    void menuCommandsOpenTheirWindows()
    {
        QFETCH(QString, command);
        QFETCH(QString, shown);
        QFETCH(bool, givenAtStart);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        OptionsDialog options;
        AboutDialog about;
        HelpWindow help;
        if (givenAtStart)
            window->setWindows(&options, &about, &help);

        QWidget *opened = nullptr;
        // Called before the command it serves, because the command blocks until its window closes.
        // The scheduled part notes which window came up and then closes it.
        const auto closeModal = [&] {
            QTimer::singleShot(0, window.get(), [&] {
                if (QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; })) {
                    opened = QApplication::activeModalWidget();
                    opened->close();
                }
            });
        };
        closeModal();
        window->findChild<QAction *>(command)->trigger();
        QVERIFY(opened);
        QCOMPARE(opened->objectName(), shown);
        // Given windows serve; otherwise the window makes its own.
        QCOMPARE(opened == &about || opened == &help, givenAtStart);
        QVERIFY(!opened->isVisible());
        QVERIFY(!about.isVisible());
        QVERIFY(!help.isVisible());

        // The same window serves every later command.
        QWidget *first = opened;
        // Cleared so that the comparison after the second command cannot succeed on the pointer
        // left from the first.
        opened = nullptr;
        closeModal();
        window->findChild<QAction *>(command)->trigger();
        QCOMPARE(opened, first);
    }

    void upAndDownStepThroughTheLinesSent_data()
    {
        // keys: U for Up, D for Down, pressed in this order after three lines were sent and the
        // draft typed.
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        const QString draft = QStringLiteral("half-typed");
        QTest::newRow("Up shows the newest") << draft << QStringLiteral("U") << "third";
        QTest::newRow("two Ups show the one before") << draft << QStringLiteral("UU") << "second";
        QTest::newRow("three Ups show the oldest") << draft << QStringLiteral("UUU") << "first";
        QTest::newRow("Up beyond the oldest stays there")
            << draft << QStringLiteral("UUUUU") << "first";
        QTest::newRow("Up and Down return to the draft") << draft << QStringLiteral("UD") << draft;
        // The fourth Up has no older line to go to and does not count, so three Downs are enough:
        // from "first" to "second", to "third" and back to the draft.
        QTest::newRow("the whole way and back keeps the draft")
            << draft << QStringLiteral("UUUUDDD") << draft;
        QTest::newRow("Down from the draft keeps it") << draft << QStringLiteral("DD") << draft;
        QTest::newRow("Up, Up, Down shows the newest") << draft << QStringLiteral("UUD") << "third";
        QTest::newRow("empty draft comes back empty")
            << QString() << QStringLiteral("UD") << QString();
    }

    void upAndDownStepThroughTheLinesSent()
    {
        QFETCH(QString, draft);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        UdpPeer listener;
        TestWindow window(
            loopbackSettings("127.0.0.2", std::to_string(listener.port())), clock_.source());
        QVERIFY(window);
        QLineEdit *input = inputLine(*window);
        for (const char *line : { "first", "second", "third" }) {
            typeLine(*window, QLatin1String(line));
            QCOMPARE(listener.receive(), chatLineFrom(QLatin1String(line)));
        }
        // A refused line is no line sent.
        input->setText(QString(300, QLatin1Char('x')));
        QTest::keyClick(input, Qt::Key_Return);
        // Cleared so that the refused text does not become the draft. Had it joined the lines
        // sent, the first Up would show it in place of "third".
        input->clear();

        QTest::keyClicks(input, draft);
        for (const QChar key : keys)
            QTest::keyClick(input, key == QLatin1Char('U') ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(input->text(), shown);
    }

    void changedLinesFromTheHistoryLastUntilALineIsSent()
    {
        UdpPeer listener;
        TestWindow window(
            loopbackSettings("127.0.0.2", std::to_string(listener.port())), clock_.source());
        QVERIFY(window);
        QLineEdit *input = inputLine(*window);
        for (const char *line : { "first", "second" }) {
            typeLine(*window, QLatin1String(line));
            QCOMPARE(listener.receive(), chatLineFrom(QLatin1String(line)));
        }
        QTest::keyClicks(input, QStringLiteral("draft"));

        QTest::keyClick(input, Qt::Key_Up);
        // Changes the text of the recalled line in place, giving "second again". The change has to
        // survive moving on to "first" and coming back.
        QTest::keyClicks(input, QStringLiteral(" again"));
        QTest::keyClick(input, Qt::Key_Up);
        QCOMPARE(input->text(), QStringLiteral("first"));
        QTest::keyClick(input, Qt::Key_Down);
        QCOMPARE(input->text(), QStringLiteral("second again"));
        QTest::keyClick(input, Qt::Key_Down);
        QCOMPARE(input->text(), QStringLiteral("draft"));

        // Sent, the changed line joins the history, and the line it came from is as it was.
        QTest::keyClick(input, Qt::Key_Up);
        // One Up from the draft leads to the changed line, and sending it ends the editing of the
        // history: the list is now "first", "second", "second again".
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(listener.receive(), chatLineFrom(QStringLiteral("second again")));
        QCOMPARE(input->text(), QString());
        QStringList steps;
        // The changed copy comes first as the newest, and behind it "second" stands without the
        // addition.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(input, Qt::Key_Up);
            steps << input->text();
        }
        QCOMPARE(steps,
            (QStringList { QStringLiteral("second again"), QStringLiteral("second"),
                QStringLiteral("first") }));
    }

    void byteBudgetShowsWhileTyping_data()
    {
        // chatBytes: the length of the chat line ("<host> " and the text) that the text makes;
        // the text ends in `tail`, filled up in front with "a".
        QTest::addColumn<int>("chatBytes");
        // The limit is 255 bytes, and the panel appears when 32 or fewer are left: 255 - 222 = 33
        // stays hidden, 255 - 223 = 32 shows. The tails of several bytes make a count of
        // characters give a different result from a count of bytes.
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("budget"); // empty: the panel is hidden
        // For a line too long: the budget once Backspace has taken the last character.
        QTest::addColumn<QString>("budgetAfterBackspace");
        const QString euro = QStringLiteral("\u20ac"); // three bytes in UTF-8
        const QString umlaut = QStringLiteral("\u00e4"); // two bytes
        const QString none;
        QTest::newRow("222 bytes: far enough from the limit") << 222 << euro << none << none;
        QTest::newRow("223 bytes: 32 left")
            << 223 << euro << QStringLiteral("32 bytes left") << none;
        QTest::newRow("252 bytes, a euro sign last")
            << 252 << euro << QStringLiteral("3 bytes left") << none;
        QTest::newRow("253 bytes, a euro sign last")
            << 253 << euro << QStringLiteral("2 bytes left") << none;
        QTest::newRow("254 bytes, an umlaut last")
            << 254 << umlaut << QStringLiteral("1 byte left") << none;
        QTest::newRow("255 bytes, a euro sign last")
            << 255 << euro << QStringLiteral("0 bytes left") << none;
        // Backspace removes the whole euro sign with its three bytes: 256 - 3 = 253, which leaves
        // 2. In the next row the umlaut takes two bytes with it, so 254 leaves 1.
        QTest::newRow("256 bytes, the euro sign across the limit")
            << 256 << euro << QStringLiteral("1 byte too long") << QStringLiteral("2 bytes left");
        QTest::newRow("256 bytes, the umlaut across the limit")
            << 256 << umlaut << QStringLiteral("1 byte too long") << QStringLiteral("1 byte left");
        QTest::newRow("255 bytes, a pasted CR LF counted as the one blank it becomes")
            << 255 << QStringLiteral("\r\n") + euro << QStringLiteral("0 bytes left") << none;
        QTest::newRow("258 bytes, with a pasted line feed")
            << 258 << QStringLiteral("\n") + euro << QStringLiteral("3 bytes too long")
            << QStringLiteral("0 bytes left");
        // 300 - 255 = 45 too long, and still 42 after the euro sign has gone: the warning has to
        // stay, with its number changed.
        QTest::newRow("300 bytes") << 300 << euro << QStringLiteral("45 bytes too long")
                                   << QStringLiteral("42 bytes too long");
    }

    void byteBudgetShowsWhileTyping()
    {
        QFETCH(int, chatBytes);
        QFETCH(QString, tail);
        QFETCH(QString, budget);
        QFETCH(QString, budgetAfterBackspace);
        UdpPeer listener;
        TestWindow window(
            loopbackSettings("127.0.0.2", std::to_string(listener.port())), clock_.source());
        QVERIFY(window);
        QLineEdit *input = inputLine(*window);
        auto *panel = part<QLabel>(*window, "byteBudgetPanel");
        QVERIFY(panel);
        const QString credit = noticePanel(*window)->text();
        const QRect inputPlace = input->geometry();

        // The host's part of a chat line, as a line sent shows it.
        typeLine(*window, QStringLiteral("x"));
        const std::optional<QByteArray> probe = listener.receive();
        QVERIFY(probe);
        // The probe's text is one byte long, so the rest is the part in front. With a host called
        // pc, "<pc> x" has 6 bytes and the prefix 5.
        const int prefix = int(probe->size()) - 1;
        QVERIFY(!panel->isVisible());

        const QByteArray tailBytes = tail.toUtf8();
        // The tail is counted as it travels, with line breaks already turned into blanks. CR LF
        // and a euro sign are 5 bytes as typed but 4 in the chat line.
        const int tailChatBytes = int(withoutLineBreaks(tailBytes.toStdString()).size());
        // Fills up with letters of one byte. With a prefix of 5, a tail of 4 and 255 wanted, that
        // makes 246 letters: 5 + 246 + 4 = 255.
        const QString text = QString(chatBytes - prefix - tailChatBytes, QLatin1Char('a')) + tail;
        QVERIFY(text.size() < chatBytes - prefix); // more bytes than characters
        input->setText(text);
        const bool tooLong = chatBytes > 255;
        QCOMPARE(panel->isVisible(), !budget.isEmpty());
        QCOMPARE(panel->text(), budget);
        // The count shows whole, and the window keeps its size.
        if (!budget.isEmpty())
            QTRY_VERIFY(panel->width() >= panel->sizeHint().width());
        QCOMPARE(window->width(), window->minimumWidth());
        // The dark red marks text beyond the limit, so it must be there for a line too long and
        // absent for one that fits.
        QCOMPARE(showsColour(input, QColor(0xc0, 0x00, 0x00)), tooLong);
        QCOMPARE(input->geometry(), inputPlace);

        QTest::keyClick(input, Qt::Key_Return);
        if (!tooLong) {
            QCOMPARE(input->text(), QString());
            QVERIFY(!panel->isVisible());
            // The probe without its last byte is the prefix as it was really sent, followed by the
            // text with its line breaks replaced.
            QCOMPARE(listener.receive(),
                probe->chopped(1)
                    + QByteArray::fromStdString(withoutLineBreaks(text.toUtf8().toStdString())));
            return;
        }
        QCOMPARE(input->text(), text);
        QCOMPARE(noticePanel(*window)->text(),
            QStringLiteral("Not sent: the line is %1 bytes long, and no copy shows more than 255")
                .arg(chatBytes));
        QCOMPARE(panel->text(), budget);

        // Changed, the text is no longer the refused line: the notice goes, the count follows.
        QTest::keyClick(input, Qt::Key_Backspace);
        QCOMPARE(noticePanel(*window)->text(), credit);
        QCOMPARE(panel->text(), budgetAfterBackspace);
        // The mark goes as soon as the text fits. In the row of 300 bytes it does not fit even
        // then, so the colour is expected to stay.
        QCOMPARE(showsColour(input, QColor(0xc0, 0x00, 0x00)),
            budgetAfterBackspace.contains(QStringLiteral("too long")));
        // Nothing of the refused line went out.
        input->clear();
        typeLine(*window, QStringLiteral("next"));
        QCOMPARE(listener.receive(), chatLineFrom(QStringLiteral("next")));
    }

    void lineWhileInactiveAsksForAttention_data()
    {
        QTest::addColumn<bool>("active");
        QTest::newRow("active window") << true;
        QTest::newRow("another window active") << false;
    }

    void lineWhileInactiveAsksForAttention()
    {
        QFETCH(bool, active);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        auto *alert = part<WindowAlert>(*window, "windowAlert");
        QVERIFY(alert);
        QWidget other;
        QVERIFY(setActive(*window, other, active));

        UdpPeer peer;
        peer.sendTo(listeningPort(*window), "while away");
        QTRY_COMPARE(logLines(*window), QStringList { QStringLiteral("while away") });
        // Looked at only after the line is in the log, so the window has had its chance to ask for
        // attention or not to.
        QCOMPARE(alert->isRequested(), !active);

        // Becoming active takes the request back. For the row that was active all along this
        // changes nothing.
        QVERIFY(setActive(*window, other, true));
        QVERIFY(!alert->isRequested());
    }

    void notificationShowsTheNewestLineOncePerBurst_data()
    {
        // Lines 1 to 3 come while the window is active or not and with Notify on or off; then,
        // inactive and with Notify on, line 4.
        QTest::addColumn<bool>("activeFirst");
        QTest::addColumn<bool>("notifyFirst");
        QTest::addColumn<QString>("summary"); // of the notification that shows line 3 or 4
        QTest::addColumn<QString>("body");
        // The summary counts the lines that came while the window was inactive, also those that
        // came with Notify off: the second row reports 4 although only the last line notified.
        // Lines that came while it was active count as seen, so the third row reports 1.
        QTest::newRow("inactive, Notify on")
            << false << true << QStringLiteral("3 new lines") << QStringLiteral("line 3");
        QTest::newRow("inactive, Notify off until line 4")
            << false << false << QStringLiteral("4 new lines") << QStringLiteral("line 4");
        QTest::newRow("active until line 4")
            << true << true << QStringLiteral("1 new line") << QStringLiteral("line 4");
    }

    void notificationShowsTheNewestLineOncePerBurst()
    {
        QFETCH(bool, activeFirst);
        QFETCH(bool, notifyFirst);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus of the test's own (the test runs under dbus-run-session)");
        // Stands in for the desktop's notification service and has to be registered before the
        // window sends its first notification. It records the calls made to it.
        FakeNotificationService service;
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        QAction *notify = action(*window, "notifyAction");
        QVERIFY(notify->isChecked());
        QWidget other;
        QVERIFY(setActive(*window, other, activeFirst));
        if (!notifyFirst)
            notify->trigger();

        UdpPeer peer;
        const quint16 port = listeningPort(*window);
        for (int i = 1; i <= 3; ++i)
            peer.sendTo(port, "line " + QByteArray::number(i));
        // The three lines have to arrive under the row's first conditions; without the wait, the
        // change below could apply to them too.
        QTRY_COMPARE(logLines(*window).size(), 3);
        if (activeFirst || !notifyFirst) {
            QVERIFY(setActive(*window, other, false));
            notify->setChecked(true);
            peer.sendTo(port, "line 4");
        }
        QTRY_COMPARE(service.shown().size(), 1);
        // In the first row the lines may arrive in several batches and update the notification in
        // between, so the test waits for the final text and does not take the first one.
        QTRY_COMPARE(service.notifyCalls().last().body, body);
        QTRY_COMPARE(service.notifyCalls().last().summary, summary);
        // One notification, replaced in place; nothing from before line 4 in the other rows.
        const uint id = service.shown().first();
        for (const auto &call : service.notifyCalls())
            QCOMPARE(call.id, id);
        // A replaced id of 0 asks for a new notification; later calls name the one on screen and
        // change it in place.
        QCOMPARE(service.notifyCalls().first().replacesId, 0u);
        if (activeFirst || !notifyFirst)
            QCOMPARE(service.notifyCalls().size(), 1);

        // Activated, the window takes it down; the next line while away starts a new one.
        QVERIFY(setActive(*window, other, true));
        QTRY_COMPARE(service.closeCalls(), QList<uint> { id });
        QVERIFY(service.shown().isEmpty());
        QVERIFY(setActive(*window, other, false));
        peer.sendTo(port, "line 5");
        QTRY_COMPARE(service.shown().size(), 1);
        // A new id together with a count of 1 shows that activating the window ended the earlier
        // burst completely.
        QVERIFY(service.shown().first() != id);
        QCOMPARE(service.notifyCalls().last().summary, QStringLiteral("1 new line"));
        QCOMPARE(service.notifyCalls().last().replacesId, 0u);
    }

    void clickOnTheNotificationBringsTheChatUp()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus of the test's own (the test runs under dbus-run-session)");
        FakeNotificationService service;
        QVERIFY2(service.registered(), qPrintable(service.errorString()));
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        QWidget other;
        QVERIFY(setActive(*window, other, false));

        UdpPeer peer;
        for (int i = 0; i < 200; ++i)
            peer.sendTo(listeningPort(*window), "line " + QByteArray::number(i));
        QTRY_COMPARE(logLines(*window).size(), 200);
        QTRY_COMPARE(service.shown().size(), 1);
        // Scrolled away from the newest line, as someone reading back would leave it.
        QScrollBar *bar = chatLog(*window)->verticalScrollBar();
        bar->setValue(0);

        // "default" is the action that the desktop notification protocol uses for a click on the
        // notification itself.
        service.invokeAction(service.shown().first(), QStringLiteral("default"));
        QTRY_VERIFY(window->isActiveWindow());
        QCOMPARE(bar->value(), bar->maximum());
        // Active, the window has seen the lines: the notification goes.
        QTRY_VERIFY(service.shown().isEmpty());
    }

    void fileMenuHasTheNewItemsAboveExit()
    {
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        auto *fileMenu = part<QMenu>(*window, "fileMenu");
        QVERIFY(fileMenu);
        QStringList items;
        for (const QAction *item : fileMenu->actions())
            items << (item->isSeparator() ? QStringLiteral("-") : item->text());
        // The texts are compared with their ampersands, so a changed mnemonic letter fails here as
        // well as a changed name or order.
        QCOMPARE(items,
            (QStringList { QStringLiteral("&Options..."), QStringLiteral("Show time"),
                QStringLiteral("&Notify"), QStringLiteral("Only lines that name &me"),
                QStringLiteral("&Save log as..."), QStringLiteral("&People..."),
                QStringLiteral("P&references..."), QStringLiteral("-"), QStringLiteral("E&xit") }));
        QCOMPARE(action(*window, "optionsAction")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
        QCOMPARE(action(*window, "showTimeAction")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_T));
        QCOMPARE(action(*window, "saveLogAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(action(*window, "exitAction")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
        QCOMPARE(fileMenu->accessibleDescription(),
            QStringLiteral("Options, the time in front of received lines, notifications, saving "
                           "the log, the people heard, preferences, and Exit"));

        // Keeping to the tray is chosen in the Preferences; the offscreen desktop shows no tray,
        // so it is greyed there and says why.
        bool greyed = false;
        QVERIFY(usePreferences(*window, [&](QDialog &dialog) {
            auto *keep = dialog.findChild<QAbstractButton *>(QStringLiteral("keepInTrayCheckBox"));
            // Failing here leaves the lambda only; greyed then stays false and the check after the
            // dialog reports it.
            QVERIFY(keep);
            greyed = !keep->isEnabled()
                && keep->toolTip()
                    == QStringLiteral(
                        "Not available: the desktop shows no tray to keep the program in");
        }));
        QVERIFY(greyed);
    }

    void menusFitTheWindowAndTheirLettersDiffer_data()
    {
        QTest::addColumn<QString>("menu");
        // An item without a mnemonic, such as "Show time", and the separator add nothing to the
        // string, so the File menu's nine entries give seven letters.
        QTest::addColumn<QString>("letters"); // the mnemonics, in the order of the items
        QTest::newRow("menu bar") << "menuBar"
                                  << "fh";
        QTest::newRow("File menu") << "fileMenu"
                                   << "onmsprx";
        QTest::newRow("Help menu") << "helpMenu"
                                   << "a";
    }

    // Every item shows whole beside the window at its design width, and each letter of a menu
    // reaches one item only.
    void menusFitTheWindowAndTheirLettersDiffer()
    {
        QFETCH(QString, menu);
        QFETCH(QString, letters);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        auto *widget = window->findChild<QWidget *>(menu);
        QVERIFY(widget);
        // 332 pixels is the window's design width; the actual width is printed on failure.
        QVERIFY2(widget->sizeHint().width() <= 332,
            qPrintable(QString::number(widget->sizeHint().width())));

        QString found;
        for (const QAction *item : widget->actions())
            found += mnemonicOf(item->text());
        QCOMPARE(found, letters);
        for (const QChar letter : found)
            QVERIFY2(found.count(letter) == 1, qPrintable(QString(letter)));
    }

    void preferencesDecideTheTextEncoding_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("new encoding taken with OK") << true;
        QTest::newRow("dialog cancelled") << false;
    }

    void preferencesDecideTheTextEncoding()
    {
        QFETCH(bool, accept);
        UdpPeer listener;
        TestWindow window(
            loopbackSettings("127.0.0.2", std::to_string(listener.port())), clock_.source());
        QVERIFY(window);
        const std::optional<QByteArray> fileBefore = window.file().read();
        QVERIFY(fileBefore);

        bool edited = false;
        QVERIFY(usePreferences(*window, [&](QDialog &dialog) {
            auto *encoding = dialog.findChild<QLineEdit *>(QStringLiteral("textEncodingEdit"));
            auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
            QVERIFY(encoding && ok);
            QCOMPARE(encoding->text(), QStringLiteral("UTF-8"));
            encoding->setText(QStringLiteral("windows-1250"));
            edited = true;
            // OK takes the new name. The other way out is the Escape key in the field itself,
            // which has to leave both the running window and the file as they were.
            if (accept)
                ok->click();
            else
                QTest::keyClick(encoding, Qt::Key_Escape);
        }));
        QVERIFY(edited);
        QVERIFY(!part<QDialog>(*window, "preferencesDialog")->isVisible());

        typeText(inputLine(*window), QStringLiteral("\u017elu\u0165"));
        QTest::keyClick(inputLine(*window), Qt::Key_Return);
        const QByteArray sender = "<" + QByteArray::fromStdString(localHostName()) + "> ";
        if (accept) {
            // Two of the four letters lie outside ASCII. In the chosen page they are one byte
            // each, in UTF-8 two, so the bytes tell which encoding was in force without a restart
            // in between.
            QCOMPARE(listener.receive(), sender + "\x9elu\x9d");
            // Saving adds one line at the end and leaves the rest of the file untouched, byte for
            // byte.
            QCOMPARE(window.file().read(), *fileBefore + "text_encoding=windows-1250\r\n");
        } else {
            QCOMPARE(listener.receive(), sender + "\xc5\xbelu\xc5\xa5");
            QCOMPARE(window.file().read(), fileBefore);
        }
    }

    void peopleWindowListsTheSenders()
    {
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        // Two loopback addresses make two senders that differ in address as well as in the name
        // they write.
        UdpPeer alice("127.0.0.2");
        UdpPeer bob("127.0.0.3");
        alice.sendTo(listeningPort(*window), "<alice> hi");
        bob.sendTo(listeningPort(*window), "<bob> hello");
        QTRY_COMPARE(logLines(*window).size(), 2);

        action(*window, "peopleAction")->trigger();
        auto *dialog = part<QDialog>(*window, "peopleDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // The model is found by its name as a plain QObject and then cast, so the test depends on
        // the general model interface and not on the class behind it. Column 0 holds the name,
        // column 1 the address.
        const auto *model = qobject_cast<QAbstractItemModel *>(part<QObject>(*window, "people"));
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 2);
        // Newest first: the sender of the latest line at the top.
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("bob"));
        QCOMPARE(model->index(0, 1).data().toString(), QString::fromStdString(bob.address()));
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("alice"));
    }

    void notifyIsForTheRunOnly()
    {
        SettingsFile file;
        QVERIFY(file.write(loopbackSettings()));
        const std::optional<QByteArray> before = file.read();
        {
            // Both windows of this test are built on the same file, so anything the first one
            // stored would reach the second.
            TestWindow window(file, clock_.source());
            QVERIFY(window);
            QAction *notify = action(*window, "notifyAction");
            QVERIFY(notify->isCheckable());
            QVERIFY(notify->isChecked());
            QVERIFY(part<QMenu>(*window, "fileMenu")->actions().contains(notify));
            notify->trigger();
            QVERIFY(!notify->isChecked());
            window->close();
        }
        QCOMPARE(file.read(), before);
        TestWindow again(file, clock_.source());
        QVERIFY(again);
        // Switched off in the first run, Notify is on again in the next, and the comparison above
        // shows that the file was not changed.
        QVERIFY(action(*again, "notifyAction")->isChecked());
    }

    // The words of the settings and this computer's name mark the lines that name them; the
    // File menu's choice of the lines that notify is the Preferences' one, kept in the file.
    void mentionsAreMarkedAndTheNotifyChoiceIsKept()
    {
        SettingsFile file;
        // The section is appended as text, in the form the program is to read, and so tests the
        // reading apart from the writing.
        QVERIFY(file.write(
            SettingsFile::textOf(loopbackSettings()) + "[WINDOW]\r\nmention_words=lisa\r\n"));
        const std::optional<QByteArray> before = file.read();
        QVERIFY(before);
        TestWindow window(file, clock_.source());
        QVERIFY(window);
        QAction *mentions = action(*window, "notifyMentionsAction");
        QVERIFY(mentions->isCheckable());
        QVERIFY(!mentions->isChecked());

        const std::string host = window->session().engine().hostName();
        reportFromReceiver(*window, [&](LineSink &sink) {
            // The first line names the word in another case, and the third names this computer
            // with a colon right behind it. Both have to count as mentions; the second names
            // nobody and must stay unmarked.
            sink.batchReceived(
                { { "<bob> hi Lisa", "<bob> hi all", "<bob> " + host + ": ping" }, {} });
        });
        LogView *log = chatLog(*window);
        QTRY_COMPARE(log->lineCount(), 3);
        QCOMPARE(log->markOf(0), LogView::Mark::NamesYou);
        QCOMPARE(log->markOf(1), LogView::Mark::None);
        QCOMPARE(log->markOf(2), LogView::Mark::NamesYou);

        mentions->trigger();
        QVERIFY(mentions->isChecked());
        // The choice made in the menu is stored at once, without a dialog or a restart.
        QCOMPARE(file.read(), *before + "notify=mentions\r\n");

        bool shown = false;
        QVERIFY(usePreferences(*window, [&](QDialog &dialog) {
            auto *all = dialog.findChild<QAbstractButton *>(QStringLiteral("notifyAllRadio"));
            auto *choice
                = dialog.findChild<QAbstractButton *>(QStringLiteral("notifyMentionsRadio"));
            auto *words = dialog.findChild<QLineEdit *>(QStringLiteral("mentionWordsEdit"));
            auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
            QVERIFY(all && choice && words && ok);
            // Shows that the dialog opens with what the menu and the file had set. It is noted
            // here and checked after the dialog has closed.
            shown = choice->isChecked() && words->text() == QStringLiteral("lisa");
            all->click();
            words->setText(QStringLiteral("anna"));
            ok->click();
        }));
        QVERIFY(shown);
        QVERIFY(!mentions->isChecked());
        // Both edited values replace the old ones where they stood; no second entry for either key
        // is left in the file.
        QCOMPARE(file.read(),
            SettingsFile::textOf(loopbackSettings())
                + "[WINDOW]\r\nmention_words=anna\r\nnotify=all\r\n");

        reportFromReceiver(*window, [&](LineSink &sink) {
            sink.batchReceived({ { "<bob> lisa?", "<bob> anna?" }, {} });
        });
        QTRY_COMPARE(log->lineCount(), 5);
        QCOMPARE(log->markOf(3), LogView::Mark::None);
        QCOMPARE(log->markOf(4), LogView::Mark::NamesYou);
        // The lines held keep their marks.
        QCOMPARE(log->markOf(0), LogView::Mark::NamesYou);
    }

    void keysOpenHelpAndExit_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("opens"); // empty: the window closes
        QTest::newRow("F1 opens Help")
            << int(Qt::Key_F1) << int(Qt::NoModifier) << QStringLiteral("helpWindow");
        QTest::newRow("Ctrl+Q exits") << int(Qt::Key_Q) << int(Qt::ControlModifier) << QString();
        QTest::newRow("Alt+X exits") << int(Qt::Key_X) << int(Qt::AltModifier) << QString();
    }

    void keysOpenHelpAndExit()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, opens);
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);
        OptionsDialog options;
        AboutDialog about;
        HelpWindow help;
        window->setWindows(&options, &about, &help);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        QString opened;
        // Scheduled before the key, because Help is modal and the key press does not return until
        // it closes. On an exit nothing modal opens, so the name stays empty.
        QTimer::singleShot(0, window.get(), [&] {
            if (QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; })) {
                QWidget *modal = QApplication::activeModalWidget();
                opened = modal->objectName();
                modal->close();
            }
        });
        QTest::keyClick(inputLine(*window), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(opened, opens);
        QCOMPARE(window->isVisible(), !opens.isEmpty());
        // The keys must act as commands only. A shortcut that was not caught could leave its
        // letter in the input line.
        QCOMPARE(inputLine(*window)->text(), QString());
    }

    void everyControlIsDescribed()
    {
        TestWindow window(loopbackSettings(), clock_.source());
        QVERIFY(window);

        // What assistive technology announces: every control that takes the focus, every
        // panel or box that shows text, the menus.
        QStringList checked;
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            // A control counts if it can take the focus and would be visible with the window.
            // Labels, boxes, menus and bars are checked even when hidden, since the byte budget's
            // panel is hidden while there is little text.
            const bool control
                = widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(window.get());
            const bool showsText = qobject_cast<QLabel *>(widget)
                || qobject_cast<QGroupBox *>(widget) || qobject_cast<QMenu *>(widget)
                || qobject_cast<QMenuBar *>(widget) || qobject_cast<QStatusBar *>(widget);
            if (!control && !showsText)
                continue;
            const QString who = widget->objectName() + QLatin1Char(' ')
                + QLatin1String(widget->metaObject()->className());
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY2(accessible, qPrintable(who));
            QVERIFY2(
                !accessible->text(QAccessible::Name).isEmpty(), qPrintable(who + " has no name"));
            QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(),
                qPrintable(who + " has no description"));
            checked << widget->objectName();
        }
        // The loop above would also pass if it found nothing. This list makes sure that the parts
        // which matter were really among those checked.
        for (const char *name : { "log", "inputLine", "chatBox", "clockPanel", "noticePanel",
                 "byteBudgetPanel", "menuBar", "fileMenu", "helpMenu", "statusBar" })
            QVERIFY2(checked.contains(QLatin1String(name)), name);

        // Menu items are announced by their names and keys.
        for (QMenu *menu : window->findChildren<QMenu *>()) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(menu);
            for (int i = 0; i < accessible->childCount(); ++i) {
                QAccessibleInterface *item = accessible->child(i);
                if (item->role() == QAccessible::Separator)
                    continue;
                QVERIFY2(!item->text(QAccessible::Name).isEmpty(), qPrintable(menu->objectName()));
            }
        }
        QStringList fileItems;
        QAccessibleInterface *fileMenu
            = QAccessible::queryAccessibleInterface(part<QMenu>(*window, "fileMenu"));
        // The names are compared without an ampersand: "Notify" is what is announced for the item
        // "&Notify".
        for (int i = 0; i < fileMenu->childCount(); ++i)
            fileItems << fileMenu->child(i)->text(QAccessible::Name);
        QVERIFY2(fileItems.contains(QStringLiteral("Notify")), qPrintable(fileItems.join(u',')));
        QVERIFY2(fileItems.contains(QStringLiteral("Exit")), qPrintable(fileItems.join(u',')));
    }

    // Ctrl+F from the input line opens the log's find bar inside the log, so nothing else of the
    // window moves; Escape closes it and hands the focus back to typing, unless a match stays
    // selected in the log to be copied.
    void findOpensWithCtrlFAndGivesTheFocusBack_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("toInputLine");
        QTest::newRow("a word the log holds: its newest match stays selected")
            << QStringLiteral("lunch") << QStringLiteral("1 of 2") << false;
        QTest::newRow("a word it does not hold: back to typing")
            << QStringLiteral("tea") << QStringLiteral("Not found") << true;
    }

    void findOpensWithCtrlFAndGivesTheFocusBack()
    {
        QFETCH(QString, typed);
        QFETCH(QString, status);
        QFETCH(bool, toInputLine);
        // The window has to be active, as the keys below go to its handle and follow the focus.
        TestWindow window(loopbackSettings(), clock_.source(), TestWindow::Wait::Active);
        QVERIFY(window);
        LogView *log = chatLog(*window);
        QLineEdit *input = inputLine(*window);
        QCOMPARE(QApplication::focusWidget(), input);
        UdpPeer peer;
        QVERIFY(peer.sendTo(listeningPort(*window), "<ann> lunch at noon?"));
        QVERIFY(peer.sendTo(listeningPort(*window), "<bob> lunch, yes"));
        QTRY_COMPARE(
            logLines(*window), (QStringList { "<ann> lunch at noon?", "<bob> lunch, yes" }));
        // Remembered before the bar opens, to prove afterwards that it lies over the log and takes
        // no room from the layout.
        const QRect logPlace = log->geometry();
        const QRect inputPlace = input->geometry();
        QVERIFY(!log->isFinding());

        QWindow *keys = window->windowHandle();
        QTest::keyClick(keys, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(log->isFinding());
        auto *field = part<QLineEdit>(*window, "findField");
        QVERIFY(field);
        QCOMPARE(QApplication::focusWidget(), field);
        for (const QChar ch : typed)
            QTest::keyClick(keys, ch.toLatin1());
        QCOMPARE(field->text(), typed);
        QCOMPARE(part<QLabel>(*window, "findStatus")->text(), status);
        QCOMPARE(log->geometry(), logPlace);
        QCOMPARE(input->geometry(), inputPlace);

        QTest::keyClick(keys, Qt::Key_Escape);
        QVERIFY(!log->isFinding());
        QTRY_COMPARE(QApplication::focusWidget(),
            toInputLine ? static_cast<QWidget *>(input) : static_cast<QWidget *>(log));
        // The match stays selected after the bar has closed, ready to be copied, which is why the
        // focus stays in the log in that row.
        QCOMPARE(log->selectedText(), toInputLine ? QString() : QStringLiteral("lunch"));
        QCOMPARE(input->text(), QString());
        QCOMPARE(log->geometry(), logPlace);
    }

    void logShowsAFocusFrame()
    {
        TestWindow window(loopbackSettings(), clock_.source(), TestWindow::Wait::Active);
        QVERIFY(window);
        LogView *log = chatLog(*window);
        auto *frame = part<QFocusFrame>(*window, "logFocusFrame");
        QVERIFY(frame);
        const QRect logPlace = log->geometry();
        QCOMPARE(QApplication::focusWidget(), inputLine(*window));
        QVERIFY(!frame->isVisible());
        // A point of the frame: just outside the log's left edge, half way down.
        const QPoint onFrame(logPlace.left() - 1, logPlace.center().y());
        const QColor highlight = log->palette().color(QPalette::Active, QPalette::Highlight);
        // Grabs the box and not the log, because the frame is drawn outside the log's own
        // rectangle and would be missing from the log's picture.
        auto frameColour = [&] {
            return part<QGroupBox>(*window, "chatBox")->grab().toImage().pixelColor(onFrame);
        };
        QVERIFY(frameColour() != highlight);

        log->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(frame->isVisible());
        QCOMPARE(frame->widget(), log);
        QCOMPARE(frameColour(), highlight);
        // The frame must not push anything: the log has the same place with it and without it.
        QCOMPARE(log->geometry(), logPlace);

        inputLine(*window)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!frame->isVisible());
        QVERIFY(frameColour() != highlight);
        QCOMPARE(log->geometry(), logPlace);
    }

    // Settings read from another file than the one they will be saved in, as from the home
    // folder's zindrel.ini before the user's file exists: the status bar names both, until the
    // next line goes out, and nothing is written meanwhile.
    void noticeNamesWhereTheSettingsWereRead()
    {
        UdpPeer listener;
        SettingsFile home;
        QVERIFY(home.write(loopbackSettings("127.0.0.2", std::to_string(listener.port()))));
        const std::optional<QByteArray> before = home.read();
        // This path does not exist, neither the file nor its folders, so the session has to fall
        // back on the home file.
        const QString user = home.temporaryDirectory() + QStringLiteral("/cfg/zindrel/zindrel.ini");
        // The first path is where the settings belong and will be saved, the second where they are
        // read from while the first does not exist.
        ChatSession session(SettingsStore(QFile::encodeName(user).toStdString(), home.nativePath()),
            clock_.source());
        MainWindow window(session);
        QSignalSpy listening(&window, &MainWindow::receiverListening);
        session.start();
        window.show();
        // The signal may have come already while the window was being shown. Waiting for another
        // would then run into the timeout, so the spy is looked at first.
        QVERIFY(!listening.isEmpty() || listening.wait());
        QCOMPARE(session.listeningAddress(), QStringLiteral("127.0.0.2:%1").arg(listener.port()));
        QCOMPARE(noticePanel(window)->text(),
            QStringLiteral("Settings read from %1; they will be saved in %2")
                .arg(home.path(), user));

        typeLine(window, QStringLiteral("hello"));
        QCOMPARE(listener.receive(), chatLineFrom(QStringLiteral("hello")));
        QCOMPARE(noticePanel(window)->text(),
            QStringLiteral("Zindrel %1 - chat on your LAN").arg(QLatin1String(Zindrel::version)));
        QCOMPARE(home.read(), before);
        // Checks the folder and not just the file: sending a line must not prepare the place for
        // saving either.
        QVERIFY(!QFileInfo::exists(home.temporaryDirectory() + QStringLiteral("/cfg")));
    }

    void exitAsksWhileLinesWaitForAnAddress_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("File > Exit") << QStringLiteral("menu");
        QTest::newRow("Alt+X") << QStringLiteral("alt+x");
        QTest::newRow("Ctrl+Q") << QStringLiteral("ctrl+q");
        QTest::newRow("the tray's Exit") << QStringLiteral("tray");
        QTest::newRow("the window's close button") << QStringLiteral("close button");
    }

    // No keeps the program running with the lines still waiting; they leave once the answer
    // comes, and with nothing waiting Exit asks nothing.
    void exitAsksWhileLinesWaitForAnAddress()
    {
        QFETCH(QString, way);
        WindowToPcLisa held(clock_.source());
        QVERIFY(held.ready);
        MainWindow &window = *held.window;
        window.activateWindow();
        // The rows that press keys need an active window, or the shortcuts would not be found.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(held.sendWaitingLine(QStringLiteral("first")));
        QVERIFY(held.sendWaitingLine(QStringLiteral("second")));

        {
            // Confined to this block so that its timer stops with it and cannot answer the second
            // exit, which has an object of its own to record questions.
            UnsentLinesAnswer no(QMessageBox::No);
            exitBy(window, way);
            QCOMPARE(no.questions,
                QStringList { QStringLiteral("2 lines still wait for the address of pc-lisa and "
                                             "will not be sent. Exit anyway?") });
        }
        QVERIFY(window.isVisible());

        // The answer was No, so the engine still runs and both lines are still queued; they leave
        // now, in the order typed.
        held.gate.release();
        QCOMPARE(datagramsAt(held.listener, 2),
            (QList<QByteArray> {
                chatLineFrom(QStringLiteral("first")), chatLineFrom(QStringLiteral("second")) }));

        // The keys reach the window again once the question has gone.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Set to No on purpose: should a question come up after all, it is recorded and the window
        // stays open, so the test fails at once and does not hang in a box that nobody answers.
        UnsentLinesAnswer unasked(QMessageBox::No);
        exitBy(window, way);
        QVERIFY(!window.isVisible());
        QCOMPARE(unasked.questions, QStringList());
    }

    void exitAnsweredYesLeavesTheLineUnsent()
    {
        WindowToPcLisa held(clock_.source());
        QVERIFY(held.ready);
        QVERIFY(held.sendWaitingLine(QStringLiteral("lost")));

        UnsentLinesAnswer yes(QMessageBox::Yes);
        exitBy(*held.window, QStringLiteral("menu"));
        // The sentence for a single line differs from the one for two: "waits" and not "wait".
        QCOMPARE(yes.questions,
            QStringList { QStringLiteral("1 line still waits for the address of pc-lisa and will "
                                         "not be sent. Exit anyway?") });
        QVERIFY(!held.window->isVisible());

        // The engine has stopped: the answer finds no line to send, and the port is free again.
        held.gate.release();
        // First the lookup thread has to finish, then its queued answer has to be processed here.
        // Only after both does an empty socket prove that nothing was sent.
        QVERIFY(held.gate.waitForFinished(1));
        QCoreApplication::processEvents();
        QVERIFY(!held.listener.receive(0));
        TestWindow successor(
            loopbackSettings("127.0.0.2", std::to_string(held.listener.port())), clock_.source());
        QVERIFY(successor);
        QCOMPARE(receiverErrorBox(), nullptr);
    }

    // A close that the program or the session makes, as when the desktop logs out, asks
    // nothing.
    void closeWithoutTheUserAsksNothing()
    {
        WindowToPcLisa held(clock_.source());
        QVERIFY(held.ready);
        QVERIFY(held.sendWaitingLine(QStringLiteral("waiting")));

        UnsentLinesAnswer unasked(QMessageBox::No);
        // close() returns true when the window accepted it. A question answered with No would have
        // kept the window open, so both checks below back this one up.
        QVERIFY(held.window->close());
        QVERIFY(!held.window->isVisible());
        QCOMPARE(unasked.questions, QStringList());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
