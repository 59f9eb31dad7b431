#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// The time of day as the user's regional settings write it, and where it comes from.

// The user's long time format, as the system locale gives it.
struct TimeFormat
{
    bool twelveHour = false; // hours 1..12 with a designator
    bool leadingZero = true; // two-digit hours
    std::string separator = ":";
    std::string am; // morning designator (12-hour clocks)
    std::string pm; // afternoon designator
    bool designatorFirst = false; // "AM 9:05:03" rather than "9:05:03 AM"

    bool operator==(const TimeFormat &) const = default;
};

// Reads the long time format of the LC_TIME locale of the environment (LC_ALL, LC_TIME, LANG).
TimeFormat systemTimeFormat();

// Derives a TimeFormat from a strftime-style pattern and the locale's designators, for example
// "%H:%M:%S", "%I:%M:%S %p", "%r" (with its expansion), "%p %l:%M:%S".
TimeFormat timeFormatFromPattern(
    std::string_view pattern, std::string_view am, std::string_view pm);

// Hours, separator, minutes, separator, seconds; minutes and seconds always two digits; on a
// 12-hour clock hours 1..12 and the designator after one blank (or before it, when it leads).
std::string formatTimeOfDay(const std::tm &time, const TimeFormat &format);

// Where the time of day comes from: replaceable so tests can fix the clock and the format.
struct TimeSource
{
    std::function<std::tm()> now; // local time of day; defaults to the system clock
    std::function<TimeFormat()> format; // defaults to systemTimeFormat()

    std::string timeOfDay() const;
    static TimeSource system();
};
