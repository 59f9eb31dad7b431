#pragma once

// One factor for every time limit a test sets: the deadlines that stand for a promise of the
// program (a prompt exit, a line on the wire within a second) hold as written in the optimised
// build, and are stretched by this factor in builds whose instrumentation makes every step
// slower. CMake sets it, and stretches the tests' CTest time-outs by the same factor.
namespace zindrel::test {

constexpr int slowBuildFactor()
{
    return ZINDREL_SLOW_BUILD_FACTOR;
}

// How long the shared fixtures wait for what a test expects to come, unless told otherwise.
constexpr int defaultWaitMs = 5000 * slowBuildFactor();

} // namespace zindrel::test
