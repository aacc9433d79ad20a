#!/usr/bin/env python3
"""The layering check on small trees: each fault it is there to catch is caught, and a tree
that keeps the layering passes."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402

# A tree that keeps the layering: a phase on the services, the merge on input's operations, a
# test that runs a whole job, the driver on the call interface.
CLEAN = {
    "engine/state/work_area.h": '#include "engine/scan/scanner.h"\n#include "nglist/status.h"\n',
    "engine/scan/scanner.h": "#include <string_view>\n",
    "engine/include/nglist/status.h": "#include <cstdint>\n",
    "engine/input/input.h": '#include "engine/state/work_area.h"\n',
    "engine/input/record_reader.h": '#include "engine/input/input.h"\n',
    "engine/merge/merge.cpp": '#include "engine/input/input.h"\n#include "engine/sort/sort.h"\n',
    "engine/sort/sort.h": '#include "engine/services/services.h"\n',
    "engine/services/services.h": '#include "platform/machine.h"\n',
    "engine/sort/sort_test.cpp": ('#include <unistd.h>\n#include "engine/frame/run_sequence.h"\n'
                                  '#include "engine/command/test_parser.h"\n'),
    "driver/main.cpp": '#include "nglist/sort_call.h"\n#include "platform/dos/dos.h"\n',
    "platform/dos/dos.h": '#include "platform/faults.h"\n',
    "engine/CMakeLists.txt": ("engine_library(engine_scan)\n"
                              "engine_library(engine_state DEPS engine_scan engine_public)\n"),
}

# One file each, added to the clean tree, and a piece of the fault it must report.
FAULTS = [
    ("engine/sort/a.cpp", '#include "engine/output/output.h"\n', "which is not beneath it"),
    ("engine/output/a.cpp", '#include "engine/merge/merge.h"\n', "which is not beneath it"),
    ("driver/a.cpp", '#include "engine/state/work_area.h"\n', "which is not beneath it"),
    ("platform/dos/a.cpp", '#include "platform/machine.h"\n', "which is not beneath it"),
    ("engine/include/nglist/a.h", '#include "engine/state/work_area.h"\n', "not beneath it"),
    ("engine/merge/a.cpp", '#include "engine/input/record_reader.h"\n', "keeps to itself"),
    ("engine/sort/a.cpp", '#include "engine/command/test_parser.h"\n', "the test helper"),
    ("engine/sort/a.cpp", '#include "compare.h"\n', "belongs to no unit"),
    ("engine/sort/a.cpp", "#include <unistd.h>\n", "through the platform only"),
    ("engine/input/a.cpp", "#include <fstream>\n", "through the platform only"),
    ("engine/newpart/a.cpp", "", "belongs to no unit"),
    ("engine/state/input_state.h", '#include "engine/state/work_area.h"\n', "include each other"),
    ("engine/CMakeLists.txt", "engine_library(engine_sort DEPS engine_output)\n", "above it"),
    ("engine/CMakeLists.txt", "engine_library(engine_select DEPS engine_input)\n",
     "engine/select does not link"),
    ("tools/sortcall/CMakeLists.txt", "target_link_libraries(x LINK_GROUP:RESCAN)\n",
     "rescan group"),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "a", encoding="utf-8") as f:
            f.write(text)


class LayeringCheck(unittest.TestCase):
    def test_a_tree_that_keeps_the_layering_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            self.assertEqual(check_layering.check(root), [])

    def test_each_fault_is_reported(self):
        for path, text, expected in FAULTS:
            with self.subTest(path=path, text=text), tempfile.TemporaryDirectory() as root:
                write_tree(root, CLEAN)
                if path == "engine/state/input_state.h":
                    write_tree(root, {"engine/state/work_area.h":
                                      '#include "engine/state/input_state.h"\n'})
                write_tree(root, {path: text})
                faults = check_layering.check(root)
                self.assertTrue(any(expected in f for f in faults), faults)

    def test_layers_in_a_circle_are_refused(self):
        with self.assertRaisesRegex(ValueError, "circle"):
            check_layering.reach({"a": ["b"], "b": ["a"]})


if __name__ == "__main__":
    unittest.main()
