// The address of a copy of either family: the numeric forms it reads, and how it writes them
// beside a line, the interface of a scoped address by name while it exists and by number
// otherwise.

#include "PeerAddress.h"

#include <QTest>

#include <net/if.h>

#include <string>

using namespace Qt::StringLiterals;

// Lets the enum be a column of test data, which addColumn() and QFETCH handle by its metatype.
Q_DECLARE_METATYPE(PeerAddress::Family)

class PeerAddressTest : public QObject
{
    Q_OBJECT

private slots:
    void parseAndText_data();
    void parseAndText();
    void needsInterface_data();
    void needsInterface();
};

// A row with family None stands for input that is refused. Its text is not compared, but its scope
// id is, and must be 0.
void PeerAddressTest::parseAndText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<PeerAddress::Family>("family");
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("scopeId");

    using F = PeerAddress::Family;
    // The loopback interface is there in every namespace, with index 1.
    QTest::newRow("IPv4") << u"10.0.0.7"_s << F::V4 << u"10.0.0.7:6540"_s << 0u;
    QTest::newRow("IPv6") << u"fd00::7"_s << F::V6 << u"[fd00::7]:6540"_s << 0u;
    QTest::newRow("IPv6 in brackets") << u"[fd00::7]"_s << F::V6 << u"[fd00::7]:6540"_s << 0u;
    // The text is the shortened lower-case form whatever was typed, so one address shows in one
    // way beside its lines.
    QTest::newRow("IPv6 written long, in capitals")
        << u"FD00:0:0:0:0:0:0:7"_s << F::V6 << u"[fd00::7]:6540"_s << 0u;
    QTest::newRow("loopback") << u"::1"_s << F::V6 << u"[::1]:6540"_s << 0u;
    QTest::newRow("link-local, interface by name")
        << u"fe80::1%lo"_s << F::V6 << u"[fe80::1%lo]:6540"_s << 1u;
    // The zone may be typed as a number, but is written by name while the interface exists: %1
    // comes back as %lo.
    QTest::newRow("link-local, interface by number")
        << u"fe80::1%1"_s << F::V6 << u"[fe80::1%lo]:6540"_s << 1u;
    QTest::newRow("link-local in brackets")
        << u"[fe80::1%lo]"_s << F::V6 << u"[fe80::1%lo]:6540"_s << 1u;
    // A number needs no interface to exist, so it is kept and written as it is. An unknown name
    // has no number to keep, and a row further down refuses it.
    QTest::newRow("interface number that no interface has")
        << u"fe80::1%4000000"_s << F::V6 << u"[fe80::1%4000000]:6540"_s << 4000000u;
    QTest::newRow("group of the link") << u"ff02::1"_s << F::V6 << u"[ff02::1]:6540"_s << 0u;
    // A mapped address becomes plain IPv4 on reading, so the same computer does not appear under
    // two families.
    QTest::newRow("v4-mapped is IPv4") << u"::ffff:10.0.0.7"_s << F::V4 << u"10.0.0.7:6540"_s << 0u;
    QTest::newRow("v4-mapped in brackets")
        << u"[::ffff:192.168.1.2]"_s << F::V4 << u"192.168.1.2:6540"_s << 0u;
    QTest::newRow("unknown interface name") << u"fe80::1%nosuch0"_s << F::None << u""_s << 0u;
    QTest::newRow("empty zone") << u"fe80::1%"_s << F::None << u""_s << 0u;
    // A scope id of 0 means that no interface was given, so a written zone of zero is refused and
    // not read as an address without a zone.
    QTest::newRow("zone number zero") << u"fe80::1%0"_s << F::None << u""_s << 0u;
    QTest::newRow("port after the brackets") << u"[fd00::7]:6540"_s << F::None << u""_s << 0u;
    QTest::newRow("two double colons") << u"fd00::7::8"_s << F::None << u""_s << 0u;
    QTest::newRow("bracket not closed") << u"[fd00::7"_s << F::None << u""_s << 0u;
    QTest::newRow("host name") << u"pc-b"_s << F::None << u""_s << 0u;
    QTest::newRow("IPv4 with a port") << u"10.0.0.7:6540"_s << F::None << u""_s << 0u;
}

void PeerAddressTest::parseAndText()
{
    QFETCH(QString, input);
    QFETCH(PeerAddress::Family, family);
    QFETCH(QString, text);
    QFETCH(uint, scopeId);

    const PeerAddress address = PeerAddress::parse(input.toStdString(), 6540);
    QCOMPARE(address.family, family);
    QCOMPARE(address.scopeId, scopeId);
    if (family == PeerAddress::Family::None)
        return;
    QCOMPARE(QString::fromStdString(address.text()), text);
    // What is written reads back as the same address.
    const std::string host = address.hostText();
    QCOMPARE(PeerAddress::parse(host, 6540), address);
    // The second round trip goes through the form that the system calls use: what is sent to and
    // what is received from must agree on the same address.
    sockaddr_storage socketAddress {};
    socklen_t length = 0;
    QVERIFY(address.toSocketAddress(socketAddress, length));
    QCOMPARE(PeerAddress::from(socketAddress), address);
}

void PeerAddressTest::needsInterface_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("needs");

    QTest::newRow("IPv4 group") << u"239.255.77.1"_s << false;
    QTest::newRow("unique local") << u"fd00::7"_s << false;
    QTest::newRow("loopback") << u"::1"_s << false;
    QTest::newRow("link-local without interface") << u"fe80::1"_s << true;
    QTest::newRow("link-local with interface") << u"fe80::1%lo"_s << false;
    // The prefix fe80::/10 fixes only the first ten bits, so link-local runs from fe80 to febf.
    // The next row, fec0, is the first value beyond it.
    QTest::newRow("link-local, upper end of fe80::/10") << u"febf::1"_s << true;
    QTest::newRow("site-local is no longer link-local") << u"fec0::1"_s << false;
    QTest::newRow("all nodes of the link") << u"ff02::1"_s << true;
    // In ff12 the last digit is the scope, 2 for the link, and the 1 before it marks a group that
    // is not a well-known one. Scope 5, the site, needs an interface just the same.
    QTest::newRow("group of one's own, link scope") << u"ff12::6540"_s << true;
    QTest::newRow("group of one's own, site scope") << u"ff15::6540"_s << true;
    QTest::newRow("site-scope group") << u"ff05::6540"_s << true;
    QTest::newRow("group with its interface") << u"ff15::6540%lo"_s << false;
}

void PeerAddressTest::needsInterface()
{
    QFETCH(QString, input);
    QFETCH(bool, needs);
    const PeerAddress address = PeerAddress::parse(input.toStdString(), 6540);
    // Checked first, so that a row expecting false cannot pass merely because its input was not
    // read as an address.
    QVERIFY(address.family != PeerAddress::Family::None);
    QCOMPARE(address.needsInterface(), needs);
}

QTEST_GUILESS_MAIN(PeerAddressTest)
#include "PeerAddressTest.moc"
