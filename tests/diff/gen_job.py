"""Random jobs: a record format and data layout, a machine small enough for work files and
intermediate merges, and a sort, merge or copy job with keys, selection, duplicate modes,
summary fields, output lists and TAG, kept within what the job language allows together.

Ties: each job has a tie mode. "unique" appends a key that orders every pair of records
that are not byte for byte equal (the whole record, or a serial column for TAG); "identical"
writes only bytes of the sort keys (CHA, INT or PAC), so that records with equal keys give
equal output; "stable" leaves equal keys to the rule that they keep their input order.
"""
import functools
import random
from dataclasses import dataclass, field
from typing import Dict, List

import gen_data as gd
import gen_parts as gp
import ref_job
import ref_records as rr
import ref_types as rt
from job import Job, Key
from ref_records import Format, Z


@dataclass
class Machine:
    free: int          # paragraphs, 0 for the program's default
    budget: int        # work files at once
    ems: int = 0       # expanded-memory pages offered, 0 for none

    def env(self):
        env = {'NGLIST_EMS_PAGES': str(self.ems), 'NGLIST_OPEN_FILES': str(self.budget + 7)}
        if self.free:
            env['NGLIST_FREE_MEMORY'] = str(self.free)
        return env


@dataclass
class Case:
    seed: int
    job: Job
    files: Dict[str, bytes]
    machine: Machine
    storage: int = 0             # bytes of record storage the memory plan gives one load
    notes: List[str] = field(default_factory=list)


def plan_memory(free, job, reclen):
    """Record storage of one load and the merge buffer per input, in bytes, by the memory
    plan (conventional memory only)."""
    usable = (free or 61440)
    if usable >= 6250:
        usable -= 1500
    usable -= 10
    if job.tag is not None:
        usable -= job.tag // 16 + 2
    if job.dup is not None or job.sums is not None:
        hold = job.dup.hold if job.dup and job.dup.hold else (2000 if job.sums is not None
                                                              else 1000)
        usable -= hold // 16 + 1
    io = min(usable // 8, 4095)
    p = usable - io
    h = 10 + (1 if job.select else 0)
    b = (reclen or 16) + h
    u = min(p // 16 // b + 1, 64)
    v = p // h if 16 * u * h > p else 16 * u
    c = 16 * v - 1
    columns = (c // 4 + 1) + (c // 8 + 1) + (c // 4 + 1) + ((c // 16 + 1) if job.select else 0)
    storage = max(0, p - columns) * 16
    return storage, p * 16, io * 16


def _format(rng):
    kind = rng.choices(['TXT', 'GP', 'FIX'], [45, 35, 20])[0]
    if kind == 'GP':
        term = rng.choices([b'\n', b'\r\n', b';', b'##'], [50, 25, 15, 10])[0]
        eof = rng.choices([b'\x1a', b'\x1a\x1a', b'%%'], [70, 15, 15])[0]
        return Format('GP', terminator=term, eof=eof)
    if kind == 'TXT':
        return Format('TXT')
    return Format('FIX')


def _spec(rng, fmt, job_kind, want_columnar, serial):
    vocab = gd.make_vocab(rng, rng.choice([2, 3, 5, 8, 20, 60, 200]))
    if fmt.kind == 'FIX' or want_columnar:
        profile = 'columnar'
    else:
        profile = 'delimited'
    if profile == 'delimited':
        delim = rng.choices([44, 32, 59, 124, 9], [50, 25, 10, 10, 5])[0]
    else:
        delim = rng.choices([32, 44], [70, 30])[0]
    if delim in fmt.terminator:
        delim = 44 if 44 not in fmt.terminator else 32
    fmt.delimiter = delim
    spec = gd.DataSpec(profile=profile, fmt_kind=fmt.kind, delimiter=delim,
                       terminator=fmt.terminator if fmt.kind == 'GP' else b'\r\n', eof=fmt.eof,
                       vocab=vocab)
    spec.num_decimals = rng.choice([0, 0, 1, 2])
    spec.num_max = rng.choice([9, 99, 999, 99999])
    spec.odd_rate = rng.choice([0, 0.02, 0.1, 0.3])
    if profile == 'delimited':
        spec.nfields = rng.randint(1, 6)
        spec.kinds = [rng.choices(['word', 'num', 'quoted', 'oddquote', 'unclosed', 'empty'],
                                  [50, 20, 10, 5, 3, 5])[0] for _ in range(spec.nfields)]
    else:
        cols = []
        pos = 1
        kinds = ['text', 'num', 'int', 'filler']
        if fmt.kind == 'FIX':
            kinds += ['pac', 'fi', 'int', 'pac']
        if serial:
            cols.append(gd.Column('serial', pos, 6))
            pos += 6
        for _ in range(rng.randint(2, 6)):
            k = rng.choice(kinds)
            w = {'text': rng.randint(1, 10), 'num': rng.randint(3, 12), 'int': rng.choice([2, 4]),
                 'filler': rng.randint(1, 5), 'pac': rng.randint(2, 5),
                 'fi': rng.choice([2, 4])}[k]
            cols.append(gd.Column(k, pos, w))
            pos += w
        if fmt.kind == 'FIX':
            cols.append(gd.Column('filler', pos, 2))  # the last two bytes are in no field
            pos += 2
            fmt.length = pos - 1
        spec.columns = cols
        spec.width = pos - 1
        spec.tail = rng.choice([0, 0, 5, 30])
    return spec


def _machine(rng):
    r = rng.random()
    free = rng.randint(620, 1400) if r < 0.75 else (rng.randint(1400, 4000) if r < 0.9 else 0)
    budget = rng.choices([5, 6, 7, 9, 12], [50, 15, 15, 10, 10])[0]
    # A few pages of expanded memory now and then: records of a load in mapped pages.
    ems = rng.choices([0, 2, 4, 8], [75, 10, 10, 5])[0]
    return Machine(free, budget, ems)


def _record_count(rng):
    return rng.choices([rng.randint(0, 1), rng.randint(2, 60), rng.randint(60, 600),
                        rng.randint(600, 2500)], [5, 25, 35, 35])[0]


def make_case(seed):
    rng = random.Random(seed)
    fmt = _format(rng)
    kind = rng.choices(['sort', 'merge', 'copy'], [65, 15, 20])[0]
    tie = rng.choice(['unique', 'identical', 'stable']) if kind != 'copy' else 'stable'
    tag = kind == 'sort' and rng.random() < 0.2
    want_columnar = tag or rng.random() < 0.35
    spec = _spec(rng, fmt, kind, want_columnar, serial=tag and tie == 'unique')
    n_inputs = 1 if tag else rng.choices([1, 2, 3, 5], [55, 25, 12, 8])[0]
    if kind == 'merge':
        n_inputs = rng.choice([1, 2, 3, 4, 6])
    job = Job(fmt=fmt, kind=kind, inputs=['in%d.dat' % (i + 1) for i in range(n_inputs)],
              tie_mode=tie, verb=rng.random() < 0.6, apos=rng.random() < 0.7)
    machine = _machine(rng)
    if tag:
        job.tag = 1000
    gp.choose_parts(rng, job, spec)
    # Record lengths the machine can take: one storage chunk, a merge buffer, the held copy.
    storage, merge_mem, io = plan_memory(machine.free, job, fmt.length if fmt.kind == 'FIX' else 0)
    inputs = max(machine.budget, n_inputs)
    limit = min(storage, 65520, merge_mem // inputs) - 64
    if job.dup is not None or job.sums is not None:
        limit = min(limit, (job.dup.hold if job.dup and job.dup.hold else 1000) - 8)
    if job.tag is not None:
        limit = min(limit, io // 2, job.tag - 20)
    if limit < 120:
        machine.free = 0
        storage, merge_mem, io = plan_memory(0, job, fmt.length if fmt.kind == 'FIX' else 0)
        limit = 600
    if spec.profile == 'delimited' or spec.fmt_kind != 'FIX':
        if rng.random() < 0.3:
            spec.long_rate = rng.choice([0.01, 0.05, 0.2])
            spec.long_len = max(1, min(limit - spec.width - 80, rng.choice([200, 1000, 1500])))
    records = [gd.record(rng, spec, i + 1) for i in range(_record_count(rng))]
    records = [r for r in records if _num_keys_ordered(job, r)]
    # A record longer than the output buffer, with its work-file prefix or as OUTREC builds
    # it, is refused with status 315: the data holds none (with a margin for the cut last
    # line, which is completed when read).
    room = io - 16
    records = [r for r in records
               if len(r) + 8 <= room and len(ref_job.build(job, r, 1, 0)) <= room]
    files = _distribute(rng, job, spec, records)
    case = Case(seed=seed, job=job, files=files, machine=machine, storage=storage)
    return case


def _num_keys_ordered(job, record):
    """False when a NUM key of the record is a field without a digit or point (after its
    blanks and sign) that is not empty. Such fields compare as text among themselves but as
    zero against a number, so that with a zero value in the data the order is no order (a
    text 'x' above an empty field, both equal to '0'), and every sort may put them apart
    differently. An empty field is kept: it is equal to every other empty field."""
    for k in job.keys:
        if k.type != 'NUM':
            continue
        f = rr.locate(job.fmt, record, k.start, k.length)
        _, rest = rt._num_parts(f)
        if f and rt._num_text(rest, 25) is None:
            return False
    return True


def _distribute(rng, job, spec, records):
    """The records spread over the job's input files; a merge job's pieces are sorted."""
    pieces = [[] for _ in job.inputs]
    for r in records:
        pieces[rng.randrange(len(pieces)) if rng.random() < 0.9 else 0].append(r)
    files = {}
    for name, piece in zip(job.inputs, pieces):
        if job.kind == 'merge' and rng.random() < 0.9:
            piece.sort(key=functools.cmp_to_key(lambda a, b: ref_job.key_compare(job, a, b)))
        files[name] = gd.file_bytes(rng, spec, piece)
    return files


def tie_key(job, spec):
    """The key that makes every pair of different records unequal."""
    if any(c.kind == 'serial' for c in spec.columns):
        c = next(c for c in spec.columns if c.kind == 'serial')
        return Key(c.start, c.width, 'CHA', 'A')
    if job.fmt.kind == 'FIX':
        return Key(1, job.fmt.length, 'CHA', 'A')
    return Key(1, 65534, 'CHA', 'A')


__all__ = ['Case', 'Machine', 'make_case', 'plan_memory', 'tie_key', 'Z']
