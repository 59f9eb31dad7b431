#pragma once

#include "LineSink.h"

#include <cstdint>

// Whether a received datagram was for this computer alone, from what the system told of its
// destination (UdpSocket::Datagram::destination and receivingAddress, network byte order): a
// datagram to one of this computer's own addresses, other than a loopback address, is a private
// line; one to a broadcast address, a group or loopback is shared, as is one whose destination
// was not told.
LineDelivery deliveryOf(std::uint32_t destination, std::uint32_t receivingAddress);
