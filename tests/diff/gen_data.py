"""Random record data for the jobs: delimited lines (quotes, blanks, empty and missing fields,
CR and LF in odd places, long fields) and column layouts (text, numeric text, binary and
packed numbers), drawn from small vocabularies so that equal keys are common.
"""
from dataclasses import dataclass, field
from typing import List

BASE_WORDS = ['apple', 'apples', 'Apple', 'APPLE', 'a', 'A', 'aa', 'ab', 'Ab', 'abc', 'abc ',
              'a b', 'Zebra', 'zebra', 'a{', 'A[', 'b', 'B', 'comp', 'comp.lang', 'rec.arts',
              'x', 'xx', 'Q', '0', '00', '-', '.', 'mu', 'MU']


@dataclass
class Column:
    kind: str      # text num int pac fi serial filler
    start: int     # 1-based position
    width: int


@dataclass
class DataSpec:
    profile: str                     # delimited or columnar
    fmt_kind: str                    # TXT GP FIX
    delimiter: int
    terminator: bytes
    eof: bytes
    vocab: List[bytes]
    kinds: List[str] = field(default_factory=list)  # delimited: the kind of each field
    nfields: int = 3
    columns: List[Column] = field(default_factory=list)  # columnar layout
    width: int = 0                   # columnar: bytes of the layout
    tail: int = 0                    # columnar text: largest variable tail
    long_rate: float = 0.0
    long_len: int = 0
    odd_rate: float = 0.0
    num_width: int = 8
    num_max: int = 999
    num_decimals: int = 0
    num_signed: bool = True
    num_min: int = 0
    pac_max: int = 999


def make_vocab(rng, size):
    words = set()
    pool = list(BASE_WORDS)
    rng.shuffle(pool)
    for w in pool[:max(1, size // 3)]:
        words.add(w.encode())
    while len(words) < size:
        n = rng.choice([1, 2, 3, 3, 4, 5, 6, 8])
        words.add(bytes(rng.choice(b'abcdeABCDE xyz.-_') for _ in range(n)))
    return sorted(words)


def num_text(rng, spec, width=None):
    """Numeric text: optional blanks and sign, digits, maybe a point and fraction digits."""
    v = rng.randint(spec.num_min, max(spec.num_min, spec.num_max))
    neg = spec.num_signed and rng.random() < 0.3
    if spec.num_decimals:
        s = '%d.%0*d' % (v, spec.num_decimals, rng.randrange(10 ** spec.num_decimals))
    else:
        s = str(v)
    if neg:
        s = '-' + s
    elif rng.random() < 0.05:
        s = '+' + s
    if width is None:
        r = rng.random()
        if r < 0.1:
            s = '0' + s.lstrip('-+')
        elif r < 0.15:
            s = ' ' + s
        elif r < 0.2:
            s = s + rng.choice([',000', 'x', ' kg', '.', '/2'])
        return s.encode()[:20]
    return s.rjust(width).encode()[:width]


def _printable(rng, n, avoid=b''):
    chars = bytes(c for c in b'abcdefghXYZ0123 .,;:-_#' if c not in avoid)
    return bytes(rng.choice(chars) for _ in range(n))


def _pac(rng, spec, width):
    v = rng.randint(0, min(spec.pac_max, 10 ** (2 * width - 1) - 1))
    sign = rng.choice('ccccddddfab')
    return bytes.fromhex('%0*d' % (2 * width - 1, v) + sign)


def _binary(rng, width, order):
    v = rng.choice([0, 1, -1, 2, 5, 100, -100, 255, 256, -256, 32767, -32768, 7, -7])
    if rng.random() < 0.3:
        v = rng.randint(-(1 << (8 * width - 1)), (1 << (8 * width - 1)) - 1)
    v = max(-(1 << (8 * width - 1)), min((1 << (8 * width - 1)) - 1, v))
    return v.to_bytes(width, order, signed=True)


def _field(rng, spec, kind):
    d = bytes([spec.delimiter])
    if kind == 'word':
        return rng.choice(spec.vocab)
    if kind == 'num':
        return num_text(rng, spec) if rng.random() < 0.95 else b''
    if kind == 'quoted':
        inner = rng.choice(spec.vocab) + d + rng.choice(spec.vocab)
        return b'"' + inner + b'"' + (rng.choice(spec.vocab) if rng.random() < 0.2 else b'')
    if kind == 'oddquote':
        w = rng.choice(spec.vocab)
        return w[:1] + b'"' + w + d + b'x"' + w[1:]
    if kind == 'unclosed':
        return b'"' + rng.choice(spec.vocab)
    if kind == 'empty':
        return b'' if rng.random() < 0.7 else b' '
    return rng.choice(spec.vocab)


def _sanitize(spec, body):
    """Takes out of a record's data what would end it (or its file) early."""
    if spec.fmt_kind == 'FIX':
        return body
    term = spec.terminator
    if term in (b'\r\n',):
        while b'\r\n' in body:
            body = body.replace(b'\r\n', b'\n')
    else:
        for c in set(term):
            body = body.replace(bytes([c]), b'')
    while spec.eof and spec.eof in body:
        body = body.replace(spec.eof, b'')
    if spec.fmt_kind == 'TXT':
        body = body.replace(b'\x1a', b'')
    return body


def _odd(rng, spec, body):
    """CR, LF, blanks and delimiters where a reader could trip over them."""
    pos = rng.randrange(len(body) + 1)
    extra = rng.choice([b'\r', b'\n', b' ', b'  ', bytes([spec.delimiter]) * 2, b'"', b'\x00',
                        b'\x1a'])
    return body[:pos] + extra + body[pos:]


def delimited_body(rng, spec):
    n = spec.nfields
    r = rng.random()
    if r < 0.15:
        n = rng.randint(0, spec.nfields)
    elif r < 0.2:
        n = spec.nfields + rng.randint(1, 2)
    parts = [_field(rng, spec, spec.kinds[i] if i < len(spec.kinds) else 'word')
             for i in range(n)]
    body = bytes([spec.delimiter]).join(parts)
    if spec.long_rate and rng.random() < spec.long_rate:
        body += bytes([spec.delimiter]) + _printable(rng, rng.randint(spec.long_len // 2,
                                                                      spec.long_len),
                                                     bytes([spec.delimiter]))
    if rng.random() < spec.odd_rate:
        body = _odd(rng, spec, body)
    if rng.random() < 0.05:
        body = b' ' + body
    return body


def column_value(rng, spec, col, serial):
    w = col.width
    if col.kind == 'serial':
        return b'%0*d' % (w, serial)
    if col.kind == 'text':
        return rng.choice(spec.vocab)[:w].ljust(w)
    if col.kind == 'num':
        return num_text(rng, spec, w)
    if col.kind == 'int':
        if spec.fmt_kind == 'FIX':
            return _binary(rng, w, 'little')
        return _printable(rng, w)
    if col.kind == 'fi':
        return _binary(rng, w, 'big')
    if col.kind == 'pac':
        return _pac(rng, spec, w)
    return _printable(rng, w)


def columnar_body(rng, spec, serial):
    body = b''.join(column_value(rng, spec, c, serial) for c in spec.columns)
    if spec.fmt_kind == 'FIX':
        return body
    if spec.tail and rng.random() < 0.6:
        body += _printable(rng, rng.randint(0, spec.tail))
    if spec.long_rate and rng.random() < spec.long_rate:
        body += _printable(rng, rng.randint(spec.long_len // 2, spec.long_len))
    return body


def record(rng, spec, serial):
    """One record with its terminator (FIX: its bytes)."""
    if spec.profile == 'delimited':
        body = delimited_body(rng, spec)
    else:
        body = columnar_body(rng, spec, serial)
    if spec.fmt_kind == 'FIX':
        return body
    if spec.profile == 'columnar':
        # The columns themselves are kept whole: only the tail may lose bytes.
        fixed = body[:spec.width]
        if spec.terminator != b'\r\n':
            for c in set(spec.terminator):
                fixed = fixed.replace(bytes([c]), b'x')
        return fixed + _sanitize(spec, body[spec.width:]) + spec.terminator
    return _sanitize(spec, body) + spec.terminator


def file_bytes(rng, spec, records):
    """An input file of the records, with now and then an odd ending."""
    data = b''.join(records)
    r = rng.random()
    if spec.fmt_kind == 'FIX':
        if r < 0.1:
            data += b'\x07' * rng.randint(1, 5)  # an unfinished record
        return data
    mark = spec.eof if spec.fmt_kind == 'GP' else b'\x1a'
    if r < 0.1 and records:
        data = data[:-len(spec.terminator)]  # the last line without its line end
    elif r < 0.14 and records and len(spec.terminator) > 1:
        data = data[:-1]  # the last line ends in the first part of its terminator
    elif r < 0.24:
        data += mark + (b'junk after the mark\r\n' if rng.random() < 0.5 else b'')
    elif r < 0.28 and records:
        data = data[:-len(spec.terminator)] + mark + b'rest'  # the mark cuts the last line
    return data
