/*
 * Reads a process's figures from the text files the kernel keeps under /proc. Memory and context
 * switches come from "Name: value" status lines, processor time from per-thread or whole-process
 * counters. Whole-process sums and the search for a receiving thread walk the thread list, and a
 * UDP socket is found by matching the process's open descriptors with the kernel's socket table.
 * Threads may end between listing and reading, so an unreadable one is passed over.
 */
#include "ProcessProbe.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string procPath(pid_t pid, const std::string &rest)
{
    return "/proc/" + std::to_string(pid) + "/" + rest;
}

long long statusField(const std::string &path, const char *name)
{
    std::ifstream file(path);
    std::string line;
    const std::size_t length = std::strlen(name);
    while (std::getline(file, line)) {
        // The colon check demands the whole name, not just a prefix. For "VmRSS:   1234 kB" atoll
        // skips the blanks and stops at the unit, giving 1234.
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1);
    }
    return -1;
}

std::set<std::uint64_t> socketInodes(pid_t pid)
{
    std::set<std::uint64_t> inodes;
    const std::string directory = procPath(pid, "fd");
    DIR *dir = ::opendir(directory.c_str());
    if (!dir)
        return inodes;
    while (const dirent *entry = ::readdir(dir)) {
        // readlink() writes no terminator, so the zeroed array and the byte held back keep the
        // text ended for sscanf.
        char target[64] = {};
        const std::string link = directory + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        unsigned long long inode = 0;
        if (n > 0 && std::sscanf(target, "socket:[%llu]", &inode) == 1)
            inodes.insert(inode);
    }
    ::closedir(dir);
    return inodes;
}

} // namespace

long long ProcessProbe::residentKiB() const
{
    return statusField(procPath(pid_, "status"), "VmRSS");
}

long long ProcessProbe::peakResidentKiB() const
{
    return statusField(procPath(pid_, "status"), "VmHWM");
}

std::vector<pid_t> ProcessProbe::threads() const
{
    std::vector<pid_t> found;
    DIR *dir = ::opendir(procPath(pid_, "task").c_str());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const int id = std::atoi(entry->d_name);
        // The entries "." and ".." convert to 0 and drop out here.
        if (id > 0)
            found.push_back(id);
    }
    ::closedir(dir);
    return found;
}

long long ProcessProbe::threadCpuNanoseconds(pid_t thread) const
{
    // The first figure of schedstat is the time on a processor, in nanoseconds.
    std::ifstream file(procPath(pid_, "task/" + std::to_string(thread) + "/schedstat"));
    long long onCpu = -1;
    file >> onCpu;
    return file ? onCpu : -1;
}

// Sums the threads alive at this call. A thread that ends between two calls takes its time out of
// the later sum, so a difference can come out too small. The result is -1 only if no thread could
// be read.
long long ProcessProbe::cpuNanoseconds() const
{
    long long sum = 0;
    bool any = false;
    for (pid_t thread : threads()) {
        const long long one = threadCpuNanoseconds(thread);
        if (one >= 0) {
            sum += one;
            any = true;
        }
    }
    return any ? sum : -1;
}

long long ProcessProbe::cpuTicksNanoseconds() const
{
    std::ifstream file(procPath(pid_, "stat"));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses; the fields follow the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // Counting starts at 3 because the pid and the command name, fields 1 and 2, lie before the
    // cut. Fields 14 and 15 are user and system time in clock ticks: at 100 ticks a second, 5 + 3
    // ticks give 80,000,000 ns.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            const long long perSecond = ::sysconf(_SC_CLK_TCK);
            return (utime + stime) * (1000000000LL / perSecond);
        }
    }
    return -1;
}

long long ProcessProbe::threadSwitches(pid_t thread) const
{
    const std::string path = procPath(pid_, "task/" + std::to_string(thread) + "/status");
    const long long voluntary = statusField(path, "voluntary_ctxt_switches");
    const long long involuntary = statusField(path, "nonvoluntary_ctxt_switches");
    // One missing count makes the whole result -1, so a partial sum never passes for a real one.
    return voluntary < 0 || involuntary < 0 ? -1 : voluntary + involuntary;
}

std::optional<pid_t> ProcessProbe::receivingThread() const
{
    // The first figure of /proc/.../syscall is the number of the call the thread waits in.
    const std::set<long> receives { SYS_recvfrom, SYS_recvmsg, SYS_recvmmsg };
    for (pid_t thread : threads()) {
        std::ifstream file(procPath(pid_, "task/" + std::to_string(thread) + "/syscall"));
        long number = -1;
        // A thread that is not blocked shows the word "running" instead of a number, so the
        // extraction fails and the thread is skipped.
        if (file >> number && receives.count(number))
            return thread;
    }
    return std::nullopt;
}

std::optional<ProcessProbe::UdpSocketState> ProcessProbe::udpSocket(std::uint16_t port) const
{
    // The table lists the sockets of the whole network namespace, other processes' included, so a
    // port match alone does not prove ownership; the inode must be among this process's
    // descriptors.
    const std::set<std::uint64_t> inodes = socketInodes(pid_);
    std::ifstream table(procPath(pid_, "net/udp"));
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        unsigned int localAddress = 0;
        unsigned int localPort = 0;
        unsigned long long txQueue = 0;
        unsigned long long rxQueue = 0;
        unsigned long long inode = 0;
        // Addresses, ports and queue sizes are hexadecimal in the table, so 1F90 is port 8080,
        // while inode and drops are decimal. Starred fields are not counted, hence the 6.
        long long drops = 0;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        if (std::sscanf(line.c_str(),
                " %*d: %x:%x %*x:%*x %*x %llx:%llx %*x:%*x %*x %*u %*u %llu %*u %*x %lld",
                &localAddress, &localPort, &txQueue, &rxQueue, &inode, &drops)
            != 6)
            continue;
        if (localPort == port && inodes.count(inode))
            return UdpSocketState { inode, static_cast<long long>(rxQueue), drops };
    }
    return std::nullopt;
}

std::optional<ProcessProbe::UdpSocketState> ownUdpSocket(int descriptor)
{
    sockaddr_in local {};
    socklen_t length = sizeof local;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return std::nullopt;
    // getsockname() gives the port in network byte order, while the table search compares host
    // order.
    return ProcessProbe(::getpid()).udpSocket(ntohs(local.sin_port));
}
