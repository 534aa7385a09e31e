#!/usr/bin/env bash
# Runs window_bench.exe in a real window under its own Xvfb on directories made
# natively, then times Wine's own file browser on the 20,000-entry one for scale.
#   bench/window_bench.sh [SIZE...]        (default 20000 100000)
# The directories stay in $ZELK_BENCH_DATA (default /tmp/zelk-window-bench).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
data="${ZELK_BENCH_DATA:-/tmp/zelk-window-bench}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(20000 100000)

python3 "$root/bench/make_big_directory.py" "$data" "${sizes[@]}" >/dev/null
# shellcheck source=bench_display.sh
source "$root/bench/bench_display.sh"

windows_path() { echo "Z:${1//\//\\}"; }
"$build/wine-run.sh" "$build/bench/window_bench.exe" "$(windows_path "$data")" "${sizes[@]}"

# The program itself on the largest directory, its window closed 1 s and 4 s after it shows;
# then Wine's notepad closed the same way, for the exit cost Wine adds to any program.
largest="${sizes[0]}"
for size in "${sizes[@]}"; do
    if [ "$size" -gt "$largest" ]; then largest=$size; fi
done
"$build/wine-run.sh" "$build/bench/window_bench.exe" --close-program "$(windows_path "$build/app/zelk.exe")" \
    "$(windows_path "$data/n$largest")" 1000 4000
echo "hello" >"$data/notepad.txt"
"$build/wine-run.sh" "$build/bench/window_bench.exe" --close-program 'C:\windows\notepad.exe' \
    "$(windows_path "$data/notepad.txt")" 1000

# Wine's browser: the time until its processes stop using the processor (1 s quiet),
# which is when the listing is on screen. Rough, for comparison only.
browser_cpu() { # the processor ticks of the browser's processes (found by their command line)
    local total=0 pid
    for pid in $(grep -l -a "n20000" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3); do
        grep -q -a "explorer" "/proc/$pid/cmdline" 2>/dev/null || continue
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}
if [ -d "$data/n20000" ]; then
    start=$(date +%s.%N)
    /usr/lib/wine/wine64 explorer.exe "$(windows_path "$data/n20000")" >/dev/null 2>&1 &
    last_cpu=-1
    last_change=$start
    while :; do
        sleep 0.1
        cpu=$(browser_cpu)
        now=$(date +%s.%N)
        if [ "$cpu" != "$last_cpu" ]; then
            last_cpu=$cpu
            last_change=$now
        elif awk -v n="$now" -v c="$last_change" 'BEGIN { exit !(n - c > 1.0) }'; then
            break
        fi
        awk -v n="$now" -v s="$start" 'BEGIN { exit !(n - s > 300) }' && break
    done
    awk -v c="$last_change" -v s="$start" -v t="$last_cpu" \
        'BEGIN { printf "wine_explorer entries=20000 busy_ms=%.0f cpu_ticks=%d\n", (c - s) * 1000, t }'
fi
"$wineserver" -k 2>/dev/null || true
