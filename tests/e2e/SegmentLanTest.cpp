// One Ethernet segment of many computers behind a bridge: zindrel-console on each of N hosts and
// one zindrel window under Xvfb as one more. Each console host sends 20 lines, 10 a second, all
// of them starting within the same second. Every host, the window included, must show every
// line of every host exactly once, each sender's lines in the order sent.
//   ZINDREL_SEGMENT_SIZES  the values of N to run, e.g. "8 16 32 64" (default 32); after the
//                          last a table gives, for each N, the lines delivered over those
//                          expected, the 50th and 99th percentile of the time from a line's
//                          send to its showing on a console, and the CPU time the hosts spent
//                          per 1,000 lines received.

#include "ChatProgram.h"
#include "Segment.h"
#include "VirtualDisplay.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using namespace e2e;

namespace {

constexpr int linesPerHost = 20;
constexpr int lineIntervalMs = 100;
constexpr int chatPort = 6540;

QString consoleName(int index)
{
    return u"h%1"_s.arg(index + 1, 2, 10, QLatin1Char('0'));
}

// CPU time (user and system) the process has spent, in clock ticks; -1 when it cannot be read.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // utime and stime are the 14th and 15th fields; the name in parentheses may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

double ticksToMs(qint64 ticks)
{
    return 1000.0 * double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

// The bytes waiting in the receive queue of the socket bound to the chat port in the process's
// network namespace; -1 when there is no such socket.
qint64 chatPortQueue(qint64 pid)
{
    QFile table(u"/proc/%1/net/udp"_s.arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray port = ':' + QByteArray::number(chatPort, 16).rightJustified(4, '0').toUpper();
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.value(1).endsWith(port))
            return fields.value(4).split(':').value(1).toLongLong(nullptr, 16);
    }
    return -1;
}

bool chatPortBound(qint64 pid)
{
    return chatPortQueue(pid) >= 0;
}

// Runs the event loop, with no pause between events, until the condition holds or the time is
// up: the arrival times taken when output is read stay exact to the event.
bool runUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(20);
    if (!condition())
        loop.exec();
    return condition();
}

double percentile(std::vector<qint64> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::lround(fraction * double(values.size() - 1)));
    return double(values[std::min(at, values.size() - 1)]);
}

// What one host showed, checked against what the senders sent: every sender's lines 0..19 once
// each and in order, and nothing else. Returns the number of lines delivered and leaves a
// description of the first faults in `fault`.
int checkLog(const QStringList &lines, int senders, QString *fault)
{
    static const QRegularExpression chatLine(u"^<(h\\d\\d)> (h\\d\\d) (\\d\\d) \\d+$"_s);
    QHash<QString, int> next;
    int delivered = 0;
    QStringList faults;
    for (const QString &line : lines) {
        const auto match = chatLine.match(line);
        if (!match.hasMatch() || match.captured(1) != match.captured(2)) {
            faults << u"a line no host sent: \"%1\""_s.arg(line);
            continue;
        }
        const QString sender = match.captured(1);
        const int number = match.captured(3).toInt();
        int &expected = next[sender];
        if (number != expected)
            faults << u"%1 line %2 where line %3 was due"_s.arg(sender).arg(number).arg(expected);
        else
            ++delivered;
        expected = std::max(expected, number + 1);
    }
    for (int s = 0; s < senders; ++s) {
        const int shown = next.value(consoleName(s));
        if (shown != linesPerHost)
            faults << u"%1: lines up to %2 of %3 shown"_s.arg(consoleName(s))
                          .arg(shown)
                          .arg(linesPerHost);
    }
    if (next.size() > senders)
        faults << u"lines from %1 senders, not %2"_s.arg(next.size()).arg(senders);
    *fault = faults.mid(0, 5).join(u"; "_s);
    return delivered;
}

// zindrel-console on one host, its output read line by line as it comes, each line with the
// time it was read.
class ConsoleHost
{
public:
    ConsoleHost(const Host &host, const QString &settingsPath, const QElapsedTimer &clock)
        : host_(host)
        , clock_(clock)
    {
        endWithTest(process_);
        QObject::connect(
            &process_, &QProcess::readyReadStandardOutput, &process_, [this] { readLines(); });
        // ip and unshare exec what they run, so the process started here is the console itself.
        process_.start(u"ip"_s,
            Lan::inside(host_,
                { u"unshare"_s, u"--uts"_s, u"sh"_s, u"-c"_s,
                    u"hostname \"$1\" && exec \"$2\" --settings \"$3\""_s, u"sh"_s, host_.name,
                    QStringLiteral(ZINDREL_CONSOLE_BINARY), settingsPath }));
    }

    bool started() { return process_.waitForStarted(patienceMs); }
    qint64 pid() const { return process_.processId(); }
    const Host &host() const { return host_; }
    bool running() const { return process_.state() == QProcess::Running; }

    // Queues one chat line for the console's standard input, with the time it is sent.
    void send(int number)
    {
        const QByteArray line = host_.name.toLatin1() + ' '
            + QByteArray::number(number).rightJustified(2, '0') + ' '
            + QByteArray::number(clock_.nsecsElapsed() / 1000) + '\n';
        process_.write(line);
    }

    // Closes the input, which ends the console; true when it ended with status 0.
    bool finish()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(patienceMs))
            return false;
        readLines();
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }
    const QStringList &lines() const { return lines_; }
    const std::vector<qint64> &latenciesUs() const { return latenciesUs_; }

private:
    void readLines()
    {
        const qint64 nowUs = clock_.nsecsElapsed() / 1000;
        pending_ += process_.readAllStandardOutput();
        qsizetype start = 0;
        for (qsizetype end; (end = pending_.indexOf('\n', start)) >= 0; start = end + 1) {
            const QString line = QString::fromUtf8(pending_.mid(start, end - start));
            lines_ << line;
            bool ok = false;
            const qint64 sentUs = line.section(u' ', -1).toLongLong(&ok);
            if (ok)
                latenciesUs_.push_back(nowUs - sentUs);
        }
        pending_.remove(0, start);
    }

    Host host_;
    const QElapsedTimer &clock_;
    QProcess process_;
    QByteArray pending_;
    QStringList lines_;
    std::vector<qint64> latenciesUs_;
};

struct SegmentResult
{
    int hosts = 0;
    qint64 delivered = 0;
    qint64 expected = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double consoleCpuMs = 0; // the mean over the console hosts
    double consoleCpuMsPer1000 = 0;
    double windowCpuMs = 0;
    double windowCpuMsPer1000 = 0;
};

} // namespace

class SegmentLanTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyHostShowsEveryLine_data();
    void everyHostShowsEveryLine();

private:
    VirtualDisplay display_;
    QList<SegmentResult> results_;
};

void SegmentLanTest::initTestCase()
{
    if (const QString missing = missingPrerequisite(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    for (const char *binary : { ZINDREL_BINARY, ZINDREL_CONSOLE_BINARY })
        QVERIFY2(QFileInfo(QString::fromLocal8Bit(binary)).isExecutable(),
            qPrintable(u"%1 is not built"_s.arg(QString::fromLocal8Bit(binary))));
    QVERIFY2(display_.start(), qPrintable(display_.errorString()));
}

void SegmentLanTest::cleanupTestCase()
{
    if (results_.isEmpty())
        return;
    QString table = u"\n| hosts | delivered/expected | latency p50 ms | p99 ms | console CPU ms "
                    "per host | per 1000 lines | window CPU ms | per 1000 lines |\n"
                    "|---:|---:|---:|---:|---:|---:|---:|---:|\n"_s;
    for (const SegmentResult &r : std::as_const(results_))
        table += QString::asprintf("| %d | %lld/%lld | %.1f | %.1f | %.1f | %.1f | %.0f | %.0f |\n",
            r.hosts, static_cast<long long>(r.delivered), static_cast<long long>(r.expected),
            r.p50Ms, r.p99Ms, r.consoleCpuMs, r.consoleCpuMsPer1000, r.windowCpuMs,
            r.windowCpuMsPer1000);
    qInfo().noquote() << table;
}

void SegmentLanTest::everyHostShowsEveryLine_data()
{
    QTest::addColumn<int>("hosts");
    const QString sizes = qEnvironmentVariableIsSet("ZINDREL_SEGMENT_SIZES")
        ? qEnvironmentVariable("ZINDREL_SEGMENT_SIZES")
        : u"32"_s;
    for (const QString &size : sizes.split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int hosts = size.toInt(&ok);
        if (!ok || hosts < 1 || hosts > 99) {
            qWarning("ZINDREL_SEGMENT_SIZES: \"%s\" is not a number of hosts from 1 to 99",
                qPrintable(size));
            continue;
        }
        QTest::newRow(qPrintable(u"%1 console hosts and a window"_s.arg(hosts))) << hosts;
    }
}

void SegmentLanTest::everyHostShowsEveryLine()
{
    QFETCH(int, hosts);

    QStringList names;
    for (int i = 0; i < hosts; ++i)
        names << consoleName(i);
    names << u"window"_s;
    // Declared first, so that it goes last: every program in it has ended by then.
    Segment segment(names);
    QVERIFY2(segment.up(), qPrintable(segment.errorString()));

    QTemporaryDir files;
    QVERIFY(files.isValid());
    const QByteArray settings = "[CONFIG]\r\nsend_ip_addr=" + Segment::broadcastAddress().toLatin1()
        + "\r\nrecv_ip_addr=0.0.0.0\r\nudp_port=" + QByteArray::number(chatPort) + "\r\n";
    const QString settingsPath = files.filePath(u"zindrel.ini"_s);
    {
        QFile file(settingsPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(settings) == settings.size());
    }

    QElapsedTimer clock;
    clock.start();
    ChatProgram window(
        display_, segment.hosts().last(), QStringLiteral(ZINDREL_BINARY), files.path());
    QVERIFY2(window.start(), qPrintable(window.errorString()));
    std::vector<std::unique_ptr<ConsoleHost>> consoles;
    for (int i = 0; i < hosts; ++i) {
        consoles.push_back(std::make_unique<ConsoleHost>(segment.hosts()[i], settingsPath, clock));
        QVERIFY2(consoles.back()->started(), qPrintable(u"no console on "_s + names[i]));
    }
    const auto allBound = [&] {
        return chatPortBound(window.pid())
            && std::all_of(consoles.begin(), consoles.end(),
                [](const auto &console) { return chatPortBound(console->pid()); });
    };
    QVERIFY2(waitUntil(allBound), "not every host bound the chat port");

    std::vector<qint64> cpuBefore;
    cpuBefore.reserve(consoles.size());
    for (const auto &console : consoles)
        cpuBefore.push_back(cpuTicks(console->pid()));
    const qint64 windowCpuBefore = cpuTicks(window.pid());

    // Host i starts i/N of a second after the first, then sends every 100 ms.
    struct Due
    {
        qint64 atMs;
        int host;
        int number;
    };
    std::vector<Due> schedule;
    const qint64 firstMs = clock.elapsed() + 200;
    for (int i = 0; i < hosts; ++i) {
        for (int k = 0; k < linesPerHost; ++k)
            schedule.push_back({ firstMs + i * 1000 / hosts + k * lineIntervalMs, i, k });
    }
    std::sort(schedule.begin(), schedule.end(),
        [](const Due &a, const Due &b) { return a.atMs < b.atMs; });
    std::size_t nextDue = 0;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setSingleShot(true);
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        while (nextDue < schedule.size() && schedule[nextDue].atMs <= now) {
            consoles[std::size_t(schedule[nextDue].host)]->send(schedule[nextDue].number);
            ++nextDue;
        }
        if (nextDue < schedule.size())
            pacer.start(int(std::max<qint64>(0, schedule[nextDue].atMs - clock.elapsed())));
    });
    pacer.start(int(firstMs - clock.elapsed()));

    const int expectedPerHost = hosts * linesPerHost;
    const auto allShown = [&] {
        return nextDue == schedule.size()
            && std::all_of(consoles.begin(), consoles.end(),
                [&](const auto &console) { return console->lines().size() >= expectedPerHost; });
    };
    const int sendingMs = 1000 + linesPerHost * lineIntervalMs;
    runUntil(allShown, (sendingMs + patienceMs) * slowBuildFactor());
    QCOMPARE(nextDue, schedule.size());

    std::vector<qint64> cpuAfter;
    cpuAfter.reserve(consoles.size());
    for (const auto &console : consoles)
        cpuAfter.push_back(cpuTicks(console->pid()));
    // Before the log is read, which costs the window more than the lines did, but after it has
    // appended them all: its receiver has taken every datagram, and its CPU time has stood still
    // for a quarter of a second, while a GUI thread behind with its appending would be busy.
    qint64 windowCpuAfter = cpuTicks(window.pid());
    QElapsedTimer sinceChange;
    sinceChange.start();
    runUntil(
        [&] {
            const qint64 now = cpuTicks(window.pid());
            if (now != windowCpuAfter) {
                windowCpuAfter = now;
                sinceChange.restart();
            }
            return chatPortQueue(window.pid()) == 0 && sinceChange.elapsed() >= 250;
        },
        patienceMs);

    QStringList windowLog;
    const bool windowComplete
        = window.waitForLog([&](const QStringList &log) { return log.size() >= expectedPerHost; },
            &windowLog, patienceMs * slowBuildFactor());

    SegmentResult result;
    result.hosts = hosts;
    result.expected = qint64(hosts + 1) * expectedPerHost;
    QStringList faults;
    std::vector<qint64> latencies;
    qint64 consoleTicks = 0;
    qint64 consoleLines = 0;
    for (std::size_t i = 0; i < consoles.size(); ++i) {
        ConsoleHost &console = *consoles[i];
        const QStringList lines = console.lines();
        QString fault;
        result.delivered += checkLog(lines, hosts, &fault);
        if (!fault.isEmpty())
            faults << console.host().name + u": "_s + fault;
        latencies.insert(
            latencies.end(), console.latenciesUs().begin(), console.latenciesUs().end());
        consoleTicks += cpuAfter[i] - cpuBefore[i];
        consoleLines += lines.size();
        if (!console.finish())
            faults << console.host().name
                    + u": did not end with status 0 at the end of its "
                      "input: "_s
                    + console.errors();
    }
    QString fault;
    result.delivered += checkLog(windowLog, hosts, &fault);
    if (!windowComplete || !fault.isEmpty())
        faults << u"window: "_s + fault;
    result.p50Ms = percentile(latencies, 0.50) / 1000.0;
    result.p99Ms = percentile(latencies, 0.99) / 1000.0;
    result.consoleCpuMs = ticksToMs(consoleTicks) / double(hosts);
    if (consoleLines > 0)
        result.consoleCpuMsPer1000 = ticksToMs(consoleTicks) * 1000.0 / double(consoleLines);
    result.windowCpuMs = ticksToMs(windowCpuAfter - windowCpuBefore);
    if (!windowLog.isEmpty())
        result.windowCpuMsPer1000 = result.windowCpuMs * 1000.0 / double(windowLog.size());
    results_ << result;
    qInfo("%d hosts: %lld of %lld lines shown, latency p50 %.1f ms p99 %.1f ms, CPU %.1f ms per "
          "console host (%.1f ms per 1000 lines), %.0f ms for the window (%.0f ms per 1000 lines)",
        hosts, static_cast<long long>(result.delivered), static_cast<long long>(result.expected),
        result.p50Ms, result.p99Ms, result.consoleCpuMs, result.consoleCpuMsPer1000,
        result.windowCpuMs, result.windowCpuMsPer1000);

    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 10).join(u'\n')));
    QCOMPARE(result.delivered, result.expected);
}

QTEST_GUILESS_MAIN(SegmentLanTest)
#include "SegmentLanTest.moc"
