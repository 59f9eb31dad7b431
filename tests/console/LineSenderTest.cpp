#include "LineSender.h"
#include "OwnChatLines.h"
#include "UdpPeer.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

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
            QCOMPARE(*datagram, QByteArray::fromStdString(result.chatLine));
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
        if (status == SendResult::Status::TooLong)
            QVERIFY2(isTooLongReason(QString::fromStdString(result.reason()), text.size()),
                result.reason().c_str());
        // The peer's own datagram to itself comes alone.
        QVERIFY(peer.sendTo(peer.port(), "mark"));
        ReceivedDatagrams received(peer);
        QTRY_COMPARE(received.datagrams(), QList<QByteArray> { "mark"_ba });
    }

    // The settings send to 127.0.0.1 and 127.0.0.3; the line for one copy goes to 127.0.0.3
    // alone, at the settings' port, whatever port its address was given with.
    void lineForOneCopyGoesThereAlone()
    {
        UdpPeer everyone("127.0.0.1");
        QVERIFY(everyone.isValid());
        UdpPeer alone("127.0.0.3", everyone.port());
        QVERIFY(alone.isValid());
        LineSender sender(settingsFor("127.0.0.1, 127.0.0.3", everyone.port()));

        const SendResult result = sender.send("just you", PeerAddress::parse("127.0.0.3", 9));
        QCOMPARE(result.status, SendResult::Status::Sent);
        QCOMPARE(result.addressCount, std::size_t(1));
        ReceivedDatagrams received(alone);
        QTRY_COMPARE(received.texts(), QList<QByteArray> { "just you"_ba });
        QVERIFY(everyone.sendTo(everyone.port(), "mark"));
        QCOMPARE(everyone.receive().value_or("(nothing)"), "mark"_ba);
    }

    void lineForACopyOfAnotherFamilyRefused()
    {
        UdpPeer peer;
        QVERIFY(peer.isValid());
        LineSender sender(settingsFor("127.0.0.1", peer.port()));
        const SendResult result = sender.send("hi", PeerAddress::parse("fd00::7", 0));
        QCOMPARE(result.status, SendResult::Status::Failed);
        QCOMPARE(result.reason(),
            std::string("Not sent: Send Error #10047 (Address family not supported)"));
        QVERIFY(peer.sendTo(peer.port(), "mark"));
        QCOMPARE(peer.receive().value_or("(nothing)"), "mark"_ba);
    }

    void textWrittenInTheSettingsEncoding_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("UTF-8") << u"UTF-8"_s << "caf\xC3\xA9 \xD0\x98"_ba;
        QTest::newRow("windows-1252, a character it lacks as ?")
            << u"windows-1252"_s << "caf\xE9 ?"_ba;
        QTest::newRow("KOI8-R") << u"KOI8-R"_s << "caf? \xE9"_ba;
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

        QVERIFY(sender.send("caf\xC3\xA9 \xD0\x98").sent()); // "café И"
        const auto datagram = peer.receive();
        QVERIFY(datagram);
        QCOMPARE(ownLineText(*datagram), sent);
    }
};

QTEST_GUILESS_MAIN(LineSenderTest)
#include "LineSenderTest.moc"
