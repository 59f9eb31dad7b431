// The send address as a list, and lines that wait for the address of a name: each line goes once
// to each address in the order written, a line whose name is being looked up waits without
// holding up the caller, and lines keep their order.

#include "ChatEngine.h"

#include "BuildSpeed.h"
#include "FixedClock.h"
#include "GatedLookup.h"
#include "LineSend.h"
#include "RecordingSink.h"
#include "SendAddresses.h"
#include "SendWhenAnswered.h"
#include "UdpPeer.h"
#include "UdpSocket.h"
#include "WinsockError.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>

#include <atomic>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

// Lets the kind of an entry be a column of test data.
Q_DECLARE_METATYPE(SendEntry::Kind)

namespace {

using zindrel::test::defaultWaitMs;

QByteArray qb(const std::string &bytes)
{
    return QByteArray::fromStdString(bytes);
}

// Takes a dotted IPv4 address only: the result of inet_pton is not looked at, and other text would
// leave the address at zero. The port is given in host order and turned here.
PeerAddress loopback(const char *address, std::uint16_t port)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    return PeerAddress::from(to);
}

// An address lookup held until released, as behind a name server that does not answer; it
// answers every name with the address given.
AddressLookups::Lookup heldLookup(const GatedLookup &gate)
{
    // The lookup keeps the gate's function and not a reference to the gate. The call to it blocks
    // the thread that looks up until the gate is released, then gives the dotted address to
    // return.
    return [lookup = gate.function()](const std::string &) {
        HostAddress found;
        found.kind = HostAddress::Kind::Found;
        ::inet_pton(AF_INET, lookup().c_str(), &found.address);
        return found;
    };
}

// Reduces results to their texts, so that one comparison covers which lines came back, how many
// and in what order.
std::vector<std::string> texts(const std::vector<SendResult> &results)
{
    std::vector<std::string> list;
    list.reserve(results.size());
    for (const SendResult &result : results)
        list.push_back(result.text);
    return list;
}

} // namespace

// The tests go from the parts to the whole: first the text is split, then an entry is read and
// turned into a destination, then lines are delivered to real sockets on loopback addresses, and
// last the engine keeps lines waiting behind a lookup that the test holds back.
class SendListTest : public QObject
{
    Q_OBJECT

private slots:
    void splitting_data();
    void splitting();
    void entries_data();
    void entries();
    void eachAddressGetsTheLineOnce_data();
    void eachAddressGetsTheLineOnce();
    void failedAddressesAreNamed();
    void lineWaitsForANameAndKeepsItsPlace();
    void waitingLinesAreBoundedAndReturnedAtStop();
};

void SendListTest::splitting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");

    QTest::newRow("one address") << "10.0.0.255" << QStringList { "10.0.0.255" };
    QTest::newRow("commas") << "10.0.0.1,10.0.0.2" << QStringList { "10.0.0.1", "10.0.0.2" };
    QTest::newRow("blanks and tabs")
        << "10.0.0.1 \t host.lan" << QStringList { "10.0.0.1", "host.lan" };
    QTest::newRow("commas and blanks, empty items skipped")
        << " 255.255.255.255 ,, 239.255.1.2 , pc7 "
        << QStringList { "255.255.255.255", "239.255.1.2", "pc7" };
    QTest::newRow("empty text is one empty address, as ever") << "" << QStringList { "" };
    // Nothing but separators gives the same as empty text: one empty address, not an empty list.
    // Code that walks the list therefore has an entry to work on in both cases.
    QTest::newRow("separators alone") << " , " << QStringList { "" };
}

void SendListTest::splitting()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QStringList split;
    for (const std::string &address : splitSendAddresses(text.toStdString()))
        split << QString::fromStdString(address);
    QCOMPARE(split, addresses);
}

// Where error is 0 the destination is compared. Where it is 11001 there is no address to compare,
// and the empty text only fills the column.
void SendListTest::entries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<SendEntry::Kind>("kind");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("error");

    using K = SendEntry::Kind;
    // Names: pc-b has an IPv4 address and an IPv6 one, v6-only has IPv6 alone, others none.
    QTest::newRow("dotted") << u"192.0.2.7"_s << K::V4 << u"192.0.2.7:6540"_s << 0;
    QTest::newRow("broadcast") << u"255.255.255.255"_s << K::V4 << u"255.255.255.255:6540"_s << 0;
    QTest::newRow("IPv4 group") << u"239.255.77.1"_s << K::V4 << u"239.255.77.1:6540"_s << 0;
    QTest::newRow("IPv6") << u"fd00::7"_s << K::V6 << u"[fd00::7]:6540"_s << 0;
    QTest::newRow("IPv6 in brackets") << u"[fd00::7]"_s << K::V6 << u"[fd00::7]:6540"_s << 0;
    QTest::newRow("IPv6 loopback") << u"::1"_s << K::V6 << u"[::1]:6540"_s << 0;
    QTest::newRow("link-local, interface by name")
        << u"fe80::1%lo"_s << K::V6 << u"[fe80::1%lo]:6540"_s << 0;
    QTest::newRow("link-local, interface by number")
        << u"[fe80::1%1]"_s << K::V6 << u"[fe80::1%lo]:6540"_s << 0;
    QTest::newRow("link-local, a number no interface has")
        << u"fe80::1%4000000"_s << K::V6 << u"[fe80::1%4000000]:6540"_s << 0;
    QTest::newRow("group of the link with its interface")
        << u"ff02::1%lo"_s << K::V6 << u"[ff02::1%lo]:6540"_s << 0;
    QTest::newRow("link-scope group of one's own with its interface")
        << u"ff12::6540%1"_s << K::V6 << u"[ff12::6540%lo]:6540"_s << 0;
    QTest::newRow("site-scope group of one's own with its interface")
        << u"[ff15::6540%lo]"_s << K::V6 << u"[ff15::6540%lo]:6540"_s << 0;
    QTest::newRow("site-scope group with its interface")
        << u"ff05::6540%lo"_s << K::V6 << u"[ff05::6540%lo]:6540"_s << 0;
    QTest::newRow("v4-mapped goes by IPv4")
        << u"::ffff:192.0.2.7"_s << K::V4 << u"192.0.2.7:6540"_s << 0;
    // An entry that looks like IPv6 but cannot be read is an error of its own kind. It is not
    // tried as a name, since an unknown name goes to the broadcast address and a mistyped address
    // would then reach everyone.
    QTest::newRow("unknown interface") << u"fe80::1%nosuch0"_s << K::BadV6 << u""_s << 11001;
    QTest::newRow("port after the brackets") << u"[fd00::7]:6540"_s << K::BadV6 << u""_s << 11001;
    QTest::newRow("two double colons") << u"fd00::7::8"_s << K::BadV6 << u""_s << 11001;
    QTest::newRow("bracket not closed") << u"[fd00::7"_s << K::BadV6 << u""_s << 11001;
    QTest::newRow("letters beyond hexadecimal") << u"fd00::g"_s << K::BadV6 << u""_s << 11001;
    QTest::newRow("name with IPv4 and IPv6 goes by IPv4")
        << u"pc-b"_s << K::Name << u"192.0.2.2:6540"_s << 0;
    QTest::newRow("name with IPv6 alone") << u"v6-only"_s << K::Name << u"[fd00::9]:6540"_s << 0;
    QTest::newRow("unknown name goes to the broadcast address")
        << u"nosuch.lan"_s << K::Name << u"255.255.255.255:6540"_s << 0;
    // One colon does not make an entry IPv6. The text is looked up as a name, no such name is
    // found, and the line goes to the broadcast address; compare [fd00::7]:6540 above, which is an
    // error.
    QTest::newRow("IPv4 with a port is a name, as it always was")
        << u"192.0.2.7:6540"_s << K::Name << u"255.255.255.255:6540"_s << 0;
    QTest::newRow("IPv4 in brackets is a name, as it always was")
        << u"[192.0.2.7]"_s << K::Name << u"255.255.255.255:6540"_s << 0;
}

void SendListTest::entries()
{
    QFETCH(QString, entry);
    QFETCH(SendEntry::Kind, kind);
    QFETCH(QString, destination);
    QFETCH(int, error);

    const std::string text = entry.toStdString();
    const SendEntry read = readSendEntry(text);
    QCOMPARE(read.kind, kind);
    // Takes the place of the system's lookup, so the rows need no name server. A name it does not
    // know still gets an answer, a HostAddress left at its defaults, and not an empty optional.
    const auto lookUp = [](const std::string &name) {
        HostAddress found;
        if (name == "pc-b") {
            found.kind = HostAddress::Kind::Found;
            found.address = *numericAddress("192.0.2.2");
        } else if (name == "v6-only") {
            found.kind = HostAddress::Kind::Found;
            // The answer carries port 0, yet the row expects [fd00::9]:6540: the port of the
            // destination comes from the argument of addDestinations().
            found.v6 = PeerAddress::parse("fd00::9", 0);
        }
        return std::optional(found);
    };
    std::vector<LineDestination> destinations;
    QVERIFY(addDestinations(destinations, text, read, 6540, lookUp));
    // A bad entry makes a destination too, one that carries its error, so the failure can be
    // reported beside the entries that work.
    QCOMPARE(destinations.size(), std::size_t { 1 });
    QCOMPARE(destinations[0].error, error);
    QCOMPARE(destinations[0].anotherInterface, false);
    if (error == 0)
        QCOMPARE(QString::fromStdString(destinations[0].to.text()), destination);
}

void SendListTest::eachAddressGetsTheLineOnce_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("toSecond");
    QTest::addColumn<int>("toThird");

    QTest::newRow("two addresses") << "127.0.0.2, 127.0.0.3" << 1 << 1;
    QTest::newRow("blank separated") << "127.0.0.3 127.0.0.2" << 1 << 1;
    QTest::newRow("an address written twice gets it once") << "127.0.0.2,127.0.0.2" << 1 << 0;
    QTest::newRow("a name and its address") << "127.0.0.3, localhost, 127.0.0.1" << 0 << 1;
}

void SendListTest::eachAddressGetsTheLineOnce()
{
    QFETCH(QString, list);
    QFETCH(int, toSecond);
    QFETCH(int, toThird);

    UdpPeer second("127.0.0.2");
    QVERIFY(second.isValid());
    // All entries share the port of the settings, so both peers and the engine's receiver use one
    // number, each on a loopback address of its own.
    UdpPeer third("127.0.0.3", second.port());
    QVERIFY(third.isValid());
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    const std::string port = std::to_string(second.port());
    engine.start({ list.toStdString(), "127.0.0.1", port }, sink);
    QVERIFY(sink.waitForBound() != 0);

    // A list with localhost in it needs a lookup, and a plain send() may return while the line
    // still waits. The helper is used so that the result checked below is the final one.
    const SendResult result = sendWhenAnswered(engine, "hello");
    QVERIFY2(result.sent() && result.failures.empty(), result.reason().c_str());

    const QByteArray line = "<" + qb(systemHostName()) + "> hello";
    for (auto [peer, count] : { std::pair { &second, toSecond }, std::pair { &third, toThird } }) {
        for (int i = 0; i < count; ++i)
            QCOMPARE(peer->receive().value_or("(nothing)"), line);
        // Read after the expected copies are taken, so anything that still arrives is one copy too
        // many, or a line to a peer that is not in the list.
        QVERIFY(!peer->receive(100).has_value());
    }
    // The engine's own receiver got the line once too, when the list holds its address.
    if (list.contains(u"127.0.0.1"))
        QTRY_COMPARE(sink.lines().size(), std::size_t { 1 });
}

// Uses composeChatLine() and deliverChatLine() without an engine, because the connect step can
// then be replaced and made to fail for chosen addresses, whatever the network of the host is
// like.
void SendListTest::failedAddressesAreNamed()
{
    UdpPeer peer("127.0.0.2");
    UdpSocket socket;
    socket.open();
    const TextEncoding utf8 = TextEncoding::utf8();
    // Each destination pairs the entry as the user wrote it with the address it led to. Notices
    // name the former: far.lan, not 127.0.0.4.
    const std::vector<LineDestination> destinations {
        { "127.0.0.2", loopback("127.0.0.2", peer.port()) },
        { "far.lan", loopback("127.0.0.4", peer.port()) },
        { "10.9.9.9", loopback("127.0.0.5", peer.port()) },
    };
    // Only the first address can be reached: the others' connects fail.
    const auto connect = [&socket](const PeerAddress &to, std::string_view datagram) {
        // Only the IPv4 addresses are compared, so port 0 on the right-hand side does not matter.
        // The number returned is the Winsock one that the notice shows.
        if (to.v4Address() != loopback("127.0.0.2", 0).v4Address())
            return 10051;
        socket.connectTo(to);
        // An error of the connect is returned before anything is sent; otherwise the datagram goes
        // out to the peer just connected. 0 means that the destination took the line.
        return socket.lastError() != 0 ? socket.lastError() : sendConnected(socket, datagram);
    };

    SendResult line = composeChatLine(true, "hi", "pc7", utf8);
    deliverChatLine(line, destinations, connect);
    // One destination that took the line is enough for it to count as sent. The other two are kept
    // in failures, and reason() still tells of them.
    QVERIFY(line.sent());
    QCOMPARE(peer.receive().value_or("(nothing)"), QByteArray("<pc7> hi"));
    QCOMPARE(line.failures.size(), std::size_t { 2 });
    QCOMPARE(QString::fromStdString(line.reason()),
        "Not sent to far.lan: Send Error #10051 (Network is unreachable); not sent to 10.9.9.9: "
        "Send Error #10051 (Network is unreachable)");

    // None took it: failed, every address named.
    line = composeChatLine(true, "hi", "pc7", utf8);
    // Without the reachable destination the status turns to Failed, and code holds the number of
    // the failure, which a partly sent line reports only for each address.
    deliverChatLine(line, { destinations[1], destinations[2] }, connect);
    QCOMPARE(line.status, SendResult::Status::Failed);
    QCOMPARE(line.code, 10051);
    QVERIFY(QString::fromStdString(line.reason()).contains(u"not sent to 10.9.9.9"));

    // With one address the notice reads as it always has.
    line = composeChatLine(true, "hi", "pc7", utf8);
    deliverChatLine(line, { destinations[1] }, connect);
    QCOMPARE(QString::fromStdString(line.reason()),
        "Not sent: Send Error #10051 (Network is unreachable)");
    // The peer has read one line, from the first delivery. The later two left out its address, so
    // nothing more may be there.
    QVERIFY(!peer.receive(100).has_value());
}

// The gate holds the lookup of peer.test back, so the test decides when the answer comes and can
// look at the queue before and after it.
void SendListTest::lineWaitsForANameAndKeepsItsPlace()
{
    UdpPeer peer("127.0.0.2");
    GatedLookup gate("127.0.0.2");
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName, heldLookup(gate));
    std::atomic<int> answers { 0 };
    // The handler only counts. It tells that an answer has come; the lines themselves leave when
    // the test calls sendWaiting().
    engine.setWaitingLinesHandler([&answers] { ++answers; });
    const std::string port = std::to_string(peer.port());
    engine.start({ "peer.test", "127.0.0.1", port }, sink);

    const SendResult first = engine.send("one");
    QCOMPARE(first.status, SendResult::Status::Waiting);
    QCOMPARE(first.waitingFor, std::vector<std::string> { "peer.test" });
    // Makes sure that the lookup is under way and held at the gate before the settings change, so
    // the line is truly waiting for an answer at that point.
    QVERIFY(gate.waitForStarted(1));
    // A numeric address now, but the line goes behind the one that waits.
    engine.setSettings({ "127.0.0.2", "127.0.0.1", port });
    // The second line needs no lookup, but sent at once it would overtake the first. It joins the
    // queue, and its status is Waiting for that reason alone.
    const SendResult second = engine.send("two");
    QCOMPARE(second.status, SendResult::Status::Waiting);
    // Asked too early, sendWaiting() returns nothing and sends nothing, not even the line whose
    // address is known, because the line at the head still has none.
    QVERIFY(engine.sendWaiting().empty());
    QVERIFY(!peer.receive(100).has_value());

    gate.release();
    QTRY_VERIFY_WITH_TIMEOUT(answers.load() > 0, defaultWaitMs);
    const std::vector<SendResult> done = engine.sendWaiting();
    // One answer frees the whole queue: the first line has its address now, and the second was
    // held up only by the first.
    QCOMPARE(texts(done), (std::vector<std::string> { "one", "two" }));
    QVERIFY(done[0].sent() && done[1].sent());
    QCOMPARE(engine.waitingLines(), std::size_t { 0 });
    const QByteArray prefix = "<" + qb(systemHostName()) + "> ";
    // Both lines go to the same socket, so reading them one after the other checks the order in
    // which they really left, not just the order of the results.
    QCOMPARE(peer.receive().value_or("(nothing)"), prefix + "one");
    QCOMPARE(peer.receive().value_or("(nothing)"), prefix + "two");

    // The answer is at hand now: the next line to the name leaves at once.
    engine.setSettings({ "peer.test", "127.0.0.1", port });
    // Sent and not Waiting: the answer found for the earlier line is used again, and the queue is
    // empty, so there is nothing to stand behind.
    QVERIFY(engine.send("three").sent());
    QCOMPARE(peer.receive().value_or("(nothing)"), prefix + "three");
}

void SendListTest::waitingLinesAreBoundedAndReturnedAtStop()
{
    GatedLookup gate("127.0.0.2");
    RecordingSink sink;
    std::vector<std::string> entered;
    {
        // The engine lives in an inner block, so it is stopped and destroyed while the gate still
        // holds the lookup. The release comes only after that.
        ChatEngine engine(FixedClock().source(), systemHostName, heldLookup(gate));
        engine.start({ "silent.test", "127.0.0.1", "0" }, sink);
        for (std::size_t i = 0; i < ChatEngine::maxWaitingLines; ++i) {
            entered.push_back("line " + std::to_string(i));
            QCOMPARE(engine.send(entered.back()).status, SendResult::Status::Waiting);
        }
        // The lookup hangs now (one not yet begun would simply be dropped at the stop).
        QVERIFY(gate.waitForStarted(1));
        // The line over the limit is refused and not queued in place of an older one. The list
        // that stop() returns shows this too, as it equals the accepted lines without this one.
        const SendResult refused = engine.send("one too many");
        QCOMPARE(refused.status, SendResult::Status::Busy);
        QCOMPARE(QString::fromStdString(refused.reason()),
            "Not sent: 16 lines already wait for the address of silent.test");

        // The stop does not wait for the lookup, and hands back every waiting line, in order.
        QElapsedTimer stopping;
        // The gate is not released until later, so a stop that waited for the lookup could not end
        // in time.
        stopping.start();
        const std::vector<SendResult> unsent = engine.stop();
        QVERIFY2(stopping.elapsed() < defaultWaitMs, "the stop waited for the lookup");
        QCOMPARE(texts(unsent), entered);
        // Lines that never left come back as Failed, not as Waiting, since no engine is left to
        // send them; the caller can tell the user about each.
        for (const SendResult &line : unsent)
            QCOMPARE(line.status, SendResult::Status::Failed);
    }
    // The lookup the engine let go ends later, and finds nothing of the engine.
    gate.release();
    // Waits for the abandoned lookup to finish before the gate goes out of scope at the end of the
    // test.
    QVERIFY(gate.waitForFinished(1));
}

QTEST_GUILESS_MAIN(SendListTest)
#include "SendListTest.moc"
