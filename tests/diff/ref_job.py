"""The reference run of one job: read, select, order (stable sort, merge of the inputs with
the lower input first on equal keys, or input order), duplicate filter with summary fields,
output records, end marks. Returns the expected output bytes and record count.
"""
import functools

import ref_records as rr
import ref_sum
import ref_types as rt
from job import Dup


def key_compare(job, a, b):
    for k in job.keys:
        c = rt.compare(k.type, rr.locate(job.fmt, a, k.start, k.length),
                       rr.locate(job.fmt, b, k.start, k.length))
        if c:
            return -c if k.order == 'D' else c
    return 0


def evaluate(job, rec):
    stack = []
    for entry in job.conditions:
        if entry in ('AND', 'OR'):
            right, left = stack.pop(), stack.pop()
            stack.append((left and right) if entry == 'AND' else (left or right))
            continue
        f = rr.locate(job.fmt, rec, entry.start, entry.length)
        if entry.op == 'CO':
            stack.append(rt.contains(entry.type, f, entry.operand))
            continue
        c = rt.compare(entry.type, f, entry.operand)
        stack.append({'EQ': c == 0, 'NE': c != 0, 'GT': c > 0, 'GE': c >= 0, 'LT': c < 0,
                      'LE': c <= 0}[entry.op])
    result = stack[-1]
    return result if job.select == 'INCL' else not result


def merge(job, pieces):
    """The inputs' records, each time the smallest current one, the lower input on a tie."""
    heads = [0] * len(pieces)
    out = []
    while True:
        best = None
        for i, piece in enumerate(pieces):
            if heads[i] >= len(piece):
                continue
            if best is None or key_compare(job, piece[heads[i]][0],
                                           pieces[best][heads[best]][0]) < 0:
                best = i
        if best is None:
            return out
        out.append(pieces[best][heads[best]])
        heads[best] += 1


def effective_dup(job):
    """The duplicate settings in force: SUM keeps the first record of each group of equal
    sort keys (their positions and lengths, compared as text)."""
    if job.sums is not None:
        return Dup(modes=['DUPO'], keys=[(k.start, k.length) for k in job.keys])
    return job.dup


def _duplicate(fmt, d, a, b):
    cmp = rt.cmp_alp if d.alp else rt.cmp_cha
    for start, length in (d.keys or [(1, rr.E)]):
        if cmp(rr.locate(fmt, a, start, length), rr.locate(fmt, b, start, length)):
            return False
    return True


def _modes(dup):
    """The mode of the step for each record and of the end step."""
    step = next((m for m in ('DUPS', 'DUPI', 'DUPE') if m in dup.modes), 'DUPO')
    end = next((m for m in ('DUPI', 'DUPE', 'DUPS') if m in dup.modes), 'DUPO')
    return step, end


def dup_filter(job, stream):
    """(record, rrn) in output order -> (record, rrn, dupcount) written."""
    d = effective_dup(job)
    if d is None:
        return [(r, n, 0) for r, n in stream]
    step, end = _modes(d)
    minimum = job.min_group & 0xFFFFFFFF
    out = []
    held = None
    count = 0
    first_not_written = False
    for rec, rrn in stream:
        if held is None:
            held, count, first_not_written = (bytearray(rec), rrn), 1, True
            continue
        dup = _duplicate(job.fmt, d, rec, bytes(held[0]))
        if dup:
            count += 1
        if step == 'DUPO':
            if dup:
                if job.sums is not None:
                    ref_sum.fold(job.sums, rec, held[0])
                continue
            if count >= minimum:
                out.append((bytes(held[0]), held[1], count))
        elif step == 'DUPE':
            if dup:
                continue
            if count == 1:
                out.append((bytes(held[0]), held[1], count))
        elif step == 'DUPI':
            if dup or count > 1:
                out.append((bytes(held[0]), held[1], count))
            held, count = (bytearray(rec), rrn), (2 if dup else 1)
            continue
        else:  # DUPS
            if dup:
                if not first_not_written:
                    out.append((bytes(held[0]), held[1], count))
                first_not_written = False
                held, count = (bytearray(rec), rrn), 2
                continue
            if count > 1:
                first_not_written = True
                out.append((bytes(held[0]), held[1], count))
        held, count = (bytearray(rec), rrn), 1
    if held is not None:
        keep = {'DUPO': count >= minimum, 'DUPE': count == 1}.get(end, count != 1)
        if keep:
            out.append((bytes(held[0]), held[1], count))
    return out


def build(job, rec, rrn, dupc):
    if job.outrec is None:
        return rec
    L = len(rec)
    parts = []
    for it in job.outrec:
        if it.kind == 'pos':
            parts.append(bytes(rec[o] if o < L else 0x20 for o in range(it.a - 1, it.a - 1 + it.b)))
        elif it.kind == 'rest':
            n = L - it.a + 1 - job.drop
            parts.append(rec[it.a - 1:it.a - 1 + n] if n > 0 else b'')
        elif it.kind == 'field':
            parts.append(rr.locate(job.fmt, rec, it.a, 0))
        elif it.kind == 'lit':
            parts.append(it.text)
        elif it.kind in ('recl', 'hlr'):
            parts.append(None)
        elif it.kind == 'rrn':
            parts.append(rrn.to_bytes(4, 'little'))
        elif it.kind == 'arrn':
            parts.append(b'%06d' % rrn)
        elif it.kind == 'dupc':
            parts.append(b'%07d' % dupc)
        else:
            raise ValueError(it.kind)
    total = sum(2 if p is None else len(p) for p in parts) & 0xFFFF
    word = (total - 2) & 0xFFFF
    out = bytearray()
    for it, p in zip(job.outrec, parts):
        if p is None:
            p = word.to_bytes(2, 'little' if it.kind == 'recl' else 'big')
        out += p
    return bytes(out)


def read_inputs(job, files):
    """The records of each input with their RRN, and whether an input ended with its mark."""
    pieces = []
    had_end_mark = False
    rrn = 0
    for name in job.inputs:
        records, marked = rr.read_file(job.fmt, files[name])
        had_end_mark |= marked
        piece = []
        for r in records:
            rrn += 1
            piece.append((r, rrn))
        pieces.append(piece)
    return pieces, had_end_mark


def selected_bytes(job, files):
    """Bytes of the records that pass the selection (all of them without one)."""
    pieces, _ = read_inputs(job, files)
    return sum(len(r) for piece in pieces for r, _ in piece
               if not job.select or evaluate(job, r))


def expected(job, files):
    """(output bytes, output records) for the job on the named input files' bytes."""
    pieces, had_end_mark = read_inputs(job, files)
    if job.kind == 'merge':
        stream = merge(job, pieces)
    else:
        stream = [x for piece in pieces for x in piece]
        if job.select:
            stream = [x for x in stream if evaluate(job, x[0])]
        if job.kind == 'sort':
            stream = sorted(stream, key=functools.cmp_to_key(
                lambda x, y: key_compare(job, x[0], y[0])))
    written = dup_filter(job, stream)
    records = [build(job, r, n, c) for r, n, c in written]
    return b''.join(records) + rr.end_marks(job.fmt, had_end_mark), records

