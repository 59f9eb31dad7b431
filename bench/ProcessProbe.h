#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

// What /proc tells about a running process: its memory, its processor time, its threads and its
// UDP sockets. Every figure is read anew on each call; -1 (or nothing) when it cannot be read.
class ProcessProbe
{
public:
    explicit ProcessProbe(pid_t pid)
        : pid_(pid)
    {
    }

    pid_t pid() const { return pid_; }

    // Resident memory now (VmRSS) and at its peak so far (VmHWM), in KiB.
    long long residentKiB() const;
    long long peakResidentKiB() const;

    // Processor time of all the live threads so far, in nanoseconds.
    long long cpuNanoseconds() const;
    // User and system time of the process, dead threads included, in nanoseconds (coarse).
    long long cpuTicksNanoseconds() const;

    std::vector<pid_t> threads() const;
    long long threadCpuNanoseconds(pid_t thread) const;
    // How often the thread was switched out so far, voluntarily (a wake-up after a wait) or not.
    long long threadSwitches(pid_t thread) const;
    // The thread that is waiting in a receive call (recvfrom, recvmsg, recvmmsg), if any.
    std::optional<pid_t> receivingThread() const;

    struct UdpSocketState
    {
        std::uint64_t inode = 0;
        long long queuedBytes = 0; // rx_queue
        long long drops = 0; // datagrams the kernel dropped, mostly for a full receive buffer
    };
    // The process's UDP socket bound to this local port on any address.
    std::optional<UdpSocketState> udpSocket(std::uint16_t port) const;

private:
    pid_t pid_;
};

// The same for sockets of the calling process.
std::optional<ProcessProbe::UdpSocketState> ownUdpSocket(int descriptor);
