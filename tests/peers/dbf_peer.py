#!/usr/bin/env python3
"""An independent reading of dBASE III tables, for checking the engine's DB3 sorts.

  dbf_peer.py every TABLE DIR
      for every field that orders plainly (below), writes DIR/<position>A and
      DIR/<position>D: the table as a stable sort by that field, ascending and descending,
      would leave it; prints one line per such field: POSITION LENGTH CLASS NAME
  dbf_peer.py sort TABLE[+TABLE...] OUT POSITION ORDER [live] [above VALUE]
      writes OUT as a stable sort of the records of the tables (in list order) by the field
      at POSITION would leave it; ORDER is A or D; "live" leaves out the records marked
      deleted; "above VALUE" keeps the records whose number exceeds VALUE

Positions count from 1 at the deletion flag.  An output is the first table's header with
the number of records written at offset 4, the records, and one end byte 0x1A.  A field
orders plainly when it is a character or date field (CLASS "text": by its bytes) or a
numeric field whose every value is a plain decimal or blank (CLASS "number": by value,
blank as zero, "-0" below "0"); memo pointers, logicals, numbers in exponent form and
numbers overflowed to stars are left out.
"""
import os
import re
import struct
import sys
from decimal import Decimal

PLAIN_NUMBER = re.compile(rb' *[-+]?[0-9]*\.?[0-9]* *')


def read_table(path):
    data = open(path, 'rb').read()
    header_length, record_length = struct.unpack_from('<HH', data, 8)
    fields = []
    offset, position = 32, 2
    while offset < header_length and data[offset] != 0x0D:
        name = data[offset:offset + 11].split(b'\0')[0].decode('latin-1')
        fields.append((name, chr(data[offset + 11]), position, data[offset + 16]))
        position += data[offset + 16]
        offset += 32
    records = []
    start = header_length
    # The records run to the first record place that begins with the end byte, or to the
    # end of the file; the count in the header does not end them.
    while start + record_length <= len(data) and data[start] != 0x1A:
        records.append(data[start:start + record_length])
        start += record_length
    return data[:header_length], fields, records


def numeric_key(text):
    text = text.decode('latin-1').strip()
    negative = text.startswith('-')
    value = Decimal(text.lstrip('+-').strip() or '0')
    return (0, -value) if negative else (1, value)


def field_class(kind, position, length, records):
    if kind in 'CD':
        return 'text'
    if kind in 'NF' and all(PLAIN_NUMBER.fullmatch(r[position - 1:position - 1 + length])
                            for r in records):
        return 'number'
    return None


def sort_key(cls, position, length):
    a, b = position - 1, position - 1 + length
    if cls == 'number':
        return lambda r: numeric_key(r[a:b])
    return lambda r: r[a:b]


def write(path, header, records):
    with open(path, 'wb') as f:
        f.write(header[:4] + struct.pack('<I', len(records)) + header[8:])
        f.write(b''.join(records) + b'\x1a')


def main():
    command = sys.argv[1]
    if command == 'every':
        header, fields, records = read_table(sys.argv[2])
        for name, kind, position, length in fields:
            cls = field_class(kind, position, length, records)
            if cls is None:
                continue
            key = sort_key(cls, position, length)
            # Python's sort is stable also with reverse=True: equal keys keep input order.
            for order in 'AD':
                write(os.path.join(sys.argv[3], '%d%s' % (position, order)), header,
                      sorted(records, key=key, reverse=(order == 'D')))
            print(position, length, cls, name)
        return
    tables = [read_table(t) for t in sys.argv[2].split('+')]
    out, position, order = sys.argv[3], int(sys.argv[4]), sys.argv[5]
    options = sys.argv[6:]
    header, fields = tables[0][0], tables[0][1]
    records = [r for t in tables for r in t[2]]
    name, kind, position, length = next(f for f in fields if f[2] == position)
    cls = field_class(kind, position, length, records)
    if 'live' in options:
        records = [r for r in records if r[0:1] != b'*']
    if 'above' in options:
        limit = (1, Decimal(options[options.index('above') + 1]))
        records = [r for r in records
                   if numeric_key(r[position - 1:position - 1 + length]) > limit]
    records.sort(key=sort_key(cls, position, length), reverse=(order == 'D'))
    write(out, header, records)


if __name__ == '__main__':
    main()
