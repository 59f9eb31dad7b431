#pragma once

#include <string>

// The three network settings, held as text exactly as read or typed; nothing checks their form.
// A default-constructed value holds the defaults.
struct NetworkSettings
{
    std::string sendAddress = "255.255.255.255"; // INI key send_ip_addr
    std::string receiveAddress = "0.0.0.0"; // INI key recv_ip_addr
    std::string port = "6540"; // INI key udp_port

    bool operator==(const NetworkSettings &) const = default;
};
