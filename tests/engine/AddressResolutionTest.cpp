/*
 * Checks how text becomes an IPv4 port, address, socket address or host name. The plain table
 * tests call the resolving functions in the test process itself, so some of their rows depend on
 * what this machine can resolve. The host lookup test instead forks a child that enters its own
 * namespaces, covers the system's name files with ones the test wrote, answers a single query and
 * reports through a pipe. The parent gathers that report until end of file or a time limit, reaps
 * the child, and then compares, fails or skips according to what came back.
 */
#include "AddressResolution.h"

#include "BuildSpeed.h"

#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

// QTest finds the slots through the meta-object and calls a slot once for each row that the slot
// of the same name plus "_data" has put in its table.
class AddressResolutionTest : public QObject
{
    Q_OBJECT

private slots:
    void portResolution_data();
    void portResolution();
    void portFromServiceName();
    void addressResolution_data();
    void addressResolution();
    void socketAddress_data();
    void socketAddress();
    void hostNames();
    void systemHostNameIsGethostname();
    void hostLookupInOwnNamespaces_data();
    void hostLookupInOwnNamespaces();
};

// Tells the child which function to call. Address and OfficialName use the argument that comes
// with the query; LocalName and SystemName ignore it, so their rows leave it empty.
enum class HostQuery { Address, OfficialName, LocalName, SystemName };
Q_DECLARE_METATYPE(HostQuery)

namespace {

std::string answerTo(HostQuery query, const std::string &argument)
{
    switch (query) {
    case HostQuery::Address: {
        // The value is not swapped here although inet_ntoa reads network byte order, so
        // resolveAddress has to deliver it in that order. Returning a std::string copies the text
        // out of inet_ntoa's static buffer.
        in_addr address { resolveAddress(argument) };
        return inet_ntoa(address);
    }
    case HostQuery::OfficialName:
        return officialHostName(argument);
    case HostQuery::LocalName:
        return localHostName();
    case HostQuery::SystemName:
        return systemHostName();
    }
    return {};
}

// A pipe may take only part of the text, so each pass goes on at the first byte not yet accepted.
// An interrupted call is repeated, and any other error ends with false. Empty text succeeds
// without a write.
bool writeAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Child side: namespaces of its own (user, mount, host name), the test's hosts file and a
// name-service setup that asks the hosts file alone, so no name server is ever asked. Writes
// "=" and the answer, or "!" and what could not be set up.
[[noreturn]] void answerInOwnNamespaces(int out, const std::string &hostsFile,
    const std::string &nsswitchFile, const std::string &systemName, HostQuery query,
    const std::string &argument)
{
    // The leading "!" makes the parent skip the test instead of failing it. The child ends with
    // _exit because exit would run the handlers and flush the buffers it inherited from the parent
    // a second time.
    const auto fail = [out](const char *what) {
        writeAll(out, std::string("!") + what + ": " + std::strerror(errno));
        ::_exit(3);
    };
    // The new user namespace gives an ordinary process the rights to mount and to set the host
    // name inside the other two, so this has to precede every step below. It works only in a
    // process with a single thread, which a freshly forked child is.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWUTS) != 0)
        fail("unshare");
    // Stops mount propagation for the whole tree first, so that the bind mounts below cannot
    // spread to the namespace the test itself runs in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("private mounts");
    // The bind mount hides the machine's file from this child alone and vanishes with its
    // namespace; the real file is not changed.
    if (::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        fail("hosts file");
    if (::mount(nsswitchFile.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
        fail("nsswitch.conf");
    // This changes the name in the child's own namespace only. The size is passed along, so an
    // empty systemName sets a name of length zero, which the rows without any own name rely on.
    if (::sethostname(systemName.data(), systemName.size()) != 0)
        fail("sethostname");
    // The "=" keeps an answer apart from a setup failure even if the answer is empty or itself
    // begins with "!".
    writeAll(out, "=" + answerTo(query, argument));
    ::_exit(0);
}

// The child's report: "=answer" or "!reason"; nothing when it did not finish in time.
std::optional<std::string> runInOwnNamespaces(const QTemporaryDir &dir, const QByteArray &hosts,
    const QByteArray &systemName, HostQuery query, const std::string &argument)
{
    const QString hostsPath = dir.filePath(QStringLiteral("hosts"));
    const QString nsswitchPath = dir.filePath(QStringLiteral("nsswitch.conf"));
    QFile hostsFile(hostsPath);
    QFile nsswitchFile(nsswitchPath);
    if (!hostsFile.open(QIODevice::WriteOnly) || hostsFile.write(hosts) != hosts.size()
        || !nsswitchFile.open(QIODevice::WriteOnly) || nsswitchFile.write("hosts: files\n") < 0)
        return "!cannot write the files";
    // QFile buffers what is written. Closing both files before the fork puts their full content in
    // place for the child's mounts.
    hostsFile.close();
    nsswitchFile.close();

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return "!pipe";
    // These conversions happen before the fork, so the child finds finished byte strings and needs
    // no Qt calls for them.
    const std::string hostsNative = QFile::encodeName(hostsPath).toStdString();
    const std::string nsswitchNative = QFile::encodeName(nsswitchPath).toStdString();
    const std::string name = systemName.toStdString();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // This call does not return, so the child never reaches the parent's reading loop below.
        answerInOwnNamespaces(pipeEnds[1], hostsNative, nsswitchNative, name, query, argument);
    }
    ::close(pipeEnds[1]);
    // The parent has given up its write end by now, whether or not the fork worked. If it kept
    // that end open, the read below would never see end of file after the child exits.
    if (child < 0) {
        ::close(pipeEnds[0]);
        return "!fork";
    }

    std::string report;
    bool finished = false;
    QElapsedTimer timer;
    timer.start();
    // The limit is 10 seconds times the build factor. Each poll waits at most 100 ms, so the limit
    // is checked regularly even when the child writes nothing.
    while (!finished && timer.elapsed() < 10000 * zindrel::test::slowBuildFactor()) {
        pollfd waiting { pipeEnds[0], POLLIN, 0 };
        const int ready = ::poll(&waiting, 1, 100);
        // A real poll error leaves the loop with finished still false and is then treated like a
        // timeout: the child is killed and there is no report.
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that the child has ended and its write end is closed, so the report is
        // complete. A read error also ends the loop, with the bytes gathered up to then.
        if (n <= 0)
            finished = true;
        else
            report.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    // A child that is still running would make the waitpid below block, so it has to be killed
    // first.
    if (!finished)
        ::kill(child, SIGKILL);
    int status = 0;
    // Reaps the child on both paths, so no zombie is left behind. The exit status is not looked
    // at, because the first character of the report already tells how it went.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!finished)
        return std::nullopt;
    return report;
}

} // namespace

// Takes the length from the array and not from a terminator, so a zero byte inside the text
// reaches the function under test.
static std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

// The port column is 0 both for the text "0" and for text that is no number. The wholeInteger
// column is what tells the two apart.
void AddressResolutionTest::portResolution_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("wholeInteger");
    QTest::addColumn<int>("port");

    const auto row = [](const char *name, const QByteArray &text, bool whole, int port) {
        QTest::newRow(name) << text << whole << port;
    };
    row("plain number", "6540", true, 6540);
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
    // 70000 - 65536 = 4464, the part that fits in 16 bits.
    row("above 16 bits keeps the low 16", "70000", true, 4464);
    // As a 32-bit value, -1 has every bit set, so its low 16 bits are 65535. The largest 32-bit
    // value, 0x7FFFFFFF, ends in the same 16 bits, while the smallest, 0x80000000, ends in zeros.
    row("minus one", "-1", true, 65535);
    row("largest 32-bit value", "2147483647", true, 65535);
    row("smallest 32-bit value", "-2147483648", true, 0);
    row("out of range", "2147483648", false, 0);
    row("out of range below", "-2147483649", false, 0);
    // 0x1F90 is 4096 + 3840 + 144 = 8080.
    row("dollar hex", "$1F90", true, 8080);
    row("0x hex in lower case", "0x1f90", true, 8080);
    row("x hex", "x1F90", true, 8080);
    row("0X hex", "0X1F90", true, 8080);
    row("negative hex", "-$1", true, 65535);
    // Eight hex digits fill the 32 bits exactly and are accepted as a bit pattern, although the
    // same value written in decimal would be out of range. A ninth significant digit no longer
    // fits.
    row("eight hex digits", "$FFFFFFFF", true, 65535);
    row("nine hex digits", "$123456789", false, 0);
    row("hex prefix alone", "0x", false, 0);
    row("dollar alone", "$", false, 0);
    row("hex digit out of range", "$1G", false, 0);
    // The length of 5 includes the zero byte. A parser that stopped there, as C string functions
    // do, would wrongly accept 6540.
    row("zero byte after the digits", QByteArray("6540\0", 5), false, 0);
}

void AddressResolutionTest::portResolution()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, wholeInteger);
    QFETCH(int, port);

    const std::string value = bytes(text);
    QCOMPARE(parseWholeInteger(value).has_value(), wholeInteger);
    QCOMPARE(int(portFromInteger(value)), port);
    // resolvePort also knows service names, so rows such as "abc" give 0 only as long as the
    // services database has no entry of that name.
    QCOMPARE(int(resolvePort(value)), port);
}

void AddressResolutionTest::portFromServiceName()
{
    servent *entry = getservbyname("domain", "udp");
    if (!entry)
        QSKIP("this machine's services database has no udp entry for domain");
    // The services database keeps the port in network byte order, so it is swapped before the
    // comparison with resolvePort's host order value.
    const int expected = ntohs(static_cast<std::uint16_t>(entry->s_port));
    QCOMPARE(int(resolvePort("domain")), expected);
    // The integer-only path must not ask the services database, so the same name gives 0 here.
    QCOMPARE(int(portFromInteger("domain")), 0);
}

void AddressResolutionTest::addressResolution_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("numeric");

    // This address has the same bits as inet_addr's failure value, so the result of that call
    // alone cannot tell success from failure. The numeric column demands that it still counts as a
    // valid address.
    QTest::newRow("limited broadcast") << "255.255.255.255"
                                       << "255.255.255.255" << true;
    QTest::newRow("dotted loopback") << "127.0.0.1"
                                     << "127.0.0.1" << true;
    // In the two-part form the last number fills the remaining three bytes, so 127.1 means
    // 127.0.0.1.
    QTest::newRow("inet_addr short form") << "127.1"
                                          << "127.0.0.1" << true;
    QTest::newRow("host name") << "localhost"
                               << "127.0.0.1" << false;
    QTest::newRow("empty text broadcasts") << ""
                                           << "255.255.255.255" << false;
    QTest::newRow("name nobody knows broadcasts") << "no-such-host.invalid"
                                                  << "255.255.255.255" << false;
    // The 11 characters are the nine of the address, a zero byte and an "x". Read as a C string it
    // would pass for 127.0.0.1.
    QTest::newRow("zero byte after a dotted address broadcasts")
        << QString::fromLatin1("127.0.0.1\0x", 11) << "255.255.255.255" << false;
}

void AddressResolutionTest::addressResolution()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(bool, numeric);

    in_addr resolved { resolveAddress(text.toStdString()) };
    QCOMPARE(QString::fromLatin1(inet_ntoa(resolved)), address);
    QCOMPARE(numericAddress(text.toStdString()).has_value(), numeric);
}

void AddressResolutionTest::socketAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("formatted");

    QTest::newRow("dotted address and number") << "127.0.0.1"
                                               << "6540"
                                               << "127.0.0.1:6540";
    QTest::newRow("short form and a port above 16 bits") << "127.1"
                                                         << "70000"
                                                         << "127.0.0.1:4464";
    QTest::newRow("host name and hex port") << "localhost"
                                            << "$1F90"
                                            << "127.0.0.1:8080";
    QTest::newRow("any address, port of the system's choice") << "0.0.0.0"
                                                              << "0"
                                                              << "0.0.0.0:0";
    // Address and port fall back independently of each other: the first to the broadcast address,
    // the second to 0.
    QTest::newRow("nothing that resolves") << ""
                                           << "abc"
                                           << "255.255.255.255:0";
}

void AddressResolutionTest::socketAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, formatted);

    const sockaddr_in resolved = resolveSocketAddress(address.toStdString(), port.toStdString());
    // The formatted text shows only address and port, so the family needs a check of its own.
    QCOMPARE(int(resolved.sin_family), AF_INET);
    QCOMPARE(QString::fromStdString(formatSocketAddress(resolved)), formatted);
}

void AddressResolutionTest::hostNames()
{
    QCOMPARE(QByteArray::fromStdString(officialHostName("")), "127.0.0.1");
    QCOMPARE(QByteArray::fromStdString(officialHostName(std::string("ab\0cd", 5))), "127.0.0.1");
    QCOMPARE(QByteArray::fromStdString(officialHostName("localhost")), "localhost");

    // The resolver's name for the computer, or the computer's own when the resolver has none.
    char name[256] = {};
    // The buffer is zeroed and its last byte is withheld from the call, so the name is terminated
    // even if it is cut short.
    QCOMPARE(gethostname(name, sizeof name - 1), 0);
    const std::string official = officialHostName(name);
    const std::string expected = official == "127.0.0.1" && name[0] ? std::string(name) : official;
    QCOMPARE(QByteArray::fromStdString(localHostName()), QByteArray::fromStdString(expected));
}

void AddressResolutionTest::systemHostNameIsGethostname()
{
    char name[256] = {};
    QCOMPARE(gethostname(name, sizeof name - 1), 0);
    QCOMPARE(QByteArray::fromStdString(systemHostName()),
        name[0] ? QByteArray(name) : QByteArray("127.0.0.1"));
}

void AddressResolutionTest::hostLookupInOwnNamespaces_data()
{
    QTest::addColumn<QByteArray>("hosts"); // the hosts file
    QTest::addColumn<QByteArray>("systemName"); // the host name the system holds
    QTest::addColumn<HostQuery>("query");
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("answer");

    const QByteArray local = "127.0.0.1 localhost\n";
    QByteArray manyAddresses = local;
    for (int i = 0; i < 300; ++i)
        manyAddresses += "10.9." + QByteArray::number(i / 200) + "." + QByteArray::number(i % 200)
            + " many.test\n";

    QTest::newRow("first address in the hosts file's order, not sorted")
        << local + "192.0.2.1 multi.test\n127.0.0.2 multi.test\n"
        << QByteArray("zpc") << HostQuery::Address << QByteArray("multi.test")
        << QByteArray("192.0.2.1");
    QTest::newRow("loopback first stays first")
        << local + "127.0.0.2 multi.test\n192.0.2.1 multi.test\n"
        << QByteArray("zpc") << HostQuery::Address << QByteArray("multi.test")
        << QByteArray("127.0.0.2");
    QTest::newRow("host entry larger than the first buffer")
        << manyAddresses << QByteArray("zpc") << HostQuery::Address << QByteArray("many.test")
        << QByteArray("10.9.0.0");
    QTest::newRow("name nobody knows broadcasts")
        << local << QByteArray("zpc") << HostQuery::Address << QByteArray("nowhere.test")
        << QByteArray("255.255.255.255");
    // In a hosts file the first name after the address is the official one and the names that
    // follow are aliases.
    QTest::newRow("official name of an alias")
        << local + "127.0.0.2 canonical.test alias.test\n"
        << QByteArray("zpc") << HostQuery::OfficialName << QByteArray("alias.test")
        << QByteArray("canonical.test");
    QTest::newRow("official name of a name nobody knows")
        << local << QByteArray("zpc") << HostQuery::OfficialName << QByteArray("nowhere.test")
        << QByteArray("127.0.0.1");
    QTest::newRow("own name the resolver knows")
        << local + "127.0.0.2 zpc.lan.test zpc\n"
        << QByteArray("zpc") << HostQuery::LocalName << QByteArray() << QByteArray("zpc.lan.test");
    QTest::newRow("own name the resolver does not know")
        << local << QByteArray("zpc") << HostQuery::LocalName << QByteArray() << QByteArray("zpc");
    QTest::newRow("system name is gethostname's, as it is")
        << local + "127.0.0.2 zpc.lan.test zpc\n"
        << QByteArray("zpc") << HostQuery::SystemName << QByteArray() << QByteArray("zpc");
    QTest::newRow("no own name at all")
        << local << QByteArray() << HostQuery::LocalName << QByteArray() << QByteArray("127.0.0.1");
    QTest::newRow("no system name at all") << local << QByteArray() << HostQuery::SystemName
                                           << QByteArray() << QByteArray("127.0.0.1");
}

// In a child process with namespaces of its own, so the hosts file and the host name are the
// test's and no name server is asked.
void AddressResolutionTest::hostLookupInOwnNamespaces()
{
    QFETCH(QByteArray, hosts);
    QFETCH(QByteArray, systemName);
    QFETCH(HostQuery, query);
    QFETCH(QByteArray, argument);
    QFETCH(QByteArray, answer);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto report = runInOwnNamespaces(dir, hosts, systemName, query, bytes(argument));
    QVERIFY2(report.has_value(), "the lookup did not finish within 10 s");
    // A setup step that this machine does not permit says nothing about the lookup, so it skips
    // the row. Only a report that begins with "=" goes on to the comparison.
    if (report->starts_with('!'))
        QSKIP(qPrintable(QStringLiteral("no namespaces of our own here (%1)")
                             .arg(QString::fromStdString(report->substr(1)))));
    QCOMPARE(QByteArray::fromStdString(report->substr(1)), answer);
}

QTEST_GUILESS_MAIN(AddressResolutionTest)
#include "AddressResolutionTest.moc"
