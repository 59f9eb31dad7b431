#pragma once

#include "PeerAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <string_view>
#include <vector>

// An IPv4 or IPv6 datagram socket over the POSIX socket calls. Every operation leaves 0 or a
// Winsock error number in lastError() and never throws. The object owns its descriptor and closes
// it when destroyed.
class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();

    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    int lastError() const { return lastError_; }
    int descriptor() const { return fd_; }

    // A new descriptor of the family (AF_INET or AF_INET6), closing the one held before. Each
    // option below is set at the level of the socket's own family.
    void open(int family = AF_INET);
    int family() const { return family_; }
    void setBroadcast(bool enabled);
    // The hops a datagram to a multicast group may cross (IP_MULTICAST_TTL or
    // IPV6_MULTICAST_HOPS, 1 to 255).
    void setMulticastTtl(int hops);
    // Whether a datagram to a group comes back to this computer's own members of it.
    void setMulticastLoop(bool enabled);
    // IPv6: whether the socket takes IPv6 alone (IPV6_V6ONLY), leaving IPv4 to a socket of its
    // own at the same port.
    void setV6Only(bool enabled);
    void connectTo(std::string_view address, std::string_view port);
    void connectTo(const sockaddr_in &address);
    void connectTo(const PeerAddress &address);
    // IPv4: the address text resolved (resolveAddress); IPv6: a numeric IPv6 address text, with
    // or without brackets and zone. The locally bound address is read back afterwards
    // (localAddress()) without touching lastError().
    void bindTo(std::string_view address, std::string_view port);
    void send(std::string_view data);
    // One datagram to an address of the socket's family, without connecting. An IPv6 address
    // with a scope id leaves by that interface, a group beyond the link's scope included.
    void sendTo(const PeerAddress &to, std::string_view data);

    // One blocking receive of one datagram into buffer, at most length bytes. Returns the byte
    // count, or -1 with lastError() set: WSAEMSGSIZE when the datagram was longer than length
    // (the first length bytes are in the buffer), WSAENOTCONN when it was empty.
    int receive(void *buffer, int length);
    // What receiveMany() tells of each datagram it took.
    struct Datagram
    {
        std::size_t size = 0; // the datagram's real length, also when it was longer than offered
        int error = 0; // 0, WSAEMSGSIZE (longer than offered) or WSAENOTCONN (empty)
        sockaddr_storage sender {};
    };

    // Blocks until a datagram is there, then takes it and every datagram already queued behind
    // it, up to count, in arrival order: datagram i into buffers + i * stride, at most length
    // bytes of it. Returns how many it took, with what it knows of each in datagrams, or -1 with
    // lastError() set. One system call for the whole batch, however many wait.
    int receiveMany(char *buffers, std::size_t stride, int length, Datagram *datagrams, int count);

    // The receive buffer the socket asks the system for (SO_RCVBUF); the system may grant less
    // (net.core.rmem_max caps it) and reports twice the payload it grants, for its bookkeeping.
    void setReceiveBufferSize(int bytes);
    int receiveBufferSize() const;

    // The real length and the sender of the datagram that the last receive took.
    std::size_t lastDatagramSize() const { return lastDatagramSize_; }
    const sockaddr_in &remoteAddress() const { return remoteAddress_; }
    const sockaddr_storage &localAddress() const { return localAddress_; }

    // Makes a pending or later receive on this socket return at once. Safe to call from another
    // thread while receive() blocks; it does not change lastError().
    void wakeReceiver();

    void close();

private:
    void setLastErrorFrom(long result);

    int fd_ = -1;
    int family_ = AF_INET;
    int lastError_ = 0;
    // receiveMany()'s message headers, kept from one call to the next.
    std::vector<mmsghdr> messages_;
    std::vector<iovec> pieces_;
    std::vector<sockaddr_storage> senders_;
    std::size_t lastDatagramSize_ = 0;
    sockaddr_in remoteAddress_ {};
    sockaddr_storage localAddress_ {};
};
