// Memory per line of the program's chat log against a bare QPlainTextEdit (undo off) holding the
// same lines, both in this process: heap in use before and after 100,000 lines of 60 bytes. The
// program's lines come over 127.0.0.1 to its receiver, in steps small enough that none is lost.
// The goal: at most 1.2 times the bare cost per line.
//
//   log_memory_bench [--lines 100000] [--quick]

#include "BenchLine.h"
#include "BenchMain.h"
#include "BenchReport.h"
#include "BenchWindow.h"
#include "LogBench.h"
#include "UdpPeer.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <string>

namespace {

constexpr double ratioLimit = 1.2;
constexpr int step = 250; // datagrams in flight, well inside any receive buffer

LogCost programCost(BenchWindow &program, int count)
{
    UdpPeer sender;
    settle();
    const long long before = heapInUse();
    for (int first = 0; first < count; first += step) {
        const int last = std::min(count, first + step);
        for (int i = first; i < last; ++i)
            sender.sendTo(program.port(),
                QByteArray::fromStdString(benchLine(static_cast<std::uint64_t>(i))));
        // A datagram lost on the way shows as a shorter log, which the figure takes as it is.
        if (!QTest::qWaitFor([&] { return program.logLineCount() >= last; }, 5000))
            std::printf("%d of %d lines in the log after 5 s\n", program.logLineCount(), last);
    }
    settle();
    return { program.logLineCount(), heapInUse() - before };
}

} // namespace

int main(int argc, char **argv)
{
    drawOffscreenUnlessChosen();
    QApplication app(argc, argv);
    const bool quick = quickRun(argc, argv);
    const int count = std::stoi(optionValue(argc, argv, "--lines", quick ? "5000" : "100000"));

    BenchWindow program;
    if (!cameUp(program))
        return 2;
    const QSize logSize = program.log()->size();
    const LogCost bare = bareLogCost(count, logSize);
    const LogCost chat = programCost(program, count);

    std::printf("bare QPlainTextEdit: %d lines, heap +%.1f MiB, %.0f bytes a line\n", bare.lines,
        double(bare.heapBytes) / 1048576.0, bare.perLine());
    std::printf("program's log:       %d lines, heap +%.1f MiB, %.0f bytes a line\n", chat.lines,
        double(chat.heapBytes) / 1048576.0, chat.perLine());
    if (chat.lines < count * 9 / 10) {
        std::printf("FAULT: only %d of %d lines reached the log\n", chat.lines, count);
        return 1;
    }
    const double ratio = bare.perLine() > 0 ? chat.perLine() / bare.perLine() : 0;
    printGoal({ "2", format("memory per log line at %s lines", withThousands(count).c_str()),
        format("%.0f B/line", chat.perLine()),
        format("%.0f B/line bare QPlainTextEdit, undo off", bare.perLine()), ratio,
        format("<= %.1f", ratioLimit), ratio <= ratioLimit, {} });
    return 0;
}
