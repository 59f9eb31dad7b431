#pragma once

#include <string>

// Windows Sockets error numbers (WSABASEERR 10000 + the BSD errno number) that the program
// reports or tests for by name.
namespace Winsock {
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSANOTINITIALISED = 10093;
} // namespace Winsock

// The Winsock number for a Linux errno value. Values with no Winsock counterpart are returned
// unchanged: they stay below 10000, so winsockErrorText calls them "Not a Winsock error (N)" with
// the errno number that the system gave. errno 0 (a failure without a cause) gives -1.
int winsockErrorFromErrno(int errnum);

// The text that Winsock programs show for a code: "OK" for 0, "Not a Winsock error (N)" for a
// number that is none.
std::string winsockErrorText(int code);
