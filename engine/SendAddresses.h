#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The send address setting as a list: the addresses separated by commas and/or blanks, in the
// order written, each a dotted address, a broadcast address, a multicast group or a host name.
// A text that names none (empty, or separators alone) is one empty address, which resolves to
// the limited broadcast address as an empty setting always has.
std::vector<std::string> splitSendAddresses(std::string_view text);

// Whether an IPv4 address (network byte order) is a multicast group: 224.0.0.0/4.
bool isMulticastGroup(std::uint32_t address);

// The multicast groups among the numeric addresses of a send address setting, in the order
// written, each once.
std::vector<std::uint32_t> multicastGroups(std::string_view sendAddressText);

// The hops a line to a group may cross, for the multicast_ttl setting: a whole number from 1 to
// 255, else the default.
inline constexpr int defaultMulticastTtl = 4;
int multicastTtlFrom(std::string_view text);
