// IPv6 beside IPv4 on the loopback addresses alone (::1, 127.0.0.1): which sockets a receive
// address makes, how an IPv6 sender is written beside its line, lines to IPv6 entries and to an
// IPv6 sender alone, and the Winsock numbers of IPv6 failures.

#include "ChatEngine.h"

#include "FixedClock.h"
#include "RecordingSink.h"
#include "UdpPeer.h"

#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Keeps the sender of every line it is handed.
class OriginSink : public RecordingSink
{
public:
    // The senders are copied out before the base class gets the batch, because the batch is moved
    // away in that call. The order also serves the tests: one that has waited for its lines in the
    // base class can read senders() at once, without a wait of its own.
    void batchReceived(LineBatch batch) override
    {
        {
            // The inner block ends the lock before the base class is called, so this mutex is not
            // held while the base does its own work with the batch.
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < batch.lines.size(); ++i)
                senders_.push_back(batch.originOf(i).sender.text());
        }
        RecordingSink::batchReceived(std::move(batch));
    }
    QStringList senders() const
    {
        std::lock_guard lock(mutex_);
        QStringList texts;
        for (const std::string &sender : senders_)
            texts.append(QString::fromStdString(sender));
        texts.sort();
        return texts;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> senders_;
};

// Whether a socket of the family can bind the loopback address and port: whether the engine
// left that family's port free.
bool portFree(int family, std::uint16_t port)
{
    // Each call uses a fresh socket, closed again before the return, so that the probe itself does
    // not keep the port from a later call or from the engine.
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // No socket counts as not free: on a host without the family, the checks that a port was left
    // free would fail rather than pass unnoticed.
    if (fd < 0)
        return false;
    // Keeps the IPv6 probe to IPv6 alone, so that an IPv4 socket on the same port does not count
    // against it. On the IPv4 socket the option does not apply, and the result is ignored for that
    // reason.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // One loopback address is enough to find a socket bound to all addresses too: a wildcard bind
    // on the same port conflicts with it, as the probe sets no address reuse.
    const PeerAddress at = PeerAddress::parse(family == AF_INET6 ? "::1" : "127.0.0.1", port);
    sockaddr_storage address {};
    socklen_t length = 0;
    at.toSocketAddress(address, length);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    ::close(fd);
    return free;
}

QString lineText(const std::string &line)
{
    return QString::fromStdString(line);
}

} // namespace

// Each test starts an engine of its own with a send address, a receive address and a port, in that
// order. Port 0 lets the system choose, so tests do not depend on a fixed port being free;
// waitForBound() then tells which port it became.
class Ipv6LoopbackTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void allAddressesReceiveBothFamilies_data();
    void allAddressesReceiveBothFamilies();
    void anIpv6AddressIsBoundAlone();
    void anIpv4AddressIsBoundAlone();
    void linesGoToIpv6EntriesOnce();
    void privateLineToAnIpv6Sender();
    void ipv6Failures_data();
    void ipv6Failures();

private:
    // One clock for the engines of all tests; as a member it outlives each engine, which is local
    // to its test.
    FixedClock clock_;
};

// A skip in initTestCase() skips every test of the class, so a host without ::1 reports a skip and
// not a row of failures.
void Ipv6LoopbackTest::initTestCase()
{
    UdpPeer probe("::1");
    if (!probe.isValid())
        QSKIP("this host has no IPv6 loopback address");
}

void Ipv6LoopbackTest::allAddressesReceiveBothFamilies_data()
{
    QTest::addColumn<QString>("receiveAddress");
    QTest::newRow("0.0.0.0, the default") << u"0.0.0.0"_s;
    QTest::newRow("::") << u"::"_s;
    QTest::newRow("[::]") << u"[::]"_s;
}

void Ipv6LoopbackTest::allAddressesReceiveBothFamilies()
{
    QFETCH(QString, receiveAddress);
    OriginSink sink;
    ChatEngine engine(clock_.source(), systemHostName);
    engine.start({ "127.0.0.1", receiveAddress.toStdString(), "0" }, sink);
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);
    // Reported as an IPv4 receiver always was.
    QCOMPARE(QString::fromStdString(sink.bound()), u"0.0.0.0:%1"_s.arg(port));
    // Both families must hold the same port number, not one port each: a peer knows a single port,
    // whichever family it sends by.
    QVERIFY(!portFree(AF_INET, port));
    QVERIFY(!portFree(AF_INET6, port));

    UdpPeer v4("127.0.0.1");
    UdpPeer v6("::1");
    QVERIFY(v4.sendTo(port, "<pc4> over IPv4", "127.0.0.1"));
    QVERIFY(v6.sendTo(port, "<pc6> over IPv6", "::1"));
    // Two lines from two sockets may come in one batch or in two and in either order, so the test
    // waits for the count and sorts before it compares.
    QVERIFY(sink.waitForLines(2));
    QStringList lines;
    for (const std::string &line : sink.lines())
        lines.append(lineText(line));
    lines.sort();
    QCOMPARE(lines, QStringList({ u"<pc4> over IPv4"_s, u"<pc6> over IPv6"_s }));
    // The IPv4 sender never shows in its ::ffff: form.
    QCOMPARE(sink.senders(),
        QStringList({ QString::fromStdString(v4.address()), u"[::1]:%1"_s.arg(v6.port()) }));

    // When stop() returns, both sockets must be closed already: the probes that follow run once,
    // without a retry.
    engine.stop();
    QVERIFY(portFree(AF_INET, port));
    QVERIFY(portFree(AF_INET6, port));
}

// The counterpart of the wildcard test: a specific IPv6 address must not open an IPv4 socket
// beside it. The probe runs while the engine is still bound, as it would prove nothing after a
// stop.
void Ipv6LoopbackTest::anIpv6AddressIsBoundAlone()
{
    OriginSink sink;
    ChatEngine engine(clock_.source(), systemHostName);
    engine.start({ "::1", "::1", "0" }, sink);
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);
    QCOMPARE(QString::fromStdString(sink.bound()), u"[::1]:%1"_s.arg(port));
    QVERIFY2(portFree(AF_INET, port), "an IPv4 socket holds the port");

    UdpPeer v6("::1");
    QVERIFY(v6.sendTo(port, "<pc6> to ::1 alone", "::1"));
    QVERIFY(sink.waitForLines(1));
    QCOMPARE(lineText(sink.lines().front()), u"<pc6> to ::1 alone"_s);
    QCOMPARE(sink.senders(), QStringList({ u"[::1]:%1"_s.arg(v6.port()) }));
}

void Ipv6LoopbackTest::anIpv4AddressIsBoundAlone()
{
    RecordingSink sink;
    ChatEngine engine(clock_.source(), systemHostName);
    engine.start({ "127.0.0.1", "127.0.0.1", "0" }, sink);
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);
    QCOMPARE(QString::fromStdString(sink.bound()), u"127.0.0.1:%1"_s.arg(port));
    QVERIFY2(portFree(AF_INET6, port), "an IPv6 socket holds the port");
}

void Ipv6LoopbackTest::linesGoToIpv6EntriesOnce()
{
    // The settings hold one port for all entries of the send address, so the two peers must share
    // a port number. The second takes the number that the system gave the first, which can fail if
    // another socket has it on ::1; hence the check of both.
    UdpPeer v4("127.0.0.1");
    UdpPeer v6("::1", v4.port());
    QVERIFY(v4.isValid() && v6.isValid());
    RecordingSink sink;
    ChatEngine engine(clock_.source(), [] { return std::string("pc7"); });
    engine.start({ "127.0.0.1", "127.0.0.1", "0" }, sink);
    QVERIFY(sink.waitForBound() != 0);
    // Until the lookup thread answers, lines carry the system's name.
    QTRY_COMPARE(lineText(engine.hostName()), u"pc7"_s);
    engine.setSettings(
        { "::1, 127.0.0.1, [::1] 0:0:0:0:0:0:0:1", "127.0.0.1", std::to_string(v4.port()) });

    // The list has four entries, but three of them are spellings of ::1. Compared as addresses and
    // not as text, they leave two destinations, ::1 and 127.0.0.1.
    const SendResult result = engine.send("both families");
    QCOMPARE(result.status, SendResult::Status::Sent);
    QCOMPARE(result.addressCount, std::size_t { 2 });
    QVERIFY(result.failures.empty());
    QCOMPARE(v6.receive().value_or("(nothing)"), QByteArray("<pc7> both families"));
    QCOMPARE(v4.receive().value_or("(nothing)"), QByteArray("<pc7> both families"));
    // A second copy would already be on its way over loopback, so a short wait for nothing is
    // enough to show that each peer got the line once.
    QVERIFY(!v6.receive(100).has_value());
    QVERIFY(!v4.receive(100).has_value());
}

void Ipv6LoopbackTest::privateLineToAnIpv6Sender()
{
    UdpPeer listener("::1");
    UdpPeer everyone("127.0.0.1");
    RecordingSink sink;
    ChatEngine engine(clock_.source(), [] { return std::string("pc7"); });
    engine.start({ "127.0.0.1", "127.0.0.1", "0" }, sink);
    QVERIFY(sink.waitForBound() != 0);
    QTRY_COMPARE(lineText(engine.hostName()), u"pc7"_s);
    // The send address stays IPv4 while the recipient is IPv6: the family of a private line
    // follows the address handed to send(), not the settings, which give only the port.
    engine.setSettings({ "127.0.0.1", "127.0.0.1", std::to_string(listener.port()) });

    // The sender's own port is not where it listens: the line goes to the settings' port.
    const SendResult result = engine.send("for you alone", PeerAddress::parse("::1", 40000));
    QCOMPARE(result.status, SendResult::Status::Sent);
    QCOMPARE(listener.receive().value_or("(nothing)"), QByteArray("<pc7> for you alone"));
    QVERIFY(!everyone.receive(100).has_value());
}

void Ipv6LoopbackTest::ipv6Failures_data()
{
    QTest::addColumn<QString>("sendAddress");
    QTest::addColumn<QString>("receiveAddress");
    QTest::addColumn<bool>("takePort");
    QTest::addColumn<int>("code");
    // The start of this text also picks the path in the test: a row whose text begins with Bind
    // expects a failure in the sink, the others a failed result from send().
    QTest::addColumn<QString>("text");

    QTest::newRow("entry with an unknown interface")
        << u"fe80::1%nosuch0"_s << u"127.0.0.1"_s << false << 11001
        << u"Not sent: Send Error #11001 (Host not found)"_s;
    QTest::newRow("entry with a port after the brackets")
        << u"[::1]:6540"_s << u"127.0.0.1"_s << false << 11001
        << u"Not sent: Send Error #11001 (Host not found)"_s;
    QTest::newRow("receive address not of this host")
        << u"127.0.0.1"_s << u"fd00::7"_s << false << 10049
        << u"Bind Error #10049 (Can't assign requested address)"_s;
    QTest::newRow("receive port taken on ::1") << u"127.0.0.1"_s << u"::1"_s << true << 10048
                                               << u"Bind Error #10048 (Address already in use)"_s;
}

void Ipv6LoopbackTest::ipv6Failures()
{
    QFETCH(QString, sendAddress);
    QFETCH(QString, receiveAddress);
    QFETCH(bool, takePort);
    QFETCH(int, code);
    QFETCH(QString, text);

    // The peer holds a port on ::1 in every row, but only a row with takePort gives that port to
    // the engine. The others bind port 0 and do not meet it.
    UdpPeer holder("::1");
    RecordingSink sink;
    ChatEngine engine(clock_.source(), [] { return std::string("pc7"); });
    engine.start({ sendAddress.toStdString(), receiveAddress.toStdString(),
                     takePort ? std::to_string(holder.port()) : "0" },
        sink);
    QVERIFY(sink.waitForBoundOrFailure());
    // A bind failure has no caller to return to, so it arrives through the sink. The Winsock
    // number is compared there as part of the text.
    if (text.startsWith(u"Bind"_s)) {
        QCOMPARE(sink.failures(), std::vector<std::string>({ text.toStdString() }));
        return;
    }
    // The entry is known to be unusable without a lookup, so the result is Failed at once and not
    // Waiting.
    const SendResult result = engine.send("nowhere");
    QCOMPARE(result.status, SendResult::Status::Failed);
    QCOMPARE(result.code, code);
    QCOMPARE(QString::fromStdString(result.reason()), text);
}

QTEST_GUILESS_MAIN(Ipv6LoopbackTest)
#include "Ipv6LoopbackTest.moc"
