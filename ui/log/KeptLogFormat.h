#pragma once

#include "LineSink.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A line of the kept log: its bytes as they came, where they came from, and when (seconds since
// the epoch, beside the origin's time of day).
struct KeptLine
{
    std::string bytes;
    LineOrigin origin;
    std::int64_t arrivedAt = 0;

    bool operator==(const KeptLine &) const = default;
};

// One file of the kept log, as the reader found it.
struct KeptSegment
{
    std::uint64_t number = 0;
    std::string path;
    std::size_t lines = 0;
    // Where the last whole record ends; damage after it is a cut tail.
    std::uint64_t goodEnd = 0;
    std::uint64_t size = 0;
};

// What the files of a kept log hold, as the start reads them.
struct KeptLogContents
{
    std::deque<KeptLine> lines; // the newest, at most the number asked for, oldest first
    std::optional<std::int64_t> lastStopped; // when the last run ended, or its last line came
    std::size_t damagedParts = 0; // stretches of bytes that were no whole record
    std::uint64_t damagedBytes = 0;
    std::vector<KeptSegment> segments; // oldest first
};

// The kept log's files: segment-<number>.log in the log's folder, each a run of records
//   marker "ZKL" 0xA7 | payload length (u32) | CRC-32 of the length and the payload (u32) | payload
// little-endian. A payload starts with its kind: a line (its origin, its time of arrival and its
// bytes) or a stop (when a run stopped keeping). A record that is cut, or whose length or
// checksum is wrong, is skipped up to the next marker, so damage costs only the records it
// touches.
namespace KeptLogFormat {

inline constexpr std::size_t headerBytes = 12;
inline constexpr std::size_t maxPayloadBytes = 65536;

// The records, appended to out.
void appendLine(
    std::string &out, std::string_view bytes, const LineOrigin &origin, std::int64_t arrivedAt);
void appendStop(std::string &out, std::int64_t stoppedAt);

// What one segment's bytes hold, in order, with the damage counted.
struct Parsed
{
    std::vector<KeptLine> lines;
    std::optional<std::int64_t> lastStopped;
    std::size_t damagedParts = 0;
    std::uint64_t damagedBytes = 0;
    std::uint64_t goodEnd = 0;
};
Parsed parse(std::string_view bytes);

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

// "segment-00000000000000000042.log" for 42; nothing for a name that is no segment's.
std::string segmentName(std::uint64_t number);
std::optional<std::uint64_t> segmentNumber(std::string_view name);

// The segments in folder, oldest first, each read, and the newest maxLines lines of them all.
// A folder that is missing or unreadable gives nothing; it never fails.
KeptLogContents read(const std::string &folder, std::size_t maxLines);

} // namespace KeptLogFormat
