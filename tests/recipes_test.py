#!/usr/bin/env python3
"""Runs every recipe of the reference pages in docs/ and compares what it makes with what the
page shows, so that the pages cannot drift from what sortcall does.

A recipe starts at a line `<!-- recipe: NAME -->` and ends at `<!-- /recipe -->`. Its fenced
blocks say what to do, by their info strings:

  ```input name=FILE eol=crlf|lf    a text file the recipe starts from: every line shown is
                                    written followed by CR LF (crlf) or by LF alone (lf)
  ```sh                             commands, run by `sh -e` in a fresh directory, with the
                                    build's sortcall first on PATH and no NGLIST_ settings
  ```output name=FILE eol=crlf|lf   what FILE must hold afterwards, byte for byte, every line
                                    shown ended the same way
  ```stdout                         what the commands print on standard output, line for line;
                                    blanks at the end of a line are not compared (sortcall's
                                    two result lines end in one)

Binary files are made and shown by the sh blocks themselves (python3, od). Every input and
output block must be announced by the text just before it, which names the file and its line
end ("CR LF" or "LF"), so that a reader of the page sees both; a block of another kind inside
a recipe, or a recipe that compares nothing, is an error.

Usage: recipes_test.py --bin DIR PAGE.md...   (DIR holds the sortcall to run)
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

EOL = {"crlf": b"\r\n", "lf": b"\n"}
KINDS = ("input", "sh", "output", "stdout")
START = re.compile(r"^<!-- recipe: ([\w.-]+) -->$")
END = "<!-- /recipe -->"
FENCE = re.compile(r"^(`{3,})(.*)$")
LONE_LF = re.compile(r"(?<!CR )\bLF\b")


class RecipeError(Exception):
    pass


class Block:
    def __init__(self, kind, attrs, lines, lead, line_no):
        self.kind = kind
        self.attrs = attrs
        self.lines = lines  # the lines between the fences, without line ends
        self.lead = lead  # the text between the previous block (or the recipe start) and this one
        self.line_no = line_no

    def content(self):
        eol = EOL[self.attrs["eol"]]
        return b"".join(line.encode("utf-8") + eol for line in self.lines)


class Recipe:
    def __init__(self, name, page, line_no):
        self.name = name
        self.page = page
        self.line_no = line_no
        self.blocks = []

    def where(self, block=None):
        return f"{self.page}:{block.line_no if block else self.line_no}: recipe {self.name}"


def parse_info(info, where):
    words = info.split()
    if not words or words[0] not in KINDS:
        raise RecipeError(f"{where}: a block of kind {info!r} in a recipe (kinds: {KINDS})")
    kind, attrs = words[0], {}
    for word in words[1:]:
        key, sep, value = word.partition("=")
        if not sep:
            raise RecipeError(f"{where}: {word!r} is no key=value")
        attrs[key] = value
    if kind in ("input", "output"):
        if "name" not in attrs or attrs.get("eol") not in EOL:
            raise RecipeError(f"{where}: a {kind} block needs name=FILE and eol=crlf or eol=lf")
    elif attrs:
        raise RecipeError(f"{where}: a {kind} block takes no attributes")
    return kind, attrs


def parse_recipes(text, page):
    """Returns the recipes of one page, in page order."""
    recipes, recipe, lead = [], None, []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        start = START.match(line)
        fence = FENCE.match(line)
        if start:
            if recipe:
                raise RecipeError(f"{page}:{i + 1}: recipe {start.group(1)} inside {recipe.name}")
            recipe, lead = Recipe(start.group(1), page, i + 1), []
        elif line == END:
            if not recipe:
                raise RecipeError(f"{page}:{i + 1}: the end of a recipe that never started")
            recipes.append(recipe)
            recipe = None
        elif fence:
            ticks, info = fence.group(1), fence.group(2).strip()
            body, j = [], i + 1
            while j < len(lines) and lines[j].rstrip() != ticks:
                body.append(lines[j])
                j += 1
            if j == len(lines):
                raise RecipeError(f"{page}:{i + 1}: a fenced block that never ends")
            if recipe:
                where = f"{page}:{i + 1}: recipe {recipe.name}"
                kind, attrs = parse_info(info, where)
                recipe.blocks.append(Block(kind, attrs, body, " ".join(lead), i + 1))
                lead = []
            i = j
        elif recipe:
            lead.append(line.strip())
        i += 1
    if recipe:
        raise RecipeError(f"{page}: recipe {recipe.name} has no end line")
    for r in recipes:
        check_recipe(r)
    return recipes


def check_recipe(recipe):
    """The page must show the reader what the test compares."""
    if not any(b.kind in ("output", "stdout") for b in recipe.blocks):
        raise RecipeError(f"{recipe.where()}: compares nothing (no output or stdout block)")
    if not any(b.kind == "sh" for b in recipe.blocks):
        raise RecipeError(f"{recipe.where()}: runs nothing (no sh block)")
    for b in recipe.blocks:
        if b.kind not in ("input", "output"):
            continue
        name = b.attrs["name"]
        if f"`{name}`" not in b.lead:
            raise RecipeError(f"{recipe.where(b)}: the text before the block does not name `{name}`")
        said = "CR LF" in b.lead if b.attrs["eol"] == "crlf" else bool(LONE_LF.search(b.lead))
        if not said:
            raise RecipeError(f"{recipe.where(b)}: the text before the block does not say its "
                              f"lines end in {'CR LF' if b.attrs['eol'] == 'crlf' else 'LF'}")


def recipe_environment(bin_dir):
    env = {k: v for k, v in os.environ.items() if not k.startswith("NGLIST_")}
    env["PATH"] = os.path.abspath(bin_dir) + os.pathsep + env.get("PATH", "")
    env["LC_ALL"] = "C"
    return env


def run_recipe(recipe, bin_dir):
    """Runs one recipe in a fresh directory; returns a list of differences (empty: it holds)."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="recipe-") as work:
        stdout = b""
        for b in recipe.blocks:
            if b.kind == "input":
                with open(os.path.join(work, b.attrs["name"]), "wb") as f:
                    f.write(b.content())
            elif b.kind == "sh":
                done = subprocess.run(["sh", "-e", "-c", "\n".join(b.lines)], cwd=work,
                                      env=recipe_environment(bin_dir), stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=120)
                stdout += done.stdout
                if done.returncode != 0:
                    problems.append(f"{recipe.where(b)}: the commands ended with exit status "
                                    f"{done.returncode}; standard error:\n"
                                    + done.stderr.decode("utf-8", "replace"))
                    return problems
        for b in recipe.blocks:
            if b.kind == "output":
                path = os.path.join(work, b.attrs["name"])
                if not os.path.exists(path):
                    problems.append(f"{recipe.where(b)}: no file {b.attrs['name']} was made")
                    continue
                with open(path, "rb") as f:
                    got = f.read()
                if got != b.content():
                    problems.append(f"{recipe.where(b)}: {b.attrs['name']} holds\n  {got!r}\n"
                                    f"but the page shows\n  {b.content()!r}")
            elif b.kind == "stdout":
                got = [line.rstrip() for line in stdout.decode("utf-8", "replace").split("\n")]
                while got and got[-1] == "":
                    got.pop()
                want = [line.rstrip() for line in b.lines]
                if got != want:
                    problems.append(f"{recipe.where(b)}: standard output was\n  "
                                    + "\n  ".join(got) + "\nbut the page shows\n  "
                                    + "\n  ".join(want))
    return problems


class RunnerSelfTest(unittest.TestCase):
    """The runner itself: a wrong page must fail, a right one must pass."""

    PAGE = (
        "<!-- recipe: copy -->\n"
        "The input `a.txt` (lines end in CR LF):\n"
        "```input name=a.txt eol=crlf\nx\ny\n```\n"
        "```sh\ncp a.txt b.txt\nprintf 'done  \\n'\n```\n"
        "It prints:\n```stdout\ndone\n```\n"
        "The output `b.txt` (lines end in {eol}):\n"
        "```output name=b.txt eol={attr}\n{body}\n```\n"
        "<!-- /recipe -->\n")

    def run_page(self, eol="CR LF", attr="crlf", body="x\ny"):
        (recipe,) = parse_recipes(self.PAGE.format(eol=eol, attr=attr, body=body), "self")
        return run_recipe(recipe, ".")

    def test_a_true_page_holds(self):
        self.assertEqual(self.run_page(), [])

    def test_wrong_content_and_wrong_line_ends_are_found(self):
        for eol, attr, body in (("CR LF", "crlf", "x\nz"), ("LF", "lf", "x\ny"),
                                ("CR LF", "crlf", "x")):
            with self.subTest(eol=eol, body=body):
                (problem,) = self.run_page(eol, attr, body)
                self.assertIn("b.txt holds", problem)

    def test_pages_that_hide_what_they_compare_are_refused(self):
        bad_pages = {
            "unnamed file": self.PAGE.replace("The output `b.txt`", "The output"),
            "unsaid line end": self.PAGE.replace("(lines end in {eol})", ""),
            "unknown kind": self.PAGE.replace("```stdout", "```text"),
            "no comparison": "<!-- recipe: idle -->\n```sh\ntrue\n```\n<!-- /recipe -->\n",
            "no command": "<!-- recipe: idle -->\n```stdout\n```\n<!-- /recipe -->\n",
            "no end": self.PAGE.replace("<!-- /recipe -->\n", ""),
        }
        for what, page in bad_pages.items():
            with self.subTest(what):
                with self.assertRaises(RecipeError):
                    parse_recipes(page.format(eol="CR LF", attr="crlf", body="x\ny"), "self")

    def test_a_failing_command_is_reported(self):
        (recipe,) = parse_recipes(self.PAGE.replace("cp a.txt", "cp nothere"
                                                    ).format(eol="CR LF", attr="crlf", body="x"),
                                  "self")
        (problem,) = run_recipe(recipe, ".")
        self.assertIn("exit status", problem)


def page_tests(pages, bin_dir):
    """A test case with one test per recipe of the pages."""
    recipes = []
    for page in pages:
        with open(page, encoding="utf-8") as f:
            recipes += parse_recipes(f.read(), os.path.basename(page))
    names = [r.name for r in recipes]
    duplicates = {n for n in names if names.count(n) > 1}

    class PageRecipes(unittest.TestCase):
        def test_the_pages_hold_recipes_with_distinct_names(self):
            self.assertTrue(recipes, "no recipe found in " + ", ".join(pages))
            self.assertFalse(duplicates, f"recipe names used twice: {sorted(duplicates)}")

    def make(recipe):
        def test(self):
            problems = run_recipe(recipe, bin_dir)
            self.assertFalse(problems, "\n".join(problems))
        return test

    for r in recipes:
        setattr(PageRecipes, "test_recipe_" + r.name.replace("-", "_").replace(".", "_"), make(r))
    return PageRecipes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True, help="the directory that holds sortcall")
    parser.add_argument("pages", nargs="+", help="the markdown pages to run")
    args = parser.parse_args()
    if not os.access(os.path.join(args.bin, "sortcall"), os.X_OK):
        sys.exit(f"recipes_test: no sortcall in {args.bin}")
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    suite.addTests(loader.loadTestsFromTestCase(RunnerSelfTest))
    suite.addTests(loader.loadTestsFromTestCase(page_tests(args.pages, args.bin)))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
