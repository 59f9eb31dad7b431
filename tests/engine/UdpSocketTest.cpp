/*
 * Exercises a UDP socket wrapper against real peers on the loopback interface, comparing results,
 * bytes and the last error number, which uses Winsock's numbering. Methods ending in _data fill
 * the tables that Qt Test feeds, row by row, to the method of the same name. Each test method
 * creates its own socket, so no state passes from one row to the next. Single and batched receives
 * go through the same size limits, and the last test wakes a receive that runs in a second thread.
 */
#include "UdpSocket.h"

#include "AddressResolution.h"
#include "BuildSpeed.h"
#include "SocketQueue.h"
#include "UdpPeer.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <arpa/inet.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

class UdpSocketTest : public QObject
{
    Q_OBJECT

private slots:
    void receiveReportsSizeAndSender_data();
    void receiveReportsSizeAndSender();
    void bindErrors_data();
    void bindErrors();
    void receiveManyTakesWhatWaits_data();
    void receiveManyTakesWhatWaits();
    void receiveBufferSizeIsAskedFor();
    void broadcastNeedsPermission();
    void lastErrorFollowsEveryOperation();
    void wakeEndsBlockedReceive_data();
    void wakeEndsBlockedReceive();
};

void UdpSocketTest::receiveReportsSizeAndSender_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("lastError");

    // The receiver offers 255 bytes, so 255 is the last size that fits and 256 the first that is
    // cut.
    QTest::newRow("exactly the 255 bytes offered") << 255 << 255 << 0;
    QTest::newRow("one byte too long") << 256 << -1 << 10040;
    // 65507 is the most a UDP datagram can carry over IPv4: 65535 less 20 bytes of IP header and 8
    // of UDP header.
    QTest::newRow("largest datagram") << 65507 << -1 << 10040;
    // An empty datagram returns 0, not -1, yet sets an error; callers must look at both values to
    // tell the cases apart.
    QTest::newRow("empty datagram") << 0 << 0 << 10057;
}

void UdpSocketTest::receiveReportsSizeAndSender()
{
    QFETCH(int, size);
    QFETCH(int, result);
    QFETCH(int, lastError);

    UdpSocket socket;
    socket.open();
    // Port 0 lets the system choose a free port, which is then read back from the local address.
    socket.bindTo("127.0.0.1", "0");
    QCOMPARE(socket.lastError(), 0);
    const std::uint16_t port = PeerAddress::from(socket.localAddress()).port;

    // The letters a to z repeat through the payload, so bytes that are shifted or lost show up in
    // the comparison.
    QByteArray payload(size, '\0');
    for (int i = 0; i < size; ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    UdpPeer sender;
    QVERIFY(sender.sendTo(port, payload));

    char buffer[256];
    // The buffer is one byte longer than the size offered. 0x55 is a capital U, which the
    // lower-case payload cannot contain, so an overwritten last byte is noticed.
    std::memset(buffer, 0x55, sizeof buffer);
    QCOMPARE(socket.receive(buffer, 255), result);
    QCOMPARE(socket.lastError(), lastError);
    // The full size is reported even when the datagram was cut: 65507 for the largest row,
    // although 255 bytes were kept.
    QCOMPARE(socket.lastDatagramSize(), std::size_t(size));
    QCOMPARE(QString::fromStdString(formatSocketAddress(socket.remoteAddress())),
        QString::fromStdString(sender.address()));
    // Even when the result is -1 the leading bytes must have been delivered: a size of 256 keeps
    // 255.
    const int kept = std::min(size, 255);
    QCOMPARE(QByteArray(buffer, kept), payload.left(kept));
    QCOMPARE(buffer[255], char(0x55)); // never written past what was offered
}

void UdpSocketTest::bindErrors_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("lastError");

    // Every row binds the port that a peer holds on 127.0.0.1.
    QTest::newRow("port already bound") << "127.0.0.1" << 10048;
    // This address comes from a range reserved for documentation, so no interface should hold it.
    // The address error is expected although the port is taken as well.
    QTest::newRow("address that is not local") << "192.0.2.1" << 10049;
    // Linux treats the whole 127 network as local, and a port held on one of its addresses stays
    // free on the others.
    QTest::newRow("same port on another loopback address") << "127.0.0.2" << 0;
}

void UdpSocketTest::bindErrors()
{
    QFETCH(QString, address);
    QFETCH(int, lastError);

    // Must outlive the bind below, since it is this peer that keeps the port occupied.
    UdpPeer holder;
    QVERIFY(holder.isValid());
    UdpSocket socket;
    socket.open();
    socket.bindTo(address.toStdString(), std::to_string(holder.port()));
    QCOMPARE(socket.lastError(), lastError);
    if (lastError == 0)
        QCOMPARE(QString::fromStdString(formatSocketAddress(socket.localAddress())),
            QStringLiteral("%1:%2").arg(address).arg(holder.port()));
}

void UdpSocketTest::receiveManyTakesWhatWaits_data()
{
    QTest::addColumn<QList<int>>("sizes"); // of the datagrams that wait
    QTest::addColumn<int>("count"); // the most that one call may take

    QTest::newRow("three lines") << QList<int> { 5, 17, 3 } << 8;
    // Mixes datagrams that fit, are cut and are empty in one batch, so an error that spilled over
    // to a neighbour would be seen.
    QTest::newRow("sizes at the limits") << QList<int> { 255, 256, 65507, 0, 1 } << 8;
    // Five wait and a call takes three, so the calls must return 3 and then 2.
    QTest::newRow("more waiting than one call takes") << QList<int> { 4, 5, 6, 7, 8 } << 3;
}

void UdpSocketTest::receiveManyTakesWhatWaits()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, count);

    UdpSocket socket;
    socket.open();
    socket.bindTo("127.0.0.1", "0");
    QCOMPARE(socket.lastError(), 0);
    const std::uint16_t port = PeerAddress::from(socket.localAddress()).port;

    UdpPeer sender;
    QList<QByteArray> payloads;
    long long queued = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        QByteArray payload(sizes[i], '\0');
        // Each payload starts one letter later than the one before (a, b, c and so on), which
        // reveals datagrams delivered in the wrong order.
        for (int k = 0; k < sizes[i]; ++k)
            payload[k] = static_cast<char>('a' + (i + k) % 26);
        // The cost in the socket's queue is summed per payload, because the wait below compares
        // that sum with what is queued.
        const long long bytes = queuedBytesFor(payload);
        QVERIFY(bytes > 0);
        queued += bytes;
        QVERIFY(sender.sendTo(port, payload));
        payloads.append(payload);
    }
    // All of them wait in the socket before the first call.
    QTRY_COMPARE(queuedBytes(socket.descriptor()), queued);

    // Slots lie 256 bytes apart but only 255 are offered, which leaves one guard byte at the end
    // of each slot.
    constexpr std::size_t stride = 256;
    int taken = 0;
    while (taken < sizes.size()) {
        // Fresh buffers for each call, so bytes left by an earlier round cannot pass for received
        // ones.
        std::vector<char> buffers(stride * std::size_t(count), char(0x55));
        std::vector<UdpSocket::Datagram> datagrams(static_cast<std::size_t>(count));
        const int n = socket.receiveMany(buffers.data(), stride, 255, datagrams.data(), count);
        // The call as a whole succeeds even when single datagrams were cut or empty; those errors
        // are in the entries. A plain receive() reports them as the last error instead.
        QCOMPARE(socket.lastError(), 0);
        // The expected count is at least 1 inside the loop, so a call that returns 0 ends the test
        // here rather than looping forever.
        QCOMPARE(n, std::min(count, int(sizes.size()) - taken));
        for (int i = 0; i < n; ++i) {
            const QByteArray &payload = payloads[taken + i];
            const UdpSocket::Datagram &datagram = datagrams[std::size_t(i)];
            const char *buffer = buffers.data() + std::size_t(i) * stride;
            QCOMPARE(datagram.size, std::size_t(payload.size()));
            QCOMPARE(
                datagram.error, payload.isEmpty() ? 10057 : (payload.size() > 255 ? 10040 : 0));
            QCOMPARE(QString::fromStdString(formatSocketAddress(datagram.sender)),
                QString::fromStdString(sender.address()));
            const int kept = std::min<int>(int(payload.size()), 255);
            QCOMPARE(QByteArray(buffer, kept), payload.left(kept));
            QCOMPARE(buffer[255], char(0x55)); // never written past what was offered
        }
        taken += n;
    }
}

void UdpSocketTest::receiveBufferSizeIsAskedFor()
{
    QFile rmemMax(QStringLiteral("/proc/sys/net/core/rmem_max"));
    if (!rmemMax.open(QIODevice::ReadOnly))
        QSKIP("net.core.rmem_max cannot be read");
    const int cap = rmemMax.readAll().trimmed().toInt();
    // Makes sure that the first size asked for below lies under the cap.
    QVERIFY(cap > 4096);

    UdpSocket socket;
    socket.open();
    // Linux cuts the size to the cap and then doubles it for its own bookkeeping. With a cap of
    // 212992 the three sizes read back as 8192, 425984 and 425984, and the cut is not an error.
    for (const int asked : { 4096, cap, 2 * cap }) {
        socket.setReceiveBufferSize(asked);
        QCOMPARE(socket.lastError(), 0);
        QCOMPARE(socket.receiveBufferSize(), 2 * std::min(asked, cap));
    }
}

void UdpSocketTest::broadcastNeedsPermission()
{
    UdpPeer receiver;
    UdpSocket socket;
    socket.open();
    // Connecting a UDP socket sends nothing, so the missing permission is already reported by the
    // connect.
    socket.connectTo("127.255.255.255", std::to_string(receiver.port()));
    QCOMPARE(socket.lastError(), 10013);

    socket.setBroadcast(true);
    QCOMPARE(socket.lastError(), 0);
    // The same socket is used again: the refused connect must not have spoiled it.
    socket.connectTo("127.255.255.255", std::to_string(receiver.port()));
    QCOMPARE(socket.lastError(), 0);
}

void UdpSocketTest::lastErrorFollowsEveryOperation()
{
    UdpPeer receiver;
    const std::string port = std::to_string(receiver.port());
    UdpSocket socket;

    // The socket has not been opened yet, so both operations must report a bad descriptor.
    socket.connectTo("127.0.0.1", port);
    QCOMPARE(socket.lastError(), 10009);
    socket.send("x");
    QCOMPARE(socket.lastError(), 10009);

    // A successful operation resets the last error to 0, here as after the connect and the send
    // below.
    socket.open();
    QCOMPARE(socket.lastError(), 0);
    socket.send("x");
    QCOMPARE(socket.lastError(), 10039); // not connected yet: no destination
    socket.connectTo("127.0.0.1", port);
    QCOMPARE(socket.lastError(), 0);
    socket.send("hello");
    QCOMPARE(socket.lastError(), 0);
    // Error 0 alone would not prove delivery, so the peer has to receive the bytes too.
    QCOMPARE(receiver.receive().value_or("(nothing)"), QByteArray("hello"));

    // 70000 bytes exceed the 65507 that one datagram can carry, so the send reports the same code
    // as a receive that was cut.
    socket.send(std::string(70000, 'x'));
    QCOMPARE(socket.lastError(), 10040);
    socket.close();
    QCOMPARE(socket.descriptor(), -1);
}

void UdpSocketTest::wakeEndsBlockedReceive_data()
{
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("wakeFirst");
    QTest::addColumn<bool>("many"); // receiveMany() rather than receive()

    QTest::newRow("bound, blocked in the receive") << true << false << false;
    QTest::newRow("never bound, blocked in the receive") << false << false << false;
    QTest::newRow("bound, woken before the receive") << true << true << false;
    QTest::newRow("woken before the bind") << false << true << false;
    QTest::newRow("bound, blocked in a receive of many") << true << false << true;
    QTest::newRow("never bound, blocked in a receive of many") << false << false << true;
    QTest::newRow("bound, woken before a receive of many") << true << true << true;
}

// The state letter of a thread of this process ('S' while it sleeps in a blocking call).
static char threadState(long tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    // The thread's name stands in parentheses and may itself contain a closing one, so the last is
    // taken. In "12 (a) b) S 1" the state letter follows two places after it.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
}

void UdpSocketTest::wakeEndsBlockedReceive()
{
    QFETCH(bool, bound);
    QFETCH(bool, wakeFirst);
    QFETCH(bool, many);

    // Shared with the receiving thread, which outlives a failed test rather than crash it.
    struct Shared
    {
        UdpSocket socket;
        // Stays 0 until the thread has started and stored its own id.
        std::atomic<long> tid { 0 };
        std::atomic<bool> returned { false };
        int result = 1;
        UdpSocket::Datagram datagram;
    };
    auto shared = std::make_shared<Shared>();
    UdpSocket &socket = shared->socket;
    socket.open();
    // Here the wake-up comes before the receiving thread exists, so the socket has to remember it
    // until the receive is called.
    if (wakeFirst)
        socket.wakeReceiver();
    if (bound || wakeFirst)
        socket.bindTo("127.0.0.1", "0");
    QCOMPARE(socket.lastError(), 0);

    std::atomic<long> &tid = shared->tid;
    std::atomic<bool> &returned = shared->returned;
    // The lambda holds its own copy of the shared pointer, which keeps the socket alive if the
    // test returns early and detaches the thread.
    std::thread receiver([shared, many] {
        // The directories under /proc/self/task are named by kernel thread ids, which std::thread
        // does not give.
        shared->tid = syscall(SYS_gettid);
        char buffer[256] = {};
        shared->result = many ? shared->socket.receiveMany(buffer, 256, 255, &shared->datagram, 1)
                              : shared->socket.receive(buffer, 255);
        // Set last, so whoever sees true also sees the finished result and datagram.
        shared->returned = true;
    });
    // A failed check returns from the method, and destroying a joinable std::thread would
    // terminate the program. After a join the guard does nothing.
    auto detachOnFailure = qScopeGuard([&receiver] {
        if (receiver.joinable())
            receiver.detach();
    });
    // Waits until the thread sleeps, so that the wake-up meets a receive that is really blocked.
    // An unreadable state is '?', which simply prolongs the wait.
    if (!wakeFirst) {
        QTRY_VERIFY(tid != 0 && threadState(tid) == 'S');
        QVERIFY(!returned);
        socket.wakeReceiver();
    }
    QTRY_VERIFY_WITH_TIMEOUT(returned, 5000 * zindrel::test::slowBuildFactor());
    receiver.join();
    if (many) {
        // The wake-up looks like one empty datagram.
        QCOMPARE(shared->result, 1);
        QCOMPARE(shared->datagram.size, std::size_t(0));
        QCOMPARE(shared->datagram.error, 10057);
        QCOMPARE(socket.lastError(), 0);
    } else {
        // A plain receive shows the wake-up as it shows an empty datagram: result 0 with error
        // 10057.
        QCOMPARE(shared->result, 0);
        QCOMPARE(socket.lastError(), 10057);
    }
}

QTEST_GUILESS_MAIN(UdpSocketTest)
#include "UdpSocketTest.moc"
