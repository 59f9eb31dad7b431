#!/usr/bin/env bash
# Builds and runs every test: the format check, the optimised build (warnings are errors), the
# short fuzz runs, the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# engine and settings tests under ThreadSanitizer. Stops at the first stage that fails.
#   tools/test-all.sh [stage...]   stages: format ci fuzz asan tsan (default: all, in that order)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
stages=("$@")
((${#stages[@]})) || stages=(format ci fuzz asan tsan)

run_preset() {
    local preset=$1
    echo "=== $preset: configure, build, test"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
}

for stage in "${stages[@]}"; do
    case $stage in
        format)
            echo "=== format: every C++ file as clang-format writes it"
            git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
            echo "=== format: clean"
            ;;
        ci | asan | tsan) run_preset "$stage" ;;
        fuzz)
            echo "=== fuzz: short bounded runs of every fuzz target"
            bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"
            ;;
        *) echo "unknown stage: $stage" >&2; exit 2 ;;
    esac
done
