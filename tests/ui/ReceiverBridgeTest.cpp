#include "ReceiverBridge.h"

#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the wake-ups posted to an object: queued calls arrive as meta-call events.
class WakeUpCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

// Runs work on a thread of its own, as the receiver does, and waits for it to end.
void onAnotherThread(const std::function<void()> &work)
{
    std::thread thread(work);
    thread.join();
}

std::vector<std::string> numberedLines(int count, int first = 0)
{
    std::vector<std::string> lines;
    for (int i = first; i < first + count; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

LineSink::DroppedDatagram droppedDatagram(std::size_t size, int senderPort)
{
    LineSink::DroppedDatagram notice;
    notice.code = 10040;
    notice.description = "Message too long";
    notice.size = size;
    notice.sender = "127.0.0.1:" + std::to_string(senderPort);
    return notice;
}

using SinkCall = std::function<void(LineSink &)>;

} // namespace

class ReceiverBridgeTest : public QObject
{
    Q_OBJECT

private slots:
    void linesWaitingTogetherArriveAsOneBatch_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one line") << 1;
        QTest::newRow("two lines") << 2;
        QTest::newRow("a thousand lines") << 1000;
    }

    void linesWaitingTogetherArriveAsOneBatch()
    {
        QFETCH(int, count);
        ReceiverBridge bridge;
        // The receiver sees the bridge as its sink and nothing more.
        LineSink &sink = bridge;
        WakeUpCounter wakeUps;
        bridge.installEventFilter(&wakeUps);
        std::vector<std::vector<std::string>> batches;
        connect(&bridge, &ReceiverBridge::linesReceived,
            [&](const std::vector<std::string> &lines) { batches.push_back(lines); });

        // The GUI thread is busy while the lines come in, so they all wait for one wake-up.
        const std::vector<std::string> sent = numberedLines(count);
        onAnotherThread([&] {
            for (const std::string &line : sent)
                sink.lineReceived(line);
        });
        QVERIFY(batches.empty());
        QTRY_COMPARE(batches.size(), std::size_t(1));
        QCOMPARE(batches.front(), sent);
        QCOMPARE(wakeUps.count, 1);

        // Once the batch is out, the next line needs a wake-up of its own.
        onAnotherThread([&] { sink.lineReceived("next"); });
        QTRY_COMPARE(batches.size(), std::size_t(2));
        QCOMPARE(batches.back(), std::vector<std::string> { "next" });
        QCOMPARE(wakeUps.count, 2);
    }

    void linesKeepTheirOrderAcrossBatches()
    {
        ReceiverBridge bridge;
        LineSink &sink = bridge;
        std::vector<std::string> received;
        connect(
            &bridge, &ReceiverBridge::linesReceived, [&](const std::vector<std::string> &lines) {
                received.insert(received.end(), lines.begin(), lines.end());
            });

        // The GUI thread takes batches while the other thread is still adding lines.
        const std::vector<std::string> sent = numberedLines(20000);
        std::thread receiver([&] {
            for (const std::string &line : sent)
                sink.lineReceived(line);
        });
        const bool allArrived
            = QTest::qWaitFor([&] { return received.size() >= sent.size(); }, 20000);
        receiver.join();
        QVERIFY(allArrived);
        QCoreApplication::processEvents();
        QCOMPARE(received, sent);
    }

    void boundComesFirstAndFailureLast()
    {
        ReceiverBridge bridge;
        LineSink &sink = bridge;
        QStringList reports;
        connect(
            &bridge, &ReceiverBridge::linesReceived, [&](const std::vector<std::string> &lines) {
                for (const std::string &line : lines)
                    reports << QString::fromStdString(line);
            });
        connect(&bridge, qOverload<const QString &>(&ReceiverBridge::receiverFailed),
            [&](const QString &text) { reports << text; });
        connect(&bridge, qOverload<const QString &>(&ReceiverBridge::receiverBound),
            [&](const QString &address) { reports << address; });

        onAnotherThread([&] {
            sink.receiverBound("127.0.0.1:6540");
            sink.lineReceived("first");
            sink.lineReceived("second");
            sink.receiverFailed("Receive Error #10054 (Connection reset by peer)");
        });
        QTRY_COMPARE(reports.size(), 4);
        QCOMPARE(reports,
            (QStringList { QStringLiteral("127.0.0.1:6540"), QStringLiteral("first"),
                QStringLiteral("second"),
                QStringLiteral("Receive Error #10054 (Connection reset by peer)") }));
    }

    void droppedDatagramNoticesAreCoalesced_data()
    {
        QTest::addColumn<std::vector<int>>("senderPorts");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one notice") << std::vector<int> { 5000 }
                                    << QStringLiteral("Dropped a datagram of 300 bytes from "
                                                      "127.0.0.1:5000: Message too long");
        QTest::newRow("three notices, the latest shown")
            << std::vector<int> { 5000, 5001, 5002 }
            << QStringLiteral("Dropped a datagram of 300 bytes from 127.0.0.1:5002: "
                              "Message too long");
    }

    void droppedDatagramNoticesAreCoalesced()
    {
        QFETCH(std::vector<int>, senderPorts);
        QFETCH(QString, shown);
        ReceiverBridge bridge;
        LineSink &sink = bridge;
        WakeUpCounter wakeUps;
        bridge.installEventFilter(&wakeUps);
        QSignalSpy notices(&bridge, qOverload<const QString &>(&ReceiverBridge::datagramDropped));

        onAnotherThread([&] {
            for (int port : senderPorts)
                sink.datagramDropped(droppedDatagram(300, port));
        });
        QVERIFY(notices.wait());
        QCoreApplication::processEvents();
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.front().front().toString(), shown);
        QCOMPARE(wakeUps.count, 1);

        // A notice after the shown one is shown in turn.
        onAnotherThread([&] { sink.datagramDropped(droppedDatagram(1000, 6000)); });
        QVERIFY(notices.wait());
        QCOMPARE(notices.back().front().toString(),
            QStringLiteral("Dropped a datagram of 1000 bytes from 127.0.0.1:6000: "
                           "Message too long"));
        QCOMPARE(wakeUps.count, 2);
    }

    void reportsArriveOnTheBridgesThread_data()
    {
        QTest::addColumn<SinkCall>("call");
        QTest::addColumn<QString>("shown");
        QTest::newRow("line received")
            << SinkCall([](LineSink &sink) { sink.lineReceived("hello"); })
            << QStringLiteral("hello");
        QTest::newRow("datagram dropped")
            << SinkCall([](LineSink &sink) { sink.datagramDropped(droppedDatagram(256, 7000)); })
            << QStringLiteral("Dropped a datagram of 256 bytes from 127.0.0.1:7000: "
                              "Message too long");
        QTest::newRow("receiver failed") << SinkCall([](LineSink &sink) {
            sink.receiverFailed("Bind Error #10048 (Address already in use)");
        }) << QStringLiteral("Bind Error #10048 (Address already in use)");
        QTest::newRow("receiver bound")
            << SinkCall([](LineSink &sink) { sink.receiverBound("127.0.0.1:6540"); })
            << QStringLiteral("127.0.0.1:6540");
    }

    void reportsArriveOnTheBridgesThread()
    {
        QFETCH(SinkCall, call);
        QFETCH(QString, shown);
        ReceiverBridge bridge;
        LineSink &sink = bridge;
        QStringList reports;
        QList<QThread *> threads;
        const auto record = [&](const QString &text) {
            reports << text;
            threads << QThread::currentThread();
        };
        connect(
            &bridge, &ReceiverBridge::linesReceived, [&](const std::vector<std::string> &lines) {
                for (const std::string &line : lines)
                    record(QString::fromStdString(line));
            });
        connect(&bridge, qOverload<const QString &>(&ReceiverBridge::datagramDropped), record);
        connect(&bridge, qOverload<const QString &>(&ReceiverBridge::receiverFailed), record);
        connect(&bridge, qOverload<const QString &>(&ReceiverBridge::receiverBound), record);

        onAnotherThread([&] { call(sink); });
        QTRY_COMPARE(reports, QStringList { shown });
        QCOMPARE(threads, QList<QThread *> { bridge.thread() });
        QCOMPARE(bridge.thread(), QCoreApplication::instance()->thread());
    }
};

QTEST_MAIN(ReceiverBridgeTest)
#include "ReceiverBridgeTest.moc"
