#pragma once

#include <string>
#include <vector>

// How every benchmark reports: its details as it likes, then one line per goal that
// tools/bench.sh collects, of the form
//   GOAL <id> | <what> | <figure> | <baseline> | ratio <r> (<limit>) | PASS or FAIL
// The exit status says only whether the benchmark could run and found nothing faulty, never
// whether a goal was met: a timing on a shared machine is no test.
struct GoalLine
{
    std::string id;
    std::string what;
    std::string figure;
    std::string baseline;
    double ratio = 0;
    std::string limit; // "<= 1.2", ">= 0.8" ...
    bool pass = false;
    std::string note; // why, when the ratio alone does not say it
};

void printGoal(const GoalLine &goal);

// printf into a std::string.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

// The median and other ranks of a sample (which is sorted in place); 0 for an empty one.
double percentile(std::vector<double> &values, double fraction);
double median(std::vector<double> values);

// "12,408"
std::string withThousands(long long value);

// Whether the arguments ask for the short run that CTest makes (--quick or --smoke).
bool quickRun(int argc, char **argv);
// The value after "--name" in the arguments, or the fallback.
std::string optionValue(int argc, char **argv, const char *name, const std::string &fallback = {});
// The exit status of a benchmark given wrong options, once it has printed
// "usage: <argv0> <options>" on stderr.
int usageError(const char *argv0, const char *options);
