// Datagram bytes to log line, the way the receiver does it: the zero-filled 256-byte buffer, of
// which the receive is offered 255, the text up to the first zero byte, and the log line with and
// without the time prefix. The line must be the datagram's bytes up to its first zero byte or its
// 255th byte, verbatim, behind "[09:05:03] " when the time is shown.

#include "ChatLine.h"
#include "FixedClock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "receive_fuzz: %s\n", what);
        std::abort();
    }
}

const TimeSource &fixedClock()
{
    static const TimeSource clock = FixedClock().source();
    return clock;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view datagram(reinterpret_cast<const char *>(data), size);

    // One buffer for every datagram, as the receiver keeps it; the fuzzer plays the receive,
    // which writes no more than it is offered.
    static ReceiveBuffer buffer;
    buffer.clear();
    std::memcpy(buffer.bytes, data, std::min(size, std::size_t { ReceiveBuffer::offered }));

    const std::size_t shown = std::min(datagram.find('\0'), std::size_t { 255 });
    const std::string expected(datagram.substr(0, shown));
    check(logLineFrom(buffer, false, fixedClock()) == expected,
        "the line is not the datagram up to its first zero byte or its 255th byte");
    check(logLineFrom(buffer, true, fixedClock()) == "[09:05:03] " + expected,
        "the line with time is not the prefix and that text");
    return 0;
}
