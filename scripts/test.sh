#!/usr/bin/env bash
# Builds everything and runs every test: the headless group with no display,
# then the display group under an Xvfb started and stopped here. Arguments go to both
# ctest runs (-R <pattern> runs only the tests it names).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
jobs="$(nproc)"
# The tests' own prefix (build/wine-test-run.sh): a program started with scripts/start.sh
# runs in build/wineprefix and is left alone.
export WINEPREFIX="$build/test-wineprefix"
export TMPDIR="${TMPDIR:-/tmp}"
wineserver=/usr/lib/wine/wineserver

# -k only signals the server: a test started before it is gone connects to a dying server.
stop_wine() { "$wineserver" -k >/dev/null 2>&1 || true; "$wineserver" -w >/dev/null 2>&1 || true; }
# Once Wine is stopped nothing holds them: what tests could not remove (loaded plug-ins,
# death tests) goes, after a failed run too.
remove_test_leftovers() { rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/zelk-fs-* 2>/dev/null || true; }
trap 'stop_wine; remove_test_leftovers' EXIT

# The first Wine process of a session fixes the display driver: one group per session.
stop_wine
(unset DISPLAY; cd "$build" && ctest -L headless --output-on-failure -j "$jobs" "$@")
stop_wine

display_num=99
while [ -e "/tmp/.X11-unix/X$display_num" ] || [ -e "/tmp/.X$display_num-lock" ]; do
    display_num=$((display_num + 1))
done
Xvfb ":$display_num" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'stop_wine; kill $xvfb_pid 2>/dev/null || true; remove_test_leftovers' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display_num" ] && break; sleep 0.1; done
(export DISPLAY=":$display_num"; cd "$build" && ctest -L display --output-on-failure -j 1 --no-tests=ignore "$@")
