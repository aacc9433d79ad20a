#!/usr/bin/env python3
"""Generates the benchmark inputs: an active list (a group name, two article numbers and a
posting flag, blank-separated, LF line ends as a news server writes them) and a CSV file
(key, number, text; CR LF line ends), or a numeric CSV file (key, text, a signed number of up
to 9 digits; CR LF), or 100-byte fixed records (a 10-character key and 89 letters, ended by an
LF so that line tools read them too). The same seed gives the same bytes.

usage: gen.py active|csv|csvnum|fix100 LINES OUTPUT [SEED]
"""
import random
import sys

HIERARCHIES = ["comp", "alt", "rec", "sci", "news", "misc", "soc", "talk", "de", "fr", "uk",
               "gnu", "bionet", "biz", "k12", "humanities"]
WORDS = ["lang", "os", "sys", "binaries", "games", "music", "sport", "unix", "linux", "ms",
         "windows", "programmer", "answers", "announce", "misc", "test", "config", "d",
         "pictures", "sources", "databases", "security", "theory", "tv", "food"]


def group_name(rng):
    parts = [rng.choice(HIERARCHIES)]
    for _ in range(rng.randint(1, 4)):
        parts.append(rng.choice(WORDS) if rng.random() < 0.8 else "x%d" % rng.randrange(100000))
    return ".".join(parts)


def active(lines, out, rng):
    write = out.write
    for _ in range(lines):
        high = rng.randrange(1, 10**7)
        low = max(1, high - rng.randrange(0, 50000))
        write("%s %010d %010d %s\n" % (group_name(rng), high, low, rng.choice("yymn")))


def csv(lines, out, rng):
    write = out.write
    for i in range(lines):
        write("k%08d,%d,%s\r\n" % (rng.randrange(lines), i, rng.choice(WORDS)))


def csvnum(lines, out, rng):
    write = out.write
    for _ in range(lines):
        number = rng.randrange(10 ** rng.randint(1, 9))
        if rng.random() < 0.2:
            number = -number
        write("k%08d,%s,%d\r\n" % (rng.randrange(lines), rng.choice(WORDS), number))


def fix100(lines, out, rng):
    write = out.write
    keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    body = "abcdefghijklmnopqrstuvwxyz" * 5
    for _ in range(lines):
        key = "".join(rng.choice(keys) for _ in range(10))
        start = rng.randrange(26)
        write(key + body[start:start + 89] + "\n")


KINDS = {"active": active, "csv": csv, "csvnum": csvnum, "fix100": fix100}


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in KINDS:
        sys.exit(__doc__)
    lines = int(sys.argv[2])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) == 5 else 1)
    with open(sys.argv[3], "w", newline="", buffering=1 << 20) as out:
        KINDS[sys.argv[1]](lines, out, rng)


if __name__ == "__main__":
    main()
