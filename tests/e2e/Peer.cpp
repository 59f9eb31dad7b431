// zindrel_peer: a plain-socket stand-in for another computer on the test LAN. It sends given
// payloads or a paced mix of datagrams, or listens on a port and prints what arrives as hex.
// Every mode is bounded in rate, count and time, so a test that forgets it cannot flood a host.

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr long maxRate = 20000;
constexpr long maxSeconds = 24 * 3600;
// This is what an IPv4 packet of at most 65535 bytes leaves after 20 bytes of IP header and 8 of
// UDP header. It bounds the payloads of send, the big datagrams of mix and, with one byte more,
// the buffer of listen.
constexpr std::size_t maxDatagram = 65507;

const char usage[]
    = "usage:\n"
      "  zindrel_peer send ADDR:PORT [--rate N] [--ttl T] (--text TEXT | --hex HEX)...\n"
      "      sends each payload once, in order, at most N datagrams per second (default 200);\n"
      "      a datagram to a multicast group leaves with TTL (hop limit) T (1..255, default 1)\n"
      "  zindrel_peer mix ADDR:PORT [--seconds S] [--rate N] [--seed N] [--kinds LIST]\n"
      "                  [--prefix TEXT] [--marker TEXT]\n"
      "      sends for S seconds (default 10) at N datagrams per second (default 1000) a mix of\n"
      "      LIST (comma separated, default valid,random): valid = PREFIX + \"valid-NNNNNN-ok\",\n"
      "      numbered from 0 with no gap among those sent; random = 1 to 255 random bytes that\n"
      "      never hold 'v'; empty = an empty datagram; big = 256 to 65507 random bytes.\n"
      "      Then MARKER, if given.\n"
      "      Prints \"sent valid=.. random=.. empty=.. big=.. failed=..\" at the end.\n"
      "  zindrel_peer listen PORT [--bind ADDR] [--seconds S] [--count N] [--group ADDR]...\n"
      "                     [--show-ttl] [--show-from] [--show-destination]\n"
      "      prints \"ready\" once bound, then \"rx HEX\" for every datagram; ends after S "
      "seconds\n"
      "      (default 30) or N datagrams. Joins each group on every multicast interface that is\n"
      "      up; --show-ttl adds \" ttl T\", the TTL the datagram arrived with (IPv4 only);\n"
      "      --show-from adds \" from ADDR\", the sender's address (IPv6 as [ADDR%IF]:PORT);\n"
      "      --show-destination adds \" to D local L\" as IP_PKTINFO tells them (IPv4 only): D\n"
      "      the address in the datagram's header, L the address of this host it came in for.\n"
      "      --bind :: takes IPv6 and IPv4 on one socket; groups of the other family than the\n"
      "      bound address cannot be joined.\n"
      "ADDR is numeric: IPv4, or IPv6 in brackets with an optional %INTERFACE (name or number)\n"
      "where a port follows; N is 1..20000; S is 0..86400.\n";

// Ends the process with status 1 for what goes wrong at run time; usageError() ends with 2 for a
// wrong command line, so a caller can tell the two apart.
[[noreturn]] void fail(const std::string &message, int code = 1)
{
    std::fprintf(stderr, "zindrel_peer: %s\n", message.c_str());
    std::exit(code);
}

[[noreturn]] void usageError(const std::string &message)
{
    std::fprintf(stderr, "zindrel_peer: %s\n%s", message.c_str(), usage);
    std::exit(2);
}

// Returns only when the whole text is a decimal number within low and high, both included;
// otherwise it ends the process through usageError(), so callers need no check of their own.
long parseNumber(std::string_view text, long low, long high, const char *what)
{
    const std::string s(text);
    char *end = nullptr;
    // strtol() sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look bad.
    errno = 0;
    const long value = std::strtol(s.c_str(), &end, 10);
    // An end pointer short of the NUL means trailing characters, as in "12x". An empty text has to
    // be refused separately, because there the end pointer is at the NUL already.
    if (s.empty() || *end != '\0' || errno == ERANGE || value < low || value > high)
        usageError(std::string(what) + " must be a number from " + std::to_string(low) + " to "
            + std::to_string(high) + ", not \"" + s + "\"");
    return value;
}

// A socket address of either family, with its length.
struct Endpoint
{
    // Zeroed, so the port is 0 until setPort() and the IPv6 scope is 0 unless the address names an
    // interface.
    sockaddr_storage address {};
    socklen_t length = 0;

    int family() const { return address.ss_family; }
    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&address); }
    sockaddr *get() { return reinterpret_cast<sockaddr *>(&address); }
    const sockaddr_in6 &v6() const { return reinterpret_cast<const sockaddr_in6 &>(address); }
    const sockaddr_in &v4() const { return reinterpret_cast<const sockaddr_in &>(address); }
};

// "10.0.0.1", "fd00::1", "fe80::1%lan0" or "fe80::1%2"; brackets around an IPv6 address are
// taken off.
Endpoint parseAddress(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    Endpoint endpoint;
    auto &v4 = reinterpret_cast<sockaddr_in &>(endpoint.address);
    // IPv4 is tried first; a text with ':' or '%' cannot pass as dotted IPv4 and goes on to the
    // IPv6 part.
    if (inet_pton(AF_INET, std::string(text).c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        endpoint.length = sizeof v4;
        return endpoint;
    }
    auto &v6 = reinterpret_cast<sockaddr_in6 &>(endpoint.address);
    const auto percent = text.find('%');
    // Without a '%', find() gives npos and substr() takes the whole text as the host.
    const std::string host(text.substr(0, percent));
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) != 1)
        usageError("not a numeric IPv4 or IPv6 address: \"" + std::string(text) + "\"");
    v6.sin6_family = AF_INET6;
    if (percent != std::string_view::npos) {
        const std::string scope(text.substr(percent + 1));
        // The scope is looked up as an interface name first and read as a number only when no
        // interface has that name. For "fe80::1%2" the lookup normally gives 0 and parseNumber()
        // then gives 2; a name that is neither ends in a usage error.
        v6.sin6_scope_id = ::if_nametoindex(scope.c_str());
        if (v6.sin6_scope_id == 0)
            v6.sin6_scope_id
                = static_cast<uint32_t>(parseNumber(scope, 1, 1L << 30, "the interface after %"));
    }
    endpoint.length = sizeof v6;
    return endpoint;
}

// The family must be set already, as parseAddress() leaves it, since it decides which field takes
// the port. Ports are stored in network byte order.
void setPort(Endpoint &endpoint, uint16_t port)
{
    if (endpoint.family() == AF_INET)
        reinterpret_cast<sockaddr_in &>(endpoint.address).sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6 &>(endpoint.address).sin6_port = htons(port);
}

// ADDR:PORT, with an IPv6 ADDR in brackets: [fd00::1]:6540, [fe80::1%lan0]:6540.
Endpoint parseEndpoint(std::string_view text)
{
    // The last colon separates the port, as an IPv6 address has colons of its own. In
    // "[fd00::1]:6540" the character before it is ']'; in "[fd00::1]", with no port, the last
    // colon lies inside the brackets and the text is refused. An empty text has no colon and is
    // refused before front() is called.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || (text.front() == '[' && text[colon - 1] != ']'))
        usageError("expected ADDR:PORT, not \"" + std::string(text) + "\"");
    Endpoint endpoint = parseAddress(text.substr(0, colon));
    setPort(endpoint, static_cast<uint16_t>(parseNumber(text.substr(colon + 1), 1, 65535, "PORT")));
    return endpoint;
}

bool isMulticast(const Endpoint &endpoint)
{
    // IN_MULTICAST looks at the top bits of a number in host byte order, so the address has to be
    // converted first.
    if (endpoint.family() == AF_INET)
        return IN_MULTICAST(ntohl(endpoint.v4().sin_addr.s_addr));
    return IN6_IS_ADDR_MULTICAST(&endpoint.v6().sin6_addr);
}

// "10.0.0.1:6540", "[fd00::1]:6540", "[fe80::1%lan0]:6540"; an IPv4-mapped address as IPv4.
std::string endpointText(const sockaddr_storage &address)
{
    char host[INET6_ADDRSTRLEN] {};
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        return std::string(host) + ':' + std::to_string(ntohs(v4.sin_port));
    }
    const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
    // A socket bound to :: that also takes IPv4 reports an IPv4 sender as ::ffff:10.0.0.1. The
    // last four of its 16 bytes, from index 12, are the IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
        ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], host, sizeof host);
        return std::string(host) + ':' + std::to_string(ntohs(v6.sin6_port));
    }
    ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    std::string text = std::string("[") + host;
    if (v6.sin6_scope_id != 0) {
        char name[IF_NAMESIZE] {};
        text += '%';
        // The index stands in for the name when the interface has none any more, for instance
        // because it was removed after the datagram came in.
        text += ::if_indextoname(v6.sin6_scope_id, name) ? std::string(name)
                                                         : std::to_string(v6.sin6_scope_id);
    }
    return text + "]:" + std::to_string(ntohs(v6.sin6_port));
}

// Turns each pair of digits, in either case, into one byte: for "4a" value is 4, then 4 * 16 + 10
// = 74. An odd length or another character gives nullopt; an empty text gives an empty string,
// which is a valid payload for an empty datagram.
std::optional<std::string> parseHex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = hex[j];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// Walks argv with a single position that name() and value() both move on. A mode must call value()
// exactly once after an option that takes one, and not at all after a plain switch; otherwise a
// value would be read as an option name, or the next option swallowed as a value. The views point
// into argv, so they outlive the walk.
class Options
{
public:
    Options(int argc, char **argv, int first)
        : argc_(argc)
        , argv_(argv)
        , next_(first)
    {
    }

    // Returns the next option name, or an empty view at the end.
    std::string_view name()
    {
        if (next_ >= argc_)
            return {};
        std::string_view option = argv_[next_++];
        // An empty argument is refused here too, so an empty view from name() can only mean the
        // end of the arguments.
        if (!option.starts_with("--"))
            usageError("unexpected argument \"" + std::string(option) + "\"");
        return option;
    }
    std::string_view value(std::string_view option)
    {
        // Only a missing argument is an error. A value may itself be empty or start with "--", so
        // such texts can be sent as payloads.
        if (next_ >= argc_)
            usageError(std::string(option) + " needs a value");
        return argv_[next_++];
    }

private:
    int argc_;
    char **argv_;
    int next_;
};

int openSocket(int family)
{
    const int fd = ::socket(family, SOCK_DGRAM, 0);
    if (fd < 0)
        fail(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    // Without SO_BROADCAST the system refuses to send to a broadcast address. IPv6 has no
    // broadcast, so only an IPv4 socket needs it.
    if (family == AF_INET && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        fail(std::string("SO_BROADCAST: ") + std::strerror(errno));
    return fd;
}

// Spreads sends evenly over time: the n-th datagram leaves no earlier than n / rate seconds in.
class Pacer
{
public:
    explicit Pacer(long rate)
        : rate_(rate)
    {
    }
    void waitTurn()
    {
        // The due time is counted from the start, not from the last send: at rate 200 the third
        // call has count_ 2 and is due 10000 microseconds in. Rounding therefore does not add up,
        // and after a stall the overdue datagrams go out back to back until the schedule is met
        // again. At the largest rate and duration of mix the product stays near 1.7e15, well
        // within long long.
        const auto due = start_ + std::chrono::microseconds(count_ * 1000000 / rate_);
        ++count_;
        if (due > std::chrono::steady_clock::now())
            std::this_thread::sleep_until(due);
    }
    std::chrono::steady_clock::duration elapsed() const
    {
        return std::chrono::steady_clock::now() - start_;
    }

private:
    long rate_;
    long long count_ = 0;
    // The clock starts when the object is made, so a Pacer has to be created right before the
    // sending loop, after the socket is set up.
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// An empty payload counts as sent when sendto() returns 0, which is why the result is compared
// with the size and not tested for being positive. On an error the result is -1, which matches no
// size, and errno holds the reason.
bool sendDatagram(int fd, const Endpoint &to, const std::string &payload)
{
    const auto sent = ::sendto(fd, payload.data(), payload.size(), 0, to.get(), to.length);
    return sent == static_cast<ssize_t>(payload.size());
}

// Checks the whole command line before it opens the socket, so a usage error sends nothing. A
// datagram that fails is reported and the rest still go out; the exit status is then 1.
int runSend(int argc, char **argv)
{
    if (argc < 3)
        usageError("send needs ADDR:PORT");
    const Endpoint to = parseEndpoint(argv[2]);
    long rate = 200;
    long ttl = 1;
    std::vector<std::string> payloads;
    Options options(argc, argv, 3);
    for (auto option = options.name(); !option.empty(); option = options.name()) {
        if (option == "--rate") {
            rate = parseNumber(options.value(option), 1, maxRate, "--rate");
        } else if (option == "--ttl") {
            ttl = parseNumber(options.value(option), 1, 255, "--ttl");
        } else if (option == "--text") {
            payloads.emplace_back(options.value(option));
        } else if (option == "--hex") {
            const auto hex = options.value(option);
            auto bytes = parseHex(hex);
            if (!bytes)
                usageError("not an even number of hex digits: \"" + std::string(hex) + "\"");
            // An empty --hex or --text is kept as a payload of its own and goes out as an empty
            // datagram.
            payloads.push_back(std::move(*bytes));
        } else {
            usageError("unknown option " + std::string(option));
        }
    }
    if (payloads.empty())
        usageError("send needs at least one --text or --hex");
    for (const auto &payload : payloads) {
        if (payload.size() > maxDatagram)
            usageError("a payload is longer than one datagram can carry");
    }

    const int fd = openSocket(to.family());
    // The IPv4 option is given an unsigned char and the IPv6 one needs an int, hence two copies.
    // The range of 1 to 255 checked above fits both.
    const auto hops = static_cast<unsigned char>(ttl);
    const int hopLimit = static_cast<int>(ttl);
    if (to.family() == AF_INET
        && ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) != 0)
        fail(std::string("IP_MULTICAST_TTL: ") + std::strerror(errno));
    if (to.family() == AF_INET6
        && ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hopLimit, sizeof hopLimit) != 0)
        fail(std::string("IPV6_MULTICAST_HOPS: ") + std::strerror(errno));
    // A group with an interface in its address leaves there, as a link-local address does.
    if (to.family() == AF_INET6 && isMulticast(to) && to.v6().sin6_scope_id != 0) {
        const auto index = static_cast<int>(to.v6().sin6_scope_id);
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index) != 0)
            fail(std::string("IPV6_MULTICAST_IF: ") + std::strerror(errno));
    }
    Pacer pacer(rate);
    int failed = 0;
    for (const auto &payload : payloads) {
        pacer.waitTurn();
        if (!sendDatagram(fd, to, payload)) {
            std::fprintf(stderr, "zindrel_peer: sendto: %s\n", std::strerror(errno));
            ++failed;
        }
    }
    ::close(fd);
    return failed == 0 ? 0 : 1;
}

// Draws a random kind for each datagram, all from one seeded generator, so the same seed and
// options give the same sequence of kinds, sizes and bytes on the same standard library. Failed
// sends show only in the printed counts: the exit status stays 0.
int runMix(int argc, char **argv)
{
    if (argc < 3)
        usageError("mix needs ADDR:PORT");
    const Endpoint to = parseEndpoint(argv[2]);
    long seconds = 10;
    long rate = 1000;
    unsigned long seed = 1;
    std::string prefix;
    // Optional rather than just empty, because --marker "" asks for an empty datagram at the end
    // while no --marker asks for none.
    std::optional<std::string> marker;
    std::vector<std::string> kinds { "valid", "random" };
    Options options(argc, argv, 3);
    for (auto option = options.name(); !option.empty(); option = options.name()) {
        if (option == "--seconds") {
            seconds = parseNumber(options.value(option), 0, maxSeconds, "--seconds");
        } else if (option == "--rate") {
            rate = parseNumber(options.value(option), 1, maxRate, "--rate");
        } else if (option == "--seed") {
            seed = static_cast<unsigned long>(
                parseNumber(options.value(option), 0, 1L << 30, "--seed"));
        } else if (option == "--prefix") {
            prefix = options.value(option);
            // With no 'v' in the prefix, the first 'v' of a valid datagram is the one that begins
            // "valid-".
            if (prefix.find('v') != std::string::npos)
                usageError("--prefix must not contain 'v'");
        } else if (option == "--marker") {
            marker = std::string(options.value(option));
        } else if (option == "--kinds") {
            // The list replaces the default kinds and does not add to them. Repeated kinds are
            // kept and weigh more: "valid,valid,random" makes two datagrams in three valid on
            // average.
            kinds.clear();
            std::string_view list = options.value(option);
            while (!list.empty()) {
                const auto comma = list.find(',');
                const auto kind = list.substr(0, comma);
                // An empty kind is refused, so "valid,,random" is an error. A trailing comma is
                // not: after "valid," the remaining list is empty and the loop ends.
                if (kind != "valid" && kind != "random" && kind != "empty" && kind != "big")
                    usageError("unknown kind \"" + std::string(kind) + "\"");
                kinds.emplace_back(kind);
                list
                    = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
            // --kinds "" skips the loop above. An empty list would make kinds.size() - 1 wrap
            // around to a huge index when a kind is drawn.
            if (kinds.empty())
                usageError("--kinds needs at least one kind");
        } else {
            usageError("unknown option " + std::string(option));
        }
    }

    const int fd = openSocket(to.family());
    std::mt19937_64 random(seed);
    // Both ends are included. The generator is captured by reference, so each draw moves the one
    // sequence on; a copy would repeat the same values.
    auto between = [&random](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    // Random bytes never hold 'v', so no random datagram can pass for a numbered line.
    auto randomBytes = [&](std::size_t size) {
        std::string bytes(size, '\0');
        for (auto &byte : bytes) {
            auto value = static_cast<unsigned char>(between(0, 255));
            // Replacing the byte keeps the size as drawn; it only makes 'w' twice as likely as
            // other values.
            if (value == 'v')
                value = 'w';
            byte = static_cast<char>(value);
        }
        return bytes;
    };

    unsigned long long valid = 0, randomCount = 0, empty = 0, big = 0, failed = 0;
    Pacer pacer(rate);
    const auto duration = std::chrono::seconds(seconds);
    // The multiplication is done in long long: the largest values give 20000 * 86400 = 1728000000.
    // With --seconds 0 the limit is 0, the loop does not run and only the marker goes out.
    const long long limit = static_cast<long long>(rate) * seconds;
    // Two bounds end the loop. When sending keeps pace the count does: 1000 per second for 10
    // seconds is 10000 datagrams, the last due at 9.999 seconds. When sending falls behind, the
    // elapsed time does.
    for (long long n = 0; n < limit && pacer.elapsed() < duration; ++n) {
        pacer.waitTurn();
        const std::string &kind = kinds[between(0, kinds.size() - 1)];
        std::string payload;
        if (kind == "valid") {
            char number[32];
            // The number is printed before it is raised, so the first is 000000. Six digits are a
            // minimum: from 1000000 on the number grows wider, and its at most 10 digits still fit
            // the array.
            std::snprintf(number, sizeof number, "valid-%06llu-ok", valid++);
            payload = prefix + number;
        } else if (kind == "random") {
            payload = randomBytes(between(1, 255));
            ++randomCount;
        } else if (kind == "empty") {
            ++empty;
        } else {
            payload = randomBytes(between(256, maxDatagram));
            ++big;
        }
        if (!sendDatagram(fd, to, payload)) {
            ++failed;
            // The number goes out again with the next valid line, so the numbers that left
            // are always 0 to valid - 1.
            if (kind == "valid")
                --valid;
        }
    }
    // The marker goes out right after the last datagram, without waiting for a turn. It has no
    // count of its own, but a failure adds to failed.
    if (marker && !sendDatagram(fd, to, *marker))
        ++failed;
    ::close(fd);
    std::printf("sent valid=%llu random=%llu empty=%llu big=%llu failed=%llu\n", valid, randomCount,
        empty, big, failed);
    return 0;
}

// Joins the group on every interface that is up and can take multicast, by its index.
void joinEverywhere(int fd, const Endpoint &group)
{
    ifaddrs *interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        fail(std::string("getifaddrs: ") + std::strerror(errno));
    int joined = 0;
    for (const ifaddrs *i = interfaces; i; i = i->ifa_next) {
        const bool usable = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_MULTICAST);
        // Each interface once: getifaddrs names it once per address, and once for its link.
        if (!usable || !i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto index = ::if_nametoindex(i->ifa_name);
        int result = 0;
        const char *option = nullptr;
        if (group.family() == AF_INET) {
            // ip_mreqn names the interface by index, where the older ip_mreq takes one of its
            // addresses, so an interface without an IPv4 address can be joined as well.
            ip_mreqn request {};
            request.imr_multiaddr = group.v4().sin_addr;
            request.imr_ifindex = static_cast<int>(index);
            option = "IP_ADD_MEMBERSHIP";
            result = ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
        } else {
            ipv6_mreq request {};
            request.ipv6mr_multiaddr = group.v6().sin6_addr;
            // The index comes from the loop; an interface written after '%' in the group's address
            // has no influence here.
            request.ipv6mr_interface = index;
            option = "IPV6_JOIN_GROUP";
            result = ::setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request);
        }
        // EADDRINUSE means the socket is a member already, for instance because the same --group
        // was given twice, and counts as joined. Any other error ends the program, since a
        // listener that lacks an interface would miss datagrams silently.
        if (result != 0 && errno != EADDRINUSE)
            fail(std::string(option) + " on " + i->ifa_name + ": " + std::strerror(errno));
        ++joined;
    }
    ::freeifaddrs(interfaces);
    if (joined == 0)
        fail("no interface that is up takes multicast");
}

// recv() that also tells the sender, the TTL the datagram came with, when IP_RECVTTL is on, and
// its destination, when IP_PKTINFO is.
ssize_t receiveDatagram(
    int fd, std::vector<char> &buffer, int *ttl, sockaddr_storage *from, in_pktinfo *destination)
{
    iovec data { buffer.data(), buffer.size() };
    // Has room for both control messages at once; with less, the system would cut off what does
    // not fit. The alignment is needed because the CMSG macros read cmsghdr structures straight
    // from this array.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(in_pktinfo))] {};
    msghdr message {};
    message.msg_name = from;
    message.msg_namelen = sizeof *from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(fd, &message, 0);
    // After a failed recvmsg() the control data means nothing, so the loop is skipped. ttl and
    // destination are written only when their message is present, so the caller must preset them.
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); size >= 0 && c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
            std::memcpy(ttl, CMSG_DATA(c), sizeof *ttl);
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
            std::memcpy(destination, CMSG_DATA(c), sizeof *destination);
    }
    return size;
}

// Works in a fixed order: read all options, open and bind the socket, join the groups, switch on
// the extra information, print "ready", then print datagrams until the time or the count runs out.
int runListen(int argc, char **argv)
{
    if (argc < 3)
        usageError("listen needs PORT");
    const auto port = static_cast<uint16_t>(parseNumber(argv[2], 1, 65535, "PORT"));
    Endpoint local = parseAddress("0.0.0.0");
    long seconds = 30;
    // Negative means no limit; --count accepts only 1 and up, so no given value can be mistaken
    // for it.
    long count = -1;
    std::vector<Endpoint> groups;
    bool showTtl = false;
    bool showDestination = false;
    bool showFrom = false;
    Options options(argc, argv, 3);
    for (auto option = options.name(); !option.empty(); option = options.name()) {
        if (option == "--bind")
            local = parseAddress(options.value(option));
        else if (option == "--group")
            groups.push_back(parseAddress(options.value(option)));
        else if (option == "--show-ttl")
            showTtl = true;
        else if (option == "--show-destination")
            showDestination = true;
        else if (option == "--show-from")
            showFrom = true;
        else if (option == "--seconds")
            seconds = parseNumber(options.value(option), 0, maxSeconds, "--seconds");
        else if (option == "--count")
            count = parseNumber(options.value(option), 1, 1L << 30, "--count");
        else
            usageError("unknown option " + std::string(option));
    }

    // Has to wait until the options are read, because --bind replaces the whole address, and
    // parseAddress() leaves its port at 0.
    setPort(local, port);
    const int fd = ::socket(local.family(), SOCK_DGRAM, 0);
    if (fd < 0)
        fail(std::string("socket: ") + std::strerror(errno));
    const int off = 0;
    // Set explicitly so that :: takes IPv4 as well whatever the system's default is, and before
    // bind(), after which the option can no longer be changed.
    if (local.family() == AF_INET6
        && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
        fail(std::string("IPV6_V6ONLY: ") + std::strerror(errno));
    // A listener that falls behind on a loaded machine must not lose the marker that ends a
    // burst of large datagrams: a receive buffer of a few megabytes holds a whole mix. As root
    // the system's cap (net.core.rmem_max) does not apply.
    const int receiveBuffer = 8 * 1024 * 1024;
    // The forced variant needs privileges. Without them the plain option is tried, and its result
    // is ignored because a smaller buffer still works.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (::bind(fd, local.get(), local.length) != 0)
        fail(std::string("bind: ") + std::strerror(errno));
    for (const Endpoint &group : groups) {
        // Checked here and not while parsing, because --bind may come after --group on the command
        // line.
        if (group.family() != local.family())
            usageError("a group of the other family than the bound address");
        joinEverywhere(fd, group);
    }
    const int on = 1;
    if (showTtl && ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0)
        fail(std::string("IP_RECVTTL: ") + std::strerror(errno));
    if (showDestination && ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        fail(std::string("IP_PKTINFO: ") + std::strerror(errno));
    // Printed only after the bind and the joins, so whoever waits for this line can send at once,
    // to a group too. The flush matters because output into a pipe is otherwise held back in a
    // buffer.
    std::printf("ready\n");
    std::fflush(stdout);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<char> buffer(maxDatagram + 1);
    std::string line;
    for (long received = 0; count < 0 || received < count; ++received) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting { fd, POLLIN, 0 };
        // The wait is the time left, not the full duration, so steady traffic does not extend the
        // run. Even 86400 seconds are 86400000 milliseconds, which fits an int.
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            fail(std::string("poll: ") + std::strerror(errno));
        if (ready == 0)
            break;
        // -1 is what --show-ttl prints when no TTL came with the datagram.
        int ttl = -1;
        sockaddr_storage from {};
        in_pktinfo destination {};
        const auto size = receiveDatagram(fd, buffer, &ttl, &from, &destination);
        if (size < 0)
            fail(std::string("recv: ") + std::strerror(errno));
        static const char digits[] = "0123456789abcdef";
        // The space stays even when no digits follow, so an empty datagram with a TTL gives "rx
        // ttl 64", with two spaces, and the hex field keeps its place for a reader that splits at
        // spaces.
        line.assign("rx ");
        for (ssize_t i = 0; i < size; ++i) {
            // char may be signed; without the cast a byte from 0x80 up could give a negative index
            // into digits. The byte 0x4a becomes digits[4] and digits[10], "4a".
            const auto byte = static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]);
            line.push_back(digits[byte >> 4]);
            line.push_back(digits[byte & 15]);
        }
        if (showTtl)
            line += " ttl " + std::to_string(ttl);
        if (showFrom)
            line += " from " + endpointText(from);
        if (showDestination) {
            char to[INET_ADDRSTRLEN] = "";
            char receiving[INET_ADDRSTRLEN] = "";
            ::inet_ntop(AF_INET, &destination.ipi_addr, to, sizeof to);
            ::inet_ntop(AF_INET, &destination.ipi_spec_dst, receiving, sizeof receiving);
            line += std::string(" to ") + to + " local " + receiving;
        }
        line.push_back('\n');
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    ::close(fd);
    return 0;
}

} // namespace

// Hands the untouched arguments to the mode, whose result becomes the exit status. Help that was
// asked for goes to stdout with status 0, unlike the usage text after an error; the last call does
// not return.
int main(int argc, char **argv)
{
    if (argc < 2)
        usageError("no mode given");
    const std::string_view mode = argv[1];
    if (mode == "send")
        return runSend(argc, argv);
    if (mode == "mix")
        return runMix(argc, argv);
    if (mode == "listen")
        return runListen(argc, argv);
    if (mode == "--help" || mode == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    usageError("unknown mode \"" + std::string(mode) + "\"");
}
