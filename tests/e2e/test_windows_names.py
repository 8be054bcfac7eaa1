"""The Windows programs as Windows programs (scripts/test.sh windows): any file name, their
resources, the README's command lines and a double-click on the map tool, under Wine.

KESTAVO_BIN and KESTAVO_MAP_EXE name the launchers of kestavo.exe and kestavo-map.exe, as for
test_windows; the programs and Wine's runner are read from them. KESTAVO_LINUX_MAP, when set,
names the Linux map tool, whose bytes the Windows tool must give.
"""

import os
import pty
import re
import select
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from harness import maps
from harness.game import Game, GameTestCase, Tools

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Folder and file names a player may well have: Cyrillic and Japanese, accents, spaces.
NAMES = [
    ("Игры", "ゲーム", "карта 7.raw", "превью.png"),
    ("デスクトップ", "地図", "山 と 谷.raw", "絵.png"),
    ("Café Ñandú", "Über", "Ünïcødé ß.raw", "Ünïcødé превью.png"),
]


def launched(launcher):
    """A launcher's lines before its exec line, Wine's runner and the program it starts."""
    with open(launcher, encoding="utf-8") as text:
        lines = text.read().splitlines()
    words = shlex.split(lines[-1])
    if len(words) < 3 or words[0] != "exec" or not words[2].endswith(".exe"):
        raise AssertionError(f"{launcher} does not end in 'exec WINE-RUN PROGRAM.exe'")
    return lines[1:-1], words[1], words[2]


def program(variable):
    launcher = os.environ.get(variable, "")
    if not launcher:
        raise AssertionError(f"{variable} must name a launcher of the Windows program")
    return launched(launcher)


def windows_path(path):
    """The Wine name of a Linux path: drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


class UnicodeNamesTest(unittest.TestCase):
    """generate, inspect and preview with Windows paths through Cyrillic, Japanese and accented
    folders and files; messages name them in UTF-8."""

    def setUp(self):
        _, self.wine, self.tool = program("KESTAVO_MAP_EXE")
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def run_tool(self, *arguments):
        return subprocess.run([self.wine, self.tool, *arguments], cwd=self.folder,
                              capture_output=True, timeout=300)

    def test_generate_inspect_and_preview(self):
        for outer, inner, raw_name, png_name in NAMES:
            with self.subTest(raw_name):
                inside = os.path.join(self.folder, outer, inner)
                os.makedirs(inside)
                raw = os.path.join(inside, raw_name)
                made = self.run_tool("generate", "-o", windows_path(raw), "--seed", "7", "--size",
                                     "65")
                self.assertEqual(made.returncode, 0, made.stderr.decode(errors="replace"))
                with open(raw, "rb") as height_file:
                    heights = height_file.read()
                self.assertEqual(len(heights), 4 * 65 * 65)
                linux_tool = os.environ.get("KESTAVO_LINUX_MAP", "")
                if linux_tool:
                    linux = os.path.join(self.folder, "linux.raw")
                    subprocess.run([linux_tool, "generate", "-o", linux, "--seed", "7", "--size",
                                    "65"], check=True, capture_output=True, timeout=300)
                    with open(linux, "rb") as linux_file:
                        self.assertEqual(heights, linux_file.read(), "the Linux tool's bytes")

                # A path relative to the working folder, with Windows' separators.
                relative = "\\".join((outer, inner, raw_name))
                inspect = self.run_tool("inspect", relative)
                self.assertEqual(inspect.returncode, 0, inspect.stderr.decode(errors="replace"))
                report = inspect.stdout.decode("utf-8")
                self.assertRegex(report, r"file:\s+" + re.escape(relative) + "\r?\n")
                self.assertRegex(report, r"verdict:\s+ok")

                png = os.path.join(self.folder, outer, png_name)
                preview = self.run_tool("preview", "-i", relative, "-o",
                                        windows_path(png))
                self.assertEqual(preview.returncode, 0, preview.stderr.decode(errors="replace"))
                with open(png, "rb") as picture:
                    self.assertEqual(picture.read(8), b"\x89PNG\r\n\x1a\n")
                self.assertEqual(sorted(os.listdir(inside)), [raw_name], "no temporary left")

                # Folders that do not exist yet, made under their own names.
                fresh = os.path.join(self.folder, "new " + outer, inner, raw_name)
                made = self.run_tool("generate", "--parents", "-o", windows_path(fresh),
                                     "--seed", "7", "--size", "65")
                self.assertEqual(made.returncode, 0, made.stderr.decode(errors="replace"))
                with open(fresh, "rb") as height_file:
                    self.assertEqual(height_file.read(), heights)

    def test_messages_name_files_in_utf8(self):
        missing = "\\".join((NAMES[0][0], "нет ない.raw"))
        inspect = self.run_tool("inspect", missing)
        self.assertEqual(inspect.returncode, 1)
        lines = inspect.stderr.decode("utf-8").strip().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(missing, lines[0])


class LegacyCodePageTest(unittest.TestCase):
    """Where Windows ignores the manifest's UTF-8 code page (7 to 10 1809), names reach the
    tool in the legacy one, where the name checked and the name written may differ: the tool
    refuses to run, in one line, and makes nothing. The same program with the manifest's
    activeCodePage spoilt is that Windows under Wine (GetACP() gives 1252)."""

    def test_refuses_to_run_without_utf8_names(self):
        _, wine, tool = program("KESTAVO_MAP_EXE")
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        with open(tool, "rb") as program_file:
            image = program_file.read()
        setting = b">UTF-8</activeCodePage>"
        self.assertEqual(image.count(setting), 1)
        legacy = os.path.join(folder.name, "kestavo-map.exe")
        with open(legacy, "wb") as program_file:
            program_file.write(image.replace(setting, b">Gone?</activeCodePage>"))
        raw = os.path.join(folder.name, NAMES[0][2])
        for arguments in [["generate", "-o", windows_path(raw), "--size", "65"], ["--help"]]:
            with self.subTest(arguments[0]):
                run = subprocess.run([wine, legacy, *arguments], cwd=folder.name,
                                     capture_output=True, timeout=300)
                self.assertEqual(run.returncode, 1, run.stderr.decode(errors="replace"))
                self.assertEqual(run.stdout, b"")
                lines = run.stderr.decode("utf-8").strip().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], r"^kestavo-map: this Windows passes file names to "
                                 r"programs in code page \d+, not UTF-8, .* needs Windows 10 "
                                 r"version 1903 or later$")
                self.assertEqual(sorted(os.listdir(folder.name)), ["kestavo-map.exe"])


class GameInUnicodeFolderTest(GameTestCase):
    """kestavo.exe unzipped into a folder of such a name finds its font and landscape."""

    def test_plays_from_the_folder(self):
        before, wine, game = program("KESTAVO_BIN")
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        unzipped = os.path.join(folder.name, "Игры ゲーム Café", "Kestavo ü")
        os.makedirs(unzipped)
        shutil.copy(game, os.path.join(unzipped, "kestavo.exe"))
        shutil.copy(self.tools.font, os.path.join(unzipped, "fon.ttf"))
        with open(os.path.join(unzipped, "dat.raw"), "wb") as landscape:
            landscape.write(maps.PLATEAU)
        launcher = os.path.join(folder.name, "kestavo")
        with open(launcher, "w", encoding="utf-8") as text:
            text.write("\n".join(["#!/bin/bash", *before,
                                  f"exec {shlex.quote(wine)} "
                                  f"{shlex.quote(os.path.join(unzipped, 'kestavo.exe'))} "
                                  '"$@"']) + "\n")
        os.chmod(launcher, 0o755)

        # Started from another folder with no data/: all it finds is beside the program.
        tools = Tools(launcher, self.tools.close_tool, self.tools.font)
        player = Game(self.server, tools, font=False)
        self.addCleanup(player.stop)
        player.start()
        player.look_at_sky()
        player.wait_until_playing()
        self.assertRegex(player.read_speed_line(), r"S\w*ee\w*:?\s*-?[0-9]")
        self.close_politely(player)
        self.assertEqual(player.own_lines(), [], player.stderr())


def resources(path):
    """The resources of a PE file: {type: {name: [data of each language]}}, ids as numbers."""
    with open(path, "rb") as pe:
        image = pe.read()
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        raise AssertionError(f"{path} is not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, header + 6)
    table = header + 24 + optional_size
    mapped = []
    rsrc = None
    for index in range(sections):
        entry = table + 40 * index
        name = image[entry:entry + 8].rstrip(b"\0")
        virtual_size, address, raw_size, raw_offset = struct.unpack_from("<IIII", image, entry + 8)
        mapped.append((address, max(virtual_size, raw_size), raw_offset))
        if name == b".rsrc":
            rsrc = (address, raw_offset)
    if rsrc is None:
        raise AssertionError(f"{path} has no resource section")

    def at(address):
        for start, size, offset in mapped:
            if start <= address < start + size:
                return offset + address - start
        raise AssertionError(f"{path}: address {address:#x} is in no section")

    base = rsrc[1]

    def directory(offset):
        named, numbered = struct.unpack_from("<12xHH", image, base + offset)
        for index in range(named + numbered):
            key, value = struct.unpack_from("<II", image, base + offset + 16 + 8 * index)
            if key & 0x80000000:
                length = struct.unpack_from("<H", image, base + (key & 0x7FFFFFFF))[0]
                start = base + (key & 0x7FFFFFFF) + 2
                key = image[start:start + 2 * length].decode("utf-16-le")
            yield key, value

    def leaf(value):
        address, size = struct.unpack_from("<II", image, base + value)
        return image[at(address):at(address) + size]

    found = {}
    for kind, names in directory(0):
        for name, languages in directory(names & 0x7FFFFFFF):
            found.setdefault(kind, {})[name] = [leaf(data) for _, data in
                                                directory(languages & 0x7FFFFFFF)]
    return found


RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as cmake:
        found = re.search(r"project\(Kestavo VERSION (\d+)\.(\d+)\.(\d+)", cmake.read())
    return tuple(int(part) for part in found.groups())


class ResourcesTest(unittest.TestCase):
    """Both programs carry a manifest and version information of the project's version;
    kestavo.exe carries the game's icon, the very images make-icon.py makes."""

    def check_manifest(self, data):
        manifest = data.decode("utf-8")
        for wanted in [r"<activeCodePage[^>]*>UTF-8</activeCodePage>",
                       r"<dpiAware[^>]*>true</dpiAware>",
                       r"<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>",
                       r'<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"/>',
                       r'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                       r'<requestedExecutionLevel level="asInvoker"']:
            self.assertRegex(manifest, wanted)

    def check_version(self, data, file_name):
        major, minor, patch = project_version()
        # VS_FIXEDFILEINFO follows the UTF-16 key VS_VERSION_INFO and its padding.
        fixed = data.index(struct.pack("<I", 0xFEEF04BD))
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<8xIIII", data, fixed)
        self.assertEqual((file_ms, file_ls), ((major << 16) | minor, patch << 16))
        self.assertEqual((product_ms, product_ls), (file_ms, file_ls))
        text = f"{major}.{minor}.{patch}"
        for key, value in [("FileVersion", text), ("ProductVersion", text),
                           ("ProductName", "Kestavo"), ("OriginalFilename", file_name)]:
            self.assertIn((key + "\0").encode("utf-16-le"), data)
            self.assertIn((value + "\0").encode("utf-16-le"), data, key)

    def test_both_programs(self):
        for variable, file_name in [("KESTAVO_BIN", "kestavo.exe"),
                                    ("KESTAVO_MAP_EXE", "kestavo-map.exe")]:
            with self.subTest(file_name):
                found = resources(program(variable)[2])
                self.assertEqual(list(found[RT_MANIFEST]), [1])
                self.check_manifest(found[RT_MANIFEST][1][0])
                self.assertEqual(len(found[RT_VERSION]), 1)
                self.check_version(next(iter(found[RT_VERSION].values()))[0], file_name)
                if file_name == "kestavo-map.exe":
                    self.assertNotIn(RT_GROUP_ICON, found)

    def test_the_game_has_its_icon(self):
        found = resources(program("KESTAVO_BIN")[2])
        self.assertEqual(len(found[RT_GROUP_ICON]), 1)
        group = next(iter(found[RT_GROUP_ICON].values()))[0]
        count = struct.unpack_from("<4xH", group)[0]
        images = []
        for index in range(count):
            width, height, _, _, _, _, size, icon_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * index)
            image = found[RT_ICON][icon_id][0]
            self.assertEqual(len(image), size)
            self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", image[16:24]), (width or 256, height or 256))
            images.append(image)
        sides = [struct.unpack(">I", image[16:20])[0] for image in images]
        self.assertIn(16, sides)
        self.assertIn(256, sides)

        # The maker gives the same bytes each time, and the game carries those images.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        made = []
        for name in ("one.ico", "two.ico"):
            output = os.path.join(folder.name, name)
            subprocess.run([sys.executable, os.path.join(ROOT, "packaging/windows/make-icon.py"),
                            os.path.join(ROOT, "packaging/icons/kestavo.svg"), output],
                           check=True, timeout=120)
            with open(output, "rb") as icon:
                made.append(icon.read())
        self.assertEqual(made[0], made[1])
        self.assertEqual(struct.unpack_from("<HHH", made[0]), (0, 1, count))
        self.assertTrue(made[0].endswith(b"".join(images)))


def readme_commands():
    """The command lines of the zip's README: indented lines, each up to its comment."""
    with open(os.path.join(ROOT, "packaging/windows/README.txt.in"), encoding="utf-8") as text:
        lines = text.read().splitlines()
    return [re.split(r"\s{2,}", line.strip())[0] for line in lines
            if re.match(r"  (kestavo-map|ren|del|copy|move)\b", line)]


class ReadmeTest(unittest.TestCase):
    """Every command line of the README, run in order by Windows' own cmd in a copy of the
    unzipped game, ends with status 0 and leaves what it says."""

    def test_every_command_line(self):
        _, wine, game = program("KESTAVO_BIN")
        tool = program("KESTAVO_MAP_EXE")[2]
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        unzipped = os.path.join(folder.name, "kestavo")
        os.makedirs(unzipped)
        shutil.copy(game, os.path.join(unzipped, "kestavo.exe"))
        shutil.copy(tool, os.path.join(unzipped, "kestavo-map.exe"))
        with open(os.path.join(unzipped, "dat.raw"), "wb") as landscape:
            landscape.write(maps.PLATEAU)

        commands = readme_commands()
        self.assertEqual([line.split()[0] for line in commands],
                         ["kestavo-map"] * 4 + ["ren", "ren", "del", "ren"], commands)
        for line in commands:
            with self.subTest(line):
                before = set(os.listdir(unzipped))
                done = subprocess.run([wine, "cmd", "/c", line], cwd=unzipped,
                                      capture_output=True, timeout=600)
                self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                self.check(line.split(), done.stdout.decode("utf-8", errors="replace"), unzipped,
                           before)
        # Back to the default: the landscape the folder began with.
        with open(os.path.join(unzipped, "dat.raw"), "rb") as landscape:
            self.assertEqual(landscape.read(), maps.PLATEAU)

    def check(self, words, output, unzipped, before):
        now = set(os.listdir(unzipped))
        if words[0] == "ren":
            self.assertEqual(now, before - {words[1]} | {words[2]})
        elif words[0] == "del":
            self.assertEqual(now, before - {words[1]})
        elif words[1] == "--help":
            self.assertIn("usage:", output)
            self.assertIn("del dat.raw", output)
        elif words[1] == "inspect":
            self.assertRegex(output, r"verdict:\s+ok")
        else:
            made = words[words.index("-o") + 1]
            self.assertEqual(now, before | {made})
            self.assertGreater(os.path.getsize(os.path.join(unzipped, made)), 0)


def strip_terminal(text):
    """What a terminal shows of Wine's console output, less its spaces: Wine draws a space as
    'erase, move right'."""
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\s", "", text)


class ConsoleTest(unittest.TestCase):
    """kestavo-map.exe on a console: names shown as they are; alone in a console made for it, as
    Explorer starts it, it explains itself and waits for a key; from a shell, which shares its
    console, it answers at once."""

    def start_on_terminal(self, *command):
        """Runs command on a new terminal of its own: Wine gives the program a console that
        only it uses, as Windows does for a double-click."""
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        process = subprocess.Popen(command, stdin=terminal, stdout=terminal, stderr=terminal,
                                   start_new_session=True)
        os.close(terminal)
        self.addCleanup(process.kill)
        return process, controller

    @staticmethod
    def read_until(controller, process, wanted, timeout):
        """What the terminal got until it showed wanted, the program ended and all was read, or
        timeout seconds passed."""
        seen = ""
        deadline = time.monotonic() + timeout
        while wanted not in strip_terminal(seen) and time.monotonic() < deadline:
            ended = process.poll() is not None
            ready, _, _ = select.select([controller], [], [], 0.5)
            if not ready:
                if ended:
                    break
                continue
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal closed: everything has been read
                break
            seen += chunk.decode("utf-8", errors="replace")
        return seen

    def test_names_show_as_they_are(self):
        _, wine, tool = program("KESTAVO_MAP_EXE")
        missing = "Игры ゲーム\\Ünï.raw"
        process, controller = self.start_on_terminal(wine, tool, "inspect", missing)
        seen = self.read_until(controller, process, "never shown", 120)
        self.assertEqual(process.wait(60), 1, seen)
        self.assertIn(strip_terminal(f"cannot open {missing}"), strip_terminal(seen))

    def test_double_click_explains_and_waits(self):
        _, wine, tool = program("KESTAVO_MAP_EXE")
        process, controller = self.start_on_terminal(wine, tool)
        wanted = strip_terminal("Press any key to close this window.")
        seen = self.read_until(controller, process, wanted, 120)
        self.assertIn(wanted, strip_terminal(seen))
        self.assertIn(strip_terminal("kestavo-map --help"), strip_terminal(seen))
        # Nothing more comes and the program runs on until a key is pressed.
        self.read_until(controller, process, "never shown", 3)
        self.assertIsNone(process.poll(), "it should wait for a key")
        os.write(controller, b"x")
        self.assertEqual(process.wait(60), 0)

    def test_from_a_shell_it_answers_at_once(self):
        _, wine, tool = program("KESTAVO_MAP_EXE")
        for arguments in ([wine, "cmd", "/c", tool], [wine, tool, "frobnicate"]):
            with self.subTest(arguments[1:]):
                process, controller = self.start_on_terminal(*arguments)
                seen = self.read_until(controller, process, "never shown", 120)
                self.assertEqual(process.wait(60), 2, seen)
                self.assertIn(strip_terminal("see kestavo-map --help"), strip_terminal(seen))
                self.assertNotIn(strip_terminal("Press any key"), strip_terminal(seen))


if __name__ == "__main__":
    unittest.main()
