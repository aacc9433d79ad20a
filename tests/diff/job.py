"""What a random job asks for, as plain data: the generator fills it and writes it out as a
command text; the reference computes the expected output from it (never from the text).
"""
from dataclasses import dataclass, field
from typing import List, Optional, Union

from ref_records import Format

Length = Union[int, str]  # 0 = field number, Z (65535), 'E', or a byte count


@dataclass
class Key:
    start: int
    length: Length
    type: str
    order: str = 'A'


@dataclass
class Test:
    start: int
    length: Length
    type: str
    op: str               # EQ NE GT GE LT LE CO
    operand: bytes        # the bytes compared with (after the type's conversion)
    text: str             # how the operand is written in the command text (unquoted)


@dataclass
class Dup:
    modes: List[str]      # DUPO DUPE DUPI DUPS, in the order written
    keys: list            # (start, length) pairs; length 0 = field number, 'E', Z, count
    alp: bool = False     # the A rule
    hold: Optional[int] = None  # the B setting


@dataclass
class SumField:
    func: str             # ADD MIN MAX FIR LAS
    start: int
    length: int
    type: str


@dataclass
class Item:
    kind: str             # pos rest field lit recl hlr rrn arrn dupc
    a: int = 0            # position or field number
    b: int = 0            # length of a position copy
    text: bytes = b''     # literal bytes
    form: str = ''        # lit: 'quote', 'crlf' or 'chr'; rest: 'E' or 'E-k'


@dataclass
class Job:
    fmt: Format
    kind: str                         # sort, merge or copy
    inputs: List[str]
    keys: List[Key] = field(default_factory=list)
    select: Optional[str] = None      # INCL or OMIT
    conditions: list = field(default_factory=list)  # postfix: Test, 'AND', 'OR'
    cond_tokens: list = field(default_factory=list)  # the clause: tests, words, parentheses
    dup: Optional[Dup] = None
    sums: Optional[List[SumField]] = None
    outrec: Optional[List[Item]] = None
    drop: int = 0                     # the E-k count of the rest-of-record items
    min_group: int = 1                # DUPC(n)
    tag: Optional[int] = None         # TAG count, None without TAG
    verb: bool = False
    apos: bool = True                 # literals in apostrophes
    tie_mode: str = 'stable'          # unique, identical or stable
    fmt_text: str = ''                # FILETYPE / RECO as written
