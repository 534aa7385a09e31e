#!/usr/bin/env bash
# Runs storm_window_bench.exe under an Xvfb of its own on a directory under $ZELK_BENCH_DATA
# (default /tmp/zelk-storm-window-bench), the storm lasting SECONDS (default 1200).
#   bench/storm_window_bench.sh [SECONDS [writer options...]]
# ZELK_BENCH_DISPLAY picks the display number (default a random one from 100). The bench's
# threads are sampled from outside by thread_sampler.py, by the phase the bench writes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
data="${ZELK_BENCH_DATA:-/tmp/zelk-storm-window-bench}"
seconds="${1:-1200}"
shift || true
rm -rf "$data/storm" "$data/storm.phase" "$data/storm.bench-phase"
mkdir -p "$data"
export WINEPREFIX="$build/wineprefix"
wineserver=/usr/lib/wine/wineserver
"$wineserver" -k 2>/dev/null || true # a prefix's server keeps the display it started with
display=":${ZELK_BENCH_DISPLAY:-$((100 + RANDOM % 100))}"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; "$wineserver" -k 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display"
# wine-run.sh ends by exec'ing Wine: its process id becomes the bench's.
"$build/wine-run.sh" "$build/bench/storm_window_bench.exe" "$data/storm" "$seconds" "$root/bench/storm_writer.py" "$@" &
bench=$!
python3 "$root/bench/thread_sampler.py" "$bench" "$data/storm.bench-phase" &
sampler=$!
wait "$bench"
wait "$sampler"
