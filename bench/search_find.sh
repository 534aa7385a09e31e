#!/usr/bin/env bash
# The search benchmark's scenarios run by GNU find over the same tree, for their hit counts
# and times. Usage: bash bench/search_find.sh ROOT (as made by make_search_tree.py).
# Prints one line per scenario: find scenario=<name> hits=<n> ms=<median of 5 runs>.
set -euo pipefail
root="$1/tree"
loop="$1/loop"
run() {
    local name="$1"; shift
    local times=() hits=0
    for _ in 1 2 3 4 5; do
        local start end
        start=$(date +%s%N)
        hits=$(find "$@" | wc -l)
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000000 )))
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
    echo "find scenario=$name hits=$hits ms=$median"
}
export LC_ALL=C.UTF-8
run doc "$root" -type f -iname '*.doc'
run doc_over_100k "$root" -type f -iname '*.doc' -size +102400c
run log_tmp_2023 "$root" -type f \( -iname '*.log' -o -iname '*.tmp' \) -newermt '2023-01-01 00:00:00' ! -newermt '2024-01-01 00:00:00'
run substring "$root" -type f -iname '*file_12*'
run regex "$root" -type f -regextype posix-extended -iregex '.*/f[^/]*_1[0-9]{3}\.txt'
run not_tmp_log "$root" -type f ! -iname '*.tmp' ! -iname '*.log'
run files "$root" -type f
run all "$root" -mindepth 1
run link_loop "$loop" -mindepth 1
# The text sample in any letter case, in 8-bit and in UTF-16 files.
start=$(date +%s%N)
hits=$(grep -rlaiP 'needle|n\x00e\x00e\x00d\x00l\x00e\x00' "$1/text" | wc -l)
end=$(date +%s%N)
echo "grep scenario=text_needle hits=$hits ms=$(( (end - start) / 1000000 ))"
