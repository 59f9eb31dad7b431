#include "LineQueue.h"

#include <QTest>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(LineDelivery)

namespace {

LineOrigin originOf(std::uint32_t address, std::uint16_t port, std::uint32_t secondOfDay)
{
    LineOrigin origin;
    origin.sender = PeerAddress::v4(address, port);
    origin.secondOfDay = secondOfDay;
    return origin;
}

// "line 7" padded with dots to the length given, so that a line cut or shifted shows.
std::string numberedLine(int number, std::size_t length = 60)
{
    std::string line = "line " + std::to_string(number);
    line.resize(std::max(length, line.size()), '.');
    return line;
}

} // namespace

// The queue between the receiver and the GUI thread: lines and origins come out as they went
// in, oldest first, and a full queue drops its oldest line for each new one.
class LineQueueTest : public QObject
{
    Q_OBJECT

private slots:
    void linesAndOriginsComeOutInOrder()
    {
        LineQueue queue(10);
        QVERIFY(queue.empty());
        QVERIFY(!queue.push("first", originOf(0x0100007F, 6540, 3600)));
        QVERIFY(!queue.push("second", originOf(0x0200007F, 1234, 45296)));
        QVERIFY(!queue.push("third"));
        QCOMPARE(queue.size(), std::size_t(3));

        const LineBatch batch = queue.take(10);
        QCOMPARE(batch.lines, (std::vector<std::string> { "first", "second", "third" }));
        QCOMPARE(batch.origins.size(), std::size_t(3));
        QCOMPARE(batch.origins[0], originOf(0x0100007F, 6540, 3600));
        QCOMPARE(batch.origins[1], originOf(0x0200007F, 1234, 45296));
        QVERIFY(!batch.origins[2].isKnown());
        QVERIFY(queue.empty());
        QVERIFY(queue.take(10).lines.empty());
    }

    // An origin of either family comes out whole: an IPv6 sender keeps its scope, by an
    // interface's number whether or not one has it.
    void originsOfEitherFamilyComeOutWhole_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<LineDelivery>("delivery");
        QTest::newRow("IPv4") << "10.0.0.7" << LineDelivery::Shared;
        QTest::newRow("IPv6") << "fd00::7" << LineDelivery::Shared;
        QTest::newRow("IPv6 link-local on lo") << "fe80::1%lo" << LineDelivery::ToThisHost;
        QTest::newRow("IPv6 link-local, no such interface")
            << "fe80::abcd:1%4000000" << LineDelivery::Shared;
        QTest::newRow("IPv6 written to one copy") << "fd00::9" << LineDelivery::SentToOne;
    }
    void originsOfEitherFamilyComeOutWhole()
    {
        QFETCH(QString, sender);
        QFETCH(LineDelivery, delivery);
        LineOrigin origin;
        origin.sender = PeerAddress::parse(sender.toStdString(), 6540);
        QVERIFY(origin.sender.isKnown());
        origin.secondOfDay = 86399;
        origin.textStart = 9;
        origin.delivery = delivery;
        LineQueue queue(4);
        queue.push("before", originOf(0x0100007F, 1, 1));
        queue.push("the line", origin);
        const LineBatch batch = queue.take(4);
        QCOMPARE(batch.origins.size(), std::size_t(2));
        QCOMPARE(batch.origins[1], origin);
        QCOMPARE(batch.origins[0], originOf(0x0100007F, 1, 1));
    }

    void takeGivesAtMostTheCountAsked()
    {
        LineQueue queue(10);
        for (int i = 1; i <= 5; ++i)
            queue.push(numberedLine(i, 0));
        QCOMPARE(queue.take(2).lines, (std::vector<std::string> { "line 1", "line 2" }));
        QCOMPARE(queue.size(), std::size_t(3));
        QVERIFY(queue.take(0).lines.empty());
        QCOMPARE(queue.take(5).lines, (std::vector<std::string> { "line 3", "line 4", "line 5" }));
    }

    void fullQueueDropsTheOldest_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("pushed");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<std::vector<std::string>>("left");
        QTest::newRow("filled to the bound, nothing dropped")
            << 3 << 3 << 0 << std::vector<std::string> { "line 1", "line 2", "line 3" };
        QTest::newRow("two past the bound")
            << 3 << 5 << 2 << std::vector<std::string> { "line 3", "line 4", "line 5" };
        QTest::newRow("bound of one keeps the newest")
            << 1 << 4 << 3 << std::vector<std::string> { "line 4" };
        QTest::newRow("bound of none keeps nothing") << 0 << 3 << 3 << std::vector<std::string> {};
    }

    void fullQueueDropsTheOldest()
    {
        QFETCH(int, capacity);
        QFETCH(int, pushed);
        QFETCH(int, dropped);
        QFETCH(std::vector<std::string>, left);

        LineQueue queue(static_cast<std::size_t>(capacity));
        QCOMPARE(queue.capacity(), static_cast<std::size_t>(capacity));
        int drops = 0;
        for (int i = 1; i <= pushed; ++i)
            drops += queue.push(numberedLine(i, 0)) ? 1 : 0;
        QCOMPARE(drops, dropped);
        QCOMPARE(queue.size(), left.size());
        QCOMPARE(queue.take(100).lines, left);
    }

    // Each length is written in front of its bytes in 7-bit groups: the rows sit on both sides
    // of the points where a group is added, and past the size of one storage block.
    void everyByteOfALineKept_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("empty line") << 0;
        QTest::newRow("127 bytes") << 127;
        QTest::newRow("128 bytes") << 128;
        QTest::newRow("16383 bytes") << 16383;
        QTest::newRow("16384 bytes") << 16384;
        QTest::newRow("larger than a block (100000 bytes)") << 100000;
    }

    void everyByteOfALineKept()
    {
        QFETCH(int, length);
        std::string line;
        for (int i = 0; i < length; ++i)
            line += static_cast<char>(i % 256); // NUL bytes and bytes above 127 among them
        LineQueue queue(4);
        queue.push("before", originOf(1, 1, 1));
        queue.push(line, originOf(0xFFFFFFFF, 65535, 86399));
        queue.push("after", originOf(2, 2, 2));

        const LineBatch batch = queue.take(3);
        QCOMPARE(batch.lines.size(), std::size_t(3));
        QCOMPARE(batch.lines[0], std::string("before"));
        QCOMPARE(batch.lines[1].size(), static_cast<std::size_t>(length));
        QVERIFY(batch.lines[1] == line);
        QCOMPARE(batch.lines[2], std::string("after"));
        QCOMPARE(batch.origins[1], originOf(0xFFFFFFFF, 65535, 86399));
        QCOMPARE(batch.origins[2], originOf(2, 2, 2));
    }

    // A long flood through a full queue, taken in batches as the GUI thread does: the lines
    // cross many storage blocks, which are emptied and used again. Every 3000 lines 1000 are
    // taken; from the third batch on the queue is full, and holds the newest 5000 lines.
    void longStreamThroughAFullQueue()
    {
        LineQueue queue(5000);
        int drops = 0;
        for (int i = 1; i <= 60000; ++i) {
            drops += queue.push(numberedLine(i), originOf(static_cast<std::uint32_t>(i), 1, 0)) ? 1
                                                                                                : 0;
            if (i % 3000 != 0)
                continue;
            // Before the queue first fills, a batch goes on from the one before it.
            const int first = std::max(i - 4999, (i / 3000 - 1) * 1000 + 1);
            const LineBatch batch = queue.take(1000);
            QCOMPARE(batch.lines.size(), std::size_t(1000));
            for (int k = 0; k < 1000; ++k) {
                const auto at = static_cast<std::size_t>(k);
                QCOMPARE(batch.lines[at], numberedLine(first + k));
                QCOMPARE(
                    batch.origins[at].sender.v4Address(), static_cast<std::uint32_t>(first + k));
            }
        }
        const LineBatch rest = queue.take(5000);
        QCOMPARE(rest.lines.size(), std::size_t(4000));
        QCOMPARE(rest.lines.front(), numberedLine(56001));
        QCOMPARE(rest.lines.back(), numberedLine(60000));
        // 60000 pushed: 20 batches of 1000 taken, 4000 left, the rest dropped.
        QCOMPARE(drops, 36000);
    }
};

QTEST_GUILESS_MAIN(LineQueueTest)
#include "LineQueueTest.moc"
