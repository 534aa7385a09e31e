#!/usr/bin/env python3
"""Makes the search benchmark's tree natively (outside Wine, where creating names is fast).

    python3 bench/make_search_tree.py ROOT [--files 200000] [--seed 1]

ROOT/tree: 2,000 leaf directories four levels deep (5 x 5 x 8 x 10), files spread evenly over
them; extensions doc, DOC, txt, cpp, h, jpg, log and tmp in mixed case, some names with
blanks and some non-ASCII; sparse sizes log-uniform from 0 to 64 MiB; modification times
over three years with sub-second offsets, so no filter bound falls on a whole second.
ROOT/loop: a small tree whose symbolic links lead back to its ancestors.
ROOT/text: 2,000 small text files, a third each in code page 1251, UTF-8 and UTF-16 with a
byte order mark; every seventh holds "needle" in some letter case.
"""
import argparse
import math
import os
import random
import shutil

EXTENSIONS = ["doc", "DOC", "Doc", "txt", "TXT", "cpp", "h", "jpg", "JPG", "log", "LOG", "tmp", "Tmp"]
STEMS = ["file_", "File_", "report ", "data-", "\u0434\u0430\u043d\u043d\u044b\u0435_", "\u00e9t\u00e9 ", "f", "notes_"]
START = 1_640_995_200  # 2022-01-01 00:00:00 UTC
SPAN = 3 * 365 * 86400
MAX_SIZE = 64 << 20


def make_tree(root, files, rng):
    leaves = []
    for a in range(5):
        for b in range(5):
            for c in range(8):
                for d in range(10):
                    leaves.append(os.path.join(root, f"a{a}", f"b{b}", f"c{c}", f"leaf {d}"))
    for leaf in leaves:
        os.makedirs(leaf, exist_ok=True)
    per_leaf = files // len(leaves)
    number = 0
    for leaf in leaves:
        for _ in range(per_leaf):
            number += 1
            name = f"{rng.choice(STEMS)}{number}.{rng.choice(EXTENSIONS)}"
            path = os.path.join(leaf, name)
            with open(path, "wb") as f:
                size = int(math.exp(rng.uniform(0, math.log(MAX_SIZE + 1)))) - 1
                if size:
                    f.truncate(size)
            mtime_ns = (START + rng.randrange(SPAN)) * 1_000_000_000 + rng.randrange(1, 999_999_999)
            os.utime(path, ns=(mtime_ns, mtime_ns))


def make_loop(root):
    for d in ["a/b/c", "a/d", "e"]:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for f in ["a/one.txt", "a/b/two.txt", "a/b/c/three.txt", "a/d/four.txt", "e/five.txt"]:
        open(os.path.join(root, f), "w").close()
    os.symlink("../..", os.path.join(root, "a/b/c/up"))      # to a
    os.symlink("..", os.path.join(root, "a/d/back"))          # to a
    os.symlink("../a", os.path.join(root, "e/to_a"))


WORDS = ["игла", "нитка", "haystack", "straw", "field", "сено", "barn"]


def make_text(root, rng):
    os.makedirs(root, exist_ok=True)
    for i in range(2000):
        words = [rng.choice(WORDS) for _ in range(rng.randrange(20, 200))]
        if i % 7 == 0:
            words.insert(rng.randrange(len(words)), rng.choice(["needle", "Needle", "NEEDLE"]))
        text = " ".join(words) + "\n"
        kind = i % 3
        name = os.path.join(root, f"text_{i}.txt")
        if kind == 0:
            data = text.encode("cp1251")
        elif kind == 1:
            data = text.encode("utf-8")
        else:
            data = b"\xff\xfe" + text.encode("utf-16-le")
        with open(name, "wb") as f:
            f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--files", type=int, default=200_000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    for sub in ["tree", "loop", "text"]:
        shutil.rmtree(os.path.join(args.root, sub), ignore_errors=True)
    make_tree(os.path.join(args.root, "tree"), args.files, random.Random(args.seed))
    make_loop(os.path.join(args.root, "loop"))
    make_text(os.path.join(args.root, "text"), random.Random(args.seed))


if __name__ == "__main__":
    main()
