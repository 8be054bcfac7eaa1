"""The apt-sources reader (scripts/apt_sources.py) against apt's own reading of the same files."""

import os
import shutil
import subprocess
import tempfile
import unittest

import apt_sources

KEY_BLOCK = """-----BEGIN PGP PUBLIC KEY BLOCK-----

mDMEZ0AAARYJKwYBBAHaRw8BAQdAkestavo0test0key0block0only0for0parsing
=abcd
-----END PGP PUBLIC KEY BLOCK-----"""

FOLDED_KEY = "\n".join(" " + (line if line else ".") for line in KEY_BLOCK.split("\n"))

KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"

# One /etc/apt: deb822 and one-line files, every rule the reader follows, and entries that
# are not the Debian archive's.
FILES = {
    "sources.list": f"""# the installer's file
deb [arch=amd64 signed-by={KEYRING}] http://one.example/debian bookworm main # trailing
deb-src [signed-by={KEYRING}] http://one.example/debian bookworm main
deb http://vendor.example/apt cloud-sdk-bookworm main
""",
    "sources.list.d/debian.sources": f"""Types: deb
URIs: http://deb.example/debian
Suites: bookworm bookworm-updates bookworm-backports
Components: main contrib

# a key of its own, not Debian's archive keyring
Types: deb
URIs: http://keyblock.example/debian
Suites: bookworm
Components: main
Signed-By:
{FOLDED_KEY}

# a disabled entry is not read
Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no

types: deb
uris: http://security.example/debian-security
suites: bookworm-security
components: main
signed-by: {KEYRING}
enabled: yes
""",
    "sources.list.d/docker.list": "deb http://docker.example/linux/debian bookworm stable\n",
    # The release's name and main, but not checked with Debian's archive keyring.
    "sources.list.d/vendor.list":
        "deb [signed-by=/usr/share/keyrings/vendor.gpg] http://vendor.example/debian "
        "bookworm main\n"
        "deb [trusted=yes] http://trusted.example/debian bookworm main\n"
        f"deb [trusted=yes signed-by={KEYRING}] http://both.example/debian bookworm main\n"
        f"deb [signed-by=/usr/share/keyrings/vendor.gpg,{KEYRING}] http://two.example/debian "
        "bookworm-updates main\n",
    "sources.list.d/nodesource.sources.disabled-by-farm":
        "Types: deb\nURIs: http://farm.example/\nSuites: bookworm\nComponents: main\n",
    "sources.list.d/bad name.list": "deb http://space.example/debian bookworm main\n",
    "sources.list.d/zz-contrib.list": "deb http://contrib.example/debian bookworm contrib\n",
}


def write_etc(folder, files):
    for name, text in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)


def apt_release_uris(etc, lists):
    """The Release files apt would fetch for the entries of ETC: apt's own reading."""
    os.makedirs(os.path.join(lists, "partial"), exist_ok=True)
    result = subprocess.run(
        ["apt-get", "-o", f"Dir::Etc={etc}", "-o", f"Dir::State::Lists={lists}",
         "-o", "Debug::NoLocking=1", "-o", "Dir::Cache::pkgcache=",
         "-o", "Dir::Cache::srcpkgcache=", "--print-uris", "update"],
        capture_output=True, text=True, check=True)
    return {line.split()[0].strip("'") for line in result.stdout.splitlines()
            if "InRelease'" in line}


def our_release_uris(entries):
    return {f"{uri.rstrip('/')}/dists/{suite}/InRelease"
            for entry in entries for uri in entry.uris for suite in entry.suites}


class AptSourcesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.etc = os.path.join(self.folder, "etc")
        write_etc(self.etc, FILES)

    def test_reads_the_entries_apt_reads(self):
        entries = apt_sources.read_entries(self.etc)
        self.assertEqual(our_release_uris(entries),
                         apt_release_uris(self.etc, os.path.join(self.folder, "lists")))

    def test_takes_only_the_debian_archive_of_the_release(self):
        entries = apt_sources.debian_entries(apt_sources.read_entries(self.etc), "bookworm")
        self.assertEqual(
            [(entry.uris, entry.suites, entry.components) for entry in entries],
            [(["http://one.example/debian"], ["bookworm"], ["main"]),
             (["http://deb.example/debian"], ["bookworm", "bookworm-updates"], ["main"]),
             (["http://security.example/debian-security"], ["bookworm-security"], ["main"]),
             (["http://two.example/debian"], ["bookworm-updates"], ["main"])])
        self.assertEqual(entries[0].options["signed-by"], KEYRING)
        self.assertEqual(entries[0].options["arch"], "amd64")

    def test_keeps_a_folded_signed_by_key_block_whole(self):
        entries = apt_sources.read_entries(self.etc)
        self.assertEqual(entries[4].options["signed-by"], "\n" + KEY_BLOCK)

    def test_writes_deb_src_entries_that_apt_reads_back_the_same(self):
        chosen = apt_sources.debian_entries(apt_sources.read_entries(self.etc), "bookworm")
        text = apt_sources.deb_src_text(chosen)
        etc = os.path.join(self.folder, "private")
        write_etc(etc, {"sources.list.d/debian.sources": text})
        again = apt_sources.read_entries(etc)
        self.assertEqual([(e.types, e.uris, e.suites, e.components) for e in again],
                         [(["deb-src"], e.uris, e.suites, e.components) for e in chosen])
        # Each checked with Debian's archive keyring alone, none trusted unchecked, whatever
        # the entry it is made of says.
        self.assertEqual([e.options for e in again],
                         [{"signed-by": apt_sources.debian_keyring()}] * len(chosen))
        marked = apt_sources.Entry(["deb"], ["http://a.example/debian"], ["bookworm"], ["main"],
                                   {"trusted": "yes", "signed-by": "/etc/apt/vendor.gpg"})
        (options,) = [e.options for e in apt_sources.entries_of_deb822(
            apt_sources.deb_src_text([marked], KEYRING))]
        self.assertEqual(options, {"signed-by": KEYRING})
        self.assertEqual(our_release_uris(again),
                         apt_release_uris(etc, os.path.join(self.folder, "lists2")))

    def test_refuses_what_is_not_an_entry(self):
        cases = {
            "a field without a colon": ("x.sources", "Types deb\n"),
            "a continuation before any field": ("x.sources", " folded\n"),
            "a one-line entry without a suite": ("x.list", "deb http://a.example/\n"),
            "an option without a value": ("x.list", "deb [trusted] http://a.example/ b main\n"),
        }
        for case, (name, text) in cases.items():
            with self.subTest(case):
                etc = os.path.join(self.folder, case.replace(" ", "-"))
                write_etc(etc, {f"sources.list.d/{name}": text})
                with self.assertRaises(ValueError):
                    apt_sources.read_entries(etc)


if __name__ == "__main__":
    unittest.main()
