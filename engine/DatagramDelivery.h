#pragma once

#include "LineSink.h"

#include <netinet/in.h>

#include <cstdint>

// Whether a received datagram was for this computer alone, from what the system told of its
// destination (UdpSocket::Datagram::destination and receivingAddress, network byte order): a
// datagram to one of this computer's own addresses, other than a loopback address, is a private
// line; one to a broadcast address, a group or loopback is shared, as is one whose destination
// was not told.
LineDelivery deliveryOf(std::uint32_t destination, std::uint32_t receivingAddress);

// The same for an IPv6 datagram, from the address it was sent to: IPv6 has no broadcast, so a
// datagram to one of this computer's own addresses, other than the loopback address, is a
// private line, and one to a group is shared, as is one whose destination was not told.
LineDelivery deliveryOf(const in6_addr &destination);
