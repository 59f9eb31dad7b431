/*
 * Turns the errno results of POSIX socket calls into Winsock error numbers, reads address and port
 * texts, and wraps one IPv4 descriptor in a class. Texts pass through ResolvePort and
 * ResolveAddress into a sockaddr_in that Connect and Bind hand to the kernel; a text that cannot
 * be used becomes port 0 or the limited broadcast address, not an error. The outcome of a system
 * call goes from errno through winsockErrorFromErrno into LastError, and GetErrorDesc puts such a
 * number into words. CreateSocket has to come before the other socket operations, and SendString
 * sends to the peer that Connect set.
 */
#include "BlockSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

int winsockErrorFromErrno(int errnum)
{
    switch (errnum) {
    case 0:
        return -1;
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
    case EPERM: // what Linux gives when a packet filter refuses a datagram
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
    // On Linux EAGAIN and EWOULDBLOCK are one number, and two case labels with the same value do
    // not compile, hence the guard around the second label.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return 10035;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    // ENOTSUP equals EOPNOTSUPP on Linux, so its label needs the same kind of guard.
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
    case ENOMEM: // Winsock reports an exhausted kernel as a lack of buffer space
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
    case EPIPE:
        return 10058;
    case ETOOMANYREFS:
        return 10059;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case ELOOP:
        return 10062;
    case ENAMETOOLONG:
        return 10063;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    case ENOTEMPTY:
        return 10066;
    case EUSERS:
        return 10068;
    case EDQUOT:
        return 10069;
    case ESTALE:
        return 10070;
    case EREMOTE:
        return 10071;
    default:
        return errnum;
    }
}

// Reads the text from left to right with one index: blanks, sign, hexadecimal prefix, then the
// rest as digits. For example " -0x10" skips one blank, notes the sign, drops "0x" and gives -16.
// Blanks after the sign or after the digits make the text invalid, because they reach the digit
// loops.
std::optional<std::int32_t> parseWholeInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // Setting bit 0x20 turns an ASCII capital into its small letter ('X' 0x58 becomes 'x' 0x78),
    // without depending on the locale.
    const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || lower(text[i]) == 'x')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && lower(text[i + 1]) == 'x') {
        hex = true;
        i += 2;
    }

    // The index is at most the text's size here, so substr cannot throw. Texts such as "-", "$" or
    // "0x" leave nothing and are refused.
    const std::string_view digits = text.substr(i);
    if (digits.empty())
        return std::nullopt;

    if (hex) {
        // Eight digits are the most that 32 bits hold, so the sum below cannot overflow. Leading
        // zeros count too: "$000000001" has nine digits and is refused.
        if (digits.size() > 8)
            return std::nullopt;
        std::uint32_t value = 0;
        for (char c : digits) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (lower(c) >= 'a' && lower(c) <= 'f')
                digit = lower(c) - 'a' + 10;
            else
                return std::nullopt;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        // Eight hex digits fill all 32 bits: "$FFFFFFFF" is -1, as a signed 32-bit value.
        if (negative)
            value = 0u - value;
        // A minus sign has already negated the value modulo 2^32, so "-$FFFFFFFF" comes out as 1.
        return static_cast<std::int32_t>(value);
    }

    // The limit is 2147483648, one more than the largest positive result, because "-2147483648" is
    // valid. Testing it after each digit also stops a long text before the 64-bit value could
    // overflow.
    constexpr std::int64_t limit = std::int64_t { 1 } << 31;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    // Without a minus sign 2147483648 does not fit: "2147483647" passes, "2147483648" has no
    // value.
    if (value == limit)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The number is cut to 16 bits, not refused: "70000" gives 70000 - 65536 = 4464 and "-1" gives
// 65535. A text that is no integer gives 0.
std::uint16_t portFromInteger(std::string_view text)
{
    const std::uint32_t value = static_cast<std::uint32_t>(parseWholeInteger(text).value_or(0));
    return static_cast<std::uint16_t>(value & 0xFFFFu);
}

namespace {

// The reentrant lookups want a scratch buffer and say ERANGE when it is too small.
template<typename Lookup> bool lookUpWithBuffer(Lookup lookup)
{
    // Starts at 1 KiB and doubles after each ERANGE, up to 1 MiB, where it gives up. The lookup
    // may therefore run several times and has to start afresh on each call.
    std::vector<char> buffer(1024);
    for (;;) {
        const int rc = lookup(buffer.data(), buffer.size());
        // True means that the call went through, not that an entry was found: the lookups return 0
        // with a null result when there is no match, so the caller has to check the result
        // pointer.
        if (rc != ERANGE)
            return rc == 0;
        if (buffer.size() >= (std::size_t { 1 } << 20))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

// The services database is keyed by protocol name, so the protocol number is turned into its name
// first. Both steps share one buffer, and an ERANGE from either repeats both with a larger one.
// The port stays empty when either entry is missing or a lookup fails.
std::optional<std::uint16_t> servicePort(const std::string &name, int protocol)
{
    std::optional<std::uint16_t> port;
    lookUpWithBuffer([&](char *buffer, std::size_t size) {
        protoent protocolEntry {};
        protoent *foundProtocol = nullptr;
        int rc = getprotobynumber_r(protocol, &protocolEntry, buffer, size, &foundProtocol);
        if (rc != 0 || !foundProtocol)
            return rc;
        // The protocol name is copied out: the service lookup reuses the buffer.
        const std::string protocolName = foundProtocol->p_name;
        servent serviceEntry {};
        servent *foundService = nullptr;
        rc = getservbyname_r(
            name.c_str(), protocolName.c_str(), &serviceEntry, buffer, size, &foundService);
        // s_port holds the port in network byte order, while the callers expect host order.
        if (rc == 0 && foundService)
            port = ntohs(static_cast<std::uint16_t>(foundService->s_port));
        return rc;
    });
    return port;
}

} // namespace

// The service name is tried first, the number second. A text that is neither, or one with a zero
// byte, ends as port 0, since parseWholeInteger refuses it.
std::uint16_t ResolvePort(std::string_view text, int protocol)
{
    // A text with a zero byte in it would be cut short by the C lookups and match another name,
    // so it is looked up nowhere.
    if (!text.empty() && text.find('\0') == std::string_view::npos) {
        if (const auto port = servicePort(std::string(text), protocol))
            return *port;
    }
    return portFromInteger(text);
}

std::optional<std::uint32_t> numericAddress(std::string_view text)
{
    // inet_addr cannot tell this address from its own failure value.
    if (text == "255.255.255.255")
        return 0xFFFFFFFFu;
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // inet_addr also takes the shorter classic forms: "127.1" becomes 127.0.0.1. The result is
    // already in network byte order.
    const in_addr_t address = inet_addr(std::string(text).c_str());
    if (address == INADDR_NONE)
        return std::nullopt;
    return address;
}

// A numeric text returns before the resolver is asked; any other text may block the calling thread
// while the lookup runs.
std::uint32_t ResolveAddress(std::string_view text)
{
    if (const auto address = numericAddress(text))
        return *address;
    if (text.find('\0') != std::string_view::npos)
        return 0xFFFFFFFFu;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    std::uint32_t address = 0xFFFFFFFFu;
    if (getaddrinfo(std::string(text).c_str(), nullptr, &hints, &result) == 0) {
        for (const addrinfo *entry = result; entry; entry = entry->ai_next) {
            if (entry->ai_family == AF_INET && entry->ai_addr) {
                sockaddr_in found;
                // Copying the bytes avoids reading the generic sockaddr through a pointer of
                // another type.
                std::memcpy(&found, entry->ai_addr, sizeof found);
                address = found.sin_addr.s_addr;
                break;
            }
        }
        // The list belongs to this function after a successful call, and the address has been
        // copied out by now.
        freeaddrinfo(result);
    }
    return address;
}

std::string officialHostName(std::string_view hostName)
{
    std::string official;
    const std::string name(hostName);
    if (!name.empty() && name.find('\0') == std::string::npos) {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        // Asks for the canonical name, which getaddrinfo puts in the first entry of the list; that
        // is why no loop is needed below.
        hints.ai_flags = AI_CANONNAME;
        addrinfo *result = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &result) == 0) {
            if (result && result->ai_canonname)
                official = result->ai_canonname;
            // The name lies in memory that this call releases, so it has to be copied into the
            // string beforehand.
            freeaddrinfo(result);
        }
    }
    return official.empty() ? std::string("127.0.0.1") : official;
}

std::string formatSocketAddress(const sockaddr_in &address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ':' + std::to_string(ntohs(address.sin_port));
}

namespace {

sockaddr_in resolveSocketAddress(std::string_view address, std::string_view port, int protocol)
{
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(ResolvePort(port, protocol));
    sin.sin_addr.s_addr = ResolveAddress(address);
    return sin;
}

} // namespace

// Opens nothing: the descriptor stays -1 until CreateSocket. The protocol serves twice, for the
// socket itself and for looking up service names in Connect and Bind.
TBlockSocket::TBlockSocket(int type, int protocol)
    : type_(type)
    , protocol_(protocol)
{
}

TBlockSocket::~TBlockSocket()
{
    CloseSocket();
}

// Has to run directly after the system call it judges, before another call can change errno. Any
// result other than -1 counts as success and clears LastError.
void TBlockSocket::setLastErrorFrom(long result)
{
    LastError = result == -1 ? winsockErrorFromErrno(errno) : 0;
}

// Closes an earlier descriptor first, so calling it again replaces the socket without leaking one.
// When the system refuses, the descriptor is -1 and LastError holds the reason.
void TBlockSocket::CreateSocket()
{
    CloseSocket();
    // SOCK_CLOEXEC keeps a program started through exec from inheriting the descriptor.
    fd_ = ::socket(AF_INET, type_ | SOCK_CLOEXEC, protocol_);
    setLastErrorFrom(fd_);
}

// Without this option Linux refuses a broadcast destination with EACCES (10013), and
// ResolveAddress gives the broadcast address for names it cannot resolve.
void TBlockSocket::EnableBroadcast(bool enable)
{
    const int value = enable ? 1 : 0;
    setLastErrorFrom(::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value));
}

// Resolving may block before the socket is touched. On a datagram socket the connect sends
// nothing; it fixes the peer for SendString and limits receiving to datagrams from that peer.
void TBlockSocket::Connect(std::string_view address, std::string_view port)
{
    const sockaddr_in sin = resolveSocketAddress(address, port, protocol_);
    setLastErrorFrom(::connect(fd_, reinterpret_cast<const sockaddr *>(&sin), sizeof sin));
}

void TBlockSocket::Bind(std::string_view address, std::string_view port)
{
    const sockaddr_in sin = resolveSocketAddress(address, port, protocol_);
    setLastErrorFrom(::bind(fd_, reinterpret_cast<const sockaddr *>(&sin), sizeof sin));

    // Reading the address back shows the port that the kernel picked when port 0 was asked for. It
    // comes after LastError is set, so the bind's own result stands.
    sockaddr_in local {};
    socklen_t length = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length) == 0)
        localSin_ = local;
}

// Needs a peer set by Connect, since send carries no address. MSG_NOSIGNAL turns a broken
// connection into an EPIPE error (10058) where SIGPIPE could end the program, and a send
// interrupted by a signal is tried again.
void TBlockSocket::SendString(std::string_view data)
{
    ssize_t result;
    do {
        result = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    } while (result == -1 && errno == EINTR);
    setLastErrorFrom(result);
}

int TBlockSocket::RecvBuffer(void *buffer, int length)
{
    // A negative length counts as 0; cast directly, it would become a huge size and let the kernel
    // write past the buffer.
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

    // The size and sender are cleared, so they cannot be taken for those of an earlier datagram.
    if (result == -1) {
        setLastErrorFrom(result);
        lastDatagramSize_ = 0;
        remoteSin_ = sockaddr_in {};
        return -1;
    }
    lastDatagramSize_ = static_cast<std::size_t>(result);
    remoteSin_ = from;
    // Both an empty datagram and a receive ended by WakeReceiver arrive here as 0.
    if (result == 0) {
        LastError = Winsock::WSAENOTCONN;
        return 0;
    }
    // With length 512 and a datagram of 700 bytes, result is 700: the buffer holds the first 512,
    // LastDatagramSize gives 700, and the call returns -1.
    if (lastDatagramSize_ > offered) {
        LastError = Winsock::WSAEMSGSIZE;
        return -1;
    }
    LastError = 0;
    return static_cast<int>(result);
}

void TBlockSocket::DiscardPendingError()
{
    // Reading SO_ERROR also clears it in the kernel, so the value is fetched and then ignored.
    // LastError stays as it was.
    int pending = 0;
    socklen_t length = sizeof pending;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length);
}

// The descriptor stays open and keeps its number, so a thread still inside RecvBuffer goes on
// using the right socket until it returns.
void TBlockSocket::WakeReceiver()
{
    // On Linux this wakes a blocked recv (which then returns 0) even on a socket that is not
    // bound yet, and every later recv returns at once; it fails with ENOTCONN all the same.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void TBlockSocket::CloseSocket()
{
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second call do nothing; otherwise it could close a number that the system has
        // since given to another file.
        fd_ = -1;
    }
}

std::string TBlockSocket::LocalName()
{
    // The array is zeroed and its last byte is not offered to gethostname, so the name ends in a
    // zero even if it fills the rest.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "127.0.0.1";
    return officialHostName(name);
}

// Knows more numbers than winsockErrorFromErrno produces, among them 10067, 10093 and the lookup
// codes 11001 to 11004. For instance, ECONNREFUSED becomes 10061 there and "Connection refused"
// here.
std::string TBlockSocket::GetErrorDesc(int errorCode)
{
    switch (errorCode) {
    case 0:
        return "OK";
    case 10004:
        return "Interrupted system call";
    case 10009:
        return "Bad file number";
    case 10013:
        return "Permission denied";
    case 10014:
        return "Bad address";
    case 10022:
        return "Invalid argument";
    case 10024:
        return "Too many open files";
    case 10035:
        return "Operation would block";
    case 10036:
        return "Operation now in progress";
    case 10037:
        return "Operation already in progress";
    case 10038:
        return "Socket operation on nonsocket";
    case 10039:
        return "Destination address required";
    case 10040:
        return "Message too long";
    case 10041:
        return "Protocol wrong type for Socket";
    case 10042:
        return "Protocol not available";
    case 10043:
        return "Protocol not supported";
    case 10044:
        return "Socket not supported";
    case 10045:
        return "Operation not supported on Socket";
    case 10046:
        return "Protocol family not supported";
    case 10047:
        return "Address family not supported";
    case 10048:
        return "Address already in use";
    case 10049:
        return "Can't assign requested address";
    case 10050:
        return "Network is down";
    case 10051:
        return "Network is unreachable";
    case 10052:
        return "Network dropped connection on reset";
    case 10053:
        return "Software caused connection abort";
    case 10054:
        return "Connection reset by peer";
    case 10055:
        return "No Buffer space available";
    case 10056:
        return "Socket is already connected";
    case 10057:
        return "Socket is not connected";
    case 10058:
        return "Can't send after Socket shutdown";
    case 10059:
        return "Too many references:can't splice";
    case 10060:
        return "Connection timed out";
    case 10061:
        return "Connection refused";
    case 10062:
        return "Too many levels of symbolic links";
    case 10063:
        return "File name is too long";
    case 10064:
        return "Host is down";
    case 10065:
        return "No route to host";
    case 10066:
        return "Directory is not empty";
    case 10067:
        return "Too many processes";
    case 10068:
        return "Too many users";
    case 10069:
        return "Disk quota exceeded";
    case 10070:
        return "Stale NFS file handle";
    case 10071:
        return "Too many levels of remote in path";
    case 10091:
        return "Network subsystem is unusable";
    case 10092:
        return "Winsock DLL cannot support this application";
    case 10093:
        return "Winsock not initialized";
    case 10101:
        return "WSAEDISCON-10101";
    case 11001:
        return "Host not found";
    case 11002:
        return "Non authoritative - host not found";
    case 11003:
        return "Non recoverable error";
    case 11004:
        return "Valid name, no data record of requested type";
    // Errno values passed through unchanged end here, as does the -1 that stands for errno 0:
    // ENOENT gives "Not a Winsock error (2)".
    default:
        return "Not a Winsock error (" + std::to_string(errorCode) + ")";
    }
}

// Fixing the protocol to UDP also makes Connect and Bind look for service names among the UDP
// entries.
TUDPBlockSocket::TUDPBlockSocket()
    : TBlockSocket(SOCK_DGRAM, IPPROTO_UDP)
{
}
