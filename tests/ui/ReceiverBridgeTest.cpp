/*
 * Checks how reports made on a receiving thread reach the GUI thread through ReceiverBridge. Each
 * test builds its own bridge, feeds it from a second thread through the plain LineSink interface,
 * and then runs the event loop so that the bridge's signals come out on the test's thread. While
 * that second thread is being joined no events are handled, so reports pile up in the bridge, and
 * the tests use this to pin down batching, wake-ups, merged notices and the dropping of old lines.
 * Most of the expected values are worked out from the batch limit, the queue's capacity and the
 * number of lines sent.
 */
#include "ReceiverBridge.h"

#include "BuildSpeed.h"

#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
    // Qt calls a filter on the thread of the object it watches, here the test's own thread, so the
    // plain int needs no lock.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        // False lets the event go on to the bridge. With true the wake-up would be counted but
        // swallowed, and no line would ever be delivered.
        return false;
    }
};

// Runs work on a thread of its own, as the receiver does, and waits for it to end.
void onAnotherThread(const std::function<void()> &work)
{
    std::thread thread(work);
    // Joining before the return keeps alive what the work captured by reference, and makes its
    // writes visible to the caller. It also blocks the caller's event loop, so calls queued
    // meanwhile are still undelivered when this returns.
    thread.join();
}

std::vector<std::string> numberedLines(int count, int first = 0)
{
    std::vector<std::string> lines;
    for (int i = first; i < first + count; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

// Code and description are fixed; the tests tell notices apart by the size and the sender's port,
// which both appear in the text shown.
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

// A queue that never fills in these tests.
constexpr std::size_t roomForAll = 100000;

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot of the same name ending
// in _data. No state is kept between tests, so their order does not matter.
class ReceiverBridgeTest : public QObject
{
    Q_OBJECT

private slots:
    void linesWaitingTogetherArriveAsOneBatch_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one line") << 1;
        QTest::newRow("two lines") << 2;
        // The limit itself is the edge case: this many lines must still fit in one batch, while
        // one more would need a second.
        QTest::newRow("as many lines as one batch carries")
            << static_cast<int>(ReceiverBridge::maxBatchLines);
    }

    void linesWaitingTogetherArriveAsOneBatch()
    {
        QFETCH(int, count);
        ReceiverBridge bridge(roomForAll);
        // The receiver sees the bridge as its sink and nothing more.
        LineSink &sink = bridge;
        WakeUpCounter wakeUps;
        bridge.installEventFilter(&wakeUps);
        std::vector<std::vector<std::string>> batches;
        // Connected without a context object, the lambda runs directly on whichever thread emits.
        // The unguarded vector therefore relies on the bridge emitting on the test's thread.
        connect(&bridge, &ReceiverBridge::linesReceived,
            [&](const LineBatch &batch) { batches.push_back(batch.lines); });

        // The GUI thread is busy while the lines come in, so they all wait for one wake-up.
        const std::vector<std::string> sent = numberedLines(count);
        onAnotherThread([&] {
            for (const std::string &line : sent)
                sink.lineReceived(line);
        });
        // No event has been handled since the lines came in, so a batch here would mean that the
        // signal was emitted straight from the receiving thread.
        QVERIFY(batches.empty());
        QTRY_COMPARE(batches.size(), std::size_t(1));
        QCOMPARE(batches.front(), sent);
        // However many lines were reported, one queued call has to carry them all. A call posted
        // for each line would give a count equal to the number of lines.
        QCOMPARE(wakeUps.count, 1);

        // Once the batch is out, the next line needs a wake-up of its own.
        onAnotherThread([&] { sink.lineReceived("next"); });
        // This fails if the bridge does not note that its wake-up was used up: it would take the
        // next line for one already announced and post nothing.
        QTRY_COMPARE(batches.size(), std::size_t(2));
        QCOMPARE(batches.back(), std::vector<std::string> { "next" });
        QCOMPARE(wakeUps.count, 2);
    }

    void linesSoonAfterADeliveryWaitForTheFrameUnlessABatchIsFull_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("waits");
        QTest::newRow("one line waits") << 1 << true;
        QTest::newRow("a full batch goes at once")
            << static_cast<int>(ReceiverBridge::maxBatchLines) << false;
    }

    // The first line is delivered at once and starts the interval. What follows within it has to
    // wait, unless it fills a whole batch.
    void linesSoonAfterADeliveryWaitForTheFrameUnlessABatchIsFull()
    {
        QFETCH(int, count);
        QFETCH(bool, waits);
        ReceiverBridge bridge(roomForAll);
        // A frame far longer than anything the test does in it, so that no machine is slow
        // enough to let it pass before the second wake-up is taken.
        bridge.setDeliveryInterval(1000);
        LineSink &sink = bridge;
        std::vector<std::vector<std::string>> batches;
        connect(&bridge, &ReceiverBridge::linesReceived,
            [&](const LineBatch &batch) { batches.push_back(batch.lines); });
        onAnotherThread([&] { sink.lineReceived("first"); });
        // This wait has to end before more lines are sent; otherwise "first" would share a batch
        // with them and there would be no earlier delivery to measure the interval from.
        QTRY_COMPARE(batches.size(), std::size_t(1));

        const std::vector<std::string> soon = numberedLines(count);
        onAnotherThread([&] { sink.batchReceived({ soon, {} }); });
        // This handles the events already posted to the bridge and returns, without running
        // timers. The wake-up is thus taken, yet the interval cannot end here, so the count below
        // shows whether the lines were held back.
        QCoreApplication::sendPostedEvents(&bridge);
        QCOMPARE(batches.size(), waits ? std::size_t(1) : std::size_t(2));
        // Lines that come while the others wait go with them.
        onAnotherThread([&] { sink.lineReceived("later"); });
        // A held batch takes "later" along, which makes two batches in all. A full one has already
        // gone, so "later" comes in a third. The macro's default patience of five seconds outlasts
        // the interval of one second.
        QTRY_COMPARE(batches.size(), std::size_t(waits ? 2 : 3));
        std::vector<std::string> expected = soon;
        if (waits)
            expected.emplace_back("later");
        QCOMPARE(batches[1], expected);
    }

    void linesKeepTheirOrderAcrossBatches()
    {
        ReceiverBridge bridge(roomForAll);
        LineSink &sink = bridge;
        std::vector<std::string> received;
        connect(&bridge, &ReceiverBridge::linesReceived, [&](const LineBatch &batch) {
            received.insert(received.end(), batch.lines.begin(), batch.lines.end());
        });

        // The GUI thread takes batches while the other thread is still adding lines.
        const std::vector<std::string> sent = numberedLines(20000);
        // This thread is not joined at once, unlike in the other tests, because lines have to be
        // added while batches are being taken.
        std::thread receiver([&] {
            for (const std::string &line : sent)
                sink.lineReceived(line);
        });
        // The condition is "at least as many", so that lines delivered twice end the wait too and
        // then fail the comparison.
        const bool allArrived = QTest::qWaitFor([&] { return received.size() >= sent.size(); },
            20000 * zindrel::test::slowBuildFactor());
        // The join comes before the check because QVERIFY returns from the test on failure, and
        // destroying a thread that is still joinable ends the whole program.
        receiver.join();
        QVERIFY(allArrived);
        // One more round of events gives a surplus batch the chance to arrive before the lists are
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(received, sent);
    }

    void boundComesFirstAndFailureLast()
    {
        ReceiverBridge bridge(roomForAll);
        LineSink &sink = bridge;
        // Three different signals write to this one list, so it records their order relative to
        // each other, which separate lists would lose.
        QStringList reports;
        connect(&bridge, &ReceiverBridge::linesReceived, [&](const LineBatch &batch) {
            for (const std::string &line : batch.lines)
                reports << QString::fromStdString(line);
        });
        int failureCode = 0;
        // qOverload picks the signal by its QString argument, as the sink's report of the same
        // name is called with a plain string.
        connect(&bridge, qOverload<int, const QString &>(&ReceiverBridge::receiverFailed),
            [&](int code, const QString &text) {
                failureCode = code;
                reports << text;
            });
        connect(&bridge, qOverload<const QString &>(&ReceiverBridge::receiverBound),
            [&](const QString &address) { reports << address; });

        onAnotherThread([&] {
            sink.receiverBound("127.0.0.1:6540");
            sink.lineReceived("first");
            sink.lineReceived("second");
            sink.receiverFailed(10054, "Receive Error #10054 (Connection reset by peer)");
        });
        // Four entries: the bound address, two lines and the failure. They are counted one by one,
        // so it does not matter whether the two lines share a batch.
        QTRY_COMPARE(reports.size(), 4);
        QCOMPARE(reports,
            (QStringList { QStringLiteral("127.0.0.1:6540"), QStringLiteral("first"),
                QStringLiteral("second"),
                QStringLiteral("Receive Error #10054 (Connection reset by peer)") }));
        QCOMPARE(failureCode, 10054);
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
        ReceiverBridge bridge(roomForAll);
        LineSink &sink = bridge;
        WakeUpCounter wakeUps;
        bridge.installEventFilter(&wakeUps);
        QSignalSpy notices(&bridge, qOverload<const QString &>(&ReceiverBridge::datagramDropped));

        // All the notices are reported before the event loop runs again, so the later ones find
        // the first still waiting and take its place.
        onAnotherThread([&] {
            for (int port : senderPorts)
                sink.datagramDropped(droppedDatagram(300, port));
        });
        QVERIFY(notices.wait());
        // The wait ends with the first notice. Handling the remaining events lets a second one
        // show up before the count is checked.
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

    void fullQueueDropsTheOldestLines_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("count");
        // Both ways of adding lines have to drop the same ones: the oldest go, whether the
        // overflow builds up line by line or comes in a single call.
        QTest::addColumn<bool>("together"); // in one batch, or line by line

        QTest::newRow("as many lines as fit") << 10 << 10 << false;
        QTest::newRow("two lines too many") << 10 << 12 << false;
        QTest::newRow("two lines too many in one batch") << 10 << 12 << true;
        QTest::newRow("a batch much larger than the queue") << 10 << 2500 << true;
    }

    void fullQueueDropsTheOldestLines()
    {
        QFETCH(int, capacity);
        QFETCH(int, count);
        QFETCH(bool, together);
        ReceiverBridge bridge(static_cast<std::size_t>(capacity));
        LineSink &sink = bridge;
        std::vector<std::string> received;
        connect(&bridge, &ReceiverBridge::linesReceived, [&](const LineBatch &batch) {
            received.insert(received.end(), batch.lines.begin(), batch.lines.end());
        });
        QSignalSpy dropped(&bridge, &ReceiverBridge::linesDropped);

        // The GUI thread is busy until every line has come.
        const std::vector<std::string> sent = numberedLines(count);
        onAnotherThread([&] {
            if (together) {
                sink.batchReceived({ sent, {} });
            } else {
                for (const std::string &line : sent)
                    sink.lineReceived(line);
            }
        });
        // With room for 10, 12 lines lose 2 and 10 lose none; the difference is held at zero so
        // that a queue with room to spare would not give a negative loss.
        const int lost = count - capacity > 0 ? count - capacity : 0;
        // Read before any event is handled: lines are dropped and counted as they come in, not
        // when the rest is delivered.
        QCOMPARE(bridge.droppedLineCount(), std::uint64_t(lost));
        QTRY_COMPARE(received.size(), std::size_t(count - lost));
        QCOMPARE(received, numberedLines(count - lost, lost)); // the newest, in order
        if (lost == 0) {
            QCOMPARE(dropped.count(), 0);
        } else {
            // One report covers the whole loss, with the total as its value. It is checked without
            // a further wait, so it must be out by the time the lines have arrived.
            QCOMPARE(dropped.count(), 1);
            QCOMPARE(dropped.front().front().value<quint64>(), quint64(lost));
        }

        // The count goes on from there; only a count that grew is reported again.
        onAnotherThread([&] {
            // The queue is empty again by now, so capacity + 3 more lines lose exactly 3. For the
            // row of 12 lines the total goes from 2 to 5, and 20 lines have been received.
            for (const std::string &line : numberedLines(capacity + 3, count))
                sink.lineReceived(line);
        });
        QTRY_COMPARE(received.size(), std::size_t(count - lost + capacity));
        QCOMPARE(bridge.droppedLineCount(), std::uint64_t(lost + 3));
        // Where nothing was lost in the first round this is the first report, otherwise the
        // second. Its value is the running total, not the loss since the last report.
        QTRY_COMPARE(dropped.count(), lost == 0 ? 1 : 2);
        QCOMPARE(dropped.back().front().value<quint64>(), quint64(lost + 3));
    }

    void longQueueComesInBatches()
    {
        ReceiverBridge bridge(roomForAll);
        LineSink &sink = bridge;
        std::vector<std::vector<std::string>> batches;
        connect(&bridge, &ReceiverBridge::linesReceived,
            [&](const LineBatch &batch) { batches.push_back(batch.lines); });

        // Two full batches and 7 lines over need at least three batches, so a count of three also
        // shows that none was split further than necessary.
        const int count = 2 * static_cast<int>(ReceiverBridge::maxBatchLines) + 7;
        const std::vector<std::string> sent = numberedLines(count);
        onAnotherThread([&] { sink.batchReceived({ sent, {} }); });
        QTRY_COMPARE(batches.size(), std::size_t(3));
        std::vector<std::string> received;
        for (const auto &batch : batches) {
            QVERIFY(batch.size() <= ReceiverBridge::maxBatchLines);
            received.insert(received.end(), batch.begin(), batch.end());
        }
        QCOMPARE(received, sent);
        QCOMPARE(bridge.droppedLineCount(), std::uint64_t(0));
    }

    void linesOfEveryLengthComeThroughWhole_data()
    {
        QTest::addColumn<std::vector<int>>("lengths");
        QTest::addColumn<int>("capacity");

        QTest::newRow("empty line") << std::vector<int> { 0, 3 } << 10;
        // 127 and 16383 are the largest numbers that fit in 7 and 14 bits, so these lengths lie on
        // both sides of the points where a length needs another byte. The short line at the end
        // shows whether reading is still in step after them.
        QTest::newRow("lengths that need one or more length bytes")
            << std::vector<int> { 127, 128, 129, 16383, 16384, 1 } << 10;
        // Short lines follow the long ones, so that a wrong step past an oversized line would
        // spoil the line after it.
        QTest::newRow("a line longer than a block of the queue")
            << std::vector<int> { 70000, 5, 200000, 7 } << 10;
        QTest::newRow("lines across many blocks") << std::vector<int>(3000, 255) << 5000;
        QTest::newRow("the oldest dropped across blocks") << std::vector<int>(3000, 255) << 100;
    }

    void linesOfEveryLengthComeThroughWhole()
    {
        QFETCH(std::vector<int>, lengths);
        QFETCH(int, capacity);
        ReceiverBridge bridge(static_cast<std::size_t>(capacity));
        LineSink &sink = bridge;
        std::vector<std::string> received;
        connect(&bridge, &ReceiverBridge::linesReceived, [&](const LineBatch &batch) {
            received.insert(received.end(), batch.lines.begin(), batch.lines.end());
        });

        std::vector<std::string> sent;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            std::string line(static_cast<std::size_t>(lengths[i]), '\0');
            for (std::size_t k = 0; k < line.size(); ++k)
                line[k] = static_cast<char>((i * 7 + k) % 251);
            sent.push_back(line);
        }
        onAnotherThread([&] {
            for (const std::string &line : sent)
                sink.lineReceived(line);
        });
        const std::size_t kept = std::min(sent.size(), static_cast<std::size_t>(capacity));
        QTRY_COMPARE(received.size(), kept);
        // The newest lines must be the ones kept: with 3000 sent and room for 100, those from
        // index 2900 on.
        QVERIFY(
            received == std::vector<std::string>(sent.end() - std::ptrdiff_t(kept), sent.end()));
        QCOMPARE(bridge.droppedLineCount(), std::uint64_t(sent.size() - kept));
    }

    void linesKeepTheirOrigins()
    {
        // Room for fewer lines than come, so that the oldest are pushed out; lines of every
        // length, so that their lengths take one or two bytes in the queue.
        constexpr std::size_t capacity = 300;
        ReceiverBridge bridge(capacity);
        LineSink &sink = bridge;
        LineBatch received;
        connect(&bridge, &ReceiverBridge::linesReceived, [&](const LineBatch &batch) {
            // Lines and origins are matched by index, so both lists need the same length in every
            // batch. On failure the macro returns from this lambda alone, though the test is still
            // marked as failed.
            QCOMPARE(batch.origins.size(), batch.lines.size());
            received.lines.insert(received.lines.end(), batch.lines.begin(), batch.lines.end());
            received.origins.insert(
                received.origins.end(), batch.origins.begin(), batch.origins.end());
        });

        LineBatch sent;
        for (std::uint32_t i = 0; i < 1000; ++i) {
            sent.lines.emplace_back(i % 256, char('a' + i % 26));
            // The shift keeps the low 8 bits of i, so addresses repeat after 256 lines, but the
            // port, from 1024 to 2023, and the second, counting down from 86399, differ for every
            // line. An origin attached to the wrong line is therefore noticed.
            const LineOrigin origin { PeerAddress::v4(
                                          0x0100007F + (i << 24), std::uint16_t(1024 + i)),
                86399 - i, std::uint16_t(i % 11) };
            sent.origins.push_back(origin);
        }
        // A line reported on its own has no known origin.
        onAnotherThread([&] {
            sink.batchReceived(sent);
            sink.lineReceived("alone");
        });
        QTRY_COMPARE(received.lines.size(), capacity);
        // The line sent on its own counts too: 1001 lines with room for 300 lose 701.
        const std::size_t lost = sent.lines.size() + 1 - capacity;
        QCOMPARE(received.lines.back(), std::string("alone"));
        QCOMPARE(received.origins.back(), LineOrigin {});
        QVERIFY(!received.origins.back().isKnown());
        // With "alone" taken off, 299 lines and origins remain, to be compared with sent entries
        // 701 to 999. Without this step the comparison would read one entry past the end of what
        // was sent.
        received.lines.pop_back();
        received.origins.pop_back();
        QVERIFY(std::equal(received.lines.begin(), received.lines.end(),
            sent.lines.begin() + std::ptrdiff_t(lost)));
        QVERIFY(std::equal(received.origins.begin(), received.origins.end(),
            sent.origins.begin() + std::ptrdiff_t(lost)));
    }

    void reportsArriveOnTheBridgesThread_data()
    {
        // Each row holds the call itself, so one test body covers every kind of report the sink
        // takes one at a time.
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
            sink.receiverFailed(10048, "Bind Error #10048 (Address already in use)");
        }) << QStringLiteral("Bind Error #10048 (Address already in use)");
        QTest::newRow("receiver bound")
            << SinkCall([](LineSink &sink) { sink.receiverBound("127.0.0.1:6540"); })
            << QStringLiteral("127.0.0.1:6540");
    }

    void reportsArriveOnTheBridgesThread()
    {
        QFETCH(SinkCall, call);
        QFETCH(QString, shown);
        ReceiverBridge bridge(roomForAll);
        LineSink &sink = bridge;
        QStringList reports;
        QList<QThread *> threads;
        // The connections below have no context object, so this runs on the emitting thread, and
        // currentThread() tells where the bridge emitted. With the bridge as context, Qt would
        // move the call to its thread and hide the difference.
        const auto record = [&](const QString &text) {
            reports << text;
            threads << QThread::currentThread();
        };
        connect(&bridge, &ReceiverBridge::linesReceived, [&](const LineBatch &batch) {
            for (const std::string &line : batch.lines)
                record(QString::fromStdString(line));
        });
        connect(&bridge, qOverload<const QString &>(&ReceiverBridge::datagramDropped), record);
        connect(&bridge, qOverload<int, const QString &>(&ReceiverBridge::receiverFailed),
            [&](int, const QString &text) { record(text); });
        connect(&bridge, qOverload<const QString &>(&ReceiverBridge::receiverBound), record);

        onAnotherThread([&] { call(sink); });
        QTRY_COMPARE(reports, QStringList { shown });
        // The list must hold exactly one entry, so a report that came twice would fail here even
        // if both came on the right thread.
        QCOMPARE(threads, QList<QThread *> { bridge.thread() });
        QCOMPARE(bridge.thread(), QCoreApplication::instance()->thread());
    }
};

// The macro creates the application object that queued calls need in order to be delivered. The
// moc output is included below it because a class with Q_OBJECT is declared in a source file and
// not in a header.
QTEST_MAIN(ReceiverBridgeTest)
#include "ReceiverBridgeTest.moc"
