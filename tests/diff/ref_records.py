"""Reference reading of the record formats the random jobs use, and field location.

Formats: TXT (lines ended by CR LF, Ctrl-Z ends the file), GP (a terminator sequence and an
end-of-file sequence of the job's own) and FIX (records of one length). A text line that the
end of its file (or an end mark) cuts short is completed with the rest of its terminator and
kept, as the engine does; an unfinished fixed-length record is dropped.
"""
from dataclasses import dataclass

CRLF = b'\r\n'
QUOTE = 0x22


@dataclass
class Format:
    kind: str                  # 'TXT', 'GP' or 'FIX'
    terminator: bytes = CRLF   # GP: the terminator sequence
    eof: bytes = b'\x1a'       # GP: the end-of-file sequence; TXT: always Ctrl-Z
    length: int = 0            # FIX: the record length
    delimiter: int = 0x2C

    @property
    def term_length(self):
        """Bytes at the end of a record that belong to no numbered field."""
        return len(self.terminator) if self.kind == 'GP' else 2


def _complete(partial, term):
    """A cut line with the part of its terminator that it lacks."""
    if not partial:
        return None
    have = min(len(term) - 1, len(partial))
    while have > 0 and partial[-have:] != term[:have]:
        have -= 1
    return partial + term[have:]


def read_file(fmt, data):
    """The records of one input file and whether it ended with its end mark."""
    records = []
    if fmt.kind == 'FIX':
        n = fmt.length
        for i in range(0, len(data) - n + 1, n):
            records.append(data[i:i + n])
        return records, False
    term = fmt.terminator if fmt.kind == 'GP' else CRLF
    eof = fmt.eof
    i, n = 0, len(data)
    while i < n:
        j = i
        while j < n:
            if data.startswith(term, j):
                records.append(data[i:j + len(term)])
                i = j + len(term)
                break
            if data.startswith(eof, j):
                last = _complete(data[i:j], term)
                if last is not None:
                    records.append(last)
                return records, True
            j += 1
        else:
            last = _complete(data[i:], term)
            if last is not None:
                records.append(last)
            return records, False
    return records, False


def end_marks(fmt, had_end_mark):
    """What the output gets after its last record."""
    if fmt.kind == 'FIX' or not had_end_mark:
        return b''
    return fmt.eof if fmt.kind == 'GP' else b'\x1a'


def _skip_field(rec, p, end, delimiter):
    """Position after the field starting at p, or None when the data ends first."""
    while True:
        if p >= end:
            return None
        c = rec[p]
        if c == delimiter:
            return p + 1
        if c == QUOTE:
            q = rec.find(b'"', p + 1, end)
            if q < 0:
                return None
            p = q + 1
            continue
        p += 1


def field_span(fmt, rec, number):
    """(start, end) of delimited field `number` of the record."""
    end = len(rec) - fmt.term_length
    if number == 0 or end <= 0:
        return 0, 0
    p = 0
    for _ in range(number - 1):
        p = _skip_field(rec, p, end, fmt.delimiter)
        if p is None:
            return 0, 0
    if p >= end:
        return p, p
    if rec[p] == QUOTE:
        q = rec.find(b'"', p + 1, end)
        return p + 1, (q if q >= 0 else end)
    d = rec.find(bytes([fmt.delimiter]), p, end)
    return p, (d if d >= 0 else end)


Z = 65535
E = 'E'


def locate(fmt, rec, start, length):
    """The bytes a field reference denotes: (#n: length 0), (p, l), (p, Z) or (p, E)."""
    if length == 0:
        s, e = field_span(fmt, rec, start)
        return rec[s:e]
    o = start - 1
    if length == E:
        return rec[o:]
    if length == Z:
        limit = len(rec) - 2
        if o >= limit:
            return b''
        nul = rec.find(b'\x00', o, limit)
        return rec[o:(nul if nul >= 0 else limit)]
    return rec[o:o + length]
