/*
 * Takes batches from the caller and writes them to segment files on one thread, which also syncs,
 * begins new files and deletes old ones. keep and finish hand over through the state under the
 * mutex and wake run, which takes the whole queue at once, encodes it in write and sends it out
 * through writeOut. The descriptor, the segment list and the sync times belong to that thread once
 * start has made it, so they need no lock. After the first failure nothing more is written, but
 * the queue is still emptied.
 */
#include "KeptLogWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr auto syncInterval = std::chrono::seconds(1);
// Lines that may wait for a slow disk, at the least: a short log still rides out a burst.
constexpr std::size_t minWaitingBound = 10000;

// A new file's name is part of its folder, so syncing the file alone may not keep it through a
// power cut.
void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// A segment takes half the kept lines, but at least one: 5000 gives 2500, and 1 gives 1 rather
// than 0, which would leave every segment full from the start.
KeptLogWriter::KeptLogWriter(std::string folder, std::size_t maxLines,
    std::vector<KeptSegment> segments, Report report, std::function<void()> gate)
    : folder_(std::move(folder))
    , maxLines_(std::max<std::size_t>(maxLines, 1))
    , segmentLines_(std::max<std::size_t>(maxLines_ / 2, 1))
    , segments_(std::move(segments))
    , report_(std::move(report))
    , gate_(std::move(gate))
{
}

// Without an earlier finish no stop record is written, but the thread is joined all the same:
// destroying a joinable std::thread ends the program.
KeptLogWriter::~KeptLogWriter()
{
    finish(std::nullopt);
}

void KeptLogWriter::start()
{
    if (!thread_.joinable() && !stopping_)
        thread_ = std::thread(&KeptLogWriter::run, this);
}

void KeptLogWriter::keep(LineBatch batch, std::int64_t arrivedAt)
{
    if (batch.lines.empty())
        return;
    bool firstGivenUp = false;
    bool wasEmpty = false;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        wasEmpty = waiting_.empty();
        waitingLines_ += batch.lines.size();
        waiting_.push_back({ std::move(batch), arrivedAt });
        // With 5000 lines kept, 9000 waiting and 2000 arriving make 11000, over the bound of
        // 10000, so the oldest batch goes. The newest batch stays even when it alone is over the
        // bound.
        while (waitingLines_ > std::max(maxLines_, minWaitingBound) && waiting_.size() > 1) {
            waitingLines_ -= waiting_.front().batch.lines.size();
            waiting_.erase(waiting_.begin());
            firstGivenUp = !gaveUp_;
            gaveUp_ = true;
        }
    }
    if (wasEmpty)
        wake_.notify_one();
    // Once, when the disk first falls that far behind.
    if (firstGivenUp && report_ && !failed_)
        report_(Trouble::FellBehind, {});
}

// Only the first call counts; later ones, the destructor's among them, return at once. The join
// makes the caller wait until the thread is done with the queue.
void KeptLogWriter::finish(std::optional<std::int64_t> stoppedAt)
{
    {
        const std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
        stopAt_ = stoppedAt;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void KeptLogWriter::run()
{
    openCurrent();
    std::unique_lock lock(mutex_);
    for (;;) {
        auto ready = [this] { return !waiting_.empty() || stopping_; };
        // With unsynced bytes the wait ends at syncDue_ even if nothing arrives, so the last batch
        // of a burst is synced too.
        if (dirty_)
            wake_.wait_until(lock, syncDue_, ready);
        else
            wake_.wait(lock, ready);
        std::vector<Waiting> batches;
        batches.swap(waiting_);
        waitingLines_ = 0;
        // Read under the same lock as the queue: keep refuses batches once stopping_ is set, so
        // none can follow those taken here.
        const bool stopping = stopping_;
        const std::optional<std::int64_t> stopAt = stopAt_;
        lock.unlock();

        write(batches, stopping ? stopAt : std::nullopt);
        if (stopping) {
            if (dirty_)
                sync();
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
            return;
        }
        if (dirty_ && Clock::now() >= syncDue_)
            sync();
        lock.lock();
    }
}

void KeptLogWriter::write(
    const std::vector<Waiting> &batches, std::optional<std::int64_t> stoppedAt)
{
    if (gate_ && !batches.empty())
        gate_();
    if (failed_)
        return;
    std::string buffer;
    for (const Waiting &waiting : batches) {
        for (std::size_t i = 0; i < waiting.batch.lines.size(); ++i) {
            if (segments_.back().lines >= segmentLines_) {
                // The buffered records were counted for the segment being left, so they go out
                // before the file changes.
                if (!writeOut(buffer) || !startSegment())
                    return;
            }
            KeptLogFormat::appendLine(
                buffer, waiting.batch.lines[i], waiting.batch.originOf(i), waiting.arrivedAt);
            ++segments_.back().lines;
        }
    }
    if (stoppedAt)
        KeptLogFormat::appendStop(buffer, *stoppedAt);
    writeOut(buffer);
}

bool KeptLogWriter::openCurrent()
{
    if (segments_.empty() || segments_.back().lines >= segmentLines_)
        return startSegment();
    KeptSegment &segment = segments_.back();
    fd_ = ::open(segment.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
        fail("cannot write " + segment.path, errno);
        return false;
    }
    // What follows the last whole record can only be a cut one: new records go in its place.
    if (segment.goodEnd < segment.size && ::ftruncate(fd_, off_t(segment.goodEnd)) != 0) {
        fail("cannot write " + segment.path, errno);
        return false;
    }
    ::fchmod(fd_, 0600);
    return true;
}

bool KeptLogWriter::startSegment()
{
    if (fd_ >= 0) {
        // dirty_ speaks of the open file; once that is closed, a later sync would reach only the
        // new one.
        if (dirty_)
            sync();
        ::close(fd_);
        fd_ = -1;
    }
    KeptSegment segment;
    segment.number = segments_.empty() ? 1 : segments_.back().number + 1;
    segment.path = folder_ + '/' + KeptLogFormat::segmentName(segment.number);
    // Before the new file, so that the folder never holds more than the bound.
    dropOldSegments();
    fd_ = ::open(segment.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        fail("cannot write " + segment.path, errno);
        return false;
    }
    // Whatever the umask: the log is in the clear, for its owner alone.
    if (::fchmod(fd_, 0600) != 0) {
        fail("cannot write " + segment.path, errno);
        return false;
    }
    syncFolder(folder_);
    segments_.push_back(std::move(segment));
    return true;
}

void KeptLogWriter::dropOldSegments()
{
    std::size_t lines = 0;
    for (const KeptSegment &segment : segments_)
        lines += segment.lines;
    // With 5000 lines kept and three segments of 2500, 7500 - 2500 = 5000 is still enough and the
    // oldest goes; the next would leave 2500, so it stays.
    while (segments_.size() > 1 && lines - segments_.front().lines >= maxLines_) {
        lines -= segments_.front().lines;
        ::unlink(segments_.front().path.c_str());
        segments_.erase(segments_.begin());
    }
}

bool KeptLogWriter::writeOut(std::string &buffer)
{
    std::size_t done = 0;
    while (done < buffer.size() && fd_ >= 0) {
        const ssize_t wrote = ::write(fd_, buffer.data() + done, buffer.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write may take only part of the buffer, hence the loop. A result of 0 counts as a full
        // disk, so that the loop cannot spin.
        if (wrote <= 0) {
            fail("cannot write " + segments_.back().path, wrote < 0 ? errno : ENOSPC);
            return false;
        }
        done += std::size_t(wrote);
    }
    if (fd_ < 0)
        return false;
    // Only the first write since the last sync sets the time, so steady writing cannot push it
    // back. Synced at 10.0 s and written at 10.3 s, it is due at 11.0 s; written at 15.0 s, it is
    // due at once.
    if (!buffer.empty() && !dirty_) {
        dirty_ = true;
        syncDue_ = std::max(Clock::now(), lastSync_ + syncInterval);
    }
    buffer.clear();
    return true;
}

void KeptLogWriter::sync()
{
    if (fd_ >= 0 && ::fdatasync(fd_) != 0) {
        fail("cannot write " + segments_.back().path, errno);
        return;
    }
    // Also reached with the file closed after a failure, so that run stops waking for a sync long
    // due.
    dirty_ = false;
    lastSync_ = Clock::now();
}

void KeptLogWriter::fail(const std::string &what, int error)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (failed_.exchange(true))
        return;
    if (report_)
        report_(Trouble::CannotWrite, what + ": " + std::strerror(error));
}
