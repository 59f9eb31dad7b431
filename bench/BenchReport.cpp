/*
 * Turns samples and command line arguments into the figures, text and exit status of a benchmark.
 * It keeps no state between calls.
 */
#include "BenchReport.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void printGoal(const GoalLine &goal)
{
    std::printf("GOAL %s | %s | %s | %s | ratio %.3g (%s) | %s%s%s\n", goal.id.c_str(),
        goal.what.c_str(), goal.figure.c_str(), goal.baseline.c_str(), goal.ratio,
        goal.limit.c_str(), goal.pass ? "PASS" : "FAIL", goal.note.empty() ? "" : " - ",
        goal.note.c_str());
    std::fflush(stdout);
}

std::string format(const char *pattern, ...)
{
    va_list arguments;
    va_start(arguments, pattern);
    char text[1024];
    // Longer text is cut to 1023 bytes plus the terminator.
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

double percentile(std::vector<double> &values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The rank may fall between two values, which are then interpolated: for 10, 20, 30, 40 and
    // fraction 0.5, at is 1.5 and the result 25. The fraction must lie within 0 and 1.
    const double at = fraction * double(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    // At fraction 1, below is already the last index, so the next one must be held back to it.
    const auto above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - double(below));
}

double median(std::vector<double> values)
{
    return percentile(values, 0.5);
}

std::string withThousands(long long value)
{
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text;
    if (value < 0)
        text.push_back('-');
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits is left: in 12408 before index 2. The test
        // for i > 0 keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

int usageError(const char *argv0, const char *options)
{
    std::fprintf(stderr, "usage: %s %s\n", argv0, options);
    return 2;
}

bool quickRun(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0 || std::strcmp(argv[i], "--smoke") == 0)
            return true;
    }
    return false;
}

std::string optionValue(int argc, char **argv, const char *name, const std::string &fallback)
{
    // Stops short of the last argument, so a name with no value after it gives the fallback.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return fallback;
}
