#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset) and runs each for SECONDS on a copy of its seed
# corpus, so the committed corpus never grows. Prints the inputs each target tried and fails when
# any of them crashes; the crashing input is kept under build/fuzz/crashes/<target>/.
#   tools/fuzz.sh [SECONDS]        (default 60 per target)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=(ini_fuzz resolve_fuzz receive_fuzz)

echo "=== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_JOBS:-$(nproc)}"

# ini_fuzz also saves a real settings file for a sixteenth of its inputs: a memory file system
# keeps that off the disk.
scratch_root=${TMPDIR:-/tmp}
[[ -d /dev/shm && -w /dev/shm ]] && scratch_root=/dev/shm
work=$(mktemp -d "$scratch_root/zindrel-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=()
for target in "${targets[@]}"; do
    dir=$work/$target
    mkdir -p "$dir/corpus" "$dir/artifacts"
    cp -R "fuzz/corpus/$target/." "$dir/corpus/"
    status=0
    TMPDIR=$dir build/fuzz/fuzz/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 ||
        status=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
    printf '%-14s %10s inputs in %ss, corpus %s files\n' "$target" "${execs:-?}" "$seconds" \
        "$(find "$dir/corpus" -type f | wc -l)"
    if ((status != 0)); then
        kept=build/fuzz/crashes/$target
        mkdir -p "$kept"
        cp -R "$dir/artifacts/." "$kept/"
        echo "--- $target failed (exit $status); the input is kept in $kept" >&2
        grep -v '^#\|^INFO\|^stat::' "$dir/log" | tail -n 40 >&2
        failed+=("$target")
    fi
done

if ((${#failed[@]})); then
    echo "=== fuzz: FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "=== fuzz: no target failed"
