#!/usr/bin/env python3
"""Another process's storm in one directory, for storm_window_bench.

    storm_writer.py DIR SECONDS [--files 5000] [--rate 300] [--burst 10000] [--burst-every 60] [--pause 5]

Makes DIR with FILES files (and a few subdirectories) unless it holds them, then for SECONDS
runs RATE operations a second (create, append, rename, delete, a write inside a subdirectory),
a burst of BURST operations as fast as it can every BURST_EVERY seconds and a quiet PAUSE after
each burst. Writes its phase ("ready", "storm", "burst", "pause", "done") to DIR.phase.
"""
import argparse
import os
import random
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("seconds", type=float)
    parser.add_argument("--files", type=int, default=5000)
    parser.add_argument("--rate", type=float, default=300)
    parser.add_argument("--burst", type=int, default=10000)
    parser.add_argument("--burst-every", type=float, default=60)
    parser.add_argument("--pause", type=float, default=5)
    parser.add_argument("--make-only", action="store_true")
    args = parser.parse_args()
    root = args.directory
    phase_file = root.rstrip("/") + ".phase"

    def phase(text):
        with open(phase_file + ".tmp", "w") as f:
            f.write(text)
        os.replace(phase_file + ".tmp", phase_file)

    os.makedirs(root, exist_ok=True)
    subdirectories = [os.path.join(root, "subdirectory %d" % i) for i in range(10)]
    for sub in subdirectories:
        os.makedirs(sub, exist_ok=True)
    names = [n for n in os.listdir(root) if n.startswith("storm ")]
    serial = 0
    while len(names) < args.files:
        serial += 1
        name = "storm %07d.txt" % serial
        if name not in names:
            open(os.path.join(root, name), "w").close()
            names.append(name)
    serial = max([int(n[6:13]) for n in names] + [0])
    phase("ready")
    if args.make_only:
        return
    rng = random.Random(33)
    live = set(names)
    live_list = list(names)

    def pick():
        while True:
            i = rng.randrange(len(live_list))
            name = live_list[i]
            if name in live:
                return name
            live_list[i] = live_list[-1]
            live_list.pop()

    def fresh():
        nonlocal serial
        serial += 1
        name = "storm %07d.txt" % serial
        live.add(name)
        live_list.append(name)
        return name

    def one():
        kind = rng.random()
        try:
            if kind < 0.25 or len(live) < args.files // 2:
                with open(os.path.join(root, fresh()), "w") as f:
                    f.write("new\n")
            elif kind < 0.5:
                with open(os.path.join(root, pick()), "a") as f:
                    f.write("more\n")
            elif kind < 0.7:
                old = pick()
                live.discard(old)
                os.rename(os.path.join(root, old), os.path.join(root, fresh()))
            elif kind < 0.95 or len(live) > args.files * 2:
                old = pick()
                live.discard(old)
                os.unlink(os.path.join(root, old))
            else:
                with open(os.path.join(rng.choice(subdirectories), "inner.txt"), "a") as f:
                    f.write("more\n")
        except OSError:
            pass

    start = time.monotonic()
    next_burst = start + args.burst_every
    paced_from = start
    paced_ops = 0
    phase("storm")
    while time.monotonic() - start < args.seconds:
        if time.monotonic() >= next_burst:
            phase("burst")
            for _ in range(args.burst):
                one()
            phase("pause")
            time.sleep(args.pause)
            phase("storm")
            next_burst = time.monotonic() + args.burst_every
            paced_from = time.monotonic()
            paced_ops = 0
            continue
        # RATE a second, each due at its own time.
        one()
        paced_ops += 1
        wait = paced_from + paced_ops / args.rate - time.monotonic()
        if wait > 0:
            time.sleep(wait)
    phase("done")


if __name__ == "__main__":
    main()
