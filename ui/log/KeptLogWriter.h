#pragma once

#include "KeptLogFormat.h"
#include "LineSink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Writes the kept log on a thread of its own, so that neither the window nor the receiver ever
// waits for the disk: keep() only queues the batch. What waits is written as soon as the thread
// takes it, and made durable (fdatasync) at most once a second and at least a second after it was
// written, so that a crash loses nothing written and a power cut at most the last second.
//
// The log is bounded by whole files: each segment holds at most half the lines kept; once the
// newest is full a new one begins, and the oldest segments are deleted while the others still
// hold all the lines kept. Nothing is ever copied, and the files hold at most one and a half
// times the lines kept.
class KeptLogWriter
{
public:
    enum class Trouble {
        CannotWrite, // nothing more is kept this run; the text says why
        FellBehind, // lines were left out while the disk was slow
    };
    // Told once for each trouble, on the writer's thread or the caller's.
    using Report = std::function<void(Trouble trouble, const std::string &problem)>;

    // segments: what the reader found in folder, oldest first; the newest is written on where it
    // has room, its damaged tail cut first. gate, when given, runs on the writer's thread before
    // each write (tests hold the writer with it).
    KeptLogWriter(std::string folder, std::size_t maxLines, std::vector<KeptSegment> segments,
        Report report, std::function<void()> gate = {});
    ~KeptLogWriter();
    KeptLogWriter(const KeptLogWriter &) = delete;
    KeptLogWriter &operator=(const KeptLogWriter &) = delete;

    void start();
    // Queues the batch, which arrived at arrivedAt (seconds since the epoch). Never waits for
    // the disk. While more than maxLines (10,000 at the least) wait, the oldest waiting
    // batches are given up.
    void keep(LineBatch batch, std::int64_t arrivedAt);
    // Writes what waits and, with stoppedAt, the stop record; syncs and ends the thread.
    void finish(std::optional<std::int64_t> stoppedAt);

private:
    struct Waiting
    {
        LineBatch batch;
        std::int64_t arrivedAt = 0;
    };
    using Clock = std::chrono::steady_clock;

    void run();
    void write(const std::vector<Waiting> &batches, std::optional<std::int64_t> stoppedAt);
    bool openCurrent();
    bool startSegment();
    void dropOldSegments();
    bool writeOut(std::string &buffer);
    void sync();
    void fail(const std::string &what, int error);

    std::string folder_;
    std::size_t maxLines_;
    std::size_t segmentLines_;
    std::vector<KeptSegment> segments_;
    Report report_;
    std::function<void()> gate_;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Waiting> waiting_;
    std::size_t waitingLines_ = 0;
    bool gaveUp_ = false;
    std::optional<std::int64_t> stopAt_;
    bool stopping_ = false;

    // The writer thread's own.
    int fd_ = -1;
    std::atomic<bool> failed_ = false;
    bool dirty_ = false;
    Clock::time_point lastSync_ {};
    Clock::time_point syncDue_ {};
};
