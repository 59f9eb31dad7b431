// A line to one person, written through the window on the LAN of two. pc-a's window chooses
// "Write to pc-b only" in the line menu of a line from pc-b: the next line goes to pc-b's
// address alone (a listener on pc-b tells the address each datagram was sent to), pc-a's own log
// shows it once, and Escape in the empty input line sends the line after it to everyone again.
// On pc-b, a window's log tip, heard over the accessibility bus, says "only to you" of the line
// sent to it alone and nothing of a broadcast.

#include "AccessibilityBus.h"
#include "LanConsole.h"
#include "PeerListener.h"
#include "ProgramFixture.h"
#include "TooltipClient.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace e2e;

namespace {

constexpr int chatPort = 6540;

} // namespace

class PrivateWindowLanTest : public ProgramTest
{
    Q_OBJECT

public:
    PrivateWindowLanTest()
        : ProgramTest(QStringLiteral(ZINDREL_BINARY))
    {
    }

private slots:
    void lineGoesToOneHostAloneUntilEscape();
    void receivingWindowMarksOnlyALineToItAlone_data();
    void receivingWindowMarksOnlyALineToItAlone();
    void cleanupTestCase();

private:
    // The line menu of the log's first line, opened with the mouse, and its Write to ... only.
    bool writeToSenderOfFirstLine(const ChatProgram &window);
    // A line from pc-b, sent by a plain peer from a port of the system's choosing, to everyone.
    static bool lineFromB(const Lan &lan, const QString &text);

    AccessibilityBus accessibility_ { fixture_.display() };
    bool accessibilityStarted_ = false;
};

void PrivateWindowLanTest::cleanupTestCase()
{
    accessibility_.stop();
}

bool PrivateWindowLanTest::writeToSenderOfFirstLine(const ChatProgram &window)
{
    const QPoint onFirstLine = window.logArea().topLeft() + QPoint(20, 8);
    return window.focus()
        && fixture_.display()
               .xdotool({ u"mousemove"_s, u"--window"_s, window.window(),
                   QString::number(onFirstLine.x()), QString::number(onFirstLine.y()), u"click"_s,
                   u"3"_s })
               .ok()
        && fixture_.display().key({ u"w"_s });
}

bool PrivateWindowLanTest::lineFromB(const Lan &lan, const QString &text)
{
    const auto sent = runPeer(lan.b(),
        { u"send"_s, u"255.255.255.255:%1"_s.arg(chatPort), u"--text"_s, u"<pc-b> "_s + text });
    if (!sent.ok())
        qWarning().noquote() << "the peer on pc-b did not send:" << sent.describe();
    return sent.ok();
}

void PrivateWindowLanTest::lineGoesToOneHostAloneUntilEscape()
{
    const Lan &lan = fixture_.lan();
    PeerListener onB(lan.b(), chatPort, 120, { u"--show-destination"_s });
    QVERIFY2(onB.start(), qPrintable(onB.errorString()));
    QString error;
    ChatProgram *a = fixture_.startProgram(lan.a(), &error);
    QVERIFY2(a, qPrintable(error));

    QStringList expected { u"<pc-b> hello"_s };
    QStringList lines;
    auto shown = [&](const QStringList &log) { return log == expected; };
    QVERIFY(lineFromB(lan, u"hello"_s));
    QVERIFY2(a->waitForLog(shown, &lines), qPrintable(describeLog(u"pc-a"_s, lines)));

    // The choice puts the focus in the input line: the keys that follow type the line.
    QVERIFY(writeToSenderOfFirstLine(*a));
    QVERIFY(a->typeLine(u"psst"_s));
    QVERIFY2(onB.waitFor("<pc-a> psst"), "the line to pc-b alone never reached it");
    // Nothing of the line changes on the wire; only its destination is pc-b's own address.
    const PeerListener::Arrival toB = onB.arrivals().last();
    QCOMPARE(toB.payload, QByteArray("<pc-a> psst"));
    QCOMPARE(toB.destination, lan.b().address);
    QCOMPARE(toB.receivingAddress, lan.b().address);

    // Escape in the empty input line: to everyone again, pc-a's own copy included.
    QVERIFY(a->pressKeys({ u"Escape"_s }));
    QVERIFY(a->typeLine(u"to all"_s));
    QVERIFY2(onB.waitFor("<pc-a> to all"), "the line after Escape never reached pc-b");
    QCOMPARE(onB.arrivals().last().destination, u"255.255.255.255"_s);

    // The writer's log holds the line to pc-b once: its own copy, since the network does not
    // bring it back. The broadcast after it came back through the network, so anything of the
    // private line that could still come would have come before it.
    expected << u"<pc-a> psst"_s << u"<pc-a> to all"_s;
    QVERIFY2(a->waitForLog(shown, &lines), qPrintable(describeLog(u"pc-a"_s, lines)));
    QCOMPARE(
        onB.datagrams(), (QList<QByteArray> { "<pc-b> hello", "<pc-a> psst", "<pc-a> to all" }));
}

void PrivateWindowLanTest::receivingWindowMarksOnlyALineToItAlone_data()
{
    QTest::addColumn<bool>("toBAlone");
    QTest::addColumn<QString>("tip"); // of the line on pc-b, after its sender and time

    QTest::newRow("to pc-b alone") << true << u", only to you"_s;
    QTest::newRow("to everyone") << false << QString();
}

void PrivateWindowLanTest::receivingWindowMarksOnlyALineToItAlone()
{
    QFETCH(bool, toBAlone);
    QFETCH(QString, tip);
    if (!accessibilityStarted_) {
        const QString missing = AccessibilityBus::missing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(accessibility_.start(), qPrintable(accessibility_.errorString()));
        accessibilityStarted_ = true;
    }
    const Lan &lan = fixture_.lan();
    QString error;
    ChatProgram *a = fixture_.startProgram(lan.a(), &error);
    QVERIFY2(a, qPrintable(error));
    // pc-a's log learns of pc-b before pc-b's window listens, so that pc-b's log starts with the
    // line whose tip is read.
    QStringList expected { u"<pc-b> hello"_s };
    QStringList lines;
    QVERIFY(lineFromB(lan, u"hello"_s));
    QVERIFY2(a->waitForLog([&](const QStringList &log) { return log == expected; }, &lines),
        qPrintable(describeLog(u"pc-a"_s, lines)));

    ChatProgram *b
        = fixture_.startProgram(lan.b(), &error, { {}, accessibility_.programVariables() });
    QVERIFY2(b, qPrintable(error));
    QVERIFY2(waitUntil([&] { return udpPortBound(lan, lan.b(), chatPort); }),
        "pc-b's window never bound its port");
    TooltipClient tips(accessibility_);
    QVERIFY2(tips.start(b->pid(), 3 * patienceMs), qPrintable(tips.errorString()));

    if (toBAlone)
        QVERIFY(writeToSenderOfFirstLine(*a));
    else
        QVERIFY(a->clickInputLine());
    QVERIFY(a->typeLine(u"psst"_s));
    const QStringList onB { u"<pc-a> psst"_s };
    QVERIFY2(b->waitForLog([&](const QStringList &log) { return log == onB; }, &lines),
        qPrintable(describeLog(u"pc-b"_s, lines)));

    // The tip over the line, as the mouse rests there: its sender, its time and what came to
    // pc-b alone, to the end.
    const QPoint onFirstLine = b->logArea().topLeft() + QPoint(20, 8);
    QVERIFY(b->focus());
    QVERIFY(fixture_.display()
                .xdotool({ u"mousemove"_s, u"--window"_s, b->window(),
                    QString::number(onFirstLine.x()), QString::number(onFirstLine.y()) })
                .ok());
    const QRegularExpression expectedTip(u"^from %1:\\d+ at [^,]+%2$"_s.arg(
        QRegularExpression::escape(lan.a().address), QRegularExpression::escape(tip)));
    QString heard;
    QVERIFY2(tips.waitFor(expectedTip, &heard),
        qPrintable(u"the tip over the line is \"%1\"; errors of the client:\n%2"_s.arg(
            heard, tips.errors())));
}

QTEST_GUILESS_MAIN(PrivateWindowLanTest)
#include "PrivateWindowLanTest.moc"
