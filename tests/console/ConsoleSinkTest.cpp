/*
 * Drives ConsoleSink from both ends. Lines, dropped-datagram notices and bind or failure reports
 * are pushed in, and one take() hands back what is pending as a single batch of text, counts and
 * notices. The sink's descriptor links the two sides: a loop can sleep on it in poll() and call
 * take() once it is readable. The cases run on one thread, except for the last, which pushes from
 * a second thread while the test takes.
 */
#include "ConsoleSink.h"

#include "BuildSpeed.h"

#include <QTest>

#include <poll.h>

#include <optional>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

class ConsoleSinkTest : public QObject
{
    Q_OBJECT

private slots:
    void lineShownWithPictures_data();
    void lineShownWithPictures();
    void descriptorReadableWhilePending();
    void batchKeepsArrivalOrder();
    void privateLinesMarkedOnlyWhenAsked_data();
    void privateLinesMarkedOnlyWhenAsked();
    void overflowDropsTheOldest();
    void latestDroppedNoticeWins();
    void failureAndBindReported();
    void linesFromAnotherThreadArriveWholeAndInOrder();
};

// A timeout of 0 makes poll() report the present state without waiting, so a test can assert that
// nothing is pending as quickly as that something is.
static bool readable(const ConsoleSink &sink)
{
    pollfd wait { sink.descriptor(), POLLIN, 0 };
    return ::poll(&wait, 1, 0) == 1;
}

void ConsoleSinkTest::lineShownWithPictures_data()
{
    QTest::addColumn<QString>("legacy"); // empty: the sink's default page
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("written");

    QTest::newRow("plain") << QString() << QByteArray("<pc> hi") << QStringLiteral("<pc> hi\n");
    // LF (0A) and CR (0D) become U+240A and U+240D, so a received line cannot break into several
    // on the terminal. The one real newline in the result is the end the sink adds.
    QTest::newRow("LF and CR as pictures")
        << QString() << QByteArray("a\nb\rc") << QStringLiteral("a\u240Ab\u240Dc\n");
    // ESC is 1B and its picture is U+241B. Without ESC in front, "[31m" is ordinary text and
    // starts no colour sequence.
    QTest::newRow("escape cannot colour the terminal")
        << QString() << QByteArray("\x1b[31mred") << QStringLiteral("\u241B[31mred\n");
    QTest::newRow("tab stays") << QString() << QByteArray("a\tb") << QStringLiteral("a\tb\n");
    // E9 followed by "t" is no valid UTF-8, so the line is read in the sink's legacy page, where
    // E9 is é and 80 is the euro sign.
    QTest::newRow("invalid UTF-8 as windows-1252 by default")
        << QString() << QByteArray("\xe9t\xe9 \x80") << QStringLiteral("\u00e9t\u00e9 \u20ac\n");
    QTest::newRow("85 is an ellipsis in windows-1252")
        << QString() << QByteArray("a\x85z") << QStringLiteral("a\u2026z\n");
    // The same bytes as in the row above, but ISO-8859-1 maps 85 to the control character U+0085,
    // which needs a picture, while windows-1252 has a printable character there.
    QTest::newRow("NEL in ISO-8859-1 as a picture")
        << QStringLiteral("ISO-8859-1") << QByteArray("a\x85z") << QStringLiteral("a\u2424z\n");
    // F8, ED and 9A are read as ř, í and š in this page. The CR at the end is not trimmed as part
    // of a line ending; it is shown like one inside the line.
    QTest::newRow("the page given: windows-1250")
        << QStringLiteral("windows-1250") << QByteArray("P\xf8\xedli\x9a\r")
        << QStringLiteral("P\u0159\u00edli\u0161\u240D\n");
}

void ConsoleSinkTest::lineShownWithPictures()
{
    QFETCH(QString, legacy);
    QFETCH(QByteArray, received);
    QFETCH(QString, written);
    const std::optional<TextEncoding> page = legacy.isEmpty()
        ? std::optional(TextEncoding::windows1252())
        : TextEncoding::named(legacy.toStdString());
    // named() gives an optional, so a page name it does not know ends the test here, before the
    // dereference below.
    QVERIFY(page);
    ConsoleSink sink(*page);
    QVERIFY(sink.isValid());
    sink.lineReceived(received.toStdString());
    const ConsoleSink::Batch batch = sink.take();
    QCOMPARE(QString::fromStdString(batch.output), written);
    // A line break inside the received bytes does not raise the count: "a\nb\rc" is still one
    // line.
    QCOMPARE(batch.lines, std::size_t(1));
}

void ConsoleSinkTest::descriptorReadableWhilePending()
{
    ConsoleSink sink;
    QVERIFY(!readable(sink));
    sink.lineReceived("one");
    sink.lineReceived("two");
    QVERIFY(readable(sink));
    // One take() removes both lines, and with them the reason to wake. A descriptor left readable
    // here would make a polling loop spin with nothing to fetch.
    sink.take();
    QVERIFY(!readable(sink));
    // The descriptor has to signal again after it was drained, not just the first time.
    sink.lineReceived("three");
    QVERIFY(readable(sink));
}

void ConsoleSinkTest::batchKeepsArrivalOrder()
{
    ConsoleSink sink;
    for (const char *line : { "first", "second", "third" })
        sink.lineReceived(line);
    ConsoleSink::Batch batch = sink.take();
    QCOMPARE(batch.output, std::string("first\nsecond\nthird\n"));
    QCOMPARE(batch.lines, std::size_t(3));
    // Taking with nothing pending returns at once with an empty batch, and shows that the first
    // take() left no line behind.
    batch = sink.take();
    QCOMPARE(batch.output, std::string());
    QCOMPARE(batch.lines, std::size_t(0));
}

void ConsoleSinkTest::privateLinesMarkedOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("mark"); // empty: --show-private not given
    QTest::addColumn<QString>("written");

    QTest::newRow("not asked: as before")
        << QString() << u"<a> shared\n<b> to me\u240A\n<c> no origin\n"_s;
    // The mark goes before the line's text, and only on the line whose delivery is ToThisHost. The
    // shared line and the one without an origin stay as they are.
    QTest::newRow("asked: the line to this computer alone")
        << u"(only to you) "_s << u"<a> shared\n(only to you) <b> to me\u240A\n<c> no origin\n"_s;
}

void ConsoleSinkTest::privateLinesMarkedOnlyWhenAsked()
{
    QFETCH(QString, mark);
    QFETCH(QString, written);

    ConsoleSink sink(TextEncoding::windows1252(), mark.toStdString());
    LineBatch batch;
    batch.lines = { "<a> shared", "<b> to me\n", "<c> no origin" };
    LineOrigin shared { PeerAddress::parse("192.0.2.1", 6540), 0, 0, LineDelivery::Shared };
    // A copy that differs in its delivery alone, so that nothing else in the origin can account
    // for the mark.
    LineOrigin toMe = shared;
    toMe.delivery = LineDelivery::ToThisHost;
    // Origins match lines by index and may be fewer: the third line has none, and it must still be
    // written, without a mark.
    batch.origins = { shared, toMe };
    sink.batchReceived(std::move(batch));
    QVERIFY(readable(sink));
    const ConsoleSink::Batch taken = sink.take();
    QCOMPARE(QString::fromStdString(taken.output), written);
    QCOMPARE(taken.lines, std::size_t(3));
}

void ConsoleSinkTest::overflowDropsTheOldest()
{
    ConsoleSink sink;
    // Two lines more than the sink holds: "0" and "1" are dropped, so the batch starts with "2"
    // and ends with total - 1.
    const std::size_t total = ConsoleSink::maxPendingLines + 2;
    for (std::size_t i = 0; i < total; ++i)
        sink.lineReceived(std::to_string(i));
    const ConsoleSink::Batch batch = sink.take();
    QCOMPARE(batch.overflow, std::size_t(2));
    QCOMPARE(batch.lines, ConsoleSink::maxPendingLines);
    QVERIFY(batch.output.starts_with("2\n3\n"));
    // The newline in front makes the last line match as a whole, not just by its final digits.
    QVERIFY(batch.output.ends_with("\n" + std::to_string(total - 1) + "\n"));
    // The overflow count belongs to one batch; taking it sets it back to 0.
    QCOMPARE(sink.take().overflow, std::size_t(0));
}

void ConsoleSinkTest::latestDroppedNoticeWins()
{
    ConsoleSink sink;
    sink.datagramDropped({ 10057, "Socket is not connected", 0, "127.0.0.1:4000" });
    // Only one notice is kept, so this one replaces the first, which nobody has taken yet. A
    // notice makes the descriptor readable by itself and is not counted as a line.
    sink.datagramDropped({ 10040, "Message too long", 300, "127.0.0.1:4001" });
    QVERIFY(readable(sink));
    const ConsoleSink::Batch batch = sink.take();
    QCOMPARE(batch.droppedNotice,
        std::string("Dropped a datagram of 300 bytes from 127.0.0.1:4001: Message too long"));
    QCOMPARE(batch.lines, std::size_t(0));
    QCOMPARE(sink.take().droppedNotice, std::string());
}

void ConsoleSinkTest::failureAndBindReported()
{
    ConsoleSink sink;
    sink.receiverBound("127.0.0.1:6540");
    QVERIFY(readable(sink));
    ConsoleSink::Batch batch = sink.take();
    QVERIFY(batch.bound);
    QVERIFY(!batch.failure);

    sink.receiverFailed(10009, "Receive Error #10009 (Bad file descriptor)");
    QVERIFY(readable(sink));
    batch = sink.take();
    // The bind was handed over with the batch before, so this one carries the failure alone.
    QVERIFY(!batch.bound);
    QCOMPARE(
        batch.failure, std::optional<std::string>("Receive Error #10009 (Bad file descriptor)"));
}

// The receiver thread queues while the loop takes: nothing lost, nothing torn, nothing reordered.
void ConsoleSinkTest::linesFromAnotherThreadArriveWholeAndInOrder()
{
    ConsoleSink sink;
    constexpr int count = 20000;
    std::thread receiver([&sink] {
        // count needs no capture: it is a constexpr whose value alone is used.
        for (int i = 0; i < count; ++i)
            sink.lineReceived("line " + std::to_string(i));
    });
    std::string output;
    std::size_t lines = 0;
    // The loop ends by the number of lines taken, not by the end of the thread. A lost line or a
    // missed wake-up therefore shows as a poll() that times out.
    while (lines < std::size_t(count)) {
        pollfd wait { sink.descriptor(), POLLIN, 0 };
        QVERIFY(::poll(&wait, 1, 5000 * zindrel::test::slowBuildFactor()) == 1);
        const ConsoleSink::Batch batch = sink.take();
        // The comparison below needs every line, so a batch that had to drop some fails here,
        // nearer to the cause.
        QCOMPARE(batch.overflow, std::size_t(0));
        output += batch.output;
        lines += batch.lines;
    }
    receiver.join();
    std::string expected;
    for (int i = 0; i < count; ++i)
        expected += "line " + std::to_string(i) + "\n";
    QCOMPARE(lines, std::size_t(count));
    QVERIFY(output == expected);
}

QTEST_GUILESS_MAIN(ConsoleSinkTest)
#include "ConsoleSinkTest.moc"
