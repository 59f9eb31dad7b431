// Datagram bytes to log line, the way the receiver does it: the zero-filled 256-byte buffer, of
// which the receive is offered 255, the text up to the first zero byte, and the log line with and
// without the time prefix. The line must be the datagram's bytes up to its first zero byte or its
// 255th byte, verbatim, behind "[09:05:03] " when the time is shown. The text shown for a line
// holds no control byte other than tab and no Unicode line break, so it never starts a new line,
// and is well-formed UTF-8 whatever the datagram held, by Qt's decoder rather than the check that
// the code under test makes for itself; so it is for every legacy code page the bytes that are
// not UTF-8 may be read in (the datagram's first byte picks one).

#include "ChatLine.h"
#include "DisplayText.h"
#include "FixedClock.h"
#include "TextEncoding.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// Malformed or cut sequences, overlong forms, surrogates and code points past U+10FFFF are
// errors to the decoder; decoding and encoding again must give back the same bytes, so that
// nothing was replaced without being counted.
bool isUtf8(std::string_view text)
{
    const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = decoder(bytes);
    return !decoder.hasError() && decoded.toUtf8() == bytes;
}

// Each line as the log would show it.
void checkShown(std::string_view line, const char *notShown, const char *notUtf8,
    const TextEncoding &legacy = TextEncoding::windows1252())
{
    const std::string shown = displayText(line, legacy);
    check(breaksNoLine(shown), notShown);
    check(isUtf8(shown), notUtf8);
}

// Every encoding the settings may name, UTF-8 among them, made once.
const std::vector<TextEncoding> &everyEncoding()
{
    static const std::vector<TextEncoding> encodings = [] {
        std::vector<TextEncoding> made;
        for (const std::string &name : TextEncoding::knownNames())
            made.push_back(*TextEncoding::named(name));
        return made;
    }();
    return encodings;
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
    checkShown(line, "the shown line holds a control byte or a line break",
        "the shown line is not valid UTF-8");
    checkShown(timedLine, "the shown line with time holds a control byte or a line break",
        "the shown line with time is not valid UTF-8");
    // The whole datagram too, zero bytes and all, as a caller that does not cut it might pass it.
    checkShown(datagram, "the shown datagram holds a control byte or a line break",
        "the shown datagram is not valid UTF-8");
    if (size > 0) {
        const std::vector<TextEncoding> &encodings = everyEncoding();
        const TextEncoding &legacy = encodings[data[0] % encodings.size()];
        checkShown(line, "the line shown in a legacy page holds a control byte or a line break",
            "the line shown in a legacy page is not valid UTF-8", legacy);
        checkShown(datagram,
            "the datagram shown in a legacy page holds a control byte or a line break",
            "the datagram shown in a legacy page is not valid UTF-8", legacy);
    }
    return 0;
}
