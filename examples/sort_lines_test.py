#!/usr/bin/env python3
"""Runs the example program sort_lines as the README shows it, against orders worked out here.

  sort_lines_test.py PROGRAM

Each case gives the program lines on standard input and a command text; the lines it prints
must be the input lines in the order (and selection) that a stable sort in this script gives,
each ending in LF. A large input on a small machine goes through work files, and none may be
left in the directory afterwards. A bad command text and a missing argument end the program
with exit codes 1 and 2.
"""

import os
import random
import subprocess
import sys
import tempfile


def run(program, args, data, env=None, cwd=None):
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("NGLIST_")}
    full_env.update(env or {})
    return subprocess.run([program, *args], input=data, capture_output=True, env=full_env,
                          cwd=cwd, timeout=120)


def random_lines(count, seed):
    r = random.Random(seed)
    return [("".join(r.choice("abcd") for _ in range(r.randrange(0, 8))) + "," + str(i)).encode()
            for i in range(count)]


def first_of_each(lines, key):
    kept, seen = [], set()
    for line in lines:
        if key(line) not in seen:
            seen.add(key(line))
            kept.append(line)
    return kept


def main():
    program = os.path.abspath(sys.argv[1])
    small = random_lines(300, 1)
    large = random_lines(20000, 2)
    first3 = lambda line: line[0:3]
    bytes56 = lambda line: line[4:6]
    readme = [b"pear 3", b"fig 1", b"apple 2", b"fig 9"]  # the README's example
    cases = [
        ("the README's example", "S(1,3,C,A) DUPO(1,3)", readme,
         first_of_each(sorted(readme, key=first3), first3), {}),
        ("the first three bytes", "S(1,3,C,A)", small, sorted(small, key=first3), {}),
        ("bytes 5 and 6 descending, one line of each", "S(5,2,C,D) DUPO(5,2)", small,
         first_of_each(sorted(small, key=bytes56, reverse=True), bytes56), {}),
        ("lines that start with a", 'S(1,3,C,A) INCL(1,1,C,EQ,"a")', small,
         [x for x in sorted(small, key=first3) if x[:1] == b"a"], {}),
        ("lines ending in CR LF keep their CR", "S(1,3,C,A)", [x + b"\r" for x in small],
         sorted([x + b"\r" for x in small], key=first3), {}),
        ("no line at all", "S(1,3,C,A)", [], [], {}),
        ("more lines than memory holds", "S(1,3,C,D)", large,
         sorted(large, key=first3, reverse=True),
         {"NGLIST_FREE_MEMORY": "700", "NGLIST_EMS_PAGES": "0", "NGLIST_OPEN_FILES": "12"}),
    ]
    failures = 0
    for what, command, lines, want, env in cases:
        with tempfile.TemporaryDirectory() as work:
            done = run(program, [command], b"".join(x + b"\n" for x in lines), env, work)
            left = [f for f in os.listdir(work)]
        got = done.stdout.split(b"\n")[:-1] if done.stdout else []
        if done.returncode != 0 or got != want or left:
            failures += 1
            print(f"FAIL {what}: exit {done.returncode}, {len(got)} lines (want {len(want)}),"
                  f" files left {left}, stderr {done.stderr.decode(errors='replace')!r}")
        else:
            print(f"ok   {what}: {len(got)} lines")
    # A key without its order is refused by the engine's parser with its status.
    done = run(program, ["S(1,3,C)"], b"x\n")
    if done.returncode != 1 or b"status" not in done.stderr or done.stdout:
        failures += 1
        print(f"FAIL a bad command text: exit {done.returncode}, {done.stderr!r}")
    done = run(program, [], b"")
    if done.returncode != 2 or b"usage" not in done.stderr:
        failures += 1
        print(f"FAIL no argument: exit {done.returncode}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
