/*
 * Turns lines and stop times into checksummed binary records and back, and finds and reads the
 * segment files that hold them. The writing side appends a payload behind room left for a header,
 * and frame fills that header once the length is known. The reading side goes from the folder's
 * names through readWhole and parse to one list of the newest lines. No state is held between
 * calls. The offsets in decodeLine must match the order in which appendLine puts its fields, since
 * nothing in a record names them.
 */
#include "KeptLogFormat.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::array<char, 4> marker { 'Z', 'K', 'L', '\xA7' };
constexpr std::uint8_t lineKind = 1;
constexpr std::uint8_t stopKind = 2;
// Kind 1, delivery 1, family 1, a zero byte, arrival 8, second of day 4, text start 2, port 2,
// scope 4 and address 16 make 40.
constexpr std::size_t lineFieldBytes = 40; // the line payload before its bytes
constexpr std::size_t stopPayloadBytes = 16;
constexpr std::string_view segmentPrefix = "segment-";
constexpr std::string_view segmentSuffix = ".log";
constexpr std::size_t segmentDigits = 20;

// Built while compiling: entry n is the CRC-32 remainder of the byte n, low bit first, which lets
// crc32 go a byte at a time instead of a bit.
constexpr std::array<std::uint32_t, 256> crcTable = [] {
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// Lowest byte first, whatever the machine's own order: 300 in 2 bytes becomes 0x2C 0x01.
void put(std::string &out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
}

// The step through unsigned char matters: where char is signed, 0xA7 would widen to a negative
// number and set all the higher bits. The caller makes sure that the bytes asked for lie within
// in.
std::uint64_t get(std::string_view in, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(in[at + std::size_t(i)])) << (8 * i);
    return value;
}

// Frames the payload that begins at start of out, which already holds room for the header.
void frame(std::string &out, std::size_t start)
{
    const std::size_t length = out.size() - start - KeptLogFormat::headerBytes;
    std::string lengthBytes;
    put(lengthBytes, length, 4);
    std::memcpy(out.data() + start, marker.data(), marker.size());
    std::memcpy(out.data() + start + 4, lengthBytes.data(), 4);
    // The checksum of the length is the start value for the payload's, so the result equals one
    // CRC over both, and a damaged length is caught too.
    const std::uint32_t crc
        = KeptLogFormat::crc32(std::string_view(out).substr(start + KeptLogFormat::headerBytes),
            KeptLogFormat::crc32(lengthBytes));
    std::string crcBytes;
    put(crcBytes, crc, 4);
    std::memcpy(out.data() + start + 8, crcBytes.data(), 4);
}

// The checks come before any assignment, so a false leaves line untouched and no number outside
// the enums' range is cast into them.
bool decodeLine(std::string_view payload, KeptLine &line)
{
    if (payload.size() < lineFieldBytes)
        return false;
    const auto delivery = static_cast<std::uint8_t>(get(payload, 1, 1));
    const auto family = static_cast<std::uint8_t>(get(payload, 2, 1));
    const auto secondOfDay = static_cast<std::uint32_t>(get(payload, 12, 4));
    if (delivery > std::uint8_t(LineDelivery::SentToOne)
        || family > std::uint8_t(PeerAddress::Family::V6) || secondOfDay >= (1U << 17))
        return false;
    line.arrivedAt = static_cast<std::int64_t>(get(payload, 4, 8));
    line.origin.delivery = static_cast<LineDelivery>(delivery);
    line.origin.secondOfDay = secondOfDay;
    line.origin.textStart = static_cast<std::uint16_t>(get(payload, 16, 2));
    line.origin.sender.family = static_cast<PeerAddress::Family>(family);
    line.origin.sender.port = static_cast<std::uint16_t>(get(payload, 18, 2));
    line.origin.sender.scopeId = static_cast<std::uint32_t>(get(payload, 20, 4));
    std::memcpy(line.origin.sender.bytes.data(), payload.data() + 24, 16);
    line.bytes.assign(payload.substr(lineFieldBytes));
    return true;
}

// A file that cannot be opened gives no bytes, and a read error ends them early; parse then works
// with what there is.
std::string readWhole(const std::string &path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        bytes.reserve(std::size_t(st.st_size));
    std::array<char, 65536> buffer {};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append(buffer.data(), std::size_t(got));
    }
    ::close(fd);
    return bytes;
}

} // namespace

namespace KeptLogFormat {

// Undoing the final inversion on entry is what lets calls be chained: the checksum of one piece,
// given as crc for the next, leads to the checksum of both joined.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc)
{
    crc = ~crc;
    for (const char c : bytes)
        crc = crcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFFU] ^ (crc >> 8);
    return ~crc;
}

void appendLine(
    std::string &out, std::string_view bytes, const LineOrigin &origin, std::int64_t arrivedAt)
{
    const std::size_t start = out.size();
    // Text beyond 65536 - 40 = 65496 bytes is cut, because parse takes a longer payload for damage
    // and the whole line would be lost.
    const std::string_view kept
        = bytes.substr(0, std::min(bytes.size(), maxPayloadBytes - lineFieldBytes));
    out.resize(start + headerBytes);
    put(out, lineKind, 1);
    put(out, static_cast<std::uint8_t>(origin.delivery), 1);
    put(out, static_cast<std::uint8_t>(origin.sender.family), 1);
    put(out, 0, 1);
    put(out, static_cast<std::uint64_t>(arrivedAt), 8);
    put(out, origin.secondOfDay, 4);
    put(out, origin.textStart, 2);
    put(out, origin.sender.port, 2);
    put(out, origin.sender.scopeId, 4);
    out.append(reinterpret_cast<const char *>(origin.sender.bytes.data()), 16);
    out.append(kept);
    frame(out, start);
}

void appendStop(std::string &out, std::int64_t stoppedAt)
{
    const std::size_t start = out.size();
    out.resize(start + headerBytes);
    put(out, stopKind, 1);
    // Seven zero bytes put the time at offset 8, where parse reads it, and bring the payload to
    // its 16 bytes.
    put(out, 0, 7);
    put(out, static_cast<std::uint64_t>(stoppedAt), 8);
    frame(out, start);
}

Parsed parse(std::string_view bytes)
{
    Parsed parsed;
    const std::string_view mark(marker.data(), marker.size());
    std::size_t at = 0;
    std::size_t damageStart = std::string_view::npos;
    // Closes the open stretch of damage, if there is one, so that neighbouring bad bytes count
    // once: 5 stray bytes before a whole record give one part of 5 bytes.
    auto endDamage = [&](std::size_t end) {
        if (damageStart == std::string_view::npos)
            return;
        ++parsed.damagedParts;
        parsed.damagedBytes += end - damageStart;
        damageStart = std::string_view::npos;
    };
    while (at < bytes.size()) {
        bool whole = false;
        std::size_t length = 0;
        if (bytes.size() - at >= headerBytes && bytes.substr(at, 4) == mark) {
            length = static_cast<std::size_t>(get(bytes, at + 4, 4));
            // The header is known to fit here, so the subtraction cannot wrap below zero.
            if (length <= maxPayloadBytes && bytes.size() - at - headerBytes >= length) {
                const std::string_view payload = bytes.substr(at + headerBytes, length);
                whole = crc32(payload, crc32(bytes.substr(at + 4, 4))) == get(bytes, at + 8, 4);
            }
        }
        if (!whole) {
            if (damageStart == std::string_view::npos)
                damageStart = at;
            // The search goes on one byte further, not past the claimed length, which may itself
            // be wrong. Marker bytes inside a line's text may be tried as a record this way, and
            // the checksum is there to turn them down.
            const std::size_t next = bytes.find(mark, at + 1);
            at = next == std::string_view::npos ? bytes.size() : next;
            continue;
        }
        endDamage(at);
        const std::string_view payload = bytes.substr(at + headerBytes, length);
        KeptLine line;
        if (!payload.empty() && payload[0] == char(lineKind) && decodeLine(payload, line)) {
            // A line's arrival stands for the stop until a later record replaces it, so a run that
            // ended without a stop record still has a time.
            parsed.lastStopped = line.arrivedAt;
            parsed.lines.push_back(std::move(line));
        } else if (payload.size() == stopPayloadBytes && payload[0] == char(stopKind)) {
            parsed.lastStopped = static_cast<std::int64_t>(get(payload, 8, 8));
        }
        // A whole record of a kind not known here is passed over.
        at += headerBytes + length;
        parsed.goodEnd = at;
    }
    endDamage(bytes.size());
    return parsed;
}

std::string segmentName(std::uint64_t number)
{
    char digits[segmentDigits + 1];
    std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(number));
    return std::string(segmentPrefix) + digits + std::string(segmentSuffix);
}

// The length test makes sure that there are exactly 20 digits to cut out. from_chars has to take
// them all, so a letter, a sign or a number over 64 bits gives nothing.
std::optional<std::uint64_t> segmentNumber(std::string_view name)
{
    if (name.size() != segmentPrefix.size() + segmentDigits + segmentSuffix.size()
        || !name.starts_with(segmentPrefix) || !name.ends_with(segmentSuffix))
        return std::nullopt;
    const std::string_view digits = name.substr(segmentPrefix.size(), segmentDigits);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

KeptLogContents read(const std::string &folder, std::size_t maxLines)
{
    KeptLogContents contents;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return contents;
    while (const dirent *entry = ::readdir(dir)) {
        if (const auto number = segmentNumber(entry->d_name)) {
            KeptSegment segment;
            segment.number = *number;
            segment.path = folder + '/' + entry->d_name;
            contents.segments.push_back(std::move(segment));
        }
    }
    ::closedir(dir);
    // readdir promises no order. Sorting by number puts the newest segment last, and the trimming
    // below, lastStopped and the writer's choice of the file to go on with all rest on that.
    std::sort(contents.segments.begin(), contents.segments.end(),
        [](const KeptSegment &a, const KeptSegment &b) { return a.number < b.number; });

    for (KeptSegment &segment : contents.segments) {
        const std::string bytes = readWhole(segment.path);
        Parsed parsed = parse(bytes);
        // Counts all the lines read from the file, also those trimmed below, because the writer's
        // bounds go by what the files hold.
        segment.lines = parsed.lines.size();
        segment.goodEnd = parsed.goodEnd;
        segment.size = bytes.size();
        contents.damagedParts += parsed.damagedParts;
        contents.damagedBytes += parsed.damagedBytes;
        if (parsed.lastStopped)
            contents.lastStopped = parsed.lastStopped;
        for (KeptLine &line : parsed.lines) {
            contents.lines.push_back(std::move(line));
            if (contents.lines.size() > maxLines)
                contents.lines.pop_front();
        }
    }
    return contents;
}

} // namespace KeptLogFormat
