#!/usr/bin/env bash
# Builds Zelk and starts it under Wine on the current display. Arguments go to zelk.exe.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" --target zelk
export WINEDEBUG="${WINEDEBUG:--all}"
export ZELK_UNATTENDED=0
# The launcher keeps the prefix set-up (first run) the same as the tests'.
exec "$build/wine-run.sh" "$build/app/zelk.exe" "$@"
