#!/usr/bin/env python3
"""Tests of the fault sweep's judgement: where the handle probes are in a call log, which
statuses a call allows, and how a faulted run is classified from its status and files."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fault_sweep  # noqa: E402
from fault_sweep import Kind, Run, allowed, classify, probe_calls  # noqa: E402
from sweep_jobs import STOPPED, Job  # noqa: E402


def log_of(services):
    """A call log from service names, numbering the calls of each service."""
    counts = {}
    log = []
    for service in services:
        counts[service] = counts.get(service, 0) + 1
        log.append((service, counts[service], False))
    return log


def sortcall_out(status, count=0):
    return (f"NUMBER OF RECORDS =          {count} \nSORT STATUS       =          {status} \n"
            ).encode()


JOB = Job("job", "sortcall", ["in", "out", "S(#1,C,A)"], {"in": b"b\r\na\r\n"}, {"out"},
          ("start", "input", "output", "work-files"))
BEFORE = {"in": b"b\r\na\r\n"}
REFERENCE = {"out": b"a\r\nb\r\n"}
ERROR = Kind("error", 5)


class ProbeTest(unittest.TestCase):
    def test_each_engine_call_has_its_probe_and_other_opens_are_not_in_it(self):
        log = log_of(["open"] * 30 + ["close"] * 30 + ["findfirst", "alloc", "open", "read",
                                                         "close", "create", "write", "close"] +
                     # a second call on a machine with few handles: the 8th open is refused
                     ["open"] * 8 + ["close"] * 7 +
                     # a merge: two inputs open, then the output made
                     ["open", "open", "create", "read", "read", "write", "close", "close",
                      "close"])
        opens, closes, before = probe_calls(log)[:3]
        self.assertEqual(before, set())
        self.assertEqual(sorted(opens), list(range(1, 31)) + list(range(32, 40)))
        self.assertEqual(opens[39], 8)
        self.assertEqual(sorted(closes), list(range(1, 31)) + list(range(33, 40)))
        self.assertNotIn(31, opens, "the input open of the first call")
        self.assertNotIn(40, opens, "a merge input")

    def test_calls_before_the_first_engine_call_are_the_programs_own(self):
        # nglist: the line-end check of two lists, four deletions, then the first call.
        log = log_of(["open", "read", "close"] * 2 + ["delete"] * 4 + ["open"] * 5 +
                     ["close"] * 5 + ["open", "read", "close", "delete"])
        opens, closes, before = probe_calls(log)[:3]
        self.assertEqual(before, {("open", 1), ("open", 2), ("read", 1), ("read", 2),
                                  ("close", 1), ("close", 2), ("delete", 1), ("delete", 2),
                                  ("delete", 3), ("delete", 4)})
        job = Job("nglist", "nglist", [], {}, set(), ("before-calls", "start", "input",
                                                      "work-files"))
        probe = (opens, closes, before)
        cases = [
            ("open", 1, {0}), ("read", 2, {0}), ("close", 2, {0}), ("delete", 4, {STOPPED}),
            ("open", 3, {228}),  # the probe
            ("open", 8, {214, 229}), ("read", 3, {216, 313}), ("delete", 5, {312}),
        ]
        for service, nth, expected in cases:
            with self.subTest(service=service, nth=nth):
                self.assertEqual(allowed(job, service, ERROR, nth, probe), expected)
        # A refusal that repeats from the program's own read on reaches the engine's reads.
        self.assertEqual(allowed(job, "read", Kind("always-denied", 5, repeat=True), 1, probe),
                         {216, 313})
        # A job that does not go through them keeps its own rules for the same calls.
        self.assertEqual(allowed(JOB, "open", ERROR, 1, probe), {214, 229})

    def test_probe_calls_fail_with_their_own_statuses(self):
        probe = ({1: 1, 7: 7, 8: 8}, {1: 1})
        cases = [
            ("open", ERROR, 1, {228}),
            ("open", Kind("too-many", 4), 7, {330}),  # a budget of 4 work files
            ("open", Kind("too-many", 4), 8, {0}),  # a budget of 5 is enough
            ("close", Kind("error", 6), 1, {228}),
            ("open", ERROR, 9, {214, 229}),  # after the probe: the job's own sites
            ("close", Kind("error", 6), 2, {220, 307, 311, 231}),
            ("write", Kind("short", 0, short=0), 1, {240}),
            ("read", Kind("denied", 5), 1, {0}),  # a refused read is retried, merge inputs too
        ]
        for service, kind, nth, expected in cases:
            with self.subTest(service=service, kind=kind.label, nth=nth):
                self.assertEqual(allowed(JOB, service, kind, nth, probe), expected)


class PhaseTest(unittest.TestCase):
    # A call that reads its input again while writing, then leaves its result files: probe,
    # reading, the output made, each record read again, the two memory files, the release.
    LOG = log_of(["open"] * 5 + ["close"] * 5 + ["alloc", "open", "read", "seek", "read",
                                                 "close", "open", "create", "seek", "read",
                                                 "seek", "read", "write", "close", "close"] +
                 ["createnew", "write", "close", "delete", "rename"] * 2 + ["free"])

    def test_calls_after_the_output_is_made_and_the_memory_files_calls(self):
        probe = probe_calls(self.LOG)
        self.assertEqual(probe[3], {("seek", 2), ("read", 3), ("seek", 3), ("read", 4),
                                    ("write", 1), ("close", 7), ("close", 8),
                                    ("createnew", 1), ("write", 2), ("close", 9),
                                    ("delete", 1), ("rename", 1), ("createnew", 2),
                                    ("write", 3), ("close", 10), ("delete", 2),
                                    ("rename", 2), ("free", 1)})
        self.assertEqual(probe[4], {("createnew", 1), ("write", 2), ("close", 9),
                                    ("delete", 1), ("rename", 1), ("createnew", 2),
                                    ("write", 3), ("close", 10), ("delete", 2),
                                    ("rename", 2)})
        # Without a created output nothing is late; a lone memory-file-like run of calls in
        # the middle counts only when it is among the last two.
        self.assertEqual(probe_calls(log_of(["open"] * 3 + ["close"] * 3 + ["read"]))[3],
                         set())

    def test_late_calls_and_memory_file_calls_take_their_own_rules(self):
        probe = probe_calls(self.LOG)
        job = Job("tag", "sortcall", [], {}, {"out", "SRMCOUNT.MEM", "SRMSTAT.MEM"},
                  ("start", "input", "output", "work-files"), memory_files=True,
                  late_groups=("start", "output", "tag-rewrite"))
        cases = [
            ("read", ERROR, 1, {216, 313}),  # filling the buffer, before the output
            ("seek", ERROR, 1, {321, 322}),  # repositioning the input
            ("read", ERROR, 3, {334}),  # a record read again
            ("seek", ERROR, 2, {321, 333}),  # positioning at a tag's address
            ("close", Kind("error", 6), 8, {220, 231, 307}),
            ("createnew", ERROR, 1, {"reported"}),
            ("createnew", Kind("exists", 80), 2, {0}),  # the next temporary name
            ("delete", ERROR, 2, {"reported"}),
            ("rename", ERROR, 1, {"reported"}),
            ("close", Kind("error", 6), 10, {"reported"}),
        ]
        for service, kind, nth, expected in cases:
            with self.subTest(service=service, kind=kind.label, nth=nth):
                self.assertEqual(allowed(job, service, kind, nth, probe), expected)
        # A job without memory files has no such rule for the same calls.
        plain = Job("plain", "sortcall", [], {}, {"out"}, ("start", "input", "output",
                                                            "work-files"))
        self.assertEqual(allowed(plain, "createnew", ERROR, 1, probe), {210})
        self.assertEqual(allowed(plain, "read", ERROR, 3, probe), {216, 313})


class ClassifyTest(unittest.TestCase):
    def judge(self, run, expected, after, before=BEFORE, job=JOB):
        return classify(job, run, expected, before, after, REFERENCE).kind

    def test_outcomes(self):
        work = "SW123456.001"
        cases = [
            ("status as specified", Run(1, sortcall_out(214), b"", []), {214},
             {"in": BEFORE["in"]}, "status"),
            ("another status", Run(1, sortcall_out(216), b"", []), {214},
             {"in": BEFORE["in"]}, "wrong-status"),
            ("retried", Run(0, sortcall_out(0, 2), b"", []), {0, 216},
             {"in": BEFORE["in"], **REFERENCE}, "harmless"),
            ("failure reported as success", Run(0, sortcall_out(0, 2), b"", []), {220},
             {"in": BEFORE["in"], **REFERENCE}, "swallowed"),
            ("records lost", Run(0, sortcall_out(0, 1), b"", []), {0},
             {"in": BEFORE["in"], "out": b"a\r\n"}, "silent-loss"),
            ("input changed", Run(1, sortcall_out(241), b"", []), {241},
             {"in": b"b\r\n"}, "input-changed"),
            ("work file after success", Run(0, sortcall_out(0, 2), b"", []), {0},
             {"in": BEFORE["in"], **REFERENCE, work: b""}, "stray-files"),
            ("work file after failure", Run(1, sortcall_out(241), b"", []), {241},
             {"in": BEFORE["in"], work: b""}, "stray-files"),
            ("work file that could not be deleted", Run(1, sortcall_out(312), b"", []), {312},
             {"in": BEFORE["in"], work: b""}, "status"),
            ("other file after failure", Run(1, sortcall_out(241), b"", []), {241},
             {"in": BEFORE["in"], "junk": b""}, "stray-files"),
            ("exit code disagrees", Run(0, sortcall_out(241), b"", []), {241},
             {"in": BEFORE["in"]}, "wrong-status"),
            ("signal", Run(-11, b"", b"", []), {241}, {"in": BEFORE["in"]}, "crash"),
            ("sanitizer", Run(1, sortcall_out(241), b"==1==ERROR: AddressSanitizer: x", []),
             {241}, {"in": BEFORE["in"]}, "sanitizer"),
            ("time limit", Run(None, b"", b"", []), {241}, {"in": BEFORE["in"]}, "hang"),
            ("no rule", Run(1, sortcall_out(620), b"", []), set(), {"in": BEFORE["in"]},
             "unclassified"),
        ]
        for name, run, expected, after, kind in cases:
            with self.subTest(name):
                self.assertEqual(self.judge(run, expected, after), kind)

    def test_nglist_outcomes(self):
        job = Job("nglist", "nglist", [], {"in": BEFORE["in"]}, {"out", "old.s"},
                  ("before-calls", "start", "input"))
        six = b"".join(sortcall_out(s) for s in (0, 0, 214, 0, 0, 0))
        clean = b"".join(sortcall_out(0, 2) for _ in range(6))
        named = six + b"The reports are incomplete: call 3 (master.o) ended with status 214."
        stop = b"Y\r\nPath/File access error\r\nold.s, left by an earlier run, could not be"
        files = {"in": BEFORE["in"], **REFERENCE}
        cases = [
            ("failed call named, exit 1", Run(1, named, b"", []), {214}, files, "status"),
            ("failed call with exit 0", Run(0, named, b"", []), {214}, files, "wrong-status"),
            ("failed call not named", Run(1, six, b"", []), {214}, files, "wrong-status"),
            ("stopped before the calls", Run(1, stop, b"", []), {STOPPED},
             {"in": BEFORE["in"]}, "stopped"),
            ("stopped where calls are due", Run(1, stop, b"", []), {214},
             {"in": BEFORE["in"]}, "wrong-status"),
            ("stopped, a file left", Run(1, stop, b"", []), {STOPPED},
             {"in": BEFORE["in"], "junk": b""}, "stray-files"),
            ("went on where it must stop", Run(0, clean, b"", []), {STOPPED}, files,
             "swallowed"),
            ("no result lines, no message", Run(1, b"Y\r\n", b"", []), {STOPPED},
             {"in": BEFORE["in"]}, "crash"),
            ("a harmless check", Run(0, clean, b"", []), {0}, files, "harmless"),
        ]
        for name, run, expected, after, kind in cases:
            with self.subTest(name):
                self.assertEqual(self.judge(run, expected, after, job=job), kind)

    def test_work_files_after_a_failure_are_accepted_once_the_switch_is_on(self):
        after = {"in": BEFORE["in"], "SW123456.00Z": b""}
        run = Run(1, sortcall_out(241), b"", [])
        self.assertEqual(self.judge(run, {241}, after), "stray-files")
        fault_sweep.WORK_FILES_LEFT_AFTER_FAILURE = True
        try:
            self.assertEqual(self.judge(run, {241}, after), "status")
        finally:
            fault_sweep.WORK_FILES_LEFT_AFTER_FAILURE = False

    def test_result_files_must_hold_the_printed_status(self):
        job = Job("db3", "sortcall", [], {"in": BEFORE["in"]}, {"out", "SRMCOUNT.MEM",
                                                                 "SRMSTAT.MEM"},
                  ("start", "input", "output", "memory-files"), memory_files=True)

        def memory_file(value):
            import struct
            return b"\0" * 32 + struct.pack("<d", value) + b"\x1a"

        good = {"in": BEFORE["in"], "SRMCOUNT.MEM": memory_file(0), "SRMSTAT.MEM":
                memory_file(241)}
        run = Run(1, sortcall_out(241), b"", [])
        self.assertEqual(self.judge(run, {241}, good, job=job), "status")
        stale = dict(good, **{"SRMSTAT.MEM": memory_file(0)})
        self.assertEqual(self.judge(run, {241}, stale, job=job), "wrong-status")
        # Freeing memory comes after the files: they keep the status before it.
        run = Run(1, sortcall_out(317), b"", [])
        self.assertEqual(self.judge(run, {317}, stale, job=job), "status")
        message = Run(0, sortcall_out(0, 2) + b"Error writing dBASEIII memory variables", b"",
                      [])
        after = {"in": BEFORE["in"], **REFERENCE}
        self.assertEqual(self.judge(message, {"reported"}, after, job=job), "reported")
        self.assertEqual(self.judge(message, {0}, after, job=job), "wrong-status")


if __name__ == "__main__":
    unittest.main()
