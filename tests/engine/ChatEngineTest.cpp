#include "ChatEngine.h"
#include "EngineTestSupport.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace EngineTest;

class ChatEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sentPayload_data();
    void sentPayload();
    void lineNotSent_data();
    void lineNotSent();
    void failedSendIsReported();
    void refusedLineDoesNotFailTheNext();
    void addressAndPortAreReadForEveryLine();

    void receivedDatagram_data();
    void receivedDatagram();
    void showTimeAppliesFromTheNextLine();
    void linesArriveInOrder();
    void ownBroadcastComesBack();

    void bindFailure_data();
    void bindFailure();
    void portTextsThatBind_data();
    void portTextsThatBind();

    void stopReturnsPromptly_data();
    void stopReturnsPromptly();

private:
    std::string host_;
};

static QByteArray qb(const std::string &bytes)
{
    return QByteArray::fromStdString(bytes);
}

// Compared line by line, so a failure shows the lines that differ.
static QList<QByteArray> qbList(const std::vector<std::string> &lines)
{
    QList<QByteArray> list;
    for (const std::string &line : lines)
        list.append(qb(line));
    return list;
}

static std::string portText(std::uint16_t port)
{
    return std::to_string(port);
}

void ChatEngineTest::initTestCase()
{
    host_ = TUDPBlockSocket().LocalName();
    QVERIFY(!host_.empty());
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
    if (lineLength > 0)
        text = QByteArray(lineLength - 3 - int(host_.size()), 'x');

    Peer peer;
    // The engine listens on another loopback address, so the peer alone gets the line.
    SettingsFile settings("127.0.0.1", "127.0.0.2", portText(peer.port()));
    RecordingSink sink;
    ChatEngine engine(fixedClock());
    engine.start(sink, settings.path());

    const SendResult result = engine.send(toStd(text));
    const QByteArray expected = "<" + qb(host_) + "> " + text;
    QVERIFY2(result.sent(), result.reason().c_str());
    QCOMPARE(qb(result.chatLine), expected);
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
    QTest::newRow("more than one datagram holds") << 70000 << int(SendResult::Status::TooLong);
}

void ChatEngineTest::lineNotSent()
{
    QFETCH(int, lineLength);
    QFETCH(int, status);

    Peer peer;
    SettingsFile settings("127.0.0.1", "127.0.0.2", portText(peer.port()));
    RecordingSink sink;
    ChatEngine engine(fixedClock());
    engine.start(sink, settings.path());

    const std::string text
        = lineLength > 0 ? std::string(std::size_t(lineLength) - 3 - host_.size(), 'x') : "";
    const SendResult result = engine.send(text);
    QCOMPARE(int(result.status), status);
    QVERIFY(!result.sent());
    QVERIFY(!result.reason().empty());
    if (lineLength > 0)
        QCOMPARE(result.bytes, std::size_t(lineLength));

    // Nothing went out: the next datagram the peer sees is the next line.
    QVERIFY(engine.send("next").sent());
    QCOMPARE(peer.receive().value_or("(nothing)"), "<" + qb(host_) + "> next");
}

void ChatEngineTest::failedSendIsReported()
{
    Peer peer;
    SettingsFile settings("127.0.0.1", "127.0.0.2", portText(peer.port()));
    RecordingSink sink;
    ChatEngine engine(fixedClock());
    SendResult result = engine.send("before start");
    QCOMPARE(int(result.status), int(SendResult::Status::Failed));
    QCOMPARE(result.code, 10093);

    engine.start(sink, settings.path());
    engine.SendSocket->CloseSocket();
    result = engine.send("hello");
    QCOMPARE(int(result.status), int(SendResult::Status::Failed));
    QCOMPARE(result.code, 10009);
    QCOMPARE(qb(result.description), "Bad file number");
    QCOMPARE(qb(result.reason()), "Not sent: Send Error #10009 (Bad file number)");
}

void ChatEngineTest::refusedLineDoesNotFailTheNext()
{
    // Nobody listens on 127.0.0.1 at this port, so every line draws an ICMP "port unreachable".
    SettingsFile settings("127.0.0.1", "127.0.0.2", portText(freePort()));
    RecordingSink sink;
    ChatEngine engine(fixedClock());
    engine.start(sink, settings.path());
    for (int i = 0; i < 3; ++i) {
        const SendResult result = engine.send("anyone?");
        QVERIFY2(result.sent(), result.reason().c_str());
    }
}

void ChatEngineTest::addressAndPortAreReadForEveryLine()
{
    Peer first;
    Peer second;
    SettingsFile settings("127.0.0.1", "127.0.0.2", portText(first.port()));
    RecordingSink sink;
    ChatEngine engine(fixedClock());
    engine.start(sink, settings.path());

    QVERIFY(engine.send("one").sent());
    QCOMPARE(first.receive().value_or("(nothing)"), "<" + qb(host_) + "> one");
    engine.settings().UdpPort = portText(second.port());
    QVERIFY(engine.send("two").sent());
    QCOMPARE(second.receive().value_or("(nothing)"), "<" + qb(host_) + "> two");
    engine.settings().SendIpAddr = "localhost";
    QVERIFY(engine.send("three").sent());
    QCOMPARE(second.receive().value_or("(nothing)"), "<" + qb(host_) + "> three");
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
    const auto drop = [](const char *name, const QByteArray &payload, int code) {
        QTest::newRow(name) << payload << false << false << QByteArray() << code;
    };
    line("chat line of another copy", chatLine, false, chatLine);
    line("chat line with time", chatLine, true, "[09:05:03] " + chatLine);
    line("two bytes from another source", "hi", false, "hi");
    line("255 bytes shown whole", QByteArray(255, 'x'), false, QByteArray(255, 'x'));
    line("zero byte inside", QByteArray("ab\0cd", 5), false, "ab");
    line("leading zero byte", QByteArray("\0cd", 3), false, "");
    line("leading zero byte with time", QByteArray("\0cd", 3), true, "[09:05:03] ");
    line("control and high bytes pass", "\x01\t\r\n\x7f\x80\xff", false, "\x01\t\r\n\x7f\x80\xff");
    drop("256 bytes", QByteArray(256, 'x'), 10040);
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
    QTRY_VERIFY(!running.sink.bound().empty());

    Peer sender;
    QVERIFY(sender.sendTo(running.port, payload));
    QVERIFY(sender.sendTo(running.port, "after"));
    const QByteArray after = showTime ? "[09:05:03] after" : "after";
    const std::vector<std::string> expected
        = givesLine ? std::vector { toStd(line), toStd(after) } : std::vector { toStd(after) };
    QTRY_COMPARE(running.sink.lineCount(), expected.size());
    QCOMPARE(qbList(running.sink.lines()), qbList(expected));
    QVERIFY(running.sink.failures().empty());
    QVERIFY(running.engine.receiverRunning());

    const auto dropped = running.sink.dropped();
    QCOMPARE(dropped.size(), std::size_t(givesLine ? 0 : 1));
    if (!givesLine) {
        QCOMPARE(dropped[0].code, dropCode);
        QCOMPARE(qb(dropped[0].description), qb(TBlockSocket::GetErrorDesc(dropCode)));
        QCOMPARE(dropped[0].size, std::size_t(payload.size()));
        QCOMPARE(qb(dropped[0].sender), qb(sender.address()));
    }
}

void ChatEngineTest::showTimeAppliesFromTheNextLine()
{
    RunningEngine running;
    QTRY_VERIFY(!running.sink.bound().empty());

    Peer sender;
    QVERIFY(sender.sendTo(running.port, "one"));
    QTRY_COMPARE(running.sink.lineCount(), std::size_t(1));
    running.engine.setShowTime(true);
    QVERIFY(sender.sendTo(running.port, "two"));
    QTRY_COMPARE(running.sink.lineCount(), std::size_t(2));
    running.engine.setShowTime(false);
    QVERIFY(sender.sendTo(running.port, "three"));
    QTRY_COMPARE(running.sink.lineCount(), std::size_t(3));
    QCOMPARE(qbList(running.sink.lines()), QList<QByteArray>({ "one", "[09:05:03] two", "three" }));
}

void ChatEngineTest::linesArriveInOrder()
{
    RunningEngine running;
    QTRY_VERIFY(!running.sink.bound().empty());

    constexpr int lineCount = 1000;
    constexpr int batch = 50; // well inside the socket's receive buffer
    std::vector<std::string> expected;
    for (int i = 0; i < lineCount; ++i) {
        const std::string text = "line " + std::to_string(i);
        QVERIFY(running.engine.send(text).sent());
        expected.push_back("<" + host_ + "> " + text);
        if ((i + 1) % batch == 0)
            QTRY_COMPARE(running.sink.lineCount(), std::size_t(i + 1));
    }
    QCOMPARE(qbList(running.sink.lines()), qbList(expected));
    QVERIFY(running.sink.dropped().empty());
}

void ChatEngineTest::ownBroadcastComesBack()
{
    const std::uint16_t port = freePort();
    SettingsFile settings("127.255.255.255", "0.0.0.0", portText(port));
    RecordingSink sink;
    ChatEngine engine(fixedClock());
    engine.start(sink, settings.path());
    QTRY_VERIFY(!sink.bound().empty());
    QCOMPARE(qb(sink.bound()), qb("0.0.0.0:" + portText(port)));

    const SendResult result = engine.send("hello all");
    QVERIFY2(result.sent(), result.reason().c_str());
    QTRY_COMPARE(sink.lineCount(), std::size_t(1));
    QCOMPARE(qb(sink.lines()[0]), "<" + qb(host_) + "> hello all");
}

void ChatEngineTest::bindFailure_data()
{
    QTest::addColumn<QString>("recvIpAddr");
    QTest::addColumn<QString>("failure");

    QTest::newRow("second copy on the same port") << "127.0.0.1"
                                                  << "Bind Error #10048 (Address already in use)";
    QTest::newRow("receive address that is not local")
        << "192.0.2.1"
        << "Bind Error #10049 (Can't assign requested address)";
}

void ChatEngineTest::bindFailure()
{
    QFETCH(QString, recvIpAddr);
    QFETCH(QString, failure);

    const std::uint16_t port = freePort();
    SettingsFile firstSettings("127.0.0.1", "127.0.0.1", portText(port));
    RecordingSink firstSink;
    ChatEngine first(fixedClock());
    first.start(firstSink, firstSettings.path());
    QTRY_VERIFY(!firstSink.bound().empty());

    SettingsFile secondSettings("127.0.0.1", recvIpAddr.toStdString(), portText(port));
    RecordingSink secondSink;
    ChatEngine second(fixedClock());
    second.start(secondSink, secondSettings.path());
    QTRY_COMPARE(secondSink.failures().size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(secondSink.failures()[0]), failure);
    QTRY_VERIFY(!second.receiverRunning());
    QVERIFY(secondSink.bound().empty());

    // The copy whose receiver ended still sends, and the first copy shows its line.
    QVERIFY(second.send("still here").sent());
    QTRY_COMPARE(firstSink.lineCount(), std::size_t(1));
    QCOMPARE(qb(firstSink.lines()[0]), "<" + qb(host_) + "> still here");
    QVERIFY(firstSink.failures().empty());
}

void ChatEngineTest::portTextsThatBind_data()
{
    QTest::addColumn<QString>("udpPort");
    QTest::addColumn<int>("boundPort"); // 0: any port of the system's choice

    QTest::newRow("text that is no port gives port 0") << "abc" << 0;
    QTest::newRow("empty text gives port 0") << "" << 0;
    QTest::newRow("70000 keeps its low 16 bits") << "70000" << 4464;
}

void ChatEngineTest::portTextsThatBind()
{
    QFETCH(QString, udpPort);
    QFETCH(int, boundPort);

    SettingsFile settings("127.0.0.1", "127.0.0.1", udpPort.toStdString());
    RecordingSink sink;
    ChatEngine engine(fixedClock());
    engine.start(sink, settings.path());
    QTRY_VERIFY(!sink.bound().empty() || !sink.failures().empty());
    if (boundPort != 0 && !sink.failures().empty()
        && sink.failures()[0] == "Bind Error #10048 (Address already in use)")
        QSKIP("another program holds the port");
    QVERIFY(sink.failures().empty());
    QVERIFY(engine.receiverRunning());

    const QString bound = QString::fromStdString(sink.bound());
    QVERIFY2(bound.startsWith(QLatin1String("127.0.0.1:")), qPrintable(bound));
    const int port = bound.section(QLatin1Char(':'), 1).toInt();
    if (boundPort == 0)
        QVERIFY(port != 0);
    else
        QCOMPARE(port, boundPort);
}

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

    const std::uint16_t port = freePort();
    Peer holder;
    const std::uint16_t bindPort
        = situation == StopSituation::AfterBindError ? holder.port() : port;
    SettingsFile settings("127.0.0.1", "127.0.0.1", portText(bindPort));
    RecordingSink sink;
    ChatEngine engine(fixedClock());
    engine.start(sink, settings.path());

    std::atomic<bool> flooding { true };
    std::thread flooder;
    auto stopFlooder = qScopeGuard([&] {
        flooding = false;
        if (flooder.joinable())
            flooder.join();
    });

    switch (situation) {
    case StopSituation::Waiting:
        QTRY_VERIFY(!sink.bound().empty());
        break;
    case StopSituation::Flooded:
        QTRY_VERIFY(!sink.bound().empty());
        flooder = std::thread([&flooding, port] {
            Peer sender;
            while (flooding)
                sender.sendTo(port, "flood");
        });
        QTRY_VERIFY(sink.lineCount() > 1000);
        break;
    case StopSituation::AfterBindError:
        QTRY_COMPARE(sink.failures().size(), std::size_t(1));
        break;
    case StopSituation::BeforeBind:
        break;
    }

    QElapsedTimer timer;
    timer.start();
    engine.stop();
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("stop took %1 ms").arg(elapsed)));

    QVERIFY(!engine.receiverRunning());
    QCOMPARE(engine.ReceiverThreadId.load(), 0u);
    QVERIFY(!engine.SendSocket && !engine.RecvSocket && !engine.IniFile);
    QCOMPARE(
        sink.failures().size(), std::size_t(situation == StopSituation::AfterBindError ? 1 : 0));
    QVERIFY(sink.dropped().empty());
}

QTEST_GUILESS_MAIN(ChatEngineTest)
#include "ChatEngineTest.moc"
