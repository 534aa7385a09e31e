#!/bin/sh
# Makes <directory>/big holding <count> empty files, and <directory>/a.txt, unless they
# are there already. Made natively: each name made from Windows code makes Wine scan the
# whole directory, so thousands of them take minutes.
set -eu
directory=$1
count=$2
if [ -d "$directory/big" ] && [ -f "$directory/a.txt" ] &&
    [ "$(ls -f "$directory/big" | wc -l)" -eq $((count + 2)) ]; then
    exit 0
fi
rm -rf "$directory"
mkdir -p "$directory/big"
: >"$directory/a.txt"
cd "$directory/big"
seq -f 'file%05g.txt' 1 "$count" | xargs touch
