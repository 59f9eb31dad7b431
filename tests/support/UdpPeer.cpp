/*
 * Gives tests a real datagram socket, and a look into the kernel's table of bound ones. Addresses
 * arrive as text and pass through PeerAddress, which fixes family and length. The constructor
 * binds and reads the port back, and the other methods work on that one descriptor.
 */
#include "UdpPeer.h"

#include "AddressResolution.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An IPv4 address, or an IPv6 one ("::1").
sockaddr_storage socketAddress(std::uint16_t port, const char *address, socklen_t &length)
{
    sockaddr_storage storage {};
    const PeerAddress peer = PeerAddress::parse(address, port);
    peer.toSocketAddress(storage, length);
    return storage;
}

} // namespace

UdpPeer::UdpPeer(const char *address, std::uint16_t port)
{
    socklen_t length = 0;
    sockaddr_storage at = socketAddress(port, address, length);
    fd_ = ::socket(at.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr *>(&at), length) != 0)
        return;
    // getsockname() reads the length as the room available, so it is reset from the bound
    // address's size to the whole storage.
    length = sizeof at;
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&at), &length) != 0)
        return;
    port_ = PeerAddress::from(at).port;
    address_ = formatSocketAddress(at);
}

UdpPeer::~UdpPeer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool UdpPeer::sendTo(std::uint16_t port, QByteArrayView payload, const char *address)
{
    socklen_t length = 0;
    const sockaddr_storage to = socketAddress(port, address, length);
    const ssize_t sent = ::sendto(fd_, payload.data(), static_cast<std::size_t>(payload.size()), 0,
        reinterpret_cast<const sockaddr *>(&to), length);
    // A failed send gives -1, which no size equals; an empty payload sends 0 bytes and succeeds.
    return sent == payload.size();
}

bool UdpPeer::connectTo(std::uint16_t port, const char *address)
{
    socklen_t length = 0;
    const sockaddr_storage to = socketAddress(port, address, length);
    return ::connect(fd_, reinterpret_cast<const sockaddr *>(&to), length) == 0;
}

std::optional<QByteArray> UdpPeer::receive(int timeoutMs)
{
    pollfd wait { fd_, POLLIN, 0 };
    // 0 is a timeout and -1 an error; both give nothing.
    if (::poll(&wait, 1, timeoutMs) != 1)
        return std::nullopt;
    // More than a UDP length field of 16 bits can state, so no datagram is cut.
    constexpr qsizetype largest = 65536;
    QByteArray datagram(largest, '\0');
    const ssize_t length = ::recv(fd_, datagram.data(), largest, 0);
    if (length < 0)
        return std::nullopt;
    // An empty datagram becomes an empty array, distinct from nothing.
    datagram.resize(length);
    return datagram;
}

bool udpBound(const char *address, std::uint16_t port)
{
    in_addr wanted {};
    ::inet_pton(AF_INET, address, &wanted);
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The kernel writes the address as the hexadecimal number its four bytes make in memory.
    const QByteArray local = QByteArray::number(wanted.s_addr, 16).rightJustified(8, '0').toUpper()
        + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    for (const QByteArray &line : table.readAll().split('\n')) {
        if (line.simplified().split(' ').value(1) == local)
            return true;
    }
    return false;
}
