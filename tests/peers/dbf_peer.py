#!/usr/bin/env python3
"""An independent reading of dBASE III tables, for checking the engine's DB3 sorts.

  dbf_peer.py fields TABLE
      one line per field: NAME TYPE POSITION LENGTH CLASS (position 1 is the deletion
      flag); CLASS is "text" for C and D fields, "number" for N and F fields whose every
      value is a plain decimal (or blank), "other" for the rest (memo pointers, logicals,
      numbers in exponent form or overflowed to stars)
  dbf_peer.py sort TABLE OUT POSITION ORDER [live] [above VALUE]
      writes OUT as a stable sort of TABLE by the field at POSITION would leave it: the
      header with the number of records written at offset 4, the records, one end byte
      0x1A.  Text fields order by their bytes, numbers by their value (blank is zero, a
      minus sign puts "-0" below "0").  ORDER is A or D.  "live" leaves out the records
      marked deleted; "above VALUE" keeps the records whose number exceeds VALUE.
"""
import re
import struct
import sys
from decimal import Decimal


def read_table(path):
    data = open(path, 'rb').read()
    count, header_length, record_length = struct.unpack_from('<IHH', data, 4)
    fields = []
    offset, position = 32, 2
    while offset < header_length and data[offset] != 0x0D:
        name = data[offset:offset + 11].split(b'\0')[0].decode('latin-1')
        kind = chr(data[offset + 11])
        length = data[offset + 16]
        fields.append((name, kind, position, length))
        position += length
        offset += 32
    records = []
    start = header_length
    # The records run to the first record place that begins with the end byte or to the end
    # of the file; the count in the header is not what ends them.
    while start + record_length <= len(data) and data[start] != 0x1A:
        records.append(data[start:start + record_length])
        start += record_length
    return data[:header_length], fields, records


def numeric_key(text):
    """(sign class, value): negatives first, "-0" below "0", blank counts as 0."""
    text = text.decode('latin-1').strip()
    negative = text.startswith('-')
    digits = text.lstrip('+-').strip() or '0'
    value = Decimal(digits)
    return (0, -value) if negative else (1, value)


PLAIN_NUMBER = re.compile(rb' *[-+]?[0-9]*\.?[0-9]* *')


def field_class(kind, position, length, records):
    if kind in 'CD':
        return 'text'
    if kind in 'NF' and all(PLAIN_NUMBER.fullmatch(r[position - 1:position - 1 + length])
                            for r in records):
        return 'number'
    return 'other'


def main():
    command, path = sys.argv[1], sys.argv[2]
    header, fields, records = read_table(path)
    if command == 'fields':
        for name, kind, position, length in fields:
            print(name, kind, position, length, field_class(kind, position, length, records))
        return
    out, order = sys.argv[3], sys.argv[5]
    options = sys.argv[6:]
    name, kind, position, length = next(f for f in fields if f[2] == int(sys.argv[4]))

    def value(record):
        return record[position - 1:position - 1 + length]

    key = (lambda r: numeric_key(value(r))) if kind in 'NF' else value
    if 'live' in options:
        records = [r for r in records if r[0:1] != b'*']
    if 'above' in options:
        limit = Decimal(options[options.index('above') + 1])
        records = [r for r in records if numeric_key(value(r)) > (1, limit)]
    # Python's sort is stable, also with reverse=True: equal keys keep their input order.
    records.sort(key=key, reverse=(order == 'D'))
    header = header[:4] + struct.pack('<I', len(records)) + header[8:]
    with open(out, 'wb') as f:
        f.write(header + b''.join(records) + b'\x1a')


if __name__ == '__main__':
    main()
