#!/usr/bin/env bash
# Checks that scripts/test.sh leaves alone a program started with scripts/start.sh: the
# program runs in the build's Wine prefix, the tests in one of their own, and test.sh
# stops only theirs. Runs test.sh on one small test (it stops the tests' Wine, so nothing
# else may run in the tests' prefix meanwhile).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
export ZELK_BUILD_DIR="$build"
export TMPDIR="${TMPDIR:-/tmp}"
unset DISPLAY ZELK_WINEPREFIX
work="$(mktemp -d)"
start_pid=""
finish() {
    if [ -n "$start_pid" ]; then
        kill "$start_pid" 2>/dev/null || true
        wait "$start_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT

# Once Wine runs the program, the process's command line starts with the program.
program_running() {
    { tr '\0' '\n' <"/proc/$start_pid/cmdline"; } 2>/dev/null | head -n 1 | grep -q 'zelk\.exe$'
}
fail() {
    echo "$1" >&2
    cat "$2" >&2
    exit 1
}

mkdir "$work/home"
# Wine's own errors go to the log, so that a program that ends at once says why.
WINEDEBUG="${WINEDEBUG:-err+all}" bash "$root/scripts/start.sh" "$work/home" >"$work/start.log" 2>&1 &
start_pid=$!
for _ in $(seq 600); do
    program_running && break
    kill -0 "$start_pid" 2>/dev/null || break
    sleep 1
done
if ! program_running; then
    code=running
    kill -0 "$start_pid" 2>/dev/null || { wait "$start_pid"; code=$?; }
    start_pid=""
    fail "scripts/start.sh started no program (exit code $code):" "$work/start.log"
fi

bash "$root/scripts/test.sh" -R '^skeleton_tests$' >"$work/test.log" 2>&1 ||
    fail "scripts/test.sh failed:" "$work/test.log"
grep -q '100% tests passed, 0 tests failed out of 1' "$work/test.log" ||
    fail "scripts/test.sh ran no test:" "$work/test.log"
program_running || fail "scripts/test.sh stopped the program that scripts/start.sh started:" "$work/test.log"
echo "the program of scripts/start.sh still runs after scripts/test.sh"
