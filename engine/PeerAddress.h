#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The address and port of a copy on the network, of either family, as a value of fixed size
// that can be kept beside every log line. An IPv4 address that came as an IPv4-mapped IPv6
// address is held as IPv4, so a sender shows the same whichever socket heard it.
struct PeerAddress
{
    enum class Family : std::uint8_t { None, V4, V6 };
    using Bytes = std::array<std::uint8_t, 16>;

    Family family = Family::None;
    // V4: the first four bytes, network byte order; V6: all sixteen.
    Bytes bytes {};
    std::uint32_t scopeId = 0; // V6: the interface index of a scoped address, else 0
    std::uint16_t port = 0; // host byte order; 0 when not known

    static PeerAddress v4(std::uint32_t networkOrderAddress, std::uint16_t port);
    static PeerAddress from(const sockaddr_in &address);
    static PeerAddress from(const sockaddr_in6 &address);
    // AF_INET or AF_INET6; any other family gives an address not known.
    static PeerAddress from(const sockaddr *address, socklen_t length);
    static PeerAddress from(const sockaddr_storage &address);
    // A numeric address text of either family ("10.0.0.7", "fd00::7", "fe80::1%eth0", with or
    // without brackets) with a port; Family::None for any other text.
    static PeerAddress parse(const std::string &host, std::uint16_t port);

    bool isKnown() const { return family != Family::None && port != 0; }
    bool isV4() const { return family == Family::V4; }
    bool isV6() const { return family == Family::V6; }
    // V6: a group (ff00::/8).
    bool isV6Group() const { return family == Family::V6 && bytes[0] == 0xff; }
    // V6: an address that means nothing without an interface, when none is given: a group, or
    // a link-local unicast address (fe80::/10) without its scope id.
    bool needsInterface() const;
    // V4: the address in network byte order; 0 for any other family.
    std::uint32_t v4Address() const;

    // "10.0.0.7", "fd00::7", "fe80::1%eth0" (the interface by name while it exists, else by
    // number); "" for an address not known.
    std::string hostText() const;
    // "10.0.0.7:6540", "[fd00::7]:6540", "[fe80::1%eth0]:6540".
    std::string text() const;

    // The socket address, with its length; false for an address not known.
    bool toSocketAddress(sockaddr_storage &address, socklen_t &length) const;

    bool operator==(const PeerAddress &) const = default;
};

struct PeerAddressHash
{
    std::size_t operator()(const PeerAddress &address) const noexcept;
};
