#!/usr/bin/env python3
"""Tests of the differential test's reference on small hand-worked cases: the comparison of
each data type, the four duplicate modes, and the reading of cut lines and end marks. A
fault here would make the random cases agree with a wrong engine, or blame a right one."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ref_job  # noqa: E402
import ref_records as rr  # noqa: E402
import ref_types as rt  # noqa: E402
from job import Dup, Job, Key  # noqa: E402


class CompareTest(unittest.TestCase):
    def test_types(self):
        cases = [
            ("CHA", b"ab", b"abc", -1),  # equal as far as the shorter goes: the longer is greater
            ("CHA", b"B", b"a", -1),
            ("ALP", b"abc", b"ABD", -1),
            ("ALP", b"abc", b"ABC", 0),
            ("NUM", b" -5", b"3", -1),
            ("NUM", b"10", b" 9", 1),
            ("NUM", b"1.5", b"1.25", 1),
            ("NUM", b"-2", b"-10", 1),
            ("NUM", b"+7", b"7", 0),
            ("INT", b"\x00\x01", b"\xff\x00", 1),  # 256 against 255, low byte first
            ("INT", b"\xff\xff", b"\x01\x00", -1),  # -1 against 1
            ("PAC", b"\x12\x3d", b"\x00\x1c", -1),  # -123 against +1
            ("PAC", b"\x12\x3d", b"\x04\x5d", -1),  # -123 against -45: nearer zero is greater
            ("PAC", b"\x04\x5c", b"\x12\x3c", -1),
            ("FI", b"\x01\x00", b"\x00\xff", 1),  # 256 against 255, high byte first
        ]
        for data_type, a, b, expected in cases:
            with self.subTest(data_type=data_type, a=a, b=b):
                self.assertEqual(rt.compare(data_type, a, b), expected)
                self.assertEqual(rt.compare(data_type, b, a), -expected)


class DuplicateTest(unittest.TestCase):
    RECORDS = [b"a1", b"a2", b"b3", b"c4", b"c5", b"c6", b"d7"]

    def test_modes(self):
        cases = [
            (["DUPO"], [b"a1", b"b3", b"c4", b"d7"]),  # the first of each group
            (["DUPE"], [b"b3", b"d7"]),  # only groups of one
            (["DUPI"], [b"a1", b"a2", b"c4", b"c5", b"c6"]),  # only larger groups
            (["DUPS"], [b"a2", b"c5", b"c6"]),  # all but the first of each group
        ]
        stream = [(r, i + 1) for i, r in enumerate(self.RECORDS)]
        for modes, expected in cases:
            with self.subTest(modes=modes):
                job = Job(fmt=rr.Format("FIX", length=2), kind="copy", inputs=["in"],
                          dup=Dup(modes=modes, keys=[(1, 1)]))
                self.assertEqual([r for r, _, _ in ref_job.dup_filter(job, stream)], expected)

    def test_sort_before_the_filter_is_stable(self):
        job = Job(fmt=rr.Format("FIX", length=2), kind="sort", inputs=["in"],
                  keys=[Key(1, 1, "CHA", "D")], dup=Dup(modes=["DUPO"], keys=[(1, 1)]))
        output, records = ref_job.expected(job, {"in": b"a1b2a3b4c5"})
        self.assertEqual(records, [b"c5", b"b2", b"a1"])
        self.assertEqual(output, b"c5b2a1")


class ReadTest(unittest.TestCase):
    def test_cut_lines_and_end_marks(self):
        txt = rr.Format("TXT")
        gp = rr.Format("GP", terminator=b"##", eof=b"%%")
        cases = [
            (txt, b"b\r\na\r\n", [b"b\r\n", b"a\r\n"], False),
            (txt, b"b\r\na", [b"b\r\n", b"a\r\n"], False),  # the cut line is completed
            (txt, b"b\r\na\r\x1ajunk", [b"b\r\n", b"a\r\n"], True),
            (txt, b"x\ry\nz\r\n", [b"x\ry\nz\r\n"], False),  # lone CR and LF are data
            (gp, b"p#q##r%%s##", [b"p#q##", b"r##"], True),
            (rr.Format("FIX", length=3), b"abcdefg", [b"abc", b"def"], False),
        ]
        for fmt, data, expected, marked in cases:
            with self.subTest(data=data):
                self.assertEqual(rr.read_file(fmt, data), (expected, marked))


if __name__ == "__main__":
    unittest.main()
