"""Differential run: random cases through sortcall against the reference; a summary of what
the cases covered (formats, job kinds, tie modes, work files, intermediate merges) and a
report of every mismatch, reduced to a small reproduction with --shrink.

  runner.py --sortcall PATH [--cases N] [--seed S] [--jobs J] [--shrink] [--keep DIR]
            [--min-merges F]

Case i of seed S has its own seed S * 1000003 + i, so `--seed S --case i` (below) runs
one case again. Exit status 0 when every case agrees, 1 otherwise.
"""
import argparse
import multiprocessing
import os
import shutil
import sys
import tempfile
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import engine_run  # noqa: E402
import gen_job  # noqa: E402
import shrink  # noqa: E402


def case_seed(seed, i):
    return seed * 1000003 + i


def _run_one(arg):
    sortcall, seed = arg
    case = gen_job.make_case(seed)
    try:
        v = engine_run.check(sortcall, case)
    except Exception as e:  # a fault of the generator or the reference is a failure too
        return seed, False, ['harness: %s: %s' % (type(e).__name__, e)], {}
    j = case.job
    tags = {
        'kind': j.kind, 'format': j.fmt.kind, 'tie': j.tie_mode,
        'tag': j.tag is not None, 'select': bool(j.select), 'dup': bool(j.dup),
        'sum': j.sums is not None, 'outrec': j.outrec is not None, 'verb': j.verb,
        'inputs': len(j.inputs), 'work_files': v.outcome.merged,
        'int_merges': v.outcome.int_merges, 'expect_work': v.work_files_expected,
        'key_types': sorted({k.type for k in j.keys}),
        'key_orders': sorted({k.order for k in j.keys}),
        'field_keys': any(k.length == 0 for k in j.keys),
        'dup_modes': sorted(set(j.dup.modes)) if j.dup else [],
        'ems': case.machine.ems > 0,
    }
    return seed, v.ok, v.problems, tags


def summary(results):
    c = Counter()
    for _, _, _, t in results:
        if not t:
            continue
        c['kind ' + t['kind']] += 1
        c['format ' + t['format']] += 1
        c['tie ' + t['tie']] += 1
        for k in ('tag', 'select', 'dup', 'sum', 'outrec'):
            c[k] += t[k]
        for k in t['key_types']:
            c['key type ' + k] += 1
        for k in t['key_orders']:
            c['key order ' + k] += 1
        c['keys by field number'] += t['field_keys']
        c['expanded memory'] += t['ems']
        for k in t['dup_modes']:
            c['duplicates ' + k] += 1
        if t['verb'] and t['kind'] == 'sort' and not t['tag']:
            c['sorts shown'] += 1
            c['  with work files'] += t['work_files']
            c['  with intermediate merges'] += bool(t['int_merges'])
            c['  intermediate merges'] += t['int_merges']
    return c


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--sortcall', required=True)
    ap.add_argument('--cases', type=int, default=100)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--case', type=int, default=None, help='run only case i of the seed')
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    ap.add_argument('--shrink', action='store_true', help='reduce each mismatch')
    ap.add_argument('--keep', default=None, help='directory for the reproductions')
    ap.add_argument('--min-merges', type=float, default=0.0,
                    help='fail unless this share of the shown sorts used intermediate merges')
    a = ap.parse_args()
    # A private copy: a rebuild of the build directory during a long run changes nothing.
    private = tempfile.mkdtemp(prefix='nglist-diff-bin-')
    sortcall = os.path.join(private, 'sortcall')
    shutil.copy2(os.path.abspath(a.sortcall), sortcall)
    indices = [a.case] if a.case is not None else range(a.cases)
    args = [(sortcall, case_seed(a.seed, i)) for i in indices]
    try:
        with multiprocessing.Pool(a.jobs) as pool:
            results = pool.map(_run_one, args, chunksize=1)
        return report(a, sortcall, results)
    finally:
        shutil.rmtree(private, ignore_errors=True)


def report(a, sortcall, results):
    failures = [r for r in results if not r[1]]
    for seed, _, problems, _ in failures:
        print('MISMATCH: --seed %d --case %d (case seed %d)' % (a.seed, seed - case_seed(a.seed, 0),
                                                               seed))
        for p in problems:
            print('  ' + p)
        if a.shrink:
            print(shrink.report(sortcall, seed, a.keep))
    s = summary(results)
    print('%d cases (seed %d), %d mismatches' % (len(results), a.seed, len(failures)))
    for k in sorted(s):
        print('  %-28s %d' % (k, s[k]))
    shown = s['sorts shown']
    if shown and s['  with intermediate merges'] < a.min_merges * shown:
        print('too few sorts used intermediate merges: the machine is not small enough')
        return 1
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
