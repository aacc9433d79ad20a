#!/usr/bin/env python3
"""Reads a table the engine wrote with python3-dbfread, a dBASE reader of its own.

  dbfread_check.py ORIGINAL OUTPUT FIELD ORDER [live]
      exits 0 when OUTPUT holds the records of ORIGINAL sorted by FIELD (ORDER A or D): its
      live records carry the values of ORIGINAL's live records in that order, and it holds
      as many deleted records as ORIGINAL (none with "live"); otherwise says what differs
      and exits 1.
"""
import sys

import dbfread


def main():
    original, output, field, order = sys.argv[1:5]
    keep_deleted = 'live' not in sys.argv[5:]
    source = dbfread.DBF(original, load=True)
    result = dbfread.DBF(output, load=True)
    want = sorted((r[field] for r in source.records), reverse=(order == 'D'))
    got = [r[field] for r in result.records]
    want_deleted = len(source.deleted) if keep_deleted else 0
    if got != want or len(result.deleted) != want_deleted:
        print('live values', got, 'expected', want)
        print('deleted', len(result.deleted), 'expected', want_deleted)
        sys.exit(1)


if __name__ == '__main__':
    main()
