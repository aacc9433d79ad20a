#!/usr/bin/env python3
"""An independent reading of binary record files, for checking the engine's sorts of them.

  records_peer.py sort LAYOUT IN OUT KEY... [keep TEST] [dup MODE START,LENGTH]
                                          [total START,LENGTH...]
      writes OUT as a stable sort of the records of IN by the KEYs would leave it.
        LAYOUT  a record length (fixed-length records), or "rdw": each record opens with a
                4-byte descriptor whose first two bytes, most significant first, give the
                record length including the descriptor
        KEY     START,LENGTH,TYPE,ORDER; positions count from 1 at the record's first byte;
                ORDER is A or D; TYPE is one of
                  PAC  packed decimal, the sign in the last half-byte (B, D negative)
                  ZON  zoned decimal, the sign in the high half of the last byte
                  FI   signed binary integer, most significant byte first
                  CHA  the bytes as they are
                a negative zero sorts below zero
        TEST    START,LENGTH,TYPE,OP,VALUE: only the records whose field compares with the
                integer VALUE by OP (LT, EQ, GT) take part
        MODE    first, unique, groups or later: of each run of records equal in the bytes
                START,LENGTH keep the first, the runs of one, the runs of two or more, or
                all but the first of the runs of two or more
        total   each run of records equal in the first KEY's bytes becomes its first record
                with the packed fields START,LENGTH holding the run's totals
  records_peer.py decode IN
      prints the fixed 27-byte store-sales records of IN as tab-separated lines: the key code
      (EBCDIC) and the five packed numbers (store, date, department, quantity, price with
      two decimals).
"""
import codecs
import sys
from decimal import Decimal

NEGATIVE_SIGNS = {0xB, 0xD}


def packed(field):
    digits = ''.join('%d%d' % (b >> 4, b & 0xF) for b in field[:-1]) + '%d' % (field[-1] >> 4)
    return (field[-1] & 0xF) in NEGATIVE_SIGNS, int(digits)


def zoned(field):
    return (field[-1] >> 4) in NEGATIVE_SIGNS | {0x7}, int(''.join('%d' % (b & 0xF) for b in field))


def binary(field):
    value = int.from_bytes(field, 'big', signed=True)
    return value < 0, abs(value)


def ordered(negative_and_value):
    negative, value = negative_and_value
    return (0, -value) if negative else (1, value)


DECODERS = {
    'PAC': lambda f: ordered(packed(f)),
    'ZON': lambda f: ordered(zoned(f)),
    'FI': lambda f: ordered(binary(f)),
    'CHA': lambda f: f,
}


def split(layout, data):
    if layout != 'rdw':
        size = int(layout)
        return [data[at:at + size] for at in range(0, len(data) - size + 1, size)]
    records, at = [], 0
    while at + 4 <= len(data):
        length = int.from_bytes(data[at:at + 2], 'big')
        if length < 4 or at + length > len(data):
            break
        records.append(data[at:at + length])
        at += length
    return records


def span(text):
    start, length = map(int, text.split(','))
    return start - 1, start - 1 + length


def runs(records, a, b):
    group = []
    for r in records:
        if group and r[a:b] != group[0][a:b]:
            yield group
            group = []
        group.append(r)
    if group:
        yield group


def add_packed(held, current):
    """held + current, written over held's digits; C for a positive sum, D for a negative
    one and for a zero from operands of different signs."""
    (n1, v1), (n2, v2) = packed(held), packed(current)
    total = (-v1 if n1 else v1) + (-v2 if n2 else v2)
    negative = total < 0 or (total == 0 and n1 != n2)
    digits = str(abs(total)).rjust(2 * len(held) - 1, '0')[-(2 * len(held) - 1):]
    return bytes.fromhex(digits + ('D' if negative else 'C'))


def main():
    if sys.argv[1] == 'decode':
        for r in split('27', open(sys.argv[2], 'rb').read()):
            n = [packed(r[a:b]) for a, b in ((8, 10), (10, 14), (14, 16), (16, 21), (21, 27))]
            text = [('-' if negative else '') + str(value) for negative, value in n[:4]]
            price = Decimal(n[4][1]).scaleb(-2) * (-1 if n[4][0] else 1)
            print('\t'.join([codecs.decode(r[:8], 'cp037')] + text + ['%.2f' % price]))
        return
    layout, source, out = sys.argv[2:5]
    args = sys.argv[5:]
    keys, keep, dup, totals = [], None, None, []
    while args:
        word = args.pop(0)
        if word == 'keep':
            keep = args.pop(0).split(',')
        elif word == 'dup':
            dup = (args.pop(0), span(args.pop(0)))
        elif word == 'total':
            while args and ',' in args[0]:
                totals.append(span(args.pop(0)))
        else:
            keys.append(word.split(','))
    records = split(layout, open(source, 'rb').read())
    if keep:
        a, b = span(','.join(keep[:2]))
        limit = ordered((int(keep[4]) < 0, abs(int(keep[4]))))
        test = {'LT': lambda v: v < limit, 'EQ': lambda v: v == limit, 'GT': lambda v: v > limit}
        records = [r for r in records if test[keep[3]](DECODERS[keep[2]](r[a:b]))]
    # Stable sorts from the least significant key up give the order of the whole key list.
    for start, length, kind, order in reversed(keys):
        a, b = span(start + ',' + length)
        records.sort(key=lambda r: DECODERS[kind](r[a:b]), reverse=(order == 'D'))
    if dup:
        mode, (a, b) = dup
        pick = {'first': lambda g: g[:1], 'unique': lambda g: g if len(g) == 1 else [],
                'groups': lambda g: g if len(g) > 1 else [], 'later': lambda g: g[1:]}[mode]
        records = [r for g in runs(records, a, b) for r in pick(g)]
    if totals:
        a, b = span(keys[0][0] + ',' + keys[0][1])
        folded = []
        for group in runs(records, a, b):
            held = bytearray(group[0])
            for r in group[1:]:
                for c, d in totals:
                    held[c:d] = add_packed(bytes(held[c:d]), r[c:d])
            folded.append(bytes(held))
        records = folded
    with open(out, 'wb') as f:
        f.write(b''.join(records))


if __name__ == '__main__':
    main()
