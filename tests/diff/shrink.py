"""Reduces a failing case to a small reproduction: drops input records while the mismatch
stays, then simplifies the job (selection, duplicates, summary, output list, keys, TAG,
inputs, machine), and writes what is left: input bytes, command text, settings, expected
and actual output.
"""
import copy
import dataclasses
import os

import engine_run
import gen_job
import gen_parts
import render


def _units(fmt, data):
    """The file as pieces that can be dropped one by one (records, and what follows them)."""
    if fmt.kind == 'FIX':
        n = fmt.length
        return [data[i:i + n] for i in range(0, len(data), n)]
    term = fmt.terminator if fmt.kind == 'GP' else b'\r\n'
    out, i = [], 0
    while True:
        j = data.find(term, i)
        if j < 0:
            break
        out.append(data[i:j + len(term)])
        i = j + len(term)
    if i < len(data):
        out.append(data[i:])
    return out


def _fails(sortcall, case):
    try:
        return not engine_run.check(sortcall, case).ok
    except Exception:
        return False  # a reduction the reference cannot take is not kept


def _reduce_file(sortcall, case, name):
    units = _units(case.job.fmt, case.files[name])
    size = max(1, len(units) // 2)
    while size >= 1 and units:
        i, changed = 0, False
        while i < len(units):
            trial = units[:i] + units[i + size:]
            c = copy.copy(case)
            c.files = dict(case.files, **{name: b''.join(trial)})
            if _fails(sortcall, c):
                units, case, changed = trial, c, True
            else:
                i += size
        if not changed:
            size //= 2
    return case


def _job_variants(job):
    """Simpler jobs, one change each."""
    def change(**kw):
        j = copy.deepcopy(job)
        for k, v in kw.items():
            setattr(j, k, v)
        return j
    if job.select:
        yield change(select=None, conditions=[], cond_tokens=[])
    if job.dup:
        yield change(dup=None)
    if job.sums is not None:
        yield change(sums=None)
    if job.outrec is not None:
        yield change(outrec=None, drop=0)
        for i in range(len(job.outrec)):
            if len(job.outrec) > 1:
                items = job.outrec[:i] + job.outrec[i + 1:]
                # The drop count belongs to the list: an E-k taken away takes its k along.
                yield change(outrec=items, drop=gen_parts.drop_count(items))
    if job.tag is not None:
        yield change(tag=None)
    for i in range(len(job.keys)):
        if len(job.keys) > 1:
            yield change(keys=job.keys[:i] + job.keys[i + 1:])
    if job.verb:
        yield change(verb=False)
    for i in range(len(job.inputs)):
        if len(job.inputs) > 1:
            yield change(inputs=job.inputs[:i] + job.inputs[i + 1:])


def reduce_case(sortcall, case):
    progress = True
    while progress:
        progress = False
        for name in list(case.job.inputs):
            before = len(case.files[name])
            case = _reduce_file(sortcall, case, name)
            progress |= len(case.files[name]) < before
        for job in _job_variants(case.job):
            c = copy.copy(case)
            c.job = job
            c.files = {n: case.files[n] for n in job.inputs}
            if _fails(sortcall, c):
                case, progress = c, True
                break
        # Each simplification is made from the machine as it is by then, so that they never
        # undo each other (the default memory, many work files at once, no expanded memory).
        for simpler in (lambda m: dataclasses.replace(m, free=0),
                        lambda m: dataclasses.replace(m, budget=28),
                        lambda m: dataclasses.replace(m, ems=0)):
            machine = simpler(case.machine)
            if machine != case.machine:
                c = copy.copy(case)
                c.machine, c.storage = machine, 0
                if _fails(sortcall, c):
                    case, progress = c, True
    return case


def report(sortcall, seed, keep=None):
    case = reduce_case(sortcall, gen_job.make_case(seed))
    v = engine_run.check(sortcall, case)
    text = render.command_text(case.job, case.seed)
    lines = ['  reduced: sortcall "%s" out.dat %r' % (' + '.join(case.job.inputs), text),
             '  settings: %s' % ' '.join('%s=%s' % kv for kv in sorted(case.machine.env().items()))]
    for name in case.job.inputs:
        lines.append('  %s: %r' % (name, case.files[name][:600]))
    lines.append('  expected: %r' % v.expected[:600])
    lines.append('  got:      %r (status %d, count %d)' % (v.outcome.output[:600],
                                                           v.outcome.status, v.outcome.count))
    lines += ['  ' + p for p in v.problems]
    if keep:
        d = os.path.join(keep, 'case-%d' % seed)
        os.makedirs(d, exist_ok=True)
        for name in case.job.inputs:
            with open(os.path.join(d, name), 'wb') as f:
                f.write(case.files[name])
        with open(os.path.join(d, 'expected.dat'), 'wb') as f:
            f.write(v.expected)
        with open(os.path.join(d, 'got.dat'), 'wb') as f:
            f.write(v.outcome.output)
        with open(os.path.join(d, 'job.txt'), 'w') as f:
            f.write('\n'.join(lines) + '\n')
        lines.append('  kept in ' + d)
    return '\n'.join(lines)
