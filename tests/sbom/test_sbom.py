"""The bill of materials: scripts/sbom.py writes it, validate.py validates it and
check_artefact.py checks it in a zip."""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
SBOM = ROOT / "scripts" / "sbom.py"
FONT = os.environ.get("KESTAVO_FONT", "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf")
EPOCH = "1797522363"

sys.path.insert(0, str(HERE))
import check_artefact  # noqa: E402  (beside this file)
import validate  # noqa: E402


def entry(name, shipped=True, **changes):
    fields = {
        "name": name,
        "version": "1.0-1",
        "origin": "debian",
        "fallback": None,
        "files": [{"name": f"{name}_1.0.orig.tar.xz", "sha256": "ab" * 32}],
        "licence": "Zlib",
        "licence_file": f"licences/{name}.txt",
        "shipped": shipped,
    }
    fields.update(changes)
    return fields


class SbomTestCase(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.work)], check=False)
        (self.work / "game.exe").write_bytes(b"MZ game")
        (self.work / "dat.raw").write_bytes(b"heights")

    def write_components(self, entries, name="components.json"):
        path = self.work / name
        path.write_text(json.dumps(entries) if not isinstance(entries, str) else entries)
        return path

    def run_sbom(self, *extra, env=None, cwd=None, output="bom.cdx.json"):
        environment = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH) if env is None else env
        out = self.work / output
        result = subprocess.run(
            [sys.executable, str(SBOM), "--name", "kestavo", "--version", "0.1.0",
             "--licence", "MIT", "--licence-file", "licences/kestavo.txt", *extra, "-o", str(out)],
            capture_output=True, text=True, env=environment, cwd=cwd or self.work, check=False)
        return result, out


class GeneratorTest(SbomTestCase):
    def test_same_inputs_give_the_same_bytes_and_a_serial_of_their_own(self):
        components = self.write_components([entry("zlib"), entry("freetype")])
        args = ["--components", str(components), "--file", str(self.work / "game.exe"),
                "--made", str(self.work / "dat.raw"), "--installed", "Bitstream-Vera",
                "licences/font.txt", FONT]
        first, first_out = self.run_sbom(*args, output="a.json")
        other_env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, TZ="Asia/Kathmandu", LC_ALL="C")
        second, second_out = self.run_sbom(*args, env=other_env, cwd="/", output="b.json")
        self.assertEqual((first.returncode, second.returncode), (0, 0),
                         first.stderr + second.stderr)
        self.assertEqual(first_out.read_bytes(), second_out.read_bytes())
        bom = json.loads(first_out.read_text())
        self.assertEqual(bom["metadata"]["timestamp"], "2026-12-17T15:46:03Z")
        # Another version of one component is another document.
        self.write_components([entry("zlib", version="1.0-2"), entry("freetype")])
        third, third_out = self.run_sbom(*args, output="c.json")
        self.assertEqual(third.returncode, 0, third.stderr)
        self.assertNotEqual(json.loads(third_out.read_text())["serialNumber"], bom["serialNumber"])

    def test_lists_what_is_shipped_with_package_version_hashes_and_licence(self):
        components = self.write_components([
            entry("zlib", version="1:1.2.13.dfsg-1"),
            entry("freetype", origin="upstream", licence="FTL OR GPL-2.0-or-later",
                  version="2.13.3", debian_version="2.13.3+dfsg-1+deb13u1",
                  upstream_name="freetype",
                  files=[{"name": "freetype_2.13.3+dfsg.orig.tar.xz", "sha256": "cd" * 32}],
                  fallback="built the upstream tarball of 2.13.3+dfsg-1+deb13u1"),
            entry("stb_image", bundled_in="libsfml", version="2.6.1+dfsg-2"),
            entry("googletest", shipped=False),
        ])
        result, out = self.run_sbom("--components", str(components), "--installed",
                                    "Bitstream-Vera", "licences/font.txt", FONT,
                                    "--file", str(self.work / "game.exe"))
        self.assertEqual(result.returncode, 0, result.stderr)
        bom = json.loads(out.read_text())
        found = {c["name"]: c for c in bom["components"]}
        self.assertEqual(sorted(found), ["fonts-dejavu", "freetype", "stb_image", "zlib"])
        zlib = found["zlib"]
        self.assertEqual(zlib["version"], "1:1.2.13.dfsg-1")
        self.assertEqual(zlib["purl"], "pkg:deb/debian/zlib@1%3A1.2.13.dfsg-1?arch=source")
        self.assertEqual(zlib["licenses"], [{"expression": "Zlib"}])
        self.assertEqual(zlib["components"][0]["hashes"],
                         [{"alg": "SHA-256", "content": "ab" * 32}])
        freetype = check_artefact.props(found["freetype"])
        self.assertEqual(freetype["origin"], "upstream")
        self.assertIn("upstream tarball", freetype["fallback"])
        # Built without Debian's changes: the upstream release, and said to be no Debian package.
        self.assertEqual(found["freetype"]["version"], "2.13.3")
        self.assertEqual(found["freetype"]["purl"], "pkg:generic/freetype@2.13.3")
        self.assertIn("not Debian's package freetype 2.13.3+dfsg-1+deb13u1",
                      found["freetype"]["pedigree"]["notes"])
        self.assertNotIn("pkg:deb", json.dumps(found["freetype"]))
        # Code bundled in another source is no package of its own.
        self.assertNotIn("purl", found["stb_image"])
        self.assertIn("bundled in the source of libsfml", found["stb_image"]["pedigree"]["notes"])
        font = found["fonts-dejavu"]
        version = subprocess.run(["dpkg-query", "-W", "-f=${source:Version}", "fonts-dejavu-extra"],
                                 capture_output=True, text=True, check=True).stdout
        self.assertEqual(font["version"], version)
        self.assertEqual(font["components"][0]["hashes"][0]["content"],
                         hashlib.sha256(Path(FONT).read_bytes()).hexdigest())
        program = bom["metadata"]["component"]["components"][0]
        self.assertEqual(program["name"], "game.exe")
        self.assertEqual(program["hashes"][0]["content"], hashlib.sha256(b"MZ game").hexdigest())
        self.assertIsNone(validate.check(out))

    def test_every_installed_file_of_a_group_carries_its_own_hash(self):
        files = sorted(str(path) for path in Path(FONT).parent.glob("*.ttf"))[:3]
        self.assertGreater(len(files), 1, "the font's folder has no second font")
        result, out = self.run_sbom("--installed", "Bitstream-Vera", "licences/font.txt", *files)
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = {inner["name"]: inner["hashes"] for component in
                  json.loads(out.read_text())["components"]
                  for inner in component["components"]}
        self.assertEqual(listed, {path: [{"alg": "SHA-256", "content": hashlib.sha256(
            Path(path).read_bytes()).hexdigest()}] for path in files})

    def test_header_only_library_lists_the_headers_the_build_included(self):
        # glm, which the game builds with; its other headers and other folders stay out.
        build = self.work / "build"
        (build / "sub").mkdir(parents=True)
        (build / "sub" / "main.cpp.o.d").write_text(
            "main.cpp.o: /src/main.cpp \\\n /usr/include/glm/detail/../glm.hpp \\\n"
            " /usr/include/stdio.h /usr/include/glm/vec3.hpp\n")
        result, out = self.run_sbom("--headers", "MIT", "-", "/usr/include/glm", str(build))
        self.assertEqual(result.returncode, 0, result.stderr)
        (glm,) = json.loads(out.read_text())["components"]
        self.assertEqual(glm["name"], "glm")
        self.assertEqual([f["name"] for f in glm["components"]],
                         ["/usr/include/glm/glm.hpp", "/usr/include/glm/vec3.hpp"])
        empty = self.work / "empty"
        empty.mkdir()
        result, _ = self.run_sbom("--headers", "MIT", "-", "/usr/include/glm", str(empty))
        self.assertEqual(result.returncode, 1)
        self.assertIn("no dependency file", result.stderr)

    def test_bad_input_gets_one_line_and_no_document(self):
        good = json.dumps([entry("zlib")])
        unversioned = {k: v for k, v in entry("zlib").items() if k != "version"}
        cases = [
            ("missing", None, {}),
            ("garbage", "\x00\x01 not json", {}),
            ("empty", "", {}),
            ("truncated", good[: len(good) // 2], {}),
            ("not a list", json.dumps(entry("zlib")), {}),
            ("no version", json.dumps([unversioned]), {}),
            ("short hash", json.dumps([entry("zlib", files=[{"name": "z", "sha256": "ab"}])]), {}),
            ("no files", json.dumps([entry("zlib", files=[])]), {}),
            ("upstream, not saying whose tarball",
             json.dumps([entry("zlib", origin="upstream", version="1.2.13")]), {}),
            ("twice", json.dumps([entry("zlib"), entry("zlib")]), {}),
            ("no time", good, {"SOURCE_DATE_EPOCH": None}),
        ]
        for name, text, env_changes in cases:
            with self.subTest(name):
                path = self.work / f"{name}.json"
                if text is not None:
                    path.write_text(text)
                env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
                for key, value in env_changes.items():
                    env.pop(key, None)
                result, out = self.run_sbom("--components", str(path), env=env,
                                            output=f"{name}.out")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("sbom.py: "), result.stderr)
                self.assertFalse(out.exists())


class ValidatorTest(SbomTestCase):
    """validate.py on the generator's own document, with one fault at a time."""

    def document(self):
        components = self.write_components([entry("zlib"), entry("freetype")])
        result, out = self.run_sbom("--components", str(components),
                                    "--file", str(self.work / "game.exe"))
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(out.read_text())

    @staticmethod
    def with_licence(document, expression, where=0):
        document["components"][where]["licenses"] = [{"expression": expression}]

    def test_sound_documents_pass(self):
        cases = {
            "as generated": lambda d: None,
            "a deprecated id, or later": lambda d: self.with_licence(d, "GPL-2.0+"),
            "an exception": lambda d: self.with_licence(
                d, "GPL-2.0-or-later WITH Classpath-exception-2.0"),
            "precedence and parentheses": lambda d: self.with_licence(
                d, "(MIT OR Zlib) AND FTL OR LicenseRef-own"),
            "a reference to another document": lambda d: self.with_licence(
                d, "DocumentRef-spdx-tool-1.2:LicenseRef-MIT-Style-2"),
            "a licence by id": lambda d: d["components"][0].update(
                licenses=[{"license": {"id": "BSD-3-Clause"}}]),
            "a leap second": lambda d: d["metadata"].update(timestamp="2016-12-31T23:59:60Z"),
            "a time zone": lambda d: d["metadata"].update(timestamp="2027-01-01T05:45:00+05:45"),
        }
        for name, change in cases.items():
            with self.subTest(name):
                document = self.document()
                change(document)
                self.assertEqual(validate.problems(document), [])

    def test_each_fault_is_found(self):
        def nested(document):
            inner = document["components"][0]["components"][0]
            inner["licenses"] = [{"expression": "Zlib OR Nonesuch"}]

        cases = {
            "a property the schema lacks": (
                lambda d: d.update(generator="sbom.py"), "'generator' was unexpected"),
            "a property the schema lacks, inside": (
                lambda d: d["components"][1].update(licence="Zlib"), "'licence' was unexpected"),
            "another format": (lambda d: d.update(bomFormat="SPDX"), "/bomFormat"),
            "an id not on the list": (
                lambda d: d["components"][0].update(licenses=[{"license": {"id": "Zlibb"}}]),
                "/components/0/licenses/0/license/id 'Zlibb'"),
            "no such day": (lambda d: d["metadata"].update(timestamp="2026-02-29T00:00:00Z"),
                            "is not a 'date-time'"),
            "no time zone": (lambda d: d["metadata"].update(timestamp="2026-12-17T15:46:03"),
                             "is not a 'date-time'"),
            "a leap second that is none": (
                lambda d: d["metadata"].update(timestamp="2016-12-31T22:59:60Z"),
                "is not a 'date-time'"),
            "a misspelt operator": (lambda d: self.with_licence(d, "Zlib ORR MIT"), "'ORR'"),
            "a lower-case id": (lambda d: self.with_licence(d, "mit"), "'mit' is not on"),
            "an id SPDX lacks": (lambda d: self.with_licence(d, "MIT OR Kestavo"), "'Kestavo'"),
            "an operator at the end": (lambda d: self.with_licence(d, "MIT AND"), "ends where"),
            "a parenthesis not closed": (lambda d: self.with_licence(d, "(MIT OR Zlib"),
                                         "ends where"),
            "a space before or later": (lambda d: self.with_licence(d, "GPL-2.0 +"), "'+'"),
            "a tab between words": (lambda d: self.with_licence(d, "MIT\tOR Zlib"), "'\t'"),
            "a licence as an exception": (
                lambda d: self.with_licence(d, "GPL-2.0-only WITH Apache-2.0"),
                "'Apache-2.0' is not on SPDX's exception list"),
            "an exception as a licence": (
                lambda d: self.with_licence(d, "Classpath-exception-2.0"), "licence list"),
            "an exception to a reference": (
                lambda d: self.with_licence(d, "LicenseRef-own WITH Classpath-exception-2.0"),
                "'WITH' after a whole expression"),
            "an empty expression": (lambda d: self.with_licence(d, ""), "ends where"),
            "a fault in a file's licence": (nested, "'Nonesuch' is not on"),
        }
        for name, (change, expected) in cases.items():
            with self.subTest(name):
                document = self.document()
                change(document)
                found = validate.problems(document)
                self.assertTrue(any(expected in problem for problem in found), found)

    def test_the_command_says_one_line_for_each_bad_document(self):
        good = self.work / "good.json"
        good.write_text(json.dumps(self.document()))
        bad = self.work / "bad.json"
        document = self.document()
        self.with_licence(document, "MIT ORR Zlib")
        document["extra"] = True
        bad.write_text(json.dumps(document))
        garbage = self.work / "garbage.json"
        garbage.write_bytes(b"\xff\x00 not json")
        command = [sys.executable, str(HERE / "validate.py")]
        cases = [
            ("a sound document", [good], 0, 0),
            ("two faults in one", [good, bad], 1, 1),
            ("not JSON, and missing", [garbage, self.work / "missing.json"], 1, 2),
            ("nothing named", [], 2, 1),
        ]
        for name, paths, status, lines in cases:
            with self.subTest(name):
                result = subprocess.run(command + [str(p) for p in paths], capture_output=True,
                                        text=True, check=False)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), lines, result.stderr)
                self.assertEqual(result.stdout, "")


class ArtefactCheckTest(SbomTestCase):
    """A small zip laid out as the Windows one, with one fault at a time."""

    def make_zip(self, fault=None):
        top = "kestavo-0.1.0-windows-x64"
        files = {
            "kestavo.exe": b"MZ game",
            "kestavo-map.exe": b"MZ map",
            "dat.raw": b"heights",
            "fon.ttf": Path(FONT).read_bytes(),
            "licences/kestavo.txt": b"MIT",
            "licences/zlib.txt": b"zlib",
            "licences/font.txt": b"font",
        }
        stage = self.work / "stage"
        for name, data in files.items():
            (stage / name).parent.mkdir(parents=True, exist_ok=True)
            (stage / name).write_bytes(data)
        components = self.write_components([entry("zlib")])
        args = ["--components", str(components), "--installed", "Bitstream-Vera",
                "licences/font.txt", FONT, "--file", str(stage / "kestavo.exe"),
                "--file", str(stage / "kestavo-map.exe"), "--made", str(stage / "dat.raw")]
        result, bom = self.run_sbom(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        files[f"{top}.cdx.json"] = bom.read_bytes()
        if fault == "extra licence":
            files["licences/glew.txt"] = b"glew"
        elif fault == "missing licence":
            del files["licences/zlib.txt"]
        elif fault == "changed program":
            files["kestavo.exe"] = b"MZ another game"
        elif fault == "invalid document":
            document = json.loads(files[f"{top}.cdx.json"])
            document["components"][0]["licenses"] = [{"expression": "Zlib ORR MIT"}]
            files[f"{top}.cdx.json"] = json.dumps(document).encode()
        elif fault == "no version":
            document = json.loads(files[f"{top}.cdx.json"])
            del document["components"][0]["version"]
            files[f"{top}.cdx.json"] = json.dumps(document).encode()
        path = self.work / f"{top}.zip"
        with zipfile.ZipFile(path, "w") as archive:
            for name, data in sorted(files.items()):
                archive.writestr(f"{top}/{name}", data)
        return path

    def test_a_sound_zip_passes(self):
        self.assertEqual(check_artefact.check(self.make_zip()), [])

    def test_each_fault_is_found(self):
        cases = {
            "extra licence": "licences/glew.txt belongs to nothing",
            "missing licence": "names licences/zlib.txt, which is not there",
            "changed program": "kestavo.exe (SHA-256",
            "invalid document": "no SPDX licence expression",
            "no version": "zlib has no version",
        }
        for fault, expected in cases.items():
            with self.subTest(fault):
                problems = check_artefact.check(self.make_zip(fault))
                self.assertTrue(any(expected in problem for problem in problems), problems)


if __name__ == "__main__":
    unittest.main()
