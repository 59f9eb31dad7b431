#!/usr/bin/env bash
# Builds and runs every test: the format check, the optimised build (warnings are errors),
# clang-tidy on its sources, the short fuzz runs, the whole suite under AddressSanitizer +
# UndefinedBehaviorSanitizer, and the engine, settings and console tests under ThreadSanitizer
# (whose build makes only those). Stops at the first stage that fails, and ends by listing every
# test that skipped something.
#   tools/test-all.sh [stage...]
#       stages: format ci tidy fuzz asan tsan (default: all, in that order)
#   tools/test-all.sh repeat N [--load K] [stage...]
#       builds the suites of the stages named (ci asan tsan by default) once, runs each N times,
#       with K busy loops beside them if asked (K = nproc keeps every core busy), and prints per
#       test how many runs failed or skipped. Exits non-zero when any run failed or skipped.
# Everything the tests need comes with tools/install-deps.sh and root, so under CI (set by CI)
# or with ZINDREL_NO_SKIP=1 a test that skips anything fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
strict=0
[[ -n ${CI:-} || ${ZINDREL_NO_SKIP:-0} == 1 ]] && strict=1

skip_report=$(mktemp)
load_pids=()
finish() {
    local status=$?
    ((${#load_pids[@]})) && kill "${load_pids[@]}" 2>/dev/null
    if [[ -s $skip_report ]]; then
        echo "=== skipped tests"
        sort -u "$skip_report"
    else
        echo "=== skipped tests: none"
    fi
    rm -f "$skip_report"
    exit "$status"
}
trap finish EXIT

build_preset() {
    local preset=$1
    echo "=== $preset: configure, build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
}

# What a suite's last run skipped, one "preset: test: what" line each: the QSKIP lines that Qt
# Test printed (CTest keeps every test's output in LastTest.log, passed or not) and the tests
# that CTest reports as not run.
skips_of_last_run() {
    local preset=$1 log=build/$1/Testing/Temporary/LastTest.log
    [[ -f $log ]] || return 0
    awk -v preset="$preset" '
        /^[0-9]+\/[0-9]+ Test: / { test = $3 }
        /^SKIP   : / { sub(/^SKIP   : /, ""); print preset ": " test ": " $0 }
        /^Test Skipped|^Test Not Run/ { print preset ": " test ": not run" }
    ' "$log"
}

# Runs a preset's suite once. Prints nothing of the skips; the caller collects them.
run_suite() {
    local preset=$1
    rm -f "build/$preset/Testing/Temporary/LastTestsFailed.log"
    ctest --preset "$preset" -j "$jobs"
}

# Fails the stage when a skip is not allowed here.
check_skips() {
    local preset=$1 skipped
    skipped=$(skips_of_last_run "$preset")
    [[ -n $skipped ]] || return 0
    printf '%s\n' "$skipped" >>"$skip_report"
    if ((strict)); then
        echo "=== $preset: tests skipped, which CI does not allow (ZINDREL_NO_SKIP=0 to allow):"
        printf '%s\n' "$skipped"
        return 1
    fi
}

run_stages() {
    local stage
    for stage in "$@"; do
        case $stage in
            format)
                echo "=== format: every C++ file as clang-format writes it"
                git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
                echo "=== format: clean"
                ;;
            ci | asan | tsan)
                build_preset "$stage"
                echo "=== $stage: test"
                local status=0
                run_suite "$stage" || status=$?
                check_skips "$stage" || status=1
                ((status == 0)) || exit "$status"
                ;;
            tidy)
                # On the ci build's compile commands: its generated sources exist by then.
                build_preset ci
                echo "=== tidy: clang-tidy with the checks of .clang-tidy on every source file"
                run-clang-tidy -quiet -p build/ci -j "$jobs" \
                    "^$PWD/(engine|settings|ui|console|tests|bench)/" >build/ci/tidy.log 2>&1 || {
                    grep -E 'warning:|error:' build/ci/tidy.log | sort -u
                    echo "=== tidy: findings above (whole report: build/ci/tidy.log)"
                    exit 1
                }
                echo "=== tidy: clean"
                ;;
            fuzz)
                echo "=== fuzz: short bounded runs of every fuzz target"
                bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"
                ;;
            *) echo "unknown stage: $stage" >&2; exit 2 ;;
        esac
    done
}

repeat_stages() {
    local runs=$1 load=0
    shift
    [[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "repeat: N must be a whole number" >&2; exit 2; }
    if [[ ${1:-} == --load ]]; then
        load=${2:-}
        [[ $load =~ ^[0-9]+$ ]] || { echo "repeat: --load K needs a number" >&2; exit 2; }
        shift 2
    fi
    local presets=("$@") preset run
    ((${#presets[@]})) || presets=(ci asan tsan)
    for preset in "${presets[@]}"; do
        [[ $preset =~ ^(ci|asan|tsan)$ ]] || { echo "repeat: no suite for stage $preset" >&2; exit 2; }
        build_preset "$preset"
    done

    local i
    for ((i = 0; i < load; ++i)); do
        (while :; do :; done) &
        load_pids+=($!)
    done

    local tally
    tally=$(mktemp)
    for preset in "${presets[@]}"; do
        for ((run = 1; run <= runs; ++run)); do
            echo "=== $preset: run $run of $runs$( ((load)) && echo ", $load busy loops beside it")"
            local started=$SECONDS
            run_suite "$preset" || true
            echo "=== $preset: run $run took $((SECONDS - started)) s"
            local failed=build/$preset/Testing/Temporary/LastTestsFailed.log
            if [[ -f $failed ]]; then
                sed -n "s/^[0-9]*:\(.*\)$/$preset failed \1/p" "$failed" >>"$tally"
            fi
            skips_of_last_run "$preset" | tee -a "$skip_report" |
                awk -v preset="$preset" '{ sub(/:$/, "", $2); print preset " skipped " $2 }' |
                sort -u >>"$tally"
        done
    done

    echo "=== repeat: $runs runs of ${presets[*]}$( ((load)) && echo ", $load busy loops beside them")"
    if [[ -s $tally ]]; then
        sort "$tally" | uniq -c | awk -v runs="$runs" \
            '{ printf "%s %s %s in %d of %d runs\n", $2, $4, $3, $1, runs }'
        rm -f "$tally"
        return 1
    fi
    rm -f "$tally"
    echo "every test passed in every run, none skipped"
}

if [[ ${1:-} == repeat ]]; then
    shift
    (($#)) || { echo "repeat: how many runs?" >&2; exit 2; }
    repeat_stages "$@"
else
    stages=("$@")
    ((${#stages[@]})) || stages=(format ci tidy fuzz asan tsan)
    run_stages "${stages[@]}"
fi
