/*
 * Sends and receives UDP datagrams over Linux system calls while reporting failures as Winsock
 * numbers. open() fixes the descriptor and the address family, and the options, bindTo(),
 * connectTo() and the sends then act on both, so it comes first; before it the descriptor is -1
 * and system calls fail with WSAEBADF. Most results pass through setLastErrorFrom(), while the
 * receive calls also judge datagram lengths themselves. A receiver blocked in one thread is
 * released by wakeReceiver() from another, and close() gives the descriptor back.
 */
#include "UdpSocket.h"

#include "AddressResolution.h"
#include "WinsockError.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

UdpSocket::~UdpSocket()
{
    close();
}

// Reads errno, so it has to run straight after the system call, before anything else can overwrite
// it. Any result other than -1 counts as success and clears the previous error.
void UdpSocket::setLastErrorFrom(long result)
{
    lastError_ = result == -1 ? winsockErrorFromErrno(errno) : 0;
}

void UdpSocket::open(int family)
{
    close();
    family_ = family;
    // On failure socket() returns -1, the same value that marks a closed socket, so close() then
    // has nothing to release. family_ is already set by then and still steers bindTo().
    fd_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    setLastErrorFrom(fd_);
}

void UdpSocket::setBroadcast(bool enabled)
{
    const int value = enabled ? 1 : 0;
    setLastErrorFrom(::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value));
}

void UdpSocket::setMulticastTtl(int hops)
{
    const int value = hops;
    if (family_ == AF_INET6)
        setLastErrorFrom(
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &value, sizeof value));
    else
        setLastErrorFrom(::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value));
}

void UdpSocket::setMulticastLoop(bool enabled)
{
    // Both options take an int on Linux; IPV6_MULTICAST_LOOP takes nothing else.
    const int value = enabled ? 1 : 0;
    if (family_ == AF_INET6)
        setLastErrorFrom(
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &value, sizeof value));
    else
        setLastErrorFrom(::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &value, sizeof value));
}

// Linux accepts this option only while the socket is unbound, so call it between open() and
// bindTo().
void UdpSocket::setV6Only(bool enabled)
{
    const int value = enabled ? 1 : 0;
    setLastErrorFrom(::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value));
}

void UdpSocket::connectTo(std::string_view address, std::string_view port)
{
    connectTo(resolveSocketAddress(address, port));
}

void UdpSocket::connectTo(const sockaddr_in &address)
{
    setLastErrorFrom(::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address));
}

void UdpSocket::connectTo(const PeerAddress &address)
{
    sockaddr_storage to {};
    socklen_t length = 0;
    // An address that cannot be converted never reaches the system, so errno would say nothing
    // about it and the error is set directly.
    if (!address.toSocketAddress(to, length)) {
        lastError_ = Winsock::WSAEAFNOSUPPORT;
        return;
    }
    setLastErrorFrom(::connect(fd_, reinterpret_cast<const sockaddr *>(&to), length));
}

void UdpSocket::bindTo(std::string_view address, std::string_view port)
{
    if (family_ == AF_INET6 && fd_ < 0)
        return; // lastError() keeps why the socket could not be opened
    if (family_ == AF_INET6) {
        const PeerAddress local = PeerAddress::parse(std::string(address), resolvePort(port));
        sockaddr_storage at {};
        socklen_t length = 0;
        // Text that does not parse as IPv6 gives WSAEINVAL without a bind attempt.
        if (!local.isV6() || !local.toSocketAddress(at, length))
            lastError_ = Winsock::WSAEINVAL;
        else
            setLastErrorFrom(::bind(fd_, reinterpret_cast<const sockaddr *>(&at), length));
    } else {
        const sockaddr_in sin = resolveSocketAddress(address, port);
        setLastErrorFrom(::bind(fd_, reinterpret_cast<const sockaddr *>(&sin), sizeof sin));
    }

    // After a bind to port 0 this is where the port the system picked becomes known. If the query
    // fails, localAddress_ keeps its former value.
    sockaddr_storage local {};
    socklen_t length = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length) == 0)
        localAddress_ = local;
}

void UdpSocket::send(std::string_view data)
{
    ssize_t result;
    do {
        // MSG_NOSIGNAL makes a broken socket come back as EPIPE, reported as 10058, instead of
        // raising SIGPIPE.
        result = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    } while (result == -1 && errno == EINTR);
    setLastErrorFrom(result);
}

void UdpSocket::sendTo(const PeerAddress &to, std::string_view data)
{
    sockaddr_storage address {};
    socklen_t length = 0;
    if (!to.toSocketAddress(address, length)) {
        lastError_ = Winsock::WSAEAFNOSUPPORT;
        return;
    }
    // iovec serves reading and writing alike and so has no const pointer; sendmsg() only reads
    // through it.
    iovec piece { const_cast<char *>(data.data()), data.size() };
    msghdr message {};
    message.msg_name = &address;
    message.msg_namelen = length;
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    // The scope id picks the interface of a link-scope address alone; the packet's own
    // interface picks it for every group.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in6_pktinfo))> control {};
    if (to.isV6() && to.scopeId != 0) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        // CMSG_FIRSTHDR looks at msg_control and msg_controllen, so both must be set first. On
        // 64-bit Linux the 20-byte in6_pktinfo gives a cmsg_len of 36 (16 for the header) within a
        // buffer of 40, the rest being padding.
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IPV6;
        header->cmsg_type = IPV6_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
        // The zeroed source address in info leaves that choice to the system; only the interface
        // is forced.
        in6_pktinfo info {};
        info.ipi6_ifindex = to.scopeId;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    ssize_t result;
    do {
        result = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    } while (result == -1 && errno == EINTR);
    setLastErrorFrom(result);
}

int UdpSocket::receive(void *buffer, int length)
{
    // A negative length becomes 0 here; cast directly, it would turn into a huge size.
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
    // Size and sender are stored before the checks below, so they stay available for an oversized
    // datagram: 600 bytes offered 512 returns -1 with lastDatagramSize() at 600.
    lastDatagramSize_ = static_cast<std::size_t>(result);
    remoteAddress_ = from;
    // Zero comes from an empty datagram and also from the shutdown in wakeReceiver(); both return
    // 0 with WSAENOTCONN.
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

int UdpSocket::receiveMany(
    char *buffers, std::size_t stride, int length, Datagram *datagrams, int count)
{
    const std::size_t offered = length > 0 ? static_cast<std::size_t>(length) : 0;
    const auto n = static_cast<std::size_t>(count > 0 ? count : 0);
    // The headers hold pointers into pieces_, senders_ and the caller's buffers, so they are
    // rebuilt when the count, buffer, length or stride changes. Comparing the first two pieces is
    // enough: with a stride of 2048 they start at 0 and 2048, and the others follow the same step.
    // With one piece the stride has no effect.
    if (messages_.size() != n || pieces_.empty() || pieces_[0].iov_base != buffers
        || pieces_[0].iov_len != offered || (n > 1 && pieces_[1].iov_base != buffers + stride)) {
        messages_.assign(n, mmsghdr {});
        pieces_.resize(n);
        senders_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            pieces_[i] = { buffers + i * stride, offered };
            messages_[i].msg_hdr.msg_iov = &pieces_[i];
            messages_[i].msg_hdr.msg_iovlen = 1;
            messages_[i].msg_hdr.msg_name = &senders_[i];
        }
    }
    // The system writes the sender's address length back into each header it fills.
    for (std::size_t i = 0; i < n; ++i)
        messages_[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    int result;
    // MSG_WAITFORONE: wait for the first datagram only, then take what is queued without waiting.
    // As with receive(), a signal never cuts the wait short, and MSG_TRUNC gives each datagram's
    // real length.
    do {
        result = ::recvmmsg(fd_, messages_.data(), static_cast<unsigned int>(n),
            MSG_TRUNC | MSG_WAITFORONE, nullptr);
    } while (result == -1 && errno == EINTR);
    if (result == -1) {
        setLastErrorFrom(result);
        return -1;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(result); ++i) {
        Datagram &datagram = datagrams[i];
        datagram.size = messages_[i].msg_len;
        // Copied out because the next call overwrites senders_.
        datagram.sender = senders_[i];
        // A bad datagram marks its own entry and does not fail the batch: with 1500 offered, sizes
        // 0, 1500 and 1501 give WSAENOTCONN, 0 and WSAEMSGSIZE, while lastError() stays 0.
        datagram.error = datagram.size == 0 ? Winsock::WSAENOTCONN
            : datagram.size > offered       ? Winsock::WSAEMSGSIZE
                                            : 0;
    }
    lastError_ = 0;
    return result;
}

void UdpSocket::setReceiveBufferSize(int bytes)
{
    setLastErrorFrom(::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes));
}

// A failed query gives 0 and leaves lastError() alone.
int UdpSocket::receiveBufferSize() const
{
    int bytes = 0;
    socklen_t length = sizeof bytes;
    return ::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, &length) == 0 ? bytes : 0;
}

// Shuts down rather than closes, so the descriptor number stays taken while another thread is
// still using it. Call close() or open() only after that thread has returned, since both change
// fd_ without a lock.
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
        // Makes a second close() harmless; the system may already have given the old number to
        // another file.
        fd_ = -1;
    }
}
