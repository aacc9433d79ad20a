#!/usr/bin/env python3
"""Checks the #include lines of engine/, platform/, driver/ and tools/ against the layering.

Every source belongs to a unit (a folder, or a single file where a folder holds more than one
layer). A unit may include its own headers and those of every unit beneath it: the units it
sits on directly (LAYERS below), and theirs in turn. Also checked:
  - the offered headers: where a unit names the headers other units may use (OFFERS), the
    rest are its own;
  - test helpers (test_*.h, *_test_support.h, tests/support/) are included by tests only, and
    a test may also include what runs a whole job (TEST_EXTRAS);
  - the engine's own sources reach the operating system only through the platform: no system
    header of FORBIDDEN_IN_ENGINE;
  - no cycle among the headers, whatever the units say;
  - the engine libraries of engine/CMakeLists.txt link the units the table says they sit on,
    and no CMake file asks for a rescan group.
Prints one line per fault and exits 1 when there is any.

Usage: check_layering.py [SOURCE_ROOT]
"""

import os
import re
import sys

# The units, each with the units it sits on directly. A unit may include what these may include.
LAYERS = {
    # The platform: the fault plan at the bottom, the machine that bundles every service on top.
    "platform/faults": [],
    "platform/console": [],
    "platform/workers": [],
    "platform/ems": ["platform/faults"],
    "platform/dos": ["platform/faults", "platform/console"],
    "platform/recman": ["platform/faults", "platform/dos"],
    "platform/machine": ["platform/console", "platform/dos", "platform/ems", "platform/recman",
                         "platform/workers"],
    # The engine's public headers: the call interface and the statuses, on nothing else.
    "nglist": [],
    # The engine, bottom up: the token scanner and the state records, the services beneath the
    # phases, the phases, the frame on top.
    "engine/scan": [],
    "engine/state": ["engine/scan", "nglist"],
    "engine/services": ["engine/state", "platform/machine"],
    "engine/memory": ["engine/state", "platform/machine"],
    "engine/command": ["engine/state", "platform/machine"],
    "engine/input": ["engine/services", "engine/memory"],
    "engine/sort": ["engine/input"],
    "engine/output": ["engine/input"],
    "engine/select": ["engine/sort"],
    "engine/merge": ["engine/sort", "engine/output"],
    "engine/reclevel": ["engine/select", "engine/merge"],
    "engine/extra": ["engine/reclevel"],
    "engine/frame": ["engine/command", "engine/extra"],
    # The programs: they reach the engine through its public headers only.
    "driver/runtime": ["platform/machine"],
    "driver": ["driver/runtime", "nglist"],
    "tools/sortcall": ["nglist", "platform/machine"],
    "tools/recload": ["platform/machine"],
    "tests/support": ["platform/machine"],
}

# Where a file's unit is not its folder: path prefixes, the longest that matches wins.
UNIT_OF_PREFIX = {
    "platform/faults": "platform/faults",
    "platform/machine": "platform/machine",
    "platform/workers": "platform/workers",
    "engine/include/nglist/": "nglist",
    "nglist/": "nglist",  # as included; nglist/version.h is made by the build
}

# The headers a unit offers to the units above it; a unit not named here offers all of its own.
OFFERS = {
    "engine/input": {"input.h", "field_locate.h"},
    "engine/sort": {"sort.h", "compare.h", "text_key.h", "dup_filter.h"},
    "engine/output": {"output.h", "outrec_builder.h"},
    "engine/select": {"select.h"},
    "engine/merge": {"merge.h"},
    "engine/command": {"command.h"},
    "engine/extra": {"extra_runs.h", "sum_fields.h"},
    "engine/frame": set(),
}

# What a test may include beyond its unit's reach: a whole machine, the run of a whole job, and a
# work area set up from a command text.
TEST_EXTRAS = {"platform/machine.h", "engine/frame/run_sequence.h", "engine/command/test_parser.h"}

# System headers through which code would reach files, the terminal, the clock or processes
# without the platform.
FORBIDDEN_IN_ENGINE = re.compile(
    r"^(unistd\.h|fcntl\.h|sys/.*|termios\.h|dirent\.h|poll\.h|signal\.h|csignal|time\.h|ctime|"
    r"chrono|thread|fstream|iostream|filesystem|sqlite3\.h|sodium\.h)$")

CHECKED_ROOTS = ("engine", "platform", "driver", "tools")
SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def unit_of(path):
    """The unit of a path from the source root, or None when no unit holds it."""
    best = None
    for prefix, unit in UNIT_OF_PREFIX.items():
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, unit)
    if best:
        return best[1]
    folder = os.path.dirname(path)
    return folder if folder in LAYERS else None


def is_test_source(path):
    name = os.path.basename(path)
    return name.endswith("_test.cpp") or is_test_helper(path)


def is_test_helper(path):
    name = os.path.basename(path)
    return (path.startswith("tests/support/") or name.startswith("test_")
            or name.endswith("_test_support.h"))


def reach(layers):
    """Each unit's reach: itself and every unit beneath it."""
    memo = {}

    def walk(unit, trail):
        if unit in memo:
            return memo[unit]
        if unit in trail:
            raise ValueError("the layers run in a circle: " + " -> ".join(trail + [unit]))
        below = {unit}
        for lower in layers[unit]:
            if lower not in layers:
                raise ValueError(f"{unit} sits on {lower}, which is no unit")
            below |= walk(lower, trail + [unit])
        memo[unit] = below
        return below

    for unit in layers:
        walk(unit, [])
    return memo


def sources(root):
    for top in CHECKED_ROOTS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def includes(root, path):
    """(line number, '<' or '"', included text) of every #include of the file."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def check_include(path, unit, included, reaches):
    """The fault of one quoted include, or None."""
    target = unit_of(included)
    if target is None:
        return f"includes {included}, which belongs to no unit (write the path from the root)"
    test = is_test_source(path)
    if is_test_helper(included) and not test:
        return f"includes the test helper {included}"
    if test and (included in TEST_EXTRAS or target == "tests/support"):
        return None
    if target == unit:
        return None
    if target not in reaches[unit]:
        return f"{unit} includes {included} of {target}, which is not beneath it"
    offered = OFFERS.get(target)
    if offered is not None and os.path.basename(included) not in offered:
        return f"includes {included}, which {target} keeps to itself"
    return None


def find_cycle(graph):
    """One cycle of the header graph as a list of headers, or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in graph.get(node, ()):
            if state.get(nxt) == "open":
                return trail[trail.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


ENGINE_LIBRARY = re.compile(r"engine_library\(\s*engine_(\w+)([^)]*)\)")


def check_cmake(root, reaches):
    """Faults of the engine's library links and of any rescan group."""
    faults = []
    for folder, _, files in os.walk(root):
        if "CMakeLists.txt" in files and not os.path.basename(folder).startswith("build"):
            path = os.path.join(folder, "CMakeLists.txt")
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if "LINK_GROUP" in text or "--start-group" in text:
                faults.append(f"{os.path.relpath(path, root)}: links in a rescan group")
    engine_cmake = os.path.join(root, "engine", "CMakeLists.txt")
    if not os.path.exists(engine_cmake):
        return faults
    with open(engine_cmake, encoding="utf-8") as f:
        text = f.read()
    links = {}
    for name, rest in ENGINE_LIBRARY.findall(text):
        deps = re.findall(r"engine_(\w+)", rest.split("DEPS", 1)[1]) if "DEPS" in rest else []
        links["engine/" + name] = {"engine/" + d for d in deps}
    for unit in sorted(links):
        if unit not in LAYERS:
            faults.append(f"engine/CMakeLists.txt: library of {unit}, which is no unit")
            continue
        linked = {unit}
        todo = list(links[unit])
        while todo:
            lib = todo.pop()
            if lib == "engine/public":
                linked.add("nglist")
            elif lib not in linked:
                linked.add(lib)
                todo.extend(links.get(lib, ()))
        # Units that have no library yet (a folder of headers, or one still to come) are not
        # asked for.
        wanted = {u for u in reaches[unit] if u in links}
        missing = wanted - linked
        extra = {u for u in linked - reaches[unit] if u != "nglist"}
        if missing:
            faults.append(f"engine/CMakeLists.txt: {unit} does not link {', '.join(sorted(missing))}")
        if extra:
            faults.append(f"engine/CMakeLists.txt: {unit} links {', '.join(sorted(extra))} "
                          "above it")
    return faults


def check(root):
    """Every fault of the tree at root, as printable lines."""
    reaches = reach(LAYERS)
    faults = []
    graph = {}
    for path in sources(root):
        unit = unit_of(path)
        if unit is None:
            faults.append(f"{path}: belongs to no unit (add its folder to the layers)")
            continue
        for number, kind, included in includes(root, path):
            where = f"{path}:{number}"
            if kind == "<":
                if (path.startswith("engine/") and not is_test_source(path)
                        and FORBIDDEN_IN_ENGINE.match(included)):
                    faults.append(f"{where}: includes <{included}>: the engine reaches the "
                                  "system through the platform only")
                continue
            fault = check_include(path, unit, included, reaches)
            if fault:
                faults.append(f"{where}: {fault}")
            if path.endswith(".h"):
                graph.setdefault(path, []).append(
                    "engine/include/" + included if included.startswith("nglist/") else included)
    cycle = find_cycle(graph)
    if cycle:
        faults.append("headers include each other: " + " -> ".join(cycle))
    return faults + check_cmake(root, reaches)


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layering (tests/layering/check_layering.py "
              "holds the table)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
