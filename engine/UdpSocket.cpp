#include "UdpSocket.h"

#include "AddressResolution.h"
#include "WinsockError.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

UdpSocket::~UdpSocket()
{
    close();
}

void UdpSocket::setLastErrorFrom(long result)
{
    lastError_ = result == -1 ? winsockErrorFromErrno(errno) : 0;
}

void UdpSocket::open()
{
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    setLastErrorFrom(fd_);
}

void UdpSocket::setBroadcast(bool enabled)
{
    const int value = enabled ? 1 : 0;
    setLastErrorFrom(::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value));
}

void UdpSocket::connectTo(std::string_view address, std::string_view port)
{
    const sockaddr_in sin = resolveSocketAddress(address, port);
    setLastErrorFrom(::connect(fd_, reinterpret_cast<const sockaddr *>(&sin), sizeof sin));
}

void UdpSocket::bindTo(std::string_view address, std::string_view port)
{
    const sockaddr_in sin = resolveSocketAddress(address, port);
    setLastErrorFrom(::bind(fd_, reinterpret_cast<const sockaddr *>(&sin), sizeof sin));

    sockaddr_in local {};
    socklen_t length = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length) == 0)
        localAddress_ = local;
}

void UdpSocket::send(std::string_view data)
{
    ssize_t result;
    do {
        result = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    } while (result == -1 && errno == EINTR);
    setLastErrorFrom(result);
}

int UdpSocket::receive(void *buffer, int length)
{
    const std::size_t offered = length > 0 ? static_cast<std::size_t>(length) : 0;
    sockaddr_in from {};
    socklen_t fromLength = sizeof from;
    ssize_t result;
    // A blocking Winsock receive is never cut short by a signal, so neither is this one.
    // MSG_TRUNC makes Linux return the datagram's real length, which tells an oversized one.
    do {
        result = ::recvfrom(
            fd_, buffer, offered, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &fromLength);
    } while (result == -1 && errno == EINTR);

    if (result == -1) {
        setLastErrorFrom(result);
        lastDatagramSize_ = 0;
        remoteAddress_ = sockaddr_in {};
        return -1;
    }
    lastDatagramSize_ = static_cast<std::size_t>(result);
    remoteAddress_ = from;
    if (result == 0) {
        lastError_ = Winsock::WSAENOTCONN;
        return 0;
    }
    if (lastDatagramSize_ > offered) {
        lastError_ = Winsock::WSAEMSGSIZE;
        return -1;
    }
    lastError_ = 0;
    return static_cast<int>(result);
}

void UdpSocket::discardPendingError()
{
    int pending = 0;
    socklen_t length = sizeof pending;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length);
}

void UdpSocket::wakeReceiver()
{
    // On Linux this wakes a blocked recv (which then returns 0) even on a socket that is not
    // bound yet, and every later recv returns at once; it fails with ENOTCONN all the same.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void UdpSocket::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
