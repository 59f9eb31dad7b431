// zindrel_multicast_relay: the multicast router of the routed test LAN. It runs inside the
// router's network namespace, takes every IPv4 datagram sent to a multicast group that arrives on
// one of its two interfaces and sends it out of the other with the TTL one lower and the source
// address kept, as a multicast router would. The kernel of the test machine cannot route
// multicast itself, so the test brings this instead. Link-local groups (224.0.0.0/24), broadcast
// and unicast are never relayed, and neither is a datagram whose TTL would reach 0.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long maxSeconds = 24 * 3600;
constexpr std::size_t maxPacket = 65535;
constexpr std::size_t ipHeaderSize = 20;
constexpr std::size_t udpHeaderSize = 8;
constexpr std::uint8_t udpProtocol = 17;

const char usage[]
    = "usage: zindrel_multicast_relay IF_A IF_B [--seconds S]\n"
      "  relays IPv4 multicast (not 224.0.0.0/24) between the two interfaces, the TTL one lower,\n"
      "  for S seconds (default 600, at most 86400) or until SIGTERM or SIGINT. Prints \"ready\"\n"
      "  once both interfaces are open and \"relayed N dropped M\" at the end; dropped counts\n"
      "  the datagrams whose TTL ran out. Runs only inside a namespace that ip netns made.\n";

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "zindrel_multicast_relay: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void failErrno(const std::string &what)
{
    fail(what + ": " + std::strerror(errno));
}

[[noreturn]] void usageError(const std::string &message)
{
    std::fprintf(stderr, "zindrel_multicast_relay: %s\n%s", message.c_str(), usage);
    std::exit(2);
}

// The relay sends on whatever network it finds itself in, so it runs only in a namespace that
// "ip netns add" made (one bound under /run/netns), never in the machine's own.
void requireNamedNetworkNamespace()
{
    struct stat self
    {
    };
    if (::stat("/proc/self/ns/net", &self) != 0)
        failErrno("/proc/self/ns/net");
    DIR *named = ::opendir("/run/netns");
    bool found = false;
    for (const dirent *entry = named ? ::readdir(named) : nullptr; entry && !found;
         entry = ::readdir(named)) {
        struct stat bound
        {
        };
        const std::string path = std::string("/run/netns/") + entry->d_name;
        found = ::stat(path.c_str(), &bound) == 0 && bound.st_ino == self.st_ino
            && bound.st_dev == self.st_dev && entry->d_name[0] != '.';
    }
    if (named)
        ::closedir(named);
    if (!found)
        fail("refusing to run outside a network namespace that ip netns made");
}

std::uint16_t readU16(const unsigned char *at)
{
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

void writeU16(unsigned char *at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value & 0xff);
}

// The ones' complement sum of RFC 1071, not yet folded or inverted.
std::uint32_t addWords(std::uint32_t sum, const unsigned char *data, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += readU16(data + i);
    if (size % 2 != 0)
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    return sum;
}

std::uint16_t foldAndInvert(std::uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xffff);
}

// An open interface: a packet socket that takes the interface's IPv4 datagrams with their
// link-layer header already removed.
struct Interface
{
    std::string name;
    int index = 0;
    int fd = -1;
};

Interface openInterface(const std::string &name)
{
    Interface interface;
    interface.name = name;
    interface.index = static_cast<int>(::if_nametoindex(name.c_str()));
    if (interface.index == 0)
        failErrno("no interface " + name);
    interface.fd = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
    if (interface.fd < 0)
        failErrno("packet socket for " + name);
    sockaddr_ll local {};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_IP);
    local.sll_ifindex = interface.index;
    if (::bind(interface.fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
        failErrno("bind to " + name);
    // Frames for groups nobody on this host joined still come up.
    packet_mreq membership {};
    membership.mr_ifindex = interface.index;
    membership.mr_type = PACKET_MR_ALLMULTI;
    if (::setsockopt(
            interface.fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership)
        != 0)
        failErrno("all-multicast on " + name);
    // Tells a datagram whose UDP checksum the sender left for the card to finish.
    const int on = 1;
    if (::setsockopt(interface.fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) != 0)
        failErrno("PACKET_AUXDATA on " + name);
    // What the relay itself sends out of this interface must not come back to it.
    if (::setsockopt(interface.fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on) != 0)
        failErrno("PACKET_IGNORE_OUTGOING on " + name);
    return interface;
}

struct Received
{
    std::size_t size = 0;
    bool checksumNotReady = false;
    bool forUs = false; // came in from the wire to a multicast link-layer address
};

Received receive(const Interface &from, std::vector<unsigned char> &buffer)
{
    sockaddr_ll source {};
    iovec data { buffer.data(), buffer.size() };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))] {};
    msghdr message {};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(from.fd, &message, MSG_DONTWAIT);
    Received received;
    if (size <= 0)
        return received;
    received.size = static_cast<std::size_t>(size);
    received.forUs = source.sll_pkttype == PACKET_MULTICAST;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_PACKET && c->cmsg_type == PACKET_AUXDATA) {
            tpacket_auxdata auxiliary {};
            std::memcpy(&auxiliary, CMSG_DATA(c), sizeof auxiliary);
            received.checksumNotReady = (auxiliary.tp_status & TP_STATUS_CSUMNOTREADY) != 0;
        }
    }
    return received;
}

// A routable group: 224.0.0.0/4 without the link-local 224.0.0.0/24.
bool isRoutableGroup(std::uint32_t destination)
{
    return (destination & 0xf0000000u) == 0xe0000000u && (destination & 0xffffff00u) != 0xe0000000u;
}

void completeUdpChecksum(unsigned char *ip, std::size_t headerSize, std::size_t totalSize)
{
    unsigned char *udp = ip + headerSize;
    const std::size_t udpSize = totalSize - headerSize;
    if (udpSize < udpHeaderSize)
        return;
    writeU16(udp + 6, 0);
    std::uint32_t sum = addWords(0, ip + 12, 8); // source and destination address
    sum += udpProtocol;
    sum += static_cast<std::uint32_t>(udpSize);
    const std::uint16_t checksum = foldAndInvert(addWords(sum, udp, udpSize));
    // A computed 0 goes out as all ones, since 0 means "no checksum".
    writeU16(udp + 6, checksum == 0 ? 0xffff : checksum);
}

enum class Verdict { Ignored, Relayed, Dropped };

// Checks the datagram and makes it ready to leave: TTL one lower, header checksum anew.
Verdict prepare(unsigned char *ip, Received &received)
{
    if (!received.forUs || received.size < ipHeaderSize || (ip[0] >> 4) != 4)
        return Verdict::Ignored;
    const std::size_t headerSize = std::size_t(ip[0] & 0x0f) * 4;
    const std::size_t totalSize = readU16(ip + 2);
    if (headerSize < ipHeaderSize || totalSize < headerSize || totalSize > received.size)
        return Verdict::Ignored;
    received.size = totalSize;
    const std::uint32_t destination
        = (std::uint32_t(readU16(ip + 16)) << 16) | std::uint32_t(readU16(ip + 18));
    if (!isRoutableGroup(destination))
        return Verdict::Ignored;
    if (ip[8] <= 1)
        return Verdict::Dropped;
    const bool wholeDatagram = (readU16(ip + 6) & 0x3fff) == 0; // no fragment offset, no MF
    if (received.checksumNotReady && ip[9] == udpProtocol && wholeDatagram)
        completeUdpChecksum(ip, headerSize, totalSize);
    --ip[8];
    writeU16(ip + 10, 0);
    writeU16(ip + 10, foldAndInvert(addWords(0, ip, headerSize)));
    return Verdict::Relayed;
}

// Sends to the group's Ethernet address: 01:00:5e and the low 23 bits of the group.
bool send(const Interface &to, const unsigned char *ip, std::size_t size)
{
    sockaddr_ll destination {};
    destination.sll_family = AF_PACKET;
    destination.sll_protocol = htons(ETH_P_IP);
    destination.sll_ifindex = to.index;
    destination.sll_halen = ETH_ALEN;
    const unsigned char mac[ETH_ALEN]
        = { 0x01, 0x00, 0x5e, static_cast<unsigned char>(ip[17] & 0x7f), ip[18], ip[19] };
    std::memcpy(destination.sll_addr, mac, ETH_ALEN);
    const ssize_t sent = ::sendto(
        to.fd, ip, size, 0, reinterpret_cast<const sockaddr *>(&destination), sizeof destination);
    return sent == static_cast<ssize_t>(size);
}

struct Counts
{
    unsigned long long relayed = 0;
    unsigned long long dropped = 0;
    unsigned long long failed = 0;
};

void relayWaiting(
    const Interface &from, const Interface &to, std::vector<unsigned char> &buffer, Counts &counts)
{
    for (;;) {
        Received received = receive(from, buffer);
        if (received.size == 0)
            return;
        switch (prepare(buffer.data(), received)) {
        case Verdict::Ignored:
            break;
        case Verdict::Dropped:
            ++counts.dropped;
            break;
        case Verdict::Relayed:
            if (send(to, buffer.data(), received.size))
                ++counts.relayed;
            else
                ++counts.failed;
            break;
        }
    }
}

long parseSeconds(std::string_view text)
{
    const std::string s(text);
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno == ERANGE || value < 0 || value > maxSeconds)
        usageError("--seconds must be a number from 0 to 86400, not \"" + s + "\"");
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 3 && argc != 5)
        usageError("expected two interface names");
    long seconds = 600;
    if (argc == 5) {
        if (std::string_view(argv[3]) != "--seconds")
            usageError("unknown option " + std::string(argv[3]));
        seconds = parseSeconds(argv[4]);
    }
    if (std::string_view(argv[1]) == argv[2])
        usageError("the two interfaces must differ");
    requireNamedNetworkNamespace();

    struct sigaction action
    {
    };
    action.sa_handler = requestStop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    const Interface interfaces[2] = { openInterface(argv[1]), openInterface(argv[2]) };
    std::printf("ready\n");
    std::fflush(stdout);

    Counts counts;
    std::vector<unsigned char> buffer(maxPacket);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stopRequested) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting[2] = { { interfaces[0].fd, POLLIN, 0 }, { interfaces[1].fd, POLLIN, 0 } };
        const int ready = ::poll(waiting, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            failErrno("poll");
        for (int i = 0; i < 2; ++i) {
            if (waiting[i].revents & POLLIN)
                relayWaiting(interfaces[i], interfaces[1 - i], buffer, counts);
        }
    }
    std::printf("relayed %llu dropped %llu\n", counts.relayed, counts.dropped);
    if (counts.failed != 0)
        std::fprintf(stderr, "zindrel_multicast_relay: %llu sends failed\n", counts.failed);
    return 0;
}
