// Lines from a flood to the screen: how fast they reach the program's chat log, in order, against
// a bare batched append loop on the same lines, and how long the GUI thread goes without running
// a 10 ms probe timer while the flood runs.
//
// Rate: a burst of 100,000 numbered lines from a plain sender on 127.0.0.1 (one send() per
// datagram, unpaced) into the program's window in this process, counted from the first send to
// the last line in the log; the baseline appends the same lines, converted from the same bytes, to
// a bare QPlainTextEdit (undo off) in batches of 1000 lines, one edit block each, letting the
// event loop run between batches. Both rates are counted per second of the GUI thread's processor
// time, as the program's GUI thread shares the machine with the sender and the receiver while the
// bare loop has it alone; the wall-clock ratio is shown beside. The median ratio over the rounds
// is the figure; the goal is at least 1.5. Every line in the log must be a sent one, in order.
// The rate counts only the lines that reached the log; a burst line that did not was dropped by
// the kernel (the socket's drop counter) or by the program's own bounded queue (the program's own
// count), and both are shown in the report and the goal line. A burst line missing from the log
// that neither count holds is a fault.
//
// Responsiveness: an unpaced flood of 10 s into the program, well past the log's size; the worst
// gap between two runs of the probe timer and the 99th percentile. The goal: no gap over 16 ms,
// one frame at 60 Hz. Such a flood is more than any window can show, and the lines the program's
// queue drops in it are shown beside.
//
// The sender stands for another computer: it runs at the lowest priority, so that on a machine of
// few processors it takes only the time that the program leaves rather than the GUI thread's.
//
//   flood_to_screen_bench [--lines 100000] [--rounds 3] [--seconds 10] [--quick]

#include "BenchLine.h"
#include "BenchMain.h"
#include "BenchReport.h"
#include "BenchWindow.h"
#include "LogBench.h"
#include "NumberedFlood.h"
#include "ProcessProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double rateLimit = 1.5;
constexpr double gapLimitMs = 16;
constexpr int quietMs = 500; // no new line for this long: the flood has been taken in

struct Gaps
{
    double worst = 0;
    double p99 = 0;
};

Gaps gapsOf(std::vector<double> gaps)
{
    if (gaps.empty())
        return {};
    const double p99 = percentile(gaps, 0.99);
    return { gaps.back(), p99 };
}

struct Rate
{
    double wall = 0; // lines a second
    double cpu = 0; // lines a second of the GUI thread's processor time
};

Rate bareRate(const std::vector<std::string> &lines, QSize size)
{
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setUndoRedoEnabled(false);
    edit.resize(size);
    edit.show();
    if (!QTest::qWaitForWindowExposed(&edit))
        return {};
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuSeconds();
    const std::size_t count = lines.size();
    appendInBatches(
        edit, count,
        [&lines](std::size_t i) {
            return QString::fromUtf8(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
        },
        true);
    return { double(count) / (double(clock.nsecsElapsed()) / 1e9),
        double(count) / (threadCpuSeconds() - cpuStart) };
}

struct LogCheck
{
    int lines = 0;
    int faults = 0; // lines not sent, or out of order
};

LogCheck checkLog(const BenchWindow &program)
{
    LogCheck check;
    long long previous = -1;
    for (const QString &line : program.logLines()) {
        ++check.lines;
        const auto number
            = benchLineNumber(std::u16string_view(reinterpret_cast<const char16_t *>(line.utf16()),
                static_cast<std::size_t>(line.size())));
        if (!number || static_cast<long long>(*number) <= previous) {
            ++check.faults;
            continue;
        }
        previous = static_cast<long long>(*number);
    }
    return check;
}

// When the log last changed, by the wall clock and by the GUI thread's processor time.
class ChangeWatch
{
public:
    ChangeWatch(const LogView *log, const QElapsedTimer &clock)
        : clock_(clock)
    {
        connection_ = QObject::connect(log, &LogView::linesChanged, [this] {
            lastWallNs_ = clock_.nsecsElapsed();
            lastCpu_ = threadCpuSeconds();
        });
        lastWallNs_ = clock_.nsecsElapsed();
        lastCpu_ = threadCpuSeconds();
    }
    ~ChangeWatch() { QObject::disconnect(connection_); }
    ChangeWatch(const ChangeWatch &) = delete;
    ChangeWatch &operator=(const ChangeWatch &) = delete;

    // Lets the event loop run until no line has come for quietMs.
    void waitUntilQuiet(int timeoutMs) const
    {
        QElapsedTimer waited;
        waited.start();
        while ((clock_.nsecsElapsed() - lastWallNs_) / 1000000 < quietMs
            && waited.elapsed() < timeoutMs)
            QTest::qWait(10);
    }
    qint64 lastWallNs() const { return lastWallNs_; }
    double lastCpu() const { return lastCpu_; }

private:
    const QElapsedTimer &clock_;
    QMetaObject::Connection connection_;
    qint64 lastWallNs_ = 0;
    double lastCpu_ = 0;
};

struct ProgramRound
{
    Rate rate;
    int lines = 0;
    int faults = 0;
    long long kernelDrops = 0;
    long long queueDrops = -1;
    QString notice;
    Gaps gaps;
};

ProgramRound programRound(int count)
{
    ProgramRound round;
    BenchWindow program;
    if (!program.isReady())
        return round;
    GuiGapProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuSeconds();
    ChangeWatch watch(program.log(), clock);
    {
        NumberedFlood flood({ program.port(), static_cast<std::uint64_t>(count), 0, 0, true });
        while (!flood.finished())
            QTest::qWait(5);
        watch.waitUntilQuiet(120000);
    }
    probe.stop();
    const auto socket = ProcessProbe(::getpid()).udpSocket(program.port());
    round.kernelDrops = socket ? socket->drops : -1;
    const auto dropped = program.droppedLines();
    round.queueDrops = dropped ? static_cast<long long>(*dropped) : -1;
    round.notice = program.notice();
    const LogCheck check = checkLog(program);
    round.lines = check.lines;
    round.faults = check.faults;
    if (watch.lastWallNs() > 0 && watch.lastCpu() > cpuStart) {
        round.rate = { double(check.lines) / (double(watch.lastWallNs()) / 1e9),
            double(check.lines) / (watch.lastCpu() - cpuStart) };
    }
    round.gaps = gapsOf(probe.gapsMs());
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    const bool quick = quickRun(argc, argv);
    const int count = std::stoi(optionValue(argc, argv, "--lines", quick ? "10000" : "100000"));
    const int rounds = std::stoi(optionValue(argc, argv, "--rounds", quick ? "1" : "3"));
    const int seconds = std::stoi(optionValue(argc, argv, "--seconds", quick ? "1" : "10"));

    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        lines.push_back(benchLine(static_cast<std::uint64_t>(i)));
    QSize logSize;
    {
        BenchWindow sizing;
        if (!cameUp(sizing))
            return 2;
        logSize = sizing.log()->size();
    }

    std::printf("rate: bursts of %s lines of %zu bytes, one send() per datagram, unpaced\n",
        withThousands(count).c_str(), benchLineBytes);
    std::vector<double> wallRatios;
    std::vector<double> cpuRatios;
    std::vector<double> bareRates;
    std::vector<double> programRates;
    long long burstQueueDrops = 0;
    bool faulty = false;
    for (int round = 1; round <= rounds; ++round) {
        const Rate bare = bareRate(lines, logSize);
        const ProgramRound program = programRound(count);
        if (program.lines == 0 || bare.cpu <= 0) {
            std::fprintf(stderr, "no line reached the log\n");
            return 2;
        }
        if (program.queueDrops < 0 || program.kernelDrops < 0) {
            std::fprintf(
                stderr, "the program's or the kernel's count of dropped lines could not be read\n");
            return 2;
        }
        const double wallRatio = program.rate.wall / bare.wall;
        const double cpuRatio = program.rate.cpu / bare.cpu;
        std::printf("round %d: bare loop %.0f lines/s (%.0f per GUI CPU second); program %.0f "
                    "lines/s (%.0f per GUI CPU second), %d lines in the log (%d lost on the way: "
                    "%lld dropped by the kernel, %lld by the program's own queue; notice \"%s\"), "
                    "%d out of order or altered, GUI gaps worst %.1f ms, 99th percentile %.1f ms; "
                    "ratio %.2f by the wall clock, %.2f by GUI time\n",
            round, bare.wall, bare.cpu, program.rate.wall, program.rate.cpu, program.lines,
            count - program.lines, program.kernelDrops, program.queueDrops,
            qPrintable(program.notice), program.faults, program.gaps.worst, program.gaps.p99,
            wallRatio, cpuRatio);
        // The log keeps every line of a burst no longer than it, so each missing line is a
        // dropped one.
        const long long unaccounted
            = count - program.lines - program.kernelDrops - program.queueDrops;
        if (count <= MainWindow::maxLogLines && unaccounted != 0) {
            std::printf("FAULT: %lld line(s) of the burst neither reached the log nor were counted "
                        "as dropped\n",
                unaccounted);
            faulty = true;
        }
        std::fflush(stdout);
        faulty = faulty || program.faults != 0;
        burstQueueDrops += program.queueDrops;
        wallRatios.push_back(wallRatio);
        cpuRatios.push_back(cpuRatio);
        bareRates.push_back(bare.cpu);
        programRates.push_back(program.rate.cpu);
    }

    std::printf("responsiveness: unpaced flood of %d s\n", seconds);
    BenchWindow program;
    if (!program.isReady())
        return 2;
    GuiGapProbe probe;
    probe.start();
    std::uint64_t sent = 0;
    const double cpuBefore = threadCpuSeconds();
    {
        NumberedFlood flood({ program.port(), 0, 0, 0, true });
        QTest::qWait(seconds * 1000);
        flood.stop(); // so that no line goes out after the count
        sent = flood.sent();
    }
    const double guiBusy = (threadCpuSeconds() - cpuBefore) / seconds;
    probe.stop();
    const std::vector<double> allGaps = probe.gapsMs();
    const Gaps gaps = gapsOf(allGaps);
    const auto over
        = std::count_if(allGaps.begin(), allGaps.end(), [](double ms) { return ms > gapLimitMs; });
    QElapsedTimer clock;
    clock.start();
    ChangeWatch(program.log(), clock).waitUntilQuiet(120000);
    const LogCheck check = checkLog(program);
    const auto floodSocket = ProcessProbe(::getpid()).udpSocket(program.port());
    const auto floodQueueDrops = program.droppedLines();
    if (!floodSocket || !floodQueueDrops) {
        std::fprintf(
            stderr, "the program's or the kernel's count of dropped lines could not be read\n");
        return 2;
    }
    std::printf("sent %s datagrams; the GUI thread was busy %.0f%% of the time; GUI gaps worst "
                "%.1f ms, 99th percentile %.1f ms, %lld of %zu over %.0f ms; the log holds %s "
                "lines, %d out of order or altered; dropped by the kernel %s, by the program's own "
                "queue %s; notice: \"%s\"\n",
        withThousands(static_cast<long long>(sent)).c_str(), guiBusy * 100, gaps.worst, gaps.p99,
        static_cast<long long>(over), allGaps.size(), gapLimitMs,
        withThousands(check.lines).c_str(), check.faults, withThousands(floodSocket->drops).c_str(),
        withThousands(static_cast<long long>(*floodQueueDrops)).c_str(),
        qPrintable(program.notice()));
    faulty = faulty || check.faults != 0;

    const double ratio = median(cpuRatios);
    const bool pass = ratio >= rateLimit && gaps.worst <= gapLimitMs;
    printGoal({ "3", "flood to screen",
        format("%.0f lines/s of GUI time in order (wall-clock ratio %.2f); GUI gap worst %.0f ms, "
               "p99 %.0f ms; dropped by the program's queue %s of %s burst lines, %s of %s in the "
               "%d s flood",
            median(programRates), median(wallRatios), gaps.worst, gaps.p99,
            withThousands(burstQueueDrops).c_str(),
            withThousands(static_cast<long long>(count) * rounds).c_str(),
            withThousands(static_cast<long long>(*floodQueueDrops)).c_str(),
            withThousands(static_cast<long long>(sent)).c_str(), seconds),
        format("%.0f lines/s of GUI time, bare batched append loop", median(bareRates)), ratio,
        format(">= %.1f, gap <= %.0f ms", rateLimit, gapLimitMs), pass, {} });
    if (faulty)
        std::printf("FAULT: lines in the log out of order or altered, or lost uncounted\n");
    return faulty ? 1 : 0;
}
