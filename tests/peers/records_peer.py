#!/usr/bin/env python3
"""An independent reading of binary record files, for checking the engine's sorts of them.

  records_peer.py sort LAYOUT IN OUT KEY... [first START,LENGTH]
      writes OUT as a stable sort of the records of IN by the KEYs would leave it, each
      record unchanged.  LAYOUT is a record length (fixed-length records) or "rdw" (each
      record opens with a 4-byte descriptor whose first two bytes, most significant first,
      give the record length including the descriptor).  KEY is START,LENGTH,TYPE,ORDER with
      positions from 1 at the record's first byte, TYPE one of
        PAC  packed decimal, the sign in the last half-byte (B and D negative)
        ZON  zoned decimal, the sign in the high half of the last byte (B, D, 7 negative)
        FI   signed binary integer, most significant byte first
        CHA  the bytes as they are
      and ORDER A or D.  A negative zero sorts below zero.  "first START,LENGTH" then keeps
      the first record of each run of records equal in those bytes.
  records_peer.py decode IN
      prints the fixed 27-byte store-sales records of IN as tab-separated lines: the key code
      (EBCDIC) and the five packed numbers (store, date, department, quantity, price with
      two decimals).
"""
import codecs
import sys
from decimal import Decimal

NEGATIVE_SIGNS = {0xB, 0xD, 0x7}


def packed(field):
    digits = ''.join('%d' % (b >> 4) + '%d' % (b & 0xF) for b in field[:-1])
    digits += '%d' % (field[-1] >> 4)
    negative = (field[-1] & 0xF) in NEGATIVE_SIGNS
    return negative, int(digits)


def zoned(field):
    digits = ''.join('%d' % (b & 0xF) for b in field)
    negative = (field[-1] >> 4) in NEGATIVE_SIGNS
    return negative, int(digits)


def binary(field):
    return False, int.from_bytes(field, 'big', signed=True)


def ordered(negative_and_value):
    negative, value = negative_and_value
    # Negative values first, the largest magnitude first; -0 below +0.
    return (0, -value) if negative else (1, value)


DECODERS = {
    'PAC': lambda f: ordered(packed(f)),
    'ZON': lambda f: ordered(zoned(f)),
    'FI': lambda f: ordered(binary(f)),
    'CHA': lambda f: f,
}


def split(layout, data):
    records = []
    if layout == 'rdw':
        at = 0
        while at + 4 <= len(data):
            length = int.from_bytes(data[at:at + 2], 'big')
            if length < 4 or at + length > len(data):
                break
            records.append(data[at:at + length])
            at += length
    else:
        size = int(layout)
        records = [data[at:at + size] for at in range(0, len(data) - size + 1, size)]
    return records


def main():
    if sys.argv[1] == 'decode':
        for r in split('27', open(sys.argv[2], 'rb').read()):
            n = [packed(r[a:b]) for a, b in ((8, 10), (10, 14), (14, 16), (16, 21), (21, 27))]
            v = [('-' if neg else '') + str(value) for neg, value in n]
            price = Decimal(n[4][1]).scaleb(-2) * (-1 if n[4][0] else 1)
            print('\t'.join([codecs.decode(r[:8], 'cp037')] + v[:4] + ['%.2f' % price]))
        return
    layout, source, out = sys.argv[2:5]
    args = sys.argv[5:]
    first = None
    if 'first' in args:
        start, length = map(int, args[args.index('first') + 1].split(','))
        first = (start - 1, start - 1 + length)
        args = args[:args.index('first')]
    records = split(layout, open(source, 'rb').read())
    # Stable sorts from the least significant key up give the order of the whole key list.
    for key in reversed(args):
        start, length, kind, order = key.split(',')
        a, b = int(start) - 1, int(start) - 1 + int(length)
        records.sort(key=lambda r: DECODERS[kind](r[a:b]), reverse=(order == 'D'))
    if first:
        kept, previous = [], None
        for r in records:
            if r[first[0]:first[1]] != previous:
                kept.append(r)
            previous = r[first[0]:first[1]]
        records = kept
    with open(out, 'wb') as f:
        f.write(b''.join(records))


if __name__ == '__main__':
    main()
