"""The jobs of the fault sweep and the statuses each kind of call may end a job with.

A job is one run of a program in a scratch directory: the files it starts with, the command
line, the machine settings, the files it may write, and the groups of call sites it goes
through. A site group maps a service (or "service/kind" for one kind of fault) to the statuses
a failure there must end the job with; 0 in a set means the failure is harmless there (it is
retried or only changes a choice), and then the output must be the clean run's.
"""

import os
import random
import subprocess
import tempfile
from dataclasses import dataclass, field

# A failure that the engine only reports on the console, leaving the status as it was.
REPORTED = "reported"
# A failure that stops the reconciliation program before its first engine call with the run
# time's message (exit code 1, no result lines).
STOPPED = "stopped"

SITES = {
    # Initialisation and work memory, in every engine call. The first calls of "open" and
    # "close" are the handle probe; fault_sweep.py gives them their own rule.
    "start": {
        "open": {228},
        "close": {228},
        "findfirst": {0},  # a failed search only means the base name is free
        "alloc": {0, 222},  # the size query fails anyway; the request itself is 222
        "free": {317},
    },
    "input": {
        "open": {214},
        "read": {216},
        "read/denied": {0},  # retried
        "seek": {322},
        "close": {220},
    },
    "header-skip": {"seek": {227}},
    "output": {
        "create": {210},
        "write": {241},
        "write/short": {240},
        "seek": {321},  # the length taken before the end marks
        "close": {307},
    },
    "end-marks": {"write": {321}, "write/short": {321}},
    "work-files": {
        "createnew": {210},
        "createnew/exists": {0},  # a name another job holds: the next free base name is taken
        "write": {241},
        "write/short": {240},
        "close": {307, 311, 231},
        "open": {229},
        "read": {313},
        "read/denied": {0},
        "read/short": {313},  # a run cut short loses records: never its end
        "seek": {322},
        "delete": {312},
    },
    # A refused rename whose name is free when looked at moves on to the next free base name
    # once (another job's file may have come and gone): one fault is absorbed.
    "intermediate": {"rename": {0}},
    "merge-job": {
        "open": {229},
        "read": {313},
        "read/denied": {0},
        "seek": {322, 227},
        "close": {311, 231},
    },
    "append": {"open": {210}, "seek": {351}, "read": {351}},
    # The cut at the end is a write of nothing: coming up short there changes nothing.
    "disp": {"open": {210}, "close": {210}, "write": {321}, "write/short": {0, 321}},
    "ems": {
        "emsstatus": {341},
        "emsframe": {0},  # no page frame: no expanded memory
        "emspages": {341},
        "emsalloc": {341},
        "emsmapsize": {346},
        "emssave": {348},
        "emsmap": {340, 0},  # 340 while reading; not examined while sorting and writing
        "emsfree": {344},
        "emsrestore": {345},
    },
    "header-check": {"open": {214}, "seek": {216}, "read": {216}, "close": {221}},
    "retain": {
        "open": {214},
        "read": {216, 217},
        "createnew": {215},
        "createnew/exists": {0},
        "write": {218},
        "write/short": {219},
        "close": {221},
        "delete": {0},  # only on the way out of a failed retention
    },
    "header-copy": {
        "open": {301},
        "read": {302},
        "write": {303},
        "write/short": {303},
        "close": {304},
        "delete": {320},
    },
    "header-count": {"seek": {319}, "write": {319}, "write/short": {319}},
    # The reconciliation program's own calls before its first engine call. The line-end
    # check of the two lists only looks at them: a list it cannot open, read or close gets
    # no warning, and the engine call that reads it reports a real failure. An intermediate
    # file of an earlier run that cannot be deleted stops the run, since a failed call would
    # leave the old file standing in for its output.
    "before-calls": {"open": {0}, "read": {0}, "close": {0}, "delete": {STOPPED}},
    # The indexed-file run: a failing call of the record manager ends the run with 600 and
    # its record status; the output is closed at the end as a merge's is.
    "indexed-file": {
        "rmversion": {602},
        "rmopen": {602},
        "rmstat": {602},
        "rmstep": {602},
        "rmgetge": {602},
        "rmgetnext": {602},
        "rmgetpos": {602},
        "rmclose": {602},
        "close": {231},
    },
    # The result memory files: each made new under a temporary name (a name taken moves on to
    # the next), written, closed, the old file deleted and the new one renamed into place.
    "memory-files": {
        "createnew": {REPORTED},
        "createnew/exists": {0},
        "write": {REPORTED},
        "write/short": {REPORTED},
        "close": {REPORTED},
        "delete": {REPORTED},
        "rename": {REPORTED},
    },
    # The tag run once the output is made: each record is read again at its byte address; the
    # input, opened again for this, is closed at the end, and so is the output.
    "tag-rewrite": {
        "read": {334},
        "read/denied": {0},
        "seek": {333},
        "close": {220, 231},
    },
    # The runs of a sort merged while the output is written: a record that runs past the end
    # of a run's buffer puts the run back to the record's start.
    "run-merge": {
        "read": {313},
        "read/denied": {0},
        "seek": {322},
        "close": {311},
        "delete": {312},
    },
}

# The run time's messages that stop the reconciliation program after a failed file operation.
RUN_ERRORS = (
    "File not found",
    "Input past end of file",
    "Path/File access error",
    "Path not found",
    "File already exists",
    "Too many files",
    "Disk full",
    "Device I/O error",
)

MEMORY_FILES_MESSAGE = "Error writing dBASEIII memory variables"
# Statuses set before the command text is read: no result files are asked for yet.
BEFORE_PARSING = {228, 330}
# Statuses set by termination after the result files are written: the files keep the status
# the run had before.
AFTER_RESULT_FILES = {317, 320, 344, 345}


@dataclass
class Job:
    name: str
    program: str  # "sortcall" or "nglist"
    args: list  # the command line after the program
    files: dict  # name -> bytes the scratch directory starts with ("dir/" makes a folder)
    outputs: set  # files the run may write or change
    groups: tuple  # site groups of SITES the job goes through
    env: dict = field(default_factory=dict)
    stdin: bytes = b""
    work_dir: str = ""  # the WORK directory, where the work files go
    memory_files: bool = False  # FILETYPE(DB3,M): the two result files
    slot: str = ""  # not built yet: why the job is only a slot
    # The site groups of the calls made after the output file is made, when they differ from
    # those before it (empty: the same groups throughout).
    late_groups: tuple = ()
    # Statuses of a clean run that say this kind of run is not in the build: the job is then
    # a slot, named in the figures, instead of a failed sweep.
    not_built: dict = field(default_factory=dict)
    # Every read of the job is of a file the engine wrote (work files): reads that come up
    # short are swept too.
    short_reads: bool = False


NO_EMS = {"NGLIST_EMS_PAGES": "0"}
# Little memory and few handles: work files, intermediate merges, merge-buffer refills.
SMALL = {"NGLIST_FREE_MEMORY": "700", "NGLIST_OPEN_FILES": "12", "NGLIST_EMS_PAGES": "0"}

# A build whose FILE(BT) does not reach the record manager answers 620.
NO_RECORD_MANAGER = {620: "FILE(BT) does not reach the record manager in this build (620)"}

ENGINE = ("start", "input", "output")
WORK = ("work-files",)


def csv_lines(n, distinct, seed):
    rnd = random.Random(seed)
    lines = []
    for i in range(n):
        k = rnd.randrange(distinct)
        lines.append(f"g{k * 7919 % 100003},{rnd.randrange(1000)},{i}\r\n")
    return "".join(lines).encode()


def sorted_csv(n, distinct, seed):
    lines = csv_lines(n, distinct, seed).decode().splitlines(keepends=True)
    lines.sort(key=lambda line: line.split(",", 1)[0].encode())
    return "".join(lines).encode()


def number_sorted_csv(n, distinct, seed):
    """The lines of csv_lines by their second field as a number, largest first, then by the
    first: the order of M(#2,NUM,D,#1,C,A)."""
    lines = csv_lines(n, distinct, seed).decode().splitlines(keepends=True)
    lines.sort(key=lambda line: line.split(",", 1)[0].encode())
    lines.sort(key=lambda line: -int(line.split(",")[1]))
    return "".join(lines).encode()


def sum_lines(n, seed):
    """Records "kkkk nnnnn\\r\\n": a 4-byte key and a 5-byte number to add up."""
    rnd = random.Random(seed)
    lines = (f"k{rnd.randrange(60):03d} {rnd.randrange(100):5d}\r\n" for _ in range(n))
    return "".join(lines).encode()


def db3_table(n, seed):
    """A table: header length at offset 8, record length at 10, records, Ctrl-Z."""
    rnd = random.Random(seed)
    header = bytearray(b"h" * 64)
    header[8:10] = (64).to_bytes(2, "little")
    header[10:12] = (12).to_bytes(2, "little")
    body = b"".join(f" {rnd.randrange(1000, 1900)}{100000 + i}x".encode()[:12] for i in range(n))
    return bytes(header) + body + b"\x1a"


def fixed_records(n, width, seed):
    rnd = random.Random(seed)
    return bytes(rnd.choice(b"ABCDEF") for _ in range(n * width))


def record_file(bin_dir, lines, *options):
    """A record file of the record manager made by recload from the lines (no owner); None
    when recload is not built."""
    recload = os.path.join(bin_dir or "", "recload")
    if not os.access(recload, os.X_OK):
        return None
    with tempfile.TemporaryDirectory() as scratch:
        text, made = os.path.join(scratch, "in.txt"), os.path.join(scratch, "in.bt")
        with open(text, "wb") as f:
            f.write(lines)
        env = dict(os.environ, NGLIST_RECMAN_HASH_COST="min")
        subprocess.run([recload, "--lines", *options, text, made], env=env, check=True,
                       capture_output=True)
        with open(made, "rb") as f:
            return f.read()


def read_example(source, name):
    with open(f"{source}/examples/{name}", "rb") as f:
        return f.read()


def jobs(source, quick, bin_dir=None):
    """The job table. quick: smaller inputs, the same sites. bin_dir: where the programs are
    (recload makes the record files of the indexed-file jobs)."""
    big = 1200 if quick else 2400  # records of the jobs that need work files
    keyed = record_file(bin_dir, sum_lines(120, 15), "--key", "1:4")
    physical = [record_file(bin_dir, sum_lines(n, 16 + n)) for n in (big // 4, 40)]
    no_recload = "recload is not built: no record files"
    merge_parts = {f"part{i}": sorted_csv(big // 3, 120, 10 + i) for i in range(3)}
    # Files large enough for a merge in segments on the worker threads.
    segment_parts = {f"seg{i}": sorted_csv(big * 2, 400, 20 + i) for i in range(4)}
    number_parts = {f"num{i}": number_sorted_csv(big * 2, 400, 30 + i) for i in range(3)}
    return [
        Job("sort-in-memory", "sortcall", ["in.csv", "out", "S(#1,C,A)"],
            {"in.csv": csv_lines(300, 90, 1)}, {"out"}, ENGINE, env=NO_EMS),
        Job("sort-with-merges", "sortcall", ["in.csv", "out", "S(#1,C,A)"],
            {"in.csv": csv_lines(big * 2, 400, 2)}, {"out"}, ENGINE + WORK + ("intermediate",),
            env=SMALL),
        Job("sort-in-expanded-memory", "sortcall", ["in.csv", "out", "S(#2,C,D,#1,C,A)"],
            {"in.csv": csv_lines(1100, 300, 3)}, {"out"}, ENGINE + ("ems",),
            env={"NGLIST_FREE_MEMORY": "1200", "NGLIST_EMS_PAGES": "4"}),
        Job("merge-job", "sortcall", ["part0 + part1 part2", "out", "M(#1,C,A)"],
            dict(merge_parts), {"out"}, ENGINE + ("merge-job",), env=SMALL),
        Job("merge-job-in-segments", "sortcall", ["seg0 + seg1 + seg2 + seg3", "out", "M(#1,C,A)"],
            dict(segment_parts), {"out"}, ENGINE + ("merge-job",),
            env={"NGLIST_THREADS": "4", "NGLIST_EMS_PAGES": "0"}),
        Job("merge-job-in-segments-by-number", "sortcall",
            ["num0 + num1 + num2", "out", "M(#2,NUM,D,#1,C,A)"],
            dict(number_parts), {"out"}, ENGINE + ("merge-job",),
            env={"NGLIST_THREADS": "4", "NGLIST_EMS_PAGES": "0"}),
        Job("sum-job", "sortcall", ["in.txt", "out", "S(1,4,C,A) SUM(6,5,NUM)"],
            {"in.txt": sum_lines(big, 4)}, {"out"}, ENGINE + WORK + ("intermediate",), env=SMALL),
        Job("outrec-job", "sortcall",
            ["in.csv", "out", 'S(#1,C,A) OUTR(#2,",",#1,",",RRN,CRLF)'],
            {"in.csv": csv_lines(big, 200, 5)}, {"out"}, ENGINE + WORK + ("intermediate",),
            env=SMALL),
        Job("copy-with-selection", "sortcall",
            ["in.csv + more.csv", "out", "INCL(#2,C,GT,'3')"],
            {"in.csv": csv_lines(big // 2, 100, 6), "more.csv": csv_lines(big // 2, 100, 7)},
            {"out"}, ENGINE, env=SMALL),
        # Tags of few records in memory: the sort writes runs through the I/O buffer, so the
        # input is repositioned and read again, and the runs are merged while writing.
        Job("tag-sort", "sortcall", ["in.csv", "out", "S(1,40,C,A) TAG(100)"],
            {"in.csv": csv_lines(150 if quick else 400, 90, 8)}, {"out"}, ENGINE + WORK,
            env=SMALL, late_groups=("start", "output", "tag-rewrite", "run-merge")),
        # Two record files in physical order, runs on work files; one read by its key from a
        # starting to an ending value, with each record's position in the output.
        Job("indexed-file", "sortcall", ["in.bt + more.bt", "out", "S(1,4,C,D) FILETYPE(BT)"],
            {"in.bt": physical[0], "more.bt": physical[1]}, {"out"},
            ENGINE + WORK + ("indexed-file",), env=SMALL, not_built=NO_RECORD_MANAGER,
            slot="" if None not in physical else no_recload),
        Job("indexed-file-by-key", "sortcall",
            ["in.bt", "out", 'S(6,5,C,A) FILETYPE(BT,"",100,0,"k010","k049") '
             'OUTREC(1,9,",",RBA,CRLF)'],
            {"in.bt": keyed}, {"out"}, ENGINE + ("indexed-file",), env=NO_EMS,
            not_built=NO_RECORD_MANAGER, slot="" if keyed is not None else no_recload),
        # Records passed and taken back by a program: no input or output file of the
        # engine's, only its work files (the program reads and writes its own files).
        Job("record-level-sort", "sweep_record_sort", ["S(1,4,C,A)", "in.txt", "out"],
            {"in.txt": sum_lines(big, 14)}, {"out"}, ("start",) + WORK + ("intermediate",),
            env=SMALL, short_reads=True),
        Job("append-job", "sortcall", ["in.csv", "out", "S(#1,C,A) APPE"],
            {"in.csv": csv_lines(200, 60, 9), "out": b"kept,1\r\nkept,2\r\n\x1a"}, {"out"},
            ENGINE + ("append",), env=NO_EMS),
        Job("disp-job", "sortcall", ["in.csv", "out", "S(#1,C,A) DISP"],
            {"in.csv": csv_lines(100, 60, 11),
             "out": b"old contents, longer than the new\r\n" * 200},
            {"out"}, ENGINE + ("disp",), env=NO_EMS),
        Job("header-and-result-files", "sortcall",
            ["in.db3", "out.db3", "S(2,4,C,A) FILETYPE(DB3,M) WORK(tmpw)"],
            {"in.db3": db3_table(big, 12), "tmpw/": b""},
            {"out.db3", "SRMCOUNT.MEM", "SRMSTAT.MEM"},
            ENGINE + WORK + ("intermediate", "header-check", "header-skip", "retain",
                             "header-copy", "header-count", "end-marks", "memory-files"),
            env=SMALL, work_dir="tmpw", memory_files=True),
        Job("fixed-records-outf", "sortcall",
            ["in.fix", "out", "S(1,3,C,A) FILETYPE(FIX,3) OUTF(CR)"],
            {"in.fix": fixed_records(400, 3, 13)}, {"out"},
            ENGINE + ("header-skip", "retain", "header-copy", "header-count", "end-marks"),
            env=NO_EMS),
        Job("nglist", "nglist", [],
            {"active": read_example(source, "active"), "groups": read_example(source, "groups")},
            {"active.s", "groups.s", "master.o", "master.s", "CUS.LST", "AUC.LST", "CUSO.LST",
             "AUCO.LST"},
            ("before-calls",) + ENGINE + ("merge-job", "ems"), stdin=b"Y\n"),
    ]
