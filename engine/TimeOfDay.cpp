/*
 * Turns a strftime-style pattern into a TimeFormat and prints a clock time with it. A pattern is
 * first rid of composites such as %T, then cut into tokens, and the first hour token with its
 * neighbours settles the format. The system's own pattern takes the same path after being read
 * from the locale. TimeSource joins a clock and a format, either of which may be replaced.
 */
#include "TimeOfDay.h"

#include <clocale>
#include <langinfo.h>

#include <vector>

namespace {

// One piece of a pattern: a conversion with its flag, or a run of plain text when specifier is 0.
struct Conversion
{
    char flag = 0; // '-', '_' or '0' (glibc padding flags), or 0
    char specifier = 0; // 0 for literal text
    std::string literal;
};

// "%r" in a locale's time format stands for its 12-hour format; callers that know the locale's
// own expansion put it in first, this is the POSIX one.
std::string expandComposites(std::string_view pattern)
{
    std::string expanded;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            expanded += pattern[i];
            continue;
        }
        // These composites hide an hour conversion, so they are spelled out for
        // timeFormatFromPattern to find it.
        const char next = pattern[i + 1];
        if (next == 'r')
            expanded += "%I:%M:%S %p";
        else if (next == 'T' || next == 'X')
            expanded += "%H:%M:%S";
        else if (next == 'R')
            expanded += "%H:%M";
        else {
            // Both characters are copied and skipped together, so "%%r" stays an escaped percent
            // sign and an "r".
            expanded += '%';
            expanded += next;
        }
        ++i;
    }
    return expanded;
}

std::vector<Conversion> tokenize(std::string_view pattern)
{
    std::vector<Conversion> tokens;
    std::string literal;
    const auto flushLiteral = [&] {
        if (!literal.empty()) {
            tokens.push_back({ 0, 0, literal });
            literal.clear();
        }
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            literal += pattern[i];
            continue;
        }
        Conversion conversion;
        std::size_t j = i + 1;
        if (j < pattern.size() && (pattern[j] == '-' || pattern[j] == '_' || pattern[j] == '0'))
            conversion.flag = pattern[j++];
        // The E and O modifiers only ask for alternative digits or forms, so "%OH" counts as "%H".
        if (j < pattern.size() && (pattern[j] == 'E' || pattern[j] == 'O'))
            ++j;
        if (j >= pattern.size()) {
            // A conversion cut off by the end of the pattern, such as "%-", is kept as plain text.
            literal += pattern.substr(i);
            break;
        }
        if (pattern[j] == '%') {
            literal += '%';
        } else {
            flushLiteral();
            conversion.specifier = pattern[j];
            tokens.push_back(conversion);
        }
        i = j;
    }
    flushLiteral();
    return tokens;
}

bool isHour(char specifier)
{
    return specifier == 'H' || specifier == 'k' || specifier == 'I' || specifier == 'l';
}

// Changes ASCII letters only, so the bytes of a UTF-8 designator in another script stay intact.
std::string asciiLower(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string twoDigits(int value)
{
    if (value >= 0 && value < 10)
        return '0' + std::to_string(value);
    return std::to_string(value);
}

std::tm localTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return local;
}

} // namespace

TimeFormat timeFormatFromPattern(std::string_view pattern, std::string_view am, std::string_view pm)
{
    TimeFormat format;
    format.am = am;
    format.pm = pm;

    const std::vector<Conversion> tokens = tokenize(expandComposites(pattern));
    bool designatorSeen = false;
    bool lowerCaseDesignator = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Conversion &token = tokens[i];
        if (token.specifier == 'p' || token.specifier == 'P') {
            designatorSeen = true;
            lowerCaseDesignator = token.specifier == 'P';
            continue;
        }
        if (!isHour(token.specifier))
            continue;

        format.twelveHour = token.specifier == 'I' || token.specifier == 'l';
        const bool paddedByDefault = token.specifier == 'H' || token.specifier == 'I';
        // "%I" pads and "%l" does not, unless a flag says otherwise: "%-I" gives 9, "%0l" gives
        // 09. Blank padding ("%_H") counts as no leading zero.
        format.leadingZero = token.flag == '0' || (paddedByDefault && token.flag == 0);
        format.designatorFirst = designatorSeen;
        format.separator = ":";
        // The text after the hour serves for both gaps of the clock. An hour that ends the pattern
        // keeps ":", and one followed directly by another conversion gets an empty separator.
        if (i + 1 < tokens.size()) {
            const Conversion &after = tokens[i + 1];
            format.separator = after.specifier == 0 ? after.literal : std::string();
        }
        // The loop stops at the first hour, so a "%P" behind it has to be looked for here.
        for (std::size_t j = i + 1; j < tokens.size(); ++j) {
            if (tokens[j].specifier == 'P')
                lowerCaseDesignator = true;
        }
        break;
    }
    if (lowerCaseDesignator) {
        format.am = asciiLower(format.am);
        format.pm = asciiLower(format.pm);
    }
    return format;
}

TimeFormat systemTimeFormat()
{
    // A separate locale object leaves the process-wide locale untouched.
    locale_t locale = newlocale(LC_TIME_MASK, "", locale_t(nullptr));
    if (!locale) // the environment names a locale that is not installed
        locale = newlocale(LC_TIME_MASK, "C", locale_t(nullptr));
    if (!locale)
        return TimeFormat {};

    std::string pattern = nl_langinfo_l(T_FMT, locale);
    const std::string twelveHourPattern = nl_langinfo_l(T_FMT_AMPM, locale);
    // With no 12-hour format from the locale, "%r" stays in place and expandComposites puts in the
    // POSIX one. The search resumes behind the inserted text, so an expansion that itself holds
    // "%r" cannot loop forever.
    if (!twelveHourPattern.empty()) {
        for (std::size_t at = pattern.find("%r"); at != std::string::npos;
             at = pattern.find("%r", at + twelveHourPattern.size()))
            pattern.replace(at, 2, twelveHourPattern);
    }
    // The strings belong to the locale object and must be copied before freelocale.
    const std::string am = nl_langinfo_l(AM_STR, locale);
    const std::string pm = nl_langinfo_l(PM_STR, locale);
    freelocale(locale);
    return timeFormatFromPattern(pattern, am, pm);
}

std::string formatTimeOfDay(const std::tm &time, const TimeFormat &format)
{
    // Brings any hour into 0 to 23: 24 becomes 0 and -1 becomes 23.
    int hour = ((time.tm_hour % 24) + 24) % 24;
    std::string designator;
    if (format.twelveHour) {
        designator = hour < 12 ? format.am : format.pm;
        // Midnight and noon both leave 0 here and are shown as 12, while 13 becomes 1.
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    std::string clock = format.leadingZero ? twoDigits(hour) : std::to_string(hour);
    clock += format.separator;
    clock += twoDigits(time.tm_min);
    clock += format.separator;
    clock += twoDigits(time.tm_sec);

    // Covers 24-hour clocks and locales without designators, which would otherwise get a stray
    // blank.
    if (designator.empty())
        return clock;
    return format.designatorFirst ? designator + ' ' + clock : clock + ' ' + designator;
}

std::string TimeSource::timeOfDay() const
{
    const std::tm time = now ? now() : localTimeNow();
    return formatTimeOfDay(time, format ? format() : systemTimeFormat());
}

TimeSource TimeSource::system()
{
    // localtime_r, unlike localtime, is not required to read TZ itself.
    tzset();
    TimeSource source;
    source.now = localTimeNow;
    // The regional settings are read once per run, like the environment they come from.
    source.format = [format = systemTimeFormat()] { return format; };
    return source;
}
