/*
 * Checks how deliveryOf sorts a datagram into LineDelivery::ToThisHost or LineDelivery::Shared
 * from the addresses it was sent to. The IPv4 table pairs the destination with the receiving
 * address, while the IPv6 table has the destination alone. Addresses stand in the tables as text,
 * and the test slots turn them into binary form with inet_pton before calling the overload for
 * that family.
 */
#include "DatagramDelivery.h"

#include <QTest>

#include <arpa/inet.h>

// Lets LineDelivery be stored in a QVariant, which the table columns and QFETCH rely on. It has to
// stand at global scope, ahead of those uses.
Q_DECLARE_METATYPE(LineDelivery)

class DatagramDeliveryTest : public QObject
{
    Q_OBJECT

private slots:
    void privateOnlyWhenSentToThisHostAlone_data();
    void privateOnlyWhenSentToThisHostAlone();
    void ipv6PrivateOnlyWhenSentToOneAddress_data();
    void ipv6PrivateOnlyWhenSentToOneAddress();
};

void DatagramDeliveryTest::privateOnlyWhenSentToThisHostAlone_data()
{
    // As IP_PKTINFO tells them: the header's destination, and the address of this computer that
    // the datagram came in for.
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("receivingAddress");
    QTest::addColumn<LineDelivery>("delivery");

    const LineDelivery shared = LineDelivery::Shared;
    const LineDelivery toThisHost = LineDelivery::ToThisHost;
    // The plain private case: both addresses are equal and the destination is an ordinary one.
    QTest::newRow("to this host's address") << "192.0.2.2"
                                            << "192.0.2.2" << toThisHost;
    QTest::newRow("to another address of this host") << "10.77.0.9"
                                                     << "10.77.0.9" << toThisHost;
    QTest::newRow("just above loopback") << "128.0.0.1"
                                         << "128.0.0.1" << toThisHost;
    QTest::newRow("just below loopback") << "126.255.255.254"
                                         << "126.255.255.254" << toThisHost;
    QTest::newRow("highest address below the groups") << "223.255.255.254"
                                                      << "223.255.255.254" << toThisHost;
    QTest::newRow("limited broadcast") << "255.255.255.255"
                                       << "192.0.2.2" << shared;
    QTest::newRow("directed broadcast of a /24") << "192.0.2.255"
                                                 << "192.0.2.2" << shared;
    QTest::newRow("directed broadcast of a /16") << "10.77.255.255"
                                                 << "10.77.0.9" << shared;
    QTest::newRow("multicast group") << "239.255.77.1"
                                     << "192.0.2.2" << shared;
    QTest::newRow("lowest group") << "224.0.0.1"
                                  << "192.0.2.2" << shared;
    // Both addresses match, yet the result is shared: equality alone is not enough, and loopback
    // has to be ruled out separately.
    QTest::newRow("loopback 127.0.0.1") << "127.0.0.1"
                                        << "127.0.0.1" << shared;
    QTest::newRow("loopback 127.0.0.2") << "127.0.0.2"
                                        << "127.0.0.2" << shared;
    QTest::newRow("loopback broadcast") << "127.255.255.255"
                                        << "127.0.0.1" << shared;
    QTest::newRow("destination not told") << "0.0.0.0"
                                          << "0.0.0.0" << shared;
    QTest::newRow("receiving address not told") << "192.0.2.2"
                                                << "0.0.0.0" << shared;
    // Should the system ever report a broadcast or a group as the address it came in for.
    QTest::newRow("limited broadcast told as its own receiving address")
        << "255.255.255.255"
        << "255.255.255.255" << shared;
    // Equality cannot rule this one out, so the group range itself has to be recognised.
    QTest::newRow("group told as its own receiving address") << "239.255.77.1"
                                                             << "239.255.77.1" << shared;
}

void DatagramDeliveryTest::privateOnlyWhenSentToThisHostAlone()
{
    QFETCH(QString, destination);
    QFETCH(QString, receivingAddress);
    QFETCH(LineDelivery, delivery);

    // Gives the address in network byte order, as inet_pton stores it. A bad table entry ends the
    // run through qFatal, since QCOMPARE returns without a value and cannot be used in a lambda
    // that returns one.
    const auto address = [](const QString &text) {
        in_addr bytes {};
        if (inet_pton(AF_INET, text.toLatin1().constData(), &bytes) != 1)
            qFatal("not an address in the table: %s", qPrintable(text));
        return bytes.s_addr;
    };
    // Both arguments have the same type, so the compiler would not notice if they were swapped:
    // destination first, then receiving address.
    QCOMPARE(deliveryOf(address(destination), address(receivingAddress)), delivery);
}

// IPv6 has no broadcast, so there is no counterpart to the directed broadcast rows, and the kind
// of destination address decides.
void DatagramDeliveryTest::ipv6PrivateOnlyWhenSentToOneAddress_data()
{
    // As IPV6_PKTINFO tells it: the header's destination.
    QTest::addColumn<QString>("destination");
    QTest::addColumn<LineDelivery>("delivery");

    const LineDelivery shared = LineDelivery::Shared;
    const LineDelivery toThisHost = LineDelivery::ToThisHost;
    QTest::newRow("unique local address") << "fd77::3" << toThisHost;
    QTest::newRow("global address") << "2001:db8::7" << toThisHost;
    QTest::newRow("link-local address") << "fe80::77:3" << toThisHost;
    QTest::newRow("all nodes of the link") << "ff02::1" << shared;
    // The digit after "ff1" is the scope, 2 for link and 5 for site; neither changes the result,
    // as anything starting with ff is multicast.
    QTest::newRow("group of one's own, link scope") << "ff12::6540" << shared;
    QTest::newRow("group of one's own, site scope") << "ff15::6540" << shared;
    QTest::newRow("site-scope group") << "ff05::6475" << shared;
    QTest::newRow("loopback") << "::1" << shared;
    QTest::newRow("destination not told") << "::" << shared;
    QTest::newRow("IPv4-mapped") << "::ffff:192.0.2.2" << shared;
}

void DatagramDeliveryTest::ipv6PrivateOnlyWhenSentToOneAddress()
{
    QFETCH(QString, destination);
    QFETCH(LineDelivery, delivery);

    in6_addr bytes {};
    // A malformed table entry fails the row here and returns before deliveryOf sees the zeroed
    // address.
    QCOMPARE(inet_pton(AF_INET6, destination.toLatin1().constData(), &bytes), 1);
    QCOMPARE(deliveryOf(bytes), delivery);
}

QTEST_GUILESS_MAIN(DatagramDeliveryTest)
#include "DatagramDeliveryTest.moc"
