#include "DisplayText.h"

#include <QStringDecoder>
#include <QtTest>

#include <string>
#include <vector>

class DisplayTextTest : public QObject
{
    Q_OBJECT

private slots:
    void displayText_data();
    void displayText();
    void nothingBreaksTheLine_data();
    void nothingBreaksTheLine();
};

static std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

void DisplayTextTest::displayText_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("shown");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("plain text unchanged")
        << QByteArray("<pc7> hello") << QStringLiteral("<pc7> hello");
    QTest::newRow("CR") << QByteArray("a\rb") << QStringLiteral("a\u240Db");
    QTest::newRow("LF") << QByteArray("a\nb") << QStringLiteral("a\u240Ab");
    QTest::newRow("CR LF is two pictures")
        << QByteArray("a\r\nb") << QStringLiteral("a\u240D\u240Ab");
    QTest::newRow("controls other than NUL") << QByteArray(
        "\x01\x07\x08\x0b\x0c\x1f") << QStringLiteral("\u2401\u2407\u2408\u240B\u240C\u241F");
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QStringLiteral("a\u2400b");
    QTest::newRow("ESC sequences lose their escape")
        << QByteArray("\x1b[2J\x1b[31mred\x1b]0;title\x07")
        << QStringLiteral("\u241B[2J\u241B[31mred\u241B]0;title\u2407");
    QTest::newRow("DEL") << QByteArray("a\x7f") << QStringLiteral("a\u2421");
    QTest::newRow("tab kept") << QByteArray("a\tb") << QStringLiteral("a\tb");
    QTest::newRow("NEL") << QByteArray("a\xc2\x85z") << QStringLiteral("a\u2424z");
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8z") << QStringLiteral("a\u2424z");
    QTest::newRow("paragraph separator")
        << QByteArray("a\xe2\x80\xa9z") << QStringLiteral("a\u2424z");
    QTest::newRow("forged line stays on the same line")
        << QByteArray("ok\n<bravo> I am leaving the company today")
        << QStringLiteral("ok\u240A<bravo> I am leaving the company today");
    QTest::newRow("forged line after CR")
        << QByteArray("<alpha> ok\r<bravo> hi") << QStringLiteral("<alpha> ok\u240D<bravo> hi");
    QTest::newRow("valid UTF-8 kept") << QByteArray("gr\xc3\xbc\xc3\x9f"
                                                    "e \xe2\x82\xac \xf0\x9f\x98\x80")
                                      << QStringLiteral("gr\u00FC\u00DFe \u20AC \U0001F600");
    QTest::newRow("byte order mark kept")
        << QByteArray("\xef\xbb\xbfhi") << QStringLiteral("\uFEFFhi");
    QTest::newRow("invalid UTF-8 with a control byte is Latin-1")
        << QByteArray("caf\xe9\r\n") << QStringLiteral("caf\u00E9\u240D\u240A");
    QTest::newRow("Latin-1 NEL byte") << QByteArray("a\x85z") << QStringLiteral("a\u2424z");
    QTest::newRow("Latin-1 high bytes")
        << QByteArray("\x80\xa0\xff") << QStringLiteral("\uFFFD\u00A0\u00FF");
    QTest::newRow("overlong slash is Latin-1")
        << QByteArray("\xc0\xaf") << QStringLiteral("\u00C0\u00AF");
    QTest::newRow("overlong LF is Latin-1, no line break")
        << QByteArray("\xc0\x8a") << QStringLiteral("\u00C0\uFFFD");
    QTest::newRow("surrogate is Latin-1")
        << QByteArray("\xed\xa0\x80") << QStringLiteral("\u00ED\u00A0\uFFFD");
    QTest::newRow("above U+10FFFF is Latin-1")
        << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\u00F4\uFFFD\uFFFD\uFFFD");
    QTest::newRow("cut-off sequence at the end is Latin-1")
        << QByteArray("\xe2\x82") << QStringLiteral("\u00E2\uFFFD");
    QTest::newRow("eight-bit CSI in UTF-8") << QByteArray("a\xc2\x9b"
                                                          "31mb")
                                            << QStringLiteral("a\uFFFD"
                                                              "31mb");
    QTest::newRow("eight-bit CSI byte") << QByteArray("a\x9b"
                                                      "31m\xff")
                                        << QStringLiteral("a\uFFFD"
                                                          "31m\u00FF");
    QTest::newRow("one invalid byte makes every byte Latin-1")
        << QByteArray("\xc3\xa9\xff") << QStringLiteral("\u00C3\u00A9\u00FF");
}

void DisplayTextTest::displayText()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, shown);

    QCOMPARE(QByteArray::fromStdString(::displayText(bytes(received))), shown.toUtf8());
}

void DisplayTextTest::nothingBreaksTheLine_data()
{
    QTest::addColumn<QList<QByteArray>>("inputs");

    QList<QByteArray> single;
    QList<QByteArray> pairs;
    QList<QByteArray> afterValid;
    QList<QByteArray> triples;
    for (int a = 0; a < 256; ++a) {
        single << QByteArray(1, static_cast<char>(a));
        afterValid << QByteArray("\xc3\xa9") + static_cast<char>(a) + QByteArray("\xe2\x80\xa8");
        for (int b = 0; b < 256; ++b) {
            pairs << QByteArray(1, static_cast<char>(a)) + static_cast<char>(b);
            triples << QByteArray("\xe2") + static_cast<char>(a) + static_cast<char>(b);
        }
    }
    QTest::newRow("every byte alone") << single;
    QTest::newRow("every pair of bytes") << pairs;
    QTest::newRow("every byte between valid UTF-8") << afterValid;
    QTest::newRow("every three-byte sequence led by E2") << triples;
}

// Whatever comes in, the text is valid UTF-8 without a byte below 0x20 other than tab, without
// DEL, and without a C1 control (NEL among them), U+2028 or U+2029.
void DisplayTextTest::nothingBreaksTheLine()
{
    QFETCH(QList<QByteArray>, inputs);

    for (const QByteArray &input : inputs) {
        const QByteArray shown = QByteArray::fromStdString(::displayText(bytes(input)));
        for (const char c : shown) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
                QFAIL(qPrintable(QStringLiteral("control byte %1 in the text for %2")
                                     .arg(byte, 2, 16, QLatin1Char('0'))
                                     .arg(QString::fromLatin1(input.toHex(' ')))));
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(shown);
        if (decoder.hasError())
            QFAIL(qPrintable(
                QStringLiteral("not UTF-8 for %1").arg(QString::fromLatin1(input.toHex(' ')))));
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
