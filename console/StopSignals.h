#pragma once

#include <csignal>

// SIGINT and SIGTERM turned into a readable descriptor (a self-pipe), so the console's one loop
// can wait for them beside its input and the receiver's wake-ups. SIGPIPE is ignored: a reader
// that goes away shows as EPIPE on the write instead. One instance per process.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals(); // the previous handlers come back

    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // False when the pipe or a handler could not be set up.
    bool isValid() const { return readFd_ >= 0; }
    // Readable once a stop signal has come.
    int descriptor() const { return readFd_; }
    bool received() const;

    // Keeps the stop signals blocked in the calling thread while it lives, so that a thread
    // started meanwhile (the receiver) inherits the block and every stop signal reaches the
    // thread that waits for it.
    class BlockedScope
    {
    public:
        BlockedScope();
        ~BlockedScope();
        BlockedScope(const BlockedScope &) = delete;
        BlockedScope &operator=(const BlockedScope &) = delete;

    private:
        sigset_t previous_;
    };

private:
    int readFd_ = -1;
    int writeFd_ = -1;
    struct sigaction previousInt_
    {
    };
    struct sigaction previousTerm_
    {
    };
    struct sigaction previousPipe_
    {
    };
};
