#!/usr/bin/env python3
"""An independent reading of the reconciliation, for the end-to-end tests.

Reads "active" and "groups" in the given directory and writes the reports the program must
produce as "expected.CUS.LST" and "expected.AUC.LST" there, from the rules of the lists
alone: a feed line is a group name and blank-separated fields ending in LF, an export line is
comma-separated fields ending in CR LF; a group listed once in either list and not in the other
goes into a report; a group listed more than once in all is dropped.
"""
import sys
from pathlib import Path


def first_fields(data: bytes, terminator: bytes, delimiter: int, count: int):
    """Yields the first `count` fields of each record, by the field rules of the lists."""
    end = data.find(b"\x1a")
    if end >= 0:
        data = data[:end]
    records = data.split(terminator)
    if records and records[-1] == b"":
        records.pop()
    for record in records:
        fields = []
        p = 0
        n = len(record)
        for _ in range(count):
            if p > n:
                fields.append(b"")
                continue
            if p < n and record[p] == 34:  # a quoted field
                close = record.find(b'"', p + 1)
                close = n if close < 0 else close
                fields.append(record[p + 1:close])
                # skip to the delimiter after the closing quote
                q = close + 1
                while q < n and record[q] != delimiter:
                    q += 1
                p = q + 1
            else:
                q = p
                while q < n and record[q] != delimiter:
                    q += 1
                fields.append(record[p:q])
                p = q + 1
        yield fields


def main(directory: str) -> None:
    d = Path(directory)
    supplied = []
    for (name,) in first_fields((d / "active").read_bytes(), b"\n", 32, 1):
        if b" " in name or b"\r" in name or b"\n" in name:
            continue
        supplied.append(name)
    configured = [(name, conf) for name, conf in
                  first_fields((d / "groups").read_bytes(), b"\r\n", 44, 2)]

    counts = {}
    for name in supplied:
        counts[name] = counts.get(name, 0) + 1
    for name, _ in configured:
        counts[name] = counts.get(name, 0) + 1

    cus = sorted((n, c) for n, c in configured if counts[n] == 1)
    auc = sorted(n for n in supplied if counts[n] == 1)

    out = bytearray(b" " * 29 + b"Newsgroups Configured but Unprovided\r\n\r\n")
    out += b"Newsgroup" + b" " * 55 + b"Conference #\r\n\r\n"
    for name, conf in cus:
        line = name
        if len(line) > 64:
            out += line + b"\r\n"
            line = b""
        out += line + b" " * (64 - len(line)) + conf + b"\r\n"
    (d / "expected.CUS.LST").write_bytes(bytes(out))

    out = bytearray(b" " * 29 + b"Newsgroups Provided but Uncarried\r\n\r\nNewsgroup\r\n\r\n")
    for name in auc:
        out += name + b"\r\n"
    (d / "expected.AUC.LST").write_bytes(bytes(out))


if __name__ == "__main__":
    main(sys.argv[1])
