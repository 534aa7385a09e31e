#!/usr/bin/env python3
"""Makes the big directories of window_bench natively, outside Wine.

Under Wine every new name in a large directory costs a scan of it (100,000 files
take about half an hour from Windows code); natively they take seconds. Wine keeps
the hidden attribute in the extended attribute user.DOSATTRIB, so it is set here.

    make_big_directory.py ROOT SIZE...

makes ROOT/n<SIZE> for each size (kept when it already holds SIZE entries): mixed
extensions, 5% hidden files, up to 500 subdirectories, like listing_bench's.
"""
import os
import sys

EXTENSIONS = [".txt", ".jpg", ".cpp", ".h", ".exe", ".doc", ""]


def make(root, entries):
    path = os.path.join(root, "n%d" % entries)
    os.makedirs(path, exist_ok=True)
    if len(os.listdir(path)) == entries:
        return path
    for name in os.listdir(path):
        full = os.path.join(path, name)
        if os.path.isdir(full):
            os.rmdir(full)
        else:
            os.remove(full)
    directories = min(500, entries // 20)
    for i in range(entries):
        name = os.path.join(path, "entry%d" % i)
        if i < directories:
            os.mkdir(name)
            continue
        name += EXTENSIONS[i % len(EXTENSIONS)]
        with open(name, "wb") as f:
            f.write(b"x" * (i % 4096))
        if i % 20 == 0:
            os.setxattr(name, "user.DOSATTRIB", b"0x2")
    return path


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    for size in sys.argv[2:]:
        print(make(sys.argv[1], int(size)))


if __name__ == "__main__":
    main()
