#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the texts of the settings become an IPv4 socket address: a port text and an address text,
// each first as the system's services or hosts know it, then as a number.

// The whole-integer rule for a port text: optional leading blanks, one optional sign, then
// decimal digits within the signed 32-bit range, or up to eight hexadecimal digits after "$",
// "x" or "0x", and nothing after the digits. No value when the text is not such an integer.
std::optional<std::int32_t> parseWholeInteger(std::string_view text);

// The port (host byte order) for a text read as a whole integer: its low 16 bits, or 0.
std::uint16_t portFromInteger(std::string_view text);

// The port (host byte order) for a text: a service name that the system knows for the protocol
// (UDP unless told), else portFromInteger. Consults the system's services database only.
std::uint16_t resolvePort(std::string_view text, int protocol = IPPROTO_UDP);

// The IPv4 address (network byte order) for a text without any name lookup: all ones for exactly
// "255.255.255.255", else what inet_addr makes of it; no value when inet_addr fails. A text
// holding a zero byte is no address at all (here and in resolveAddress, resolvePort and
// officialHostName), rather than the part in front of the zero.
std::optional<std::uint32_t> numericAddress(std::string_view text);

// The IPv4 address (network byte order) for a text: numericAddress, else the first IPv4 address
// of a host-name lookup, else all ones (the limited broadcast address).
std::uint32_t resolveAddress(std::string_view text);

// The resolver's official name for a host name; "127.0.0.1" when it has none.
std::string officialHostName(std::string_view hostName);

// The computer's own name as the resolver gives it, asked anew on every call.
std::string localHostName();

// "a.b.c.d:port"
std::string formatSocketAddress(const sockaddr_in &address);

// The IPv4 socket address for an address text and a port text: resolveAddress and resolvePort.
sockaddr_in resolveSocketAddress(
    std::string_view address, std::string_view port, int protocol = IPPROTO_UDP);
