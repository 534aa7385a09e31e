#!/usr/bin/env python3
"""Processor time of each thread of a running process, by phase, read from the Linux side.

    thread_sampler.py PID PHASE_FILE

Reads /proc/PID/task/*/stat five times a second (a Wine process's threads are Linux threads
and carry their Windows names, cut to 15 characters) until the process ends, and charges
each thread's time to the phase named in PHASE_FILE at that moment. Then prints, per phase,
the process's time, the busiest thread names and the time of threads that ended between
two readings (seen only in the process's total). Reading from outside costs the process
nothing: a sampler inside it, under Wine, would go through the server for every file.
"""
import os
import sys
import time

TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")


def read_stat(path):
    """(name, processor ticks) of a /proc stat file, or None when it is gone."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    # utime and stime are the stat file's fields 14 and 15.
    return name, int(fields[11]) + int(fields[12])


def read_phase(path):
    try:
        with open(path) as f:
            return f.read().strip() or "start"
    except OSError:
        return "start"


def main():
    pid, phase_file = sys.argv[1], sys.argv[2]
    threads = {}  # tid: (name, ticks)
    process_ticks = None
    per_phase = {}  # phase: {"process": ticks, "names": {name: ticks}}
    order = []
    while True:
        phase = read_phase(phase_file)
        if phase not in per_phase:
            per_phase[phase] = {"process": 0, "names": {}}
            order.append(phase)
        process = read_stat("/proc/%s/stat" % pid)
        if process is None:
            break
        # The process's own stat counts ended threads too.
        if process_ticks is not None:
            per_phase[phase]["process"] += process[1] - process_ticks
        process_ticks = process[1]
        try:
            tids = os.listdir("/proc/%s/task" % pid)
        except OSError:
            break
        for tid in tids:
            now = read_stat("/proc/%s/task/%s/stat" % (pid, tid))
            if now is None:
                continue
            name, ticks = now
            was = threads.get(tid)
            used = ticks - was[1] if was else ticks
            threads[tid] = (name, ticks)
            if used > 0:
                names = per_phase[phase]["names"]
                names[name] = names.get(name, 0) + used
        time.sleep(0.2)
    for phase in order:
        data = per_phase[phase]
        seen = sum(data["names"].values())
        busiest = sorted(data["names"].items(), key=lambda item: -item[1])[:6]
        print("storm_window_threads phase=%s process_ms=%.0f unseen_ms=%.0f %s" % (
            phase, data["process"] * TICK_MS, max(0, data["process"] - seen) * TICK_MS,
            " ".join("'%s'=%.0f" % (name, ticks * TICK_MS) for name, ticks in busiest)))


if __name__ == "__main__":
    main()
