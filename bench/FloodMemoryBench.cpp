// Resident memory of the real program under a flood from a plain sender on 127.0.0.1 (one send()
// per datagram, as fast as the socket takes them), sampled once a second from /proc, against a
// baseline measured in the same run: a bare Qt window holding 100,000 lines of 60 bytes in a bare
// QPlainTextEdit. The goal: once the flood is over, at most 1.2 times the baseline, and no growth
// from the middle of the flood to its end. The log's document compacts its text now and then,
// holding the old and the new copy for a moment, so the samples show short peaks above a resting
// level; growth is that level's rise: the least sample of the last sixth of the flood against the
// least of the samples around its middle. The peak is shown beside. The flood is far more than the
// window can show, so the program's bounded queue drops lines by design: the program's probe
// (ProgramProbePlugin.cpp) reads its own count of them, shown each second and in the goal line
// beside the kernel's drops, so that the memory figure comes with the lines that were given up
// to reach it.
//
//   flood_memory_bench --program PATH [--bare PATH] [--seconds 60] [--csv FILE] [--quick]

#include "BenchLine.h"
#include "BenchMain.h"
#include "BenchProcess.h"
#include "BenchReport.h"
#include "NumberedFlood.h"
#include "ProcessProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int baselineLines = 100000;
constexpr double ratioLimit = 1.2;
// Less than this between the two resting levels is no growth but noise.
constexpr double growthLimitMiB = 1.0;

double mib(long long kib)
{
    return double(kib) / 1024.0;
}

// The bare window's resident memory once its lines are in, in KiB; -1 when it did not come up.
long long baselineKiB(const QString &bare, int lines)
{
    BenchProcess process;
    if (!process.start(bare, { QStringLiteral("--log-lines"), QString::number(lines) })
        || !process.waitForOutputLine("ready", 300000)) {
        std::fprintf(
            stderr, "the bare window did not come up: %s\n", process.errorOutput().constData());
        return -1;
    }
    const ProcessProbe probe(process.pid());
    long long most = 0;
    for (int i = 0; i < 5; ++i) {
        QThread::msleep(200);
        most = std::max(most, probe.residentKiB());
    }
    return most;
}

// The least of the samples from second first to second last.
double leastOf(const std::vector<long long> &samples, std::size_t first, std::size_t last)
{
    double least = double(samples.at(first));
    for (std::size_t i = first; i <= last && i < samples.size(); ++i)
        least = std::min(least, double(samples[i]));
    return least;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto [quick, program, bare] = benchArguments(argc, argv);
    const int seconds = std::stoi(optionValue(argc, argv, "--seconds", quick ? "4" : "60"));
    const int after = quick ? 1 : 5;
    const QString csvPath = QString::fromStdString(optionValue(argc, argv, "--csv"));
    if (program.isEmpty() || seconds < 2)
        return usageError(
            argv[0], "--program PATH [--bare PATH] [--seconds N>=2] [--csv FILE] [--quick]");

    const long long baseline = baselineKiB(bare, quick ? baselineLines / 10 : baselineLines);
    if (baseline <= 0)
        return 2;
    std::printf("baseline: bare window with %s lines of %zu bytes: %.1f MiB resident\n",
        withThousands(quick ? baselineLines / 10 : baselineLines).c_str(), benchLineBytes,
        mib(baseline));

    const std::uint16_t port = freeUdpPort();
    BenchProcess process;
    process.loadProbe();
    if (!startProgram(process, program, port))
        return 2;
    const ProcessProbe probe(process.pid());
    QThread::msleep(1000);
    // The program's own count of dropped lines; "-" when it reports none (a program without a
    // bound on its queue), "?" when it did not answer in time.
    const auto ownDrops = [&process](int timeoutMs) -> std::string {
        const auto answer = process.askProbe(timeoutMs);
        if (!answer)
            return "?";
        return answer->droppedLines ? withThousands(static_cast<long long>(*answer->droppedLines))
                                    : "-";
    };
    if (ownDrops(20000) == "?") {
        std::fprintf(
            stderr, "the program's probe did not answer: %s\n", process.errorOutput().constData());
        return 2;
    }

    std::vector<long long> rss { probe.residentKiB() };
    QFile csv(csvPath);
    if (!csvPath.isEmpty() && csv.open(QIODevice::WriteOnly | QIODevice::Truncate))
        csv.write("# baseline_mib=" + QByteArray::number(mib(baseline), 'f', 2)
            + "\nsecond,rss_mib,flooding\n");
    const auto record = [&](int second, long long kib, bool flooding) {
        if (csv.isOpen())
            csv.write(QByteArray::number(second) + ',' + QByteArray::number(mib(kib), 'f', 2) + ','
                + (flooding ? "1" : "0") + '\n');
    };
    record(0, rss.back(), false);
    std::printf("flood of %d s on 127.0.0.1:%u, one send() per datagram; resident memory:\n",
        seconds, port);
    std::printf("  %3d s %8.1f MiB (before the flood)\n", 0, mib(rss.back()));

    bool died = false;
    std::uint64_t sent = 0;
    {
        NumberedFlood flood({ port, 0, 0, 0 });
        const auto start = Clock::now();
        for (int second = 1; second <= seconds; ++second) {
            std::this_thread::sleep_until(start + std::chrono::seconds(second));
            const long long kib = probe.residentKiB();
            if (kib < 0) {
                died = true;
                break;
            }
            rss.push_back(kib);
            record(second, kib, true);
            const auto socket = probe.udpSocket(port);
            std::printf("  %3d s %8.1f MiB  sent %s  kernel drops %s  dropped by the program's "
                        "queue %s\n",
                second, mib(kib), withThousands(static_cast<long long>(flood.sent())).c_str(),
                socket ? withThousands(socket->drops).c_str() : "?", ownDrops(200).c_str());
            std::fflush(stdout);
        }
        flood.stop(); // so that no line goes out after the count
        sent = flood.sent();
    }
    std::printf("sent %s datagrams, %.0f a second\n",
        withThousands(static_cast<long long>(sent)).c_str(), double(sent) / seconds);
    long long afterFlood = -1;
    for (int second = seconds + 1; !died && second <= seconds + after; ++second) {
        QThread::msleep(1000);
        const long long kib = probe.residentKiB();
        died = kib < 0;
        if (!died) {
            if (afterFlood < 0)
                afterFlood = kib;
            record(second, kib, false);
            std::printf("  %3d s %8.1f MiB (after the flood)\n", second, mib(kib));
        }
    }
    died = died || !process.running();
    const auto socket = probe.udpSocket(port);
    const std::string kernelDrops = socket ? withThousands(socket->drops) : "?";
    const std::string queueDrops = died ? "?" : ownDrops(20000);
    if (died) {
        std::printf(
            "FAULT: the program ended during the flood\n%s\n", process.errorOutput().constData());
        printGoal({ "1", "memory after a flood", "the program ended",
            format("%.1f MiB", mib(baseline)), 0, "<= 1.2", false, {} });
        return 1;
    }

    const std::size_t end = static_cast<std::size_t>(seconds);
    const long long afterKib = afterFlood > 0 ? afterFlood : rss[end];
    const long long peak = *std::max_element(rss.begin(), rss.end());
    const std::size_t reach = std::max<std::size_t>(1, end / 12);
    const double middle = leastOf(rss, end / 2 - reach, end / 2 + reach);
    const double last = leastOf(rss, end - std::max<std::size_t>(1, end / 6), end);
    const double growth = mib(static_cast<long long>(last - middle));
    const double ratio = double(afterKib) / double(baseline);
    std::printf(
        "after the flood: %.1f MiB; during it: peak %.1f MiB, resting level %.1f MiB around "
        "%zu s and %.1f MiB over the last %zu s (growth %+.1f MiB)\n",
        mib(afterKib), mib(peak), mib(static_cast<long long>(middle)), end / 2,
        mib(static_cast<long long>(last)), std::max<std::size_t>(1, end / 6), growth);
    std::printf("of the %s lines sent, the kernel dropped %s and the program's own queue %s\n",
        withThousands(static_cast<long long>(sent)).c_str(), kernelDrops.c_str(),
        queueDrops.c_str());
    printGoal({ "1", format("memory after a %d s flood", seconds),
        format("%.1f MiB after it (peak %.1f during it), %+.1f MiB from %zu s to %d s; of %s lines "
               "sent, dropped by the program's queue %s, by the kernel %s",
            mib(afterKib), mib(peak), growth, end / 2, seconds,
            withThousands(static_cast<long long>(sent)).c_str(), queueDrops.c_str(),
            kernelDrops.c_str()),
        format("%.1f MiB bare window + %s lines", mib(baseline),
            withThousands(quick ? baselineLines / 10 : baselineLines).c_str()),
        ratio, format("<= %.1f, growth <= %.0f MiB", ratioLimit, growthLimitMiB),
        ratio <= ratioLimit && growth <= growthLimitMiB, {} });
    return 0;
}
