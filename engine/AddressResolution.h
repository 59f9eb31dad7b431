#pragma once

#include "PeerAddress.h"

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

// The IPv4 address (network byte order) for a text: numericAddress, else the first address of
// the host entry that gethostbyname gives, in the resolver's order (the hosts file's, the name
// server's), not sorted, else all ones (the limited broadcast address).
std::uint32_t resolveAddress(std::string_view text);

// What a lookup of a host name found: its first IPv4 address (network byte order), else its
// first IPv6 address, or why there is none. A name server that did not answer, or failed, is told
// apart from a name that no record holds: the first leaves the question open, the second answers
// it.
struct HostAddress
{
    enum class Kind {
        Found,
        NotFound, // no such name, or no IPv4 address for it
        Failed, // the resolver could not tell (a silent or failing name server)
    };
    Kind kind = Kind::NotFound;
    std::uint32_t address = 0xFFFFFFFFu; // when found with an IPv4 address
    PeerAddress v6; // when found with IPv6 addresses alone: the first of them (port 0)
    int code = 0; // the Winsock code of a lookup that failed or found nothing (11001 to 11004)

    // Where a line goes: the address found, else the limited broadcast address.
    std::uint32_t destination() const { return kind == Kind::Found ? address : 0xFFFFFFFFu; }
    // The same as a socket address at port, the IPv6 address when the name has no other.
    PeerAddress destinationAt(std::uint16_t port) const;
};

// The first address of the host entry that gethostbyname gives for a name, as resolveAddress
// takes it, with the reason when there is none (destination() then gives the limited
// broadcast address, as resolveAddress does). Only a name that the resolver knows no IPv4
// address for is asked for its IPv6 ones, so every name with an IPv4 address goes where it
// always went. Does not read numeric addresses itself.
HostAddress lookUpHostAddress(std::string_view hostName);

// The official name of the host entry that gethostbyname gives for a host name; "127.0.0.1"
// when there is none.
std::string officialHostName(std::string_view hostName);

// The computer's own name as the system holds it (gethostname); "127.0.0.1" when it is empty or
// cannot be read. Asks no resolver, so it never blocks.
std::string systemHostName();

// The computer's own name as the resolver gives it: the official name for systemHostName(), or
// systemHostName() itself when the resolver knows none. Asked anew on every call; may block for
// as long as a silent name server takes to time out.
std::string localHostName();

// "a.b.c.d:port"
std::string formatSocketAddress(const sockaddr_in &address);
// "a.b.c.d:port" or "[address%interface]:port"
std::string formatSocketAddress(const sockaddr_storage &address);

// The IPv4 socket address for an address text and a port text: resolveAddress and resolvePort.
sockaddr_in resolveSocketAddress(
    std::string_view address, std::string_view port, int protocol = IPPROTO_UDP);
