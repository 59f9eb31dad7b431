/*
 * Tests a blocking UDP socket class that reports its failures as Winsock error numbers on a POSIX
 * system. Table-driven slots check the mapping from errno, the error texts and the conversion of
 * text to ports and addresses. The other slots open real sockets on loopback, mostly against a
 * Peer as the other end, and read LastError after each step, since a later operation replaces it.
 * The last test blocks a second thread in a receive and checks that WakeReceiver ends it.
 */
#include "BlockSocket.h"
#include "EngineTestSupport.h"

#include <QScopeGuard>
#include <QtTest>

#include <netdb.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <thread>

using namespace EngineTest;

// Slots ending in _data fill the table for the slot of the same name, which then runs once per
// row. A failed QCOMPARE or QVERIFY returns from the slot at once, so later steps may rely on
// earlier checks.
class BlockSocketTest : public QObject
{
    Q_OBJECT

private slots:
    void errnoMapping_data();
    void errnoMapping();
    void errorDescriptions_data();
    void errorDescriptions();
    void portResolution_data();
    void portResolution();
    void portFromServiceName();
    void addressResolution_data();
    void addressResolution();
    void hostNames();
    void receiveReportsSizeAndSender_data();
    void receiveReportsSizeAndSender();
    void bindErrors_data();
    void bindErrors();
    void broadcastNeedsPermission();
    void lastErrorFollowsEveryOperation();
    void wakeEndsBlockedReceive_data();
    void wakeEndsBlockedReceive();
};

// The left column uses the platform's errno constants, whose values differ between systems; the
// right column holds the fixed Winsock numbers that callers see.
void BlockSocketTest::errnoMapping_data()
{
    QTest::addColumn<int>("errnum");
    QTest::addColumn<int>("code");

    const auto row
        = [](const char *name, int errnum, int code) { QTest::newRow(name) << errnum << code; };
    row("EINTR", EINTR, 10004);
    row("EBADF", EBADF, 10009);
    row("EACCES", EACCES, 10013);
    row("EFAULT", EFAULT, 10014);
    row("EINVAL", EINVAL, 10022);
    row("EMFILE", EMFILE, 10024);
    row("EWOULDBLOCK", EWOULDBLOCK, 10035);
    // On Linux EAGAIN and EWOULDBLOCK are the same number, so a switch in the mapping could not
    // list both; the two rows hold whichever way they are defined.
    row("EAGAIN", EAGAIN, 10035);
    row("EINPROGRESS", EINPROGRESS, 10036);
    row("EALREADY", EALREADY, 10037);
    row("ENOTSOCK", ENOTSOCK, 10038);
    row("EDESTADDRREQ", EDESTADDRREQ, 10039);
    row("EMSGSIZE", EMSGSIZE, 10040);
    row("EPROTOTYPE", EPROTOTYPE, 10041);
    row("ENOPROTOOPT", ENOPROTOOPT, 10042);
    row("EPROTONOSUPPORT", EPROTONOSUPPORT, 10043);
    row("ESOCKTNOSUPPORT", ESOCKTNOSUPPORT, 10044);
    row("EOPNOTSUPP", EOPNOTSUPP, 10045);
    row("EPFNOSUPPORT", EPFNOSUPPORT, 10046);
    row("EAFNOSUPPORT", EAFNOSUPPORT, 10047);
    row("EADDRINUSE", EADDRINUSE, 10048);
    row("EADDRNOTAVAIL", EADDRNOTAVAIL, 10049);
    row("ENETDOWN", ENETDOWN, 10050);
    row("ENETUNREACH", ENETUNREACH, 10051);
    row("ENETRESET", ENETRESET, 10052);
    row("ECONNABORTED", ECONNABORTED, 10053);
    row("ECONNRESET", ECONNRESET, 10054);
    row("ENOBUFS", ENOBUFS, 10055);
    row("EISCONN", EISCONN, 10056);
    row("ENOTCONN", ENOTCONN, 10057);
    row("ESHUTDOWN", ESHUTDOWN, 10058);
    row("ETOOMANYREFS", ETOOMANYREFS, 10059);
    row("ETIMEDOUT", ETIMEDOUT, 10060);
    row("ECONNREFUSED", ECONNREFUSED, 10061);
    row("ELOOP", ELOOP, 10062);
    row("ENAMETOOLONG", ENAMETOOLONG, 10063);
    row("EHOSTDOWN", EHOSTDOWN, 10064);
    row("EHOSTUNREACH", EHOSTUNREACH, 10065);
    row("ENOTEMPTY", ENOTEMPTY, 10066);
    row("EUSERS", EUSERS, 10068);
    row("EDQUOT", EDQUOT, 10069);
    row("ESTALE", ESTALE, 10070);
    row("EREMOTE", EREMOTE, 10071);
    // Two errno values may share one code: EPERM joins EACCES at 10013, and ENOMEM in the next row
    // joins ENOBUFS at 10055.
    row("EPERM from a packet filter reads as permission denied", EPERM, 10013);
    row("ENOMEM reads as no buffer space", ENOMEM, 10055);
    // Numbers without a counterpart pass through unchanged, so a result below 10000 is a plain
    // errno value.
    row("unmapped ENOENT keeps its own number", ENOENT, ENOENT);
    row("unmapped ENOSYS keeps its own number", ENOSYS, ENOSYS);
    // LastError 0 means success, so a failure that left errno at 0 must not be mapped to 0; it
    // becomes -1.
    row("failure without a cause is still a failure", 0, -1);
}

void BlockSocketTest::errnoMapping()
{
    QFETCH(int, errnum);
    QFETCH(int, code);
    QCOMPARE(winsockErrorFromErrno(errnum), code);
}

// The texts are compared character by character, including odd capitals and the missing blank
// after a colon. The rows sit on both sides of each gap in the number range, where a lookup by
// range is easiest to get wrong.
void BlockSocketTest::errorDescriptions_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");

    const auto row = [](const char *name, int code, const char *description) {
        QTest::newRow(name) << code << QString::fromLatin1(description);
    };
    row("success", 0, "OK");
    row("first code", 10004, "Interrupted system call");
    row("datagram too long", 10040, "Message too long");
    row("capital S in Socket", 10041, "Protocol wrong type for Socket");
    row("address in use", 10048, "Address already in use");
    row("address not local", 10049, "Can't assign requested address");
    row("capital B in Buffer", 10055, "No Buffer space available");
    row("empty datagram", 10057, "Socket is not connected");
    row("no blank after the colon", 10059, "Too many references:can't splice");
    // 10067 has a text although no row of the errno table produces it.
    row("too many processes", 10067, "Too many processes");
    row("last of the errno block", 10071, "Too many levels of remote in path");
    row("gap after the errno block", 10072, "Not a Winsock error (10072)");
    row("gap before the system codes", 10090, "Not a Winsock error (10090)");
    row("network subsystem", 10091, "Network subsystem is unusable");
    row("not initialised", 10093, "Winsock not initialized");
    row("gap after not initialised", 10094, "Not a Winsock error (10094)");
    row("disconnect", 10101, "WSAEDISCON-10101");
    row("host not found", 11001, "Host not found");
    row("last code", 11004, "Valid name, no data record of requested type");
    row("after the last code", 11005, "Not a Winsock error (11005)");
    // An errno value that the mapping passed through unchanged is described this way, with its
    // number in the text.
    row("small number", 5, "Not a Winsock error (5)");
    row("negative number", -1, "Not a Winsock error (-1)");
    // The lowest integer has no positive counterpart in 32 bits, so formatting that negates the
    // number first would go wrong here.
    row("lowest integer", INT_MIN, "Not a Winsock error (-2147483648)");
}

void BlockSocketTest::errorDescriptions()
{
    QFETCH(int, code);
    QFETCH(QString, description);
    QCOMPARE(QString::fromStdString(TBlockSocket::GetErrorDesc(code)), description);
}

// Port 0 is the result for "0" and also for text that is no integer, so a separate column records
// whether the text was accepted.
void BlockSocketTest::portResolution_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("wholeInteger");
    QTest::addColumn<int>("port");

    const auto row = [](const char *name, QByteArray text, bool whole, int port) {
        QTest::newRow(name) << text << whole << port;
    };
    row("plain number", "6540", true, 6540);
    // Blanks are skipped in front of the number only; a blank at the end or after the sign, or a
    // tab in front, makes the text invalid.
    row("port with leading blanks", "  6540", true, 6540);
    row("trailing blank", "6540 ", false, 0);
    row("leading tab is not a blank", "\t6540", false, 0);
    row("blank after the sign", "+ 6540", false, 0);
    row("plus sign", "+6540", true, 6540);
    row("leading zeros", "0006540", true, 6540);
    row("letters", "abc", false, 0);
    row("empty text", "", false, 0);
    row("sign alone", "-", false, 0);
    row("zero", "0", true, 0);
    // Only the low 16 bits are kept: 70000 - 65536 = 4464. The range check applies to the 32-bit
    // integer, not to the port, so 2147483648 is refused while 70000 is not.
    row("above 16 bits keeps the low 16", "70000", true, 4464);
    row("minus one", "-1", true, 65535);
    row("largest 32-bit value", "2147483647", true, 65535);
    row("smallest 32-bit value", "-2147483648", true, 0);
    row("out of range", "2147483648", false, 0);
    row("out of range below", "-2147483649", false, 0);
    row("dollar hex", "$1F90", true, 8080);
    row("0x hex in lower case", "0x1f90", true, 8080);
    row("x hex", "x1F90", true, 8080);
    row("0X hex", "0X1F90", true, 8080);
    // The sign comes before the hex prefix. -$1 is -1, whose low 16 bits are all set, hence 65535.
    row("negative hex", "-$1", true, 65535);
    row("eight hex digits", "$FFFFFFFF", true, 65535);
    row("nine hex digits", "$123456789", false, 0);
    row("hex prefix alone", "0x", false, 0);
    row("dollar alone", "$", false, 0);
    row("hex digit out of range", "$1G", false, 0);
    // The length has to be given, or the QByteArray would end before the zero byte and the text
    // would be a valid 6540.
    row("zero byte after the digits", QByteArray("6540\0", 5), false, 0);
}

void BlockSocketTest::portResolution()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, wholeInteger);
    QFETCH(int, port);

    // Converted once so that the three functions get the same bytes, the embedded zero included.
    const std::string value = toStd(text);
    QCOMPARE(parseWholeInteger(value).has_value(), wholeInteger);
    QCOMPARE(int(portFromInteger(value)), port);
    QCOMPARE(int(ResolvePort(value)), port);
}

void BlockSocketTest::portFromServiceName()
{
    servent *entry = getservbyname("domain", "udp");
    if (!entry)
        QSKIP("this machine's services database has no udp entry for domain");
    // Read before ResolvePort is called, since a second services lookup may reuse the static
    // entry. The 16 bits are in network byte order and need ntohs.
    const int expected = ntohs(static_cast<std::uint16_t>(entry->s_port));
    QCOMPARE(int(ResolvePort("domain")), expected);
    // The integer parser alone does not know service names, so the same text that ResolvePort
    // finds gives 0 here.
    QCOMPARE(int(portFromInteger("domain")), 0);
}

void BlockSocketTest::addressResolution_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("numeric");

    // All bits set is also how inet_addr signals an error. The numeric column makes sure this text
    // is recognised as an address and does not merely end in the broadcast fallback.
    QTest::newRow("limited broadcast") << "255.255.255.255"
                                       << "255.255.255.255" << true;
    QTest::newRow("dotted loopback") << "127.0.0.1"
                                     << "127.0.0.1" << true;
    QTest::newRow("inet_addr short form") << "127.1"
                                          << "127.0.0.1" << true;
    QTest::newRow("host name") << "localhost"
                               << "127.0.0.1" << false;
    QTest::newRow("empty text broadcasts") << ""
                                           << "255.255.255.255" << false;
    // Names under .invalid are reserved never to exist, so the lookup fails on a normally set up
    // machine and the broadcast address is the result.
    QTest::newRow("name nobody knows broadcasts") << "no-such-host.invalid"
                                                  << "255.255.255.255" << false;
    QTest::newRow("zero byte after a dotted address broadcasts")
        << QString::fromLatin1("127.0.0.1\0x", 11) << "255.255.255.255" << false;
}

void BlockSocketTest::addressResolution()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(bool, numeric);

    in_addr resolved { ResolveAddress(text.toStdString()) };
    QCOMPARE(QString::fromLatin1(inet_ntoa(resolved)), address);
    QCOMPARE(numericAddress(text.toStdString()).has_value(), numeric);
}

void BlockSocketTest::hostNames()
{
    QCOMPARE(QByteArray::fromStdString(officialHostName("")), "127.0.0.1");
    QCOMPARE(QByteArray::fromStdString(officialHostName(std::string("ab\0cd", 5))), "127.0.0.1");
    QCOMPARE(QByteArray::fromStdString(officialHostName("localhost")), "localhost");

    // Zeroed and one byte larger than the space offered, so the name is terminated whatever its
    // length.
    char name[256] = {};
    QCOMPARE(gethostname(name, sizeof name - 1), 0);
    TUDPBlockSocket socket;
    QCOMPARE(QByteArray::fromStdString(socket.LocalName()),
        QByteArray::fromStdString(officialHostName(name)));
}

void BlockSocketTest::receiveReportsSizeAndSender_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("lastError");

    QTest::newRow("exactly the 255 bytes offered") << 255 << 255 << 0;
    QTest::newRow("one byte too long") << 256 << -1 << 10040;
    // 65507 is the most an IPv4 datagram can carry: 65535 less 20 bytes of IP header and 8 of UDP
    // header.
    QTest::newRow("largest datagram") << 65507 << -1 << 10040;
    // An empty datagram is a successful receive of 0 bytes, yet LastError becomes 10057, so
    // callers cannot take a non-zero LastError here as a negative result.
    QTest::newRow("empty datagram") << 0 << 0 << 10057;
}

void BlockSocketTest::receiveReportsSizeAndSender()
{
    QFETCH(int, size);
    QFETCH(int, result);
    QFETCH(int, lastError);

    TUDPBlockSocket socket;
    socket.CreateSocket();
    // Port 0 lets the system pick a free port; the number is then read back from the bound socket,
    // in network byte order.
    socket.Bind("127.0.0.1", "0");
    QCOMPARE(socket.LastError, 0);
    const std::uint16_t port = ntohs(socket.GetLocalSin().sin_port);

    QByteArray payload(size, '\0');
    // The letters repeat every 26 bytes, so byte 26 is a again. Shifted data would show up, and no
    // letter equals the 0x55 filler used below.
    for (int i = 0; i < size; ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    Peer sender;
    // Must succeed before the receive: RecvBuffer blocks, and without a datagram in the queue the
    // test would hang.
    QVERIFY(sender.sendTo(port, payload));

    char buffer[256];
    std::memset(buffer, 0x55, sizeof buffer);
    QCOMPARE(socket.RecvBuffer(buffer, 255), result);
    QCOMPARE(socket.LastError, lastError);
    // The full size is reported even when the data did not fit: for 256 bytes RecvBuffer gives -1,
    // but the datagram size is still 256. The sender's address is filled in for that case too.
    QCOMPARE(socket.LastDatagramSize(), std::size_t(size));
    QCOMPARE(QString::fromStdString(formatSocketAddress(socket.GetRemoteSin())),
        QString::fromStdString(sender.address()));
    // A datagram that is too long still leaves its first 255 bytes in the buffer; with size 0 two
    // empty arrays are compared.
    const int kept = std::min(size, 255);
    QCOMPARE(QByteArray(buffer, kept), payload.left(kept));
    QCOMPARE(buffer[255], char(0x55)); // never written past what was offered
}

void BlockSocketTest::bindErrors_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("portInUse");
    QTest::addColumn<int>("lastError");

    QTest::newRow("port already bound") << "127.0.0.1" << true << 10048;
    QTest::newRow("address that is not local") << "192.0.2.1" << false << 10049;
    QTest::newRow("free port") << "127.0.0.1" << false << 0;
}

void BlockSocketTest::bindErrors()
{
    QFETCH(QString, address);
    QFETCH(bool, portInUse);
    QFETCH(int, lastError);

    // Declared at function level so that it still exists when Bind is called; the port-in-use row
    // depends on it holding the port.
    Peer holder;
    const std::uint16_t port = portInUse ? holder.port() : freePort();
    TUDPBlockSocket socket;
    socket.CreateSocket();
    socket.Bind(address.toStdString(), std::to_string(port));
    QCOMPARE(socket.LastError, lastError);
    // The local address is compared for the successful bind alone; the other rows end with the
    // error code.
    if (lastError == 0)
        QCOMPARE(QString::fromStdString(formatSocketAddress(socket.GetLocalSin())),
            QStringLiteral("127.0.0.1:%1").arg(port));
}

void BlockSocketTest::broadcastNeedsPermission()
{
    Peer receiver;
    TUDPBlockSocket socket;
    socket.CreateSocket();
    socket.Connect("127.255.255.255", std::to_string(receiver.port()));
    QCOMPARE(socket.LastError, 10013);

    socket.EnableBroadcast(true);
    // A success has to set LastError back to 0; the 10013 from the refused Connect must not
    // linger.
    QCOMPARE(socket.LastError, 0);
    socket.Connect("127.255.255.255", std::to_string(receiver.port()));
    QCOMPARE(socket.LastError, 0);
}

void BlockSocketTest::lastErrorFollowsEveryOperation()
{
    Peer receiver;
    const std::string port = std::to_string(receiver.port());
    TUDPBlockSocket socket;

    socket.Connect("127.0.0.1", port);
    // No descriptor exists before CreateSocket, so the system call fails with EBADF, which maps to
    // 10009.
    QCOMPARE(socket.LastError, 10009);
    socket.SendString("x");
    QCOMPARE(socket.LastError, 10009);

    socket.CreateSocket();
    QCOMPARE(socket.LastError, 0);
    socket.SendString("x");
    QCOMPARE(socket.LastError, 10039); // not connected yet: no destination
    socket.Connect("127.0.0.1", port);
    QCOMPARE(socket.LastError, 0);
    socket.SendString("hello");
    QCOMPARE(socket.LastError, 0);
    // Waits for the text at the other end, so a send that reports 0 is also shown to have
    // delivered its bytes.
    QCOMPARE(receiver.receive().value_or("(nothing)"), QByteArray("hello"));

    // 70000 bytes exceed the 65507 that fit in one IPv4 datagram, so the send fails as a whole and
    // is not split.
    socket.SendString(std::string(70000, 'x'));
    QCOMPARE(socket.LastError, 10040);
    socket.CloseSocket();
    QCOMPARE(socket.Socket(), -1);
}

// wakeFirst decides whether the wake comes before the receive or while it blocks. The row with
// both flags false is the one that leaves the socket without a Bind.
void BlockSocketTest::wakeEndsBlockedReceive_data()
{
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("wakeFirst");

    QTest::newRow("bound, blocked in the receive") << true << false;
    QTest::newRow("never bound, blocked in the receive") << false << false;
    QTest::newRow("bound, woken before the receive") << true << true;
    QTest::newRow("woken before the bind") << false << true;
}

// The state letter of a thread of this process ('S' while it sleeps in a blocking call).
static char threadState(long tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    // The thread name stands in parentheses and may itself contain blanks or parentheses, so the
    // last ')' is the reliable mark. In "12 (a) b) S 1" the state is two characters after it.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
}

void BlockSocketTest::wakeEndsBlockedReceive()
{
    QFETCH(bool, bound);
    QFETCH(bool, wakeFirst);

    // Shared with the receiving thread, which outlives a failed test rather than crash it.
    struct Shared
    {
        TUDPBlockSocket socket;
        std::atomic<long> tid { 0 };
        std::atomic<bool> returned { false };
        // Starts at 1, which differs from the expected 0, so a result that was never stored cannot
        // pass. It need not be atomic, as it is read after the join.
        int result = 1;
    };
    auto shared = std::make_shared<Shared>();
    TUDPBlockSocket &socket = shared->socket;
    socket.CreateSocket();
    // No thread is receiving yet, so the wake has to be remembered by the socket until RecvBuffer
    // is called, and the Bind below must not lose it.
    if (wakeFirst)
        socket.WakeReceiver();
    if (bound || wakeFirst)
        socket.Bind("127.0.0.1", "0");
    QCOMPARE(socket.LastError, 0);

    std::atomic<long> &tid = shared->tid;
    std::atomic<bool> &returned = shared->returned;
    // The lambda holds its own shared_ptr copy, which keeps the socket and flags alive in the
    // thread after an early return of the test.
    std::thread receiver([shared] {
        // /proc lists threads by kernel thread id, which std::thread does not offer.
        shared->tid = syscall(SYS_gettid);
        char buffer[256] = {};
        shared->result = shared->socket.RecvBuffer(buffer, 255);
        shared->returned = true;
    });
    // Destroying a joinable std::thread terminates the process. The guard is declared after the
    // thread, so it runs first on an early return and detaches it; after a normal join it does
    // nothing.
    auto detachOnFailure = qScopeGuard([&receiver] {
        if (receiver.joinable())
            receiver.detach();
    });
    if (!wakeFirst) {
        // A tid of 0 means the thread has not stored its id yet. Waiting for the sleeping state
        // makes the wake arrive during the blocked receive rather than before it.
        QTRY_VERIFY(tid != 0 && threadState(tid) == 'S');
        QVERIFY(!returned);
        socket.WakeReceiver();
    }
    // A lost wake fails here after 5 s; going straight to join would block the test run for good.
    QTRY_VERIFY_WITH_TIMEOUT(returned, 5000);
    receiver.join();
    // A woken receive looks to the caller just like an empty datagram: result 0 with LastError
    // 10057. LastError is read after the join, so the receiving thread can no longer change it.
    QCOMPARE(shared->result, 0);
    QCOMPARE(socket.LastError, 10057);
}

// Sockets and threads need no display, so a main without a GUI is enough. The generated moc code
// is included below because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(BlockSocketTest)
#include "BlockSocketTest.moc"
