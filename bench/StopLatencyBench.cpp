// Latency of the chat engine's stop in four situations: the receiver waits for a datagram, it is
// flooded with datagrams, it has ended with a bind error, and the stop comes right after the
// start. The baseline, measured in the same process, is the least a stop can cost: a bare thread
// blocked in recv() on a loopback socket, woken by shutdown() and joined. Prints the median and
// the worst of each, and the ratio of the medians; the goal is a stop within 100 ms every time.
//
//   stop_latency_bench [runs]      (default 50 per situation)

#include "ChatEngine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double goalMs = 100;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A datagram socket bound to 127.0.0.1 and a port of the system's choice.
int boundSocket(std::uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

class WaitingSink : public LineSink
{
public:
    void lineReceived(std::string) override
    {
        notify([this] { ++lines_; });
    }
    void datagramDropped(DroppedDatagram) override { }
    void receiverFailed(std::string) override
    {
        notify([this] { failed_ = true; });
    }
    void receiverBound(std::string) override
    {
        notify([this] { bound_ = true; });
    }

    bool waitBound()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return bound_ || failed_; });
        return bound_;
    }
    bool waitFailed()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return bound_ || failed_; });
        return failed_;
    }
    void waitLines(long count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this, count] { return lines_ >= count; });
    }

private:
    template<typename Change> void notify(Change change)
    {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    long lines_ = 0;
    bool bound_ = false;
    bool failed_ = false;
};

class Flooder
{
public:
    explicit Flooder(std::uint16_t port)
        : thread_([this, port] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const sockaddr_in to = loopback(port);
            const char payload[] = "<bench-host> flood";
            while (running_.load())
                ::sendto(fd, payload, sizeof payload - 1, 0,
                    reinterpret_cast<const sockaddr *>(&to), sizeof to);
            ::close(fd);
        })
    {
    }
    ~Flooder()
    {
        running_.store(false);
        thread_.join();
    }

private:
    std::atomic<bool> running_ { true };
    std::thread thread_;
};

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
    std::uint16_t port = 0;
    const int fd = boundSocket(port);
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
    const double ms = msSince(start);
    ::close(fd);
    return ms;
}

enum class Situation { Waiting, Flooded, AfterBindError, BeforeBind };

class Bench
{
public:
    Bench()
    {
        char dirTemplate[] = "/tmp/zindrel-stop-bench-XXXXXX";
        if (!::mkdtemp(dirTemplate)) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        dir_ = dirTemplate;
    }
    ~Bench() { std::filesystem::remove_all(dir_); }

    // One stop in the situation, in milliseconds; negative when the situation could not be had.
    double stopIn(Situation situation)
    {
        std::uint16_t port = 0;
        const int holder = boundSocket(port);
        if (situation != Situation::AfterBindError)
            ::close(holder); // the port is free again, and nobody else asked for it
        writeSettings(port);

        WaitingSink sink;
        ChatEngine engine;
        engine.start(sink, settingsPath());
        double ms = -1;
        switch (situation) {
        case Situation::Waiting:
            if (sink.waitBound()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ms = timedStop(engine);
            }
            break;
        case Situation::Flooded:
            if (sink.waitBound()) {
                const Flooder flooder(port);
                sink.waitLines(500);
                ms = timedStop(engine);
            }
            break;
        case Situation::AfterBindError:
            if (sink.waitFailed())
                ms = timedStop(engine);
            ::close(holder);
            break;
        case Situation::BeforeBind:
            ms = timedStop(engine);
            break;
        }
        return ms;
    }

private:
    std::string settingsPath() const { return (dir_ / "zindrel.ini").string(); }

    void writeSettings(std::uint16_t port) const
    {
        std::ofstream ini(settingsPath(), std::ios::binary | std::ios::trunc);
        ini << "[CONFIG]\r\nsend_ip_addr=127.0.0.1\r\nrecv_ip_addr=127.0.0.1\r\nudp_port=" << port
            << "\r\n";
    }

    static double timedStop(ChatEngine &engine)
    {
        const auto start = Clock::now();
        engine.stop();
        return msSince(start);
    }

    std::filesystem::path dir_;
};

} // namespace

int main(int argc, char **argv)
{
    int runs = 50;
    if (argc > 1) {
        char *end = nullptr;
        runs = static_cast<int>(std::strtol(argv[1], &end, 10));
        if (!end || *end != '\0' || runs < 1) {
            std::fprintf(stderr, "usage: %s [runs, at least 1]\n", argv[0]);
            return 2;
        }
    }

    std::vector<double> bare;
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
    Bench bench;
    bool goalMet = true;
    bool faulty = false;
    for (const auto &s : situations) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const double one = bench.stopIn(s.situation);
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
    }
    std::printf("goal: every stop within %.0f ms: %s\n", goalMs, goalMet ? "met" : "NOT MET");
    return faulty ? 2 : 0;
}
