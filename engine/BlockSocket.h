#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Windows Sockets error numbers (WSABASEERR 10000 + the BSD errno number) that the program
// reports or tests for by name.
namespace Winsock {
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSANOTINITIALISED = 10093;
} // namespace Winsock

// The Winsock number for a Linux errno value. Values with no Winsock counterpart are returned
// unchanged: they stay below 10000, so GetErrorDesc calls them "Not a Winsock error (N)" with
// the errno number that the system gave. errno 0 (a failure without a cause) gives -1.
int winsockErrorFromErrno(int errnum);

// The whole-integer rule for a port text: optional leading blanks, one optional sign, then
// decimal digits within the signed 32-bit range, or up to eight hexadecimal digits after "$",
// "x" or "0x", and nothing after the digits. No value when the text is not such an integer.
std::optional<std::int32_t> parseWholeInteger(std::string_view text);

// The port (host byte order) for a text read as a whole integer: its low 16 bits, or 0.
std::uint16_t portFromInteger(std::string_view text);

// The port (host byte order) for a text: a service name that the system knows for the protocol
// (UDP unless told), else portFromInteger. Consults the system's services database only.
std::uint16_t ResolvePort(std::string_view text, int protocol = IPPROTO_UDP);

// The IPv4 address (network byte order) for a text without any name lookup: all ones for exactly
// "255.255.255.255", else what inet_addr makes of it; no value when inet_addr fails. A text
// holding a zero byte is no address at all (here and in ResolveAddress, ResolvePort and
// officialHostName), rather than the part in front of the zero.
std::optional<std::uint32_t> numericAddress(std::string_view text);

// The IPv4 address (network byte order) for a text: numericAddress, else the first IPv4 address
// of a host-name lookup, else all ones (the limited broadcast address).
std::uint32_t ResolveAddress(std::string_view text);

// The resolver's official name for a host name; "127.0.0.1" when it has none.
std::string officialHostName(std::string_view hostName);

// "a.b.c.d:port"
std::string formatSocketAddress(const sockaddr_in &address);

// A socket over the POSIX socket calls. Every operation leaves 0 or a Winsock error number in
// LastError and never throws. The object owns its descriptor and closes it when destroyed.
class TBlockSocket
{
public:
    virtual ~TBlockSocket();

    TBlockSocket(const TBlockSocket &) = delete;
    TBlockSocket &operator=(const TBlockSocket &) = delete;

    int LastError = 0;

    void CreateSocket();
    void EnableBroadcast(bool enable);
    void Connect(std::string_view address, std::string_view port);
    // The locally bound address is read back afterwards (GetLocalSin) without touching LastError.
    void Bind(std::string_view address, std::string_view port);
    void SendString(std::string_view data);

    // One blocking receive of one datagram into buffer, at most length bytes. Returns the byte
    // count, or -1 with LastError set: WSAEMSGSIZE when the datagram was longer than length (the
    // first length bytes are in the buffer), WSAENOTCONN when it was empty.
    int RecvBuffer(void *buffer, int length);
    // The real length and the sender of the datagram that the last RecvBuffer took.
    std::size_t LastDatagramSize() const { return lastDatagramSize_; }
    const sockaddr_in &GetRemoteSin() const { return remoteSin_; }
    const sockaddr_in &GetLocalSin() const { return localSin_; }

    // Drops an error that the system holds for the socket from an earlier datagram (an ICMP
    // "port unreachable" on a connected socket), so that it does not fail the next send.
    void DiscardPendingError();

    // Makes a pending or later receive on this socket return at once. Safe to call from another
    // thread while RecvBuffer blocks; it does not change LastError.
    void WakeReceiver();

    void CloseSocket();
    int Socket() const { return fd_; }

    // The computer's own name as the resolver gives it, asked anew on every call.
    std::string LocalName();

    static std::string GetErrorDesc(int errorCode);

protected:
    TBlockSocket(int type, int protocol);

private:
    void setLastErrorFrom(long result);

    int type_;
    int protocol_;
    int fd_ = -1;
    std::size_t lastDatagramSize_ = 0;
    sockaddr_in remoteSin_ {};
    sockaddr_in localSin_ {};
};

// A datagram socket.
class TUDPBlockSocket : public TBlockSocket
{
public:
    TUDPBlockSocket();
};
