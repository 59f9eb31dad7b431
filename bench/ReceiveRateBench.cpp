// Receive rate of the chat engine against a bare recv loop, on the same burst of datagrams sent
// over 127.0.0.1 in the same process.
//
// The rate is datagrams per second of the receiving thread's processor time, so the pacing of
// the sender (which keeps the socket's receive queue from overflowing) does not enter it. Each
// payload carries a sequence number: a gap is a datagram the kernel dropped, a number that does
// not increase is an ordering fault, and only an ordering fault makes the program fail.
//
//   receive_rate_bench [datagrams] [rounds]      (default 200000 and 3)

#include "ChatEngine.h"
#include "UdpPeer.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view endMarker = "end of burst";
constexpr std::uint64_t window = 64; // datagrams in flight before the sender waits

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Sized like a chat line: "<host> text", with the sequence number in the text.
std::string payload(std::uint64_t sequence)
{
    char text[96];
    std::snprintf(text, sizeof text, "<bench-host.example.org> line %010llu of the burst, hello",
        static_cast<unsigned long long>(sequence));
    return text;
}

std::uint64_t sequenceOf(std::string_view line)
{
    const std::size_t at = line.find("> line ");
    if (at == std::string_view::npos)
        return UINT64_MAX;
    std::uint64_t value = 0;
    for (std::size_t i = at + 7; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        value = value * 10 + std::uint64_t(line[i] - '0');
    return value;
}

// What one receiver saw. Written by the receiving thread; read by others only through the
// atomics, and wholly after done is set.
struct Tally
{
    std::atomic<std::uint64_t> received { 0 };
    std::atomic<bool> done { false };
    std::uint64_t next = 0; // lowest sequence number still expected
    std::uint64_t orderFaults = 0;
    std::uint64_t malformed = 0;
    double cpuFirst = 0;
    double cpuLast = 0;
    std::chrono::steady_clock::time_point wallFirst, wallLast;
    std::mutex mutex;
    std::condition_variable finished;

    // Called on the receiving thread for every datagram or line.
    void take(std::string_view line, std::size_t expectedSize)
    {
        if (line == endMarker) {
            std::lock_guard lock(mutex);
            done = true;
            finished.notify_all();
            return;
        }
        const std::uint64_t sequence = sequenceOf(line);
        if (sequence == UINT64_MAX || line.size() != expectedSize) {
            ++malformed;
            return;
        }
        if (sequence < next)
            ++orderFaults;
        else
            next = sequence + 1;
        const std::uint64_t count = received.load(std::memory_order_relaxed) + 1;
        if (count == 1) {
            cpuFirst = threadCpuSeconds();
            wallFirst = std::chrono::steady_clock::now();
        }
        cpuLast = threadCpuSeconds();
        wallLast = std::chrono::steady_clock::now();
        received.store(count, std::memory_order_release);
    }

    void waitUntilDone()
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done.load(); });
    }

    double cpuRate() const
    {
        const std::uint64_t count = received.load();
        return count > 1 && cpuLast > cpuFirst ? double(count - 1) / (cpuLast - cpuFirst) : 0;
    }
    double wallRate() const
    {
        const double seconds = std::chrono::duration<double>(wallLast - wallFirst).count();
        const std::uint64_t count = received.load();
        return count > 1 && seconds > 0 ? double(count - 1) / seconds : 0;
    }
};

// Sends the burst from its own thread, never more than window datagrams ahead of what the
// receiver has counted (a lost datagram lets it go on after a short wait), then the end marker
// until the receiver has seen it.
void sendBurst(std::uint16_t port, std::uint64_t count, Tally &tally)
{
    // Connected, so every send skips the route lookup that a sendto() makes.
    UdpPeer sender;
    sender.connectTo(port);
    const int fd = sender.descriptor();

    for (std::uint64_t i = 0; i < count; ++i) {
        const auto waitFrom = std::chrono::steady_clock::now();
        while (i >= tally.received.load(std::memory_order_acquire) + window
            && std::chrono::steady_clock::now() - waitFrom < std::chrono::milliseconds(20))
            std::this_thread::yield();
        const std::string line = payload(i);
        ::send(fd, line.data(), line.size(), 0);
    }
    while (!tally.done.load()) {
        ::send(fd, endMarker.data(), endMarker.size(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void runBare(std::uint64_t count, Tally &tally)
{
    UdpPeer receiving;
    const int fd = receiving.descriptor();

    const std::size_t expectedSize = payload(0).size();
    std::thread receiver([&] {
        char buffer[256];
        while (!tally.done.load()) {
            const ssize_t n = ::recv(fd, buffer, 255, 0);
            if (n > 0)
                tally.take(std::string_view(buffer, std::size_t(n)), expectedSize);
        }
    });
    std::thread sender(sendBurst, receiving.port(), count, std::ref(tally));
    tally.waitUntilDone();
    sender.join();
    receiver.join();
}

class CountingSink : public LineSink
{
public:
    explicit CountingSink(Tally &tally)
        : tally_(tally)
    {
    }

    void lineReceived(std::string line) override { tally_.take(line, expectedSize_); }
    void datagramDropped(DroppedDatagram) override { ++dropped; }
    void receiverFailed(std::string text) override
    {
        std::fprintf(stderr, "receiver failed: %s\n", text.c_str());
        std::lock_guard lock(tally_.mutex);
        failed = true;
        tally_.finished.notify_all();
    }
    void receiverBound(std::string localAddress) override
    {
        std::lock_guard lock(tally_.mutex);
        bound = localAddress;
        tally_.finished.notify_all();
    }

    std::atomic<std::uint64_t> dropped { 0 };
    std::atomic<bool> failed { false };
    std::string bound;

private:
    Tally &tally_;
    const std::size_t expectedSize_ = payload(0).size();
};

bool runEngine(std::uint64_t count, Tally &tally)
{
    CountingSink sink(tally);
    ChatEngine engine;
    engine.start({ "127.0.0.1", "127.0.0.1", "0" }, sink);
    {
        std::unique_lock lock(tally.mutex);
        tally.finished.wait(lock, [&] { return !sink.bound.empty() || sink.failed; });
    }
    bool ok = !sink.failed;
    if (ok) {
        std::thread sender(sendBurst, engine.boundPort(), count, std::ref(tally));
        tally.waitUntilDone();
        sender.join();
    }
    engine.stop();
    if (sink.dropped != 0)
        std::printf("engine: %llu datagram(s) dropped by the receiver\n",
            static_cast<unsigned long long>(sink.dropped.load()));
    return ok;
}

void report(const char *name, std::uint64_t count, const Tally &tally)
{
    const std::uint64_t received = tally.received.load();
    std::printf("%-7s received %llu of %llu (kernel drops %llu), %.0f datagrams/s of receiver "
                "time, %.0f datagrams/s wall clock, order faults %llu, malformed %llu\n",
        name, static_cast<unsigned long long>(received), static_cast<unsigned long long>(count),
        static_cast<unsigned long long>(count - received), tally.cpuRate(), tally.wallRate(),
        static_cast<unsigned long long>(tally.orderFaults),
        static_cast<unsigned long long>(tally.malformed));
}

} // namespace

bool parseCount(const char *text, std::uint64_t minimum, std::uint64_t &value)
{
    char *end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end && end != text && *end == '\0' && value >= minimum;
}

int main(int argc, char **argv)
{
    std::uint64_t count = 200000;
    std::uint64_t rounds = 3;
    if ((argc > 1 && !parseCount(argv[1], 2, count))
        || (argc > 2 && !parseCount(argv[2], 1, rounds)) || argc > 3) {
        std::fprintf(stderr, "usage: %s [datagrams, at least 2] [rounds, at least 1]\n", argv[0]);
        return 2;
    }
    std::printf("%llu round(s), each a burst of %llu datagrams of %zu bytes on 127.0.0.1 to a bare "
                "recv loop, then to the engine\n",
        static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(count),
        payload(0).size());

    std::vector<double> ratios;
    bool orderFault = false;
    for (std::uint64_t round = 1; round <= rounds; ++round) {
        Tally bare;
        runBare(count, bare);
        report("bare:", count, bare);

        Tally engine;
        if (!runEngine(count, engine))
            return 2;
        report("engine:", count, engine);

        const double ratio = bare.cpuRate() > 0 ? engine.cpuRate() / bare.cpuRate() : 0;
        std::printf(
            "round %llu: engine/bare %.3f\n", static_cast<unsigned long long>(round), ratio);
        ratios.push_back(ratio);
        orderFault = orderFault || bare.orderFaults != 0 || bare.malformed != 0
            || engine.orderFaults != 0 || engine.malformed != 0;
    }

    // The median, as one round can be thrown by whatever else the machine does.
    std::sort(ratios.begin(), ratios.end());
    const std::size_t middle = ratios.size() / 2;
    const double median
        = ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    std::printf("ratio: %.3f (median engine/bare over %zu round(s), goal at least 0.8)\n", median,
        ratios.size());

    if (orderFault)
        std::printf("FAULT: lines out of order or altered\n");
    return orderFault ? 1 : 0;
}
