#include "MainWindow.h"
#include "BlockSocket.h"
#include "ChatLine.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWheelEvent>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// A plain datagram socket on loopback, for sending to and listening beside the window.
class LoopbackPeer
{
public:
    LoopbackPeer() { fd_ = ::socket(AF_INET, SOCK_DGRAM, 0); }
    ~LoopbackPeer() { ::close(fd_); }
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    bool bind(const char *address, quint16 port)
    {
        const sockaddr_in sin = addressOf(address, port);
        return ::bind(fd_, reinterpret_cast<const sockaddr *>(&sin), sizeof sin) == 0;
    }

    quint16 localPort() const
    {
        sockaddr_in sin {};
        socklen_t length = sizeof sin;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&sin), &length);
        return ntohs(sin.sin_port);
    }

    void sendTo(quint16 port, const std::string &payload)
    {
        const sockaddr_in sin = addressOf("127.0.0.1", port);
        ::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr *>(&sin),
            sizeof sin);
    }

    std::optional<std::string> receive(int timeoutMs = 5000)
    {
        pollfd pfd { fd_, POLLIN, 0 };
        if (::poll(&pfd, 1, timeoutMs) != 1)
            return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0)
            return std::nullopt;
        return std::string(buffer, std::size_t(n));
    }

private:
    static sockaddr_in addressOf(const char *address, quint16 port)
    {
        sockaddr_in sin {};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &sin.sin_addr);
        return sin;
    }

    int fd_ = -1;
};

quint16 freeLoopbackPort()
{
    LoopbackPeer probe;
    probe.bind("127.0.0.1", 0);
    return probe.localPort();
}

// A settings file in its own directory: lines go to 127.0.0.1 at a free port, never broadcast.
struct ChatSettings
{
    explicit ChatSettings(const char *recvIpAddr = "127.0.0.1")
    {
        port = freeLoopbackPort();
        path = dir.filePath(QStringLiteral("zindrel.ini")).toStdString();
        QFile file(dir.filePath(QStringLiteral("zindrel.ini")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("[CONFIG]\r\nsend_ip_addr=127.0.0.1\r\nrecv_ip_addr=%1\r\n"
                                      "udp_port=%2\r\n")
                           .arg(QLatin1String(recvIpAddr))
                           .arg(port)
                           .toLatin1());
    }

    QTemporaryDir dir;
    quint16 port = 0;
    std::string path;
};

// The clock that every window here reads: 09:05:03 on a 24-hour clock until a test moves it.
struct FixedClock
{
    std::shared_ptr<std::tm> time = std::make_shared<std::tm>();

    FixedClock() { set(9, 5, 3); }
    void set(int hour, int minute, int second)
    {
        time->tm_hour = hour;
        time->tm_min = minute;
        time->tm_sec = second;
    }
    TimeSource source() const
    {
        auto shared = time;
        return TimeSource { [shared] { return *shared; }, [] { return TimeFormat {}; } };
    }
};

// Types text key by key, also characters that keyClicks cannot (it takes Latin-1 only).
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

QStringList logLines(const TForm1 &window)
{
    QStringList lines;
    if (window.RichEdit1->document()->isEmpty())
        return lines;
    for (QTextBlock block = window.RichEdit1->document()->begin(); block.isValid();
         block = block.next())
        lines << block.text();
    return lines;
}

QMessageBox *receiverErrorBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("ReceiverErrorBox") && widget->isVisible())
            return qobject_cast<QMessageBox *>(widget);
    return nullptr;
}

bool lastLineInView(const TForm1 &window)
{
    QTextCursor end(window.RichEdit1->document());
    end.movePosition(QTextCursor::End);
    const QRect caret = window.RichEdit1->cursorRect(end);
    return window.RichEdit1->viewport()->rect().contains(caret);
}

bool showsColour(QWidget *widget, const QColor &colour)
{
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
        return false;
    }
};

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private:
    // A shown window whose receiver listens, unless its bind is expected to fail.
    std::unique_ptr<TForm1> makeWindow(const ChatSettings &settings, bool listening = true)
    {
        auto window = std::make_unique<TForm1>(settings.path, clock_.source());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        if (listening && !QTest::qWaitFor([&] { return !window->listeningAddress().isEmpty(); }))
            return nullptr;
        return window;
    }

    // Sends lines from a plain socket and waits until the window's log holds count lines.
    static bool fillLog(TForm1 &window, quint16 port, int count)
    {
        LoopbackPeer peer;
        for (int i = 0; i < count; ++i)
            peer.sendTo(port, "filler line " + std::to_string(i));
        return QTest::qWaitFor(
            [&] { return window.RichEdit1->document()->blockCount() >= count; }, 10000);
    }

    FixedClock clock_;

private slots:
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

        // The window listens on another loopback address, so the plain socket alone gets the port.
        ChatSettings settings("127.0.0.2");
        LoopbackPeer listener;
        QVERIFY(listener.bind("127.0.0.1", settings.port));
        auto window = makeWindow(settings);
        QVERIFY(window);
        QSignalSpy returnPressed(window->Edit1, &QLineEdit::returnPressed);

        typeText(window->Edit1, typed);
        QTest::keyClick(window->Edit1, Qt::Key_Return);
        QCOMPARE(window->Edit1->text(), QString());
        // An empty line lets the Enter key go on to the input line; a sent one uses it up.
        QCOMPARE(returnPressed.count(), sent ? 0 : 1);

        // A second line proves that the first Enter sent exactly one datagram, or none.
        QTest::keyClicks(window->Edit1, QStringLiteral("next"));
        QTest::keyClick(window->Edit1, Qt::Key_Enter);

        const std::string host = window->engine().SendSocket->LocalName();
        if (sent) {
            const QByteArray bytes = typed.toUtf8();
            QCOMPARE(listener.receive(),
                composeChatLine(
                    host, std::string_view(bytes.constData(), std::size_t(bytes.size()))));
        }
        QCOMPARE(listener.receive(), composeChatLine(host, "next"));
    }

    void refusedLineStaysInTheInputLine()
    {
        ChatSettings settings("127.0.0.2");
        LoopbackPeer listener;
        QVERIFY(listener.bind("127.0.0.1", settings.port));
        auto window = makeWindow(settings);
        QVERIFY(window);
        const QString credit = window->Panel2->text();

        const QString tooLong(253, QLatin1Char('a'));
        window->Edit1->setText(tooLong);
        QTest::keyClick(window->Edit1, Qt::Key_Return);

        QCOMPARE(window->Edit1->text(), tooLong);
        const std::string reason = window->engine().send(tooLong.toStdString()).reason();
        QVERIFY(!reason.empty());
        QCOMPARE(window->Panel2->text(), QString::fromStdString(reason));

        // Shortened, the line goes out, nothing of the refused one went before it, and the
        // status bar shows its credit again.
        window->Edit1->setText(QStringLiteral("short"));
        QTest::keyClick(window->Edit1, Qt::Key_Return);
        QCOMPARE(window->Edit1->text(), QString());
        QCOMPARE(
            listener.receive(), composeChatLine(window->engine().SendSocket->LocalName(), "short"));
        QCOMPARE(window->Panel2->text(), credit);
    }

    void receivedDatagramsShowAsLinesInOrder()
    {
        ChatSettings settings;
        auto window = makeWindow(settings);
        QVERIFY(window);

        LoopbackPeer peer;
        // A datagram that starts with a zero byte gives an empty line, the first one here.
        peer.sendTo(settings.port, std::string("\0starts with zero", 17));
        QStringList expected { QString() };
        for (int i = 0; i < 100; ++i) {
            peer.sendTo(settings.port, "line " + std::to_string(i));
            expected << QStringLiteral("line %1").arg(i);
        }
        peer.sendTo(settings.port, "caf\xe9 \xff");
        expected << QStringLiteral("caf\u00e9 \u00ff");
        peer.sendTo(settings.port, "<b>not bold</b> &lt;");
        expected << QStringLiteral("<b>not bold</b> &lt;");
        peer.sendTo(settings.port, "last");
        expected << QStringLiteral("last");

        QTRY_COMPARE_WITH_TIMEOUT(logLines(*window), expected, 10000);
    }

    void linesArriveWhileAModalWindowIsOpen()
    {
        ChatSettings settings;
        auto window = makeWindow(settings);
        QVERIFY(window);

        QDialog modal(window.get());
        bool arrived = false;
        QTimer::singleShot(0, &modal, [&] {
            LoopbackPeer peer;
            peer.sendTo(settings.port, "during modal");
            arrived = QTest::qWaitFor([&] {
                return logLines(*window) == QStringList { QStringLiteral("during modal") };
            });
            modal.reject();
        });
        modal.exec();
        QVERIFY(arrived);
    }

    void showTimeChangesOnlyLaterLines()
    {
        ChatSettings settings;
        auto window = makeWindow(settings);
        QVERIFY(window);
        QVERIFY(!window->Showtime1->isChecked());
        LoopbackPeer peer;

        peer.sendTo(settings.port, "before");
        QTRY_COMPARE(logLines(*window).size(), 1);
        window->Showtime1->trigger();
        QVERIFY(window->Showtime1->isChecked());
        peer.sendTo(settings.port, "while on");
        QTRY_COMPARE(logLines(*window).size(), 2);
        window->Showtime1->trigger();
        QVERIFY(!window->Showtime1->isChecked());
        peer.sendTo(settings.port, "after");
        QTRY_COMPARE(logLines(*window).size(), 3);

        QCOMPARE(logLines(*window),
            (QStringList { QStringLiteral("before"), QStringLiteral("[09:05:03] while on"),
                QStringLiteral("after") }));
    }

    void clockShowsTheTimeOfDay()
    {
        ChatSettings settings;
        TForm1 window(settings.path, clock_.source());
        QCOMPARE(window.Panel1->text(), QStringLiteral("Time:  00:00:00"));
        window.show();
        QCOMPARE(window.Panel1->text(), QStringLiteral("Time: 09:05:03"));

        clock_.set(13, 45, 0);
        QTRY_COMPARE_WITH_TIMEOUT(window.Panel1->text(), QStringLiteral("Time: 13:45:00"), 3000);
    }

    void windowKeepsItsMinimumSize()
    {
        ChatSettings settings;
        auto window = makeWindow(settings);
        QVERIFY(window);
        const int menuHeight = window->MainMenu1->height();
        const QSize design(332, 184 + menuHeight);
        QCOMPARE(window->size(), design);

        window->resize(100, 100);
        QCOMPARE(window->size(), design);

        // Grown, the log takes the new room and the input line keeps its height.
        const int editHeight = window->Edit1->height();
        const QSize logSize = window->RichEdit1->size();
        window->resize(design + QSize(200, 150));
        QTRY_COMPARE(window->RichEdit1->size(), logSize + QSize(200, 150));
        QCOMPARE(window->Edit1->height(), editHeight);
        QCOMPARE(window->Edit1->width(), window->RichEdit1->width());
    }

    void clickInTheLogReturnsFocus_data()
    {
        QTest::addColumn<bool>("selectFirst");
        QTest::addColumn<bool>("select");
        QTest::newRow("plain click") << false << false;
        QTest::newRow("selection made with the mouse") << false << true;
        QTest::newRow("click inside an earlier selection") << true << false;
    }

    void clickInTheLogReturnsFocus()
    {
        QFETCH(bool, selectFirst);
        QFETCH(bool, select);
        ChatSettings settings;
        auto window = makeWindow(settings);
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(QApplication::focusWidget(), window->Edit1);
        QVERIFY(fillLog(*window, settings.port, 3));

        QWidget *viewport = window->RichEdit1->viewport();
        const QPoint start
            = window->RichEdit1->cursorRect(QTextCursor(window->RichEdit1->document())).center();
        const QPoint end = start + QPoint(60, 0);
        if (selectFirst) {
            QTest::mousePress(viewport, Qt::LeftButton, {}, start);
            QTest::mouseMove(viewport, end);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
            QCoreApplication::processEvents();
            QVERIFY(window->RichEdit1->textCursor().hasSelection());
        }
        const QPoint press = selectFirst ? (start + end) / 2 : start;
        QTest::mousePress(viewport, Qt::LeftButton, {}, press);
        QCOMPARE(QApplication::focusWidget(), window->RichEdit1);
        if (select)
            QTest::mouseMove(viewport, end);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, select ? end : press);
        QCoreApplication::processEvents();

        QCOMPARE(window->RichEdit1->textCursor().hasSelection(), select);
        QCOMPARE(QApplication::focusWidget(),
            select ? static_cast<QWidget *>(window->RichEdit1) : window->Edit1);

        // The selection shows only while the log has the focus.
        const QColor highlight
            = window->RichEdit1->palette().color(QPalette::Active, QPalette::Highlight);
        QCOMPARE(showsColour(viewport, highlight), select);
        window->Edit1->setFocus();
        QVERIFY(!showsColour(viewport, highlight));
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
        ChatSettings settings;
        auto window = makeWindow(settings);
        QVERIFY(window);
        QVERIFY(fillLog(*window, settings.port, 60));
        QScrollBar *bar = window->RichEdit1->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(lastLineInView(*window));

        // The user scrolls up and selects a few characters; the selection must survive.
        bar->setValue(0);
        QTextCursor selection(window->RichEdit1->document());
        selection.setPosition(2);
        selection.setPosition(6, QTextCursor::KeepAnchor);
        window->RichEdit1->setTextCursor(selection);

        if (byResize) {
            window->resize(window->size() + QSize(40, 30));
        } else {
            LoopbackPeer peer;
            peer.sendTo(settings.port,
                "a long new line that wraps more than once in the narrow "
                "log of the window at its design size");
            QTRY_COMPARE(window->RichEdit1->document()->blockCount(), 61);
        }
        QTRY_VERIFY(bar->value() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(lastLineInView(*window));
        QCOMPARE(window->RichEdit1->textCursor().selectionStart(), 2);
        QCOMPARE(window->RichEdit1->textCursor().selectionEnd(), 6);
    }

    void wheelOverTheInputLineScrollsTheLog_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("lines");
        QTest::newRow("one notch down") << -120 << 1;
        QTest::newRow("one notch up") << 120 << -1;
        QTest::newRow("two notches up in one event") << 240 << -2;
        QTest::newRow("half a notch") << 60 << 0;
    }

    void wheelOverTheInputLineScrollsTheLog()
    {
        QFETCH(int, delta);
        QFETCH(int, lines);
        ChatSettings settings;
        auto window = makeWindow(settings);
        QVERIFY(window);
        QVERIFY(fillLog(*window, settings.port, 60));
        QScrollBar *bar = window->RichEdit1->verticalScrollBar();
        bar->setValue(10);

        WheelCounter reached;
        window->Edit1->installEventFilter(&reached);
        const QPoint inside = window->Edit1->rect().center();
        QWheelEvent wheel(inside, window->Edit1->mapToGlobal(inside), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Delivered as the platform delivers it: spontaneous, passed on to the parents.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(window->Edit1, &wheel);

        QCOMPARE(bar->value(), 10 + lines);
        QCOMPARE(reached.count, 1); // the window leaves the event to the control
    }

    void bindErrorShowsABoxThatDoesNotBlock()
    {
        ChatSettings settings;
        auto first = makeWindow(settings);
        QVERIFY(first);

        auto second = makeWindow(settings, false);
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
        QTest::keyClicks(second->Edit1, QStringLiteral("still sending"));
        QTest::keyClick(second->Edit1, Qt::Key_Return);
        QCOMPARE(second->listeningAddress(), QString());
        QTRY_COMPARE(logLines(*first),
            QStringList { QString::fromStdString(
                composeChatLine(second->engine().SendSocket->LocalName(), "still sending")) });

        QPointer<QMessageBox> closed(box);
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(closed.isNull());
    }

    void droppedDatagramIsNoticedAndReceivingGoesOn()
    {
        ChatSettings settings;
        auto window = makeWindow(settings);
        QVERIFY(window);

        LoopbackPeer peer;
        QVERIFY(peer.bind("127.0.0.1", 0));
        peer.sendTo(settings.port, std::string(300, 'x'));
        peer.sendTo(settings.port, "after the big one");

        QTRY_COMPARE(logLines(*window), QStringList { QStringLiteral("after the big one") });
        QTRY_COMPARE(window->Panel2->text(),
            QStringLiteral("Dropped a datagram of 300 bytes from 127.0.0.1:%1: "
                           "Message too long")
                .arg(peer.localPort()));
        QCOMPARE(receiverErrorBox(), nullptr);
        // A notice wider than the panel does not widen the window.
        QVERIFY(window->minimumSizeHint().width() <= window->minimumWidth());
        QCOMPARE(window->width(), window->minimumWidth());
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
        ChatSettings settings;
        auto window = makeWindow(settings);
        QVERIFY(window);
        QCOMPARE(window->listeningAddress(), QStringLiteral("127.0.0.1:%1").arg(settings.port));
        QVERIFY(window->engine().receiverRunning());

        if (byExit)
            window->Exit1->trigger();
        else
            window->close();

        QVERIFY(!window->isVisible());
        QVERIFY(!window->engine().receiverRunning());
        LoopbackPeer successor;
        QVERIFY(successor.bind("127.0.0.1", settings.port));
    }

    void textFromBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("hi") << QStringLiteral("hi");
        QTest::newRow("valid UTF-8")
            << QByteArray("h\xc3\xa9 \xe2\x82\xac") << QStringLiteral("h\u00e9 \u20ac");
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
        QTest::newRow("truncated sequence at the end")
            << QByteArray("ab\xc3") << QStringLiteral("ab\u00c3");
        QTest::newRow("overlong encoding")
            << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af");
        QTest::newRow("encoded surrogate")
            << QByteArray("\xed\xa0\x80") << QStringLiteral("\u00ed\u00a0\u0080");
        QTest::newRow("leading byte order mark kept")
            << QByteArray("\xef\xbb\xbfx") << QStringLiteral("\ufeffx");
        QTest::newRow("control characters kept")
            << QByteArray("a\tb\x01") << QStringLiteral("a\tb\u0001");
    }

    void textFromBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(TForm1::textFromBytes(bytes), shown);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
