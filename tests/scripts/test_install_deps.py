"""scripts/install-deps.sh's reading of what is installed and its care of the system's sshd,
run as a program with dpkg-query, apt-get, sudo and systemctl stood in for by small scripts
first on PATH. The cases that install a missing openssh-server run as root in a mount namespace
of their own, with a tmpfs over /etc/ssh, so the machine's own /etc/ssh is never touched."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "install-deps.sh"
NO_SSHD = "sshd_not_to_be_run"

# dpkg-query -W -f=FORMAT PACKAGE, from a folder of packages' whole ${Status} lines (a package
# without a line is "install ok installed"); ${db:Status-Status} is its last word.
FAKE_DPKG_QUERY = r"""#!/bin/sh
format=${2#-f=}
status="install ok installed"
[ -f "$FAKE_STATE/$3" ] && status=$(cat "$FAKE_STATE/$3")
case "$format" in
    '${db:Status-Status}') printf '%s' "${status##* }" ;;
    '${Status}') printf '%s' "$status" ;;
    *) echo "fake dpkg-query: unknown format $format" >&2; exit 2 ;;
esac
"""

# Logs each call and whether the file that keeps sshd off was there. An install does what
# FAKE_APT says: ok (every package named becomes installed), fail (nothing changes) or
# fail-after-sshd (openssh-server is set up, then the install fails).
FAKE_APT_GET = r"""#!/bin/sh
there=no
[ -e /etc/ssh/sshd_not_to_be_run ] && there=yes
echo "apt-get $* | marker $there" >>"$FAKE_LOG"
for word in "$@"; do
    [ "$word" = install ] || continue
    case "$FAKE_APT" in
        ok)
            for package in "$@"; do
                case "$package" in -* | *=* | install) ;; *)
                    echo "install ok installed" >"$FAKE_STATE/$package" ;;
                esac
            done ;;
        fail) exit 100 ;;
        fail-after-sshd) echo "install ok installed" >"$FAKE_STATE/openssh-server"; exit 100 ;;
    esac
done
exit 0
"""

FAKE_LOGGED = r"""#!/bin/sh
echo "$(basename "$0") $*" >>"$FAKE_LOG"
"""

FAKE_SUDO = r"""#!/bin/sh
echo "sudo $*" >>"$FAKE_LOG"
exec "$@"
"""


class FakeSystem(unittest.TestCase):
    """A folder of stand-ins first on PATH, the packages' states and a log of the calls."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)
        self.bin = self.folder / "bin"
        self.state = self.folder / "state"
        self.log = self.folder / "log"
        self.bin.mkdir()
        self.state.mkdir()
        self.log.touch()
        for name, text in [("dpkg-query", FAKE_DPKG_QUERY), ("apt-get", FAKE_APT_GET),
                           ("sudo", FAKE_SUDO), ("systemctl", FAKE_LOGGED)]:
            path = self.bin / name
            path.write_text(text)
            path.chmod(0o755)

    def environment(self, apt="ok"):
        return dict(os.environ, PATH=f"{self.bin}:{os.environ['PATH']}", FAKE_STATE=self.state,
                    FAKE_LOG=self.log, FAKE_APT=apt)

    def set_status(self, package, status):
        (self.state / package).write_text(status)

    def calls(self, program):
        return [line for line in self.log.read_text().splitlines()
                if line.startswith(program + " ")]

    def installs(self):
        return [line for line in self.calls("apt-get") if " install " in line]


class InstallDepsTest(FakeSystem):
    def test_installed_packages_are_not_missing_held_or_not(self):
        for status in ["install ok installed", "hold ok installed"]:
            with self.subTest(status):
                self.log.write_text("")
                for package in ["openssh-server", "cmake", "wine"]:
                    self.set_status(package, status)
                run = subprocess.run(["bash", str(SCRIPT), "test"], env=self.environment(),
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stderr, "")
                self.assertEqual(self.log.read_text(), "")

    def test_only_what_is_not_installed_is_missing(self):
        self.set_status("cmake", "hold ok installed")
        self.set_status("zip", "deinstall ok config-files")
        self.set_status("xvfb", "install ok half-configured")
        run = subprocess.run(["bash", str(SCRIPT), "windows"], env=self.environment(),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(len(self.installs()), 1, self.log.read_text())
        self.assertIn("--no-install-recommends xvfb zip |", self.installs()[0])


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                     "needs root and unshare for a mount namespace with its own /etc/ssh")
class SystemSshdTest(FakeSystem):
    """The file that keeps the system's sshd off is there before openssh-server is unpacked,
    whatever the install's end, and is taken back when no sshd came; an sshd the machine had is
    left alone."""

    @classmethod
    def setUpClass(cls):
        # A chroot or a container may not let a mount namespace of its own be made.
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                               capture_output=True, text=True)
        if probe.returncode != 0:
            raise unittest.SkipTest(f"no mount namespace here: {probe.stderr.strip()}")

    def run_in_namespace(self, apt, marker_before=False):
        """Runs the script in a namespace whose /etc/ssh is an empty tmpfs; the exit status and
        what /etc/ssh holds after."""
        after = self.folder / "after"
        shell = ('mount -t tmpfs -o mode=755 kestavo-test /etc/ssh || exit 99\n'
                 f'{"touch /etc/ssh/" + NO_SSHD if marker_before else ":"}\n'
                 'bash "$1" test\n'
                 'status=$?\n'
                 'ls -A /etc/ssh >"$2"\n'
                 'exit $status\n')
        run = subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "sh",
                              "-c", shell, "sh", str(SCRIPT), str(after)],
                             env=self.environment(apt), capture_output=True, text=True,
                             timeout=60)
        self.assertNotEqual(run.returncode, 99, run.stderr)
        return run, after.read_text().split()

    def test_a_missing_sshd_is_installed_kept_off(self):
        cases = [
            # apt's outcome, exit status, what /etc/ssh holds after
            ("ok", 0, [NO_SSHD]),
            ("fail", 100, []),
            ("fail-after-sshd", 100, [NO_SSHD]),
        ]
        for before in ["unknown ok not-installed", "deinstall ok config-files"]:
            for apt, status, left in cases:
                with self.subTest(before=before, apt=apt):
                    self.log.write_text("")
                    self.set_status("openssh-server", before)
                    run, after = self.run_in_namespace(apt)
                    self.assertEqual(run.returncode, status, run.stderr)
                    self.assertEqual(after, left)
                    self.assertEqual(len(self.installs()), 1, self.log.read_text())
                    self.assertIn(" openssh-server", self.installs()[0])
                    self.assertTrue(self.installs()[0].endswith("| marker yes"),
                                    self.installs()[0])

    def test_an_sshd_the_machine_had_is_left_alone(self):
        cases = [
            # openssh-server before, the machine's own marker, apt's outcome
            ("install ok half-configured", False, "ok"),
            ("install ok unpacked", False, "fail"),
            ("unknown ok not-installed", True, "ok"),
            ("unknown ok not-installed", True, "fail"),
        ]
        for before, marker, apt in cases:
            with self.subTest(before=before, marker=marker, apt=apt):
                self.log.write_text("")
                self.set_status("openssh-server", before)
                run, after = self.run_in_namespace(apt, marker_before=marker)
                self.assertEqual(run.returncode, 0 if apt == "ok" else 100, run.stderr)
                self.assertEqual(after, [NO_SSHD] if marker else [])
                self.assertEqual(self.calls("systemctl"), [])
                self.assertEqual(len(self.installs()), 1, self.log.read_text())


if __name__ == "__main__":
    unittest.main()
