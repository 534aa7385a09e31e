#!/usr/bin/env bash
# Builds Zelk and starts it under Wine on the current display. Arguments go to zelk.exe:
# Linux paths (absolute, or relative to the current directory) are given as the Windows
# paths Wine maps them to (Z:\...); Windows paths and every other word (name=value
# settings) pass unchanged. Without arguments it opens your home directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"

# Wine's drive Z: is the Linux root.
windows_path() {
    local full
    full="$(realpath -m -- "$1")"
    printf 'Z:%s' "${full//\//\\}"
}

is_linux_path() {
    case "$1" in
        *=*) return 1 ;;                      # a setting
        [A-Za-z]:\\* | [A-Za-z]:/* | \\\\*) return 1 ;; # already Windows
        /* | ./* | ../* | . | .. | '~'*) return 0 ;;
    esac
    [ -e "$1" ]
}

args=()
if [ $# -eq 0 ]; then
    args+=("$(windows_path "$HOME")")
fi
for arg in "$@"; do
    if is_linux_path "$arg"; then
        args+=("$(windows_path "${arg/#\~/$HOME}")")
    else
        args+=("$arg")
    fi
done

bash "$root/scripts/build.sh" --target zelk hux_standin
# Text search needs its component registered in the prefix; the program runs without it.
bash "$root/scripts/register-text-search.sh" || true
export WINEDEBUG="${WINEDEBUG:--all}"
export ZELK_UNATTENDED=0
# The launcher keeps the prefix set-up (first run) the same as the tests'.
exec "$build/wine-run.sh" "$build/app/zelk.exe" "${args[@]}"
