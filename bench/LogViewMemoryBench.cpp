// Memory per line of the log view (its store of lines and its own per-line heights) against a bare
// QPlainTextEdit (undo off) holding the same lines, both shown in this process: heap in use
// before and after 100,000 bench lines of 60 bytes, appended in batches of 1000 with the event
// loop run between batches, as the window gets them. The goal: at most 0.4 times the bare cost
// per line.
//
//   log_view_memory_bench [--lines 100000] [--quick]

#include "BenchLine.h"
#include "BenchMain.h"
#include "BenchReport.h"
#include "LogBench.h"
#include "log/LogView.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <string>

namespace {

constexpr double ratioLimit = 0.4;
constexpr std::size_t batchLines = 1000;

LogCost viewCost(int count)
{
    LogView view(count, TimeSource::system());
    if (!showLog(view))
        return {};
    settle();
    const long long before = heapInUse();
    for (std::size_t first = 0; first < std::size_t(count); first += batchLines) {
        view.appendLines(benchBatch(first, std::min(batchLines, std::size_t(count) - first)));
        QCoreApplication::processEvents();
    }
    settle();
    return { view.lineCount(), heapInUse() - before };
}

} // namespace

int main(int argc, char **argv)
{
    drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    const bool quick = quickRun(argc, argv);
    const int count = std::stoi(optionValue(argc, argv, "--lines", quick ? "5000" : "100000"));

    const LogCost bare = bareLogCost(count);
    const LogCost view = viewCost(count);
    std::printf("bare QPlainTextEdit: %d lines, heap +%.1f MiB, %.0f bytes a line\n", bare.lines,
        double(bare.heapBytes) / 1048576.0, bare.perLine());
    std::printf("log view:            %d lines, heap +%.1f MiB, %.0f bytes a line (%zu of them "
                "the line's text)\n",
        view.lines, double(view.heapBytes) / 1048576.0, view.perLine(), benchLineBytes);
    if (view.lines != count || bare.lines != count) {
        std::printf("FAULT: %d and %d of %d lines held\n", view.lines, bare.lines, count);
        return 1;
    }
    const double ratio = bare.perLine() > 0 ? view.perLine() / bare.perLine() : 0;
    printGoal({ "log-memory",
        format("log view memory per line at %s lines", withThousands(count).c_str()),
        format("%.0f B/line", view.perLine()),
        format("%.0f B/line bare QPlainTextEdit, undo off", bare.perLine()), ratio,
        format("<= %.1f", ratioLimit), ratio <= ratioLimit, {} });
    return 0;
}
