#!/usr/bin/env bash
# Registers the stand-in full-text search component (build/app/hux_standin.dll) in the
# Wine prefix that build/wine-run.sh uses, unless this DLL is registered there already,
# so that "Containing text" searches work. A failure is one line on standard error and
# exit code 1; the program runs without text search then.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZELK_BUILD_DIR:-$root/build}"
dll="$build/app/hux_standin.dll"
clsid='{9FBC545E-EC72-45A7-9D19-9943398CA1A3}'
windows_dll="Z:${dll//\//\\}"

fail() {
    echo "zelk: the text search component could not be registered ($1); searches with" \
         "\"Containing text\" will report that they cannot reach it." >&2
    exit 1
}

[ -f "$dll" ] || fail "$dll is missing"
registered="$("$build/wine-run.sh" reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve 2>/dev/null | tr -d '\r')"
if grep -qiF -- "$windows_dll" <<<"$registered"; then
    exit 0
fi
"$build/wine-run.sh" regsvr32 /s "$windows_dll" >/dev/null 2>&1 || fail "regsvr32 failed with code $?"
