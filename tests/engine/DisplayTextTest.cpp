#include "DisplayText.h"

#include <QStringDecoder>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

class DisplayTextTest : public QObject
{
    Q_OBJECT

private slots:
    void displayText_data();
    void displayText();
    void windows1252IsTheDefaultPage();
    void utf8FromBytes_data();
    void utf8FromBytes();
    void nothingBreaksTheLine_data();
    void nothingBreaksTheLine();
};

// Copies by size, so that the zero bytes in the NUL row and in the generated inputs arrive too.
static std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

void DisplayTextTest::displayText_data()
{
    QTest::addColumn<QByteArray>("received");
    // The page matters only when the received bytes are not valid UTF-8; in the other rows it must
    // make no difference.
    QTest::addColumn<QString>("legacy");
    QTest::addColumn<QString>("shown");

    const QString cp1252 = QStringLiteral("windows-1252");
    QTest::newRow("empty") << QByteArray() << cp1252 << QString();
    QTest::newRow("plain text unchanged")
        << QByteArray("<pc7> hello") << cp1252 << QStringLiteral("<pc7> hello");
    // A control below 0x20 shows as the character at U+2400 plus its value: CR is 0x0D and becomes
    // U+240D.
    QTest::newRow("CR") << QByteArray("a\rb") << cp1252 << QStringLiteral("a\u240Db");
    QTest::newRow("LF") << QByteArray("a\nb") << cp1252 << QStringLiteral("a\u240Ab");
    QTest::newRow("CR LF is two pictures")
        << QByteArray("a\r\nb") << cp1252 << QStringLiteral("a\u240D\u240Ab");
    QTest::newRow("controls other than NUL")
        << QByteArray("\x01\x07\x08\x0b\x0c\x1f") << cp1252
        << QStringLiteral("\u2401\u2407\u2408\u240B\u240C\u241F");
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << cp1252 << QStringLiteral("a\u2400b");
    // Only ESC and BEL are replaced. The rest, such as [2J, stays as readable text, which without
    // its ESC no longer commands a terminal.
    QTest::newRow("ESC sequences lose their escape")
        << QByteArray("\x1b[2J\x1b[31mred\x1b]0;title\x07") << cp1252
        << QStringLiteral("\u241B[2J\u241B[31mred\u241B]0;title\u2407");
    // DEL is 0x7F and falls outside the rule of U+2400 plus the value; its picture is U+2421.
    QTest::newRow("DEL") << QByteArray("a\x7f") << cp1252 << QStringLiteral("a\u2421");
    QTest::newRow("tab kept") << QByteArray("a\tb") << cp1252 << QStringLiteral("a\tb");
    // C2 85 is valid UTF-8 for U+0085, so it is judged as one character. NEL, U+2028 and U+2029
    // share the picture U+2424.
    QTest::newRow("NEL") << QByteArray("a\xc2\x85z") << cp1252 << QStringLiteral("a\u2424z");
    QTest::newRow("line separator")
        << QByteArray("a\xe2\x80\xa8z") << cp1252 << QStringLiteral("a\u2424z");
    QTest::newRow("paragraph separator")
        << QByteArray("a\xe2\x80\xa9z") << cp1252 << QStringLiteral("a\u2424z");
    // Left as it is, the LF would start a second line that looks like a message from bravo.
    QTest::newRow("forged line stays on the same line")
        << QByteArray("ok\n<bravo> I am leaving the company today") << cp1252
        << QStringLiteral("ok\u240A<bravo> I am leaving the company today");
    QTest::newRow("forged line after CR") << QByteArray("<alpha> ok\r<bravo> hi") << cp1252
                                          << QStringLiteral("<alpha> ok\u240D<bravo> hi");
    // Sequences of two, three and four bytes in one text. The literal is split after \x9f because
    // a hex escape swallows every hex digit behind it, and the next letter, e, is one.
    QTest::newRow("valid UTF-8 kept")
        << QByteArray("gr\xc3\xbc\xc3\x9f"
                      "e \xe2\x82\xac \xf0\x9f\x98\x80")
        << cp1252 << QStringLiteral("gr\u00FC\u00DFe \u20AC \U0001F600");
    QTest::newRow("valid UTF-8 kept whatever the legacy page")
        << QByteArray("P\xc5\x99\xc3\xadli\xc5\xa1 \xe2\x82\xac") << QStringLiteral("KOI8-R")
        << QStringLiteral("P\u0159\u00EDli\u0161 \u20AC");
    QTest::newRow("byte order mark kept")
        << QByteArray("\xef\xbb\xbfhi") << cp1252 << QStringLiteral("\uFEFFhi");

    // What copies on Windows send: their ANSI code page.
    QTest::newRow("windows-1252 line reads as written")
        << QByteArray("<pc-w> na\xefve \x80"
                      "5 \x93quoted\x94 \x96 dash")
        << cp1252
        << QStringLiteral("<pc-w> na\u00EFve \u20AC"
                          "5 \u201Cquoted\u201D \u2013 dash");
    QTest::newRow("windows-1250 line with the page windows-1250")
        << QByteArray("P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2")
        << QStringLiteral("windows-1250")
        << QStringLiteral("P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148");
    // The start of the row above in the other page: F8 turns from U+0159 into U+00F8, while ED and
    // 9A read the same in both.
    QTest::newRow("windows-1250 line read as windows-1252 differs")
        << QByteArray("P\xf8\xedli\x9a") << cp1252 << QStringLiteral("P\u00F8\u00EDli\u0161");
    QTest::newRow("KOI8-R line") << QByteArray("\xf3\xdf\xc5\xdb\xd8") << QStringLiteral("KOI8-R")
                                 << QStringLiteral("\u0421\u044A\u0435\u0448\u044C");
    // Each of the five bytes without a character gives its own U+FFFD, not the C1 control of the
    // same number.
    QTest::newRow("bytes windows-1252 leaves undefined") << QByteArray(
        "a\x81\x8d\x8f\x90\x9dz") << cp1252 << QStringLiteral("a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDz");
    // E9 opens a three-byte sequence that CR cannot continue, so the page is used. The controls
    // are still replaced, since that happens after decoding.
    QTest::newRow("invalid UTF-8 with a control byte is read in the page")
        << QByteArray("caf\xe9\r\n") << cp1252 << QStringLiteral("caf\u00E9\u240D\u240A");
    QTest::newRow("85 is an ellipsis in windows-1252, no line break")
        << QByteArray("a\x85z") << cp1252 << QStringLiteral("a\u2026z");
    // The same bytes as in the row above. In this page 85 decodes to U+0085, a line break, which
    // shows that the decoded character is what counts and not the byte.
    QTest::newRow("85 is NEL in ISO-8859-1, shown as a line picture")
        << QByteArray("a\x85z") << QStringLiteral("ISO-8859-1") << QStringLiteral("a\u2424z");
    // U+009B would open a terminal sequence just as ESC [ does. It becomes U+FFFD, and the 31m
    // behind it stays as text.
    QTest::newRow("eight-bit CSI in ISO-8859-1 is a replacement character")
        << QByteArray("a\x9b"
                      "31m\xff")
        << QStringLiteral("ISO-8859-1")
        << QStringLiteral("a\uFFFD"
                          "31m\u00FF");
    QTest::newRow("9B is a quotation mark in windows-1252") << QByteArray("a\x9b"
                                                                          "31m\xff")
                                                            << cp1252
                                                            << QStringLiteral("a\u203A"
                                                                              "31m\u00FF");
    QTest::newRow("high bytes") << QByteArray("\x80\xa0\xff") << cp1252
                                << QStringLiteral("\u20AC\u00A0\u00FF");
    // C0 AF is a two-byte spelling of the slash, which UTF-8 forbids. It must count as invalid and
    // not decode to a slash.
    QTest::newRow("overlong slash is read in the page")
        << QByteArray("\xc0\xaf") << cp1252 << QStringLiteral("\u00C0\u00AF");
    QTest::newRow("overlong LF is read in the page, no line break")
        << QByteArray("\xc0\x8a") << cp1252 << QStringLiteral("\u00C0\u0160");
    // ED A0 80 would stand for U+D800, half of a surrogate pair, which valid UTF-8 cannot contain.
    QTest::newRow("surrogate is read in the page")
        << QByteArray("\xed\xa0\x80") << cp1252 << QStringLiteral("\u00ED\u00A0\u20AC");
    // These four bytes would give U+110000, one past the last code point. In the page, 90 is
    // undefined and becomes U+FFFD.
    QTest::newRow("above U+10FFFF is read in the page")
        << QByteArray("\xf4\x90\x80\x80") << cp1252 << QStringLiteral("\u00F4\uFFFD\u20AC\u20AC");
    // The first two of the three bytes of the euro sign. An unfinished sequence at the end makes
    // the text invalid; it is neither dropped nor held back for more input.
    QTest::newRow("cut-off sequence at the end is read in the page")
        << QByteArray("\xe2\x82") << cp1252 << QStringLiteral("\u00E2\u201A");
    QTest::newRow("eight-bit CSI in UTF-8") << QByteArray("a\xc2\x9b"
                                                          "31mb")
                                            << cp1252
                                            << QStringLiteral("a\uFFFD"
                                                              "31mb");
    // C3 A9 alone would be U+00E9. FF cannot occur in UTF-8, so the whole text goes to the page
    // and the first two bytes become two characters.
    QTest::newRow("one invalid byte makes every byte the page's")
        << QByteArray("\xc3\xa9\xff") << cp1252 << QStringLiteral("\u00C3\u00A9\u00FF");
    // With UTF-8 as the page the second reading is UTF-8 again, now with errors replaced: C3 A9
    // stays one character and only FF turns into U+FFFD.
    QTest::newRow("UTF-8 as the legacy page replaces only what is invalid") << QByteArray(
        "\xc3\xa9\xff\n") << QStringLiteral("UTF-8") << QStringLiteral("\u00E9\uFFFD\u240A");
}

void DisplayTextTest::displayText()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, legacy);
    QFETCH(QString, shown);

    const std::optional<TextEncoding> page = TextEncoding::named(legacy.toStdString());
    // QVERIFY returns from the slot on an empty optional, so *page below is not reached without a
    // value.
    QVERIFY(page);
    QCOMPARE(QByteArray::fromStdString(::displayText(bytes(received), *page)), shown.toUtf8());
}

void DisplayTextTest::windows1252IsTheDefaultPage()
{
    // EF before a v is not valid UTF-8, so the default page decides how every byte here reads.
    const QByteArray received("na\xefve \x80\x85\x81\r");
    QCOMPARE(QByteArray::fromStdString(::displayText(bytes(received))),
        QByteArray::fromStdString(::displayText(bytes(received), TextEncoding::windows1252())));
    // utf8FromBytes() is also called without a page and has to read in windows-1252 as well. Its
    // CR stays a CR, where displayText() would show a picture.
    QCOMPARE(QString::fromStdString(::utf8FromBytes(bytes(received))),
        QStringLiteral("na\u00EFve \u20AC\u2026\uFFFD\r"));
}

void DisplayTextTest::utf8FromBytes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("legacy");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("dropped");

    QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xef\xbb\xbf"
                                                                "6541")
                                                  << QStringLiteral("windows-1250")
                                                  << QStringLiteral("\uFEFF"
                                                                    "6541")
                                                  << QStringLiteral("6541");
    // The mark counts as one only if the whole text is valid UTF-8. The 9A spoils that, so EF BB
    // BF are three ordinary characters of the page and Drop leaves them in place.
    QTest::newRow("a byte order mark in bytes that are not UTF-8 is three characters")
        << QByteArray("\xef\xbb\xbf\x9a") << QStringLiteral("windows-1250")
        << QStringLiteral("\u010F\u00BB\u017C\u0161") << QStringLiteral("\u010F\u00BB\u017C\u0161");
    QTest::newRow("control characters stay as they are")
        << QByteArray("a\tb\x01\x80") << QStringLiteral("windows-1252")
        << QStringLiteral("a\tb\u0001\u20AC") << QStringLiteral("a\tb\u0001\u20AC");
}

// The text of settings values and notices: the same reading of the bytes, without the pictures.
void DisplayTextTest::utf8FromBytes()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, legacy);
    QFETCH(QString, kept);
    QFETCH(QString, dropped);

    const std::optional<TextEncoding> page = TextEncoding::named(legacy.toStdString());
    QVERIFY(page);
    QCOMPARE(QByteArray::fromStdString(::utf8FromBytes(bytes(stored), ByteOrderMark::Keep, *page)),
        kept.toUtf8());
    QCOMPARE(QByteArray::fromStdString(::utf8FromBytes(bytes(stored), ByteOrderMark::Drop, *page)),
        dropped.toUtf8());
}

void DisplayTextTest::nothingBreaksTheLine_data()
{
    QTest::addColumn<QString>("legacy");
    // A row carries a whole list of inputs, so the 65,536 pairs run as one row.
    QTest::addColumn<QList<QByteArray>>("inputs");

    QList<QByteArray> single;
    QList<QByteArray> pairs;
    QList<QByteArray> afterValid;
    QList<QByteArray> triples;
    for (int a = 0; a < 256; ++a) {
        single << QByteArray(1, static_cast<char>(a));
        // A byte below 0x80 leaves all six bytes valid UTF-8, and the U+2028 at the end must be
        // replaced. From 0x80 up the byte breaks the sequence, and the page reads all six.
        afterValid << QByteArray("\xc3\xa9") + static_cast<char>(a) + QByteArray("\xe2\x80\xa8");
        for (int b = 0; b < 256; ++b) {
            pairs << QByteArray(1, static_cast<char>(a)) + static_cast<char>(b);
            // The line and paragraph separators, E2 80 A8 and E2 80 A9, are among these, along
            // with all the broken sequences around them.
            triples << QByteArray("\xe2") + static_cast<char>(a) + static_cast<char>(b);
        }
    }
    const QString cp1252 = QStringLiteral("windows-1252");
    QTest::newRow("every byte alone") << cp1252 << single;
    QTest::newRow("every pair of bytes") << cp1252 << pairs;
    QTest::newRow("every byte between valid UTF-8") << cp1252 << afterValid;
    QTest::newRow("every three-byte sequence led by E2") << cp1252 << triples;
    // Every page's every byte, after a byte that makes the whole invalid UTF-8.
    QList<QByteArray> afterInvalid;
    for (int a = 0; a < 256; ++a)
        afterInvalid << QByteArray("\xff") + static_cast<char>(a) + QByteArray("\x85");
    // The pages are taken from knownNames(), so a page added there is tested here without a new
    // row. named() has to accept every name in that list.
    for (const std::string &name : TextEncoding::knownNames()) {
        QTest::addRow("every byte in %s", name.c_str())
            << QString::fromStdString(name) << afterInvalid;
    }
}

// Whatever comes in, the text is valid UTF-8 without a byte below 0x20 other than tab, without
// DEL, and without a C1 control (NEL among them), U+2028 or U+2029.
void DisplayTextTest::nothingBreaksTheLine()
{
    QFETCH(QString, legacy);
    QFETCH(QList<QByteArray>, inputs);

    const std::optional<TextEncoding> page = TextEncoding::named(legacy.toStdString());
    QVERIFY(page);
    for (const QByteArray &input : inputs) {
        const QByteArray shown = QByteArray::fromStdString(::displayText(bytes(input), *page));
        for (const char c : shown) {
            // Where char is signed, bytes from 0x80 up are negative and would pass for controls
            // below 0x20 without this cast.
            const auto byte = static_cast<unsigned char>(c);
            // This can run on undecoded bytes because every byte of a multi-byte UTF-8 sequence is
            // 0x80 or above; a smaller one is a character by itself.
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
                QFAIL(qPrintable(QStringLiteral("control byte %1 in the text for %2")
                                     .arg(byte, 2, 16, QLatin1Char('0'))
                                     .arg(QString::fromLatin1(input.toHex(' ')))));
        }
        // A new decoder for each input, so that no error or unfinished sequence carries over from
        // the one before.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(shown);
        // Decoding takes place when the result is turned into the QString above, so hasError()
        // must be asked after that.
        if (decoder.hasError())
            QFAIL(qPrintable(
                QStringLiteral("not UTF-8 for %1").arg(QString::fromLatin1(input.toHex(' ')))));
        // Going through UTF-16 units is enough: the characters looked for each fit in one unit,
        // and no surrogate half falls in their ranges.
        for (const QChar ch : text) {
            if ((ch.unicode() >= 0x80 && ch.unicode() <= 0x9F) || ch == QChar(0x2028)
                || ch == QChar(0x2029))
                QFAIL(qPrintable(QStringLiteral("a line break or C1 control in the text for %1")
                                     .arg(QString::fromLatin1(input.toHex(' ')))));
        }
    }
}

QTEST_GUILESS_MAIN(DisplayTextTest)
#include "DisplayTextTest.moc"
