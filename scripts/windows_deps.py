#!/usr/bin/env python3
"""Cross-builds the Windows build's libraries as static libraries from Debian's own sources.

The libraries are the table LIBRARIES below, built in its order by one recipe. Sources come
only from the Debian archive that apt already uses (scripts/apt_sources.py names it), through
a private sources list and lists folder; the system's apt setup is left untouched. Every
source file built is first checked: its SHA-256 must be the one that apt's signed lists give
for that exact version (apt-cache showsrc). Each download attempt goes into a fresh empty
folder, and only the files the lists name are taken from it, so a file apt rejected
(.FAILED), a signature (.asc) or a partial download is never used.

The newest version the lists name is built, with Debian's changes. When the archive does not
serve it whole, the run fails, unless KESTAVO_WINDOWS_DEPS_FALLBACK=1: then the newest
version that is served whole and verified is built, from any of the release's suites, or,
when none is, the newest verified upstream tarball without Debian's changes; the run says
which on standard error, and components.json in the prefix records it.

Prints the prefix on standard output (its last line); progress goes to standard error. The
prefix is ${XDG_CACHE_HOME:-~/.cache}/kestavo/windows-deps/KEY, KEY a hash of every source
file's SHA-256, the compiler's and CMake's versions and this recipe, so a warm run builds
nothing. The lists are fetched again when older than a week (or with
KESTAVO_WINDOWS_DEPS_REFRESH=1). A lock on the cache keeps two runs from building at once.
As root, the upstream builds run as the user nobody in a folder of their own under /var/tmp,
each step in a session of its own without a terminal; what they install is copied into the
prefix by the caller, and apt's downloads run as its user _apt.
"""

import ctypes
import fcntl
import functools
import grp
import hashlib
import inspect
import io
import json
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
import urllib.parse
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apt_sources  # noqa: E402

HOST = "x86_64-w64-mingw32"
FALLBACK_VARIABLE = "KESTAVO_WINDOWS_DEPS_FALLBACK"
LISTS_MAX_AGE = 7 * 24 * 3600
SAFE_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9.+~_-]*$")
SHA256 = re.compile(r"^[0-9a-f]{64}$")
# -O2, as Debian builds its own packages of these libraries.
CMAKE_COMMON = ["-DCMAKE_BUILD_TYPE=Release", "-DBUILD_SHARED_LIBS=OFF",
                "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG", "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"]


class Failure(Exception):
    """One line for standard error, and the run ends."""


@dataclass
class Embedded:
    """Code that SOURCE's build takes from FOLDER of its tree, which Debian's repack may leave
    out; then it comes from the system's copy, PATHS (of an installed Debian package)."""
    name: str
    folder: str
    cmake_dir: str
    paths: list
    licence: str
    licence_marker: str = ""  # where the licence starts in a bundled copy's first file


@dataclass
class Library:
    source: str  # the Debian source package
    licence: str  # SPDX expression
    # The licence text of the upstream tree, when Debian's copyright file is not there.
    licence_files: list
    cmake: list = None  # CMake options: configured, built and installed with CMake
    targets: list = None  # only these CMake targets, their libraries and TREE's headers copied
    compile: list = None  # C files compiled directly into LIBRARY
    flags: list = field(default_factory=list)
    library: str = ""
    headers: dict = field(default_factory=dict)  # tree path -> include/ path, copied
    embedded: list = field(default_factory=list)
    shipped: bool = True
    # licences/NAME.txt in the prefix, the name the packaging knows it by.
    licence_name: str = ""


LIBRARIES = [
    # Debian's repack has no Windows makefile; the library is its top-level C files.
    Library("zlib", "Zlib", ["LICENSE", "README"],
            compile=["adler32", "compress", "crc32", "deflate", "gzclose", "gzlib", "gzread",
                     "gzwrite", "infback", "inffast", "inflate", "inftrees", "trees", "uncompr",
                     "zutil"],
            library="libz.a", headers={"zlib.h": "zlib.h", "zconf.h": "zconf.h"}),
    # The map tool's previews.
    Library("libpng1.6", "libpng-2.0", ["LICENSE"], licence_name="libpng",
            cmake=["-DPNG_SHARED=OFF", "-DPNG_TESTS=OFF", "-DPNG_EXECUTABLES=OFF",
                   "-DPNG_TOOLS=OFF", "-DZLIB_LIBRARY=@PREFIX@/lib/libz.a",
                   "-DZLIB_INCLUDE_DIR=@PREFIX@/include"]),
    # SFML needs none of FreeType's optional libraries.
    Library("freetype", "FTL OR GPL-2.0-or-later",
            ["LICENSE.TXT", "docs/FTL.TXT", "docs/GPLv2.TXT"],
            cmake=["-DFT_DISABLE_ZLIB=ON", "-DFT_DISABLE_BZIP2=ON", "-DFT_DISABLE_PNG=ON",
                   "-DFT_DISABLE_HARFBUZZ=ON", "-DFT_DISABLE_BROTLI=ON"]),
    # One source file; a static library needs GLEW_STATIC on both sides.
    Library("glew", "BSD-3-Clause AND MIT", ["LICENSE.txt"],
            compile=["src/glew"], flags=["-DGLEW_STATIC", "-DGLEW_NO_GLU", "-Iinclude"],
            library="libglew32s.a", headers={"include/GL": "GL"}),
    # Headers only, the same for every system.
    Library("glm", "MIT", ["copying.txt"], headers={"glm": "glm"}),
    # Single precision, as Debian's own. Debian's patch wraps set_target_properties, which
    # breaks CMake's FindOpenGL on Windows; only the demos need OpenGL. The game finds the
    # libraries by name, not by FindBullet's config.
    Library("bullet", "Zlib", ["LICENSE.txt"],
            cmake=["-DUSE_DOUBLE_PRECISION=OFF", "-DBUILD_BULLET3=OFF", "-DBUILD_CPU_DEMOS=OFF",
                   "-DBUILD_BULLET2_DEMOS=OFF", "-DBUILD_OPENGL3_DEMOS=OFF", "-DBUILD_EXTRAS=OFF",
                   "-DBUILD_UNIT_TESTS=OFF", "-DBUILD_PYBULLET=OFF", "-DUSE_GLUT=OFF",
                   "-DBUILD_ENET=OFF", "-DBUILD_CLSOCKET=OFF", "-DUSE_GRAPHICAL_BENCHMARK=OFF",
                   "-DINSTALL_LIBS=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON"],
            targets=["LinearMath", "BulletCollision", "BulletDynamics"],
            headers={"src": "bullet"}),
    # SFML bundles Khronos' Vulkan headers and stb_image; Debian's repack leaves them out of
    # its newer tarballs, and Debian's changes then point SFML at the system's copies.
    Library("libsfml", "Zlib", ["license.md", "license.txt"], licence_name="sfml",
            cmake=["-DSFML_USE_SYSTEM_DEPS=ON", "-DSFML_BUILD_AUDIO=OFF",
                   "-DSFML_BUILD_NETWORK=OFF", "-DSFML_BUILD_DOC=OFF",
                   "-DSFML_BUILD_EXAMPLES=OFF", "-DSFML_USE_STATIC_STD_LIBS=OFF",
                   "-DSFML_INSTALL_PKGCONFIG_FILES=OFF"],
            embedded=[
                Embedded("stb_image", "extlibs/headers/stb_image", "src/SFML/Graphics",
                         ["/usr/include/stb/stb_image.h", "/usr/include/stb/stb_image_write.h"],
                         "MIT OR Unlicense", "This software is available under 2 licenses"),
                Embedded("vulkan", "extlibs/headers/vulkan", "src/SFML/Window",
                         ["/usr/include/vulkan", "/usr/include/vk_video"], "Apache-2.0 OR MIT"),
            ]),
    # Only the Windows test programs link it.
    Library("googletest", "BSD-3-Clause", ["LICENSE"],
            cmake=["-DBUILD_GMOCK=OFF", "-DINSTALL_GTEST=ON"], shipped=False),
]


def say(message):
    print(f"windows-deps: {message}", file=sys.stderr, flush=True)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def version_order(left, right):
    if left == right:
        return 0
    newer = subprocess.call(["dpkg", "--compare-versions", left, "gt", right]) == 0
    return -1 if newer else 1


@dataclass
class Candidate:
    version: str
    files: dict  # file name -> SHA-256, as the signed lists give them


@dataclass
class Choice:
    """What is built of one library."""
    source: str
    version: str
    origin: str  # "debian" or "upstream"
    files: dict  # file name -> SHA-256, every one verified
    fallback: str = None


class Apt:
    """apt-get and apt-cache over a private sources list and lists folder.

    As root, apt's download methods run as its user _apt, which must reach the folders they
    write: the lists are fetched into a folder of this run under /var/tmp, whose partial/ is
    _apt's, then copied into the cache (which may lie in /root); each source download goes
    into a fresh folder there that is _apt's."""

    def __init__(self, folder, etc="/etc/apt", codename=None, options=(), keyring=None):
        self.folder = folder
        self.etc = etc
        self.codename = codename or apt_sources.host_codename()
        self.keyring = keyring or apt_sources.debian_keyring()
        self.sources = os.path.join(folder, "debian.sources")
        self.lists = os.path.join(folder, "lists")
        self.extra = list(options)
        self.downloader = None  # (uid, gid) of _apt, as root
        if os.geteuid() == 0:
            try:
                entry = pwd.getpwnam("_apt")
            except KeyError:
                raise Failure("apt's user _apt is missing; it fetches the sources")
            self.downloader = (entry.pw_uid, entry.pw_gid)
            self.downloads = tempfile.mkdtemp(prefix="kestavo-windows-deps-apt-", dir="/var/tmp")
            os.chmod(self.downloads, 0o711)
        else:
            self.downloads = os.path.join(folder, "fetch")
            os.makedirs(self.downloads, exist_ok=True)

    def options(self, lists=None):
        return ["-o", f"Dir::Etc::sourcelist={self.sources}", "-o", "Dir::Etc::sourceparts=-",
                "-o", f"Dir::State::Lists={lists or self.lists}",
                "-o", "Dir::Cache::pkgcache=", "-o", "Dir::Cache::srcpkgcache=",
                "-o", "Debug::NoLocking=1", *self.extra]

    def close(self):
        if self.downloader:
            shutil.rmtree(self.downloads)

    def give(self, path):
        """PATH becomes the downloader's alone."""
        if self.downloader:
            os.chown(path, *self.downloader)
        os.chmod(path, 0o700)

    def fetch_folder(self, source):
        """A fresh empty folder for one download attempt."""
        folder = tempfile.mkdtemp(prefix=f"{source}-", dir=self.downloads)
        self.give(folder)
        return folder

    def checked(self, result):
        # apt downloads as root, with a warning, when _apt cannot reach a folder.
        if "unsandboxed" in result.stdout:
            sys.stderr.write(result.stdout)
            raise Failure("apt would download as root; its user _apt cannot reach the folders")
        return result

    def refresh(self, force=False):
        entries = apt_sources.debian_entries(apt_sources.read_entries(self.etc), self.codename,
                                             self.keyring)
        text = apt_sources.deb_src_text(entries, self.keyring)
        if not text:
            raise Failure(f"no deb entry of the Debian archive for '{self.codename}', checked "
                          f"with {self.keyring}, in {self.etc}; cannot name the archive for "
                          "the sources")
        complete = os.path.join(self.lists, ".complete")
        try:
            with open(self.sources, encoding="utf-8") as stream:
                same = stream.read() == text
            age = time.time() - os.stat(complete).st_mtime
        except OSError:
            same, age = False, None
        if same and age is not None and age < LISTS_MAX_AGE and not force:
            return
        os.makedirs(self.folder, exist_ok=True)
        with open(self.sources, "w", encoding="utf-8") as stream:
            stream.write(text)
        if os.path.exists(complete):
            os.remove(complete)
        fetched = self.lists
        if self.downloader:
            fetched = tempfile.mkdtemp(prefix="lists-", dir=self.downloads)
            os.chmod(fetched, 0o755)
        os.makedirs(os.path.join(fetched, "partial"), exist_ok=True)
        self.give(os.path.join(fetched, "partial"))
        say(f"fetching the source lists of {sum(len(e.suites) for e in entries)} archive suites")
        result = self.checked(subprocess.run(
            ["apt-get", *self.options(fetched), "-qq", "update"], stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
        if result.returncode != 0:
            sys.stderr.write(result.stdout)
            raise Failure("apt-get update of the private source lists failed")
        if fetched != self.lists:
            self.keep_lists(fetched)
        open(complete, "w").close()

    def keep_lists(self, fetched):
        """The lists apt wrote into FETCHED (its main process, as root, outside partial/)
        replace the cache's: regular files only."""
        kept = tempfile.mkdtemp(prefix="lists-", dir=self.folder)
        for name in os.listdir(fetched):
            path = os.path.join(fetched, name)
            if name != "partial" and stat.S_ISREG(os.lstat(path).st_mode):
                shutil.copyfile(path, os.path.join(kept, name), follow_symlinks=False)
        os.makedirs(os.path.join(kept, "partial"))
        os.chmod(kept, 0o755)
        if os.path.lexists(self.lists):
            shutil.rmtree(self.lists)
        os.rename(kept, self.lists)

    def candidates(self, source):
        """Every version the lists name for SOURCE, newest first, with its files' SHA-256."""
        result = subprocess.run(["apt-cache", *self.options(), "showsrc", "--only-source",
                                 source], stdin=subprocess.DEVNULL, capture_output=True,
                                text=True)
        versions = {}
        for record in apt_sources.parse_deb822(result.stdout):
            if record.get("package") != source or "version" not in record:
                continue
            files = versions.setdefault(record["version"], {})
            for line in record.get("checksums-sha256", "").split("\n"):
                parts = line.split()
                if len(parts) != 3:
                    continue
                # Both become paths: of the store, and of the folder a download goes into.
                sha256, _, name = parts
                if not SHA256.match(sha256) or not SAFE_NAME.match(name):
                    raise Failure(f"the lists give {source} {record['version']} a file that "
                                  f"is not safe to take: {name!r} with SHA-256 {sha256!r}")
                files[name] = sha256
        ordered = sorted(versions, key=functools.cmp_to_key(version_order))
        return [Candidate(version, versions[version]) for version in ordered if versions[version]]

    def download(self, source, version, folder):
        """apt-get source --download-only into FOLDER; '' or what the archive answered."""
        result = self.checked(subprocess.run(
            ["apt-get", *self.options(), "-qq", "-o", "APT::Get::Only-Source=1", "source",
             "--download-only", f"{source}={version}"], cwd=folder, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
        if result.returncode == 0:
            return ""
        answers = []
        for line in result.stdout.splitlines():
            match = re.search(r"Failed to fetch (\S+://\S+)\s+(.*?)(\s*\[IP:[^\]]*\])?\s*$",
                              line)
            if match:
                name = urllib.parse.unquote(match.group(1).rsplit("/", 1)[-1])
                answers.append(f"{' '.join(match.group(2).split())} for {name}")
        if not answers:
            lines = [line for line in result.stdout.splitlines() if line.strip()]
            answers = [lines[-1].strip() if lines else f"apt-get exited {result.returncode}"]
        more = len(answers) - 1
        more = f" and {more} more file{'s' if more > 1 else ''}" if more else ""
        return answers[0] + more


class Store:
    """Source files verified against the signed lists, kept by their SHA-256."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)

    def path(self, sha256):
        if not SHA256.match(sha256):
            raise Failure(f"not a SHA-256: {sha256!r}")
        return os.path.join(self.folder, sha256)

    def holds(self, sha256):
        path = self.path(sha256)
        if not os.path.isfile(path) or os.path.islink(path):
            return False
        if sha256_of(path) == sha256:
            return True
        os.remove(path)
        return False

    def take(self, folder, files):
        """Moves the files named in FILES (name -> SHA-256) out of FOLDER into the store when
        each is a regular file with the listed SHA-256; returns what did not verify."""
        wrong = {}
        for name, sha256 in files.items():
            if not SAFE_NAME.match(name):
                wrong[name] = "an unsafe file name"
                continue
            why = self.copy_in(os.path.join(folder, name), sha256)
            if why:
                wrong[name] = why
        return wrong

    def copy_in(self, path, sha256):
        """Copies PATH into the store, through one descriptor opened without following a
        link, when it is a regular file with SHA256: apt's user owns the folder it is in, so
        the name could be another file by the time it is moved. '' or what is wrong."""
        try:
            descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        except FileNotFoundError:
            return "not fetched"
        except OSError:
            return "not a regular file"
        with open(descriptor, "rb") as source:
            if not stat.S_ISREG(os.fstat(descriptor).st_mode):
                return "not a regular file"
            digest = hashlib.sha256()
            with tempfile.NamedTemporaryFile(dir=self.folder, delete=False) as copy:
                try:
                    for block in iter(lambda: source.read(1 << 20), b""):
                        digest.update(block)
                        copy.write(block)
                except BaseException:
                    os.remove(copy.name)
                    raise
        if digest.hexdigest() != sha256:
            os.remove(copy.name)
            return "SHA-256 differs from the signed lists'"
        os.chmod(copy.name, 0o644)
        os.replace(copy.name, self.path(sha256))
        return ""


# How Debian marks an upstream tarball it repacked (2.13.3+dfsg, 1.2.13.dfsg, 0.9.9.8+ds).
REPACK = re.compile(r"[+~.](dfsg|ds|repack)[0-9]*$")


def upstream_version(version):
    """The upstream release of a Debian version: no epoch, revision or repack suffix."""
    upstream = version.split(":", 1)[-1]
    if "-" in upstream:
        upstream = upstream.rsplit("-", 1)[0]
    while REPACK.search(upstream):
        upstream = REPACK.sub("", upstream)
    return upstream


def upstream_names(source, version, files):
    """The upstream tarball(s) of VERSION among FILES: the main .orig one and its components."""
    upstream = version.split(":", 1)[-1].rsplit("-", 1)[0]
    pattern = re.compile(re.escape(f"{source}_{upstream}.orig") +
                         r"(-[A-Za-z0-9-]+)?\.tar\.[a-z0-9]+$")
    return sorted(name for name in files if pattern.match(name))


def choose(apt, store, source, fallback_allowed):
    """The newest version of SOURCE that the archive serves whole and that verifies; older
    versions and upstream tarballs only when the fallback is allowed."""
    candidates = apt.candidates(source)
    if not candidates:
        raise Failure(f"the archive lists no source package {source}")
    newest = candidates[0]
    refused = []  # (candidate, what the archive answered or what did not verify)
    for candidate in candidates:
        missing = {name: sha for name, sha in candidate.files.items() if not store.holds(sha)}
        if missing:
            folder = apt.fetch_folder(source)
            try:
                answer = apt.download(source, candidate.version, folder)
                wrong = store.take(folder, missing)
            finally:
                shutil.rmtree(folder)
            if wrong:
                details = ", ".join(f"{name}: {why}" for name, why in sorted(wrong.items()))
                refused.append((candidate, answer or details, details))
                if not fallback_allowed:
                    break
                say(f"{source} {candidate.version} is listed but not served whole "
                    f"({refused[-1][1]}); trying the next older version")
                continue
        if candidate is newest:
            return Choice(source, candidate.version, "debian", candidate.files)
        return Choice(source, candidate.version, "debian", candidate.files,
                      f"the newest listed version {newest.version} was not served whole "
                      f"({refused[0][1]}); built the older {candidate.version}")
    if not fallback_allowed:
        _, answer, _ = refused[0]
        raise Failure(f"{source} {newest.version}, the newest version the signed lists name, "
                      f"is not served whole: {answer}. Set {FALLBACK_VARIABLE}=1 to build the "
                      "newest version that is, or else its verified upstream tarball")
    for candidate in candidates:
        names = upstream_names(source, candidate.version, candidate.files)
        if names and all(store.holds(candidate.files[name]) for name in names):
            files = {name: candidate.files[name] for name in names}
            return Choice(source, candidate.version, "upstream", files,
                          f"no listed version was served whole (newest {newest.version}: "
                          f"{refused[0][1]}); built the upstream tarball {names[0]} of "
                          f"{candidate.version}, verified against the signed lists, without "
                          "Debian's changes")
    raise Failure(f"{source}: no listed version could be fetched and verified, not even an "
                  f"upstream tarball (newest {newest.version}: {refused[0][2]})")


PR_SET_CHILD_SUBREAPER = 36


def children():
    """The processes whose parent is this one."""
    found = set()
    for name in os.listdir("/proc"):
        try:
            with open(f"/proc/{name}/stat", encoding="utf-8", errors="replace") as stream:
                parent = int(stream.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue  # not a process, or gone
        if parent == os.getpid():
            found.add(int(name))
    return found


class Leftovers:
    """Ends every process a build step leaves behind. While a step runs the caller is a child
    subreaper, so whatever the step orphans (a daemon that left its session too) becomes the
    caller's child, and is ended with SIGKILL: as a child it cannot be swapped for another
    process before it is reaped."""

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.before = set()

    def subreaper(self, on):
        if self.libc.prctl(PR_SET_CHILD_SUBREAPER, int(on), 0, 0, 0) != 0:
            raise Failure("cannot become the child subreaper of the builds: "
                          f"{os.strerror(ctypes.get_errno())}")

    def __enter__(self):
        self.subreaper(True)
        self.before = children()
        return self

    def __exit__(self, *_):
        try:
            while True:
                left = children() - self.before
                if not left:
                    break
                for pid in left:
                    os.kill(pid, signal.SIGKILL)
                for pid in left:
                    try:
                        os.waitpid(pid, 0)
                    except ChildProcessError:
                        pass
        finally:
            self.subreaper(False)


class Builder:
    """Runs the upstream builds: as the caller, or as the user nobody when the caller is root.

    Its folder (under /var/tmp as root: nobody cannot enter /root) holds build/, where the
    builds run and which only the builder can enter, and logs/, which only the caller writes.
    The caller never writes into build/ once it is handed over, and reads from it only through
    the builder, so nothing the builds leave there (a link, say) can turn the caller's rights
    against the system."""

    def __init__(self, cache, key):
        self.as_nobody = os.geteuid() == 0
        if self.as_nobody:
            try:
                self.uid = pwd.getpwnam("nobody").pw_uid
                self.gid = grp.getgrnam("nogroup").gr_gid
            except KeyError:
                raise Failure("building as root needs the user nobody and the group nogroup")
            if not shutil.which("setpriv"):
                raise Failure("setpriv is missing (util-linux); it runs the builds as nobody")
            self.folder = tempfile.mkdtemp(prefix="kestavo-windows-deps-", dir="/var/tmp")
            os.chmod(self.folder, 0o711)
        else:
            self.folder = tempfile.mkdtemp(prefix=f"work-{key}-", dir=cache)
        self.work = os.path.join(self.folder, "build")
        self.logs = os.path.join(self.folder, "logs")
        os.mkdir(self.logs, 0o700)
        self.prefix = os.path.join(self.work, "prefix")
        self.sources = os.path.join(self.work, "sources")
        for folder in (self.work, self.prefix, self.sources, os.path.join(self.work, "src")):
            os.mkdir(folder, 0o700)

    def log(self, name):
        return os.path.join(self.logs, f"{name}.log")

    def hand_over(self):
        """build/ becomes the builder's."""
        if self.as_nobody:
            for folder, dirs, files in os.walk(self.work):
                for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                    os.lchown(name, self.uid, self.gid)

    def run(self, command, log, cwd=None, capture=False):
        prefix = []
        if self.as_nobody:
            prefix = ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups",
                      "--no-new-privs", "--"]
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.work,
                       "LC_ALL": "C", "SOURCE_DATE_EPOCH": os.environ.get("SOURCE_DATE_EPOCH", "")}
        environment = {key: value for key, value in environment.items() if value}
        # A session of its own without a terminal, so a build cannot reach the caller's
        # (TIOCSTI); whatever of it outlives the step is ended. What is captured goes to a
        # file, not a pipe, which a leftover holding it open could keep from ending.
        with open(log, "ab") as stream, tempfile.TemporaryFile() as output:
            with Leftovers():
                result = subprocess.run(prefix + command, cwd=cwd or self.work, env=environment,
                                        stdin=subprocess.DEVNULL, start_new_session=True,
                                        stdout=output if capture else stream, stderr=stream)
            output.seek(0)
            result.stdout = output.read()
        if result.returncode != 0:
            with open(log, "rb") as stream:
                tail = stream.read().decode(errors="replace").splitlines()[-30:]
            sys.stderr.write("\n".join(tail) + "\n")
            raise Failure(f"{' '.join(command[:2])} failed; the log is {log}")
        return result.stdout

    def read(self, path, log):
        """A file of the work tree, read with the builder's rights."""
        return self.run(["cat", "--", path], log, capture=True)

    def shell(self, script, log, *arguments, capture=False):
        return self.run(["sh", "-euc", script, "sh", *arguments], log, capture=capture)


# The folders a static prefix has; an install writes nothing else (SFML's license.md and
# readme.md beside them stay out: licences/ holds its licence).
PREFIX_FOLDERS = ("bin", "include", "lib", "share")


def install_names(data):
    """The members of a tar stream of the builder's prefix, by their path inside it."""
    members = {}
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        for member in archive.getmembers():
            parts = [part for part in member.name.split("/") if part not in ("", ".")]
            if not parts:
                continue
            name = "/".join(parts)
            if member.name.startswith("/") or ".." in parts:
                raise Failure(f"the build installed a path outside its prefix: {member.name}")
            if parts[0] not in PREFIX_FOLDERS:
                raise Failure(f"the build installed {member.name}, outside the folders of a "
                              f"prefix ({', '.join(PREFIX_FOLDERS)})")
            if not (member.isdir() or member.isfile() or member.issym()):
                raise Failure(f"the build installed something not a file: {member.name}")
            if name in members:
                raise Failure(f"the build installed {member.name} twice")
            content = archive.extractfile(member).read() if member.isfile() else None
            members[name] = (member, content)
    return members


def open_folder(target_fd, parts):
    """The folder PARTS beneath TARGET_FD, made where missing; no component may be a link."""
    descriptor = os.dup(target_fd)
    try:
        for part in parts:
            try:
                os.mkdir(part, 0o755, dir_fd=descriptor)
            except FileExistsError:
                pass
            inner = os.open(part, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                            dir_fd=descriptor)
            os.close(descriptor)
            descriptor = inner
    except OSError as error:
        os.close(descriptor)
        raise Failure(f"cannot install into {'/'.join(parts)} of the prefix: it is not a "
                      f"folder ({error.strerror})") from error
    return descriptor


def copy_tree_stream(data, target, work_prefix):
    """Installs a tar stream of the builder's prefix into TARGET as the caller.

    Only folders and regular files under PREFIX_FOLDERS, each opened beneath TARGET one
    component at a time without following links, so nothing on disk can lead out. The
    prefix holds no links: a link to a file beside it (libpng's libpng.a -> libpng16.a)
    becomes a copy of that file, any other link is refused. The work folder's path in text
    files becomes TARGET's."""
    members = install_names(data)
    target_fd = os.open(target, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    try:
        for name, (member, content) in sorted(members.items()):
            *parents, leaf = name.split("/")
            if member.issym():
                sibling = "/".join(parents + [member.linkname])
                if "/" in member.linkname or sibling not in members or \
                        not members[sibling][0].isfile():
                    raise Failure(f"the build installed a link, {member.name} -> "
                                  f"{member.linkname}; the prefix takes only a link to a file "
                                  "beside it")
                content = members[sibling][1]
            folder = open_folder(target_fd, parents + ([leaf] if member.isdir() else []))
            try:
                if member.isdir():
                    continue
                if b"\0" not in content and len(content) < (1 << 20):
                    content = content.replace(work_prefix.encode(), target.encode())
                try:
                    os.unlink(leaf, dir_fd=folder)
                except FileNotFoundError:
                    pass
                except OSError as error:
                    raise Failure(f"cannot replace {name} in the prefix: {error.strerror}")
                descriptor = os.open(leaf, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW |
                                     os.O_CLOEXEC, 0o644, dir_fd=folder)
                with open(descriptor, "wb") as stream:
                    stream.write(content)
            finally:
                os.close(folder)
    finally:
        os.close(target_fd)


def system_files(paths):
    """The regular files under PATHS, each with the installed package that holds it, checked
    against dpkg's record of it: [(path, package)]."""
    found = []
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in os.walk(path):
                found += [os.path.join(folder, name) for name in sorted(names)]
        else:
            found.append(path)
    sums = {}  # path -> (md5, package), from the packages met so far

    def learn(path):
        owner = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
        if owner.returncode != 0:
            raise Failure(f"{path} belongs to no installed package; run "
                          "scripts/install-deps.sh windows")
        package = owner.stdout.split(": ", 1)[0].split(",")[0].strip()
        md5sums = subprocess.run(["dpkg-query", "--control-show", package, "md5sums"],
                                 capture_output=True, text=True).stdout
        for line in md5sums.splitlines():
            parts = line.split(None, 1)
            if len(parts) == 2:
                sums["/" + parts[1]] = (parts[0], package.split(":")[0])

    result = []
    for path in sorted(found):
        if path not in sums:
            learn(path)
        md5, package = sums.get(path, (None, None))
        with open(path, "rb") as stream:
            if hashlib.md5(stream.read()).hexdigest() != md5:
                raise Failure(f"{path} is not as its package {package} installed it")
        result.append((path, package))
    return result


def package_facts(package):
    fields = subprocess.run(["dpkg-query", "-W", "-f", "${source:Package}\n${Version}", package],
                            capture_output=True, text=True, check=True).stdout.split("\n")
    return fields[0], fields[1]


class Recipe:
    """Builds one library of the table into the builder's prefix, and describes it."""

    def __init__(self, builder, toolchain, prefix, jobs):
        self.builder = builder
        self.toolchain = toolchain
        self.prefix = prefix  # the real prefix: licences, components
        self.jobs = jobs

    def unpack(self, library, choice, log):
        tree = os.path.join(self.builder.work, "src", library.source)
        sources = self.builder.sources
        if choice.origin == "debian":
            dsc = next(name for name in choice.files if name.endswith(".dsc"))
            self.builder.run(["dpkg-source", "--no-copy", "-x", os.path.join(sources, dsc),
                              tree], log)
        else:
            names = upstream_names(library.source, choice.version, choice.files)
            main = [name for name in names if ".orig.tar." in name]
            for name in main + [n for n in names if n not in main]:
                component = re.search(r"\.orig-([A-Za-z0-9-]+)\.tar", name)
                into = os.path.join(tree, component.group(1)) if component else tree
                self.builder.shell('mkdir -p "$1" && tar -xf "$2" -C "$1" --strip-components=1',
                                   log, into, os.path.join(sources, name))
        return tree

    def build(self, library, choice):
        work = self.builder.work
        log = self.builder.log(library.source)
        tree = self.unpack(library, choice, log)
        stage = self.builder.prefix
        embedded = [self.embed(item, library, choice, tree, log) for item in library.embedded]
        if library.compile:
            objects = os.path.join(work, f"{library.source}-objects")
            self.builder.run(["mkdir", "-p", objects, f"{stage}/lib", f"{stage}/include"], log)
            for name in library.compile:
                self.builder.run([f"{HOST}-gcc-posix", "-O2", *library.flags, "-c", f"{name}.c",
                                  "-o", os.path.join(objects, os.path.basename(name) + ".o")],
                                 log, cwd=tree)
            self.builder.shell('"$1" rcs "$2" "$3"/*.o', log, f"{HOST}-gcc-ar-posix",
                               os.path.join(stage, "lib", library.library), objects)
        if library.cmake is not None:
            build = os.path.join(work, f"{library.source}-build")
            options = [option.replace("@PREFIX@", stage) for option in library.cmake]
            self.builder.run(["cmake", "-S", tree, "-B", build,
                              f"-DCMAKE_TOOLCHAIN_FILE={self.toolchain}",
                              f"-DKESTAVO_WINDOWS_DEPS={stage}", f"-DCMAKE_INSTALL_PREFIX={stage}",
                              *CMAKE_COMMON, *options], log)
            if library.targets:
                self.builder.run(["cmake", "--build", build, f"-j{self.jobs}", "--target",
                                  *library.targets], log)
                self.builder.shell('mkdir -p "$2/lib" && find "$1" -name "lib*.a" '
                                   '-exec cp {} "$2/lib/" \\;', log, build, stage)
            else:
                self.builder.run(["cmake", "--build", build, f"-j{self.jobs}", "--target",
                                  "install"], log)
            handled = {item.name for item, found in zip(library.embedded, embedded) if found}
            embedded += self.used_system_headers(library, build, log, handled)
        for path, target in library.headers.items():
            if library.targets:
                # Only the headers of a tree: .h files, their folders kept.
                self.builder.shell('mkdir -p "$2" && cd "$1" && find . -name "*.h" -print0 | '
                                   'xargs -0 cp --parents -t "$2"', log, os.path.join(tree, path),
                                   os.path.join(stage, "include", target))
            else:
                self.builder.shell('mkdir -p "$(dirname "$2")" && cp -r "$1" "$2"', log,
                                   os.path.join(tree, path), os.path.join(stage, "include", target))
        upstream = {"upstream_name": library.licence_name or library.source}
        entry = self.entry(library.source, choice, library.licence_name or library.source,
                           [{"name": n, "sha256": s} for n, s in sorted(choice.files.items())],
                           library.licence, library.shipped,
                           self.licence_text(library, choice, tree, log),
                           **(upstream if choice.origin == "upstream" else {}))
        return [entry] + [item for item in embedded if item]

    def licence_text(self, library, choice, tree, log):
        """Debian's copyright file when Debian's changes are in; upstream's own files, found
        whatever their case, otherwise."""
        wanted = ["debian/copyright"] if choice.origin == "debian" else library.licence_files
        listing = self.builder.shell('cd "$1" && find . -type f', log, tree,
                                     capture=True).decode().splitlines()
        by_lower = {path[2:].lower(): path[2:] for path in listing}
        found = [by_lower[name.lower()] for name in wanted if name.lower() in by_lower]
        if not found:
            raise Failure(f"{library.source}: none of the licence files {', '.join(wanted)} "
                          f"is in its {choice.origin} source")
        return b"\n".join(self.builder.read(os.path.join(tree, name), log) for name in found)

    def entry(self, name, choice, licence_name, files, licence, shipped, text, **extra):
        """An entry of components.json for what CHOICE built. A build of an upstream tarball
        carries the upstream release, never Debian's version: Debian's changes, its security
        fixes among them, are not in it (debian_version names the listed version whose
        tarball it is)."""
        licence_file = f"licences/{licence_name}.txt"
        os.makedirs(os.path.join(self.prefix, "licences"), exist_ok=True)
        with open(os.path.join(self.prefix, licence_file), "wb") as stream:
            stream.write(text)
        version = choice.version
        if choice.origin == "upstream":
            version, extra["debian_version"] = upstream_version(choice.version), choice.version
        entry = {"name": name, "version": version, "origin": choice.origin,
                 "fallback": choice.fallback, "files": files, "licence": licence,
                 "licence_file": licence_file, "shipped": shipped}
        entry.update(extra)
        return entry

    def embed(self, item, library, choice, tree, log):
        """Code SFML takes from its tree: bundled there, or copied in from the system's."""
        state = self.builder.shell(
            'grep -q "extlibs/headers/${3##*/}\\"" "$1/$2/CMakeLists.txt" || { echo unused; '
            'exit 0; }; if [ -n "$(ls -A "$1/$3" 2>/dev/null)" ]; then echo bundled; else '
            'echo missing; fi', log, tree, item.cmake_dir, item.folder,
            capture=True).decode().strip()
        if state == "unused":
            return None
        if state == "bundled":
            listing = self.builder.shell('cd "$1" && find . -type f | sort', log,
                                         os.path.join(tree, item.folder), capture=True)
            files, first = [], None
            for name in listing.decode().splitlines():
                content = self.builder.read(os.path.join(tree, item.folder, name[2:]), log)
                first = first if first is not None else content
                files.append({"name": f"{item.folder}/{name[2:]}",
                              "sha256": hashlib.sha256(content).hexdigest()})
            text = first or b""
            if item.licence_marker and item.licence_marker.encode() in text:
                text = text[text.index(item.licence_marker.encode()):]
            return self.entry(item.name, choice, item.name, files, item.licence,
                              library.shipped, text, bundled_in=library.source)
        found = system_files(item.paths)
        self.copy_system(item, tree, log)
        return self.system_entry(item, library, found)

    def copy_system(self, item, tree, log):
        # A folder named like the target keeps only its contents (SFML includes
        # <vulkan.h> from extlibs/headers/vulkan); any other is copied as a folder.
        target = os.path.join(tree, item.folder)
        self.builder.run(["mkdir", "-p", target], log)
        for path in item.paths:
            if os.path.isdir(path) and os.path.basename(path) == os.path.basename(target):
                self.builder.run(["cp", "-r", f"{path}/.", target], log)
            else:
                self.builder.run(["cp", "-r", path, target], log)

    def system_entry(self, item, library, found):
        packages = sorted({package for _, package in found})
        source, version = package_facts(packages[0])
        with open(f"/usr/share/doc/{packages[0]}/copyright", "rb") as stream:
            text = stream.read()
        files = [{"name": path, "sha256": sha256_of(path), "package": package}
                 for path, package in found]
        return self.entry(source, Choice(source, version, "system", {}), item.name, files,
                          item.licence, library.shipped, text, package=packages[0],
                          used_by=library.source)

    def used_system_headers(self, library, build, log, handled):
        """Embedded code that Debian's changes point at the system's copy: named in the
        compiler's dependency files."""
        entries = []
        for item in library.embedded:
            if item.name in handled:
                continue
            listing = self.builder.shell(
                'find "$1" -name "*.d" -exec cat {} + 2>/dev/null || true', log, build,
                capture=True).decode()
            used = sorted({path for path in re.split(r"[\s\\]+", listing)
                           if any(path == p or path.startswith(p + "/") for p in item.paths)})
            if used:
                entries.append(self.system_entry(item, library, system_files(used)))
        return entries


def recipe_text(libraries):
    """What decides how the sources become the prefix: the table, the recipe and the common
    options (not how sources are chosen and checked, which the sources' SHA-256 covers)."""
    parts = [repr(libraries), HOST, repr(CMAKE_COMMON), inspect.getsource(Recipe),
             *(inspect.getsource(f) for f in (install_names, open_folder, copy_tree_stream))]
    return hashlib.sha256("\n".join(parts).encode()).hexdigest()


def compiler_facts():
    """The packages, with their versions, that hold the tools and the runtime the builds use:
    a new Debian revision of gcc-mingw-w64, binutils-mingw-w64 or the mingw-w64 runtime is
    another prefix, though the compiler's --version would not change."""
    paths = []
    for tool in (f"{HOST}-gcc-posix", f"{HOST}-g++-posix", f"{HOST}-gcc-ar-posix", f"{HOST}-as",
                 f"{HOST}-ld", "cmake"):
        found = shutil.which(tool)
        if not found:
            raise Failure(f"{tool} is missing; run scripts/install-deps.sh windows")
        paths.append(os.path.realpath(found))
    for tool, name in ((f"{HOST}-gcc-posix", "libmingwex.a"), (f"{HOST}-gcc-posix", "crt2.o"),
                       (f"{HOST}-g++-posix", "libstdc++.a")):
        printed = subprocess.run([tool, f"-print-file-name={name}"], capture_output=True,
                                 text=True).stdout.strip()
        if not os.path.isabs(printed):
            raise Failure(f"{tool} finds no {name}; run scripts/install-deps.sh windows")
        paths.append(os.path.realpath(printed))
    owners = subprocess.run(["dpkg-query", "-S", *paths], capture_output=True, text=True)
    packages = {line.split(": ", 1)[0] for line in owners.stdout.splitlines()
                if ": " in line and not line.startswith("diversion by ")}
    if owners.returncode != 0 or not packages:
        raise Failure(f"the tools {', '.join(paths)} are not all from installed packages; run "
                      "scripts/install-deps.sh windows")
    shown = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version}\n",
                            *sorted(package for names in packages
                                    for package in names.split(", "))],
                           capture_output=True, text=True, check=True)
    return sorted(set(shown.stdout.splitlines()))


def lock(cache):
    descriptor = os.open(os.path.join(cache, "lock"),
                         os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        say("waiting for another run's lock on the cache")
        fcntl.flock(descriptor, fcntl.LOCK_EX)
    return descriptor


def run(cache, libraries=None, etc="/etc/apt", codename=None, fallback_allowed=False,
        refresh=False, jobs=None, toolchain=None, apt_options=(), keyring=None):
    """Builds (or finds) the prefix for LIBRARIES; returns its path."""
    libraries = LIBRARIES if libraries is None else libraries
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    toolchain = toolchain or os.path.join(root, "cmake", "mingw-w64-x86_64.cmake")
    for tool in ("apt-get", "apt-cache", "dpkg-source"):
        if not shutil.which(tool):
            raise Failure(f"{tool} is missing; run scripts/install-deps.sh windows")
    os.makedirs(cache, exist_ok=True)
    held = lock(cache)
    try:
        apt = Apt(os.path.join(cache, "apt"), etc, codename, apt_options, keyring)
        try:
            apt.refresh(refresh)
            store = Store(os.path.join(cache, "sources"))
            choices = [choose(apt, store, library.source, fallback_allowed)
                       for library in libraries]
        finally:
            apt.close()
        for choice in choices:
            if choice.fallback:
                say(f"{choice.source}: {choice.fallback} ({FALLBACK_VARIABLE}=1)")
        needs_compiler = any(library.compile or library.cmake is not None for library in libraries)
        with open(toolchain, "rb") as stream:
            recipe = recipe_text(libraries) + hashlib.sha256(stream.read()).hexdigest()
        system = {}
        for library in libraries:
            for item in library.embedded:
                for path, _ in system_files([p for p in item.paths if os.path.exists(p)]):
                    system[path] = sha256_of(path)
        described = {"sources": {c.source: c.files for c in choices},
                     "system": system, "tools": compiler_facts() if needs_compiler else [],
                     "recipe": recipe}
        key = hashlib.sha256(json.dumps(described, sort_keys=True).encode()).hexdigest()[:16]
        prefix = os.path.join(cache, key)
        done = os.path.join(prefix, "done")
        if os.path.isfile(os.path.join(done, "all")):
            say(f"reusing {prefix}")
            return prefix
        os.makedirs(done, exist_ok=True)
        build(libraries, choices, store, prefix, cache, key, toolchain, jobs)
        return prefix
    finally:
        os.close(held)


def build(libraries, choices, store, prefix, cache, key, toolchain, jobs):
    done = os.path.join(prefix, "done")
    builder = Builder(cache, key)
    say(f"building into {prefix}" +
        (f" (the builds as nobody in {builder.work})" if builder.as_nobody else ""))
    try:
        # What earlier runs installed, so the builds find it (a run resumes where one stopped).
        for name in PREFIX_FOLDERS:
            source = os.path.join(prefix, name)
            if os.path.isdir(source) and not os.path.islink(source):
                shutil.copytree(source, os.path.join(builder.prefix, name), symlinks=True)
        for choice in choices:
            for name, sha256 in choice.files.items():
                shutil.copyfile(store.path(sha256), os.path.join(builder.sources, name))
        work_toolchain = os.path.join(builder.work, os.path.basename(toolchain))
        shutil.copyfile(toolchain, work_toolchain)
        builder.hand_over()
        jobs = jobs or os.cpu_count() + 2
        recipe = Recipe(builder, work_toolchain, prefix, jobs)
        for library, choice in zip(libraries, choices):
            marker = os.path.join(done, f"{library.source}.json")
            if os.path.isfile(marker):
                continue
            say(f"{library.source} {choice.version} ({choice.origin})")
            entries = recipe.build(library, choice)
            # Only the folders of a prefix that the builds made.
            stream = builder.shell('cd "$1" && shift && for folder; do [ ! -e "$folder" ] || '
                                   'set -- "$@" "$folder"; shift; done && '
                                   'tar -cf - -T /dev/null -- "$@"', builder.log("install"),
                                   builder.prefix, *PREFIX_FOLDERS, capture=True)
            copy_tree_stream(stream, prefix, builder.prefix)
            with open(marker, "w", encoding="utf-8") as output:
                json.dump(entries, output)
        components = []
        for library in libraries:
            with open(os.path.join(done, f"{library.source}.json"), encoding="utf-8") as stream:
                components += json.load(stream)
        with open(os.path.join(prefix, "components.json"), "w", encoding="utf-8") as stream:
            json.dump(components, stream, indent=2)
            stream.write("\n")
        open(os.path.join(done, "all"), "w").close()
        built = ", ".join(f"{c['name']} {c['version']} ({c['origin']})" for c in components)
        say(f"done: {built}")
    except BaseException:
        say(f"failed; the logs are in {builder.logs}")
        raise
    shutil.rmtree(builder.folder)


def main(**where):
    """The command: the settings come from the environment; WHERE (run's etc, codename,
    libraries, toolchain, apt_options, keyring) only from the tests."""
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or
                         os.path.join(os.path.expanduser("~"), ".cache"),
                         "kestavo", "windows-deps")
    # Set but empty is unset: only 1 opts in.
    fallback = os.environ.get(FALLBACK_VARIABLE) or "0"
    if fallback not in ("0", "1"):
        say(f"{FALLBACK_VARIABLE} is 0 or 1, not '{fallback}'")
        return 2
    jobs = os.environ.get("KESTAVO_WINDOWS_DEPS_JOBS")
    if jobs and not (jobs.isdigit() and int(jobs) > 0):
        say(f"KESTAVO_WINDOWS_DEPS_JOBS is a number of jobs, not '{jobs}'")
        return 2
    try:
        prefix = run(cache, fallback_allowed=fallback == "1",
                     refresh=os.environ.get("KESTAVO_WINDOWS_DEPS_REFRESH") == "1",
                     jobs=int(jobs) if jobs else None, **where)
    except Failure as failure:
        say(str(failure))
        return 1
    print(prefix)
    return 0


if __name__ == "__main__":
    sys.exit(main())
