// What the program costs while nothing happens: processor time over 30 s of idling on the
// offscreen platform, against a bare Qt window with a label that shows the time, updated every
// second, idling side by side over the same 30 s; and the wake-ups of the program's receiver
// thread (its context switches) over that time. The goal: at most the bare window's processor
// time, and no wake-up of the receiver at all.
//
//   idle_cost_bench --program PATH [--bare PATH] [--seconds 30] [--quick]

#include "BenchMain.h"
#include "BenchProcess.h"
#include "BenchReport.h"
#include "ProcessProbe.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

namespace {

constexpr double ratioLimit = 1.0;
constexpr int settleMs = 3000; // start-up work (fonts, first paint) done before the clock runs

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto [quick, programPath, barePath] = benchArguments(argc, argv);
    const int seconds = std::stoi(optionValue(argc, argv, "--seconds", quick ? "2" : "30"));
    if (programPath.isEmpty() || seconds < 1)
        return usageError(argv[0], "--program PATH [--bare PATH] [--seconds N] [--quick]");

    const std::uint16_t port = freeUdpPort();
    BenchProcess program;
    BenchProcess bare;
    if (!startProgram(program, programPath, port))
        return 2;
    if (!bare.start(barePath, { QStringLiteral("--clock") }) || !bare.waitForOutputLine("ready")) {
        std::fprintf(
            stderr, "the bare window did not come up: %s\n", bare.errorOutput().constData());
        return 2;
    }
    QThread::msleep(settleMs);

    const ProcessProbe programProbe(program.pid());
    const ProcessProbe bareProbe(bare.pid());
    const auto receiver = programProbe.receivingThread();
    if (!receiver) {
        std::fprintf(stderr, "no thread of the program waits in a receive call\n");
        return 2;
    }
    const long long programBefore = programProbe.cpuNanoseconds();
    const long long bareBefore = bareProbe.cpuNanoseconds();
    const long long receiverCpuBefore = programProbe.threadCpuNanoseconds(*receiver);
    const long long switchesBefore = programProbe.threadSwitches(*receiver);
    const long long programTicksBefore = programProbe.cpuTicksNanoseconds();
    const long long bareTicksBefore = bareProbe.cpuTicksNanoseconds();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double programMs = double(programProbe.cpuNanoseconds() - programBefore) / 1e6;
    const double bareMs = double(bareProbe.cpuNanoseconds() - bareBefore) / 1e6;
    const double receiverMs
        = double(programProbe.threadCpuNanoseconds(*receiver) - receiverCpuBefore) / 1e6;
    const long long wakeUps = programProbe.threadSwitches(*receiver) - switchesBefore;
    const double programTicksMs
        = double(programProbe.cpuTicksNanoseconds() - programTicksBefore) / 1e6;
    const double bareTicksMs = double(bareProbe.cpuTicksNanoseconds() - bareTicksBefore) / 1e6;
    if (!program.running() || !bare.running()) {
        std::fprintf(stderr, "a program ended while idling\n");
        return 2;
    }

    std::printf("%d s idle, side by side; processor time in ms (scheduler figure; clock ticks in "
                "brackets)\n",
        seconds);
    std::printf("bare window with a 1 s clock label: %8.2f (%.0f)\n", bareMs, bareTicksMs);
    std::printf("program:                            %8.2f (%.0f), of which the receiver thread "
                "%.3f with %lld wake-up(s)\n",
        programMs, programTicksMs, receiverMs, wakeUps);
    const double ratio = bareMs > 0 ? programMs / bareMs : 0;
    printGoal({ "6", format("idle for %d s", seconds),
        format("%.1f ms CPU, receiver wake-ups %lld", programMs, wakeUps),
        format("%.1f ms CPU bare window with 1 s clock label", bareMs), ratio,
        format("<= %.1f, no receiver wake-up", ratioLimit), ratio <= ratioLimit && wakeUps == 0,
        {} });
    return 0;
}
