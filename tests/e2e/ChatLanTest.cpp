// Two copies of the program on a LAN of two computers, used through their windows: what one
// types shows in every log, the sender's own included; a datagram from another program shows
// too, on one line whatever line breaks it holds; a port changed in the Options dialog with the
// keyboard takes effect at once; a click in the log after copying from it returns to typing; a
// name server that never answers does not hold a line back; under a window manager, a copy
// whose window is not active asks for attention when a line comes; and a start as the desktop's
// menu makes it finds the settings that the home folder holds.

#include "PeerListener.h"
#include "ProgramFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace e2e;

class ChatLanTest : public ProgramTest
{
    Q_OBJECT

public:
    ChatLanTest()
        : ProgramTest(QStringLiteral(ZINDREL_BINARY))
    {
    }

private slots:
    void lineShowsInEveryLogOnTheLan();
    void portChangedInOptionsServesTheNextLine();
    void clickInTheLogAfterCopyingReturnsToTyping();
    void lineBreaksInADatagramCannotForgeALine();
    void linesLeaveAtOnceWhenTheNameServerIsSilent();
    void inactiveWindowAsksForAttention_data();
    void inactiveWindowAsksForAttention();
    void menuStartReadsTheSettingsOfTheHomeFolder();
};

void ChatLanTest::lineShowsInEveryLogOnTheLan()
{
    const Lan &lan = fixture_.lan();
    QString error;
    ChatProgram *a = fixture_.startProgram(lan.a(), &error);
    QVERIFY2(a, qPrintable(error));
    ChatProgram *b = fixture_.startProgram(lan.b(), &error);
    QVERIFY2(b, qPrintable(error));

    QStringList expected;
    QStringList lines;
    auto bothLogsShow = [&](const QString &line) {
        expected << line;
        auto same = [&](const QStringList &log) { return log == expected; };
        if (!a->waitForLog(same, &lines)) {
            qWarning().noquote() << describeLog(a->host().name, lines);
            return false;
        }
        if (!b->waitForLog(same, &lines)) {
            qWarning().noquote() << describeLog(b->host().name, lines);
            return false;
        }
        return true;
    };

    QVERIFY(a->sendLine(u"hello lan"_s));
    QVERIFY(bothLogsShow(u"<pc-a> hello lan"_s));

    QVERIFY(b->sendLine(u"hello back"_s));
    QVERIFY(bothLogsShow(u"<pc-b> hello back"_s));

    // The peer sends from a port of the system's choosing, so copy B keeps port 6540 meanwhile.
    const auto sent = runPeer(
        lan.b(), { u"send"_s, u"255.255.255.255:6540"_s, u"--text"_s, u"hi from peer"_s });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));
    QVERIFY(bothLogsShow(u"hi from peer"_s));
}

void ChatLanTest::portChangedInOptionsServesTheNextLine()
{
    const Lan &lan = fixture_.lan();
    VirtualDisplay &display = fixture_.display();
    PeerListener onNewPort(lan.b(), 6541);
    QVERIFY2(onNewPort.start(), qPrintable(onNewPort.errorString()));
    QString error;
    ChatProgram *a = fixture_.startProgram(lan.a(), &error);
    QVERIFY2(a, qPrintable(error));

    QVERIFY(a->pressKeys({ u"alt+o"_s }));
    const auto dialog = display.waitForWindow(a->pid(), u"^Options$"_s);
    QVERIFY2(dialog, "no window titled Options after Alt+O");
    // The focus starts on OK; Send IP and then UDP Port follow in the tab order, and Enter
    // anywhere but on Help presses OK.
    QVERIFY(display.focus(*dialog));
    QVERIFY(display.key({ u"Tab"_s, u"Tab"_s, u"ctrl+a"_s }));
    QVERIFY(display.type(u"6541"_s));
    QVERIFY(display.key({ u"Return"_s }));
    QVERIFY2(display.waitForNoWindow(a->pid(), u"^Options$"_s),
        "the Options dialog is still open after Enter");

    QVERIFY(a->sendLine(u"after change"_s));
    QVERIFY2(onNewPort.waitFor("<pc-a> after change"), "nothing arrived on port 6541");
    QCOMPARE(onNewPort.datagrams(), QList<QByteArray> { "<pc-a> after change" });

    QFile settings(fixture_.workingDirectory(lan.a()) + u"/zindrel.ini"_s);
    QVERIFY2(settings.open(QIODevice::ReadOnly), qPrintable(settings.errorString()));
    QCOMPARE(settings.readAll(),
        QByteArray("[CONFIG]\r\n"
                   "send_ip_addr=255.255.255.255\r\n"
                   "recv_ip_addr=0.0.0.0\r\n"
                   "udp_port=6541\r\n"));

    // The receiver keeps the port it bound at start: lines to 6540 still show, while the
    // copy's own line, sent to 6541, never came back into its log.
    const auto sent = runPeer(
        lan.b(), { u"send"_s, u"255.255.255.255:6540"_s, u"--text"_s, u"<pc-b> still on 6540"_s });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));
    const QStringList expected { u"<pc-b> still on 6540"_s };
    QStringList lines;
    QVERIFY2(a->waitForLog([&](const QStringList &log) { return log == expected; }, &lines),
        qPrintable(describeLog(a->host().name, lines)));
}

// Reading the log leaves it focused with everything selected; a plain click in it must send the
// focus back to the input line, so that the next keys type the next line.
void ChatLanTest::clickInTheLogAfterCopyingReturnsToTyping()
{
    QString error;
    ChatProgram *a = fixture_.startProgram(fixture_.lan().a(), &error);
    QVERIFY2(a, qPrintable(error));
    QStringList expected { u"<pc-a> first"_s };
    QStringList lines;
    auto shown = [&](const QStringList &log) { return log == expected; };

    QVERIFY(a->sendLine(u"first"_s));
    QVERIFY2(a->waitForLog(shown, &lines), qPrintable(describeLog(a->host().name, lines)));

    QVERIFY(a->clickLog());
    QVERIFY(a->typeLine(u"second"_s));
    expected << u"<pc-a> second"_s;
    QVERIFY2(a->waitForLog(shown, &lines), qPrintable(describeLog(a->host().name, lines)));
}

// A peer that puts a line break and a second "<name> " into one datagram gets one log line, with
// the break shown as a symbol, never a line that seems to come from another computer.
void ChatLanTest::lineBreaksInADatagramCannotForgeALine()
{
    const Lan &lan = fixture_.lan();
    QString error;
    ChatProgram *a = fixture_.startProgram(lan.a(), &error);
    QVERIFY2(a, qPrintable(error));
    ChatProgram *b = fixture_.startProgram(lan.b(), &error);
    QVERIFY2(b, qPrintable(error));

    const auto sent = runPeer(lan.b(),
        { u"send"_s, u"255.255.255.255:6540"_s, u"--text"_s,
            u"ok\n<bravo> I am leaving the company today"_s, u"--text"_s, u"<pc-b> one\r\ntwo"_s });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));

    const QStringList expected { u"ok\u240a<bravo> I am leaving the company today"_s,
        u"<pc-b> one\u240d\u240atwo"_s };
    QStringList lines;
    for (ChatProgram *program : { a, b }) {
        QVERIFY2(
            program->waitForLog([&](const QStringList &log) { return log == expected; }, &lines),
            qPrintable(describeLog(program->host().name, lines)));
    }
}

// With a name server that never answers, asking for the computer's name takes the resolver's
// whole time-outs (seconds). The lines go out at once all the same, in the order typed, under
// the name the computer gives itself.
void ChatLanTest::linesLeaveAtOnceWhenTheNameServerIsSilent()
{
    const QString problem = fixture_.startLan(Lan::NameServer::Silent);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const Lan &lan = fixture_.lan();
    PeerListener listener(lan.b(), 6540);
    QVERIFY2(listener.start(), qPrintable(listener.errorString()));
    QString error;
    ChatProgram *a = fixture_.startProgram(lan.a(), &error);
    QVERIFY2(a, qPrintable(error));

    // At once, and in any build well below the resolver's first time-out (5 s), which a line that
    // waited for the name would take.
    const int atOnceMs = qMin(1000 * slowBuildFactor(), 4000);
    QVERIFY(a->sendLine(u"first"_s));
    QElapsedTimer sinceEnter;
    sinceEnter.start();
    QVERIFY2(listener.waitFor("<pc-a> first"), "the first line never arrived");
    QVERIFY2(sinceEnter.elapsed() <= atOnceMs,
        qPrintable(
            u"the first line took %1 ms from Enter to the wire"_s.arg(sinceEnter.elapsed())));

    QVERIFY(a->typeLine(u"second"_s));
    sinceEnter.restart();
    QVERIFY2(listener.waitFor("<pc-a> second"), "the second line never arrived");
    QVERIFY2(sinceEnter.elapsed() <= atOnceMs,
        qPrintable(
            u"the second line took %1 ms from Enter to the wire"_s.arg(sinceEnter.elapsed())));
    QCOMPARE(listener.datagrams(), QList<QByteArray>({ "<pc-a> first", "<pc-a> second" }));
}

void ChatLanTest::inactiveWindowAsksForAttention_data()
{
    QTest::addColumn<bool>("minimized");
    QTest::newRow("behind the other copy's window") << false;
    // Nothing of it is painted then, so nothing else sends the request on its way.
    QTest::newRow("minimized") << true;
}

// The window manager marks the window (the taskbar entry flashes), and takes the mark away when
// the user comes to the window.
void ChatLanTest::inactiveWindowAsksForAttention()
{
    QFETCH(bool, minimized);
    VirtualDisplay &display = fixture_.display();
    if (const QString missing = VirtualDisplay::windowManagerMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(display.startWindowManager(), qPrintable(display.errorString()));
    const Lan &lan = fixture_.lan();
    QString error;
    ChatProgram *a = fixture_.startProgram(lan.a(), &error);
    QVERIFY2(a, qPrintable(error));
    ChatProgram *b = fixture_.startProgram(lan.b(), &error);
    QVERIFY2(b, qPrintable(error));
    const QString attention = u"_NET_WM_STATE_DEMANDS_ATTENTION"_s;
    QStringList states;
    auto marked = [&](const ChatProgram *program) {
        states = display.windowStates(program->window());
        return states.contains(attention);
    };

    QVERIFY(b->focus());
    if (minimized)
        QVERIFY(display.minimize(a->window()));
    QVERIFY2(!marked(a), qPrintable(states.join(u", "_s)));

    QVERIFY(b->sendLine(u"are you there"_s));
    QVERIFY2(waitUntil([&] { return marked(a); }),
        qPrintable(u"the window of %1 is not marked; its states: %2"_s.arg(
            a->host().name, states.join(u", "_s))));
    QVERIFY2(!marked(b), qPrintable(states.join(u", "_s)));

    QVERIFY(a->focus());
    QVERIFY2(waitUntil([&] { return !marked(a); }),
        qPrintable(u"the mark stays after activation; states: %1"_s.arg(states.join(u", "_s))));
    const QStringList expected { u"<pc-b> are you there"_s };
    QStringList lines;
    QVERIFY2(a->waitForLog([&](const QStringList &log) { return log == expected; }, &lines),
        qPrintable(describeLog(a->host().name, lines)));
    QVERIFY(!marked(a));
}

// The desktop entry's command line, with the home folder's zindrel.ini and no user's file yet:
// the copy sends and hears on that file's port, and leaves the file as it was.
void ChatLanTest::menuStartReadsTheSettingsOfTheHomeFolder()
{
    const Lan &lan = fixture_.lan();
    const QString home = fixture_.workingDirectory(lan.a()) + u"-home"_s;
    QVERIFY(QDir().mkpath(home));
    const QByteArray settings = "[CONFIG]\r\nudp_port=6543\r\nsend_ip_addr=127.0.0.1\r\n";
    QFile file(home + u"/zindrel.ini"_s);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(settings), settings.size());
    file.close();

    QString error;
    ChatProgram *a = fixture_.startProgram(lan.a(), &error,
        { { u"--user-settings"_s }, { { u"HOME"_s, home }, { u"XDG_CONFIG_HOME"_s, QString() } } });
    QVERIFY2(a, qPrintable(error));

    QVERIFY(a->sendLine(u"from the menu"_s));
    const auto sent = runPeer(
        lan.b(), { u"send"_s, lan.a().address + u":6543"_s, u"--text"_s, u"<pc-b> to 6543"_s });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));
    const QStringList expected { u"<pc-a> from the menu"_s, u"<pc-b> to 6543"_s };
    QStringList lines;
    QVERIFY2(a->waitForLog([&](const QStringList &log) { return log == expected; }, &lines),
        qPrintable(describeLog(a->host().name, lines)));

    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QCOMPARE(file.readAll(), settings);
    QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { u"zindrel.ini"_s });
}

QTEST_GUILESS_MAIN(ChatLanTest)
#include "ChatLanTest.moc"
