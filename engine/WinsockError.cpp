#include "WinsockError.h"

#include <cerrno>

namespace {

// One row of the table. A row without errno values is never the result of a translation and serves
// only to give a text for its code.
struct WinsockError
{
    // Unique in the table, since winsockErrorText stops at the first row that has it.
    int code;
    // The Linux errno values that stand for the code; 0 fills the unused places, and errno 0 is
    // dealt with before the table is searched.
    int errnos[2];
    const char *text;
};

// The numbers and texts are Winsock's own and never change; the errno values are Linux's.
constexpr WinsockError winsockErrors[] = {
    { 0, {}, "OK" },
    { Winsock::WSAEINTR, { EINTR }, "Interrupted system call" },
    { Winsock::WSAEBADF, { EBADF }, "Bad file number" },
    // EPERM is what Linux gives when a packet filter refuses a datagram.
    { Winsock::WSAEACCES, { EACCES, EPERM }, "Permission denied" },
    { 10014, { EFAULT }, "Bad address" },
    { Winsock::WSAEINVAL, { EINVAL }, "Invalid argument" },
    { 10024, { EMFILE, ENFILE }, "Too many open files" },
    { 10035, { EAGAIN, EWOULDBLOCK }, "Operation would block" },
    { 10036, { EINPROGRESS }, "Operation now in progress" },
    { 10037, { EALREADY }, "Operation already in progress" },
    { 10038, { ENOTSOCK }, "Socket operation on nonsocket" },
    { 10039, { EDESTADDRREQ }, "Destination address required" },
    { Winsock::WSAEMSGSIZE, { EMSGSIZE }, "Message too long" },
    { 10041, { EPROTOTYPE }, "Protocol wrong type for Socket" },
    { 10042, { ENOPROTOOPT }, "Protocol not available" },
    { 10043, { EPROTONOSUPPORT }, "Protocol not supported" },
    { 10044, { ESOCKTNOSUPPORT }, "Socket not supported" },
    { 10045, { EOPNOTSUPP, ENOTSUP }, "Operation not supported on Socket" },
    { 10046, { EPFNOSUPPORT }, "Protocol family not supported" },
    { 10047, { EAFNOSUPPORT }, "Address family not supported" },
    { Winsock::WSAEADDRINUSE, { EADDRINUSE }, "Address already in use" },
    // ENODEV: an IPv6 scope id that names no interface, which Winsock finds not valid in its
    // context.
    { Winsock::WSAEADDRNOTAVAIL, { EADDRNOTAVAIL, ENODEV }, "Can't assign requested address" },
    { 10050, { ENETDOWN }, "Network is down" },
    { 10051, { ENETUNREACH }, "Network is unreachable" },
    { 10052, { ENETRESET }, "Network dropped connection on reset" },
    { 10053, { ECONNABORTED }, "Software caused connection abort" },
    { 10054, { ECONNRESET }, "Connection reset by peer" },
    // Winsock reports an exhausted kernel as a lack of buffer space.
    { Winsock::WSAENOBUFS, { ENOBUFS, ENOMEM }, "No Buffer space available" },
    { 10056, { EISCONN }, "Socket is already connected" },
    { Winsock::WSAENOTCONN, { ENOTCONN }, "Socket is not connected" },
    { 10058, { ESHUTDOWN, EPIPE }, "Can't send after Socket shutdown" },
    { 10059, { ETOOMANYREFS }, "Too many references:can't splice" },
    { 10060, { ETIMEDOUT }, "Connection timed out" },
    { 10061, { ECONNREFUSED }, "Connection refused" },
    { 10062, { ELOOP }, "Too many levels of symbolic links" },
    { 10063, { ENAMETOOLONG }, "File name is too long" },
    { 10064, { EHOSTDOWN }, "Host is down" },
    { 10065, { EHOSTUNREACH }, "No route to host" },
    { 10066, { ENOTEMPTY }, "Directory is not empty" },
    { 10067, {}, "Too many processes" },
    { 10068, { EUSERS }, "Too many users" },
    { 10069, { EDQUOT }, "Disk quota exceeded" },
    { 10070, { ESTALE }, "Stale NFS file handle" },
    { 10071, { EREMOTE }, "Too many levels of remote in path" },
    { 10091, {}, "Network subsystem is unusable" },
    { 10092, {}, "Winsock DLL cannot support this application" },
    { Winsock::WSANOTINITIALISED, {}, "Winsock not initialized" },
    { 10101, {}, "WSAEDISCON-10101" },
    { 11001, {}, "Host not found" },
    { 11002, {}, "Non authoritative - host not found" },
    { 11003, {}, "Non recoverable error" },
    { 11004, {}, "Valid name, no data record of requested type" },
};

} // namespace

// An errno value stands in one row only, so the order of the rows does not affect the result. Two
// values may share a row: EMFILE and ENFILE both give 10024. Where Linux has two names for one
// number, as with EAGAIN and EWOULDBLOCK, the second place merely repeats the first.
int winsockErrorFromErrno(int errnum)
{
    // This must come before the search: the unused places hold 0, so errno 0 would match the "OK"
    // row and turn a failure into code 0, which means success.
    if (errnum == 0)
        return -1;
    for (const WinsockError &error : winsockErrors) {
        for (const int value : error.errnos) {
            if (value == errnum)
                return error.code;
        }
    }
    // For example, ENOENT is in no row and comes back as 2, which winsockErrorText shows as "Not a
    // Winsock error (2)".
    return errnum;
}

// Searches by code alone, so it also finds rows that no errno leads to, such as 11001, "Host not
// found".
std::string winsockErrorText(int code)
{
    for (const WinsockError &error : winsockErrors) {
        if (error.code == code)
            return error.text;
    }
    // Also reached by the -1 that stands for a failure without a cause, which reads "Not a Winsock
    // error (-1)".
    return "Not a Winsock error (" + std::to_string(code) + ")";
}
