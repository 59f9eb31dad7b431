#include "widgets/TextFromBytes.h"

#include <QTest>

class TextFromBytesTest : public QObject
{
    Q_OBJECT

private slots:
    void textFromBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("hi") << QStringLiteral("hi");
        QTest::newRow("valid UTF-8")
            << QByteArray("h\xc3\xa9 \xe2\x82\xac") << QStringLiteral("h\u00e9 \u20ac");
        // In UTF-8, E9 opens a three-byte sequence; nothing follows it here, so it is read as a
        // single windows-1252 character.
        QTest::newRow("windows-1252 byte") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
        QTest::newRow("truncated sequence at the end")
            << QByteArray("ab\xc3") << QStringLiteral("ab\u00c3");
        QTest::newRow("overlong encoding")
            << QByteArray("\xc0\xaf") << QStringLiteral("\u00c0\u00af");
        // The last byte tells windows-1252 from Latin-1: 80 is the euro sign in the former and a
        // control character in the latter.
        QTest::newRow("encoded surrogate, read in windows-1252")
            << QByteArray("\xed\xa0\x80") << QStringLiteral("\u00ed\u00a0\u20ac");
        QTest::newRow("leading byte order mark kept")
            << QByteArray("\xef\xbb\xbfx") << QStringLiteral("\ufeffx");
        QTest::newRow("control characters kept")
            << QByteArray("a\tb\x01") << QStringLiteral("a\tb\u0001");
    }

    void textFromBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        // The leading :: reaches the free function, which the slot of the same name hides.
        QCOMPARE(::textFromBytes(bytes), shown);
    }

    void byteOrderMarkChoice_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("dropped");

        // The literal is split because a hex escape takes in all hex digits after it, and 6541
        // would join \xbf.
        QTest::newRow("leading mark") << QByteArray("\xef\xbb\xbf"
                                                    "6541")
                                      << QStringLiteral("\ufeff6541") << QStringLiteral("6541");
        QTest::newRow("mark inside the text")
            << QByteArray("a\xef\xbb\xbf") << QStringLiteral("a\ufeff")
            << QStringLiteral("a\ufeff");
        // FF never occurs in UTF-8, so the mark's bytes turn into three ordinary characters and
        // Drop removes nothing.
        QTest::newRow("mark in bytes that are not UTF-8")
            << QByteArray("\xef\xbb\xbf\xff") << QStringLiteral("\u00ef\u00bb\u00bf\u00ff")
            << QStringLiteral("\u00ef\u00bb\u00bf\u00ff");
    }

    void byteOrderMarkChoice()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kept);
        QFETCH(QString, dropped);
        QCOMPARE(::textFromBytes(bytes, ByteOrderMark::Keep), kept);
        QCOMPARE(::textFromBytes(bytes, ByteOrderMark::Drop), dropped);
    }
};

QTEST_APPLESS_MAIN(TextFromBytesTest)
#include "TextFromBytesTest.moc"
