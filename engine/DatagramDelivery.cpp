#include "DatagramDelivery.h"

#include <arpa/inet.h>

LineDelivery deliveryOf(std::uint32_t destination, std::uint32_t receivingAddress)
{
    const std::uint32_t address = ntohl(destination);
    // Only this computer can send to 127.0.0.0/8, and every copy on it listening there hears it.
    const bool loopback = (address >> 24) == 127;
    const bool group = (address & 0xf0000000U) == 0xe0000000U;
    const bool limitedBroadcast = address == 0xffffffffU;
    if (address == 0 || loopback || group || limitedBroadcast)
        return LineDelivery::Shared;
    // A directed broadcast has no mark of its own in its address: the system tells it by the
    // address it came in for, which is this computer's own and not the broadcast address.
    return destination == receivingAddress ? LineDelivery::ToThisHost : LineDelivery::Shared;
}

LineDelivery deliveryOf(const in6_addr &destination)
{
    if (IN6_IS_ADDR_UNSPECIFIED(&destination) || IN6_IS_ADDR_LOOPBACK(&destination)
        || IN6_IS_ADDR_MULTICAST(&destination))
        return LineDelivery::Shared;
    if (IN6_IS_ADDR_V4MAPPED(&destination)) {
        // Never on a socket that takes IPv6 alone; read as IPv4 would be, it is shared unless it
        // is one address, which a mapped address cannot tell from a directed broadcast.
        return LineDelivery::Shared;
    }
    return LineDelivery::ToThisHost;
}
