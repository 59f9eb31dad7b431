#include "RecordingSink.h"

#include <chrono>

void RecordingSink::lineReceived(std::string line)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
}

void RecordingSink::datagramDropped(DroppedDatagram notice)
{
    std::lock_guard lock(mutex_);
    dropped_.push_back(std::move(notice));
    changed_.notify_all();
}

void RecordingSink::receiverFailed(int code, std::string text)
{
    (void)code;
    std::lock_guard lock(mutex_);
    failures_.push_back(std::move(text));
    changed_.notify_all();
}

void RecordingSink::receiverBound(std::string localAddress)
{
    std::lock_guard lock(mutex_);
    bound_ = std::move(localAddress);
    changed_.notify_all();
}

std::vector<std::string> RecordingSink::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t RecordingSink::lineCount() const
{
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<LineSink::DroppedDatagram> RecordingSink::dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::vector<std::string> RecordingSink::failures() const
{
    std::lock_guard lock(mutex_);
    return failures_;
}

std::string RecordingSink::bound() const
{
    std::lock_guard lock(mutex_);
    return bound_;
}

// The condition is checked with the mutex held, first before any waiting, so a report that came
// earlier counts too. It must read the members directly: calling a getter such as lineCount() in
// it would lock the mutex a second time.
template<typename Condition> bool RecordingSink::waitUntil(Condition condition, int timeoutMs) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), condition);
}

// Counts from the sink's construction, not from this call: with two lines recorded, waiting for
// three needs one more.
bool RecordingSink::waitForLines(std::size_t count, int timeoutMs) const
{
    return waitUntil([&] { return lines_.size() >= count; }, timeoutMs);
}

bool RecordingSink::waitForDropped(std::size_t count, int timeoutMs) const
{
    return waitUntil([&] { return dropped_.size() >= count; }, timeoutMs);
}

bool RecordingSink::waitForFailures(std::size_t count, int timeoutMs) const
{
    return waitUntil([&] { return failures_.size() >= count; }, timeoutMs);
}

bool RecordingSink::waitForBoundOrFailure(int timeoutMs) const
{
    return waitUntil([&] { return !bound_.empty() || !failures_.empty(); }, timeoutMs);
}

std::uint16_t RecordingSink::waitForBound(int timeoutMs) const
{
    if (!waitForBoundOrFailure(timeoutMs))
        return 0;
    // The wait has released the mutex by now, so bound() can take it.
    const std::string address = bound();
    const std::size_t colon = address.rfind(':');
    // After a failure without a bind the address is empty, has no colon and gives 0.
    if (colon == std::string::npos)
        return 0;
    return static_cast<std::uint16_t>(std::stoul(address.substr(colon + 1)));
}
