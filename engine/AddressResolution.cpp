/*
 * Turns the texts of ports and hosts into numbers and socket addresses, and finds the computer's
 * own name. Ports go through the services database and then the integer parser; addresses are
 * tried as numbers first and as host names after that. The database lookups share one retry loop
 * that enlarges their scratch buffer, and each copies what it needs out of that buffer before it
 * returns. Addresses stay in network byte order throughout, while ports are in host byte order
 * until a socket address is filled in.
 */
#include "AddressResolution.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

std::optional<std::int32_t> parseWholeInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // Setting bit 0x20 makes an ASCII capital small: 'X' (0x58) becomes 'x' (0x78). Digits have
    // the bit already.
    const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || lower(text[i]) == 'x')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && lower(text[i + 1]) == 'x') {
        hex = true;
        i += 2;
    }

    const std::string_view digits = text.substr(i);
    // Catches the empty text and also a lone sign or prefix, such as "-" or "$".
    if (digits.empty())
        return std::nullopt;

    if (hex) {
        // Leading zeros count towards the eight, so "$000000001" is refused. The limit also keeps
        // the sum below within 32 bits.
        if (digits.size() > 8)
            return std::nullopt;
        std::uint32_t value = 0;
        for (char c : digits) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (lower(c) >= 'a' && lower(c) <= 'f')
                digit = lower(c) - 'a' + 10;
            else
                return std::nullopt;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        // Eight hex digits fill all 32 bits: "$FFFFFFFF" is -1, as a signed 32-bit value.
        if (negative)
            value = 0u - value;
        // "$1F" gives 1, then 1 * 16 + 15 = 31. "-$1" wraps to 0xFFFFFFFF, which is -1.
        return static_cast<std::int32_t>(value);
    }

    // One more than the largest positive value, let through the loop because "-2147483648" is
    // valid; without the minus sign it is refused at the end.
    constexpr std::int64_t limit = std::int64_t { 1 } << 31;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > limit)
            return std::nullopt;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    if (value == limit)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::uint16_t portFromInteger(std::string_view text)
{
    // No range check: "70000" gives 70000 - 65536 = 4464, and "-1" gives 65535.
    const std::uint32_t value = static_cast<std::uint32_t>(parseWholeInteger(text).value_or(0));
    return static_cast<std::uint16_t>(value & 0xFFFFu);
}

namespace {

// The reentrant lookups want a scratch buffer and say ERANGE when it is too small.
template<typename Lookup> bool lookUpWithBuffer(Lookup lookup)
{
    // The buffer doubles from 1 KiB to at most 1 MiB. The callable may run several times and must
    // return the error number. True means only that no error came back; a name that was not found
    // can also end with 0, so callers judge by what they captured.
    std::vector<char> buffer(1024);
    for (;;) {
        const int rc = lookup(buffer.data(), buffer.size());
        if (rc != ERANGE)
            return rc == 0;
        if (buffer.size() >= (std::size_t { 1 } << 20))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

// The service lookup wants the protocol's name, so the number is translated first. No value when
// either of the two is unknown.
std::optional<std::uint16_t> servicePort(const std::string &name, int protocol)
{
    std::optional<std::uint16_t> port;
    lookUpWithBuffer([&](char *buffer, std::size_t size) {
        protoent protocolEntry {};
        protoent *foundProtocol = nullptr;
        int rc = getprotobynumber_r(protocol, &protocolEntry, buffer, size, &foundProtocol);
        if (rc != 0 || !foundProtocol)
            return rc;
        // The protocol name is copied out: the service lookup reuses the buffer.
        const std::string protocolName = foundProtocol->p_name;
        servent serviceEntry {};
        servent *foundService = nullptr;
        rc = getservbyname_r(
            name.c_str(), protocolName.c_str(), &serviceEntry, buffer, size, &foundService);
        // s_port is an int that holds the port in network byte order.
        if (rc == 0 && foundService)
            port = ntohs(static_cast<std::uint16_t>(foundService->s_port));
        return rc;
    });
    return port;
}

} // namespace

std::uint16_t resolvePort(std::string_view text, int protocol)
{
    // A text with a zero byte in it would be cut short by the C lookups and match another name,
    // so it is looked up nowhere.
    if (!text.empty() && text.find('\0') == std::string_view::npos) {
        if (const auto port = servicePort(std::string(text), protocol))
            return *port;
    }
    return portFromInteger(text);
}

std::optional<std::uint32_t> numericAddress(std::string_view text)
{
    // inet_addr cannot tell this address from its own failure value.
    if (text == "255.255.255.255")
        return 0xFFFFFFFFu;
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // inet_addr also takes shortened forms: "127.1" is 127.0.0.1. Its result is already in network
    // byte order.
    const in_addr_t address = inet_addr(std::string(text).c_str());
    if (address == INADDR_NONE)
        return std::nullopt;
    return address;
}

namespace {

struct HostEntry
{
    // An entry can have a name and still no IPv4 address; lookUpHostAddress() relies on telling
    // that from no entry at all.
    std::string officialName;
    std::optional<std::uint32_t> firstAddress; // network byte order
};

// The Winsock code for what gethostbyname_r left in its error number.
int winsockLookupCode(int hostError)
{
    switch (hostError) {
    case HOST_NOT_FOUND:
        return 11001;
    case TRY_AGAIN:
        return 11002;
    case NO_RECOVERY:
        return 11003;
    default:
        return 11004; // NO_DATA: the name is there, with no address
    }
}

// gethostbyname_r rather than getaddrinfo: getaddrinfo sorts the addresses by its own rules,
// while the first address of the host entry is the one the hosts file or the name server put
// first.
std::optional<HostEntry> lookUpHost(std::string_view hostName, int *hostErrorOut = nullptr)
{
    // These texts never reach the resolver and count as a name that does not exist.
    if (hostName.empty() || hostName.find('\0') != std::string_view::npos) {
        if (hostErrorOut)
            *hostErrorOut = HOST_NOT_FOUND;
        return std::nullopt;
    }
    const std::string name(hostName);
    std::optional<HostEntry> found;
    lookUpWithBuffer([&](char *buffer, std::size_t size) {
        hostent entry {};
        hostent *result = nullptr;
        int hostError = 0;
        const int rc = gethostbyname_r(name.c_str(), &entry, buffer, size, &result, &hostError);
        // Written on every attempt, so after a retry with a larger buffer the reason is that of
        // the last one.
        if (hostErrorOut)
            *hostErrorOut = result ? 0 : hostError;
        if (rc != 0 || !result)
            return rc;
        HostEntry host;
        if (result->h_name)
            host.officialName = result->h_name;
        if (result->h_addrtype == AF_INET && result->h_length == 4 && result->h_addr_list
            && result->h_addr_list[0]) {
            std::uint32_t address;
            // The list holds plain bytes with no promise of alignment for a 32-bit read, hence the
            // copy.
            std::memcpy(&address, result->h_addr_list[0], sizeof address);
            host.firstAddress = address;
        }
        found = std::move(host);
        return 0;
    });
    return found;
}

// The first IPv6 address of the host entry for a name, in the resolver's order.
std::optional<PeerAddress> firstIpv6Address(std::string_view hostName)
{
    if (hostName.empty() || hostName.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string name(hostName);
    std::optional<PeerAddress> found;
    lookUpWithBuffer([&](char *buffer, std::size_t size) {
        hostent entry {};
        hostent *result = nullptr;
        int hostError = 0;
        const int rc
            = gethostbyname2_r(name.c_str(), AF_INET6, &entry, buffer, size, &result, &hostError);
        if (rc != 0 || !result)
            return rc;
        if (result->h_addrtype == AF_INET6 && result->h_length == 16 && result->h_addr_list
            && result->h_addr_list[0]) {
            // The port stays 0 here; destinationAt() fills it in.
            sockaddr_in6 in6 {};
            in6.sin6_family = AF_INET6;
            std::memcpy(in6.sin6_addr.s6_addr, result->h_addr_list[0], 16);
            found = PeerAddress::from(in6);
        }
        return 0;
    });
    return found;
}

std::optional<std::string> canonicalName(std::string_view hostName)
{
    const auto entry = lookUpHost(hostName);
    if (!entry || entry->officialName.empty())
        return std::nullopt;
    return entry->officialName;
}

} // namespace

std::uint32_t resolveAddress(std::string_view text)
{
    // A numeric text is settled here, without waiting for a resolver.
    if (const auto address = numericAddress(text))
        return *address;
    const auto entry = lookUpHost(text);
    return entry && entry->firstAddress ? *entry->firstAddress : 0xFFFFFFFFu;
}

HostAddress lookUpHostAddress(std::string_view hostName)
{
    int hostError = 0;
    const auto entry = lookUpHost(hostName, &hostError);
    HostAddress answer;
    if (entry && entry->firstAddress) {
        answer.kind = HostAddress::Kind::Found;
        answer.address = *entry->firstAddress;
        return answer;
    }
    // lookUpHost() reported 0 because there was an entry. NO_DATA leads on to the IPv6 lookup and,
    // if that finds nothing, to code 11004.
    if (entry)
        hostError = NO_DATA; // an entry without an IPv4 address
    // After TRY_AGAIN or NO_RECOVERY the name may still have an IPv4 address, so IPv6 is not tried
    // and the answer is Failed.
    if (hostError == HOST_NOT_FOUND || hostError == NO_DATA) {
        if (const auto v6 = firstIpv6Address(hostName)) {
            answer.kind = HostAddress::Kind::Found;
            // address keeps its all-ones default here, so destination() gives the broadcast
            // address; destinationAt() is the one that picks v6.
            answer.v6 = *v6;
            return answer;
        }
    }
    answer.code = winsockLookupCode(hostError);
    answer.kind = hostError == TRY_AGAIN || hostError == NO_RECOVERY ? HostAddress::Kind::Failed
                                                                     : HostAddress::Kind::NotFound;
    return answer;
}

std::string officialHostName(std::string_view hostName)
{
    return canonicalName(hostName).value_or("127.0.0.1");
}

std::string systemHostName()
{
    char name[256] = {};
    // One byte is held back so that the text ends in a zero even if a long name is cut without
    // one.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "127.0.0.1";
    return name;
}

std::string localHostName()
{
    const std::string name = systemHostName();
    return canonicalName(name).value_or(name);
}

PeerAddress HostAddress::destinationAt(std::uint16_t port) const
{
    // A lookup without a result also takes the IPv4 branch, where destination() gives the
    // broadcast address.
    PeerAddress to = kind == Kind::Found && v6.isV6() ? v6 : PeerAddress::v4(destination(), 0);
    to.port = port;
    return to;
}

std::string formatSocketAddress(const sockaddr_storage &address)
{
    return PeerAddress::from(address).text();
}

std::string formatSocketAddress(const sockaddr_in &address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ':' + std::to_string(ntohs(address.sin_port));
}

sockaddr_in resolveSocketAddress(std::string_view address, std::string_view port, int protocol)
{
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    // Only the port needs htons; resolveAddress() already gives network byte order.
    sin.sin_port = htons(resolvePort(port, protocol));
    sin.sin_addr.s_addr = resolveAddress(address);
    return sin;
}
