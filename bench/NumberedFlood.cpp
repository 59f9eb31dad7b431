#include "NumberedFlood.h"

#include "BenchLine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

NumberedFlood::NumberedFlood(const Options &options)
    : thread_(&NumberedFlood::run, this, options)
{
}

NumberedFlood::~NumberedFlood()
{
    stop();
}

void NumberedFlood::stop()
{
    // Cleared before the join, because a flood with count 0 has no other end.
    running_.store(false);
    if (thread_.joinable())
        thread_.join();
}

void NumberedFlood::waitUntilFinished()
{
    if (thread_.joinable())
        thread_.join();
}

void NumberedFlood::run(Options options)
{
    using Clock = std::chrono::steady_clock;
    if (options.lowPriority)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(options.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connected, so that every send() skips the route lookup, as a tight sender would.
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        finished_.store(true);
        return;
    }

    // The number is written into the line in place, which costs far less than the send.
    std::string line = benchLine(options.firstNumber);
    const std::size_t lastDigit = benchLine(0).find(" of the flood") - 1;
    const auto start = Clock::now();
    std::uint64_t sent = 0;
    while (
        running_.load(std::memory_order_relaxed) && (options.count == 0 || sent < options.count)) {
        if (options.rate > 0) {
            // Counted from the start, so a late send is caught up: at 50000 a second, the send
            // after 100 successes is due at 2 ms.
            const auto due = start
                + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(double(sent) / options.rate));
            while (Clock::now() < due && running_.load(std::memory_order_relaxed)) { }
        }
        if (::send(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size())) {
            ++sent;
            sent_.store(sent, std::memory_order_relaxed);
        } else {
            failed_.fetch_add(1, std::memory_order_relaxed);
            continue; // the same number again
        }
        // Adds one in decimal, carrying over trailing nines: 0000000199 becomes 0000000200. After
        // ten digits the carry is dropped.
        for (std::size_t i = lastDigit;; --i) {
            if (line[i] != '9') {
                ++line[i];
                break;
            }
            line[i] = '0';
            if (i == lastDigit - 9)
                break;
        }
    }
    seconds_.store(std::chrono::duration<double>(Clock::now() - start).count());
    ::close(fd);
    // Stored last, so whoever sees it true also reads the final seconds.
    finished_.store(true);
}
