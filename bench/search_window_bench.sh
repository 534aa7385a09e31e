#!/usr/bin/env bash
# Runs search_window_bench.exe in a real window under an Xvfb of its own.
#   bench/search_window_bench.sh [TREE] [close_after_ms] [icons_wait_s] [--mask M] [--runs N] [--masked-only|--full-only]
# TREE defaults to /tmp/zelk-search-bench/tree; make it first with
#   python3 bench/make_search_tree.py /tmp/zelk-search-bench
# ZELK_BENCH_DISPLAY picks the display number (bench_display.sh). The bench's threads are
# sampled from outside by thread_sampler.py, by the phase the bench writes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
tree="${1:-/tmp/zelk-search-bench/tree}"
shift || true
phase="$(mktemp /tmp/zelk-search-window-phase.XXXXXX)"
# shellcheck source=bench_display.sh
source "$root/bench/bench_display.sh"
trap 'kill "$xvfb" 2>/dev/null || true; "$wineserver" -k 2>/dev/null || true; rm -f "$phase"' EXIT
# wine-run.sh ends by exec'ing Wine: its process id becomes the bench's.
ZELK_BENCH_PHASE="Z:${phase//\//\\}" \
    "$build/wine-run.sh" "$build/bench/search_window_bench.exe" "Z:${tree//\//\\}" "$@" &
bench=$!
python3 "$root/bench/thread_sampler.py" "$bench" "$phase" | sed 's/^storm_window_threads/search_window_threads/' &
sampler=$!
wait "$bench"
wait "$sampler"
