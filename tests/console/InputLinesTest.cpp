/*
 * Feeds chunks of bytes to InputLines, as separate reads would deliver them, and compares the
 * lines that come out. Both tables go through linesOf(), which turns each line into plain bytes so
 * that a row can state its result as a list. The first table covers where a line ends, also across
 * chunk borders; the second covers lines longer than keptBytes, whose text is cut while their
 * length is still counted.
 */
#include "InputLines.h"

#include <QTest>

#include <string>

class InputLinesTest : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void longLineKeepsItsLength_data();
    void longLineKeepsItsLength();
};

// Each chunk fed in turn, then the end of the input; every line as "text" or "text|length" when
// only part of it was kept.
static QList<QByteArray> linesOf(const QList<QByteArray> &chunks)
{
    InputLines input;
    QList<QByteArray> lines;
    const auto add = [&lines](const InputLines::Line &line) {
        QByteArray text = QByteArray::fromStdString(line.text);
        if (line.cut())
            text += "|" + QByteArray::number(static_cast<qulonglong>(line.length));
        lines << text;
    };
    for (const QByteArray &chunk : chunks) {
        for (const InputLines::Line &line :
            input.feed(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size()))))
            add(line);
    }
    // finish() gives a line only when text is left over after the last LF, so "hello\n" yields one
    // line and no empty one after it.
    if (const auto last = input.finish())
        add(*last);
    return lines;
}

void InputLinesTest::lines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");

    using L = QList<QByteArray>;
    QTest::newRow("no input") << L {} << L {};
    QTest::newRow("one line") << L { "hello\n" } << L { "hello" };
    QTest::newRow("CR LF ends a line") << L { "a\r\nb\r\n" } << L { "a", "b" };
    // A CR at the end of a chunk cannot be judged yet: the LF that opens the next chunk makes it
    // part of the line ending, and any other byte would make it text.
    QTest::newRow("CR LF split between reads") << L { "a\r", "\nb\n" } << L { "a", "b" };
    QTest::newRow("a CR inside the line stays") << L { "a\rb\n" } << L { QByteArray("a\rb") };
    QTest::newRow("only the last CR goes") << L { "a\r\r\n" } << L { QByteArray("a\r") };
    QTest::newRow("empty lines are lines") << L { "\n\r\n\n" } << L { "", "", "" };
    QTest::newRow("last line without LF") << L { "a\nlast" } << L { "a", "last" };
    // No LF follows, so finish() returns the CR as part of the text.
    QTest::newRow("CR at the very end without LF stays") << L { "a\r" } << L { "a\r" };
    QTest::newRow("line split over three reads")
        << L { "he", "ll", "o\nx\n" } << L { "hello", "x" };
    // The explicit sizes are needed because QByteArray would otherwise stop at the zero byte. The
    // input is five bytes with the LF, and the line is the four before it.
    QTest::newRow("zero and high bytes kept")
        << L { QByteArray("a\0b\xff\n", 5) } << L { QByteArray("a\0b\xff", 4) };
}

void InputLinesTest::lines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(linesOf(chunks), lines);
}

void InputLinesTest::longLineKeepsItsLength_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");

    constexpr qsizetype kept = static_cast<qsizetype>(InputLines::keptBytes);
    const QByteArray full(kept, 'x');
    // The expected form of a cut line: the first keptBytes bytes, then the length the whole line
    // had.
    const auto cut = [&full](qsizetype length) { return full + "|" + QByteArray::number(length); };
    using L = QList<QByteArray>;
    // The limit itself still fits, so the line is not cut and gets no "|length".
    QTest::newRow("exactly the kept length") << L { full + "\n" } << L { full };
    // The "y" is counted but not kept, and the line after it starts afresh with its own text and
    // length.
    QTest::newRow("one byte more") << L { full + "y\nnext\n" } << L { cut(kept + 1), "next" };
    // The length is two full chunks plus "zz". The CR, held over from the third read, belongs to
    // the line ending and is not counted, even though the line is long past its limit.
    QTest::newRow("long line in many reads, CR LF at the end")
        << L { full, full, "zz\r", "\n" } << L { cut(2 * kept + 2) };
    QTest::newRow("long last line without LF") << L { full + full } << L { cut(2 * kept) };
}

void InputLinesTest::longLineKeepsItsLength()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(linesOf(chunks), lines);
}

QTEST_GUILESS_MAIN(InputLinesTest)
#include "InputLinesTest.moc"
