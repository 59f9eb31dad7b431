// Lines written to one person alone, as the window sends and shows them: a real engine on
// loopback, where the copy written to listens on 127.0.0.2 at the settings' port and the send
// address of the settings is 127.0.0.1.

#include "BuildSpeed.h"
#include "ChatSession.h"
#include "FixedClock.h"
#include "GatedLookup.h"
#include "MainWindow.h"
#include "OwnChatLines.h"
#include "SettingsFile.h"
#include "TestWindow.h"
#include "UdpPeer.h"
#include "WidgetChecks.h"
#include "log/LogView.h"
#include "people/PeopleDialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int patienceMs = 10000 * zindrel::test::slowBuildFactor();

QLineEdit *inputLine(const MainWindow &window)
{
    return requiredPart<QLineEdit>(window, "inputLine");
}

LogView *chatLog(const MainWindow &window)
{
    return requiredPart<LogView>(window, "log");
}

// The next datagram at the peer, whole; empty when none comes.
QByteArray nextAt(UdpPeer &peer)
{
    return peer.receive(patienceMs).value_or(QByteArray());
}

void typeLine(const MainWindow &window, const QString &text)
{
    QTest::keyClicks(inputLine(window), text);
    QTest::keyClick(inputLine(window), Qt::Key_Return);
}

// The recipient's tag inside the input line; empty while none shows.
QString recipientTag(const MainWindow &window)
{
    const auto *tag = part<QLabel>(window, "recipientLabel");
    return tag && tag->isVisibleTo(&window) ? tag->text() : QString();
}

// Reports a line to the window as its receiver does: through the session's sink, from a thread
// of its own.
void hear(const MainWindow &window, const std::string &line, const LineOrigin &origin)
{
    LineSink *sink = &window.session().sink();
    std::thread receiver([&] { sink->batchReceived({ { line }, { origin } }); });
    receiver.join();
}

// bob's lines come from a port of the system's choice on 127.0.0.2; he listens at the port of
// the settings there.
const PeerAddress bobHeardFrom = PeerAddress::v4(htonl(0x7f000002), 40001);

MainWindow &activeWindow(const TestWindow &window)
{
    window->activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(window.get()));
    return *window;
}

// Chooses bob as the one to write to, from the line menu of his line (the log's first) or from
// the People window by its default button (Enter in the table).
void chooseBob(MainWindow &window, const QString &way)
{
    if (way == u"line menu") {
        std::unique_ptr<QMenu> menu(chatLog(window)->createLineMenu(LogPosition { 0, 1 }));
        auto *action = menu->findChild<QAction *>(u"writeToOneAction"_s);
        QVERIFY(action);
        QCOMPARE(action->text(), u"&Write to bob only"_s);
        action->trigger();
        return;
    }
    requiredPart<QAction>(window, "peopleAction")->trigger();
    auto *dialog = requiredPart<PeopleDialog>(window, "peopleDialog");
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto *view = requiredPart<QTableView>(*dialog, "peopleView");
    view->setFocus();
    view->selectRow(0);
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(!dialog->isVisible());
}

void writeToEveryone(MainWindow &window, const QString &way)
{
    if (way == u"Escape") {
        QTest::keyClick(inputLine(window), Qt::Key_Escape);
    } else if (way == u"line menu") {
        std::unique_ptr<QMenu> menu(chatLog(window)->createLineMenu(LogPosition { 0, 1 }));
        auto *action = menu->findChild<QAction *>(u"writeToEveryoneAction"_s);
        QVERIFY(action);
        action->trigger();
    } else {
        requiredPart<QAction>(window, "peopleAction")->trigger();
        auto *dialog = requiredPart<PeopleDialog>(window, "peopleDialog");
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto *button = requiredPart<QPushButton>(*dialog, "writeToEveryoneButton");
        QVERIFY(button->isVisible());
        button->click();
    }
}

} // namespace

class PrivateLinesTest : public QObject
{
    Q_OBJECT

private:
    FixedClock clock_;

private slots:
    // The chosen sender alone gets the lines, at the settings' port; the log shows each once, as
    // sent to that copy; going back, the next line reaches the send address again.
    void theChosenSenderAloneGetsTheLines_data()
    {
        QTest::addColumn<QString>("chosenBy");
        QTest::addColumn<QString>("backBy");
        QTest::newRow("from the line menu, back by Escape") << u"line menu"_s << u"Escape"_s;
        QTest::newRow("from the line menu, back by its Write to everyone")
            << u"line menu"_s << u"line menu"_s;
        QTest::newRow("from the People window, back by its Write to everyone")
            << u"People window"_s << u"People window"_s;
    }

    void theChosenSenderAloneGetsTheLines()
    {
        QFETCH(QString, chosenBy);
        QFETCH(QString, backBy);
        UdpPeer everyone;
        QVERIFY(everyone.isValid());
        UdpPeer bob("127.0.0.2", everyone.port());
        QVERIFY(bob.isValid());
        UdpPeer bobSpeaking("127.0.0.2");
        clock_.set(14, 2, 11);
        TestWindow window(NetworkSettings { "127.0.0.1", "127.0.0.3", std::to_string(bob.port()) },
            clock_.source(), TestWindow::Wait::Active);
        QVERIFY(window);
        QVERIFY(bobSpeaking.sendTo(bob.port(), "<bob> hi", "127.0.0.3"));
        QTRY_COMPARE_WITH_TIMEOUT(chatLog(*window)->lineCount(), 1, patienceMs);
        QCOMPARE(recipientTag(*window), QString());

        chatLog(*window)->setFocus();
        chooseBob(activeWindow(window), chosenBy);
        QTRY_VERIFY(inputLine(*window)->hasFocus());
        QCOMPARE(recipientTag(*window), u"To bob only"_s);

        typeLine(*window, u"psst"_s);
        QCOMPARE(inputLine(*window)->text(), QString());
        const QByteArray psst = nextAt(bob);
        QCOMPARE(ownLineText(psst), "psst");
        const LogStore &log = chatLog(*window)->store();
        QCOMPARE(
            chatLog(*window)->lines(), QStringList({ u"<bob> hi"_s, QString::fromUtf8(psst) }));
        const LineOrigin sent = log.origin(1);
        QCOMPARE(sent.delivery, LineDelivery::SentToOne);
        QCOMPARE(sent.sender.text(), "127.0.0.2:" + std::to_string(bob.port()));
        QCOMPARE(sent.secondOfDay, std::uint32_t(14 * 3600 + 2 * 60 + 11));
        QCOMPARE(sent.textStart, std::uint16_t(0));

        writeToEveryone(activeWindow(window), backBy);
        QTRY_VERIFY(inputLine(*window)->hasFocus());
        QCOMPARE(recipientTag(*window), QString());
        typeLine(*window, u"all"_s);
        // The first line at the send address: the line to bob never went there.
        QCOMPARE(ownLineText(nextAt(everyone)), "all");
        QCOMPARE(chatLog(*window)->lineCount(), 2);
    }

    // With the time shown, the line sent to one shows as a copy that receives it shows it.
    void theLineSentToOneShowsWithTheTime()
    {
        UdpPeer bob("127.0.0.2");
        QVERIFY(bob.isValid());
        clock_.set(9, 5, 3);
        TestWindow window(NetworkSettings { "127.0.0.1", "127.0.0.3", std::to_string(bob.port()) },
            clock_.source());
        QVERIFY(window);
        requiredPart<QAction>(*window, "showTimeAction")->trigger();
        hear(*window, "<bob> hi", { bobHeardFrom, 0, 0 });
        QTRY_COMPARE(chatLog(*window)->lineCount(), 1);
        emit chatLog(*window)->writeToOneRequested(u"bob"_s, bobHeardFrom);

        typeLine(*window, u"psst"_s);
        const QByteArray psst = nextAt(bob);
        QCOMPARE(ownLineText(psst), "psst");
        QCOMPARE(chatLog(*window)->lines().last(), "[09:05:03] " + QString::fromUtf8(psst));
        QCOMPARE(chatLog(*window)->store().origin(1).textStart, std::uint16_t(11));
    }

    // A line to one that waited behind a line to a name still being looked up shows once, when
    // it leaves, and not before.
    void aWaitingLineToOneShowsOnceWhenItLeaves()
    {
        UdpPeer everyone;
        QVERIFY(everyone.isValid());
        UdpPeer bob("127.0.0.2", everyone.port());
        QVERIFY(bob.isValid());
        SettingsFile file;
        QVERIFY(file.write(NetworkSettings { "pc-lisa", "127.0.0.3", std::to_string(bob.port()) }));
        GatedLookup gate("127.0.0.1");
        const auto release = qScopeGuard([&gate] { gate.release(); });
        EngineLookups lookups;
        lookups.address = addressLookupThrough(gate);
        ChatSession session(SettingsStore(file.nativePath()), clock_.source(), std::move(lookups));
        MainWindow window(session);
        session.start();
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!session.listeningAddress().isEmpty(), patienceMs);
        hear(window, "<bob> hi", { bobHeardFrom, 0, 0 });
        QTRY_COMPARE(chatLog(window)->lineCount(), 1);

        typeLine(window, u"first"_s);
        QVERIFY(gate.waitForStarted(1));
        emit chatLog(window)->writeToOneRequested(u"bob"_s, bobHeardFrom);
        typeLine(window, u"psst"_s);
        QCOMPARE(inputLine(window)->text(), QString());
        QCOMPARE(session.waitingLines(), std::size_t(2));
        QCOMPARE(chatLog(window)->lineCount(), 1);

        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(session.waitingLines(), std::size_t(0), patienceMs);
        QCOMPARE(ownLineText(nextAt(everyone)), "first");
        const QByteArray psst = nextAt(bob);
        QCOMPARE(ownLineText(psst), "psst");
        QCOMPARE(chatLog(window)->lineCount(), 2);
        QCOMPARE(chatLog(window)->lines().last(), QString::fromUtf8(psst));
        QCOMPARE(chatLog(window)->store().origin(1).delivery, LineDelivery::SentToOne);
        QCOMPARE(chatLog(window)->store().origin(1).sender.text(),
            "127.0.0.2:" + std::to_string(bob.port()));
    }

    // A line to one that does not go out stays in the input line with the reason, still for
    // that one, and the log shows nothing of it.
    void aLineToOneThatFailsStays_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("typed");
        QTest::newRow("too long") << u"too long"_s << QString(253, u'a');
        QTest::newRow("the session has stopped") << u"stopped"_s << u"psst"_s;
    }

    void aLineToOneThatFailsStays()
    {
        QFETCH(QString, why);
        QFETCH(QString, typed);
        UdpPeer bob("127.0.0.2");
        QVERIFY(bob.isValid());
        TestWindow window(NetworkSettings { "127.0.0.1", "127.0.0.3", std::to_string(bob.port()) },
            clock_.source());
        QVERIFY(window);
        hear(*window, "<bob> hi", { bobHeardFrom, 0, 0 });
        QTRY_COMPARE(chatLog(*window)->lineCount(), 1);
        emit chatLog(*window)->writeToOneRequested(u"bob"_s, bobHeardFrom);
        if (why == u"stopped")
            window->session().stop();

        inputLine(*window)->setText(typed);
        QTest::keyClick(inputLine(*window), Qt::Key_Return);
        QCOMPARE(inputLine(*window)->text(), typed);
        const QString notice = requiredPart<QLabel>(*window, "noticePanel")->text();
        if (why == u"stopped")
            QCOMPARE(notice, u"Not sent: Send Error #10093 (Winsock not initialized)"_s);
        else
            QVERIFY2(isTooLongReason(notice, typed.size()), qPrintable(notice));
        QCOMPARE(recipientTag(*window), u"To bob only"_s);
        QCOMPARE(chatLog(*window)->lineCount(), 1);
        QVERIFY(!bob.receive(0));
    }

    // A screen reader hears to whom the line goes through the input line's name and description.
    void theInputLineTellsToWhomItWrites()
    {
        TestWindow window(NetworkSettings { "127.0.0.1", "127.0.0.3", "0" }, clock_.source());
        QVERIFY(window);
        QLineEdit *line = inputLine(*window);
        const QSize before = window->size();
        const QRect lineBefore = line->geometry();
        emit chatLog(*window)->writeToOneRequested(u"bob"_s, bobHeardFrom);
        QCOMPARE(accessibleText(line, QAccessible::Name), u"Line to send to bob only"_s);
        QCOMPARE(accessibleText(line, QAccessible::Description),
            u"Enter sends the line to bob alone; Escape in the empty line writes to everyone "
            "again; Up and Down step through the lines sent before"_s);
        QCOMPARE(requiredPart<QLabel>(*window, "noticePanel")->text(), u"Writing to bob only"_s);
        // Nothing of the window moves for it.
        QCOMPARE(window->size(), before);
        QCOMPARE(line->geometry(), lineBefore);

        QTest::keyClick(line, Qt::Key_Escape);
        QCOMPARE(accessibleText(line, QAccessible::Name), u"Line to send"_s);
        QCOMPARE(requiredPart<QLabel>(*window, "noticePanel")->text(), u"Writing to everyone"_s);
    }
};

QTEST_MAIN(PrivateLinesTest)
#include "PrivateLinesTest.moc"
