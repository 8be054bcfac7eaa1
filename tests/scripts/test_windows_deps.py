"""The Windows dependencies' source check (scripts/windows_deps.py) against a local archive.

A tiny source package, foo, in two versions, served over HTTP on 127.0.0.1 from a Debian-style
repository whose lists apt reads through the script's own private sources list. What each case
serves differs; the checks compare every file with what `apt-cache showsrc` prints."""

import contextlib
import functools
import hashlib
import http.server
import io
import json
import os
import pty
import pwd
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest
from unittest import mock

import windows_deps

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CODENAME = "kestavo-test"
PLANTED = b"PLANTED by the archive's attacker"


def tar_bytes(mode, members):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode=mode) as archive:
        for name, content in sorted(members.items()):
            info = tarfile.TarInfo(name)
            info.size = len(content)
            info.mtime = 1700000000
            archive.addfile(info, io.BytesIO(content))
    return data.getvalue()


def checksums(files, hash_name):
    return "".join(f"\n {hashlib.new(hash_name, content).hexdigest()} {len(content)} {name}"
                   for name, content in files.items())


def noise(size):
    """SIZE bytes that do not compress."""
    return b"".join(hashlib.sha256(bytes([i])).digest() for i in range(size // 32 + 1))[:size]


def upstream_tarball(header, filler):
    return tar_bytes("w:gz", {
        "foo-1.0/include/foo.h": header,
        # Upper case, as FreeType names its licence.
        "foo-1.0/LICENSE.TXT": b"foo's upstream licence\n",
        "foo-1.0/data.bin": noise(filler)})


# One upstream tarball for both versions (gzip stamps the time it was made).
UPSTREAM = {"foo_1.0.orig.tar.gz": upstream_tarball(b"#define FOO 1\n", 96)}


def source_package(version):
    """The files of foo VERSION: its .dsc, the upstream tarball and Debian's changes."""
    orig = UPSTREAM
    debian = {f"foo_{version}.debian.tar.xz": tar_bytes("w:xz", {
        "debian/source/format": b"3.0 (quilt)\n",
        "debian/copyright": f"foo's copyright, as Debian {version} gives it\n".encode()})}
    parts = {**orig, **debian}
    dsc = (f"Format: 3.0 (quilt)\nSource: foo\nBinary: foo\nArchitecture: all\n"
           f"Version: {version}\nMaintainer: Kestavo <kestavo@example.org>\n"
           f"Checksums-Sha256:{checksums(parts, 'sha256')}\nFiles:{checksums(parts, 'md5')}\n")
    return {f"foo_{version}.dsc": dsc.encode(), **parts}


VERSIONS = {version: source_package(version) for version in ("1.0-1", "1.0-2")}


def sources_index(extra=""):
    """The Sources index; EXTRA is added to the newest version's SHA-256 lines."""
    records = []
    for version, files in VERSIONS.items():
        records.append(
            f"Package: foo\nBinary: foo\nVersion: {version}\n"
            "Maintainer: Kestavo <kestavo@example.org>\nArchitecture: all\n"
            f"Format: 3.0 (quilt)\nDirectory: pool/main/f/foo\n"
            f"Files:{checksums(files, 'md5')}\nChecksums-Sha256:{checksums(files, 'sha256')}"
            f"{extra if version == '1.0-2' else ''}\n")
    return "\n".join(records).encode()


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as stream:
        stream.write(content)


class SigningKey:
    """A key of the tests' own that signs the local archive, and its keyring for apt. The
    keyring lies where apt's download methods (as _apt, when the tests run as root) read it."""

    def __init__(self):
        self.folder = tempfile.mkdtemp()
        os.chmod(self.folder, 0o755)
        self.home = os.path.join(self.folder, "gnupg")
        os.mkdir(self.home, 0o700)
        self.gpg("--passphrase", "", "--quick-gen-key", "Kestavo test <test@example.org>",
                 "ed25519", "sign", "never")
        self.keyring = os.path.join(self.folder, "archive-keyring.gpg")
        write(self.keyring, self.gpg("--export"))
        os.chmod(self.keyring, 0o644)

    def gpg(self, *arguments):
        return subprocess.run(["gpg", "--homedir", self.home, "--batch", "--quiet",
                               "--pinentry-mode", "loopback", *arguments],
                              capture_output=True, check=True).stdout

    def sign(self, release, in_release):
        self.gpg("--passphrase", "", "--yes", "--clearsign", "-o", in_release, release)

    def close(self):
        subprocess.run(["gpgconf", "--homedir", self.home, "--kill", "all"], check=False)
        shutil.rmtree(self.folder)


KEY = None


def setUpModule():
    global KEY
    KEY = SigningKey()


def tearDownModule():
    KEY.close()


def make_archive(folder, served, extra=""):
    """The repository, serving the pool files SERVED (name -> content), signed by KEY."""
    index = sources_index(extra)
    write(os.path.join(folder, f"dists/{CODENAME}/main/source/Sources"), index)
    release = (f"Origin: Kestavo test\nSuite: {CODENAME}\nCodename: {CODENAME}\n"
               "Date: Sat, 01 Jan 2000 00:00:00 UTC\nComponents: main\nSHA256:\n"
               f" {hashlib.sha256(index).hexdigest()} {len(index)} main/source/Sources\n")
    write(os.path.join(folder, f"dists/{CODENAME}/Release"), release.encode())
    KEY.sign(os.path.join(folder, f"dists/{CODENAME}/Release"),
             os.path.join(folder, f"dists/{CODENAME}/InRelease"))
    for name, content in served.items():
        write(os.path.join(folder, "pool/main/f/foo", name), content)


def socket_owner(local, remote):
    """The user owning the TCP socket from LOCAL to REMOTE ((address, port) on 127.0.0.1)."""
    wanted = (f"{local[1]:04X}", f"{remote[1]:04X}")
    with open("/proc/net/tcp", encoding="ascii") as stream:
        for line in stream.readlines()[1:]:
            fields = line.split()
            if (fields[1].split(":")[1], fields[2].split(":")[1]) == wanted:
                return int(fields[7])
    return None


class Quiet(http.server.SimpleHTTPRequestHandler):
    """Serves the archive, and notes which user each request came from."""

    def do_GET(self):
        self.server.users.append(socket_owner(self.client_address, self.server.server_address))
        super().do_GET()

    def log_message(self, *arguments):
        pass


FOO = windows_deps.Library("foo", "MIT", ["license.txt"], headers={"include": "foo"})
ALL = {name: content for files in VERSIONS.values() for name, content in files.items()}
ORIG = "foo_1.0.orig.tar.gz"


def without(*names):
    return {name: content for name, content in ALL.items() if name not in names}


def planted():
    """An attacker's upstream tarball of the right size, with another header inside."""
    for filler in range(192):
        for spaces in range(8):
            tarball = upstream_tarball(PLANTED + b" " * spaces + b"\n", filler)
            if len(tarball) == len(ALL[ORIG]):
                return {**ALL, ORIG: tarball}
    raise AssertionError("no planted tarball of the right size")


class WindowsDepsSourceTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def serve(self, served, extra=""):
        archive = os.path.join(self.folder, "archive")
        make_archive(archive, served, extra)
        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Quiet, directory=archive))
        server.users = self.users = []
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        etc = os.path.join(self.folder, "etc")
        write(os.path.join(etc, "sources.list.d/test.sources"),
              (f"Types: deb\nURIs: http://127.0.0.1:{server.server_address[1]}/\n"
               f"Suites: {CODENAME}\nComponents: main\nSigned-By: {KEY.keyring}\n").encode())
        return etc

    def build(self, served, fallback, extra=""):
        """The prefix and what the run said on standard error."""
        etc = self.serve(served, extra)
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            prefix = windows_deps.run(
                os.path.join(self.folder, "cache"), [FOO], etc=etc, codename=CODENAME,
                fallback_allowed=fallback,
                toolchain=os.path.join(ROOT, "cmake", "mingw-w64-x86_64.cmake"),
                apt_options=["-o", "Acquire::http::Proxy::127.0.0.1=DIRECT"],
                keyring=KEY.keyring)
        with open(os.path.join(prefix, "components.json"), encoding="utf-8") as stream:
            components = json.load(stream)
        return prefix, components, said.getvalue()

    def refused(self, served, fallback, extra=""):
        with self.assertRaises(windows_deps.Failure) as caught:
            with contextlib.redirect_stderr(io.StringIO()):
                self.build(served, fallback, extra)
        self.assertNotIn("\n", str(caught.exception))
        return str(caught.exception)

    def assert_planted_nowhere(self):
        for folder, _, names in os.walk(self.folder):
            if "archive" in os.path.relpath(folder, self.folder).split(os.sep):
                continue
            for name in names:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    with open(path, "rb") as stream:
                        self.assertNotIn(PLANTED, stream.read(), path)

    def test_the_newest_version_served_whole_is_built_with_debians_changes(self):
        prefix, components, said = self.build(ALL, fallback=False)
        self.assertEqual(
            [(c["name"], c["version"], c["origin"], c["fallback"]) for c in components],
            [("foo", "1.0-2", "debian", None)])
        self.assertEqual({f["name"]: f["sha256"] for f in components[0]["files"]},
                         {name: hashlib.sha256(content).hexdigest()
                          for name, content in VERSIONS["1.0-2"].items()})
        with open(os.path.join(prefix, "include/foo/foo.h"), "rb") as stream:
            self.assertEqual(stream.read(), b"#define FOO 1\n")
        with open(os.path.join(prefix, components[0]["licence_file"]), "rb") as stream:
            self.assertIn(b"as Debian 1.0-2 gives it", stream.read())
        self.assertNotIn("fallback", said.lower())

    @unittest.skipUnless(os.geteuid() == 0, "apt's downloads drop to _apt only as root")
    def test_as_root_the_archive_is_read_by_apts_own_user(self):
        self.build(ALL, fallback=False)
        self.assertGreater(len(self.users), 3)  # the lists, and the three files
        self.assertEqual(set(self.users), {pwd.getpwnam("_apt").pw_uid})

    def test_a_version_not_served_whole_fails_without_the_opt_in(self):
        cases = {
            "its .dsc answered 404": (without("foo_1.0-2.dsc"), "for foo_1.0-2.dsc"),
            "its upstream tarball modified": (planted(), f"Hash Sum mismatch for {ORIG}"),
        }
        for case, (served, answer) in cases.items():
            with self.subTest(case):
                message = self.refused(served, fallback=False)
                self.assertIn("foo 1.0-2", message)
                self.assertIn(answer, message)
                self.assertTrue(case != "its .dsc answered 404" or "404" in message, message)
                self.assertIn(windows_deps.FALLBACK_VARIABLE, message)
                self.assert_planted_nowhere()
                shutil.rmtree(self.folder)
                os.mkdir(self.folder)

    def test_the_opt_in_builds_the_newest_version_served_whole_and_says_so(self):
        _, components, said = self.build(without("foo_1.0-2.dsc"), fallback=True)
        entry = components[0]
        self.assertEqual((entry["version"], entry["origin"]), ("1.0-1", "debian"))
        self.assertIn("1.0-2 was not served whole", entry["fallback"])
        self.assertIn("built the older 1.0-1", entry["fallback"])
        self.assertIn("built the older 1.0-1", said)

    def test_the_opt_in_builds_a_verified_upstream_tarball_and_says_so(self):
        prefix, components, said = self.build(without("foo_1.0-1.dsc", "foo_1.0-2.dsc"),
                                               fallback=True)
        entry = components[0]
        # The upstream release, not Debian's version: Debian's changes are not in it.
        self.assertEqual((entry["version"], entry["debian_version"], entry["origin"]),
                         ("1.0", "1.0-2", "upstream"))
        self.assertEqual([f["name"] for f in entry["files"]], [ORIG])
        self.assertIn("without Debian's changes", entry["fallback"])
        self.assertIn(f"built the upstream tarball {ORIG}", said)
        # The licence file's name differs in case from the table's.
        with open(os.path.join(prefix, entry["licence_file"]), "rb") as stream:
            self.assertEqual(stream.read(), b"foo's upstream licence\n")
        # Its bill of materials names no Debian package for it.
        bom = os.path.join(self.folder, "bom.cdx.json")
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "sbom.py"), "--name", "k",
                        "--version", "0", "--licence", "MIT", "--components",
                        os.path.join(prefix, "components.json"), "-o", bom],
                       env=dict(os.environ, SOURCE_DATE_EPOCH="0"), check=True)
        with open(bom, encoding="utf-8") as stream:
            (foo,) = json.load(stream)["components"]
        self.assertEqual(foo["purl"], "pkg:generic/foo@1.0")
        self.assertNotIn("pkg:deb", json.dumps(foo))

    def test_the_lists_name_no_path(self):
        # What the lists give becomes a path of the store and of the download's folder.
        victim = os.path.join(self.folder, "victim")
        good = hashlib.sha256(b"x").hexdigest()
        cases = {"a SHA-256 leading out of the store": f"\n ../../victim 1 foo_1.0-2.extra",
                 "a SHA-256 in capitals": f"\n {good.upper()} 1 foo_1.0-2.extra",
                 "a file name leading out": f"\n {good} 1 ../../victim",
                 "a hidden file name": f"\n {good} 1 .foo"}
        for case, extra in cases.items():
            with self.subTest(case):
                write(victim, b"not the store's")
                message = self.refused(ALL, fallback=True, extra=extra)
                self.assertIn("not safe to take", message)
                self.assertTrue(os.path.exists(victim))
                shutil.rmtree(self.folder)
                os.mkdir(self.folder)

    def test_the_command_opts_in_only_with_1(self):
        etc = self.serve(without("foo_1.0-2.dsc"))
        where = {"libraries": [FOO], "etc": etc, "codename": CODENAME,
                 "apt_options": ["-o", "Acquire::http::Proxy::127.0.0.1=DIRECT"],
                 "keyring": KEY.keyring}
        # value -> exit status, and what standard error says
        cases = {None: (1, "Set KESTAVO_WINDOWS_DEPS_FALLBACK=1"),
                 "": (1, "Set KESTAVO_WINDOWS_DEPS_FALLBACK=1"),
                 "0": (1, "Set KESTAVO_WINDOWS_DEPS_FALLBACK=1"),
                 "yes": (2, "is 0 or 1, not 'yes'"), "true": (2, "is 0 or 1, not 'true'"),
                 " 1": (2, "is 0 or 1, not ' 1'"), "1": (0, "built the older 1.0-1")}
        for value, (status, message) in cases.items():
            with self.subTest(value=value):
                environment = {key: value for key, value in os.environ.items()
                               if key != windows_deps.FALLBACK_VARIABLE}
                environment["XDG_CACHE_HOME"] = os.path.join(self.folder, "cache")
                if value is not None:
                    environment[windows_deps.FALLBACK_VARIABLE] = value
                said, printed = io.StringIO(), io.StringIO()
                with mock.patch.dict(os.environ, environment, clear=True), \
                        contextlib.redirect_stderr(said), contextlib.redirect_stdout(printed):
                    self.assertEqual(windows_deps.main(**where), status, said.getvalue())
                self.assertIn(message, said.getvalue())
                if status:
                    self.assertEqual(printed.getvalue(), "")
                    continue
                prefix = printed.getvalue().splitlines()[-1]
                with open(os.path.join(prefix, "components.json"), encoding="utf-8") as stream:
                    self.assertEqual([(c["version"], c["origin"]) for c in json.load(stream)],
                                     [("1.0-1", "debian")])

    def test_a_rejected_tarball_is_never_built_even_with_the_opt_in(self):
        # The reported case: no .dsc, and a tarball that apt rejects and leaves as .FAILED.
        served = planted()
        del served["foo_1.0-1.dsc"], served["foo_1.0-2.dsc"]
        message = self.refused(served, fallback=True)
        self.assertIn("no listed version could be fetched and verified", message)
        self.assert_planted_nowhere()


def install_stream(members):
    """A tar stream as the builder sends it: name -> bytes, ("link", target) or "folder"."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w") as archive:
        for name, content in members:
            info = tarfile.TarInfo(name)
            if content == "folder":
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            elif isinstance(content, tuple):
                info.type, info.linkname = tarfile.SYMTYPE, content[1]
                archive.addfile(info)
            else:
                info.size = len(content)
                archive.addfile(info, io.BytesIO(content))
    return data.getvalue()


class InstallTest(unittest.TestCase):
    """What the builder installs is copied into the prefix by the caller: it cannot lead out
    of the prefix, nor write the prefix's own records."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.prefix = os.path.join(self.folder, "prefix")
        self.outside = os.path.join(self.folder, "outside")
        os.makedirs(self.outside)
        write(os.path.join(self.prefix, "done/zlib.json"), b"[]")
        write(os.path.join(self.prefix, "licences/zlib.txt"), b"zlib's licence")

    def install(self, members):
        windows_deps.copy_tree_stream(install_stream(members), self.prefix, "/work/prefix")

    def snapshot(self):
        found = {}
        for folder, dirs, names in os.walk(self.folder):
            for name in dirs + names:
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    found[path] = ("link", os.readlink(path))
                elif os.path.isfile(path):
                    with open(path, "rb") as stream:
                        found[path] = stream.read()
        return found

    def test_successive_installs_cannot_leave_the_prefix(self):
        # Each link's text stays inside; on disk, a -> . makes a/a/a/a/a/b the prefix's b,
        # and b's target then climbs out of the prefix.
        cases = {"at the top": "", "inside lib": "lib/"}
        for case, folder in cases.items():
            with self.subTest(case):
                climb = "../" * (folder.count("/") + 1)
                for members in ([(f"{folder}a", ("link", "."))],
                                [(f"{folder}a/a/a/a/a/b", ("link", f"{climb}outside"))]):
                    with self.assertRaises(windows_deps.Failure):
                        self.install(members)
                try:
                    self.install([(f"{folder}b/planted", PLANTED)])
                except windows_deps.Failure:
                    pass  # the top is no folder of a prefix
                self.assertEqual(os.listdir(self.outside), [])
                self.assertEqual([path for path, content in self.snapshot().items()
                                  if isinstance(content, tuple)], [])

    def test_a_link_already_on_disk_is_not_followed(self):
        os.makedirs(os.path.join(self.prefix, "lib"))
        os.symlink(self.outside, os.path.join(self.prefix, "lib", "cmake"))
        with self.assertRaises(windows_deps.Failure):
            self.install([("lib/cmake/planted.cmake", PLANTED)])
        self.assertEqual(os.listdir(self.outside), [])

    def test_the_prefix_records_cannot_be_forged(self):
        cases = {
            "done/": [("done/libsfml.json", PLANTED)],
            "licences/": [("licences/zlib.txt", PLANTED)],
            "components.json": [("./components.json", PLANTED)],
            "the marker of a whole prefix": [("done/all", b"")],
            "through ..": [("lib/../done/zlib.json", PLANTED)],
            "through a link": [("lib/d", ("link", "../done")), ("lib/d/zlib.json", PLANTED)],
            "an absolute path": [(os.path.join(self.prefix, "done/zlib.json"), PLANTED)],
        }
        before = self.snapshot()
        for case, members in cases.items():
            with self.subTest(case):
                with self.assertRaises(windows_deps.Failure):
                    self.install(members)
                self.assertEqual(self.snapshot(), before)

    def test_a_link_to_a_file_beside_it_becomes_a_copy(self):
        self.install([("lib", "folder"), ("lib/libpng16.a", b"archive"),
                      ("lib/libpng.a", ("link", "libpng16.a")),
                      ("lib/pkgconfig/libpng16.pc", b"prefix=/work/prefix\n")])
        found = self.snapshot()
        self.assertEqual(found[os.path.join(self.prefix, "lib/libpng.a")], b"archive")
        self.assertEqual(found[os.path.join(self.prefix, "lib/pkgconfig/libpng16.pc")],
                         f"prefix={self.prefix}\n".encode())
        self.assertEqual([p for p, c in found.items() if isinstance(c, tuple)], [])
        # A second install replaces the files it names, and keeps what it does not.
        self.install([("lib/libpng.a", b"newer")])
        self.assertEqual(self.snapshot()[os.path.join(self.prefix, "lib/libpng16.a")],
                         b"archive")
        for link in ("../include/x.h", "missing.a", "pkgconfig"):
            with self.subTest(link):
                with self.assertRaises(windows_deps.Failure):
                    self.install([("lib/pkgconfig", "folder"), ("include/x.h", b""),
                                  ("lib/bad.a", ("link", link))])


class BuilderSessionTest(unittest.TestCase):
    """A build step (as nobody when the tests run as root) neither reaches the terminal it was
    started from nor outlives its step."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.builder = windows_deps.Builder(self.folder, "test")
        self.addCleanup(shutil.rmtree, self.builder.folder)
        self.builder.hand_over()

    def step(self, script):
        return self.builder.shell(script, self.builder.log("step"), capture=True).decode()

    def test_a_step_cannot_open_the_terminal_of_its_caller(self):
        # The caller runs on a terminal of its own (a pseudo-terminal), its controlling one.
        reading, writing = os.pipe()
        pid, terminal = pty.fork()
        if pid == 0:
            os.close(reading)
            try:
                said = self.step('if true </dev/tty; then echo opened; else echo refused; fi; '
                                 'if [ -t 0 ]; then echo input-is-a-terminal; fi')
                os.write(writing, ("tty\n" if os.isatty(1) else "").encode() + said.encode())
            except BaseException as error:  # the parent's assertion shows it
                os.write(writing, repr(error).encode())
            finally:
                os._exit(0)
        os.close(writing)
        with os.fdopen(reading, "rb") as stream:
            said = stream.read().decode()
        os.waitpid(pid, 0)
        os.close(terminal)
        self.assertEqual(said.split(), ["tty", "refused"])

    def test_nothing_of_a_step_is_left_running(self):
        # In the step's session, and one that left it; each holds the captured output open.
        pids = self.step('sleep 300 & echo $!; setsid sleep 300 & echo $!').split()
        self.assertEqual(len(pids), 2)
        for pid in pids:
            with self.subTest(pid):
                self.assertFalse(os.path.exists(f"/proc/{pid}"), pid)


class CompilerFactsTest(unittest.TestCase):
    def test_the_key_names_the_tool_chains_packages_and_their_versions(self):
        facts = windows_deps.compiler_facts()
        sources = {}
        for fact in facts:
            package, version = fact.split(" ")
            shown = subprocess.run(["dpkg-query", "-W", "-f", "${source:Package} ${Version}",
                                    package], capture_output=True, text=True, check=True)
            source, installed = shown.stdout.split(" ")
            self.assertEqual(version, installed, package)
            sources[source] = version
        self.assertLessEqual({"gcc-mingw-w64", "binutils-mingw-w64", "mingw-w64", "cmake"},
                             set(sources), facts)


class StoreTest(unittest.TestCase):
    """Only the files the lists name, as regular files with the listed SHA-256, are taken."""

    def test_takes_only_what_the_lists_name_and_verify(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        store = windows_deps.Store(os.path.join(folder, "store"))
        fetched = os.path.join(folder, "fetched")
        good, bad = b"the listed bytes", b"other bytes"
        listed = hashlib.sha256(good).hexdigest()
        cases = {
            # name in the folder -> (content or a link target, what is refused)
            "right": ({"foo.tar.gz": good}, {}),
            "wrong bytes": ({"foo.tar.gz": bad}, {"foo.tar.gz": "SHA-256 differs"}),
            "only a rejected copy and a signature": (
                {"foo.tar.gz.FAILED": good, "foo.tar.gz.asc": good},
                {"foo.tar.gz": "not fetched"}),
            "a link": ({"foo.tar.gz": "link"}, {"foo.tar.gz": "not a regular file"}),
        }
        for case, (present, refused) in cases.items():
            with self.subTest(case):
                shutil.rmtree(fetched, ignore_errors=True)
                os.makedirs(fetched)
                shutil.rmtree(store.folder)
                os.makedirs(store.folder)
                for name, content in present.items():
                    path = os.path.join(fetched, name)
                    if content == "link":
                        write(os.path.join(folder, "elsewhere"), good)
                        os.symlink(os.path.join(folder, "elsewhere"), path)
                    else:
                        write(path, content)
                wrong = store.take(fetched, {"foo.tar.gz": listed})
                self.assertEqual(sorted(wrong), sorted(refused))
                for name, why in refused.items():
                    self.assertIn(why, wrong[name])
                self.assertEqual(store.holds(listed), not refused)

    def test_only_a_sha256_names_a_stored_file(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        store = windows_deps.Store(os.path.join(folder, "store"))
        write(os.path.join(folder, "victim"), b"not the store's")
        for name in ("../victim", "", "ab" * 31, "AB" * 32):
            with self.subTest(name):
                with self.assertRaises(windows_deps.Failure):
                    store.holds(name)
        self.assertTrue(os.path.exists(os.path.join(folder, "victim")))

    def test_a_stored_file_that_changed_is_not_used(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        store = windows_deps.Store(folder)
        listed = hashlib.sha256(b"the listed bytes").hexdigest()
        write(store.path(listed), b"changed after it was checked")
        self.assertFalse(store.holds(listed))
        self.assertFalse(os.path.exists(store.path(listed)))


if __name__ == "__main__":
    unittest.main()
