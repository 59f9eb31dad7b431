#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// Sends numbered bench lines to a loopback port from a thread of its own, one send() per
// datagram as a plain C sender does: as fast as the socket takes them, or at a given rate, until
// the count is reached or the flood is stopped.
class NumberedFlood
{
public:
    struct Options
    {
        std::uint16_t port = 0;
        std::uint64_t count = 0; // 0: until stopped
        double rate = 0; // datagrams per second; 0: unpaced
        std::uint64_t firstNumber = 0;
        // At the lowest priority, so that the sender, which stands for another computer, takes
        // only processor time that the program leaves.
        bool lowPriority = false;
    };

    explicit NumberedFlood(const Options &options);
    ~NumberedFlood(); // stops and joins

    NumberedFlood(const NumberedFlood &) = delete;
    NumberedFlood &operator=(const NumberedFlood &) = delete;

    void stop();
    bool finished() const { return finished_.load(); }
    // Blocks until the count has gone out (or the flood was stopped).
    void waitUntilFinished();

    // Datagrams the socket took so far.
    std::uint64_t sent() const { return sent_.load(std::memory_order_relaxed); }
    // Sends the socket refused (a full send buffer, for example).
    std::uint64_t failed() const { return failed_.load(std::memory_order_relaxed); }
    // Seconds from the first send to the last, 0 before the end.
    double seconds() const { return seconds_.load(); }

private:
    void run(Options options);

    std::atomic<bool> running_ { true };
    std::atomic<bool> finished_ { false };
    std::atomic<std::uint64_t> sent_ { 0 };
    std::atomic<std::uint64_t> failed_ { 0 };
    std::atomic<double> seconds_ { 0 };
    std::thread thread_;
};
