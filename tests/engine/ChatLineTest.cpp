/*
 * Checks the functions that clean, compose, receive and log chat lines, comparing exact bytes.
 * Each check is a pair of slots: the one ending in _data fills a table, and Qt Test then runs its
 * partner once per row, which fetches the columns by name. Tables hold QByteArray while the tested
 * functions work on std::string, so values are converted on the way in and back again for the
 * comparison. The last pair joins the steps, going from a filled receive buffer to the finished
 * log line.
 */
#include "ChatLine.h"

#include "FixedClock.h"

#include <QTest>

#include <algorithm>
#include <cstring>

class ChatLineTest : public QObject
{
    Q_OBJECT

private slots:
    void withoutLineBreaks_data();
    void withoutLineBreaks();
    void composeChatLine_data();
    void composeChatLine();
    void receivedText_data();
    void receivedText();
    void logLine_data();
    void logLine();
    void logLineFromReceiveBuffer_data();
    void logLineFromReceiveBuffer();
};

// Passes the size along so that zero bytes survive; building the string from the pointer alone
// would stop at the first one.
static std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

void ChatLineTest::withoutLineBreaks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("joined");

    QTest::newRow("no break") << QByteArray("hello") << QByteArray("hello");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("CR LF is one blank") << QByteArray("a\r\nb") << QByteArray("a b");
    QTest::newRow("lone LF") << QByteArray("a\nb") << QByteArray("a b");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a b");
    // Only CR followed directly by LF counts as one break. Here the LF comes first, so each byte
    // gives its own blank.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a  b");
    QTest::newRow("CR CR LF is two breaks") << QByteArray("a\r\r\nb") << QByteArray("a  b");
    QTest::newRow("CR at the end") << QByteArray("a\r") << QByteArray("a ");
    // Reads as CR LF, then LF, then CR: three breaks, hence three blanks.
    QTest::newRow("breaks only") << QByteArray("\r\n\n\r") << QByteArray("   ");
    // The explicit length 8 is needed because the literal contains a zero byte; without it the
    // array would end after three bytes.
    QTest::newRow("other controls, zero and high bytes stay") << QByteArray(
        "\t\x0b\x0c\0\x85\xe2\x80\xa8", 8) << QByteArray("\t\x0b\x0c\0\x85\xe2\x80\xa8", 8);
}

void ChatLineTest::withoutLineBreaks()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, joined);
    // The leading :: is required: inside the class the plain name finds the test slot, which hides
    // the free function.
    QCOMPARE(QByteArray::fromStdString(::withoutLineBreaks(bytes(text))), joined);
}

void ChatLineTest::composeChatLine_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("payload");

    // The payload is spelled in hex to pin the exact bytes, which read "<pc7> hello".
    QTest::newRow("pc7 says hello") << QByteArray("pc7") << QByteArray("hello")
                                    << QByteArray::fromHex("3C7063373E2068656C6C6F");
    // Four blanks follow the bracket: one separator and the three that were typed.
    QTest::newRow("three spaces are sent, not trimmed")
        << QByteArray("pc7") << QByteArray("   ") << QByteArray("<pc7>    ");
    QTest::newRow("brackets and high bytes pass unchanged") << QByteArray(
        "h\xe9st") << QByteArray("<b> \x80\xff") << QByteArray("<h\xe9st> <b> \x80\xff");
    QTest::newRow("fallback host name")
        << QByteArray("127.0.0.1") << QByteArray("x") << QByteArray("<127.0.0.1> x");
}

void ChatLineTest::composeChatLine()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, payload);
    QCOMPARE(QByteArray::fromStdString(::composeChatLine(bytes(host), bytes(text))), payload);
}

void ChatLineTest::receivedText_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("two bytes") << QByteArray("hi") << QByteArray("hi");
    QTest::newRow("zero byte inside") << QByteArray("ab\0cd", 5) << QByteArray("ab");
    QTest::newRow("leading zero byte") << QByteArray("\0xyz", 4) << QByteArray();
    // 255 bytes in the 256-byte buffer leave one zero at the end, the longest text that still has
    // a terminator there.
    QTest::newRow("255 bytes fill all but the last byte")
        << QByteArray(255, 'x') << QByteArray(255, 'x');
    QTest::newRow("control and high bytes kept")
        << QByteArray("\x01\t\r\n\x7f\x80\xff") << QByteArray("\x01\t\r\n\x7f\x80\xff");
}

void ChatLineTest::receivedText()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, text);

    // Zero-filled so that the text ends where the datagram does. The copy below has no bound of
    // its own, so a row must not exceed 256 bytes.
    char buffer[256] = {};
    std::memcpy(buffer, datagram.constData(), static_cast<std::size_t>(datagram.size()));
    QCOMPARE(QByteArray::fromStdString(::receivedText(buffer, sizeof buffer)), text);
}

void ChatLineTest::logLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("showTime");
    QTest::addColumn<QByteArray>("line");

    const QByteArray chatLine = QByteArray::fromHex("3C7063373E2068656C6C6F");
    QTest::newRow("without time: the text alone") << chatLine << false << chatLine;
    QTest::newRow("with time: bracketed time first")
        << chatLine << true << QByteArray("[09:05:03] ") + chatLine;
    // The blank after the bracketed time stays even when no text follows.
    QTest::newRow("empty text with time") << QByteArray() << true << QByteArray("[09:05:03] ");
    QTest::newRow("empty text without time") << QByteArray() << false << QByteArray();
}

void ChatLineTest::logLine()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, showTime);
    QFETCH(QByteArray, line);

    const FixedClock clock;
    QCOMPARE(QByteArray::fromStdString(buildLogLine(bytes(text), showTime, clock.source())), line);
    // The clock must be read exactly once when the time is shown and not at all otherwise.
    QCOMPARE(clock.reads(), showTime ? 1 : 0);
}

void ChatLineTest::logLineFromReceiveBuffer_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("showTime");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("chat line") << QByteArray("<pc7> hello") << false << QByteArray("<pc7> hello");
    QTest::newRow("chat line with time")
        << QByteArray("<pc7> hello") << true << QByteArray("[09:05:03] <pc7> hello");
    QTest::newRow("255 bytes shown whole") << QByteArray(255, 'x') << false << QByteArray(255, 'x');
    QTest::newRow("zero byte inside") << QByteArray("ab\0cd", 5) << false << QByteArray("ab");
    QTest::newRow("leading zero byte with time")
        << QByteArray("\0cd", 3) << true << QByteArray("[09:05:03] ");
}

// The buffer is reused: a long datagram before this one leaves nothing behind.
void ChatLineTest::logLineFromReceiveBuffer()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, showTime);
    QFETCH(QByteArray, line);

    // Stands in for a socket read: clears the buffer, then copies at most ReceiveBuffer::offered
    // bytes, so an oversized datagram is cut instead of overrunning.
    const auto receive = [](ReceiveBuffer &buffer, const QByteArray &bytes) {
        buffer.clear();
        const auto length = std::min(static_cast<std::size_t>(bytes.size()),
            static_cast<std::size_t>(ReceiveBuffer::offered));
        std::memcpy(buffer.bytes, bytes.constData(), length);
    };
    const FixedClock clock;
    ReceiveBuffer buffer;
    // Fills the buffer first. Were it not cleared afterwards, the 11 bytes of "<pc7> hello" would
    // be followed by leftover y's.
    receive(buffer, QByteArray(300, 'y'));
    QCOMPARE(QByteArray::fromStdString(buffer.text()), QByteArray(255, 'y'));
    receive(buffer, datagram);
    QCOMPARE(QByteArray::fromStdString(logLineFrom(buffer, showTime, clock.source())), line);
}

// Supplies a main without a GUI. The moc include after it is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(ChatLineTest)
#include "ChatLineTest.moc"
