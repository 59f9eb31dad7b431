// Datagram bytes to log line, the way the receiver does it: the zero-filled 256-byte buffer, of
// which the receive is offered 255, the text up to the first zero byte, and the log line with and
// without the time prefix. The line must be the datagram's bytes up to its first zero byte or its
// 255th byte, verbatim, behind "[09:05:03] " when the time is shown. The text shown for a line
// holds no control byte other than tab and no Unicode line break, so it never starts a new line.

#include "ChatLine.h"
#include "DisplayText.h"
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

bool breaksNoLine(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return false;
    }
    // A C1 control (NEL among them) is C2 80..C2 9F in UTF-8.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (static_cast<unsigned char>(text[i]) == 0xC2 && next >= 0x80 && next <= 0x9F)
            return false;
    }
    for (const std::string_view lineBreak : { "\xe2\x80\xa8", "\xe2\x80\xa9" }) {
        if (text.find(lineBreak) != std::string_view::npos)
            return false;
    }
    return true;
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
    const std::string line = logLineFrom(buffer, false, fixedClock());
    check(line == expected,
        "the line is not the datagram up to its first zero byte or its 255th byte");
    const std::string timedLine = logLineFrom(buffer, true, fixedClock());
    check(timedLine == "[09:05:03] " + expected,
        "the line with time is not the prefix and that text");
    check(breaksNoLine(displayText(line)), "the shown line holds a control byte or a line break");
    check(breaksNoLine(displayText(timedLine)),
        "the shown line with time holds a control byte or a line break");
    // The whole datagram too, zero bytes and all, as a caller that does not cut it might pass it.
    check(breaksNoLine(displayText(datagram)),
        "the shown datagram holds a control byte or a line break");
    return 0;
}
