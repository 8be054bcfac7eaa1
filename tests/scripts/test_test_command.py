"""scripts/test.sh's stage table: what --help derives from it, the name check, and the README's
stage list held to it. Runs only what stops before installing anything."""

import re
import subprocess
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TEST_SH = ROOT / "scripts" / "test.sh"
# A stage's first line in --help: two spaces, its name, then its text (on the next line when
# the name is long).
HELP_STAGE = re.compile(r"^  (\S+)(?:\s{2,}(.*))?$")
README_STAGE = re.compile(r"^\d+\. `([a-z0-9]+)`(.*)$")


def run(*args):
    return subprocess.run(["bash", str(TEST_SH), *args], capture_output=True, text=True,
                          timeout=30, check=False)


def help_stages():
    """(name, whether a run that names no stage includes it) in --help's order."""
    lines = run("--help").stdout.splitlines()
    stages = []
    for number, line in enumerate(lines):
        match = HELP_STAGE.match(line)
        if match:
            text = match.group(2) or lines[number + 1].strip()
            stages.append((match.group(1), not text.startswith("only when named")))
    return stages


def readme_stages():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = text.split("\n## Tests\n", 1)[1].split("\n## ", 1)[0]
    return [(match.group(1), "only when named" not in match.group(2))
            for match in map(README_STAGE.match, section.splitlines()) if match]


class StageTableTest(unittest.TestCase):
    def test_help_lists_every_stage_once_with_its_text(self):
        result = run("--help")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        names = [name for name, _ in help_stages()]
        self.assertEqual(len(names), len(set(names)), names)
        self.assertIn("main", names)
        self.assertTrue(all(len(line) <= 100 for line in result.stdout.splitlines()))

    def test_readme_names_the_stages_in_the_order_and_defaults_of_help(self):
        self.assertEqual(readme_stages(), help_stages())

    def test_names_that_are_no_stage_are_a_usage_error(self):
        names = [name for name, _ in help_stages()]
        for wrong in ["", "mian", "main style", "Main", "-x", "$(echo main)", names[0] + "]"]:
            with self.subTest(wrong):
                # Checked before anything is installed or built, wherever the name stands.
                result = run(names[0], wrong)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.splitlines()[0],
                                 f"scripts/test.sh: unknown stage '{wrong}'")
                self.assertIn("usage: scripts/test.sh", result.stderr)
                self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
