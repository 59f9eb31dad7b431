// What keeping the log costs in a flood.
//
// The GUI thread: a flood of bench lines in the receiver bridge's batches into a log view that
// holds its cap already, with the kept log taking every batch the view takes, against the same
// flood into the same view without it, in the same run. The figure is the GUI thread's processor
// time per line with the log kept over that without, the median over the rounds; the goal at most
// 1.25: the window pays for a copy of each batch and a queue, not for the disk.
//
// The writer: its own processor time and the wall time until the file holds every line (the
// stop writes what waits), beside a bare loop that writes the same records with one write() per
// batch and one fdatasync at the end, for scale.
//
//   kept_log_flood_bench [--lines 200000] [--rounds 7] [--quick]

#include "BenchMain.h"
#include "BenchReport.h"
#include "LogBench.h"
#include "ReceiverBridge.h"
#include "log/KeptLog.h"
#include "log/KeptLogFormat.h"
#include "log/LogView.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr double goalLimit = 1.25;
constexpr int cap = 100000;

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Round
{
    double guiSecondsPerLine = 0;
    double writerCpuSeconds = 0; // the processor time of the other threads: the writer's
    double drainSeconds = 0; // from the flood's start until the stop has written every line
};

// One flood into a full view, kept or not.
Round flood(const std::vector<LineBatch> &batches, const QString &folder, bool keep)
{
    LogView view(cap, TimeSource::system());
    if (!showLog(view))
        return {};
    for (std::size_t first = 0; first < std::size_t(cap); first += 1000)
        view.appendLines(benchBatch(first, 1000));
    settle();
    const std::string state = QFile::encodeName(folder).toStdString();
    KeptLog kept(state, state + "/log-bench", cap);
    if (keep) {
        kept.start(KeptLog::Restore::Nothing);
        QObject::connect(&view, &LogView::linesAppended, &kept, &KeptLog::keep);
    }
    std::size_t lines = 0;
    const double wallStart = wallSeconds();
    const double processStart = processCpuSeconds();
    const double guiStart = threadCpuSeconds();
    for (const LineBatch &batch : batches) {
        view.appendLines(batch);
        QCoreApplication::processEvents();
        lines += batch.lines.size();
    }
    const double guiSeconds = threadCpuSeconds() - guiStart;
    kept.stop();
    const double processSeconds = processCpuSeconds() - processStart;
    // The stop ran on the GUI thread, but waited for the writer rather than working.
    return { guiSeconds / double(lines), processSeconds - (threadCpuSeconds() - guiStart),
        wallSeconds() - wallStart };
}

// The same records written by a bare loop: one write() per batch, one fdatasync at the end.
double bareWriteSeconds(const std::vector<LineBatch> &batches, const QString &folder)
{
    const std::string path = QFile::encodeName(folder).toStdString() + "/bare.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    const double start = wallSeconds();
    std::string buffer;
    for (const LineBatch &batch : batches) {
        buffer.clear();
        for (std::size_t i = 0; i < batch.lines.size(); ++i)
            KeptLogFormat::appendLine(buffer, batch.lines[i], batch.originOf(i), 1798736645);
        if (::write(fd, buffer.data(), buffer.size()) != ssize_t(buffer.size()))
            break;
    }
    ::fdatasync(fd);
    const double seconds = wallSeconds() - start;
    ::close(fd);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    const bool quick = quickRun(argc, argv);
    const int count = std::stoi(optionValue(argc, argv, "--lines", quick ? "20000" : "200000"));
    const int rounds = std::stoi(optionValue(argc, argv, "--rounds", quick ? "1" : "7"));

    std::vector<LineBatch> batches;
    for (std::size_t first = cap; first < std::size_t(cap) + std::size_t(count);
         first += ReceiverBridge::maxBatchLines)
        batches.push_back(benchBatch(first, ReceiverBridge::maxBatchLines));
    const std::size_t lines = batches.size() * ReceiverBridge::maxBatchLines;

    std::vector<double> ratios;
    Round plain;
    Round kept;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        // Every other round the other way round, so that neither side always runs on a warmer
        // machine than the other.
        if (round % 2 == 0) {
            plain = flood(batches, dir.path(), false);
            kept = flood(batches, dir.path(), true);
        } else {
            kept = flood(batches, dir.path(), true);
            plain = flood(batches, dir.path(), false);
        }
        const KeptLogContents back
            = KeptLogFormat::read(QFile::encodeName(dir.path()).toStdString() + "/log-bench", cap);
        if (back.lines.size() != std::min(lines, std::size_t(cap))
            || back.lines.back().bytes != batches.back().lines.back()) {
            std::printf("FAULT: the kept log does not hold the newest lines\n");
            return 1;
        }
        if (plain.guiSecondsPerLine > 0)
            ratios.push_back(kept.guiSecondsPerLine / plain.guiSecondsPerLine);
    }
    QTemporaryDir dir;
    const double bareSeconds = bareWriteSeconds(batches, dir.path());
    const double ratio = median(ratios);

    std::printf("%s lines in batches of %zu into a full log of %s; %d round(s)\n",
        withThousands(static_cast<long long>(lines)).c_str(), ReceiverBridge::maxBatchLines,
        withThousands(cap).c_str(), rounds);
    std::printf("GUI thread per line: %.2f us without the kept log, %.2f us with it\n",
        plain.guiSecondsPerLine * 1e6, kept.guiSecondsPerLine * 1e6);
    std::printf("writer: %.0f ms of processor time, every line written %.0f ms after the flood "
                "began; a bare write loop of the same records: %.0f ms\n",
        kept.writerCpuSeconds * 1e3, kept.drainSeconds * 1e3, bareSeconds * 1e3);
    printGoal({ "kept-log", "the GUI thread's time per line in a flood, the log kept",
        format("%.2f us", kept.guiSecondsPerLine * 1e6),
        format("%.2f us without it", plain.guiSecondsPerLine * 1e6), ratio,
        format("<= %.2f", goalLimit), ratio <= goalLimit, {} });
    return 0;
}
