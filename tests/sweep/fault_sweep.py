#!/usr/bin/env python3
"""The fault sweep: every platform call of every job of sweep_jobs.py is made to fail in turn.

For each job a clean run (with the call log of NGLIST_FAULTS_LOG) gives the reference output
and the number of calls of each service. Then the 1st, 2nd, 3rd ... call of each service is
made to fail (and, for writes, to come up short), one run each, until a run sees no fault. Each
run must end with a status its site allows (or 0 with the clean output where the failure is
harmless), without a crash, a hang or a sanitizer report, with the input files unchanged and no
file written but the outputs (and the work files a failed run leaves); a normal run in the same
directory must then succeed with the clean output. Prints the figures and every fault found
with the job, the fault plan and what happened; exits with 1 when a fault was found.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from collections import Counter
from dataclasses import dataclass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sweep_jobs  # noqa: E402
from sweep_jobs import (AFTER_RESULT_FILES, BEFORE_PARSING, MEMORY_FILES_MESSAGE,  # noqa: E402
                        REPORTED, RUN_ERRORS, SITES, STOPPED)

# A failed call takes away the work files and the HeaderFile it made; only a deletion that
# failed (312, 320) leaves one. True (--allow-work-files) accepts work files after any
# failure, as for a build that keeps them.
WORK_FILES_LEFT_AFTER_FAILURE = False
DELETION_FAILED = {312, 320}


@dataclass(frozen=True)
class Kind:
    label: str
    error: int
    short: int = -1  # >= 0: the transfer comes up short with this many bytes
    quick: bool = True  # part of the quick sweep
    repeat: bool = False  # every call from the n-th on fails


KINDS = {
    "open": [Kind("error", 5), Kind("too-many", 4, quick=False)],
    "create": [Kind("error", 5)],
    "createnew": [Kind("error", 5), Kind("exists", 80, quick=False)],
    # A refused read is retried, but only so often in one call.
    # A read that comes up short (one byte): for a file of the input list that is its end,
    # by the platform's rule; for a file the engine wrote itself it is a failure. The call
    # log does not say which file a read is of, so only the jobs whose reads are all of the
    # engine's own files (Job.short_reads) get this kind.
    "read": [Kind("error", 30), Kind("denied", 5, quick=False),
             Kind("always-denied", 5, quick=False, repeat=True), Kind("short", 0, short=1)],
    "write": [Kind("error", 29), Kind("short", 0, short=0)],
    "seek": [Kind("error", 25)],
    "close": [Kind("error", 6)],
    "delete": [Kind("error", 5)],
    "rename": [Kind("error", 5)],
    "findfirst": [Kind("error", 3)],
    "findnext": [Kind("error", 3)],
    "alloc": [Kind("error", 8)],
    "free": [Kind("error", 9)],
}
EMS_KIND = [Kind("error", 0x80)]
# The record manager's calls fail with a record status: 2, an I/O error. (Its 9, the end of
# the file, is no failure: it only ends the file.)
RECMAN_KIND = [Kind("error", 2)]
OTHER_KIND = [Kind("error", 1)]  # a service the sweep has no rule for yet

WORK_FILE = re.compile(r"^SW\d{6}\.[0-9A-Za-z]0[1-9A-UXZ]$")
STATUS_LINE = re.compile(rb"SORT STATUS\s+=\s+(-?\d+)")
COUNT_LINE = re.compile(rb"NUMBER OF RECORDS\s+=\s+(-?\d+)")
INCOMPLETE = b"The reports are incomplete: call "
SANITIZER = re.compile(rb"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")

BAD_KINDS = ("wrong-status", "swallowed", "silent-loss", "crash", "sanitizer", "hang",
             "input-changed", "stray-files", "follow-up-failed", "unclassified",
             "not-repeatable")


def kinds_of(service):
    if service in KINDS:
        return KINDS[service]
    if service.startswith("rm"):
        return RECMAN_KIND
    return EMS_KIND if service.startswith("ems") else OTHER_KIND


def plan_text(service, nth, kind):
    short = str(kind.short) if kind.short >= 0 else "-"
    return f"{service}:{nth}{'+' if kind.repeat else ''}:{kind.error}:{short}"


# ---- running a program ----

@dataclass
class Run:
    code: int  # exit code; negative: killed by that signal; None: timed out
    out: bytes
    err: bytes
    log: list  # (service, nth, fired) per call


def sanitizer_env():
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:exitcode=99")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:exitcode=98")
    for name in list(env):
        if name.startswith("NGLIST_"):
            del env[name]
    return env


BASE_ENV = sanitizer_env()


def run(args, job, directory, plan="", timeout=60):
    env = dict(BASE_ENV)
    env.update(job.env)
    log_path = os.path.join(directory, "..", os.path.basename(directory) + ".log")
    env["NGLIST_FAULTS_LOG"] = log_path
    if plan:
        env["NGLIST_FAULTS"] = plan
    program = os.path.join(args.bin, job.program)
    try:
        p = subprocess.run([program] + job.args, cwd=directory, env=env, input=job.stdin,
                           capture_output=True, timeout=timeout)
        code, out, err = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        code, out, err = None, e.stdout or b"", e.stderr or b""
    log = []
    try:
        with open(log_path) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2:
                    log.append((parts[0], int(parts[1]), len(parts) > 2 and parts[2] == "fault"))
        os.remove(log_path)
    except FileNotFoundError:
        pass
    return Run(code, out, err, log)


def statuses(r):
    return [int(m) for m in STATUS_LINE.findall(r.out)]


def snapshot(directory):
    files = {}
    for root, dirs, names in os.walk(directory):
        for d in dirs:
            files[os.path.relpath(os.path.join(root, d), directory) + "/"] = None
        for n in names:
            path = os.path.join(root, n)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = f.read()
    return files


def make_directory(path, job):
    os.makedirs(path)
    for name, data in job.files.items():
        if name.endswith("/"):
            os.makedirs(os.path.join(path, name), exist_ok=True)
        else:
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)


def is_work_file(name, job):
    folder, base = os.path.split(name)
    return folder == job.work_dir and WORK_FILE.match(base) is not None


# ---- what a run may end with ----

def probe_calls(log):
    """Where the handle probes of the engine calls are: each call opens CON until it runs out
    or has enough, then closes what it opened, the last first. Returns, for the calls of
    "open" and "close" that belong to a probe, their place in it (1-based), by call number,
    and the calls (service, nth) made before the first probe: the program's own, before it
    calls the engine."""
    opens, closes = {}, {}
    first = None
    i = 0
    while i < len(log):
        j = i
        while j < len(log) and log[j][0] == "open":
            j += 1
        k = j
        while k < len(log) and log[k][0] == "close":
            k += 1
        # A probe's closes match its opens (one fewer when its last open was refused).
        if j - i >= 2 and (k - j) in (j - i, j - i - 1):
            if first is None:
                first = i
            for place, (_, nth, _) in enumerate(log[i:j], 1):
                opens[nth] = place
            for place, (_, nth, _) in enumerate(log[j:k], 1):
                closes[nth] = place
            i = k
        else:
            i = max(j, i + 1)
    before = {(service, nth) for service, nth, _ in log[:first or 0]}
    return opens, closes, before, calls_after_output(log, first or 0), memory_file_calls(log)


def calls_after_output(log, start):
    """The calls made after the output file is made (its "create", the first after the
    program's own calls): a run that reads its input again while writing (the tag run) gives
    its reads and seeks there statuses of their own."""
    for i in range(start, len(log)):
        if log[i][0] == "create":
            return {(service, nth) for service, nth, _ in log[i + 1:]}
    return set()


# The result memory files: each is made under a new temporary name, written, closed, the old
# file deleted and the new one renamed into its place, the count's file first.
MEMORY_FILE_STEPS = ("createnew", "write", "close", "delete", "rename")


def memory_file_calls(log):
    """The calls of the last two memory-file writings in the log: those come at the end of
    the call, after everything else but the release of the memory."""
    n = len(MEMORY_FILE_STEPS)
    found = []
    i = len(log) - n
    while i >= 0 and len(found) < 2:
        if tuple(service for service, _, _ in log[i:i + n]) == MEMORY_FILE_STEPS:
            found.append(log[i:i + n])
            i -= n
        else:
            i -= 1
    return {(service, nth) for steps in found for service, nth, _ in steps}


def part(probe, index):
    return probe[index] if len(probe) > index else set()


def allowed(job, service, kind, nth, probe):
    """The statuses the Parts give for this call (REPORTED: a console report only; STOPPED:
    the program stops before its first engine call)."""
    opens, closes = probe[:2]
    key = f"{service}/{kind.label}"
    if "before-calls" in job.groups and (service, nth) in part(probe, 2) and not kind.repeat:
        sites = SITES["before-calls"]
        return set(sites.get(key, sites.get(service, set())))
    # A fault that repeats from one of the program's own calls on goes on into the engine
    # calls, and their rules decide.
    if job.memory_files and (service, nth) in part(probe, 4):
        sites = SITES["memory-files"]
        return set(sites.get(key, sites.get(service, set())))
    if service == "open" and nth in opens:
        if kind.error == 4:  # too many open files ends the probe early: a smaller budget
            return {330} if opens[nth] - 3 < 5 else {0}
        return {228}
    if service == "close" and nth in closes:
        return {228}
    result = set()
    groups = job.groups
    if job.late_groups and (service, nth) in part(probe, 3):
        groups = job.late_groups
    for group in groups:
        if group in ("before-calls", "memory-files"):
            continue  # their calls were taken above; they give no rule to others
        sites = SITES[group]
        result |= sites.get(key, sites.get(service, set()))
    return result - {228, 330}


def due(expected):
    """The expected outcomes as text: the statuses, then the other kinds."""
    words = [str(s) for s in sorted(s for s in expected if isinstance(s, int))]
    words += sorted(s for s in expected if not isinstance(s, int))
    return "[" + ", ".join(words) + "]"


@dataclass
class Outcome:
    kind: str
    detail: str = ""


def memory_file_value(data):
    if data is None or len(data) != 41:
        return None
    return struct.unpack("<d", data[32:40])[0]


def check_result_files(after, out, status):
    """The result files hold the count and the status the run ended with (the status before
    termination changed it, for the few that termination sets)."""
    count = memory_file_value(after.get("SRMCOUNT.MEM"))
    stat = memory_file_value(after.get("SRMSTAT.MEM"))
    if count is None and stat is None and status in BEFORE_PARSING:
        return ""
    printed = COUNT_LINE.findall(out)
    expected = {0, status} if status in AFTER_RESULT_FILES else {status}
    if stat not in expected or (printed and count != int(printed[0])):
        return (f"result files hold {count}/{stat}, printed "
                f"{printed[0].decode() if printed else '?'}/{status}")
    return ""


def check_files(job, before, after, reference, status_ok, failed):
    """Problems with the files of a run; empty when all is well. failed: the status of a
    failed run (0 or False when it did not fail)."""
    problems = []
    for name, data in before.items():
        if name in job.outputs:
            continue
        if name not in after:
            problems.append(("input-changed", f"{name} is gone"))
        elif after[name] != data:
            problems.append(("input-changed", f"{name} was changed"))
    for name in after:
        if name in before or name in job.outputs:
            continue
        if (is_work_file(name, job) and failed and
                (WORK_FILES_LEFT_AFTER_FAILURE or failed in DELETION_FAILED)):
            continue
        problems.append(("stray-files", f"{name} left behind"))
    if status_ok:
        for name in job.outputs:
            if name in ("SRMCOUNT.MEM", "SRMSTAT.MEM"):
                continue  # checked against the status
            if after.get(name) != reference.get(name):
                problems.append(("silent-loss", f"{name} differs from the clean run's"))
    return problems


def ended_badly(r):
    """A hang, a sanitizer report or a crash; None when the program ended by itself."""
    if r.code is None:
        return Outcome("hang", "no end within the time limit")
    if SANITIZER.search(r.err) or r.code in (98, 99):
        return Outcome("sanitizer", r.err.decode(errors="replace")[-2000:])
    if r.code < 0 or r.code > 1:
        return Outcome("crash", f"exit {r.code}; {r.err.decode(errors='replace')[-500:]}")
    return None


def classify(job, r, expected, before, after, reference):
    bad = ended_badly(r)
    if bad is not None:
        return bad
    found = statuses(r)
    reported = MEMORY_FILES_MESSAGE.encode() in r.out
    run_error = next((m for m in RUN_ERRORS if m.encode() in r.out), None)
    if job.program == "nglist":
        failed = [s for s in found if s != 0]
        if not found and run_error is not None and r.code == 1:
            if STOPPED not in expected:
                return Outcome("wrong-status", f"stopped before the first call: {run_error}")
            files = check_files(job, before, after, reference, False, False)
            if files:
                return Outcome(*files[0])
            return Outcome("stopped", run_error)
        if len(found) != 6:
            return Outcome("crash", f"{len(found)} result lines printed")
        if failed:
            if r.code != 1 or INCOMPLETE not in r.out:
                return Outcome("wrong-status", f"call status {failed[0]} with exit code "
                               f"{r.code}, incomplete reports "
                               f"{'' if INCOMPLETE in r.out else 'not '}named")
            status = failed[0]
        elif r.code == 1:
            if run_error is None:
                return Outcome("wrong-status", "exit 1 without a run-time message")
            files = check_files(job, before, after, reference, False, False)
            if files:
                return Outcome(*files[0])
            return Outcome("run-error", run_error)
        else:
            status = 0
    else:
        if len(found) != 1:
            return Outcome("crash", "no status line printed")
        status = found[0]
        if (status == 0) != (r.code == 0):
            return Outcome("wrong-status", f"status {status} with exit code {r.code}")
        failed = [status] if status else []
    if not expected:
        return Outcome("unclassified", f"status {status}: no rule for this service")
    if job.memory_files and not reported:
        problem = check_result_files(after, r.out, status)
        if problem:
            return Outcome("wrong-status", problem)
    if status == 0:
        if reported and REPORTED not in expected:
            return Outcome("wrong-status", "the memory-file message without a memory-file site")
        problems = check_files(job, before, after, reference, True, False)
        if problems:
            return Outcome(*problems[0])
        if reported:
            return Outcome("reported", MEMORY_FILES_MESSAGE)
        if 0 not in expected:
            return Outcome("swallowed", f"status 0 where {due(expected)} is due")
        return Outcome("harmless")
    if reported:
        return Outcome("wrong-status", f"status {status} after a memory-file failure")
    if status not in expected:
        return Outcome("wrong-status", f"status {status}, expected one of {due(expected)}")
    problems = check_files(job, before, after, reference, False, status)
    if problems:
        return Outcome(*problems[0])
    return Outcome("status", str(status))


def follow_up(args, job, directory, original, reference, wait=True):
    """A normal run in the directory a faulted run left: it must succeed with the clean
    output and leave no work file of its own."""
    for name in job.outputs:
        if name in original:
            with open(os.path.join(directory, name), "wb") as f:
                f.write(original[name])
    before = snapshot(directory)
    if wait and job.work_dir and any(is_work_file(n, job) for n in before):
        # The base name of a call is made free of the names the clock gave earlier calls;
        # leftovers in a work directory are checked separately (clock_name_check), so this
        # run starts when the clock shows another hundredth than the failed run's did.
        time.sleep(0.02)
    r = run(args, job, directory, timeout=args.timeout)
    after = snapshot(directory)
    found = statuses(r)
    if r.code != 0 or not found or any(found) or SANITIZER.search(r.err):
        return f"the next normal run ended with exit {r.code}, statuses {found}"
    for name in after:
        if name not in before and name not in job.outputs:
            return f"the next normal run left {name}"
    for name in job.outputs:
        if after.get(name) != reference.get(name):
            return f"the next normal run wrote another {name}"
    return ""


SUFFIXES = "123456789ABCDEFGHIJKLMNOPQRSTUXZ"


def clock_name_check(args, job, root, reference):
    """Work files an earlier failed call left in the work directory, under the names the
    clock is about to give: a normal call must still find names of its own and succeed."""
    directory = os.path.join(root, job.name + "-clock-names")
    make_directory(directory, job)
    folder = os.path.join(directory, job.work_dir)
    now = time.time()
    for step in range(150):  # the next 1.5 seconds
        t = now + step / 100
        clock = time.localtime(t)
        base = f"SW{clock.tm_min:02d}{clock.tm_sec:02d}{int(t * 100) % 100:02d}.00"
        for suffix in SUFFIXES:
            open(os.path.join(folder, base + suffix), "wb").close()
    problem = follow_up(args, job, directory, job.files, reference, wait=False)
    if problem and args.keep:
        shutil.copytree(directory, os.path.join(args.keep, job.name + "-clock-names"),
                        dirs_exist_ok=True)
    shutil.rmtree(directory)
    return problem


# ---- the sweep ----

@dataclass
class Site:
    job: object
    service: str
    kind: Kind
    nth: int


@dataclass
class Result:
    site: Site
    fired: bool
    outcome: Outcome
    out: bytes = b""


def sweep_site(args, site, root, reference, probe):
    job = site.job
    name = f"{job.name}-{site.service}-{site.kind.label}-{site.nth}"
    directory = os.path.join(root, name)
    make_directory(directory, job)
    before = snapshot(directory)
    plan = plan_text(site.service, site.nth, site.kind)
    r = run(args, job, directory, plan, args.timeout)
    fired = any(s == site.service and n == site.nth and f for s, n, f in r.log)
    if not fired:
        # A run that saw no fault is the clean run again.
        outcome = ended_badly(r)
        shutil.rmtree(directory)
        if outcome is None and (r.code != 0 or any(statuses(r))):
            outcome = Outcome("not-repeatable", f"without a fault: exit {r.code}, "
                              f"statuses {statuses(r)}")
        if outcome is not None:
            return Result(site, True, outcome, r.out)
        return Result(site, False, Outcome("no-fault"))
    after = snapshot(directory)
    expected = allowed(job, site.service, site.kind, site.nth, probe)
    outcome = classify(job, r, expected, before, after, reference)
    if outcome.kind not in BAD_KINDS:
        problem = follow_up(args, job, directory, job.files, reference)
        if problem:
            outcome = Outcome("follow-up-failed", problem)
    if outcome.kind in BAD_KINDS and args.keep:
        shutil.copytree(directory, os.path.join(args.keep, name), dirs_exist_ok=True)
    shutil.rmtree(directory)
    return Result(site, True, outcome, r.out)


class NotBuilt(Exception):
    """The clean run ended with a status that says the kind of run is not in this build."""


def clean_run(args, job, root):
    directory = os.path.join(root, job.name + "-clean")
    make_directory(directory, job)
    before = snapshot(directory)
    r = run(args, job, directory, timeout=args.timeout)
    after = snapshot(directory)
    found = statuses(r)
    if r.code == 1 and len(found) == 1 and found[0] in job.not_built:
        raise NotBuilt(job.not_built[found[0]])
    if r.code != 0 or not found or any(found) or SANITIZER.search(r.err):
        raise SystemExit(f"{job.name}: the clean run failed (exit {r.code}, statuses {found})\n"
                         + r.out.decode(errors="replace") + r.err.decode(errors="replace"))
    for name in after:
        if name not in before and name not in job.outputs:
            raise SystemExit(f"{job.name}: the clean run left {name}")
    shutil.rmtree(directory)
    counts = Counter()
    for service, nth, _ in r.log:
        counts[service] = max(counts[service], nth)
    return {n: after.get(n) for n in job.outputs}, counts, probe_calls(r.log)


def reproduction(site, outcome, args):
    job = site.job
    env = " ".join(f"{k}={v}" for k, v in sorted(job.env.items()))
    command = " ".join([os.path.join(args.bin, job.program)] +
                       [repr(a) for a in job.args])
    stdin = f" <<< {job.stdin.decode().strip()!r}" if job.stdin else ""
    plan = plan_text(site.service, site.nth, site.kind)
    return (f"  [{outcome.kind}] {job.name}: NGLIST_FAULTS={plan} {env} {command}{stdin}\n"
            f"      {outcome.detail}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.dirname(os.path.dirname(here))
    parser.add_argument("--bin", default=os.path.join(source, "build", "bin"),
                        help="folder of sortcall and nglist (a sanitizer build works too)")
    parser.add_argument("--quick", action="store_true",
                        help="smaller inputs and one kind of fault per service")
    parser.add_argument("--jobs", help="comma-separated job names (default: all)")
    parser.add_argument("--services", help="comma-separated services (default: all)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--timeout", type=float, default=60, help="seconds per run")
    parser.add_argument("--keep", help="copy the directory of every faulty run here")
    parser.add_argument("--allow-work-files", action="store_true",
                        help="a failed run may leave its work files (default: only a failed "
                             "deletion may)")
    args = parser.parse_args()
    global WORK_FILES_LEFT_AFTER_FAILURE
    if args.allow_work_files:
        WORK_FILES_LEFT_AFTER_FAILURE = True
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    for program in ("sortcall", "nglist"):
        if not os.access(os.path.join(args.bin, program), os.X_OK):
            raise SystemExit(f"{program} is not built in {args.bin}")

    all_jobs = sweep_jobs.jobs(source, args.quick, args.bin)
    if args.jobs:
        wanted = set(args.jobs.split(","))
        unknown = wanted - {j.name for j in all_jobs}
        if unknown:
            raise SystemExit(f"no such job: {', '.join(sorted(unknown))}")
        all_jobs = [j for j in all_jobs if j.name in wanted]
    services_wanted = set(args.services.split(",")) if args.services else None

    root = tempfile.mkdtemp(prefix="nglist-sweep-")
    results = []
    per_job = []
    checks = []  # (job, problem) of the clock-name check of the jobs with a work directory
    try:
        with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
            for job in all_jobs:
                if not job.slot and not os.access(os.path.join(args.bin, job.program),
                                                  os.X_OK):
                    job.slot = f"{job.program} is not built in {args.bin}"
                if job.slot:
                    print(f"{job.name:26} slot: {job.slot}")
                    continue
                try:
                    reference, counts, probe = clean_run(args, job, root)
                except NotBuilt as e:
                    job.slot = str(e)
                    print(f"{job.name:26} slot: {job.slot}")
                    continue
                if job.work_dir:
                    problem = clock_name_check(args, job, root, reference)
                    checks.append((job, problem))
                sites = []
                for service, count in sorted(counts.items()):
                    if services_wanted and service not in services_wanted:
                        continue
                    for kind in kinds_of(service):
                        if args.quick and not kind.quick:
                            continue
                        if service == "read" and kind.short >= 0 and not job.short_reads:
                            continue
                        sites += [Site(job, service, kind, n) for n in range(1, count + 2)]
                futures = [pool.submit(sweep_site, args, s, root, reference, probe)
                           for s in sites]
                done = [f.result() for f in futures]
                # A run past the clean run's calls must see no fault; if it did, the faulted
                # runs make more calls, and the sweep goes on until one sees none.
                last = {}
                for res in done:
                    key = (res.site.service, res.site.kind)
                    if key not in last or res.site.nth > last[key].site.nth:
                        last[key] = res
                for (service, kind), res in last.items():
                    nth = res.site.nth
                    while res.fired:
                        nth += 1
                        res = sweep_site(args, Site(job, service, kind, nth), root, reference,
                                         probe)
                        done.append(res)
                for res in done:
                    if not res.fired and res.site.nth <= counts[res.site.service]:
                        res.fired = True
                        res.outcome = Outcome("not-repeatable",
                                              "a call of the clean run was not made again")
                job_results = [r for r in done if r.fired]
                results += job_results
                kinds = Counter(r.outcome.kind for r in job_results)
                per_job.append(job.name)
                print(f"{job.name:26} {len(job_results):5} faults  " +
                      "  ".join(f"{k} {v}" for k, v in sorted(kinds.items())), flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    services = {r.site.service for r in results}
    sites = {(r.site.job.name, r.site.service, r.site.nth) for r in results}
    kinds = Counter(r.outcome.kind for r in results)
    print()
    print(f"jobs: {len(per_job)} run, {sum(1 for j in all_jobs if j.slot)} slots")
    print(f"services: {len(services)} ({', '.join(sorted(services))})")
    print(f"sites: {len(sites)}")
    print(f"faults injected: {len(results)}")
    print("outcomes: " + ", ".join(f"{k} {v}" for k, v in sorted(kinds.items())))
    statuses_seen = Counter(r.outcome.detail for r in results if r.outcome.kind == "status")
    print("statuses: " + ", ".join(f"{k} x{v}" for k, v in sorted(statuses_seen.items())))
    for job, problem in checks:
        print(f"work directory with earlier work files under the clock's names, {job.name}: "
              f"{problem or 'ok'}")
    bad = [r for r in results if r.outcome.kind in BAD_KINDS]
    failed_checks = [(job, problem) for job, problem in checks if problem]
    if bad or failed_checks:
        print(f"\nfaults found: {len(bad) + len(failed_checks)}")
        for r in sorted(bad, key=lambda r: (r.site.job.name, r.site.service, r.site.nth)):
            print(reproduction(r.site, r.outcome, args))
        for job, problem in failed_checks:
            print(f"  [follow-up-failed] {job.name}: work files named SWmmsshh.00* for the next "
                  f"1.5 s of the clock in {job.work_dir}/, then {job.program} "
                  f"{' '.join(repr(a) for a in job.args)}\n      {problem}")
        return 1
    print("\nno fault found")
    return 0


if __name__ == "__main__":
    sys.exit(main())
