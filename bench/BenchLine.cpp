/*
 * Writes the numbered text lines that the benchmarks send and reads the number back out of them.
 * Writer and parser share one prefix and one digit count, so a change to either constant reaches
 * both sides.
 */
#include "BenchLine.h"

#include <cstdio>

namespace {

constexpr std::string_view head = "<bench-host> line ";
constexpr std::size_t digits = 10;

template<typename Char> std::optional<std::uint64_t> numberOf(std::basic_string_view<Char> line)
{
    if (line.size() != benchLineBytes || line.size() < head.size() + digits)
        return std::nullopt;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (line[i] != static_cast<Char>(head[i]))
            return std::nullopt;
    }
    // Ten digits stay far below the 64-bit limit, so the sum cannot overflow.
    std::uint64_t value = 0;
    for (std::size_t i = head.size(); i < head.size() + digits; ++i) {
        if (line[i] < Char('0') || line[i] > Char('9'))
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(line[i] - Char('0'));
    }
    return value;
}

} // namespace

std::string benchLine(std::uint64_t number)
{
    char text[benchLineBytes + 1];
    // The modulo keeps the number to ten digits: 10000000007 is written as 0000000007 and reads
    // back as 7.
    std::snprintf(text, sizeof text, "%s%010llu of the flood, hello everybody!!", head.data(),
        static_cast<unsigned long long>(number % 10000000000ULL));
    std::string line(text);
    line.resize(benchLineBytes, '.');
    return line;
}

std::optional<std::uint64_t> benchLineNumber(std::string_view line)
{
    return numberOf(line);
}

std::optional<std::uint64_t> benchLineNumber(std::u16string_view line)
{
    return numberOf(line);
}
