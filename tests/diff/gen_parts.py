"""The parts of a random job: sort keys, the selection clause, duplicate keys and modes,
summary fields and the output list, chosen from the data layout and within the tie mode.
"""
import random

import gen_data as gd
import ref_records as rr
from job import Dup, Item, Key, SumField, Test

OPS = ['EQ', 'NE', 'GT', 'GE', 'LT', 'LE']


def _refs(rng, job, spec):
    """(start, length, types) a key or test may use; TAG jobs only use positions."""
    out = []
    no_fields = job.tag is not None
    if spec.profile == 'delimited':
        for n in range(1, spec.nfields + 2):
            kind = spec.kinds[n - 1] if n <= spec.nfields else 'word'
            types = ['NUM', 'CHA'] if kind == 'num' else ['CHA', 'ALP']
            if not no_fields:
                out.append((n, 0, types))
        for _ in range(3):
            out.append((rng.randint(1, 12), rng.randint(1, 10), ['CHA', 'ALP']))
        if not no_fields and rng.random() < 0.3:
            out.append((rng.randint(1, 6), rr.Z, ['CHA']))
        return out
    for c in spec.columns:
        types = {'text': ['CHA', 'ALP'], 'num': ['NUM', 'CHA'], 'int': ['INT', 'CHA'],
                 'pac': ['PAC'], 'fi': ['FI'], 'serial': ['CHA'], 'filler': ['CHA']}[c.kind]
        out.append((c.start, c.width, types))
    out.append((rng.randint(1, spec.width), rng.randint(1, 8), ['CHA']))
    if not no_fields:
        out.append((rng.randint(1, 4), 0, ['CHA', 'ALP']))
    return out


def _keys(rng, job, spec, refs):
    keys = []
    for _ in range(rng.choices([1, 2, 3], [50, 35, 15])[0]):
        start, length, types = rng.choice(refs)
        if job.tie_mode == 'identical':
            types = [t for t in types if t in ('CHA', 'INT', 'PAC')]
            if not types or length == rr.Z:
                continue
        # The first type is the column's own (NUM, INT, PAC ... or CHA for text): mostly that.
        t = types[0] if rng.random() < 0.65 else rng.choice(types)
        keys.append(Key(start, length, t, rng.choice('AD')))
    if not keys:
        start, length, _ = next((r for r in refs if 'CHA' in r[2] and r[1] != rr.Z), refs[0])
        keys.append(Key(start, length, 'CHA', rng.choice('AD')))
    return keys


def _sample(rng, spec, n=20):
    return [gd.record(rng, spec, i + 1) for i in range(n)]


def _cha_operand(rng, job, spec, ref, samples, op):
    """(bytes, written text) for a text test: a value seen in the data, a piece of one,
    a vocabulary word or a byte in hexadecimal."""
    quote = b"'" if job.apos else b'"'
    r = rng.random()
    if r < 0.15:
        b = rng.choice([b'\r', b'\n', b' ', b'"', b'\x00'])
        return b, '&H' + b.hex().upper()
    value = rr.locate(job.fmt, rng.choice(samples), ref[0], ref[1]) if samples else b''
    if r < 0.35 or not value:
        value = rng.choice(spec.vocab)
    if op == 'CO' and value and rng.random() < 0.6:
        i = rng.randrange(len(value))
        value = value[i:i + rng.randint(0, 3)]
    value = value[:30]
    if quote in value or value.startswith(b'&') or any(c < 32 or c > 126 for c in value):
        value = value[:13]
        return value, '&H' + value.hex().upper()
    return value, value.decode('latin-1')


def _test(rng, job, spec, refs, samples):
    start, length, types = rng.choice(refs)
    if job.tag is not None and length == rr.Z:
        start, length, types = refs[0]
    t = rng.choice(types)
    if t in ('CHA', 'ALP'):
        op = rng.choice(OPS + ['CO', 'CO'])
        operand, text = _cha_operand(rng, job, spec, (start, length), samples, op)
    elif t == 'NUM':
        op = rng.choice(OPS)
        operand = gd.num_text(rng, spec)
        text = operand.decode()
    elif t == 'INT' and length == 4:
        op = rng.choice(OPS)
        if rng.random() < 0.5 and samples:
            operand = rr.locate(job.fmt, rng.choice(samples), start, length)
            text = '&H' + operand.hex().upper()
        else:
            v = rng.randint(-999, 9999)
            text = ('%04d' % v) if v >= 0 else ('%4d' % v)
            operand = v.to_bytes(4, 'little', signed=True)
    elif t == 'PAC':
        op = rng.choice(OPS)
        operand = (rr.locate(job.fmt, rng.choice(samples), start, length) if samples
                   and rng.random() < 0.5 else gd._pac(rng, spec, length))
        text = '&H' + operand.hex().upper()
    else:
        t, op = 'CHA', rng.choice(OPS)
        operand, text = _cha_operand(rng, job, spec, (start, length), samples, op)
    return Test(start, length, t, op, operand, text)


def _conditions(rng, job, spec, refs, samples, depth=0):
    """(tokens, postfix) of an expression: terms joined left to right, parentheses group.
    The tokens are tests, connector words as written, and parentheses."""
    tokens, post = [], []
    for i in range(rng.choices([1, 2, 3, 4], [40, 30, 20, 10])[0]):
        if i:
            conn = rng.choice(['AND', 'OR'])
            tokens.append(rng.choice({'AND': ['AND', 'and', 'A'], 'OR': ['OR', 'or', 'O']}[conn]))
        if depth < 2 and rng.random() < 0.2:
            t, p = _conditions(rng, job, spec, refs, samples, depth + 1)
            tokens += ['('] + t + [')']
        else:
            test = _test(rng, job, spec, refs, samples)
            tokens.append(test)
            p = [test]
        post += p + ([conn] if i else [])
    return tokens, post


def _dup(rng, job, spec, refs):
    modes = [rng.choice(['DUPO', 'DUPE', 'DUPI', 'DUPS'])]
    if rng.random() < 0.1:
        modes.append(rng.choice(['DUPO', 'DUPE', 'DUPI', 'DUPS']))
    if job.tie_mode == 'identical':
        keys = [(k.start, k.length) for k in job.keys if k.type in ('CHA', 'INT', 'PAC')]
        keys = keys[:rng.randint(1, len(keys))]
    else:
        r = rng.random()
        if r < 0.4 and job.keys:
            keys = [(job.keys[0].start, job.keys[0].length)]
        elif r < 0.6:
            keys = None
        else:
            keys = []
            for _ in range(rng.randint(1, 3)):
                start, length, _ = rng.choice(refs)
                if rng.random() < 0.2:
                    length = 'E'
                elif rng.random() < 0.1 and spec.fmt_kind != 'FIX':
                    length = rr.Z
                keys.append((start, length))
    return Dup(modes=modes, keys=keys, alp=rng.random() < 0.2,
               hold=rng.choice([None, None, 1000, 3000, 4000]))


def _sums(rng, job, spec):
    """Summary fields on the columns that no key touches."""
    used = set()
    for k in job.keys:
        used.update(range(k.start, k.start + (k.length if isinstance(k.length, int) else 1)))
    fields = []
    for c in spec.columns:
        if used & set(range(c.start, c.start + c.width)) or rng.random() < 0.3:
            continue
        kinds = {'num': [('ADD', 'NUM'), ('ADD', 'JN'), ('MIN', 'NUM'), ('MAX', 'NUM')],
                 'int': [('ADD', 'INT'), ('MAX', 'INT')], 'pac': [('ADD', 'PAC'), ('MIN', 'PAC')],
                 'fi': [('ADD', 'FI')], 'text': [('MIN', 'CHA'), ('MAX', 'ALP'), ('FIR', 'CHA'),
                                                   ('LAS', 'CHA')],
                 'filler': [('LAS', 'CHA')], 'serial': [('FIR', 'CHA')]}[c.kind]
        if c.kind == 'pac' and c.width < 4:
            kinds = [k for k in kinds if k[0] != 'ADD']  # sums of narrow fields would overflow
        if job.tie_mode == 'identical':
            kinds = [k for k in kinds if k[0] == 'ADD' and k[1] != 'JN']
            if c.kind == 'num' and c.width < 12:
                kinds = []  # a narrow field could overflow in one order and not in another
        if not kinds:
            continue
        func, t = rng.choice(kinds)
        if t == 'JN':
            spec.num_signed, spec.num_min = False, 1
        if job.tie_mode == 'identical' and t == 'NUM':
            spec.num_max = min(spec.num_max, 999)
        fields.append(SumField(func, c.start, c.width, t))
    return fields[:30]


def _literal(rng, job):
    quote = "'" if job.apos else '"'
    chars = ' abcXYZ,.:-=()[]+#' + ('"' if quote == "'" else "'")
    text = ''.join(rng.choice(chars) for _ in range(rng.choice([0, 1, 2, 3, 6, 12])))
    return Item('lit', text=text.encode(), form='quote')


def _outrec(rng, job, spec, refs):
    items = []
    merge = job.kind == 'merge'
    if job.tie_mode == 'identical':
        sources = [k for k in job.keys if k.type in ('CHA', 'INT', 'PAC')]
        sources += [s for s in (job.sums or []) if s.func == 'ADD']
        for _ in range(rng.randint(1, 4)):
            s = rng.choice(sources)
            if getattr(s, 'length', 1) == 0:
                items.append(Item('field', a=s.start))
            else:
                items.append(Item('pos', a=s.start, b=s.length))
            if rng.random() < 0.4:
                items.append(_literal(rng, job))
    else:
        for _ in range(rng.randint(1, 7)):
            r = rng.random()
            if r < 0.3 and job.tag is None:
                items.append(Item('field', a=rng.randint(0 if rng.random() < 0.05 else 1,
                                                         spec.nfields + 1)))
            elif r < 0.5:
                start, length, _ = rng.choice(refs)
                if not isinstance(length, int) or length in (0, rr.Z):
                    length = rng.randint(1, 8)
                items.append(Item('pos', a=start, b=length + rng.choice([0, 0, 3])))
            elif r < 0.6:
                items.append(Item('rest', a=rng.randint(1, 20),
                                  form=rng.choice(['E', 'E', 'E-1', 'E-2'])))
            elif r < 0.75:
                items.append(_literal(rng, job))
            elif r < 0.8:
                vals = [rng.randint(0, 300) for _ in range(rng.randint(1, 4))]
                items.append(Item('lit', text=bytes(v & 0xFF for v in vals), form='chr:' +
                                  ','.join(map(str, vals))))
            elif r < 0.85:
                items.append(Item(rng.choice(['recl', 'hlr'])))
            elif r < 0.93 and not merge:
                items.append(Item(rng.choice(['rrn', 'arrn'])))
            else:
                items.append(Item('dupc'))
    if rng.random() < 0.15:
        items.insert(0, Item(rng.choice(['recl', 'hlr'])))
    if rng.random() < 0.2 and (job.dup or job.sums is not None):
        items.append(Item('dupc'))
    if rng.random() < 0.6:
        items.append(Item('lit', text=b'\r\n', form='crlf'))
    # One DUPC at most (by identity: equal items compare equal), within the 30 items.
    first = next((i for i in items if i.kind == 'dupc'), None)
    items = [i for i in items if i.kind != 'dupc' or i is first][:30]
    if first is not None and first in items and rng.random() < 0.5:
        job.min_group = rng.choice([1, 2, 3])
        first.form = 'n'
    job.outrec = items
    job.drop = drop_count(items)


def drop_count(items):
    """The drop count of the list: one for all its rest-of-record items, the last E-k's."""
    drops = [int(i.form[2:]) for i in items if i.kind == 'rest' and i.form.startswith('E-')]
    return drops[-1] if drops else 0


def choose_parts(rng, job, spec):
    refs = _refs(rng, job, spec)
    samples = _sample(random.Random(rng.random()), spec)
    if job.kind != 'copy':
        sums = (spec.profile == 'columnar' and rng.random() < 0.25)
        if sums and job.tie_mode == 'unique':
            job.tie_mode = 'stable'
        job.keys = _keys(rng, job, spec, [r for r in refs if r[1] != 0 or not sums])
        if sums:
            job.keys = [k for k in job.keys if k.length not in (0, rr.Z)] or \
                [Key(spec.columns[0].start, spec.columns[0].width, 'CHA', 'A')]
            job.sums = _sums(rng, job, spec)
    if job.tie_mode == 'unique':
        import gen_job
        if job.kind != 'copy':
            k = gen_job.tie_key(job, spec)
            k.order = rng.choice('AD')
            job.keys.append(k)
    if job.kind != 'merge' and rng.random() < 0.35:
        job.select = rng.choice(['INCL', 'OMIT'])
        job.cond_tokens, job.conditions = _conditions(rng, job, spec, refs, samples)
    if job.sums is None and rng.random() < 0.35:
        if job.kind != 'copy' or job.tie_mode != 'identical':
            job.dup = _dup(rng, job, spec, refs)
    if job.tie_mode == 'identical' and job.kind != 'copy' or rng.random() < 0.5:
        _outrec(rng, job, spec, refs)
