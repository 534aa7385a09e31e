#!/usr/bin/env bash
# Runs search_window_bench.exe in a real window under an Xvfb of its own.
#   bench/search_window_bench.sh [TREE] [close_after_ms] [icons_wait_s]
# TREE defaults to /tmp/zelk-search-bench/tree; make it first with
#   python3 bench/make_search_tree.py /tmp/zelk-search-bench
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
tree="${1:-/tmp/zelk-search-bench/tree}"
shift || true
export WINEPREFIX="$build/wineprefix"
# A prefix's server keeps the display it started with.
/usr/lib/wine/wineserver -k 2>/dev/null || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$build/wine-run.sh" "$build/bench/search_window_bench.exe" "Z:${tree//\//\\}" "$@"
