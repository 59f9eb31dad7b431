#include "StopSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> stopWriteFd { -1 };
// An atomic rather than a volatile sig_atomic_t: the handler writes it on whichever thread takes
// the signal, and the session reads it on its own. Lock-free, so safe in a signal handler.
std::atomic<int> stopReceived { 0 };
static_assert(std::atomic<int>::is_always_lock_free);

void noteStop(int)
{
    const int savedErrno = errno;
    stopReceived.store(1);
    const char byte = 's';
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(stopWriteFd.load(), &byte, 1);
    errno = savedErrno;
}

sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

StopSignals::StopSignals()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    stopReceived = 0;
    // The write end is published before the handlers go in, so a signal that comes at once finds
    // the pipe.
    stopWriteFd.store(fds[1]);

    struct sigaction action
    {
    };
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write to a stalled standard output returns, so the stop is seen.
    action.sa_flags = 0;
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGINT, &action, &previousInt_) != 0
        || ::sigaction(SIGTERM, &action, &previousTerm_) != 0
        || ::sigaction(SIGPIPE, &ignore, &previousPipe_) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        stopWriteFd.store(-1);
        return;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
}

StopSignals::~StopSignals()
{
    if (readFd_ < 0)
        return;
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGPIPE, &previousPipe_, nullptr);
    // The previous handlers are back before the pipe is closed, so a signal that comes now does
    // not write to a closed or reused descriptor.
    stopWriteFd.store(-1);
    ::close(readFd_);
    ::close(writeFd_);
}

bool StopSignals::received() const
{
    return stopReceived.load() != 0;
}

StopSignals::BlockedScope::BlockedScope()
{
    const sigset_t set = stopSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

// The saved mask is put back as it was, rather than the two signals unblocked, so a signal the
// caller had already blocked stays blocked.
StopSignals::BlockedScope::~BlockedScope()
{
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
