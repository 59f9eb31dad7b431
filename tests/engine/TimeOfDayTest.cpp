#include "TimeOfDay.h"

#include "BuildSpeed.h"
#include "FixedClock.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// The locales whose clocks the program has to write as their users expect: 12 hours with AM/PM,
// 24 hours although the locale has designators, 24 hours with dots, 12 hours with Greek
// designators.
const char *const localesUnderTest[] = { "en_US", "en_GB", "fi_FI", "el_GR" };

// Sets an environment variable for as long as it lives, then puts back what was there.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : name_(name)
        , wasSet_(qEnvironmentVariableIsSet(name))
        , saved_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (wasSet_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *name_;
    bool wasSet_;
    QByteArray saved_;
};

} // namespace

class TimeOfDayTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void timeOfDay_data();
    void timeOfDay();
    void systemTimeFormatFollowsEnvironment_data();
    void systemTimeFormatFollowsEnvironment();
    void timeOfDayInTheUsersLocale_data();
    void timeOfDayInTheUsersLocale();
    void timeSourceReadsClockAndFormat_data();
    void timeSourceReadsClockAndFormat();

private:
    // Compiled locales, for the C library to find through LOCPATH, or why there are none.
    std::unique_ptr<QTemporaryDir> locales_;
    QString localeProblem_;
};

// The system's own compiled locales are not used: few machines have all of these generated, and
// generating them there needs root. localedef compiles the LC_TIME part of each from the
// locales package's sources into a directory of the test's own, which the C library reads when
// LOCPATH names it; the other parts of a locale play no role in the time of day. A failure here
// fails only the cases that need the locales.
void TimeOfDayTest::initTestCase()
{
    auto directory = std::make_unique<QTemporaryDir>();
    if (!directory->isValid()) {
        localeProblem_ = QStringLiteral("no temporary directory for the locales");
        return;
    }
    std::vector<std::unique_ptr<QProcess>> compilers;
    for (const char *locale : localesUnderTest) {
        const QString name = QLatin1String(locale);
        QFile source(directory->filePath(name + QStringLiteral(".src")));
        if (!source.open(QIODevice::WriteOnly)
            || source.write("LC_TIME\ncopy \"" + QByteArray(locale) + "\"\nEND LC_TIME\n") < 0) {
            localeProblem_ = source.fileName() + QStringLiteral(": ") + source.errorString();
            return;
        }
        source.close();
        auto compiler = std::make_unique<QProcess>();
        compiler->setProcessChannelMode(QProcess::MergedChannels);
        // -c: the categories left out are missing on purpose, which localedef warns about.
        compiler->start(QStringLiteral("localedef"),
            { QStringLiteral("-c"), QStringLiteral("-i"), source.fileName(), QStringLiteral("-f"),
                QStringLiteral("UTF-8"), directory->filePath(name + QStringLiteral(".UTF-8")) });
        compilers.push_back(std::move(compiler));
    }
    for (std::size_t i = 0; i < compilers.size(); ++i) {
        QProcess &compiler = *compilers[i];
        const QString name = QLatin1String(localesUnderTest[i]);
        const bool finished = compiler.waitForFinished(60000 * zindrel::test::slowBuildFactor());
        // Exit status 1 stands for warnings only.
        if (!finished || compiler.exitStatus() != QProcess::NormalExit || compiler.exitCode() > 1
            || !QFileInfo::exists(directory->filePath(name + QStringLiteral(".UTF-8/LC_TIME")))) {
            localeProblem_ = QStringLiteral("localedef cannot compile %1 (it needs Debian's "
                                            "locales package): %2 %3")
                                 .arg(name, compiler.errorString(),
                                     QString::fromLocal8Bit(compiler.readAll()));
            return;
        }
    }
    locales_ = std::move(directory);
}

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
    TimeFormat format;
    {
        const ScopedEnvironment all("LC_ALL", locale);
        format = systemTimeFormat();
    }
    QCOMPARE(format, timeFormatFromPattern("%H:%M:%S", "AM", "PM"));
}

void TimeOfDayTest::timeOfDayInTheUsersLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<int>("hour");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const char *locale, int hour, const char *expected) {
        QTest::newRow(name) << QByteArray(locale) << hour << QString::fromUtf8(expected);
    };
    row("en_US in the afternoon", "en_US.UTF-8", 13, "01:05:09 PM");
    row("en_US in the morning", "en_US.UTF-8", 9, "09:05:09 AM");
    row("en_US just after midnight", "en_US.UTF-8", 0, "12:05:09 AM");
    row("en_US just after noon", "en_US.UTF-8", 12, "12:05:09 PM");
    row("en_GB keeps 24 hours beside its designators", "en_GB.UTF-8", 13, "13:05:09");
    row("fi_FI with dots", "fi_FI.UTF-8", 13, "13.05.09");
    row("fi_FI in the morning", "fi_FI.UTF-8", 9, "09.05.09");
    row("el_GR in the afternoon", "el_GR.UTF-8", 13, "01:05:09 μμ");
    row("el_GR in the morning", "el_GR.UTF-8", 9, "09:05:09 πμ");
}

void TimeOfDayTest::timeOfDayInTheUsersLocale()
{
    QFETCH(QByteArray, locale);
    QFETCH(int, hour);
    QFETCH(QString, expected);
    QVERIFY2(locales_, qPrintable(localeProblem_));

    TimeFormat format;
    {
        const ScopedEnvironment path("LOCPATH", QFile::encodeName(locales_->path()));
        const ScopedEnvironment all("LC_ALL", locale);
        format = systemTimeFormat();
    }
    std::tm time {};
    time.tm_hour = hour;
    time.tm_min = 5;
    time.tm_sec = 9;
    QCOMPARE(QString::fromStdString(formatTimeOfDay(time, format)), expected);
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
