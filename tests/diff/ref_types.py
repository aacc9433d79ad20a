"""Reference comparison rules of the field data types that the random jobs use.

Each rule takes two byte strings and returns -1, 0 or 1 in the type's natural ascending
sense; the key's order is applied by the caller. Written from the data-type rules alone, in
the plainest form (whole values where the rule is about values), not after the engine.
"""

CHA, ALP, NUM, INT, PAC, JN, FI = 'CHA', 'ALP', 'NUM', 'INT', 'PAC', 'JN', 'FI'


def sign_of(c):
    return (c > 0) - (c < 0)


def cmp_bytes(a, b):
    """Unsigned bytes over the common length; equal there, the longer is greater."""
    return (a > b) - (a < b)


def fold(text):
    return bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in text)


def cmp_cha(a, b):
    return cmp_bytes(a, b)


def cmp_alp(a, b):
    return cmp_bytes(fold(a), fold(b))


def cmp_int(a, b):
    """Signed two's-complement, least significant byte first (fields of one width)."""
    return sign_of(int.from_bytes(a, 'little', signed=True) -
                   int.from_bytes(b, 'little', signed=True))


def cmp_fi(a, b):
    """Signed two's-complement, most significant byte first."""
    return sign_of(int.from_bytes(a, 'big', signed=True) - int.from_bytes(b, 'big', signed=True))


def pac_negative_for_order(field):
    """The sign half-byte of a packed field is negative when it has an odd number of 1 bits."""
    return bin(field[-1] & 0x0F).count('1') % 2 == 1


def cmp_pac(a, b):
    na, nb = pac_negative_for_order(a), pac_negative_for_order(b)
    if na != nb:
        return -1 if na else 1
    c = cmp_bytes(a, b)
    return -c if na else c


def _num_parts(field):
    """Leading blanks and the sign of a NUM field: (negative, rest after the sign)."""
    i = 0
    while i < len(field) and field[i] == 0x20:
        i += 1
    negative = False
    if i < len(field) and field[i] == ord('-'):
        negative = True
        i += 1
    elif i < len(field) and field[i] == ord('+'):
        i += 1
    return negative, field[i:]


def _num_text(rest, n):
    """The normalised text of 2n bytes: digits aligned on the point; None when nothing lands."""
    text = bytearray(b'0' * n + b'.' + b'0' * (n - 1))
    k = 0
    while k < len(rest) and 0x30 <= rest[k] <= 0x39:
        k += 1
    placed = 0
    pos = n - k
    for c in rest:
        if not 0x2E <= c <= 0x39:
            break
        text[pos] = c
        pos += 1
        placed += 1
    return bytes(text) if placed else None


def cmp_num(a, b):
    n = min(max(len(a), len(b)), 25)
    neg_a, rest_a = _num_parts(a)
    neg_b, rest_b = _num_parts(b)
    if neg_a != neg_b:
        return -1 if neg_a else 1
    ta, tb = _num_text(rest_a, n), _num_text(rest_b, n)
    if ta is None and tb is None:
        return cmp_cha(a, b)
    ta = ta if ta is not None else b'0' * n + b'.' + b'0' * (n - 1)
    tb = tb if tb is not None else b'0' * n + b'.' + b'0' * (n - 1)
    c = cmp_bytes(ta, tb)
    return -c if neg_a else c


COMPARE = {CHA: cmp_cha, ALP: cmp_alp, NUM: cmp_num, INT: cmp_int, PAC: cmp_pac, FI: cmp_fi}


def compare(data_type, a, b):
    return COMPARE[data_type](a, b)


def contains(data_type, field, operand):
    if data_type == ALP:
        field, operand = fold(field), fold(operand)
    return operand in field
