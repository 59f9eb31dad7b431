#include "ChatLine.h"

#include <QtTest>

#include <cstdlib>

class ChatLineTest : public QObject
{
    Q_OBJECT

private slots:
    void composeChatLine_data();
    void composeChatLine();
    void receivedText_data();
    void receivedText();
    void timeOfDay_data();
    void timeOfDay();
    void systemTimeFormatFollowsEnvironment_data();
    void systemTimeFormatFollowsEnvironment();
    void logLine_data();
    void logLine();
};

static std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

void ChatLineTest::composeChatLine_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("pc7 says hello") << QByteArray("pc7") << QByteArray("hello")
                                    << QByteArray::fromHex("3C7063373E2068656C6C6F");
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
    QTest::newRow("255 bytes fill all but the last byte")
        << QByteArray(255, 'x') << QByteArray(255, 'x');
    QTest::newRow("control and high bytes kept")
        << QByteArray("\x01\t\r\n\x7f\x80\xff") << QByteArray("\x01\t\r\n\x7f\x80\xff");
}

void ChatLineTest::receivedText()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, text);

    char buffer[256] = {};
    std::memcpy(buffer, datagram.constData(), static_cast<std::size_t>(datagram.size()));
    QCOMPARE(QByteArray::fromStdString(::receivedText(buffer, sizeof buffer)), text);
}

void ChatLineTest::timeOfDay_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("hour");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const char *pattern, int hour, const char *expected) {
        QTest::newRow(name) << QString::fromLatin1(pattern) << hour << QString::fromUtf8(expected);
    };
    row("C locale, morning", "%H:%M:%S", 9, "09:05:03");
    row("C locale, evening", "%H:%M:%S", 21, "21:05:03");
    row("composite %T", "%T", 9, "09:05:03");
    row("en_US %r, morning", "%r", 9, "09:05:03 AM");
    row("en_US %r, evening", "%r", 21, "09:05:03 PM");
    row("12-hour %l has no leading zero", "%l:%M:%S %p", 9, "9:05:03 AM");
    row("glibc no-pad flag", "%-I:%M:%S %p", 21, "9:05:03 PM");
    row("24-hour %k has no leading zero", "%k:%M:%S", 9, "9:05:03");
    row("designator first", "%p %I:%M:%S", 21, "PM 09:05:03");
    row("lower-case designator", "%I:%M:%S %P", 9, "09:05:03 am");
    row("dot separator", "%H.%M.%S", 9, "09.05.03");
    row("midnight on a 12-hour clock", "%I:%M:%S %p", 0, "12:05:03 AM");
    row("noon on a 12-hour clock", "%I:%M:%S %p", 12, "12:05:03 PM");
    row("alternative digits modifier", "%OH:%OM:%OS", 9, "09:05:03");
    row("no hours in the pattern", "", 21, "21:05:03");
}

void ChatLineTest::timeOfDay()
{
    QFETCH(QString, pattern);
    QFETCH(int, hour);
    QFETCH(QString, expected);

    std::tm time {};
    time.tm_hour = hour;
    time.tm_min = 5;
    time.tm_sec = 3;
    const TimeFormat format = timeFormatFromPattern(pattern.toStdString(), "AM", "PM");
    QCOMPARE(QString::fromStdString(formatTimeOfDay(time, format)), expected);
}

void ChatLineTest::systemTimeFormatFollowsEnvironment_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("C locale") << QByteArray("C");
    QTest::newRow("locale that is not installed falls back to C") << QByteArray("xx_NOWHERE.UTF-8");
}

void ChatLineTest::systemTimeFormatFollowsEnvironment()
{
    QFETCH(QByteArray, locale);
    const QByteArray saved = qgetenv("LC_ALL");
    const bool wasSet = qEnvironmentVariableIsSet("LC_ALL");
    qputenv("LC_ALL", locale);
    const TimeFormat format = systemTimeFormat();
    if (wasSet)
        qputenv("LC_ALL", saved);
    else
        qunsetenv("LC_ALL");

    QCOMPARE(format, timeFormatFromPattern("%H:%M:%S", "AM", "PM"));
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
    QTest::newRow("empty text with time") << QByteArray() << true << QByteArray("[09:05:03] ");
    QTest::newRow("empty text without time") << QByteArray() << false << QByteArray();
}

void ChatLineTest::logLine()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, showTime);
    QFETCH(QByteArray, line);

    int clockReads = 0;
    TimeSource clock;
    clock.now = [&clockReads] {
        ++clockReads;
        std::tm time {};
        time.tm_hour = 9;
        time.tm_min = 5;
        time.tm_sec = 3;
        return time;
    };
    clock.format = [] { return timeFormatFromPattern("%H:%M:%S", "AM", "PM"); };

    QCOMPARE(QByteArray::fromStdString(buildLogLine(bytes(text), showTime, clock)), line);
    QCOMPARE(clockReads, showTime ? 1 : 0);
}

QTEST_GUILESS_MAIN(ChatLineTest)
#include "ChatLineTest.moc"
