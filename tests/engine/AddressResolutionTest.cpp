#include "AddressResolution.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <string>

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
};

static std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

void AddressResolutionTest::portResolution_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("wholeInteger");
    QTest::addColumn<int>("port");

    const auto row = [](const char *name, QByteArray text, bool whole, int port) {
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
    row("negative hex", "-$1", true, 65535);
    row("eight hex digits", "$FFFFFFFF", true, 65535);
    row("nine hex digits", "$123456789", false, 0);
    row("hex prefix alone", "0x", false, 0);
    row("dollar alone", "$", false, 0);
    row("hex digit out of range", "$1G", false, 0);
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
    QCOMPARE(int(resolvePort(value)), port);
}

void AddressResolutionTest::portFromServiceName()
{
    servent *entry = getservbyname("domain", "udp");
    if (!entry)
        QSKIP("this machine's services database has no udp entry for domain");
    const int expected = ntohs(static_cast<std::uint16_t>(entry->s_port));
    QCOMPARE(int(resolvePort("domain")), expected);
    QCOMPARE(int(portFromInteger("domain")), 0);
}

void AddressResolutionTest::addressResolution_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("numeric");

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
    QTest::newRow("name nobody knows broadcasts") << "no-such-host.invalid"
                                                  << "255.255.255.255" << false;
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
    QCOMPARE(int(resolved.sin_family), AF_INET);
    QCOMPARE(QString::fromStdString(formatSocketAddress(resolved)), formatted);
}

void AddressResolutionTest::hostNames()
{
    QCOMPARE(QByteArray::fromStdString(officialHostName("")), "127.0.0.1");
    QCOMPARE(QByteArray::fromStdString(officialHostName(std::string("ab\0cd", 5))), "127.0.0.1");
    QCOMPARE(QByteArray::fromStdString(officialHostName("localhost")), "localhost");

    char name[256] = {};
    QCOMPARE(gethostname(name, sizeof name - 1), 0);
    QCOMPARE(QByteArray::fromStdString(localHostName()),
        QByteArray::fromStdString(officialHostName(name)));
}

QTEST_GUILESS_MAIN(AddressResolutionTest)
#include "AddressResolutionTest.moc"
