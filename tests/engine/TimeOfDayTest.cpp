#include "TimeOfDay.h"

#include "FixedClock.h"

#include <QtTest>

class TimeOfDayTest : public QObject
{
    Q_OBJECT

private slots:
    void timeOfDay_data();
    void timeOfDay();
    void systemTimeFormatFollowsEnvironment_data();
    void systemTimeFormatFollowsEnvironment();
    void timeSourceReadsClockAndFormat_data();
    void timeSourceReadsClockAndFormat();
};

void TimeOfDayTest::timeOfDay_data()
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

void TimeOfDayTest::timeOfDay()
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

void TimeOfDayTest::systemTimeFormatFollowsEnvironment_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("C locale") << QByteArray("C");
    QTest::newRow("locale that is not installed falls back to C") << QByteArray("xx_NOWHERE.UTF-8");
}

void TimeOfDayTest::systemTimeFormatFollowsEnvironment()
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

void TimeOfDayTest::timeSourceReadsClockAndFormat_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");

    QTest::newRow("24-hour clock in the evening") << 21 << "%H:%M:%S"
                                                  << "21:05:03";
    QTest::newRow("12-hour clock in the evening") << 21 << "%I:%M:%S %p"
                                                  << "09:05:03 PM";
    QTest::newRow("hour out of range wraps") << 45 << "%H:%M:%S"
                                             << "21:05:03";
}

// Every reading asks the source anew: what the clock and the format say at that moment.
void TimeOfDayTest::timeSourceReadsClockAndFormat()
{
    QFETCH(int, hour);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);

    FixedClock clock;
    const TimeSource source = clock.source();
    QCOMPARE(QString::fromStdString(source.timeOfDay()), QStringLiteral("09:05:03"));
    clock.set(hour, 5, 3);
    clock.setFormat(timeFormatFromPattern(pattern.toStdString(), "AM", "PM"));
    QCOMPARE(QString::fromStdString(source.timeOfDay()), expected);
    QCOMPARE(clock.reads(), 2);
}

QTEST_GUILESS_MAIN(TimeOfDayTest)
#include "TimeOfDayTest.moc"
