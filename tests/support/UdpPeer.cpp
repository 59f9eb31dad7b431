#include "UdpPeer.h"

#include "AddressResolution.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in socketAddress(std::uint16_t port, const char *address)
{
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &sin.sin_addr);
    return sin;
}

} // namespace

UdpPeer::UdpPeer(const char *address, std::uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin = socketAddress(port, address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr *>(&sin), sizeof sin) != 0)
        return;
    socklen_t length = sizeof sin;
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&sin), &length) != 0)
        return;
    port_ = ntohs(sin.sin_port);
    address_ = formatSocketAddress(sin);
}

UdpPeer::~UdpPeer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool UdpPeer::sendTo(std::uint16_t port, QByteArrayView payload, const char *address)
{
    const sockaddr_in to = socketAddress(port, address);
    const ssize_t sent = ::sendto(fd_, payload.data(), static_cast<std::size_t>(payload.size()), 0,
        reinterpret_cast<const sockaddr *>(&to), sizeof to);
    return sent == payload.size();
}

bool UdpPeer::connectTo(std::uint16_t port, const char *address)
{
    const sockaddr_in to = socketAddress(port, address);
    return ::connect(fd_, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
}

std::optional<QByteArray> UdpPeer::receive(int timeoutMs)
{
    pollfd wait { fd_, POLLIN, 0 };
    if (::poll(&wait, 1, timeoutMs) != 1)
        return std::nullopt;
    constexpr qsizetype largest = 65536;
    QByteArray datagram(largest, '\0');
    const ssize_t length = ::recv(fd_, datagram.data(), largest, 0);
    if (length < 0)
        return std::nullopt;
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
