#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The chat lines the benchmarks send: 60 bytes each, as a line from a host with a short name, with
// a running number inside so that a receiver can tell order and gaps.
inline constexpr std::size_t benchLineBytes = 60;

std::string benchLine(std::uint64_t number);

// The running number of a bench line, as bytes or as the text shown for them; nothing for any
// other text.
std::optional<std::uint64_t> benchLineNumber(std::string_view line);
std::optional<std::uint64_t> benchLineNumber(std::u16string_view line);
