/*
 * Drives a ChatSession against real UDP sockets on loopback addresses, with a settings file
 * written for each case. The session gets the path of the file, start() reads and binds, and the
 * outcome comes back through signals in the event loop, which is why the spies are made before
 * start(). Two cases name a host instead of an address and put a GatedLookup in front of its
 * lookup: until the gate opens, sent lines wait in the session, and they then leave through
 * sendWaiting() or come back from stop().
 */
#include "ChatSession.h"

#include "BuildSpeed.h"
#include "GatedLookup.h"
#include "SettingsFile.h"
#include "UdpPeer.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>

#include <memory>
#include <string>

namespace {

std::string portText(quint16 port)
{
    return std::to_string(port);
}

} // namespace

class ChatSessionTest : public QObject
{
    Q_OBJECT

private slots:
    // Nothing is read or bound before start(): the window can be built first.
    void startBindsWhatTheFileSays()
    {
        SettingsFile file;
        // Port 0 lets the system pick a free port, so a run does not collide with whatever else is
        // bound on the machine.
        QVERIFY(file.write(NetworkSettings { "127.0.0.1", "127.0.0.1", "0" }));
        ChatSession session(file.nativePath());
        QSignalSpy listening(&session, &ChatSession::listening);
        QCOMPARE(session.engine().boundPort(), 0);
        // A file changed before the start is what the start reads.
        QVERIFY(file.write(NetworkSettings { "127.0.0.1", "127.0.0.3", "0" }));

        session.start();
        QVERIFY(listening.wait(zindrel::test::defaultWaitMs));
        const QString address = listening.first().first().toString();
        // The port behind the colon was picked by the system, so the fixed address is all that can
        // be compared here.
        QVERIFY2(address.startsWith(QStringLiteral("127.0.0.3:")), qPrintable(address));
        QCOMPARE(session.listeningAddress(), address);
        // receivePort() is the port as the settings have it, still "0", not the one that was
        // bound.
        QCOMPARE(session.receivePort(), std::string("0"));
    }

    // A line sent to the session's own port comes back with where it came from.
    void aLineSentComesBackWithItsOrigin()
    {
        SettingsFile file;
        QVERIFY(file.write(NetworkSettings { "127.0.0.1", "127.0.0.1", "0" }));
        ChatSession session(file.nativePath());
        QSignalSpy listening(&session, &ChatSession::listening);
        QSignalSpy received(&session, &ChatSession::linesReceived);
        session.start();
        QVERIFY(listening.wait(zindrel::test::defaultWaitMs));
        NetworkSettings settings = session.settings();
        // Port 0 can be bound but not sent to. The port really bound goes into the settings, so
        // the line is sent to the session's own socket.
        settings.port = portText(session.engine().boundPort());
        session.setSettings(settings);

        const SendResult result = session.send(QStringLiteral("gr\u00fc\u00df dich"));
        QCOMPARE(result.status, SendResult::Status::Sent);
        QVERIFY(received.wait(zindrel::test::defaultWaitMs));
        const auto batch = received.first().first().value<LineBatch>();
        QCOMPARE(batch.lines.size(), std::size_t(1));
        // The batch holds the bytes as they came: ü is C3 BC and ß is C3 9F in UTF-8. The space
        // behind \x9f also ends the escape; a d directly after it would be read as one more hex
        // digit.
        QCOMPARE(QByteArray::fromStdString(batch.lines[0]),
            "<" + QByteArray::fromStdString(result.hostName) + "> gr\xc3\xbc\xc3\x9f dich");
        // v4Address() is in network byte order, so the host-order constant has to be converted.
        QCOMPARE(batch.originOf(0).sender.v4Address(), htonl(INADDR_LOOPBACK));
        QVERIFY(batch.originOf(0).isKnown());
    }

    // The port in use is told by its code, whatever the words.
    void aPortInUseIsToldByItsCode()
    {
        // Holds the port for the whole case; it has to be bound before the session starts, or the
        // session's own bind would succeed.
        UdpPeer holder;
        QVERIFY(holder.isValid());
        SettingsFile file;
        QVERIFY(file.write(NetworkSettings { "127.0.0.1", "127.0.0.1", portText(holder.port()) }));
        ChatSession session(file.nativePath());
        QSignalSpy failed(&session, &ChatSession::receiverFailed);
        session.start();
        QVERIFY(failed.wait(zindrel::test::defaultWaitMs));
        QCOMPARE(failed.first().at(0).toInt(), 10048);
        QCOMPARE(failed.first().at(1).toString(),
            QStringLiteral("Bind Error #10048 (Address already in use)"));
        QVERIFY(session.listeningAddress().isEmpty());
    }

    // Lines behind a name whose lookup has not answered leave in order once it answers, each
    // with the one copy it was for, if any; those still waiting at the stop come back unsent, so
    // that nothing is lost without a word.
    void waitingLinesLeaveInOrderOrComeBackAtTheStop()
    {
        UdpPeer listener;
        QVERIFY(listener.isValid());
        // Same port number as the listener, at another loopback address: a line for one copy goes
        // to the port of the settings, so this peer has to listen there too.
        UdpPeer one("127.0.0.2", listener.port());
        QVERIFY(one.isValid());
        SettingsFile file;
        QVERIFY(
            file.write(NetworkSettings { "pc-lisa.test", "127.0.0.1", portText(listener.port()) }));
        GatedLookup lookup("127.0.0.1");
        // Locals go in reverse order: the session first, then this guard, then the lookup. The
        // gate is thus opened before the lookup is destroyed, also when a failed check returns
        // early.
        const auto releaseLookup = qScopeGuard([&lookup] { lookup.release(); });
        EngineLookups lookups;
        lookups.address = addressLookupThrough(lookup);
        auto session = std::make_unique<ChatSession>(
            file.nativePath(), TimeSource::system(), std::move(lookups));
        QSignalSpy ready(session.get(), &ChatSession::waitingLinesReady);
        session->start();

        // The source port of a line heard from there, not where that copy listens.
        const PeerAddress heardFrom = PeerAddress::v4(htonl(0x7f000002), 40001);
        QCOMPARE(session->send(QStringLiteral("first")).status, SendResult::Status::Waiting);
        QCOMPARE(
            session->send(QStringLiteral("to one"), heardFrom).status, SendResult::Status::Waiting);
        QCOMPARE(session->send(QStringLiteral("second")).status, SendResult::Status::Waiting);
        QCOMPARE(session->waitingLines(), std::size_t(3));
        QCOMPARE(session->awaitedNames(), std::vector<std::string> { "pc-lisa.test" });
        // The wait of 100 ms covers both peers: once it has passed, a look without waiting is
        // enough for the second one.
        QVERIFY(!listener.receive(100));
        QVERIFY(!one.receive(0));

        lookup.release();
        QVERIFY(ready.wait(zindrel::test::defaultWaitMs));
        // The signal just tells that the lines can go; sending them is left to the receiver of the
        // signal. The results come in the order of the send() calls, whichever peer each line was
        // for.
        const std::vector<WaitedLine> sent = session->sendWaiting();
        QCOMPARE(sent.size(), std::size_t(3));
        QCOMPARE(QByteArray::fromStdString(sent[0].result.text), "first");
        QCOMPARE(QByteArray::fromStdString(sent[1].result.text), "to one");
        QCOMPARE(QByteArray::fromStdString(sent[2].result.text), "second");
        QVERIFY(!sent[0].onlyTo.isKnown());
        QCOMPARE(sent[1].onlyTo, heardFrom);
        QVERIFY(!sent[2].onlyTo.isKnown());
        // The listener gets "second" right after "first", so the line for the one copy did not
        // reach it in between. Comparing the end leaves the host name out, and a missing datagram
        // becomes an empty array that fails the check.
        QVERIFY(listener.receive().value_or(QByteArray()).endsWith("> first"));
        QVERIFY(listener.receive().value_or(QByteArray()).endsWith("> second"));
        QVERIFY(one.receive().value_or(QByteArray()).endsWith("> to one"));
    }

    void theStopHandsBackTheLinesThatStillWait()
    {
        SettingsFile file;
        QVERIFY(file.write(NetworkSettings { "pc-lisa.test", "127.0.0.1", "0" }));
        GatedLookup lookup("127.0.0.1");
        const auto releaseLookup = qScopeGuard([&lookup] { lookup.release(); });
        EngineLookups lookups;
        lookups.address = addressLookupThrough(lookup);
        ChatSession session(file.nativePath(), TimeSource::system(), std::move(lookups));
        session.start();
        QCOMPARE(session.send(QStringLiteral("first")).status, SendResult::Status::Waiting);
        QCOMPARE(session.send(QStringLiteral("second")).status, SendResult::Status::Waiting);

        // The gate is still closed here, so stop() has to return without the lookup's answer.
        const std::vector<SendResult> unsent = session.stop();
        QCOMPARE(unsent.size(), std::size_t(2));
        QCOMPARE(QByteArray::fromStdString(unsent[0].text), "first");
        QCOMPARE(QByteArray::fromStdString(unsent[1].text), "second");
        QVERIFY(!unsent[0].sent());
        QVERIFY(session.isStopped());
        // The lines were handed back by the first stop; a second one is allowed and has none left
        // to give.
        QVERIFY(session.stop().empty());
        // A stopped session sends nothing.
        QCOMPARE(session.send(QStringLiteral("late")).status, SendResult::Status::Failed);
    }
};

QTEST_GUILESS_MAIN(ChatSessionTest)
#include "ChatSessionTest.moc"
