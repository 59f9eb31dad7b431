// Datagrams lost in an unpaced burst: 200,000 numbered datagrams from a plain sender on 127.0.0.1
// (one send() per datagram, as fast as the socket takes them) into the real program, against a
// bare recv() loop with the receive buffer the program asks for (4 MiB), and a bare loop with the
// system's default buffer to show what that would lose. Also shows what the system grants for a
// 4 MiB request, and what caps it (net.core.rmem_max). The goal: the program loses no more than
// the bare loop with the same buffer (medians over the rounds).
//
// A loss is a line of the burst that never reached its end: for a bare loop, a datagram it did not
// receive; for the program, a bench line that its receiver never handed to the log, whether the
// kernel dropped the datagram for a full receive buffer or the program's own bounded queue dropped
// the line because the window could not keep up. The program's probe (ProgramProbePlugin.cpp)
// counts the bench lines handed to the log and reads the program's own count of dropped lines;
// the kernel's drop counter comes from /proc. A loss that neither count explains is a fault.
//
//   burst_loss_bench --program PATH [--datagrams 200000] [--rounds 3] [--quick]

#include "BenchMain.h"
#include "BenchProcess.h"
#include "BenchReport.h"
#include "NumberedFlood.h"
#include "ProcessProbe.h"

#include <QCoreApplication>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int requestedBytes = 4 * 1024 * 1024;

long long sysctlValue(const char *path)
{
    std::ifstream file(path);
    long long value = -1;
    file >> value;
    return value;
}

// What getsockopt reports after a request of bytes (0: none), which is twice what the socket
// may hold in payload, as the kernel counts its own overhead in the same budget.
int grantedBytes(int bytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (bytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    socklen_t length = sizeof granted;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    ::close(fd);
    return granted;
}

// Datagrams of one burst that a bare recv() loop did not receive.
long long bareLoss(std::uint64_t count, int bufferBytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (bufferBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sin;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&sin), sizeof sin) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &length) != 0) {
        ::close(fd);
        return -1;
    }
    std::atomic<bool> sending { true };
    std::uint64_t received = 0;
    std::thread receiver([&] {
        char buffer[256];
        for (;;) {
            pollfd wait { fd, POLLIN, 0 };
            if (::poll(&wait, 1, sending.load() ? 100 : 200) != 1) {
                if (!sending.load())
                    break;
                continue;
            }
            if (::recv(fd, buffer, 255, 0) > 0)
                ++received;
        }
    });
    {
        NumberedFlood flood({ ntohs(sin.sin_port), count, 0, 0 });
        flood.waitUntilFinished();
    }
    sending.store(false);
    receiver.join();
    const auto socket = ownUdpSocket(fd);
    ::close(fd);
    const long long lost = static_cast<long long>(count - received);
    if (!socket || socket->drops != lost)
        std::printf("  (bare loop received %llu of %llu, the kernel counted %lld drops)\n",
            static_cast<unsigned long long>(received), static_cast<unsigned long long>(count),
            socket ? socket->drops : -1LL);
    return lost;
}

// Waits until the process has used under 2 ms of processor time in 200 ms.
void waitUntilIdle(const ProcessProbe &probe, int timeoutMs = 60000)
{
    for (int waited = 0; waited < timeoutMs; waited += 200) {
        const long long before = probe.cpuNanoseconds();
        QThread::msleep(200);
        if (probe.cpuNanoseconds() - before < 2000000)
            return;
    }
}

struct ProgramLoss
{
    long long lost = -1; // bench lines of the burst that did not reach the log
    long long kernel = -1; // datagrams the kernel dropped at the program's socket
    long long queue = -1; // lines the program's own bounded queue dropped
    long long unexplained() const { return lost - kernel - queue; }
};

// The program's figures so far: the socket's kernel drops, and what the probe tells.
struct ProgramCounts
{
    long long kernel = -1;
    long long queue = -1;
    long long benchLines = -1;
};

std::optional<ProgramCounts> programCounts(BenchProcess &program, std::uint16_t port)
{
    const auto socket = ProcessProbe(program.pid()).udpSocket(port);
    const auto answer = program.askProbe();
    if (!socket || !answer || !answer->droppedLines || !answer->benchLines)
        return std::nullopt;
    return ProgramCounts { socket->drops, static_cast<long long>(*answer->droppedLines),
        static_cast<long long>(*answer->benchLines) };
}

ProgramLoss programLoss(BenchProcess &program, std::uint16_t port, std::uint64_t count)
{
    const ProcessProbe probe(program.pid());
    waitUntilIdle(probe);
    const auto before = programCounts(program, port);
    if (!before)
        return {};
    {
        NumberedFlood flood({ port, count, 0, 0 });
        flood.waitUntilFinished();
    }
    ProgramLoss loss;
    // Until every line of the burst is either in the log or counted as dropped, or the program
    // has been idle twice in a row without that.
    for (int idle = 0; idle < 2; ++idle) {
        waitUntilIdle(probe);
        const auto after = programCounts(program, port);
        if (!after || !program.running())
            return {};
        loss.lost = static_cast<long long>(count) - (after->benchLines - before->benchLines);
        loss.kernel = after->kernel - before->kernel;
        loss.queue = after->queue - before->queue;
        if (loss.unexplained() == 0)
            break;
    }
    return loss;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto [quick, programPath, barePath] = benchArguments(argc, argv);
    const auto count
        = std::stoull(optionValue(argc, argv, "--datagrams", quick ? "20000" : "200000"));
    const int rounds = std::stoi(optionValue(argc, argv, "--rounds", quick ? "1" : "3"));
    if (programPath.isEmpty() || count < 1 || rounds < 1)
        return usageError(argv[0], "--program PATH [--datagrams N] [--rounds N] [--quick]");

    const long long rmemMax = sysctlValue("/proc/sys/net/core/rmem_max");
    const long long rmemDefault = sysctlValue("/proc/sys/net/core/rmem_default");
    std::printf("net.core.rmem_max = %lld (caps what a program may ask for), net.core.rmem_default "
                "= %lld\n",
        rmemMax, rmemDefault);
    std::printf("SO_RCVBUF: default %d; asked for %d, granted %d (the kernel doubles the request, "
                "capped at rmem_max, for its bookkeeping)\n",
        grantedBytes(0), requestedBytes, grantedBytes(requestedBytes));

    const std::uint16_t port = freeUdpPort();
    BenchProcess program;
    program.loadProbe();
    if (!startProgram(program, programPath, port))
        return 2;

    std::printf("%d round(s), each an unpaced burst of %s datagrams of 60 bytes\n", rounds,
        withThousands(static_cast<long long>(count)).c_str());
    std::vector<double> bare;
    std::vector<double> chat;
    long long kernel = 0;
    long long queue = 0;
    std::vector<double> bareDefault;
    long long unexplained = 0;
    for (int round = 1; round <= rounds; ++round) {
        const long long b = bareLoss(count, requestedBytes);
        const ProgramLoss p = programLoss(program, port, count);
        const long long d = bareLoss(count, 0);
        if (b < 0 || p.lost < 0 || d < 0) {
            std::fprintf(stderr,
                "a receiver could not be measured (the program %s; its probe %s)\n",
                program.running() ? "runs" : "has ended",
                p.lost < 0 ? "did not tell its counts" : "answered");
            return 2;
        }
        std::printf("round %d: lost by the bare loop (4 MiB) %s, by the program %s (dropped by the "
                    "kernel %s, by the program's own queue %s), by a bare loop with the default "
                    "buffer %s\n",
            round, withThousands(b).c_str(), withThousands(p.lost).c_str(),
            withThousands(p.kernel).c_str(), withThousands(p.queue).c_str(),
            withThousands(d).c_str());
        if (p.unexplained() != 0)
            std::printf("FAULT: %s line(s) of the burst neither reached the log nor were counted "
                        "as dropped\n",
                withThousands(p.unexplained()).c_str());
        std::fflush(stdout);
        unexplained += p.unexplained();
        bare.push_back(double(b));
        chat.push_back(double(p.lost));
        kernel += p.kernel;
        queue += p.queue;
        bareDefault.push_back(double(d));
    }
    const double b = median(bare);
    const double p = median(chat);
    const double d = median(bareDefault);
    const double n = double(count);
    printGoal({ "5",
        format("loss in a %s-datagram burst", withThousands(static_cast<long long>(count)).c_str()),
        format("program lost %.0f (dropped in all %d round(s): by the kernel %s, by its own queue "
               "%s)",
            p, rounds, withThousands(kernel).c_str(), withThousands(queue).c_str()),
        format("bare loop 4 MiB lost %.0f (default buffer: %.0f)", b, d), (n - p) / (n - b),
        ">= 1.00 delivered, program/bare", p <= b, {} });
    return unexplained != 0 ? 1 : 0;
}
