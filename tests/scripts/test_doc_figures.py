"""The tools that write their own figures into the docs: bench/report.py --write and
scripts/fresh_figures.py (check-fresh.sh's writer), both through scripts/doc_figures.py, run
as programs on documents in a temporary folder."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

BENCH_RUN = """\
# run: 20261218-030405
# commit: 0123456789ab
# date: 2026-12-18 03:04 UTC
# machine: 2 cores, Test CPU; llvmpipe
# load before: 0.50 0.40 0.30
benchmark,metric,round,game,floor,goal
frame,frame_ms,1,80,100,0.85
# frame: the game's picture and the floor's are identical
frame,frame_ms,2,90,100,0.85
frame,frame_ms,3,70,100,0.85
memory,vmhwm_mib,1,300,310,
# load after: 1.25 0.90 0.60
"""

# What the writer must leave alone: text, a history table, other markers, a last line with no
# newline.
BENCH_DOC = """\
# Performance

## Current figures

<!-- bench:current begin -->
stale figures
<!-- bench:current end -->

## Earlier runs

| benchmark | metric | game |
| --- | --- | ---: |
| frame | frame_ms | 999 |
<!-- fresh:trixie begin -->
kept
<!-- fresh:trixie end -->
the end, no newline"""

FRESH_RUN = (
    "run\tbookworm\tabc1234\t2026-12-18 03:00 UTC\t115\thttp://deb.debian.org/debian\t"
    "0.10 0.20 0.30\t2.00 1.50 1.00\n"
    "profile\tplay\t13\t13\t305\t9\n"
    "profile\ttest\t48\t47\t600\t17\n"
    "command\troot\t0\t277\t409\tscripts/play.sh demo\n"
    "command\tplayer\t1\t1392\t239\tscripts/test.sh | tee log\n")

FRESH_DOC = """\
# The README's commands on bare systems

### Debian 12 (bookworm)

<!-- fresh:bookworm begin -->
No run has written here yet.
<!-- fresh:bookworm end -->

### Debian 13 (trixie)

<!-- fresh:trixie begin -->
earlier trixie run
<!-- fresh:trixie end -->
"""


def run(*command, stdin=""):
    return subprocess.run([sys.executable, *map(str, command)], input=stdin, text=True,
                          capture_output=True, timeout=60)


def between(text, name):
    begin, end = f"<!-- {name} begin -->\n", f"<!-- {name} end -->"
    return text[text.index(begin) + len(begin):text.index(end)]


def outside(text, name):
    inner = between(text, name)
    return text.replace(inner, "", 1)


class FolderTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)

    def file(self, name, text):
        path = self.folder / name
        path.write_text(text, encoding="utf-8")
        return path


class BenchReportWriteTest(FolderTest):
    def write(self, doc, csv):
        return run(ROOT / "bench/report.py", "--write", doc, csv)

    def test_writes_the_run_and_its_table_between_the_markers_only(self):
        doc = self.file("performance.md", BENCH_DOC)
        csv = self.file("20261218-030405.csv", BENCH_RUN)
        result = self.write(doc, csv)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout + result.stderr, "")
        text = doc.read_text(encoding="utf-8")
        self.assertEqual(outside(text, "bench:current"), outside(BENCH_DOC, "bench:current"))
        block = between(text, "bench:current")
        first = block.splitlines()[0]
        for fact in ("`20261218-030405`", "`0123456789ab`", "2026-12-18 03:04 UTC",
                     "0.50 0.40 0.30 before", "1.25 0.90 0.60 after", "Test CPU"):
            self.assertIn(fact, first)
        self.assertIn("- frame: the game's picture and the floor's are identical", block)
        self.assertIn("| frame | frame_ms | 80 | 100 | 0.80 | 0.70 to 0.90 | ≤ 0.85: met |", block)
        self.assertIn("| memory | vmhwm_mib | 300 | 310 | 0.97 |  |  |", block)
        self.assertNotIn("stale figures", block)

    def test_the_written_table_is_the_printed_one(self):
        doc = self.file("performance.md", BENCH_DOC)
        csv = self.file("run.csv", BENCH_RUN)
        self.assertEqual(self.write(doc, csv).returncode, 0)
        printed = run(ROOT / "bench/report.py", csv).stdout
        table = [line for line in printed.splitlines() if line.startswith("|")]
        self.assertEqual(len(table), 4)
        self.assertIn("\n".join(table) + "\n", doc.read_text(encoding="utf-8"))

    def test_a_second_write_of_the_same_run_changes_nothing(self):
        doc = self.file("performance.md", BENCH_DOC)
        csv = self.file("run.csv", BENCH_RUN)
        self.assertEqual(self.write(doc, csv).returncode, 0)
        once = doc.read_bytes()
        self.assertEqual(self.write(doc, csv).returncode, 0)
        self.assertEqual(doc.read_bytes(), once)

    def test_a_run_without_a_commit_says_so(self):
        doc = self.file("performance.md", BENCH_DOC)
        csv = self.file("run.csv", BENCH_RUN.replace("# commit: 0123456789ab\n", ""))
        self.assertEqual(self.write(doc, csv).returncode, 0)
        self.assertIn("commit `not recorded`", doc.read_text(encoding="utf-8"))

    def test_refuses_a_document_without_one_pair_of_markers(self):
        begin, end = "<!-- bench:current begin -->\n", "<!-- bench:current end -->\n"
        cases = {
            "no begin": BENCH_DOC.replace(begin, ""),
            "no end": BENCH_DOC.replace(end, ""),
            "no markers": BENCH_DOC.replace(begin, "").replace(end, ""),
            "two begins": BENCH_DOC.replace(begin, begin + begin),
            "two pairs": BENCH_DOC + "\n" + begin + end,
            "end first": BENCH_DOC.replace(begin, "@").replace(end, begin).replace("@", end),
        }
        csv = self.file("run.csv", BENCH_RUN)
        for name, text in cases.items():
            with self.subTest(name):
                doc = self.file("performance.md", text)
                result = self.write(doc, csv)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn("bench:current", result.stderr)
                self.assertEqual(doc.read_text(encoding="utf-8"), text)


class FreshFiguresTest(FolderTest):
    def write(self, doc, record):
        return run(ROOT / "scripts/fresh_figures.py", doc, stdin=record)

    def test_writes_the_run_into_its_release_only(self):
        doc = self.file("fresh-install.md", FRESH_DOC)
        result = self.write(doc, FRESH_RUN)
        self.assertEqual(result.returncode, 0, result.stderr)
        text = doc.read_text(encoding="utf-8")
        self.assertEqual(outside(text, "fresh:bookworm"), outside(FRESH_DOC, "fresh:bookworm"))
        block = between(text, "fresh:bookworm")
        first = block.splitlines()[0]
        for fact in ("check-fresh.sh bookworm", "`abc1234`", "2026-12-18 03:00 UTC",
                     "0.10 0.20 0.30 before", "2.00 1.50 1.00 after", "115 packages",
                     "http://deb.debian.org/debian"):
            self.assertIn(fact, first)
        for row in ("| play | 13 | 13 | 305 | 9 |", "| test | 48 | 47 | 600 | 17 |",
                    "| root | `scripts/play.sh demo` | passed (exit 0) | 277 s | 409 |",
                    "| player (sudo) | `scripts/test.sh \\| tee log` | exit 1 | 1392 s | 239 |"):
            self.assertIn(row + "\n", block)
        self.assertEqual(between(text, "fresh:trixie"), "earlier trixie run\n")

    def test_a_second_write_of_the_same_run_changes_nothing(self):
        doc = self.file("fresh-install.md", FRESH_DOC)
        self.assertEqual(self.write(doc, FRESH_RUN).returncode, 0)
        once = doc.read_bytes()
        self.assertEqual(self.write(doc, FRESH_RUN).returncode, 0)
        self.assertEqual(doc.read_bytes(), once)

    def test_refuses_without_its_markers_or_a_run(self):
        cases = {
            "a release with no markers": (FRESH_DOC, FRESH_RUN.replace("bookworm", "sid")),
            "doubled markers": (FRESH_DOC + FRESH_DOC, FRESH_RUN),
            "no run line": (FRESH_DOC, FRESH_RUN.split("\n", 1)[1]),
            "a broken line": (FRESH_DOC, FRESH_RUN + "command\troot\n"),
        }
        for name, (text, record) in cases.items():
            with self.subTest(name):
                doc = self.file("fresh-install.md", text)
                result = self.write(doc, record)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertEqual(doc.read_text(encoding="utf-8"), text)


class TheDocsHaveTheirMarkersTest(unittest.TestCase):
    """The tools can write into the real documents: one pair of each marker there."""

    def test_each_document_has_one_pair_of_each_marker(self):
        for doc, names in (("docs/performance.md", ["bench:current"]),
                           ("docs/fresh-install.md", ["fresh:bookworm", "fresh:trixie"])):
            lines = [line.strip() for line in
                     (ROOT / doc).read_text(encoding="utf-8").splitlines()]
            for name in names:
                with self.subTest(doc=doc, name=name):
                    begin = lines.index(f"<!-- {name} begin -->")
                    self.assertEqual(lines.count(f"<!-- {name} begin -->"), 1)
                    self.assertEqual(lines.count(f"<!-- {name} end -->"), 1)
                    self.assertLess(begin, lines.index(f"<!-- {name} end -->"))


if __name__ == "__main__":
    unittest.main()
