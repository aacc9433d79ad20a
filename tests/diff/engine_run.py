"""Runs one case through sortcall in a fresh directory and compares what it wrote with the
reference: status, record count, output bytes, no files left behind, and with VERB the
phase messages that show whether work files and intermediate merges were used.
"""
import os
import re
import subprocess
import tempfile
from dataclasses import dataclass, field
from typing import List

import ref_job
import render

OUTPUT = 'out.dat'


@dataclass
class Outcome:
    status: int = -1
    count: int = -1
    output: bytes = b''
    console: str = ''
    leftovers: List[str] = field(default_factory=list)
    loads: int = 0           # writing passes
    merged: bool = False     # a final merge
    int_merges: int = 0      # distinct intermediate merges


def run_engine(sortcall, case, text, job=None):
    job = job or case.job
    with tempfile.TemporaryDirectory(prefix='nglist-diff-') as d:
        for name, data in case.files.items():
            with open(os.path.join(d, name), 'wb') as f:
                f.write(data)
        env = dict(os.environ)
        for k in list(env):
            if k.startswith('NGLIST_'):
                del env[k]
        env.update(case.machine.env())
        p = subprocess.run([sortcall, ' + '.join(job.inputs), OUTPUT, text], cwd=d, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        out = Outcome()
        out.console = p.stdout.decode('latin-1')
        m = re.search(r'NUMBER OF RECORDS = +(-?\d+)', out.console)
        s = re.search(r'SORT STATUS += +(-?\d+)', out.console)
        out.count = int(m.group(1)) if m else -1
        out.status = int(s.group(1)) if s else -1
        path = os.path.join(d, OUTPUT)
        if os.path.exists(path):
            with open(path, 'rb') as f:
                out.output = f.read()
        out.leftovers = sorted(set(os.listdir(d)) - set(case.files) - {OUTPUT})
    messages = re.split(r'[\r\n]', out.console)
    out.loads = sum(1 for m in messages if m.startswith('WRITING...'))
    out.merged = any(m.startswith('MERGING...') for m in messages)
    out.int_merges = len({m.split()[0] for m in messages if m.startswith('INT-MERGE')})
    return out


def same_records_other_order(expected_records, got):
    """True when `got` is the expected records in another order."""
    if len(got) != sum(len(r) for r in expected_records):
        return False
    pool = {}
    for r in expected_records:
        pool[r] = pool.get(r, 0) + 1
    lengths = sorted({len(r) for r in pool}, reverse=True)

    def split(pos, budget=[20000]):
        if pos == len(got):
            return True
        budget[0] -= 1
        if budget[0] < 0:
            return False
        for n in lengths:
            piece = got[pos:pos + n]
            if pool.get(piece, 0) > 0:
                pool[piece] -= 1
                if split(pos + n):
                    return True
                pool[piece] += 1
        return False
    try:
        return split(0)
    except RecursionError:
        return False


@dataclass
class Verdict:
    ok: bool
    problems: List[str]
    outcome: Outcome
    expected: bytes
    text: str
    work_files_expected: bool = False
    int_merges_expected: bool = False


def check(sortcall, case):
    job = case.job
    text = render.command_text(job, case.seed)
    expected, records = ref_job.expected(job, case.files)
    out = run_engine(sortcall, case, text)
    problems = []
    if out.status != 0:
        problems.append('status %d' % out.status)
    if out.count != len(records):
        problems.append('count %d, expected %d' % (out.count, len(records)))
    if out.output != expected:
        problems.append(describe_difference(expected, records, out.output, job))
    if out.leftovers:
        problems.append('files left behind: %s' % ' '.join(out.leftovers))
    v = Verdict(not problems, problems, out, expected, text)
    # Whether the memory plan leaves no choice but work files (with a margin).
    # Selection happens in each load, and a load without a selected record writes no run.
    read = ref_job.selected_bytes(job, case.files)
    # (The memory plan of the generator knows conventional memory only.)
    if job.kind == 'sort' and job.tag is None and case.storage and not case.machine.ems:
        v.work_files_expected = read > 1.3 * case.storage
        v.int_merges_expected = read > 1.3 * case.storage * (case.machine.budget + 1)
        if job.verb and out.status == 0:
            if v.work_files_expected and not (out.merged and out.loads > 1):
                v.problems.append('no work files although %d bytes exceed one load of %d'
                                  % (read, case.storage))
            if v.int_merges_expected and not out.int_merges:
                v.problems.append('no intermediate merge although %d bytes exceed %d loads'
                                  % (read, case.machine.budget + 1))
            v.ok = not v.problems
    if job.tag is not None and v.ok:
        plain = run_engine(sortcall, case, render.command_text(_without_tag(job), case.seed))
        if plain.output != out.output or plain.count != out.count:
            v.ok = False
            v.problems.append('TAG output differs from the same sort without TAG')
    return v


def _without_tag(job):
    import copy
    j = copy.copy(job)
    j.tag = None
    return j


def describe_difference(expected, records, got, job):
    i = next((k for k in range(min(len(expected), len(got))) if expected[k] != got[k]),
             min(len(expected), len(got)))
    what = 'output differs at byte %d (expected %d bytes, got %d)' % (i, len(expected), len(got))
    if job.kind != 'copy' and same_records_other_order(records, got[:len(got) - (
            len(expected) - sum(len(r) for r in records))]):
        what += '; the same records in another order'
    return what + ': expected %r, got %r' % (expected[max(0, i - 20):i + 40],
                                             got[max(0, i - 20):i + 40])
