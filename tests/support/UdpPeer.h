#pragma once

#include "BuildSpeed.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <string>

// A plain datagram socket bound to a loopback address ("127.0.0.1", or "::1" for IPv6) and a port
// of the system's choice (or the one given): the other end of the wire for tests and benchmarks,
// never an engine socket.
class UdpPeer
{
public:
    explicit UdpPeer(const char *address = "127.0.0.1", std::uint16_t port = 0);
    ~UdpPeer();

    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    // False when the socket could not be made or bound.
    bool isValid() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    // "a.b.c.d:port" or "[::1]:port", as the engine writes a sender's address.
    std::string address() const { return address_; }
    int descriptor() const { return fd_; }

    // Whether the whole payload went out as one datagram; the address of the peer's family.
    bool sendTo(std::uint16_t port, QByteArrayView payload, const char *address = "127.0.0.1");

    // Takes datagrams from that address and port only; one from anywhere else finds no socket
    // here and draws an ICMP "port unreachable", while the port stays taken.
    bool connectTo(std::uint16_t port, const char *address = "127.0.0.1");

    // The next datagram, whole, or nothing when none comes within timeoutMs.
    std::optional<QByteArray> receive(int timeoutMs = zindrel::test::defaultWaitMs);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::string address_;
};

// Whether a datagram socket of this network namespace, the test's own or another program's, is
// bound to the address and port: how a test sees that a program it started has come up.
bool udpBound(const char *address, std::uint16_t port);
