#!/usr/bin/env python3
"""Tests of the fault sweep's judgement: where the handle probes are in a call log, which
statuses a call allows, and how a faulted run is classified from its status and files."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fault_sweep  # noqa: E402
from fault_sweep import Kind, Run, allowed, classify, probe_calls  # noqa: E402
from sweep_jobs import Job  # noqa: E402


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
        opens, closes = probe_calls(log)
        self.assertEqual(sorted(opens), list(range(1, 31)) + list(range(32, 40)))
        self.assertEqual(opens[39], 8)
        self.assertEqual(sorted(closes), list(range(1, 31)) + list(range(33, 40)))
        self.assertNotIn(31, opens, "the input open of the first call")
        self.assertNotIn(40, opens, "a merge input")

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

    def test_work_files_after_a_failure_are_refused_once_the_switch_is_off(self):
        after = {"in": BEFORE["in"], "SW123456.00Z": b""}
        run = Run(1, sortcall_out(241), b"", [])
        self.assertEqual(self.judge(run, {241}, after), "status")
        fault_sweep.WORK_FILES_LEFT_AFTER_FAILURE = False
        try:
            self.assertEqual(self.judge(run, {241}, after), "stray-files")
        finally:
            fault_sweep.WORK_FILES_LEFT_AFTER_FAILURE = True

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
