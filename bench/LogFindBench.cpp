// Find in a log of 100,000 bench lines, for a word that one line holds, the oldest, so that a
// find from the newest goes through every line: what the find bar does as the word is typed (count
// the matches, select the newest and scroll to it), timed from the text's change to the view
// painted again, without case as the bar searches. The baseline is std::string::find() of a word
// that is not there over the same bytes in one string, the least that a search through all of
// them can cost; the goal is at most 50 ms. The store's
// own finds are shown beside: with case, without it, and for a word with a non-ASCII letter.
//
//   log_find_bench [--lines 100000] [--runs 15] [--quick]

#include "BenchLine.h"
#include "BenchMain.h"
#include "BenchReport.h"
#include "LogBench.h"
#include "log/LogView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double limitMs = 50;

double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    const bool quick = quickRun(argc, argv);
    const int count = std::stoi(optionValue(argc, argv, "--lines", quick ? "10000" : "100000"));
    const int runs = std::stoi(optionValue(argc, argv, "--runs", quick ? "3" : "15"));

    LineBatch lines = benchBatch(0, std::size_t(count));
    lines.lines.front() = "<bench-host> the quokka line, and K\xC3\xB6ln, once in the log";
    std::string joined;
    for (const std::string &line : lines.lines) {
        joined += line;
        joined += '\n';
    }

    LogView view(count, TimeSource::system());
    if (!showLog(view)) {
        std::fprintf(stderr, "the log view did not come up\n");
        return 2;
    }
    view.appendLines(lines);
    const LogStore &store = view.store();
    const LogPosition end { store.lineCount(), 0 };

    // A word the text lacks, so that the baseline goes through every byte as the find does.
    std::size_t absent = 0;
    const double baselineMs = medianMs(runs, [&] { absent = joined.find("quokkb"); });
    std::optional<LogMatch> match;
    const double exactMs = medianMs(
        runs, [&] { match = store.find(u"quokka", end, FindDirection::Older, Qt::CaseSensitive); });
    const double foldedMs
        = medianMs(runs, [&] { match = store.find(u"QUOKKA", end, FindDirection::Older); });
    int matches = 0;
    const double countMs
        = medianMs(runs, [&] { matches = store.countMatches(u"QUOKKA", {}, end); });
    const double nonAsciiMs
        = medianMs(runs, [&] { match = store.find(u"K\u00D6LN", end, FindDirection::Older); });
    if (absent != std::string::npos || !match || match->line != 0 || matches != 1) {
        std::printf("FAULT: the word was not found where it is\n");
        return 1;
    }

    view.setFocus();
    view.startFind();
    auto *field = view.findChild<QLineEdit *>(QStringLiteral("findField"));
    if (!field) {
        std::fprintf(stderr, "the find bar did not come up\n");
        return 2;
    }
    const double barMs = medianMs(runs, [&] {
        field->setText(QStringLiteral("quokka"));
        view.viewport()->repaint();
        field->clear();
    });
    field->setText(QStringLiteral("quokka"));
    if (view.selectedText() != QStringLiteral("quokka") || view.selectionStart().line != 0) {
        std::printf("FAULT: the find bar did not select the word\n");
        return 1;
    }

    std::printf("%s lines, %.1f MiB of text; medians of %d runs\n", withThousands(count).c_str(),
        double(joined.size()) / 1048576.0, runs);
    std::printf("std::string::find: %.2f ms\n", baselineMs);
    std::printf("store, newest first, with case: %.2f ms; without case: %.2f ms; count without "
                "case: %.2f ms; non-ASCII word without case: %.2f ms\n",
        exactMs, foldedMs, countMs, nonAsciiMs);
    std::printf("find bar (count, select the newest match, scroll to it, paint): %.2f ms\n", barMs);
    printGoal({ "log-find",
        format("find a word held once in %s lines, as the find bar does",
            withThousands(count).c_str()),
        format("%.1f ms", barMs),
        format("%.2f ms std::string::find over the same bytes", baselineMs),
        baselineMs > 0 ? barMs / baselineMs : 0, format("<= %.0f ms", limitMs), barMs <= limitMs,
        {} });
    return 0;
}
