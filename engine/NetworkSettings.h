#pragma once

#include <string>

// The network settings, held as text exactly as read or typed; nothing checks their form.
// A default-constructed value holds the defaults.
struct NetworkSettings
{
    // INI key send_ip_addr: one address, or several separated by commas and/or blanks, each a
    // dotted address, a broadcast address, a multicast group, an IPv6 address or group (with or
    // without brackets and its interface) or a host name.
    std::string sendAddress = "255.255.255.255";
    // INI key recv_ip_addr: 0.0.0.0 or :: receive on all addresses of both families.
    std::string receiveAddress = "0.0.0.0";
    std::string port = "6540"; // INI key udp_port
    // INI key text_encoding: the encoding this copy writes (UTF-8 or a legacy 8-bit code page by
    // its IANA name).
    std::string textEncoding = "UTF-8";
    // INI key multicast_ttl: the hops a line sent to a multicast group may cross, 1 to 255.
    std::string multicastTtl = "4";

    bool operator==(const NetworkSettings &) const = default;
};
