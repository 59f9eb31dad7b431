// Port and address texts through the numeric parts of the resolution rule (no name lookups):
// the whole-integer rule must agree with a reference written here from its description, the port
// must be the low 16 bits of that integer (0 when the text is none), every dotted address must
// come back as itself, and a socket address must be written as "a.b.c.d:port". The send-list
// reading of a text: only a text with two colons or more is ever taken for IPv6; an IPv6 address
// read from a text reads back from what it writes, with or without brackets; and every IPv6
// address, with a scope number or none, comes back as itself ("[address%zone]:port" beside a
// line).

#include "AddressResolution.h"
#include "SendAddresses.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

void check(bool ok, const char *what, std::string_view text)
{
    if (ok)
        return;
    std::fprintf(stderr, "resolve_fuzz: %s\n  text:", what);
    for (const char c : text)
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

int digitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

// A whole integer: leading spaces, one optional sign, then decimal digits within the signed
// 32-bit range, or one to eight hexadecimal digits after "$", "x" or "0x" (either case), and
// nothing after the digits.
std::optional<std::int32_t> referenceInteger(std::string_view p)
{
    std::size_t i = p.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return std::nullopt;
    int sign = 1;
    if (p[i] == '+' || p[i] == '-')
        sign = p[i++] == '-' ? -1 : 1;
    const std::string_view rest = p.substr(i);
    int base = 10;
    std::size_t skip = 0;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
        base = 16, skip = 1;
    else if (rest.starts_with("0x") || rest.starts_with("0X"))
        base = 16, skip = 2;
    const std::string_view digits = rest.substr(skip);
    if (digits.empty() || (base == 16 && digits.size() > 8))
        return std::nullopt;

    long long value = 0;
    for (const char c : digits) {
        const int d = digitValue(c, base);
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        if (base == 10 && value > 2147483648LL)
            return std::nullopt;
    }
    if (base == 16) // eight digits fill all 32 bits, sign bit included
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sign * value));
    value *= sign;
    if (value < -2147483648LL || value > 2147483647LL)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    const auto parsed = parseWholeInteger(text);
    const auto expected = referenceInteger(text);
    check(parsed == expected, "parseWholeInteger differs from the reference", text);
    const auto low16 = static_cast<std::uint16_t>(static_cast<std::uint32_t>(expected.value_or(0)));
    check(portFromInteger(text) == low16, "the port is not the integer's low 16 bits", text);

    const auto address = numericAddress(text);
    if (text == "255.255.255.255")
        check(address == 0xFFFFFFFFu, "255.255.255.255 is not all ones", text);
    else
        check(address != 0xFFFFFFFFu, "a failed conversion gave an address", text);

    // Every dotted address, the limited broadcast one and 0.0.0.0 included, comes back as itself.
    if (size >= 4) {
        in_addr in {};
        std::memcpy(&in.s_addr, data, 4);
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in, dotted, sizeof dotted);
        check(numericAddress(dotted) == in.s_addr, "a dotted address did not come back", dotted);

        // And a socket address is written as the dotted address, a colon and the decimal port.
        sockaddr_in socketAddress {};
        socketAddress.sin_family = AF_INET;
        socketAddress.sin_addr = in;
        const auto port = static_cast<std::uint16_t>(size >= 6 ? (data[4] << 8) | data[5] : 0);
        socketAddress.sin_port = htons(port);
        check(
            formatSocketAddress(socketAddress) == std::string(dotted) + ':' + std::to_string(port),
            "a socket address is not written as address:port", text);
    }
    const SendEntry entry = readSendEntry(text);
    if (std::count(text.begin(), text.end(), ':') < 2)
        check(entry.kind == (address ? SendEntry::Kind::V4 : SendEntry::Kind::Name),
            "a text with fewer than two colons was not read as before", text);
    if (entry.kind == SendEntry::Kind::V6) {
        check(entry.v6.isV6() && entry.v6.port == 0, "an IPv6 entry holds no IPv6 address", text);
        const std::string written = entry.v6.hostText();
        for (const std::string &again : { written, '[' + written + ']' }) {
            const SendEntry reread = readSendEntry(again);
            check(reread.kind == SendEntry::Kind::V6 && reread.v6 == entry.v6,
                "an IPv6 entry does not read back from what it writes", again);
        }
    }

    // Every IPv6 address, and the same with a scope number, comes back as itself.
    if (size >= 16) {
        in6_addr in6 {};
        std::memcpy(in6.s6_addr, data, 16);
        char written[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &in6, written, sizeof written);
        std::uint32_t scope = 0;
        if (size >= 20)
            std::memcpy(&scope, data + 16, sizeof scope);
        std::string host = written;
        if (scope != 0)
            host += '%' + std::to_string(scope);
        const SendEntry read = readSendEntry(host);
        if (IN6_IS_ADDR_V4MAPPED(&in6)) {
            std::uint32_t v4 = 0;
            std::memcpy(&v4, data + 12, sizeof v4);
            check(read.kind == SendEntry::Kind::V4 && read.v4 == v4,
                "a v4-mapped address is not read as its IPv4 address", host);
        } else {
            check(read.kind == SendEntry::Kind::V6
                    && std::memcmp(read.v6.bytes.data(), in6.s6_addr, 16) == 0
                    && read.v6.scopeId == scope,
                "an IPv6 address did not come back", host);
            char name[IF_NAMESIZE] = {};
            const std::string zone = scope == 0          ? std::string()
                : if_indextoname(scope, name) != nullptr ? '%' + std::string(name)
                                                         : '%' + std::to_string(scope);
            PeerAddress peer = read.v6;
            peer.port = 6540;
            check(peer.text() == '[' + std::string(written) + zone + "]:6540",
                "an IPv6 sender is not written as [address%zone]:port", host);
        }
    }
    return 0;
}
