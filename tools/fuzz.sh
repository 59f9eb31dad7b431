#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset) and runs each for SECONDS on a copy of its seed
# corpus, so the committed corpus never grows; as many at once as there are processors
# (FUZZ_JOBS sets another number). Prints the inputs each target tried and fails when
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

# One target's run; its status is left in $work/<target>/status.
fuzz_one() {
    local target=$1 dir=$work/$1 status=0
    mkdir -p "$dir/corpus" "$dir/artifacts"
    cp -R "fuzz/corpus/$target/." "$dir/corpus/"
    TMPDIR=$dir build/fuzz/fuzz/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 ||
        status=$?
    echo "$status" >"$dir/status"
}

# Each target is one process on one processor: as many run at once as there are processors, so
# that every target still has a whole processor for its time.
jobs=${FUZZ_JOBS:-$(nproc)}
running=0
for target in "${targets[@]}"; do
    if ((running >= jobs)); then
        wait -n
        running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
    dir=$work/$target
    status=$(cat "$dir/status")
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
