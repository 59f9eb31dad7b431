#!/usr/bin/env bash
# Builds the benchmarks (optimised, in build/perf) and runs them all, then prints one line per
# goal: the figure, the baseline measured in the same run, the ratio, PASS or FAIL. Each
# benchmark's own report is kept in build/perf/bench-results/. Draws the plot of resident memory
# during the 60 s flood (build/perf/bench-results/flood-memory.png) when python3-matplotlib is
# installed, with the line of the program before its log and queue were bounded beside today's.
#
#   tools/bench.sh [--quick] [--unbounded-from REV | --unbounded-binary PATH | --no-unbounded]
#                  [--plot PATH]
#
#   --quick             short runs (a few seconds each), to see that everything works
#   --unbounded-from    the commit whose program has the unbounded log and queue (default
#                       e773c4f); it is built in build/perf-unbounded
#   --unbounded-binary  that program, already built
#   --no-unbounded      measure today's program only
#   --plot PATH         where the plot goes (for the README: docs/flood-memory.png)
#
# All traffic stays on 127.0.0.1. Nothing here judges the build: a timing on a shared machine is
# no test, so a goal's FAIL alone leaves the exit status at 0. The script fails (exit status 1)
# when a benchmark could not run, was skipped or not built, found a fault, or printed no goal
# line: the summary shows such a benchmark as a FAIL line that says why, and every benchmark
# still runs.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=""
unboundedRev="e773c4f"
unboundedBinary=""
plot=""
while (($#)); do
    case $1 in
        --quick | --smoke) quick="--quick" ;;
        --unbounded-from) unboundedRev=$2; unboundedBinary=""; shift ;;
        --unbounded-binary) unboundedBinary=$2; unboundedRev=""; shift ;;
        --no-unbounded) unboundedRev=""; unboundedBinary="" ;;
        --plot) plot=$2; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done

build=build/perf
results=$build/bench-results

echo "=== build: $build (RelWithDebInfo)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zindrel_benchmarks | tail -n 1
program=$PWD/$build/ui/zindrel
bin=$PWD/$build/bench

if [[ -n $unboundedRev ]]; then
    if commit=$(git rev-parse -q --verify "$unboundedRev^{commit}"); then
        echo "=== build: the program as of $unboundedRev, with its unbounded log and queue"
        # Extracted again only for another commit, so that a second run builds nothing.
        if [[ $(cat build/perf-unbounded/commit 2>/dev/null) != "$commit" ]]; then
            rm -rf build/perf-unbounded/src
            mkdir -p build/perf-unbounded/src
            git archive "$commit" | tar -x -C build/perf-unbounded/src
            echo "$commit" >build/perf-unbounded/commit
        fi
        cmake -S build/perf-unbounded/src -B build/perf-unbounded/build -G Ninja \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DZINDREL_BUILD_BENCH=OFF >/dev/null
        cmake --build build/perf-unbounded/build --target zindrel | tail -n 1
        unboundedBinary=$PWD/build/perf-unbounded/build/ui/zindrel
    else
        echo "=== $unboundedRev is no commit here: the plot shows today's program only"
    fi
fi

mkdir -p "$results"
rm -f "$results"/*.txt "$results"/*.csv
export QT_QPA_PLATFORM=offscreen

# The exit status of each benchmark run, or why it did not run, by report name.
declare -A outcome

# run <report name> <program> [arguments...]: the benchmark's report goes to the terminal and to
# the results directory; its exit status is kept for the summary.
run() {
    local name=$1
    shift
    echo "=== $name"
    local statuses
    set +e
    "$@" 2>&1 | grep -v '^QStandardPaths: ' | tee "$results/$name.txt"
    statuses=("${PIPESTATUS[@]}")
    set -e
    local status=${statuses[0]}
    outcome[$name]=$status
    if ((status == 77)); then
        echo "(skipped)"
    elif ((status != 0)); then
        echo "$name failed with status $status" >&2
    fi
}

if [[ -n $unboundedBinary ]]; then
    run flood_memory_unbounded "$bin/flood_memory_bench" $quick --program "$unboundedBinary" \
        --csv "$results/flood-memory-unbounded.csv"
fi
run flood_memory "$bin/flood_memory_bench" $quick --program "$program" \
    --csv "$results/flood-memory.csv"
run log_memory "$bin/log_memory_bench" $quick
run flood_to_screen "$bin/flood_to_screen_bench" $quick
run receive_rate "$bin/receive_rate_bench" $quick
run stop_latency "$bin/stop_latency_bench" $quick
run burst_loss "$bin/burst_loss_bench" $quick --program "$program"
run idle_cost "$bin/idle_cost_bench" $quick --program "$program"
if [[ -x $bin/startup_bench ]]; then
    run startup "$bin/startup_bench" $quick --program "$program"
else
    outcome[startup]="not built (CMake found no xcb)"
fi
run enter_to_wire "$bin/enter_to_wire_bench" $quick
run log_view_memory "$bin/log_view_memory_bench" $quick
run log_view_flood "$bin/log_view_flood_bench" $quick
run log_find "$bin/log_find_bench" $quick
run kept_log_flood "$bin/kept_log_flood_bench" $quick

plotted="$results/flood-memory.png"
python=""
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import matplotlib' 2>/dev/null; then
        python=$candidate
        break
    fi
done
if [[ ! -f $results/flood-memory.csv ]]; then
    echo "plot skipped: flood_memory_bench left no samples"
elif [[ -n $python ]]; then
    "$python" - "$results" "$plotted" <<'EOF'
import csv, sys
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt

results, out = sys.argv[1], sys.argv[2]

def load(name):
    try:
        with open(f"{results}/{name}") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    baseline = float(lines[0].split("=")[1])
    rows = list(csv.DictReader(lines[1:]))
    return (baseline, [int(r["second"]) for r in rows], [float(r["rss_mib"]) for r in rows],
            [r["flooding"] == "1" for r in rows])

now = load("flood-memory.csv")
before = load("flood-memory-unbounded.csv")
baseline, seconds, rss, flooding = now
flood_end = max(s for s, f in zip(seconds, flooding) if f)

fig, axes = plt.subplots(1, 2 if before else 1, figsize=(11 if before else 6, 4.2), squeeze=False)
for ax in axes[0]:
    ax.axvspan(0, flood_end, color="0.93", label="flood, one send() per datagram")
    ax.set_xlabel("seconds")
    ax.set_ylabel("resident memory, MiB")
    ax.grid(True, color="0.85", linewidth=0.5)
if before:
    ax = axes[0][0]
    ax.plot(before[1], before[2], color="tab:red", linewidth=2, label="before: log and queue unbounded")
    ax.plot(seconds, rss, color="tab:blue", linewidth=2, label="now: newest 100,000 lines, bounded queue")
    ax.set_title("Both programs")
    ax.legend(loc="upper left", fontsize=8)
ax = axes[0][-1]
ax.plot(seconds, rss, color="tab:blue", linewidth=2, label="now: newest 100,000 lines, bounded queue")
ax.axhline(baseline, color="0.3", linestyle=":", label=f"bare window + 100,000 lines ({baseline:.0f} MiB)")
ax.axhline(1.2 * baseline, color="tab:green", linestyle="--", label=f"goal: 1.2 x that ({1.2 * baseline:.0f} MiB)")
ax.set_ylim(0, max(max(rss), 1.2 * baseline) * 1.25)
ax.set_title("Today's program")
ax.legend(loc="lower right", fontsize=8)
fig.suptitle("Zindrel's resident memory while flooded on 127.0.0.1", fontsize=11)
fig.tight_layout()
fig.savefig(out, dpi=100)
print(f"plot: {out}")
EOF
    if [[ -n $plot ]]; then
        cp "$plotted" "$plot"
        echo "plot copied to $plot"
    fi
else
    echo "plot skipped: python3-matplotlib is not installed (apt-get install python3-matplotlib)"
fi

echo
echo "=== goals (each against a baseline measured in this run)"
# The goal each benchmark reports on, for the line of one that reported none.
declare -A goalOf=([flood_memory_unbounded]=1 [flood_memory]=1 [log_memory]=2 [flood_to_screen]=3
    [receive_rate]=4 [stop_latency]=4s [burst_loss]=5 [idle_cost]=6 [startup]=7 [enter_to_wire]=8
    [log_view_memory]=log-memory [log_view_flood]=log-flood [log_find]=log-find
    [kept_log_flood]=kept-log)
failed=0
for name in flood_memory_unbounded flood_memory log_memory flood_to_screen receive_rate stop_latency \
    burst_loss idle_cost startup enter_to_wire log_view_memory log_view_flood log_find \
    kept_log_flood; do
    # Only the "before" run is left out on purpose (--no-unbounded, or no such commit).
    [[ -v outcome[$name] ]] || continue
    prefix=""
    [[ $name == flood_memory_unbounded ]] && prefix="(before) "
    status=${outcome[$name]}
    goals=$(grep '^GOAL ' "$results/$name.txt" 2>/dev/null | sed "s/^GOAL /$prefix/" || true)
    [[ -n $goals ]] && echo "$goals"
    why=""
    if [[ ! $status =~ ^[0-9]+$ ]]; then
        why="no goal line: $status"
    elif ((status == 77)); then
        why="no goal line: skipped (exit status 77), see $results/$name.txt"
    elif [[ -z $goals ]]; then
        why="no goal line: exit status $status, see $results/$name.txt"
    elif ((status != 0)); then
        why="exit status $status: a fault or an error, see $results/$name.txt"
    fi
    if [[ -n $why ]]; then
        echo "$prefix${goalOf[$name]} | ${name}_bench | $why | FAIL"
        failed=1
    fi
done
if ((failed)); then
    echo "=== some benchmarks printed no goal line or failed: see the FAIL lines above" >&2
    exit 1
fi
