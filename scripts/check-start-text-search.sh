#!/usr/bin/env bash
# Checks that text search works as a new user starts Zelk: in a fresh Wine prefix,
# scripts/start.sh runs once (it registers the text search component, then starts the
# program); then a search with a text sample finds a word through the real component.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
work="$(mktemp -d)"
export ZELK_WINEPREFIX="$work/prefix"
export TMPDIR="${TMPDIR:-/tmp}"
unset DISPLAY
start_pid=""
finish() {
    WINEPREFIX="$ZELK_WINEPREFIX" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    [ -n "$start_pid" ] && wait "$start_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

mkdir -p "$work/home"
bash "$root/scripts/start.sh" "$work/home" >"$work/start.log" 2>&1 &
start_pid=$!
# start.sh registers the component before it starts the program.
registered=""
for _ in $(seq 300); do
    if "$build/wine-run.sh" reg query 'HKCR\CLSID\{9FBC545E-EC72-45A7-9D19-9943398CA1A3}\InprocServer32' \
            /ve >/dev/null 2>&1; then
        registered=1
        break
    fi
    kill -0 "$start_pid" 2>/dev/null || break
    sleep 1
done
if [ -z "$registered" ]; then
    echo "start.sh registered no text search component:" >&2
    cat "$work/start.log" >&2
    exit 1
fi
"$build/wine-run.sh" "$build/tests/search/search_tests.exe" --gtest_also_run_disabled_tests \
    --gtest_filter='StandInComponent.DISABLED_FindsAWordOnceTheStartCommandRan'
