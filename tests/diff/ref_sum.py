"""Reference folding of summary fields: each further record of a group of equal sort keys is
folded into the held first record (ADD, MIN, MAX, FIR, LAS), by whole values.
"""
import ref_types as rt


def _pac_value(field):
    digits = ''.join('%d%d' % (b >> 4, b & 0xF) for b in field[:-1]) + '%d' % (field[-1] >> 4)
    negative = (field[-1] & 0xF) in (0xB, 0xD)
    return negative, int(digits)


def _pac_add(cur, held):
    n = len(held)
    neg_h, vh = _pac_value(held)
    neg_c, vc = _pac_value(cur)
    total = (-vh if neg_h else vh) + (-vc if neg_c else vc)
    digits = 2 * n - 1
    if abs(total) >= 10 ** digits:
        raise ValueError('packed sum overflows its field')  # the generator avoids it
    # Complement arithmetic leaves a zero that comes from a negative operand negative.
    negative = total < 0 or (total == 0 and (neg_h or neg_c))
    text = '%0*d' % (digits, abs(total)) + ('d' if negative else 'c')
    return bytes.fromhex(text)


def _decimal(field):
    """(value as a fraction numerator, fraction digits, count of digits after the point)."""
    i = 0
    while i < len(field) and field[i] == 0x20:
        i += 1
    negative = False
    if i < len(field) and field[i] in b'+-':
        negative = field[i] == ord('-')
        i += 1
    whole = ''
    while i < len(field) and 0x30 <= field[i] <= 0x39:
        whole += chr(field[i])
        i += 1
    frac = ''
    if i < len(field) and field[i] == ord('.'):
        i += 1
        while i < len(field) and 0x30 <= field[i] <= 0x39:
            frac += chr(field[i])
            i += 1
    return negative, whole, frac


def _text_add(data_type, cur, held):
    if held[:1] == b'*':
        return held
    parsed = [_decimal(held), _decimal(cur)]
    scale = max(len(p[2]) for p in parsed)
    total = 0
    for negative, whole, frac in parsed:
        v = int((whole or '0') + frac.ljust(scale, '0'))
        total += -v if negative else v
    negative = total < 0
    digits = str(abs(total)).rjust(scale + 1, '0')
    ip, fp = digits[:len(digits) - scale].lstrip('0'), digits[len(digits) - scale:]
    if data_type == rt.NUM:
        fp = fp.rstrip('0')
    else:
        keep = len(parsed[0][2])
        fp = fp[:keep].ljust(keep, '0')
    if total == 0:
        text = '0'
    else:
        text = ('-' if negative else '') + ip + ('.' + fp if fp else '')
        if not ip and not fp:
            text = text + '0'
    if len(text) > len(held):
        return b'*' * len(held)
    return text.rjust(len(held)).encode()


def fold(sums, cur, held):
    """Folds the current record's summary fields into the held record (a bytearray)."""
    for f in sums:
        o = f.start - 1
        c = cur[o:o + f.length]
        h = bytes(held[o:o + f.length])
        if len(c) != len(h):
            raise ValueError('summary field cut by a record end')  # the generator avoids it
        if f.func == 'FIR':
            continue
        if f.func == 'LAS':
            new = c
        elif f.func in ('MIN', 'MAX'):
            r = rt.compare(f.type, c, h)
            new = c if (r < 0 if f.func == 'MIN' else r > 0) else h
        elif f.type in ('INT', 'WOR'):
            v = int.from_bytes(c, 'little') + int.from_bytes(h, 'little')
            new = (v % (1 << (8 * len(h)))).to_bytes(len(h), 'little')
        elif f.type == 'FI':
            v = int.from_bytes(c, 'big') + int.from_bytes(h, 'big')
            new = (v % (1 << (8 * len(h)))).to_bytes(len(h), 'big')
        elif f.type == 'PAC':
            new = _pac_add(c, h)
        elif f.type in ('NUM', 'JN'):
            new = _text_add(f.type, c, h)
        else:
            raise ValueError(f.type)
        held[o:o + len(h)] = new
