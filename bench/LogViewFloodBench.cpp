// A flood into the log view once it holds as many lines as it keeps, so that every new line pushes
// the oldest out:
//
// Rate: 100,000 bench lines appended to a view that already holds its 100,000, in batches of 1000
// with the event loop run (and the view painted) after each batch; the baseline is the bare
// batched append loop of a plain QPlainTextEdit (undo off) on the same lines, scrolled to its
// bottom after each batch. Both count lines per second of the GUI thread's processor time; the
// median ratio over the rounds is the figure, and the goal at least 1.5.
//
// Responsiveness: for some seconds, batches of as many lines as the receiver's bridge hands over at
// once, each posted to the event loop as the bridge posts it, into the full view; a 10 ms probe
// timer on the GUI thread keeps the gaps between its runs. The goal: no gap over 16 ms. The
// baseline is a QPlainTextEdit whose maximum block count is the same cap, fed the same way.
//
// With --mention-words, the view judges every line by a rule of the words and a host name, as
// the window does; the bench lines name none of them, so every line is searched to its end.
//
//   log_view_flood_bench [--lines 100000] [--rounds 3] [--seconds 5] [--quick]
//                        [--mention-words "lisa, team red"]

#include "BenchLine.h"
#include "BenchMain.h"
#include "BenchReport.h"
#include "LogBench.h"
#include "ReceiverBridge.h"
#include "log/LogView.h"
#include "log/MentionRule.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double rateLimit = 1.5;
constexpr double gapLimitMs = 16;
constexpr std::size_t rateBatchLines = 1000;

struct Rate
{
    double wall = 0; // lines a second
    double cpu = 0; // lines a second of the GUI thread's processor time
    int layouts = 0; // lines the view laid out to paint them, where it is the view
};

Rate bareRate(const std::vector<std::string> &lines)
{
    QPlainTextEdit edit;
    if (!showBareLog(edit))
        return {};
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuSeconds();
    appendInBatches(
        edit, lines.size(),
        [&lines](std::size_t i) {
            return QString::fromUtf8(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
        },
        true);
    return { double(lines.size()) / (double(clock.nsecsElapsed()) / 1e9),
        double(lines.size()) / (threadCpuSeconds() - cpuStart) };
}

// A view that holds its cap of lines already.
bool fill(LogView &view, int cap)
{
    if (!showLog(view))
        return false;
    for (std::size_t first = 0; first < std::size_t(cap); first += rateBatchLines)
        view.appendLines(benchBatch(first, std::min(rateBatchLines, std::size_t(cap) - first)));
    QTest::qWait(100);
    return view.lineCount() == cap;
}

Rate viewRate(const std::vector<LineBatch> &batches, int cap, const MentionRule &mentions)
{
    LogView view(cap, TimeSource::system());
    view.setMentionRule(mentions);
    if (!fill(view, cap))
        return {};
    std::size_t count = 0;
    const int layoutsBefore = view.layoutsMade();
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuSeconds();
    for (const LineBatch &batch : batches) {
        view.appendLines(batch);
        QCoreApplication::processEvents();
        count += batch.lines.size();
    }
    return { double(count) / (double(clock.nsecsElapsed()) / 1e9),
        double(count) / (threadCpuSeconds() - cpuStart), view.layoutsMade() - layoutsBefore };
}

// Posts one batch after another to the event loop, each when the one before is in, as the
// receiver's bridge does under a flood; the probe runs between them.
class Flood
{
public:
    Flood(std::function<void(const LineBatch &)> append, std::uint64_t first)
        : append_(std::move(append))
        , next_(first)
    {
    }

    // Floods for the time, and returns the worst gap of the probe in milliseconds.
    double run(int milliseconds)
    {
        GuiGapProbe probe;
        QElapsedTimer clock;
        clock.start();
        deadline_ = milliseconds;
        clock_ = &clock;
        probe.start();
        post();
        while (clock.elapsed() < milliseconds || posted_)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
        gaps_ = probe.gapsMs();
        return probe.worstMs();
    }
    std::uint64_t sent() const { return sent_; }
    const std::vector<double> &gapsMs() const { return gaps_; }

private:
    void post()
    {
        posted_ = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { deliver(); }, Qt::QueuedConnection);
    }
    void deliver()
    {
        posted_ = false;
        const LineBatch batch = benchBatch(next_, ReceiverBridge::maxBatchLines);
        append_(batch);
        next_ += batch.lines.size();
        sent_ += batch.lines.size();
        if (clock_->elapsed() < deadline_)
            post();
    }

    std::function<void(const LineBatch &)> append_;
    std::uint64_t next_;
    std::uint64_t sent_ = 0;
    bool posted_ = false;
    int deadline_ = 0;
    const QElapsedTimer *clock_ = nullptr;
    std::vector<double> gaps_;
};

struct Gaps
{
    double worst = 0;
    double p99 = 0;
    std::uint64_t lines = 0;
};

Gaps gapsOf(Flood &flood, int milliseconds)
{
    Gaps gaps;
    gaps.worst = flood.run(milliseconds);
    std::vector<double> all = flood.gapsMs();
    gaps.p99 = percentile(all, 0.99);
    gaps.lines = flood.sent();
    return gaps;
}

Gaps viewGaps(int cap, int milliseconds, const MentionRule &mentions)
{
    LogView view(cap, TimeSource::system());
    view.setMentionRule(mentions);
    if (!fill(view, cap))
        return {};
    Flood flood([&view](const LineBatch &batch) { view.appendLines(batch); },
        static_cast<std::uint64_t>(cap));
    Gaps gaps = gapsOf(flood, milliseconds);
    if (view.lineCount() != cap)
        gaps.lines = 0;
    return gaps;
}

Gaps bareGaps(int cap, int milliseconds)
{
    QPlainTextEdit edit;
    edit.setMaximumBlockCount(cap);
    if (!showBareLog(edit))
        return {};
    appendBenchLines(edit, cap);
    Flood flood(
        [&edit](const LineBatch &batch) {
            QTextCursor cursor(edit.document());
            cursor.movePosition(QTextCursor::End);
            cursor.beginEditBlock();
            for (const std::string &line : batch.lines) {
                cursor.insertBlock();
                cursor.insertText(QString::fromUtf8(line.data(), qsizetype(line.size())));
            }
            cursor.endEditBlock();
            edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
        },
        static_cast<std::uint64_t>(cap));
    return gapsOf(flood, milliseconds);
}

} // namespace

int main(int argc, char **argv)
{
    drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    const bool quick = quickRun(argc, argv);
    const int count = std::stoi(optionValue(argc, argv, "--lines", quick ? "10000" : "100000"));
    const int rounds = std::stoi(optionValue(argc, argv, "--rounds", quick ? "1" : "3"));
    const int seconds = std::stoi(optionValue(argc, argv, "--seconds", quick ? "1" : "5"));
    const int cap = count;
    const QString words = QString::fromStdString(optionValue(argc, argv, "--mention-words", ""));
    const MentionRule mentions = words.isEmpty()
        ? MentionRule()
        : MentionRule(QStringLiteral("pc-lisa"), MentionRule::wordsOf(words));
    if (!words.isEmpty())
        std::printf("lines judged by the host name and %lld words\n",
            static_cast<long long>(mentions.words().size()));

    std::vector<std::string> lines;
    std::vector<LineBatch> batches;
    for (std::size_t first = 0; first < std::size_t(count); first += rateBatchLines) {
        batches.push_back(benchBatch(
            std::uint64_t(cap) + first, std::min(rateBatchLines, std::size_t(count) - first)));
        lines.insert(lines.end(), batches.back().lines.begin(), batches.back().lines.end());
    }

    std::printf("rate: %s lines of %zu bytes in batches of %zu into a view that holds its %s\n",
        withThousands(count).c_str(), benchLineBytes, rateBatchLines, withThousands(cap).c_str());
    std::vector<double> ratios;
    std::vector<double> wallRatios;
    std::vector<double> bareRates;
    std::vector<double> viewRates;
    for (int round = 1; round <= rounds; ++round) {
        const Rate bare = bareRate(lines);
        const Rate view = viewRate(batches, cap, mentions);
        if (bare.cpu <= 0 || view.cpu <= 0) {
            std::fprintf(stderr, "the log did not come up\n");
            return 2;
        }
        std::printf("round %d: bare loop %.0f lines/s (%.0f per GUI CPU second); view at its cap "
                    "%.0f lines/s (%.0f per GUI CPU second, %d lines laid out to be painted); "
                    "ratio %.2f by GUI time, %.2f by the wall clock\n",
            round, bare.wall, bare.cpu, view.wall, view.cpu, view.layouts, view.cpu / bare.cpu,
            view.wall / bare.wall);
        std::fflush(stdout);
        ratios.push_back(view.cpu / bare.cpu);
        wallRatios.push_back(view.wall / bare.wall);
        bareRates.push_back(bare.cpu);
        viewRates.push_back(view.cpu);
    }
    const double ratio = median(ratios);
    printGoal({ "log-flood", "flood into the log view at its cap",
        format("%.0f lines/s of GUI time (wall-clock ratio %.2f)", median(viewRates),
            median(wallRatios)),
        format("%.0f lines/s of GUI time, bare batched append loop", median(bareRates)), ratio,
        format(">= %.1f", rateLimit), ratio >= rateLimit, {} });

    std::printf("responsiveness: batches of %zu lines, posted one after another for %d s, into a "
                "log that holds its %s\n",
        ReceiverBridge::maxBatchLines, seconds, withThousands(cap).c_str());
    const Gaps view = viewGaps(cap, seconds * 1000, mentions);
    const Gaps bare = bareGaps(cap, seconds * 1000);
    std::printf("log view: %s lines, GUI gaps worst %.1f ms, 99th percentile %.1f ms\n",
        withThousands(static_cast<long long>(view.lines)).c_str(), view.worst, view.p99);
    std::printf("QPlainTextEdit with the same cap: %s lines, GUI gaps worst %.1f ms, 99th "
                "percentile %.1f ms\n",
        withThousands(static_cast<long long>(bare.lines)).c_str(), bare.worst, bare.p99);
    if (view.lines == 0) {
        std::printf("FAULT: the view did not keep its cap of lines\n");
        return 1;
    }
    printGoal({ "log-gap", "worst GUI gap in a flood into the log view at its cap",
        format("%.1f ms (p99 %.1f ms, %s lines in %d s)", view.worst, view.p99,
            withThousands(static_cast<long long>(view.lines)).c_str(), seconds),
        format("%.1f ms, QPlainTextEdit at the same cap fed the same way", bare.worst),
        bare.worst > 0 ? view.worst / bare.worst : 0, format("gap <= %.0f ms", gapLimitMs),
        view.worst <= gapLimitMs, {} });
    return 0;
}
