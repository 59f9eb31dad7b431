/*
 * Turns socket addresses and numeric text into PeerAddress values and back again. The incoming
 * routes end in v4() or in the sockaddr_in6 overload, which folds IPv4-mapped addresses into V4,
 * so one peer has one form for comparing and hashing. Ports are swapped to host order on the way
 * in and back by toSocketAddress(), while address bytes stay in network order throughout. A value
 * that can't be read comes out as Family::None rather than as an error.
 */
#include "PeerAddress.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>
#include <string_view>

PeerAddress PeerAddress::v4(std::uint32_t networkOrderAddress, std::uint16_t port)
{
    PeerAddress address;
    address.family = Family::V4;
    // Copied as it lies in memory, so network order survives and inet_ntop can read the bytes
    // directly. The other twelve stay zero, which equality and the hash rely on, since both cover
    // all sixteen.
    std::memcpy(address.bytes.data(), &networkOrderAddress, sizeof networkOrderAddress);
    address.port = port;
    return address;
}

PeerAddress PeerAddress::from(const sockaddr_in &address)
{
    return v4(address.sin_addr.s_addr, ntohs(address.sin_port));
}

PeerAddress PeerAddress::from(const sockaddr_in6 &address)
{
    if (IN6_IS_ADDR_V4MAPPED(&address.sin6_addr)) {
        std::uint32_t v4Bytes = 0;
        std::memcpy(&v4Bytes, address.sin6_addr.s6_addr + 12, sizeof v4Bytes);
        return v4(v4Bytes, ntohs(address.sin6_port));
    }
    PeerAddress peer;
    peer.family = Family::V6;
    std::memcpy(peer.bytes.data(), address.sin6_addr.s6_addr, 16);
    peer.scopeId = address.sin6_scope_id;
    peer.port = ntohs(address.sin6_port);
    return peer;
}

PeerAddress PeerAddress::from(const sockaddr *address, socklen_t length)
{
    if (address == nullptr)
        return {};
    // The length is checked before the copy, so a truncated address is never read past its end; it
    // falls through to an unknown one.
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        sockaddr_in in4 {};
        std::memcpy(&in4, address, sizeof in4);
        return from(in4);
    }
    if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        sockaddr_in6 in6 {};
        std::memcpy(&in6, address, sizeof in6);
        return from(in6);
    }
    return {};
}

PeerAddress PeerAddress::from(const sockaddr_storage &address)
{
    return from(reinterpret_cast<const sockaddr *>(&address), sizeof address);
}

bool PeerAddress::needsInterface() const
{
    if (family != Family::V6 || scopeId != 0)
        return false;
    // The mask keeps the top two bits of the second byte, so fe80 to febf match: 0xbf & 0xc0 is
    // 0x80, while 0xc0 & 0xc0 is 0xc0 and fails.
    const bool linkLocal = bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
    return isV6Group() || linkLocal;
}

PeerAddress PeerAddress::parse(const std::string &host, std::uint16_t port)
{
    std::string_view text = host;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    in_addr v4Bytes {};
    const std::string plain(text);
    if (inet_pton(AF_INET, plain.c_str(), &v4Bytes) == 1)
        return v4(v4Bytes.s_addr, port);

    std::string address = plain;
    std::uint32_t scope = 0;
    if (const std::size_t percent = plain.find('%'); percent != std::string::npos) {
        address = plain.substr(0, percent);
        const std::string zone = plain.substr(percent + 1);
        if (zone.empty())
            return {};
        // An interface name is tried before a number, so an interface whose name is all digits
        // wins over the index.
        scope = if_nametoindex(zone.c_str());
        if (scope == 0) {
            // A zone by number.
            char *end = nullptr;
            const unsigned long number = std::strtoul(zone.c_str(), &end, 10);
            // Refuses text without digits, trailing characters ("3x" stops at the x) and 0, which
            // in scopeId means that no interface was given.
            if (end == zone.c_str() || *end != '\0' || number == 0 || number > 0xffffffffUL)
                return {};
            scope = static_cast<std::uint32_t>(number);
        }
    }
    in6_addr v6Bytes {};
    if (inet_pton(AF_INET6, address.c_str(), &v6Bytes) != 1)
        return {};
    sockaddr_in6 in6 {};
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = v6Bytes;
    in6.sin6_scope_id = scope;
    in6.sin6_port = htons(port);
    return from(in6);
}

std::uint32_t PeerAddress::v4Address() const
{
    std::uint32_t address = 0;
    if (family == Family::V4)
        std::memcpy(&address, bytes.data(), sizeof address);
    return address;
}

std::string PeerAddress::hostText() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (family == Family::V4) {
        inet_ntop(AF_INET, bytes.data(), text, sizeof text);
        return text;
    }
    if (family != Family::V6)
        return {};
    inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    std::string host = text;
    if (scopeId != 0) {
        char name[IF_NAMESIZE] = {};
        host += '%';
        // Looked up on each call, so the text can change when an interface goes away; the number
        // used instead is a form parse() also accepts.
        host += if_indextoname(scopeId, name) != nullptr ? std::string(name)
                                                         : std::to_string(scopeId);
    }
    return host;
}

std::string PeerAddress::text() const
{
    const std::string portText = std::to_string(port);
    // The brackets keep the port's colon apart from those of the address.
    if (family == Family::V6)
        return '[' + hostText() + "]:" + portText;
    return hostText() + ':' + portText;
}

bool PeerAddress::toSocketAddress(sockaddr_storage &address, socklen_t &length) const
{
    // Cleared first, so the bytes past the shorter structure are zero, and so is the whole address
    // when false is returned.
    address = {};
    if (family == Family::V4) {
        sockaddr_in in4 {};
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        in4.sin_addr.s_addr = v4Address();
        std::memcpy(&address, &in4, sizeof in4);
        length = sizeof in4;
        return true;
    }
    if (family == Family::V6) {
        sockaddr_in6 in6 {};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        std::memcpy(in6.sin6_addr.s6_addr, bytes.data(), 16);
        in6.sin6_scope_id = scopeId;
        std::memcpy(&address, &in6, sizeof in6);
        length = sizeof in6;
        return true;
    }
    length = 0;
    return false;
}

std::size_t PeerAddressHash::operator()(const PeerAddress &address) const noexcept
{
    // FNV-1a over the fields that tell two addresses apart.
    std::size_t hash = 1469598103934665603ULL;
    // Fields are fed in byte by byte rather than as raw struct memory, whose padding could differ
    // between equal addresses. A field added to PeerAddress joins the defaulted equality by
    // itself, but the hash only if added here.
    const auto add = [&hash](std::uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    };
    add(static_cast<std::uint8_t>(address.family));
    for (const std::uint8_t byte : address.bytes)
        add(byte);
    for (int shift = 0; shift < 32; shift += 8)
        add(static_cast<std::uint8_t>(address.scopeId >> shift));
    add(static_cast<std::uint8_t>(address.port));
    add(static_cast<std::uint8_t>(address.port >> 8));
    return hash;
}
