// Latency of the chat engine's stop in four situations: the receiver waits for a datagram, it is
// flooded with datagrams, it has ended with a bind error, and the stop comes right after the
// start. The baseline, measured in the same process, is the least a stop can cost: a bare thread
// blocked in recv() on a loopback socket, woken by shutdown() and joined. Prints the median and
// the worst of each, and the ratio of the medians; the goal is a stop within 100 ms every time.
//
//   stop_latency_bench [--runs 50] [--quick]      (runs per situation)

#include "BenchReport.h"
#include "ChatEngine.h"
#include "Flooder.h"
#include "RecordingSink.h"
#include "UdpPeer.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double goalMs = 100;
// How long a situation may take to come about before it counts as one that could not be had.
constexpr int setupTimeoutMs = 10000;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures
{
    double median = 0;
    double worst = 0;
};

Figures figuresOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return { ms[ms.size() / 2], ms.back() };
}

double bareStop()
{
    UdpPeer receiving;
    const int fd = receiving.descriptor();
    std::atomic<bool> entered { false };
    std::thread receiver([&] {
        char buffer[256];
        entered.store(true);
        ::recv(fd, buffer, 255, 0);
    });
    while (!entered.load())
        std::this_thread::yield();
    // Give the thread its moment to block in recv(), as the engine's receiver is when waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto start = Clock::now();
    ::shutdown(fd, SHUT_RDWR);
    receiver.join();
    return msSince(start);
}

enum class Situation { Waiting, Flooded, AfterBindError, BeforeBind };

double timedStop(ChatEngine &engine)
{
    const auto start = Clock::now();
    engine.stop();
    return msSince(start);
}

// One stop in the situation, in milliseconds; negative when the situation could not be had.
double stopIn(Situation situation)
{
    // Holds a port on 127.0.0.1, which the engine binds when it is to fail.
    UdpPeer holder;
    const std::string port
        = situation == Situation::AfterBindError ? std::to_string(holder.port()) : "0";

    RecordingSink sink;
    ChatEngine engine;
    engine.start({ "127.0.0.1", "127.0.0.1", port }, sink);
    double ms = -1;
    switch (situation) {
    case Situation::Waiting:
        if (sink.waitForBound(setupTimeoutMs) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ms = timedStop(engine);
        }
        break;
    case Situation::Flooded:
        if (sink.waitForBound(setupTimeoutMs) != 0) {
            const Flooder flooder(engine.boundPort(), "<bench-host> flood");
            if (sink.waitForLines(500, setupTimeoutMs))
                ms = timedStop(engine);
        }
        break;
    case Situation::AfterBindError:
        if (sink.waitForFailures(1, setupTimeoutMs))
            ms = timedStop(engine);
        break;
    case Situation::BeforeBind:
        ms = timedStop(engine);
        break;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs
        = std::stoi(optionValue(argc, argv, "--runs", quickRun(argc, argv) ? "3" : "50"));
    if (runs < 1)
        return usageError(argv[0], "[--runs N>=1] [--quick]");

    std::vector<double> bare;
    bare.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i)
        bare.push_back(bareStop());
    const Figures baseline = figuresOf(bare);
    std::printf("%d runs each; stop latency in ms\n", runs);
    std::printf("%-36s median %8.3f  worst %8.3f\n", "baseline: bare recv() thread",
        baseline.median, baseline.worst);

    const struct
    {
        Situation situation;
        const char *name;
    } situations[] = {
        { Situation::Waiting, "receiver waits for a datagram" },
        { Situation::Flooded, "receiver flooded" },
        { Situation::AfterBindError, "receiver ended with a bind error" },
        { Situation::BeforeBind, "stop right after the start" },
    };
    bool goalMet = true;
    bool faulty = false;
    double worst = 0;
    for (const auto &s : situations) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const double one = stopIn(s.situation);
            if (one < 0) {
                std::printf("%s: the situation could not be set up\n", s.name);
                faulty = true;
                break;
            }
            ms.push_back(one);
        }
        if (ms.empty())
            continue;
        const Figures f = figuresOf(ms);
        const double ratio = baseline.median > 0 ? f.median / baseline.median : 0;
        std::printf("%-36s median %8.3f  worst %8.3f  ratio %7.1f (median/baseline median)\n",
            s.name, f.median, f.worst, ratio);
        goalMet = goalMet && f.worst < goalMs;
        worst = std::max(worst, f.worst);
    }
    printGoal(
        { "4s", "stop ends a waiting or flooded receiver", format("worst stop %.2f ms", worst),
            format("%.3f ms median bare recv() thread", baseline.median), worst / goalMs,
            format("worst/%.0f ms <= 1.0", goalMs), goalMet && !faulty, {} });
    return faulty ? 2 : 0;
}
