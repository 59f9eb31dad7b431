/*
 * Runs ChatEngine over real UDP sockets on the loopback network and checks what it sends, receives
 * and reports. An engine is built from a clock and a host name lookup, then started with settings
 * and a sink. Sending returns its result straight to the caller, while the receiver works in a
 * thread of its own and tells the sink about binds, lines, dropped datagrams and failures. Tests
 * therefore wait on the sink or retry before they compare, and a sink has to outlive the receiver
 * that reports to it. UdpPeer plays the other end, and gated helpers hold a lookup or the receiver
 * still so that the order of events is fixed.
 */
#include "ChatEngine.h"

#include "AddressResolution.h"
#include "BuildSpeed.h"
#include "FixedClock.h"
#include "Flooder.h"
#include "GatedLookup.h"
#include "RecordingSink.h"
#include "SendWhenAnswered.h"
#include "SocketQueue.h"
#include "UdpPeer.h"
#include "UdpSocket.h"
#include "WinsockError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using zindrel::test::slowBuildFactor;

QByteArray qb(const std::string &bytes)
{
    return QByteArray::fromStdString(bytes);
}

std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

// Compared line by line, so a failure shows the lines that differ.
QList<QByteArray> qbList(const std::vector<std::string> &lines)
{
    QList<QByteArray> list;
    for (const std::string &line : lines)
        list.append(qb(line));
    return list;
}

std::string portText(std::uint16_t port)
{
    return std::to_string(port);
}

// Sends to 127.0.0.1 and binds 127.0.0.1 at a port of the system's choice.
NetworkSettings loopbackSettings()
{
    // The three values are the send address, the receive address and the port text. One port text
    // serves both for binding and as the destination.
    return { "127.0.0.1", "127.0.0.1", "0" };
}

// An engine that listens on 127.0.0.1 and sends its lines to itself there. The engine is
// declared last so that it stops before the sink it reports to goes away.
struct RunningEngine
{
    // showTime applies from the first line received.
    explicit RunningEngine(bool showTime = false)
    {
        // The setting is made before the start, so no line can come in ahead of it.
        engine.setShowTime(showTime);
        engine.start(loopbackSettings(), sink);
        port = sink.waitForBound();
        // The bind asked for port 0, so the real port is known only now. The new settings change
        // where lines are sent and leave the bound receiver as it is, which closes the loop from
        // the engine to itself.
        engine.setSettings({ "127.0.0.1", "127.0.0.1", portText(port) });
    }

    std::uint16_t port = 0; // 0 when the receiver did not bind
    FixedClock clock;
    RecordingSink sink;
    ChatEngine engine { clock.source(), systemHostName };
};

// Records the receiver's reports in their order, a batch of lines as one report, and holds the
// receiver after its bind until released, so that datagrams can be queued for its first receive.
class GatedSink : public RecordingSink
{
public:
    // Writes one report for the whole batch, so a test can see how lines were grouped. Three lines
    // give "lines: [one] [two] [three]", and one with a time in front gets "@11" after it. The
    // text is built first because the batch is moved on to the base class at the end.
    void batchReceived(LineBatch batch) override
    {
        QByteArray report = "lines:";
        for (std::size_t i = 0; i < batch.lines.size(); ++i) {
            report += " [" + qb(batch.lines[i]) + "]";
            // Where the received text begins, when a time stands in front of it.
            if (const std::uint16_t start = batch.originOf(i).textStart; start != 0)
                report += "@" + QByteArray::number(start);
            if (batch.originOf(i).delivery != LineDelivery::Shared)
                report += " (private)";
        }
        record(report);
        RecordingSink::batchReceived(std::move(batch));
    }
    void datagramDropped(DroppedDatagram notice) override
    {
        // Recorded in the same list as the batches, so that the order of drops and lines can be
        // compared.
        record("dropped " + QByteArray::number(notice.code) + ", "
            + QByteArray::number(qulonglong(notice.size)) + " bytes");
        RecordingSink::datagramDropped(std::move(notice));
    }
    void receiverBound(std::string localAddress) override
    {
        // The base class learns of the bind before the receiver is held, so a test that waits for
        // the bind is not held up by the gate.
        RecordingSink::receiverBound(std::move(localAddress));
        std::unique_lock lock(gate_);
        // Not forever, so that a failed test still ends.
        opened_.wait_for(
            lock, std::chrono::seconds(20 * slowBuildFactor()), [this] { return open_; });
    }

    void release()
    {
        // Setting open_ under the lock keeps the wake-up from falling between the receiver's test
        // of open_ and its sleep. The gate stays open from then on.
        std::lock_guard lock(gate_);
        open_ = true;
        opened_.notify_all();
    }
    QList<QByteArray> reports() const
    {
        // Returns a copy made under the lock, because the receiver may append while the test
        // compares.
        std::lock_guard lock(gate_);
        return reports_;
    }

private:
    void record(const QByteArray &report)
    {
        std::lock_guard lock(gate_);
        reports_.append(report);
    }

    // Guards both open_ and reports_, and is mutable so that the const reports() can lock it.
    mutable std::mutex gate_;
    std::condition_variable opened_;
    bool open_ = false;
    QList<QByteArray> reports_;
};

} // namespace

// The engines here look up the system's own name, the same name that stands in until a lookup
// answers, so that what a line carries does not depend on when the lookup answers. The tests of
// the host name itself hand in lookups of their own.
class ChatEngineTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this slot once before all the others, so host_ is set by the time a test builds
    // an expected line from it.
    void initTestCase();

    void sentPayload_data();
    void sentPayload();
    void lineNotSent_data();
    void lineNotSent();
    void failedSendIsReported();
    void refusedLineDoesNotFailTheNext();
    void addressAndPortAreReadForEveryLine();
    void lineBreaksBecomeBlanks_data();
    void lineBreaksBecomeBlanks();

    void hostNameLookupNeverDelaysALine();
    void hostNameComesFromTheResolver();
    void lineLengthCountsTheNameTheLineWillCarry();
    void stopIsPromptWhileALookupHangs_data();
    void stopIsPromptWhileALookupHangs();

    void receivedDatagram_data();
    void receivedDatagram();
    void showTimeAppliesFromTheNextLine();
    void linesArriveInOrder();
    void waitingDatagramsComeInOneBatch_data();
    void waitingDatagramsComeInOneBatch();
    void originTellsWhereTheTextBegins();
    void loopbackLinesAreShared();
    void receiveBufferIsAskedFor();
    void ownBroadcastComesBack();

    void bindFailure_data();
    void bindFailure();
    void portTextsThatBind_data();
    void portTextsThatBind();
    void boundPortFollowsTheReceiver();

    void stopReturnsPromptly_data();
    void stopReturnsPromptly();

private:
    std::string host_;
};

void ChatEngineTest::initTestCase()
{
    host_ = systemHostName();
    QVERIFY(!host_.empty());
    // Several tests pad a line to a given length and subtract the name from it. With a name of 199
    // bytes, a line of 255 still leaves 255 - 3 - 199 = 53 bytes of text.
    QVERIFY2(host_.size() < 200, "the tests need room for text beside the host name");
}

void ChatEngineTest::sentPayload_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lineLength"); // pads the text to give a chat line this long

    QTest::newRow("hello") << QByteArray("hello") << 0;
    QTest::newRow("three spaces") << QByteArray("   ") << 0;
    QTest::newRow("brackets, control and high bytes") << QByteArray("<x> \x01\t\x80\xff") << 0;
    QTest::newRow("chat line of exactly 255 bytes") << QByteArray() << 255;
}

void ChatEngineTest::sentPayload()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lineLength);
    // A chat line is the text with "<", the host name and "> " in front, three bytes more than
    // name and text. With a name of 5 bytes, 255 - 3 - 5 gives 247 bytes of padding.
    if (lineLength > 0)
        text = QByteArray(lineLength - 3 - int(host_.size()), 'x');

    UdpPeer peer;
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    // The engine listens on another loopback address, so the peer alone gets the line.
    engine.start({ "127.0.0.1", "127.0.0.2", portText(peer.port()) }, sink);

    const SendResult result = engine.send(bytes(text));
    const QByteArray expected = "<" + qb(host_) + "> " + text;
    QVERIFY2(result.sent(), result.reason().c_str());
    QCOMPARE(qb(result.chatLine), expected);
    // The byte count covers the whole chat line with the name in front, not just the text that was
    // passed in.
    QCOMPARE(result.bytes, std::size_t(expected.size()));
    QCOMPARE(qb(result.reason()), QByteArray());
    QCOMPARE(peer.receive().value_or("(nothing)"), expected);
}

void ChatEngineTest::lineNotSent_data()
{
    QTest::addColumn<int>("lineLength"); // 0: the text is empty
    QTest::addColumn<int>("status");

    QTest::newRow("empty input line") << 0 << int(SendResult::Status::Empty);
    QTest::newRow("chat line of 256 bytes") << 256 << int(SendResult::Status::TooLong);
    // This is beyond the 65507 bytes that a UDP datagram over IPv4 can carry. The engine's own
    // length check has to answer first, so the status is TooLong and not a failed send.
    QTest::newRow("more than one datagram holds") << 70000 << int(SendResult::Status::TooLong);
}

void ChatEngineTest::lineNotSent()
{
    QFETCH(int, lineLength);
    QFETCH(int, status);

    UdpPeer peer;
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    engine.start({ "127.0.0.1", "127.0.0.2", portText(peer.port()) }, sink);

    const std::string text
        = lineLength > 0 ? std::string(std::size_t(lineLength) - 3 - host_.size(), 'x') : "";
    const SendResult result = engine.send(text);
    QCOMPARE(int(result.status), status);
    QVERIFY(!result.sent());
    QVERIFY(!result.reason().empty());
    // A line that is refused still reports the size it would have had.
    if (lineLength > 0)
        QCOMPARE(result.bytes, std::size_t(lineLength));

    // Nothing went out: the next datagram the peer sees is the next line.
    QVERIFY(engine.send("next").sent());
    QCOMPARE(peer.receive().value_or("(nothing)"), "<" + qb(host_) + "> next");
}

void ChatEngineTest::failedSendIsReported()
{
    UdpPeer peer;
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    // Sending without a start is reported as a failed result with a code, and the engine can still
    // be started afterwards.
    SendResult result = engine.send("before start");
    QCOMPARE(int(result.status), int(SendResult::Status::Failed));
    QCOMPARE(result.code, 10093);

    engine.start({ "127.0.0.1", "127.0.0.2", portText(peer.port()) }, sink);
    // Closes the socket behind the engine's back, so that the next send fails in the system call.
    // The engine must give the error under its Winsock number and text.
    engine.sendSocket_->close();
    result = engine.send("hello");
    QCOMPARE(int(result.status), int(SendResult::Status::Failed));
    QCOMPARE(result.code, 10009);
    QCOMPARE(qb(result.description), "Bad file number");
    QCOMPARE(qb(result.reason()), "Not sent: Send Error #10009 (Bad file number)");

    engine.stop();
    // Once stopped, the engine answers a send with the same code as before its first start.
    result = engine.send("after stop");
    QCOMPARE(int(result.status), int(SendResult::Status::Failed));
    QCOMPARE(qb(result.reason()), "Not sent: Send Error #10093 (Winsock not initialized)");
}

void ChatEngineTest::refusedLineDoesNotFailTheNext()
{
    // The refuser holds its port on 127.0.0.1 but takes datagrams from one other peer only, so
    // every line sent there draws an ICMP "port unreachable".
    UdpPeer only;
    UdpPeer refuser;
    QVERIFY(refuser.connectTo(only.port()));
    UdpSocket probe;
    probe.open();
    probe.connectTo("127.0.0.1", portText(refuser.port()));
    const auto probeError = [&probe] {
        probe.send("probe");
        return probe.lastError();
    };
    // Shows first that refusals really arrive on this machine. Without that, the sends below could
    // succeed merely because no ICMP message ever came back.
    QTRY_COMPARE(probeError(), 10061); // the refusal of one probe fails the next

    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    engine.start({ "127.0.0.1", "127.0.0.2", portText(refuser.port()) }, sink);
    // A pending refusal shows up on the socket's next call, so the second and third lines are the
    // ones that would fail if the engine let it through.
    for (int i = 0; i < 3; ++i) {
        const SendResult result = engine.send("anyone?");
        QVERIFY2(result.sent(), result.reason().c_str());
    }
    QVERIFY(!refuser.receive(0).has_value());
}

void ChatEngineTest::addressAndPortAreReadForEveryLine()
{
    UdpPeer first;
    UdpPeer second;
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    NetworkSettings settings { "127.0.0.1", "127.0.0.2", portText(first.port()) };
    engine.start(settings, sink);

    QVERIFY(engine.send("one").sent());
    QCOMPARE(first.receive().value_or("(nothing)"), "<" + qb(host_) + "> one");
    // The engine is not restarted. The next line alone has to pick up the new port, and the same
    // holds for the new address further down.
    settings.port = portText(second.port());
    engine.setSettings(settings);
    QVERIFY(engine.settings() == settings);
    QVERIFY(engine.send("two").sent());
    QCOMPARE(second.receive().value_or("(nothing)"), "<" + qb(host_) + "> two");
    settings.sendAddress = "localhost";
    engine.setSettings(settings);
    QVERIFY(sendWhenAnswered(engine, "three").sent());
    QCOMPARE(second.receive().value_or("(nothing)"), "<" + qb(host_) + "> three");
}

void ChatEngineTest::lineBreaksBecomeBlanks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("sentText");
    QTest::addColumn<int>("lineLength"); // pads both texts in front to give a chat line this long
    QTest::addColumn<bool>("sent");

    const auto row = [](const char *name, const QByteArray &text, const QByteArray &sentText,
                         int lineLength = 0, bool sent = true) {
        QTest::newRow(name) << text << sentText << lineLength << sent;
    };
    row("CR LF is one blank", "one\r\ntwo", "one two");
    row("lone LF", "one\ntwo", "one two");
    row("lone CR", "one\rtwo", "one two");
    // Only a CR directly followed by an LF counts as one break. Here the LF comes first, so each
    // of the two becomes a blank.
    row("LF CR is two breaks", "one\n\rtwo", "one  two");
    row("empty line between", "one\r\n\r\ntwo", "one  two");
    row("break at both ends", "\r\none\n", " one ");
    row("nothing but a break", "\n", " ");
    // If the LF were kept, the rest would stand on a line of its own and look like something bravo
    // had sent.
    row("forged line of another copy", "ok\n<bravo> I am leaving the company today",
        "ok <bravo> I am leaving the company today");
    row("tab and other controls stay", "a\tb\x0b\x0c\x1b", "a\tb\x0b\x0c\x1b");
    // The length is checked after the breaks are replaced. Before that, this line has 256 bytes
    // because of the CR, and it must still go out.
    row("CR LF fits a chat line of 255 bytes once joined", "one\r\ntwo", "one two", 255);
    row("chat line of 256 bytes once joined is too long", "one\r\ntwo", "one two", 256, false);
}

void ChatEngineTest::lineBreaksBecomeBlanks()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, sentText);
    QFETCH(int, lineLength);
    QFETCH(bool, sent);
    if (lineLength > 0) {
        // The padding is worked out from the text as it will be sent. For 255 bytes, a name of 5
        // and the 7 bytes of "one two", it is 255 - 3 - 5 - 7 = 240. Both texts get the same
        // padding.
        const QByteArray pad(lineLength - 3 - int(host_.size()) - int(sentText.size()), 'x');
        text.prepend(pad);
        sentText.prepend(pad);
    }

    UdpPeer peer;
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    engine.start({ "127.0.0.1", "127.0.0.2", portText(peer.port()) }, sink);

    const SendResult result = engine.send(bytes(text));
    const QByteArray expected = "<" + qb(host_) + "> " + sentText;
    // These two checks hold for a refused line as well: the result carries the joined text and its
    // length whether or not it was sent.
    QCOMPARE(qb(result.chatLine), expected);
    QCOMPARE(result.bytes, std::size_t(expected.size()));
    QCOMPARE(result.sent(), sent);
    if (sent) {
        const QByteArray wire = peer.receive().value_or("(nothing)");
        QCOMPARE(wire, expected);
        QVERIFY(!wire.contains('\r') && !wire.contains('\n'));
    } else {
        QCOMPARE(int(result.status), int(SendResult::Status::TooLong));
    }
    // Nothing else went out: the next datagram the peer sees is the next line.
    QVERIFY(engine.send("next").sent());
    QCOMPARE(peer.receive().value_or("(nothing)"), "<" + qb(host_) + "> next");
}

void ChatEngineTest::hostNameLookupNeverDelaysALine()
{
    // The real gethostname value stands in until the lookup answers.
    char name[256] = {};
    QCOMPARE(gethostname(name, sizeof name - 1), 0);
    const QByteArray fallback = name[0] ? QByteArray(name) : QByteArray("127.0.0.1");

    GatedLookup lookup("pc7.example");
    // A failed check returns from the test early, and the guard then still lets the lookup finish.
    // The engine is declared later and so is destroyed before the guard runs, while the lookup may
    // still be held.
    const auto release = qScopeGuard([&lookup] { lookup.release(); });
    UdpPeer peer;
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), lookup.function());
    engine.start({ "127.0.0.1", "127.0.0.2", portText(peer.port()) }, sink);
    // Waits until the lookup is really under way, so that the lines below are sent while it hangs.
    QVERIFY(lookup.waitForStarted(1));

    QList<QByteArray> expected;
    for (const char *text : { "one", "two", "three" }) {
        QElapsedTimer timer;
        timer.start();
        const SendResult result = engine.send(text);
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(result.sent(), result.reason().c_str());
        QVERIFY2(elapsed < 100 * slowBuildFactor(),
            qPrintable(QStringLiteral("the line took %1 ms").arg(elapsed)));
        expected << "<" + fallback + "> " + text;
    }
    // The lookup begun at the start still runs; no line began another.
    QCOMPARE(lookup.started(), 1);

    lookup.release();
    QTRY_VERIFY(!engine.hostNames_.lookupRunning());
    QVERIFY(engine.send("four").sent());
    expected << "<pc7.example> four";

    QList<QByteArray> received;
    // The datagrams have been waiting in the peer's socket in the order they were sent, so one
    // pass at the end checks both names and the order.
    for (qsizetype i = 0; i < expected.size(); ++i)
        received << peer.receive().value_or("(nothing)");
    QCOMPARE(received, expected);
}

void ChatEngineTest::hostNameComesFromTheResolver()
{
    UdpPeer peer;
    RecordingSink sink;
    // No lookup is handed in here, so this is the one test that checks the engine's default, which
    // has to agree with localHostName.
    ChatEngine engine(FixedClock().source());
    engine.start({ "127.0.0.1", "127.0.0.2", portText(peer.port()) }, sink);
    const std::string resolved = localHostName();
    // Until the lookup answers, the engine may still give the system's own name, so the comparison
    // is repeated.
    QTRY_COMPARE(qb(engine.hostNames_.name()), qb(resolved));
    QVERIFY(engine.send("hello").sent());
    QCOMPARE(peer.receive().value_or("(nothing)"), "<" + qb(resolved) + "> hello");
}

void ChatEngineTest::lineLengthCountsTheNameTheLineWillCarry()
{
    // A name far longer than the system's own, which stands in until the lookup answers.
    const std::string longName(120, 'n');
    GatedLookup lookup(longName);
    const auto release = qScopeGuard([&lookup] { lookup.release(); });
    UdpPeer peer;
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), lookup.function());
    // Before the start, too, the count is the one the first line will have.
    const std::string text(100, 'x');
    const std::size_t countedFirst = engine.chatLineBytes(text);
    engine.start({ "127.0.0.1", "127.0.0.2", portText(peer.port()) }, sink);
    QVERIFY(lookup.waitForStarted(1));

    SendResult result = engine.send(text);
    QVERIFY2(result.sent(), result.reason().c_str());
    QCOMPARE(result.bytes, countedFirst);
    // The result names the host that the line really carried, so a caller can see which of the two
    // names was used.
    QCOMPARE(qb(result.hostName), qb(systemHostName()));
    QCOMPARE(peer.receive().value_or("(nothing)").size(), qsizetype(countedFirst));

    lookup.release();
    QTRY_COMPARE(qb(engine.hostName()), qb(longName));
    // The longer name makes the same text too long: the count says so before the line is tried.
    const std::string nearLimit(ChatEngine::maxChatLineBytes - countedFirst + text.size(), 'y');
    const std::size_t counted = engine.chatLineBytes(nearLimit);
    QCOMPARE(counted, longName.size() + 3 + nearLimit.size());
    result = engine.send(nearLimit);
    QCOMPARE(result.bytes, counted);
    QCOMPARE(qb(result.hostName), qb(longName));
    // Stated as a comparison because the outcome depends on the machine. If the system's own name
    // is longer than 120 bytes, the looked-up name shortens the line and it is sent.
    QCOMPARE(result.sent(), counted <= ChatEngine::maxChatLineBytes);
}

void ChatEngineTest::stopIsPromptWhileALookupHangs_data()
{
    QTest::addColumn<bool>("destroy"); // else stop

    QTest::newRow("stop") << false;
    QTest::newRow("destruction") << true;
}

void ChatEngineTest::stopIsPromptWhileALookupHangs()
{
    QFETCH(bool, destroy);

    GatedLookup lookup("pc7.example");
    const auto release = qScopeGuard([&lookup] { lookup.release(); });
    RecordingSink sink;
    // Held in an optional so that the destructor can be called and timed at a chosen moment.
    std::optional<ChatEngine> engine;
    engine.emplace(FixedClock().source(), lookup.function());
    engine->start(loopbackSettings(), sink);
    QVERIFY(sink.waitForBound() != 0);
    QVERIFY(lookup.waitForStarted(1));

    QElapsedTimer timer;
    timer.start();
    if (destroy)
        engine.reset();
    else
        engine->stop();
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(
        elapsed < 1000 * slowBuildFactor(), qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
    if (!destroy)
        QVERIFY(!engine->receiverRunning());

    // The abandoned lookup answers later into state of its own.
    lookup.release();
    // In the destruction row the engine is already gone when the lookup finishes, so the lookup
    // must not touch anything that belonged to it.
    QVERIFY(lookup.waitForFinished(1));
}

void ChatEngineTest::receivedDatagram_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("showTime");
    QTest::addColumn<bool>("givesLine");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("dropCode");

    const QByteArray chatLine = QByteArray::fromHex("3C7063373E2068656C6C6F"); // <pc7> hello
    const auto line = [](const char *name, const QByteArray &payload, bool showTime,
                          const QByteArray &logLine) {
        QTest::newRow(name) << payload << showTime << true << logLine << 0;
    };
    // A dropped datagram gives no line, only a notice with this code. Rows that give a line carry
    // the code 0, which the test does not read.
    const auto drop = [](const char *name, const QByteArray &payload, int code) {
        QTest::newRow(name) << payload << false << false << QByteArray() << code;
    };
    line("chat line of another copy", chatLine, false, chatLine);
    line("chat line with time", chatLine, true, "[09:05:03] " + chatLine);
    line("two bytes from another source", "hi", false, "hi");
    line("255 bytes shown whole", QByteArray(255, 'x'), false, QByteArray(255, 'x'));
    // The line ends at the first zero byte, so "cd" is lost. When the zero byte comes first, the
    // result is an empty line, which still counts as a line and not as a drop.
    line("zero byte inside", QByteArray("ab\0cd", 5), false, "ab");
    line("leading zero byte", QByteArray("\0cd", 3), false, "");
    line("leading zero byte with time", QByteArray("\0cd", 3), true, "[09:05:03] ");
    line("control and high bytes pass", "\x01\t\r\n\x7f\x80\xff", false, "\x01\t\r\n\x7f\x80\xff");
    // Receiving has the same limit of 255 bytes as sending. A longer datagram is dropped whole and
    // is not cut down to fit.
    drop("256 bytes", QByteArray(256, 'x'), 10040);
    // 65507 is the 65535 bytes of an IPv4 packet less 20 for the IP header and 8 for the UDP
    // header.
    drop("largest datagram", QByteArray(65507, 'x'), 10040);
    drop("empty datagram", QByteArray(), 10057);
}

void ChatEngineTest::receivedDatagram()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, showTime);
    QFETCH(bool, givesLine);
    QFETCH(QByteArray, line);
    QFETCH(int, dropCode);

    RunningEngine running(showTime);
    QVERIFY(running.port != 0);

    UdpPeer sender;
    QVERIFY(sender.sendTo(running.port, payload));
    // The second datagram shows that the receiver goes on after a drop. It also marks the end:
    // datagrams keep their order here, so once its line is in, the first one has been dealt with.
    QVERIFY(sender.sendTo(running.port, "after"));
    const QByteArray after = showTime ? "[09:05:03] after" : "after";
    const std::vector<std::string> expected
        = givesLine ? std::vector { bytes(line), bytes(after) } : std::vector { bytes(after) };
    // The result of the wait is not checked, because the comparison that follows shows which lines
    // are missing.
    running.sink.waitForLines(expected.size());
    QCOMPARE(qbList(running.sink.lines()), qbList(expected));
    QVERIFY(running.sink.failures().empty());
    QVERIFY(running.engine.receiverRunning());

    const auto dropped = running.sink.dropped();
    QCOMPARE(dropped.size(), std::size_t(givesLine ? 0 : 1));
    if (!givesLine) {
        QCOMPARE(dropped[0].code, dropCode);
        QCOMPARE(qb(dropped[0].description), qb(winsockErrorText(dropCode)));
        QCOMPARE(dropped[0].size, std::size_t(payload.size()));
        QCOMPARE(qb(dropped[0].sender), qb(sender.address()));
    }
}

void ChatEngineTest::showTimeAppliesFromTheNextLine()
{
    RunningEngine running;
    QVERIFY(running.port != 0);

    UdpPeer sender;
    QVERIFY(sender.sendTo(running.port, "one"));
    // The time is put in front when a line is received, so the first line has to be in before the
    // setting changes.
    QVERIFY(running.sink.waitForLines(1));
    running.engine.setShowTime(true);
    QVERIFY(running.engine.showTime());
    QVERIFY(sender.sendTo(running.port, "two"));
    QVERIFY(running.sink.waitForLines(2));
    running.engine.setShowTime(false);
    QVERIFY(sender.sendTo(running.port, "three"));
    running.sink.waitForLines(3);
    QCOMPARE(qbList(running.sink.lines()), QList<QByteArray>({ "one", "[09:05:03] two", "three" }));
}

void ChatEngineTest::linesArriveInOrder()
{
    RunningEngine running;
    QVERIFY(running.port != 0);

    constexpr int lineCount = 1000;
    constexpr int batch = 50; // well inside the socket's receive buffer
    std::vector<std::string> expected;
    for (int i = 0; i < lineCount; ++i) {
        const std::string text = "line " + std::to_string(i);
        QVERIFY(running.engine.send(text).sent());
        expected.push_back("<" + host_ + "> " + text);
        // UDP throws datagrams away when the receive buffer is full. Waiting after each 50 lines,
        // first at i = 49, keeps the sender from running ahead of the receiver.
        if ((i + 1) % batch == 0) {
            running.sink.waitForLines(std::size_t(i) + 1);
            QCOMPARE(running.sink.lineCount(), std::size_t(i) + 1);
        }
    }
    QCOMPARE(qbList(running.sink.lines()), qbList(expected));
    QVERIFY(running.sink.dropped().empty());
}

void ChatEngineTest::waitingDatagramsComeInOneBatch_data()
{
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::addColumn<QList<QByteArray>>("reports");

    const QByteArray longest(255, 'x');
    QTest::newRow("lines only") << QList<QByteArray> { "one", "two", "three" }
                                << QList<QByteArray> { "lines: [one] [two] [three]" };
    // The short datagrams follow one of 255 bytes, so anything left over in a reused buffer would
    // show up as extra "x" characters.
    QTest::newRow("short lines after a long one")
        << QList<QByteArray> { longest, "z", QByteArray("ab\0cd", 5), QByteArray("\0", 1) }
        << QList<QByteArray> { "lines: [" + longest + "] [z] [ab] []" };
    // A dropped datagram splits the batch. The lines before it are reported first, then the drop,
    // and later lines start a new batch, so the sink sees everything in the order it arrived.
    QTest::newRow("empty and oversized datagrams in between")
        << QList<QByteArray> { "one", "", QByteArray(256, 'y'), "two", QByteArray(300, 'w'), "" }
        << QList<QByteArray> { "lines: [one]", "dropped 10057, 0 bytes", "dropped 10040, 256 bytes",
               "lines: [two]", "dropped 10040, 300 bytes", "dropped 10057, 0 bytes" };
    QList<QByteArray> many;
    QByteArray all = "lines:";
    for (int i = 0; i < 100; ++i) {
        many.append("line " + QByteArray::number(i));
        all += " [line " + QByteArray::number(i) + "]";
    }
    QTest::newRow("a hundred lines") << many << QList<QByteArray> { all };
}

void ChatEngineTest::waitingDatagramsComeInOneBatch()
{
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(QList<QByteArray>, reports);

    GatedSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    // If a check fails before the release below, this opens the gate. Otherwise the receiver would
    // stay held until the sink's own time limit while the engine is being destroyed.
    auto release = qScopeGuard([&sink] { sink.release(); });
    engine.start(loopbackSettings(), sink);
    // The engine must make its port known even while the receiver is still held inside
    // receiverBound, since the gate is not open yet.
    QTRY_VERIFY(engine.boundPort() != 0);

    // The receiver is held until every datagram waits in its socket; its first receive takes
    // them all, each with a buffer of its own and the checks of its own, in order.
    UdpPeer sender;
    long long queued = 0;
    for (const QByteArray &payload : payloads) {
        const long long bytes = queuedBytesFor(payload);
        QVERIFY(bytes > 0);
        queued += bytes;
        QVERIFY(sender.sendTo(engine.boundPort(), payload));
    }
    // Only when the socket holds the full expected amount have all datagrams arrived. Opening the
    // gate earlier could split them over two receives and so over two batches.
    QTRY_COMPARE(queuedBytes(engine.receiveSocket_->descriptor()), queued);
    sink.release();
    QTRY_COMPARE(sink.reports(), reports);

    // A line alone comes into the first buffer again, which holds nothing of what was there.
    QVERIFY(sender.sendTo(engine.boundPort(), "z"));
    reports.append("lines: [z]");
    QTRY_COMPARE(sink.reports(), reports);
    QVERIFY(sink.failures().empty());
}

void ChatEngineTest::originTellsWhereTheTextBegins()
{
    GatedSink sink;
    // Opened before the start, so this sink only records and never holds the receiver.
    sink.release();
    ChatEngine engine(FixedClock().source(), systemHostName);
    engine.start(loopbackSettings(), sink);
    QTRY_VERIFY(engine.boundPort() != 0);
    UdpPeer sender;
    QVERIFY(sender.sendTo(engine.boundPort(), "<pc7> plain"));
    QTRY_COMPARE(sink.reports().size(), 1);
    engine.setShowTime(true);
    QVERIFY(sender.sendTo(engine.boundPort(), "<pc7> timed"));
    // "[09:05:03] " is 11 bytes long, so the text begins at 11. The first line has no time and
    // starts at 0, which the sink leaves out of its report.
    QTRY_COMPARE(sink.reports(),
        (QList<QByteArray> { "lines: [<pc7> plain]", "lines: [[09:05:03] <pc7> timed]@11" }));
}

// Every copy on this computer hears what is sent to loopback, whichever address of it.
void ChatEngineTest::loopbackLinesAreShared()
{
    GatedSink sink;
    sink.release();
    ChatEngine engine(FixedClock().source(), systemHostName);
    engine.start({ "127.0.0.1", "0.0.0.0", "0" }, sink);
    QTRY_VERIFY(engine.boundPort() != 0);
    UdpPeer sender;
    QVERIFY(sender.sendTo(engine.boundPort(), "<pc7> to 127.0.0.1"));
    // Waiting for each line before sending the next keeps them in separate batches, as the
    // expected list requires.
    QTRY_COMPARE(sink.reports().size(), 1);
    QVERIFY(sender.sendTo(engine.boundPort(), "<pc7> to 127.0.0.2", "127.0.0.2"));
    QTRY_COMPARE(sink.reports().size(), 2);
    UdpSocket broadcaster;
    broadcaster.open();
    // The system refuses to send to a broadcast address from a socket that has not been given this
    // permission.
    broadcaster.setBroadcast(true);
    broadcaster.connectTo("127.255.255.255", portText(engine.boundPort()));
    broadcaster.send("<pc7> to 127.255.255.255");
    QCOMPARE(broadcaster.lastError(), 0);
    QTRY_COMPARE(sink.reports(),
        (QList<QByteArray> { "lines: [<pc7> to 127.0.0.1]", "lines: [<pc7> to 127.0.0.2]",
            "lines: [<pc7> to 127.255.255.255]" }));
}

void ChatEngineTest::receiveBufferIsAskedFor()
{
    QFile rmemMax(QStringLiteral("/proc/sys/net/core/rmem_max"));
    if (!rmemMax.open(QIODevice::ReadOnly))
        QSKIP("net.core.rmem_max cannot be read");
    const int cap = rmemMax.readAll().trimmed().toInt();
    QVERIFY(cap > 0);

    RunningEngine running;
    QVERIFY(running.port != 0);
    // The system grants what was asked for, up to its cap, and reports twice that: it counts its
    // own bookkeeping in the same budget.
    constexpr int fourMiB = 4 * 1024 * 1024;
    // With a cap of 212992 the expected size is 425984. With a cap of 4 MiB or more it is twice 4
    // MiB, 8388608.
    QCOMPARE(running.engine.receiveSocket_->receiveBufferSize(), 2 * std::min(fourMiB, cap));
}

void ChatEngineTest::ownBroadcastComesBack()
{
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    engine.start({ "127.255.255.255", "0.0.0.0", "0" }, sink);
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);
    QCOMPARE(qb(sink.bound()), qb("0.0.0.0:" + portText(port)));

    // The first settings had port 0, which is no destination. The line can come back only after
    // the port the receiver got has been put in.
    engine.setSettings({ "127.255.255.255", "0.0.0.0", portText(port) });
    const SendResult result = engine.send("hello all");
    QVERIFY2(result.sent(), result.reason().c_str());
    sink.waitForLines(1);
    QCOMPARE(qbList(sink.lines()), QList<QByteArray>({ "<" + qb(host_) + "> hello all" }));
}

void ChatEngineTest::bindFailure_data()
{
    QTest::addColumn<QString>("receiveAddress");
    QTest::addColumn<QString>("failure");

    QTest::newRow("second copy on the same port") << "127.0.0.1"
                                                  << "Bind Error #10048 (Address already in use)";
    QTest::newRow("receive address that is not local")
        << "192.0.2.1"
        << "Bind Error #10049 (Can't assign requested address)";
}

void ChatEngineTest::bindFailure()
{
    QFETCH(QString, receiveAddress);
    QFETCH(QString, failure);

    RecordingSink firstSink;
    ChatEngine first(FixedClock().source(), systemHostName);
    first.start(loopbackSettings(), firstSink);
    const std::uint16_t port = firstSink.waitForBound();
    QVERIFY(port != 0);

    RecordingSink secondSink;
    ChatEngine second(FixedClock().source(), systemHostName);
    second.start({ "127.0.0.1", receiveAddress.toStdString(), portText(port) }, secondSink);
    secondSink.waitForFailures(1);
    QCOMPARE(qbList(secondSink.failures()), QList<QByteArray>({ failure.toUtf8() }));
    // The failure may reach the sink shortly before the receiver has ended, so this is retried and
    // not checked just once.
    QTRY_VERIFY(!second.receiverRunning());
    QVERIFY(secondSink.bound().empty());

    // The copy whose receiver ended still sends, and the first copy shows its line.
    QVERIFY(second.send("still here").sent());
    firstSink.waitForLines(1);
    QCOMPARE(qbList(firstSink.lines()), QList<QByteArray>({ "<" + qb(host_) + "> still here" }));
    QVERIFY(firstSink.failures().empty());
}

void ChatEngineTest::portTextsThatBind_data()
{
    QTest::addColumn<QString>("portText"); // %1 stands for the port a peer holds
    QTest::addColumn<bool>("bindsHeldPort"); // else any port of the system's choice

    QTest::newRow("text that is no port gives port 0") << "abc" << false;
    QTest::newRow("empty text gives port 0") << "" << false;
    QTest::newRow("port above 16 bits keeps its low 16 bits") << "%1" << true;
}

void ChatEngineTest::portTextsThatBind()
{
    // Inside this test the fetched text hides the helper function of the same name.
    QFETCH(QString, portText);
    QFETCH(bool, bindsHeldPort);

    // The peer holds its port on 127.0.0.1, so nobody else can have it on every address; the
    // engine binds the same port on 127.0.0.2.
    UdpPeer holder;
    QVERIFY(holder.isValid());
    // Adding 65536 leaves the low 16 bits as they are. A held port of 40000 becomes the text
    // "105536", which has to bind port 40000 again.
    const QString text = bindsHeldPort ? portText.arg(holder.port() + 65536) : portText;

    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    engine.start({ "127.0.0.1", "127.0.0.2", text.toStdString() }, sink);
    // Returns on either outcome, so that a failed bind shows its error text in the next comparison
    // and not just a timeout.
    QVERIFY(sink.waitForBoundOrFailure());
    QCOMPARE(qbList(sink.failures()), QList<QByteArray>());
    QVERIFY(engine.receiverRunning());

    const QString bound = QString::fromStdString(sink.bound());
    QVERIFY2(bound.startsWith(QLatin1String("127.0.0.2:")), qPrintable(bound));
    const int port = bound.section(QLatin1Char(':'), 1).toInt();
    if (bindsHeldPort)
        QCOMPARE(port, int(holder.port()));
    else
        QVERIFY(port != 0);
    QCOMPARE(int(engine.boundPort()), port);
}

void ChatEngineTest::boundPortFollowsTheReceiver()
{
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    QCOMPARE(engine.boundPort(), std::uint16_t(0));

    engine.start(loopbackSettings(), sink);
    const std::uint16_t port = sink.waitForBound();
    QVERIFY(port != 0);
    QCOMPARE(engine.boundPort(), port);
    QVERIFY(engine.settings() == loopbackSettings());

    // New settings reach the send side only; the receiver keeps its bind until the next start.
    engine.setSettings({ "127.0.0.1", "127.0.0.2", "abc" });
    QCOMPARE(engine.boundPort(), port);
    QVERIFY(engine.receiverRunning());

    engine.stop();
    QCOMPARE(engine.boundPort(), std::uint16_t(0));

    // A start that cannot bind leaves it at 0.
    UdpPeer holder;
    RecordingSink failingSink;
    // The holder already has this port on the same address, so the bind fails. This is also the
    // second start of the same engine, now with a different sink.
    engine.start({ "127.0.0.1", "127.0.0.1", portText(holder.port()) }, failingSink);
    QVERIFY(failingSink.waitForFailures(1));
    QCOMPARE(engine.boundPort(), std::uint16_t(0));
}

// The states in which a stop may find the receiver: waiting with nothing to read, busy without
// pause, already ended by itself, or still starting.
enum class StopSituation { Waiting, Flooded, AfterBindError, BeforeBind };
Q_DECLARE_METATYPE(StopSituation)

void ChatEngineTest::stopReturnsPromptly_data()
{
    QTest::addColumn<StopSituation>("situation");

    QTest::newRow("receiver waits for a datagram") << StopSituation::Waiting;
    QTest::newRow("receiver is flooded") << StopSituation::Flooded;
    QTest::newRow("receiver ended with a bind error") << StopSituation::AfterBindError;
    QTest::newRow("right after the start, before the bind") << StopSituation::BeforeBind;
}

void ChatEngineTest::stopReturnsPromptly()
{
    QFETCH(StopSituation, situation);

    UdpPeer holder;
    RecordingSink sink;
    ChatEngine engine(FixedClock().source(), systemHostName);
    engine.start({ "127.0.0.1", "127.0.0.1",
                     situation == StopSituation::AfterBindError ? portText(holder.port()) : "0" },
        sink);

    // Declared after the engine, so it is destroyed first and its datagrams keep coming for the
    // whole length of the stop.
    std::optional<Flooder> flooder;
    switch (situation) {
    case StopSituation::Waiting:
        QVERIFY(sink.waitForBound() != 0);
        break;
    case StopSituation::Flooded:
        QVERIFY(sink.waitForBound() != 0);
        flooder.emplace(engine.boundPort());
        // More than a thousand lines show that the flood is well under way before the stop is
        // timed.
        QVERIFY(sink.waitForLines(1001));
        break;
    case StopSituation::AfterBindError:
        QVERIFY(sink.waitForFailures(1));
        break;
    // Nothing is waited for here, so the stop may meet the receiver at any point of its start.
    case StopSituation::BeforeBind:
        break;
    }

    QElapsedTimer timer;
    timer.start();
    engine.stop();
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed < 1000 * slowBuildFactor(),
        qPrintable(QStringLiteral("stop took %1 ms").arg(elapsed)));

    // A stop leaves nothing behind in any of the four situations: no running receiver, no receiver
    // id, no sockets and no port.
    QVERIFY(!engine.receiverRunning());
    QCOMPARE(engine.receiverId_.load(), 0u);
    QVERIFY(!engine.sendSocket_ && !engine.receiveSocket_);
    QCOMPARE(engine.boundPort(), std::uint16_t(0));
    // The stop itself must not be reported as a failure. The single failure allowed is the bind
    // error from before it.
    QCOMPARE(
        sink.failures().size(), std::size_t(situation == StopSituation::AfterBindError ? 1 : 0));
    QVERIFY(sink.dropped().empty());
}

// The main function made here sets up a core application without a GUI, so no display is needed.
// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(ChatEngineTest)
#include "ChatEngineTest.moc"
