// Receive rate of the chat engine against bare loops on the same burst of datagrams sent over
// 127.0.0.1 in the same process: one that makes one recv() per datagram, shown for information,
// and two that take up to 256 queued datagrams in one recvmmsg() with their senders' addresses
// and copy each into a std::string of a vector handed on as a batch. The anchor of the goal is
// the one of these that asks, as the engine's receiver must, for each datagram's destination
// (IP_PKTINFO) and reads it from the control messages; the other asks for nothing more, and the
// ratio between the two, printed for information, is what the kernel's control message costs.
// The engine's receive path does as much per datagram and more: it builds the log line with its
// time of day, its origin and the batch for the window.
//
// The burst goes out in chunks of 1000 datagrams. A receiver that has taken a whole chunk waits,
// outside its receive call, until the next chunk is wholly in its socket, so that every chunk
// waits queued, as a burst does when it comes faster than it is taken: this is where taking
// every queued datagram in one call pays. The rate is datagrams per second of the receiving
// thread's processor time (user and system), from its first datagram to the end of the burst,
// so that neither the sender nor the rest of the machine enters it. All sockets have the same
// 4 MiB receive buffer, which holds a chunk many times over. Each payload carries a running
// number: a gap is a datagram the kernel dropped, a number that does not increase is an ordering
// fault, and only an ordering fault (or a datagram without the destination asked for) makes the
// program fail. The goal: the engine at least 0.9 times the rate of the copying loop that reads
// the destinations (the median over the rounds). Both pay the kernel's copy and free of each
// datagram and the writing of its control message, which is most of the cost; building the log
// line, its origin and time should add at most a tenth to it.
//
//   receive_rate_bench [--datagrams 200000] [--rounds 5] [--quick]

#include "BenchLine.h"
#include "BenchReport.h"
#include "ChatEngine.h"
#include "UdpPeer.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view endMarker = "end of burst";
constexpr std::uint64_t chunk = 1000;
constexpr int receiveBufferBytes = 4 * 1024 * 1024;
constexpr double ratioLimit = 0.9;
constexpr unsigned int batchLimit = 256; // datagrams in one recvmmsg(), as the engine takes
// A chunk that lost a datagram on the way is not waited for longer than this.
constexpr auto patience = std::chrono::milliseconds(200);

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// What one receiver saw, and the hand-over between the sender and the receiver at the chunks'
// ends. The counts are read by other threads only through the atomics, the rest once done is
// set.
struct Tally
{
    std::atomic<std::uint64_t> received { 0 };
    std::atomic<std::uint64_t> chunksSent { 0 };
    std::atomic<bool> done { false };
    std::uint64_t next = 0; // lowest number still expected
    std::uint64_t orderFaults = 0;
    std::uint64_t malformed = 0;
    std::uint64_t withoutDestination = 0; // asked for IP_PKTINFO, none or not 127.0.0.1 came
    std::uint64_t receiveCalls = 0;
    double cpuFirst = 0;
    double cpuLast = 0;
    std::mutex mutex;
    std::condition_variable changed;

    // Called on the receiving thread for every datagram or line.
    void take(std::string_view line)
    {
        if (line == endMarker) {
            if (done.load())
                return;
            cpuLast = threadCpuSeconds();
            std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
            return;
        }
        const auto number = benchLineNumber(line);
        if (!number) {
            ++malformed;
            return;
        }
        if (*number < next)
            ++orderFaults;
        else
            next = *number + 1;
        const std::uint64_t count = received.load(std::memory_order_relaxed) + 1;
        if (count == 1)
            cpuFirst = threadCpuSeconds();
        {
            std::lock_guard lock(mutex);
            received.store(count);
        }
        if (count % chunk == 0) {
            changed.notify_all();
            waitForChunk(count / chunk);
        }
    }

    // The receiver, before its first receive and after each chunk: waits until chunk number
    // index has wholly gone out.
    void waitForChunk(std::uint64_t index)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, patience, [&] { return chunksSent.load() > index || done.load(); });
    }

    void waitUntilDone()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return done.load(); });
    }

    double cpuRate() const
    {
        const std::uint64_t count = received.load();
        return count > 1 && cpuLast > cpuFirst ? double(count - 1) / (cpuLast - cpuFirst) : 0;
    }
};

// Sends the burst chunk by chunk, each once the receiver has taken the one before, then the end
// marker until the receiver has seen it.
void sendBurst(std::uint16_t port, std::uint64_t count, Tally &tally)
{
    // Connected, so every send skips the route lookup that a sendto() makes.
    UdpPeer sender;
    sender.connectTo(port);
    const int fd = sender.descriptor();

    for (std::uint64_t first = 0; first < count; first += chunk) {
        {
            std::unique_lock lock(tally.mutex);
            tally.changed.wait_for(lock, patience, [&] { return tally.received.load() >= first; });
        }
        for (std::uint64_t i = first; i < std::min(count, first + chunk); ++i) {
            const std::string line = benchLine(i);
            ::send(fd, line.data(), line.size(), 0);
        }
        {
            std::lock_guard lock(tally.mutex);
            tally.chunksSent.store(first / chunk + 1);
        }
        tally.changed.notify_all();
    }
    while (!tally.done.load()) {
        ::send(fd, endMarker.data(), endMarker.size(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void runBare(std::uint64_t count, Tally &tally)
{
    UdpPeer receiving;
    const int fd = receiving.descriptor();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);

    std::thread receiver([&] {
        tally.waitForChunk(0);
        char buffer[256];
        while (!tally.done.load()) {
            const ssize_t n = ::recv(fd, buffer, 255, 0);
            ++tally.receiveCalls;
            if (n > 0)
                tally.take(std::string_view(buffer, std::size_t(n)));
        }
    });
    std::thread sender(sendBurst, receiving.port(), count, std::ref(tally));
    tally.waitUntilDone();
    sender.join();
    receiver.join();
}

// With packetInfo, the socket asks for each datagram's destination and the loop reads it from
// the control messages the way the engine's receiver does, keeping it beside the line.
void runBatchedCopy(std::uint64_t count, Tally &tally, bool packetInfo)
{
    UdpPeer receiving;
    const int fd = receiving.descriptor();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    const int on = 1;
    if (packetInfo)
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);

    std::thread receiver([&] {
        tally.waitForChunk(0);
        constexpr std::size_t stride = 256;
        struct Control
        {
            alignas(cmsghdr) unsigned char bytes[CMSG_SPACE(sizeof(in_pktinfo))];
        };
        std::vector<char> buffers(std::size_t(batchLimit) * stride);
        std::vector<iovec> pieces(batchLimit);
        std::vector<sockaddr_in> senders(batchLimit);
        std::vector<Control> controls(batchLimit);
        std::vector<mmsghdr> messages(batchLimit);
        for (std::size_t i = 0; i < batchLimit; ++i) {
            pieces[i] = { buffers.data() + i * stride, stride - 1 };
            messages[i].msg_hdr.msg_iov = &pieces[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
            if (packetInfo)
                messages[i].msg_hdr.msg_control = controls[i].bytes;
        }
        while (!tally.done.load()) {
            for (mmsghdr &message : messages) {
                message.msg_hdr.msg_namelen = sizeof(sockaddr_in);
                if (packetInfo)
                    message.msg_hdr.msg_controllen = sizeof(Control::bytes);
            }
            const int n = ::recvmmsg(fd, messages.data(), batchLimit, MSG_WAITFORONE, nullptr);
            ++tally.receiveCalls;
            if (n <= 0)
                continue;
            std::vector<std::string> batch;
            std::vector<std::uint32_t> destinations;
            batch.reserve(static_cast<std::size_t>(n));
            destinations.reserve(static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
                batch.emplace_back(buffers.data() + i * stride, messages[i].msg_len);
                std::uint32_t destination = 0;
                msghdr &header = messages[i].msg_hdr;
                for (cmsghdr *control = CMSG_FIRSTHDR(&header); control != nullptr;
                     control = CMSG_NXTHDR(&header, control)) {
                    if (control->cmsg_level == IPPROTO_IP && control->cmsg_type == IP_PKTINFO
                        && control->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
                        in_pktinfo info {};
                        std::memcpy(&info, CMSG_DATA(control), sizeof info);
                        destination = info.ipi_addr.s_addr;
                    }
                }
                destinations.push_back(destination);
            }
            for (std::size_t i = 0; i < batch.size(); ++i) {
                if (packetInfo && destinations[i] != htonl(INADDR_LOOPBACK))
                    ++tally.withoutDestination;
                tally.take(batch[i]);
            }
        }
    });
    std::thread sender(sendBurst, receiving.port(), count, std::ref(tally));
    tally.waitUntilDone();
    sender.join();
    receiver.join();
}

class CountingSink : public LineSink
{
public:
    explicit CountingSink(Tally &tally)
        : tally_(tally)
    {
    }

    void lineReceived(std::string line) override
    {
        ++tally_.receiveCalls;
        tally_.take(line);
    }
    void batchReceived(LineBatch batch) override
    {
        ++tally_.receiveCalls;
        for (const std::string &line : batch.lines)
            tally_.take(line);
    }
    void datagramDropped(DroppedDatagram) override { ++dropped; }
    void receiverFailed(int /*code*/, std::string text) override
    {
        std::fprintf(stderr, "receiver failed: %s\n", text.c_str());
        std::lock_guard lock(tally_.mutex);
        failed = true;
        tally_.changed.notify_all();
    }
    void receiverBound(std::string localAddress) override
    {
        {
            std::lock_guard lock(tally_.mutex);
            bound = localAddress;
        }
        tally_.changed.notify_all();
        // The receiver's first receive waits for the first chunk, as the bare loop's does.
        tally_.waitForChunk(0);
    }

    std::atomic<std::uint64_t> dropped { 0 };
    std::atomic<bool> failed { false };
    std::string bound;

private:
    Tally &tally_;
};

bool runEngine(std::uint64_t count, Tally &tally)
{
    CountingSink sink(tally);
    ChatEngine engine;
    engine.start({ "127.0.0.1", "127.0.0.1", "0" }, sink);
    {
        std::unique_lock lock(tally.mutex);
        tally.changed.wait(lock, [&] { return !sink.bound.empty() || sink.failed; });
    }
    bool ok = !sink.failed;
    if (ok) {
        std::thread sender(sendBurst, engine.boundPort(), count, std::ref(tally));
        tally.waitUntilDone();
        sender.join();
    }
    engine.stop();
    if (sink.dropped != 0)
        std::printf("engine: %llu datagram(s) dropped by the receiver\n",
            static_cast<unsigned long long>(sink.dropped.load()));
    return ok;
}

void report(const char *name, std::uint64_t count, const Tally &tally)
{
    const std::uint64_t received = tally.received.load();
    std::printf("%-7s received %llu of %llu (lost %llu), %.1f a receive call, %.0f datagrams/s "
                "of receiver time, order faults %llu, malformed %llu\n",
        name, static_cast<unsigned long long>(received), static_cast<unsigned long long>(count),
        static_cast<unsigned long long>(count - received),
        double(received) / double(std::max<std::uint64_t>(1, tally.receiveCalls)), tally.cpuRate(),
        static_cast<unsigned long long>(tally.orderFaults),
        static_cast<unsigned long long>(tally.malformed));
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = quickRun(argc, argv);
    const auto count
        = std::stoull(optionValue(argc, argv, "--datagrams", quick ? "20000" : "200000"));
    const auto rounds = std::stoull(optionValue(argc, argv, "--rounds", quick ? "1" : "5"));
    if (count < 2 || rounds < 1)
        return usageError(argv[0], "[--datagrams N>=2] [--rounds N>=1] [--quick]");
    std::printf(
        "%llu round(s), each a burst of %llu datagrams of %zu bytes on 127.0.0.1, in "
        "queued chunks of %llu, to a bare recv() loop, a bare batched copying loop, the same "
        "asking for each datagram's destination (IP_PKTINFO), then to the engine\n",
        static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(count),
        benchLineBytes, static_cast<unsigned long long>(chunk));

    std::vector<double> ratios;
    std::vector<double> bareRatios;
    std::vector<double> controlRatios;
    std::vector<double> bareRates;
    std::vector<double> copyRates;
    std::vector<double> infoRates;
    std::vector<double> engineRates;
    bool fault = false;
    const auto ratioOf = [](const Tally &top, const Tally &bottom) {
        return bottom.cpuRate() > 0 ? top.cpuRate() / bottom.cpuRate() : 0;
    };
    for (std::uint64_t round = 1; round <= rounds; ++round) {
        Tally bare;
        runBare(count, bare);
        report("bare:", count, bare);

        Tally copying;
        runBatchedCopy(count, copying, false);
        report("copying:", count, copying);

        Tally pktinfo;
        runBatchedCopy(count, pktinfo, true);
        report("pktinfo:", count, pktinfo);

        Tally engine;
        if (!runEngine(count, engine))
            return 2;
        report("engine:", count, engine);

        const double ratio = ratioOf(engine, pktinfo);
        const double bareRatio = ratioOf(engine, bare);
        const double controlRatio = ratioOf(pktinfo, copying);
        std::printf("round %llu: engine/copying with IP_PKTINFO %.3f, engine/one-recv %.3f, "
                    "copying with IP_PKTINFO/without %.3f\n",
            static_cast<unsigned long long>(round), ratio, bareRatio, controlRatio);
        std::fflush(stdout);
        ratios.push_back(ratio);
        bareRatios.push_back(bareRatio);
        controlRatios.push_back(controlRatio);
        bareRates.push_back(bare.cpuRate());
        copyRates.push_back(copying.cpuRate());
        infoRates.push_back(pktinfo.cpuRate());
        engineRates.push_back(engine.cpuRate());
        for (const Tally *tally : { &bare, &copying, &pktinfo, &engine })
            fault = fault || tally->orderFaults != 0 || tally->malformed != 0;
        if (pktinfo.withoutDestination != 0) {
            std::printf("FAULT: %llu datagram(s) came without their destination 127.0.0.1\n",
                static_cast<unsigned long long>(pktinfo.withoutDestination));
            fault = true;
        }
    }

    // The medians, as one round can be thrown by whatever else the machine does.
    const double ratio = median(ratios);
    std::printf("the kernel's control message: the copying loop with IP_PKTINFO %.0f datagrams/s, "
                "without %.0f, ratio %.3f (median of the rounds' ratios, for information)\n",
        median(infoRates), median(copyRates), median(controlRatios));
    printGoal({ "4", "receive rate per receiver CPU second",
        format("%.0f datagrams/s engine (%.3g times the %.0f of a bare one-recv loop)",
            median(engineRates), median(bareRatios), median(bareRates)),
        format("%.0f datagrams/s bare recvmmsg loop copying each into a string of a batch, "
               "reading IP_PKTINFO (%.3g times the %.0f without it)",
            median(infoRates), median(controlRatios), median(copyRates)),
        ratio, format(">= %.1f", ratioLimit), ratio >= ratioLimit, {} });
    if (fault)
        std::printf("FAULT: lines out of order or altered, or destinations missing\n");
    return fault ? 1 : 0;
}
