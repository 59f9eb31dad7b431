#pragma once

#include "LineSink.h"
#include "TextEncoding.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

// The engine's sink in the console. The receiver thread only queues under a mutex and makes a
// descriptor readable when the queue goes from empty to not empty; the console's loop then takes
// everything pending at once and writes it with one write, so a slow reader of standard output
// never holds up the receiver.
class ConsoleSink : public LineSink
{
public:
    // Lines kept while the output is not read; beyond this the oldest are dropped and counted.
    static constexpr std::size_t maxPendingLines = 100000;

    // legacy: the code page that received lines which are not UTF-8 are read in. privateMark
    // goes in front of each line sent to this computer alone; none when empty.
    explicit ConsoleSink(
        TextEncoding legacy = TextEncoding::windows1252(), std::string privateMark = {});
    ~ConsoleSink() override;

    ConsoleSink(const ConsoleSink &) = delete;
    ConsoleSink &operator=(const ConsoleSink &) = delete;

    bool isValid() const { return readFd_ >= 0; }
    // Readable while something is pending.
    int descriptor() const { return readFd_; }

    void lineReceived(std::string line) override;
    void batchReceived(LineBatch batch) override;
    void datagramDropped(DroppedDatagram notice) override;
    void receiverFailed(int code, std::string text) override;
    void receiverBound(std::string localAddress) override;
    // The engine's lookup thread found an address that waiting lines may need; any thread.
    void addressesAnswered();

    // Everything reported since the last take, for the console's loop.
    struct Batch
    {
        // Every line as the log shows it, each ended with "\n", in arrival order.
        std::string output;
        std::size_t lines = 0;
        // Lines dropped because the output was not read fast enough.
        std::size_t overflow = 0;
        // The latest notice of a dropped datagram, as the window's status bar shows it.
        std::string droppedNotice;
        std::optional<std::string> failure;
        bool bound = false;
        // Lines that waited for an address may go now.
        bool addressesAnswered = false;
    };
    Batch take();

private:
    // Called with the mutex held.
    void queue(std::string shown);
    void wakeIfIdle();

    const TextEncoding legacy_;
    const std::string privateMark_;
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::size_t overflow_ = 0;
    std::string droppedNotice_;
    std::optional<std::string> failure_;
    bool bound_ = false;
    bool answered_ = false;
    bool woken_ = false;
    int readFd_ = -1;
    int writeFd_ = -1;
};
