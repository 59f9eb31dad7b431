// The test LAN itself, before any copy of the program runs on it: broadcasts cross the veth
// pair, each host resolves both names, the display is reachable from inside a namespace, and
// the peer's flood keeps its promise that random datagrams never look like numbered lines.

#include "Lan.h"
#include "Command.h"
#include "PeerListener.h"
#include "VirtualDisplay.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace e2e;

// One virtual display serves the whole run, while each test function gets a LAN of its own, so no
// namespace or listener state carries over from one test to the next.
class LanTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void broadcastReachesBothHosts();
    void hostsKnowBothNames_data();
    void hostsKnowBothNames();
    void displayIsReachableFromANamespace();
    void peerMixKeepsNumberedLinesRecognisable();

private:
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<Lan> lan_;
};

void LanTest::initTestCase()
{
    // A skip in initTestCase() skips every test function, so a machine without root or the tools
    // reports a skip and not a failure.
    if (const QString missing = missingPrerequisite(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    display_ = std::make_unique<VirtualDisplay>();
    QVERIFY2(display_->start(), qPrintable(display_->errorString()));
}

void LanTest::init()
{
    lan_ = std::make_unique<Lan>();
    QVERIFY2(lan_->up(), qPrintable(lan_->errorString()));
}

void LanTest::cleanup()
{
    // Destroying the LAN takes its namespaces down through the destructor, before init() builds
    // the next one.
    lan_.reset();
}

void LanTest::broadcastReachesBothHosts()
{
    // Both listeners must be up before the send, since a UDP datagram that finds no open socket is
    // lost and not repeated.
    PeerListener onA(lan_->a(), 6540);
    PeerListener onB(lan_->b(), 6540);
    QVERIFY2(onA.start(), qPrintable(onA.errorString()));
    QVERIFY2(onB.start(), qPrintable(onB.errorString()));

    // The explicit length carries the payload past its NUL byte; measured as a C string it would
    // end after the 7 bytes of "<pc-b> ". It travels as hex because a program argument cannot hold
    // a NUL.
    const QByteArray payload("<pc-b> \x00\xff\r\nbytes as they are", 25);
    const auto sent = runPeer(lan_->b(),
        { u"send"_s, u"255.255.255.255:6540"_s, u"--hex"_s, QString::fromLatin1(payload.toHex()) });
    QVERIFY2(sent.ok(), qPrintable(sent.describe()));

    QVERIFY(onA.waitFor(payload));
    QVERIFY(onB.waitFor(payload));
    // Comparing the whole list also proves that the broadcast arrived once, with no duplicate or
    // stray datagram.
    QCOMPARE(onA.datagrams(), QList<QByteArray> { payload });
}

void LanTest::hostsKnowBothNames_data()
{
    QTest::addColumn<bool>("onA");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::newRow("pc-a looks up its own name") << true << "pc-a"
                                                << "192.0.2.1";
    QTest::newRow("pc-a looks up pc-b") << true << "pc-b"
                                        << "192.0.2.2";
    QTest::newRow("pc-b looks up its own name") << false << "pc-b"
                                                << "192.0.2.2";
}

// The program names itself by what the resolver gives for the host name it runs under.
void LanTest::hostsKnowBothNames()
{
    QFETCH(bool, onA);
    QFETCH(QString, name);
    QFETCH(QString, address);
    const Host &host = onA ? lan_->a() : lan_->b();
    // The host name is set in a UTS namespace of its own, so the machine keeps its name. The
    // second "sh" fills $0, which makes host.name $1 and the name to look up $2.
    const auto result = lan_->run(host,
        { u"unshare"_s, u"--uts"_s, u"sh"_s, u"-c"_s, u"hostname \"$1\" && getent hosts \"$2\""_s,
            u"sh"_s, host.name, name });
    QVERIFY2(result.ok(), qPrintable(result.describe()));
    QCOMPARE(QString::fromLatin1(result.out).simplified(), address + QLatin1Char(' ') + name);
}

void LanTest::displayIsReachableFromANamespace()
{
    // Calls runCommand() directly because Lan::run() has no way to pass the display's environment.
    const auto result
        = runCommand(u"ip"_s, Lan::inside(lan_->a(), { u"xdotool"_s, u"getdisplaygeometry"_s }),
            patienceMs, display_->environment());
    QVERIFY2(result.ok(), qPrintable(result.describe()));
    QCOMPARE(result.out.trimmed(), QByteArray("1024 768"));
}

void LanTest::peerMixKeepsNumberedLinesRecognisable()
{
    PeerListener onA(lan_->a(), 6540);
    QVERIFY2(onA.start(), qPrintable(onA.errorString()));
    const QByteArray marker("mix-end");
    const auto mix = runPeer(lan_->b(),
        { u"mix"_s, u"192.0.2.1:6540"_s, u"--seconds"_s, u"1"_s, u"--rate"_s, u"200"_s, u"--seed"_s,
            u"7"_s, u"--kinds"_s, u"valid,random,empty,big"_s, u"--prefix"_s, u"<pc-b> "_s,
            u"--marker"_s, QString::fromLatin1(marker) });
    QVERIFY2(mix.ok(), qPrintable(mix.describe()));
    // Counting starts only after the marker has arrived; before that, datagrams of the mix could
    // still be on their way.
    QVERIFY(onA.waitFor(marker));

    // The literal failed=0 makes the match fail if even one send failed, so the counts below
    // compare complete deliveries.
    const auto summary = QRegularExpression(
        u"^sent valid=(\\d+) random=(\\d+) empty=(\\d+) big=(\\d+) failed=0$"_s)
                             .match(QString::fromLatin1(mix.out.trimmed()));
    QVERIFY2(summary.hasMatch(), mix.out.constData());

    static const QRegularExpression numbered(u"^<pc-b> valid-(\\d{6})-ok$"_s);
    int valid = 0, random = 0, empty = 0, big = 0;
    for (const QByteArray &datagram : onA.datagrams()) {
        if (datagram == marker)
            continue;
        const auto match = numbered.match(QString::fromLatin1(datagram));
        if (match.hasMatch()) {
            // The running count doubles as the next expected number: the first line must carry
            // 000000 and the third 000002. A lost, repeated or reordered line therefore fails here
            // and not only in the totals.
            QCOMPARE(match.captured(1).toInt(), valid);
            ++valid;
            continue;
        }
        // Whatever is not a numbered line must lack the letter that "valid-" begins with, so it
        // cannot be mistaken for a damaged one.
        QVERIFY2(!datagram.contains('v'), "a random datagram holds 'v'");
        // The kinds are told apart by size alone: 0 bytes is empty, 1 to 255 random, and 256 or
        // more big.
        if (datagram.isEmpty())
            ++empty;
        else if (datagram.size() <= 255)
            ++random;
        else
            ++big;
    }
    QCOMPARE(valid, summary.captured(1).toInt());
    QCOMPARE(random, summary.captured(2).toInt());
    QCOMPARE(empty, summary.captured(3).toInt());
    QCOMPARE(big, summary.captured(4).toInt());
    // Without this, a kind that was never sent would pass above as 0 equal to 0.
    QVERIFY(valid > 0 && random > 0 && empty > 0 && big > 0);
}

// The test opens no window itself, so it needs an event loop but no display connection of its own.
QTEST_GUILESS_MAIN(LanTest)
#include "LanTest.moc"
