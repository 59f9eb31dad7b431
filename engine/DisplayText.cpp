/*
 * Turns bytes of uncertain encoding into UTF-8 fit to show. Strict validation decides for the
 * string as a whole: valid input is kept as UTF-8, anything else goes through the legacy code
 * page. For log lines the result is then taken apart into code points, and controls and line
 * separators are swapped for visible characters before it is encoded again. That decoding loop
 * makes no checks of its own and relies on the validation before it.
 */
#include "DisplayText.h"

#include <cstddef>
#include <cstdint>

bool isValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    const auto at = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // The bound is tested first, so a sequence cut off at the end of the text is invalid and
    // nothing is read past it.
    const auto continuation = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            ++i;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (!continuation(i + 1) || !continuation(i + 2))
                return false;
            const unsigned char second = at(i + 1);
            // E0 with a second byte below A0 would be an overlong form of a code below U+0800; ED
            // with one above 9F would be a surrogate.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F))
                return false;
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            const unsigned char second = at(i + 1);
            // F0 below 90 would be overlong for a code under U+10000, and F4 above 8F would exceed
            // U+10FFFF.
            if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
                return false;
            i += 4;
        } else {
            // Stray continuation bytes, C0 and C1 (overlong ASCII) and F5 upwards end here.
            return false;
        }
    }
    return true;
}

namespace {

constexpr std::uint32_t controlPictures = 0x2400;
constexpr std::uint32_t deletePicture = 0x2421;
constexpr std::uint32_t newlinePicture = 0x2424;
constexpr std::uint32_t replacementCharacter = 0xFFFD;

// The eight-bit controls have no pictures; a terminal may still act on them (U+009B opens an
// escape sequence), so they show as the replacement character.
bool isC1Control(std::uint32_t code)
{
    return code >= 0x80 && code <= 0x9F;
}

void appendShown(std::string &out, std::uint32_t code)
{
    // Escape, 0x1B, shows as U+241B. NEL (0x85) lies within the C1 range too, so its test must
    // come before isC1Control().
    if (code < 0x20 && code != '\t')
        appendUtf8(out, controlPictures + code);
    else if (code == 0x7F)
        appendUtf8(out, deletePicture);
    else if (code == 0x85 || code == 0x2028 || code == 0x2029)
        appendUtf8(out, newlinePicture);
    else if (isC1Control(code))
        appendUtf8(out, replacementCharacter);
    else
        appendUtf8(out, code);
}

} // namespace

std::string utf8FromBytes(std::string_view bytes, ByteOrderMark bom, const TextEncoding &legacy)
{
    // One bad byte sends the whole string to the legacy page, so valid multibyte sequences beside
    // it are then read byte by byte as well.
    if (isValidUtf8(bytes)) {
        constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
        if (bom == ByteOrderMark::Drop && bytes.starts_with(utf8Bom))
            bytes.remove_prefix(utf8Bom.size());
        return std::string(bytes);
    }
    return legacy.decode(bytes);
}

std::string displayText(std::string_view bytes, const TextEncoding &legacy)
{
    std::string decoded;
    if (!isValidUtf8(bytes)) {
        // The decoded text is valid UTF-8 whatever the page, so the loop below may trust it.
        decoded = legacy.decode(bytes);
        // The view now points into decoded, which is declared outside this block so that it
        // outlives the loop.
        bytes = decoded;
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // These thresholds are enough only because the text is valid: no continuation byte can
        // stand here, and the bytes that follow exist.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t code = length == 1 ? lead
            : length == 2                ? lead & 0x1Fu
            : length == 3                ? lead & 0x0Fu
                                         : lead & 0x07u;
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
        appendShown(out, code);
        i += length;
    }
    return out;
}

void appendUtf8(std::string &out, char32_t code)
{
    const auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (code < 0x80) {
        out += byte(code);
    } else if (code < 0x800) {
        out += byte(0xC0 | (code >> 6));
        out += byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+241B becomes E2 90 9B: the top four bits, then two groups of six.
        out += byte(0xE0 | (code >> 12));
        out += byte(0x80 | ((code >> 6) & 0x3F));
        out += byte(0x80 | (code & 0x3F));
    } else {
        out += byte(0xF0 | (code >> 18));
        out += byte(0x80 | ((code >> 12) & 0x3F));
        out += byte(0x80 | ((code >> 6) & 0x3F));
        out += byte(0x80 | (code & 0x3F));
    }
}
