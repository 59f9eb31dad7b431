#pragma once

#include "PeerAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The send address setting as a list: the addresses separated by commas and/or blanks, in the
// order written, each a dotted address, a broadcast address, a multicast group, an IPv6 address
// or group, or a host name.
// A text that names none (empty, or separators alone) is one empty address, which resolves to
// the limited broadcast address as an empty setting always has.
std::vector<std::string> splitSendAddresses(std::string_view text);

// What an address of the list is before any name lookup.
struct SendEntry
{
    enum class Kind {
        V4, // a dotted address, a broadcast address or a group, as numericAddress reads it
        V6, // an IPv6 address or group, with or without brackets and a zone
        Name, // looked up
        BadV6, // written as an IPv6 address (two colons or more) but none: an unknown
               // interface, a port after the brackets, a typing error
    };
    Kind kind = Kind::Name;
    std::uint32_t v4 = 0; // V4: network byte order
    PeerAddress v6; // V6: port 0; scopeId 0 when no interface was named
};
// A host name never holds a colon, and an IPv4 address with a port ("10.0.0.7:6540") holds one,
// which leaves it the name it always was; an IPv6 address holds two at the least.
SendEntry readSendEntry(std::string_view text);

// The Winsock code for an entry that is written as an IPv6 address but is none: the host is
// not found, as no lookup could find one under that text.
inline constexpr int badIpv6EntryCode = 11001;

// Whether an IPv4 address (network byte order) is a multicast group: 224.0.0.0/4.
bool isMulticastGroup(std::uint32_t address);

// The multicast groups among the numeric addresses of a send address setting, in the order
// written, each once.
std::vector<std::uint32_t> multicastGroups(std::string_view sendAddressText);
// The same for the IPv6 groups (their interfaces left out).
std::vector<PeerAddress::Bytes> ipv6MulticastGroups(std::string_view sendAddressText);

// The hops a line to a group may cross, for the multicast_ttl setting: a whole number from 1 to
// 255, else the default.
inline constexpr int defaultMulticastTtl = 4;
int multicastTtlFrom(std::string_view text);
