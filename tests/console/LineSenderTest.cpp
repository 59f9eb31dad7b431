/*
 * Sends lines through LineSender to UdpPeer sockets on loopback, and compares the datagrams that
 * arrive with what SendResult says about them. A peer comes first in each test, because the
 * sender's settings are built from the port that peer got. The cases cover lists of addresses, the
 * order of lines, lines refused before anything is sent, and the encoding of the text on the wire.
 */
#include "LineSender.h"
#include "OwnChatLines.h"
#include "UdpPeer.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Fills in just the address list and the port, which the settings hold as text; the other settings
// keep their defaults.
NetworkSettings settingsFor(const std::string &sendAddress, std::uint16_t port)
{
    NetworkSettings settings;
    settings.sendAddress = sendAddress;
    settings.port = std::to_string(port);
    return settings;
}

} // namespace

// The console's --send: one line, sent as the chat engine sends it, from a socket that binds no
// receive port, to loopback peers that hold the port.
class LineSenderTest : public QObject
{
    Q_OBJECT

private slots:
    void lineGoesToEveryAddressOfTheList()
    {
        UdpPeer first("127.0.0.1");
        QVERIFY(first.isValid());
        // The settings have one port for the whole list, so the second peer takes the first one's
        // port number on another loopback address.
        UdpPeer second("127.0.0.3", first.port());
        QVERIFY(second.isValid());
        LineSender sender(settingsFor("127.0.0.1, 127.0.0.3", first.port()));

        const SendResult result = sender.send("hello");
        QCOMPARE(result.status, SendResult::Status::Sent);
        QCOMPARE(result.addressCount, std::size_t(2));
        QVERIFY(result.failures.empty());
        QCOMPARE(result.reason(), std::string());
        QVERIFY2(ownHostNames().contains(QByteArray::fromStdString(result.hostName)),
            result.hostName.c_str());
        for (UdpPeer *peer : { &first, &second }) {
            const auto datagram = peer->receive();
            QVERIFY(datagram);
            QCOMPARE(ownLineText(*datagram), "hello"_ba);
            // chatLine is the datagram byte for byte, with whatever surrounds the typed text;
            // ownLineText() above picks out the text alone.
            QCOMPARE(*datagram, QByteArray::fromStdString(result.chatLine));
        }
    }

    // The same rule as the engine's: an IPv6 entry with or without brackets is an address, the
    // same address twice gets the line once, and an entry written as IPv6 that is none fails
    // alone.
    void lineGoesToIpv6AndIpv4Entries()
    {
        UdpPeer v4("127.0.0.1");
        UdpPeer v6("::1", v4.port());
        if (!v6.isValid())
            QSKIP("this host has no IPv6 loopback address");
        QVERIFY(v4.isValid());
        // Four entries make three addresses: "[::1]" and "::1" are the same one, and the entry
        // that cannot be resolved still counts.
        LineSender sender(settingsFor("[::1] 127.0.0.1 ::1 fe80::1%nosuch0", v4.port()));

        const SendResult result = sender.send("both");
        // One failed entry does not change the status: the line went to the others, and reason()
        // names only the entry that failed.
        QCOMPARE(result.status, SendResult::Status::Sent);
        QCOMPARE(result.addressCount, std::size_t(3));
        QCOMPARE(
            result.reason(), "Not sent to fe80::1%nosuch0: Send Error #11001 (Host not found)");
        for (UdpPeer *peer : { &v6, &v4 }) {
            const auto datagram = peer->receive();
            QVERIFY(datagram);
            QCOMPARE(*datagram, QByteArray::fromStdString(result.chatLine));
            // Waits 100 ms for a second datagram that must not come, which shows that the address
            // listed twice got the line once.
            QVERIFY(!peer->receive(100));
        }
    }

    void linesOfOneSenderGoInOrder()
    {
        UdpPeer peer;
        QVERIFY(peer.isValid());
        LineSender sender(settingsFor("127.0.0.1", peer.port()));
        QVERIFY(sender.send("one").sent());
        QVERIFY(sender.send("two").sent());
        ReceivedDatagrams received(peer);
        // Datagrams arrive in their own time, so the comparison is repeated until both are there
        // or the time is up.
        QTRY_COMPARE(received.texts(), (QList<QByteArray> { "one"_ba, "two"_ba }));
    }

    void refusedLineSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<SendResult::Status>("status");
        QTest::newRow("empty line") << QByteArray() << SendResult::Status::Empty;
        QTest::newRow("line too long") << QByteArray(300, 'x') << SendResult::Status::TooLong;
    }

    void refusedLineSendsNothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(SendResult::Status, status);
        UdpPeer peer;
        QVERIFY(peer.isValid());
        LineSender sender(settingsFor("127.0.0.1", peer.port()));

        const SendResult result = sender.send(text.toStdString());
        QCOMPARE(result.status, status);
        // The reason is checked against the length of the refused text, 300 bytes in this table.
        if (status == SendResult::Status::TooLong)
            QVERIFY2(isTooLongReason(QString::fromStdString(result.reason()), text.size()),
                result.reason().c_str());
        // The peer's own datagram to itself comes alone.
        QVERIFY(peer.sendTo(peer.port(), "mark"));
        // The mark is sent after the refused line and to the same socket. A datagram from that
        // line would stand before it in the list, so its absence is shown without waiting out a
        // timeout.
        ReceivedDatagrams received(peer);
        QTRY_COMPARE(received.datagrams(), QList<QByteArray> { "mark"_ba });
    }

    void textWrittenInTheSettingsEncoding_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("UTF-8") << u"UTF-8"_s << "caf\xC3\xA9 \xD0\x98"_ba;
        // This page has é as E9 but no И, which becomes a single "?" although it is two bytes in
        // UTF-8.
        QTest::newRow("windows-1252, a character it lacks as ?")
            << u"windows-1252"_s << "caf\xE9 ?"_ba;
        // The reverse of the row above: KOI8-R lacks é, and its E9 is И.
        QTest::newRow("KOI8-R") << u"KOI8-R"_s << "caf? \xE9"_ba;
        // An unknown name is no error: the line is still sent, as UTF-8.
        QTest::newRow("a name not known sends UTF-8") << u"klingon"_s << "caf\xC3\xA9 \xD0\x98"_ba;
    }

    void textWrittenInTheSettingsEncoding()
    {
        QFETCH(QString, encoding);
        QFETCH(QByteArray, sent);
        UdpPeer peer;
        QVERIFY(peer.isValid());
        NetworkSettings settings = settingsFor("127.0.0.1", peer.port());
        settings.textEncoding = encoding.toStdString();
        LineSender sender(settings);

        // The text handed to send() is UTF-8 in each row; the setting changes only the bytes that
        // go out.
        QVERIFY(sender.send("caf\xC3\xA9 \xD0\x98").sent()); // "café И"
        const auto datagram = peer.receive();
        QVERIFY(datagram);
        QCOMPARE(ownLineText(*datagram), sent);
    }
};

QTEST_GUILESS_MAIN(LineSenderTest)
#include "LineSenderTest.moc"
