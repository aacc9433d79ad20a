#!/usr/bin/env python3
"""Merge jobs on more threads against one: random MERG jobs of 2 to 5 files of 20,000 to
70,000 lines, most of them out of order (wholly reversed, lines swapped, blocks reversed), keys
of a few letters with long common beginnings now and then, ascending and descending; or NUM
keys (numbers with blanks in front, numbers longer than their prefix, now and then a key
without a number), alone or with a second text key. Each job
runs through sortcall with NGLIST_THREADS=1 and with 2, 4 and 15 threads; the output, the
console and the call log of the platform (NGLIST_FAULTS_LOG) must be the same. A job that
differs is kept in the work folder and named; the others are removed.

Usage: merge_threads.py --sortcall PATH [--cases N] [--seed S] [--dir DIR]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

THREADS = ("2", "4", "15")


def make_files(rnd, folder):
    """The files of one job in folder; returns their names and the command."""
    files = rnd.randint(2, 5)
    descending = rnd.random() < 0.4
    numbers = rnd.random() < 0.4
    alphabet = rnd.choice(["ab", "abc", "abcdefgh"])
    long_keys = rnd.random() < 0.3
    span = rnd.choice([20, 3000, 10 ** 9])
    blanks = rnd.random() < 0.5
    no_number = rnd.random() < 0.3
    names = []
    for f in range(files):
        n = rnd.randint(20000, 70000)
        if numbers:
            values = sorted(rnd.randrange(-span, span) for _ in range(n))
            keys = []
            for v in values:
                key = str(v)
                if long_keys and rnd.random() < 0.3:
                    key = str(v) + "1234567890123456" + str(rnd.randrange(10))
                if blanks and rnd.random() < 0.5:
                    key = " " + key
                if no_number and rnd.random() < 0.001:
                    key = rnd.choice(["!", "x", "-", "."])
                keys.append(key)
        else:
            keys = sorted(("x" * 36 if long_keys and rnd.random() < 0.5 else "")
                          + "".join(rnd.choice(alphabet) for _ in range(rnd.randint(1, 12)))
                          for _ in range(n))
        if descending:
            keys.reverse()
        shape = rnd.choice(["sorted", "sorted", "reversed", "swaps", "blocks"])
        if shape == "reversed":
            keys.reverse()
        elif shape == "swaps":
            for _ in range(rnd.randint(1, 50)):
                a, b = rnd.randrange(n), rnd.randrange(n)
                keys[a], keys[b] = keys[b], keys[a]
        elif shape == "blocks":
            for _ in range(rnd.randint(1, 6)):
                a = rnd.randrange(n)
                length = rnd.randint(2, 3000)
                keys[a:a + length] = reversed(keys[a:a + length])
        name = f"f{f}.csv"
        names.append(name)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(b"".join(b"%s,%d,%d\r\n" % (k.encode(), f, i) for i, k in enumerate(keys)))
    order = "D" if descending else "A"
    if numbers:
        second = rnd.choice(["", ",#2,C,A", ",#3,C,D"])
        return names, f"M(#1,NUM,{order}{second}) 4BYT"
    return names, f"M(#1,C,{order}) 4BYT"


def run(sortcall, folder, names, command, threads):
    log = os.path.join(folder, f"calls{threads}.log")
    env = dict(os.environ, NGLIST_THREADS=threads, NGLIST_FAULTS_LOG=log)
    out = f"out{threads}.csv"
    done = subprocess.run([sortcall, " + ".join(names), out, command], cwd=folder, env=env,
                          capture_output=True, check=False)
    with open(os.path.join(folder, out), "rb") as f:
        written = f.read()
    with open(log, "rb") as f:
        calls = f.read()
    return done.returncode, done.stdout, done.stderr, written, calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sortcall", required=True)
    parser.add_argument("--cases", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--dir", default="")
    args = parser.parse_args()
    sortcall = os.path.abspath(args.sortcall)
    work = args.dir or tempfile.mkdtemp(prefix="nglist-merge-threads-")
    os.makedirs(work, exist_ok=True)
    different = 0
    for case in range(args.cases):
        seed = args.seed + case
        folder = os.path.join(work, f"seed{seed}")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        names, command = make_files(random.Random(seed), folder)
        one = run(sortcall, folder, names, command, "1")
        differ = [t for t in THREADS if run(sortcall, folder, names, command, t) != one]
        if differ:
            different += 1
            print(f"seed {seed}: {command} on {len(names)} files differs from one thread on "
                  f"{', '.join(differ)} threads (kept in {folder})", flush=True)
        else:
            shutil.rmtree(folder)
    print(f"{args.cases} jobs, {different} different")
    if not args.dir and different == 0:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if different else 0


if __name__ == "__main__":
    sys.exit(main())
