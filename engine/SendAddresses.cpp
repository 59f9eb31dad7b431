/*
 * Setting text becomes values for sending: a list of addresses, the multicast groups among them,
 * and a hop count. The group search works on the pieces the splitter yields and passes over host
 * names without resolving them. No function here reports an error; unusable text leads to an empty
 * address, no group or the default.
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

int multicastTtlFrom(std::string_view text)
{
    std::size_t begin = text.find_first_not_of(' ');
    std::size_t end = text.find_last_not_of(' ');
    if (begin == std::string_view::npos)
        return defaultMulticastTtl;
    // Only spaces are trimmed: " 16 " has begin 1 and end 2, so two characters are parsed.
    const auto value = parseWholeInteger(text.substr(begin, end - begin + 1));
    return value && *value >= 1 && *value <= 255 ? *value : defaultMulticastTtl;
}
