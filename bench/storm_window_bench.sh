#!/usr/bin/env bash
# Runs storm_window_bench.exe under an Xvfb of its own on a directory under $ZELK_BENCH_DATA
# (default /tmp/zelk-storm-window-bench), the storm lasting SECONDS (default 1200).
#   bench/storm_window_bench.sh [SECONDS [writer options...]]
# ZELK_BENCH_DISPLAY picks the display number (bench_display.sh). The bench's
# threads are sampled from outside by thread_sampler.py, by the phase the bench writes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
data="${ZELK_BENCH_DATA:-/tmp/zelk-storm-window-bench}"
seconds="${1:-1200}"
shift || true
rm -rf "$data/storm" "$data/storm.phase" "$data/storm.bench-phase"
mkdir -p "$data"
# shellcheck source=bench_display.sh
source "$root/bench/bench_display.sh"
# wine-run.sh ends by exec'ing Wine: its process id becomes the bench's.
"$build/wine-run.sh" "$build/bench/storm_window_bench.exe" "$data/storm" "$seconds" "$root/bench/storm_writer.py" "$@" &
bench=$!
python3 "$root/bench/thread_sampler.py" "$bench" "$data/storm.bench-phase" &
sampler=$!
wait "$bench"
wait "$sampler"
