/*
 * Hands what the engine's threads report to the console's loop through state guarded by one mutex,
 * with a pipe to wake the loop's poll(). Each report formats its text before locking, stores it
 * and calls wakeIfIdle(); take() empties the state and the pipe in one locked step. Lines are
 * queued up to a limit, while notices, failures and flags keep only their latest state.
 */
#include "ConsoleSink.h"

#include "DisplayText.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>
#include <vector>

ConsoleSink::ConsoleSink(TextEncoding legacy, std::string privateMark)
    : legacy_(std::move(legacy))
    , privateMark_(std::move(privateMark))
{
    int fds[2];
    // On failure both descriptors stay -1 and isValid() is false; the session then reads errno for
    // its message.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
}

ConsoleSink::~ConsoleSink()
{
    if (readFd_ >= 0) {
        ::close(readFd_);
        ::close(writeFd_);
    }
}

void ConsoleSink::lineReceived(std::string line)
{
    // The control pictures are made here, on the receiver thread, so the loop only writes.
    std::string shown = displayText(line, legacy_);
    shown += '\n';
    const std::lock_guard lock(mutex_);
    queue(std::move(shown));
    wakeIfIdle();
}

void ConsoleSink::batchReceived(LineBatch batch)
{
    std::vector<std::string> shown;
    shown.reserve(batch.lines.size());
    for (std::size_t i = 0; i < batch.lines.size(); ++i) {
        std::string text;
        // Only a batch carries the origin of its lines, so lineReceived() adds no mark.
        if (!privateMark_.empty() && batch.originOf(i).isPrivate())
            text = privateMark_;
        text += displayText(batch.lines[i], legacy_);
        text += '\n';
        shown.push_back(std::move(text));
    }
    const std::lock_guard lock(mutex_);
    for (std::string &text : shown)
        queue(std::move(text));
    wakeIfIdle();
}

void ConsoleSink::queue(std::string shown)
{
    // With 100003 lines queued and no take() between, the first 3 are gone, overflow_ is 3 and
    // 100000 remain.
    if (lines_.size() >= maxPendingLines) {
        lines_.pop_front();
        ++overflow_;
    }
    lines_.push_back(std::move(shown));
}

void ConsoleSink::datagramDropped(DroppedDatagram notice)
{
    std::string text = "Dropped a datagram of " + std::to_string(notice.size) + " bytes from "
        + notice.sender + ": " + notice.description;
    const std::lock_guard lock(mutex_);
    droppedNotice_ = std::move(text);
    wakeIfIdle();
}

void ConsoleSink::receiverFailed(int code, std::string text)
{
    (void)code;
    const std::lock_guard lock(mutex_);
    failure_ = std::move(text);
    wakeIfIdle();
}

void ConsoleSink::receiverBound(std::string localAddress)
{
    (void)localAddress;
    const std::lock_guard lock(mutex_);
    bound_ = true;
    wakeIfIdle();
}

void ConsoleSink::addressesAnswered()
{
    const std::lock_guard lock(mutex_);
    answered_ = true;
    wakeIfIdle();
}

void ConsoleSink::wakeIfIdle()
{
    // woken_ is true exactly while a wake-up is outstanding; it is read and set under the mutex,
    // so many reports share one byte.
    if (woken_)
        return;
    woken_ = true;
    const char byte = 'w';
    // The pipe holds at most this one byte, so the write cannot fail for a full pipe.
    [[maybe_unused]] const ssize_t written = ::write(writeFd_, &byte, 1);
}

ConsoleSink::Batch ConsoleSink::take()
{
    Batch batch;
    std::deque<std::string> lines;
    {
        const std::lock_guard lock(mutex_);
        // The byte and the flag are cleared under the same lock that empties the queue. Otherwise
        // a report could find woken_ still set, write no byte, and lie unseen while the loop
        // sleeps in poll().
        if (woken_) {
            char byte;
            [[maybe_unused]] const ssize_t read = ::read(readFd_, &byte, 1);
            woken_ = false;
        }
        lines.swap(lines_);
        batch.overflow = overflow_;
        overflow_ = 0;
        batch.droppedNotice.swap(droppedNotice_);
        batch.failure = std::move(failure_);
        // A moved-from optional still holds a value, so without the reset the next take() would
        // report a failure again.
        failure_.reset();
        // Each flag is handed over once, which is why the session accumulates bound over its
        // batches.
        batch.bound = bound_;
        bound_ = false;
        batch.addressesAnswered = answered_;
        answered_ = false;
    }
    // The joining happens outside the lock, so the receiver is never kept waiting by it.
    std::size_t size = 0;
    for (const std::string &line : lines)
        size += line.size();
    batch.output.reserve(size);
    for (const std::string &line : lines)
        batch.output += line;
    batch.lines = lines.size();
    return batch;
}
