# Sourced by the window benches: the program's Wine prefix, started afresh on an Xvfb of the
# bench's own, both stopped when the script ends. ZELK_BENCH_DISPLAY picks the display number
# (default a random one from 100).
export WINEPREFIX="$build/wineprefix"
wineserver=/usr/lib/wine/wineserver
"$wineserver" -k 2>/dev/null || true # a prefix's server keeps the display it started with
"$wineserver" -w 2>/dev/null || true
display=":${ZELK_BENCH_DISPLAY:-$((100 + RANDOM % 100))}"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; "$wineserver" -k 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display"
