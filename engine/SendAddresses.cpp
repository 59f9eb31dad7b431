/*
 * Breaks the send address setting into entries, sorts each into a kind without any name lookup,
 * and picks out the multicast groups of either family. Both group collectors start from
 * splitSendAddresses(); the IPv6 one then goes through readSendEntry(). IPv4 addresses stay in
 * network byte order throughout, and isMulticastGroup() swaps only its own copy.
 */
#include "SendAddresses.h"

#include "AddressResolution.h"

#include <arpa/inet.h>

#include <algorithm>

std::vector<std::string> splitSendAddresses(std::string_view text)
{
    const auto isSeparator = [](char c) { return c == ',' || c == ' ' || c == '\t'; };
    std::vector<std::string> addresses;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSeparator(text[i])) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < text.size() && !isSeparator(text[i]))
            ++i;
        addresses.emplace_back(text.substr(begin, i - begin));
    }
    if (addresses.empty())
        addresses.emplace_back();
    return addresses;
}

SendEntry readSendEntry(std::string_view text)
{
    SendEntry entry;
    if (const auto address = numericAddress(text)) {
        entry.kind = SendEntry::Kind::V4;
        entry.v4 = *address;
        return entry;
    }
    if (std::count(text.begin(), text.end(), ':') < 2)
        return entry;
    // Set before parsing, so each way out below that finds no address reports BadV6.
    entry.kind = SendEntry::Kind::BadV6;
    // parse() hands C strings to the system, which would stop at a NUL and ignore whatever follows
    // it.
    if (text.find('\0') != std::string_view::npos)
        return entry;
    const PeerAddress address = PeerAddress::parse(std::string(text), 0);
    if (address.isV6()) {
        entry.kind = SendEntry::Kind::V6;
        entry.v6 = address;
    } else if (address.isV4()) {
        // An IPv4-mapped IPv6 address: the IPv4 address it stands for.
        entry.kind = SendEntry::Kind::V4;
        entry.v4 = address.v4Address();
    }
    return entry;
}

bool isMulticastGroup(std::uint32_t address)
{
    return (ntohl(address) & 0xF0000000u) == 0xE0000000u;
}

std::vector<std::uint32_t> multicastGroups(std::string_view sendAddressText)
{
    std::vector<std::uint32_t> groups;
    for (const std::string &text : splitSendAddresses(sendAddressText)) {
        const auto address = numericAddress(text);
        if (address && isMulticastGroup(*address)
            && std::find(groups.begin(), groups.end(), *address) == groups.end())
            groups.push_back(*address);
    }
    return groups;
}

std::vector<PeerAddress::Bytes> ipv6MulticastGroups(std::string_view sendAddressText)
{
    std::vector<PeerAddress::Bytes> groups;
    for (const std::string &text : splitSendAddresses(sendAddressText)) {
        const SendEntry entry = readSendEntry(text);
        // Only the bytes are compared, so one group written with two different interfaces is
        // listed once.
        if (entry.kind == SendEntry::Kind::V6 && entry.v6.isV6Group()
            && std::find(groups.begin(), groups.end(), entry.v6.bytes) == groups.end())
            groups.push_back(entry.v6.bytes);
    }
    return groups;
}

int multicastTtlFrom(std::string_view text)
{
    std::size_t begin = text.find_first_not_of(' ');
    std::size_t end = text.find_last_not_of(' ');
    // Empty or all-blank text must leave here, as begin would be no valid position for substr.
    if (begin == std::string_view::npos)
        return defaultMulticastTtl;
    const auto value = parseWholeInteger(text.substr(begin, end - begin + 1));
    // Out-of-range values are not clamped: 0 and 256 both give the default of 4.
    return value && *value >= 1 && *value <= 255 ? *value : defaultMulticastTtl;
}
