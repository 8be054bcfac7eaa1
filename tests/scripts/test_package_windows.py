"""What scripts/package-windows.sh takes from the dependency prefix's components.json, run as
it is, in a copy of the tree whose build steps are stand-ins: the first step after the checks
(scripts/build.sh) says it was reached and stops the run."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REACHED = 3


def entry(name, fallback=None, licence_file=None):
    return {"name": name, "version": "1.0", "origin": "debian", "fallback": fallback,
            "files": [{"name": f"{name}_1.0.dsc", "sha256": "ab" * 32}], "licence": "Zlib",
            "licence_file": licence_file or f"licences/{name}.txt", "shipped": True}


class PackageWindowsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        scripts = os.path.join(self.folder, "scripts")
        os.makedirs(scripts)
        shutil.copy(os.path.join(ROOT, "scripts", "package-windows.sh"), scripts)
        build = os.path.join(self.folder, "build-windows")
        self.deps = os.path.join(self.folder, "deps")
        os.makedirs(build)
        os.makedirs(self.deps)
        self.reached = os.path.join(self.folder, "reached")
        stubs = {"source-date-epoch.sh": "echo 1700000000",
                 "windows-build.sh": f"echo '{build}'",
                 "build.sh": f"touch '{self.reached}'; exit {REACHED}"}
        for name, body in stubs.items():
            path = os.path.join(scripts, name)
            with open(path, "w", encoding="utf-8") as stream:
                stream.write(f"#!/bin/sh\n{body}\n")
            os.chmod(path, 0o755)
        with open(os.path.join(build, "CMakeCache.txt"), "w", encoding="utf-8") as stream:
            stream.write(f"KESTAVO_WINDOWS_DEPS:PATH={self.deps}\n")
        with open(os.path.join(build, "version.txt"), "w", encoding="utf-8") as stream:
            stream.write("0.1.0\n")

    def package(self, components, fallback=None):
        with open(os.path.join(self.deps, "components.json"), "w", encoding="utf-8") as stream:
            json.dump(components, stream)
        if os.path.exists(self.reached):
            os.remove(self.reached)
        environment = {key: value for key, value in os.environ.items()
                       if key != "KESTAVO_WINDOWS_DEPS_FALLBACK"}
        if fallback is not None:
            environment["KESTAVO_WINDOWS_DEPS_FALLBACK"] = fallback
        result = subprocess.run(["bash", os.path.join(self.folder, "scripts",
                                                      "package-windows.sh")],
                                env=environment, capture_output=True, text=True, check=False)
        return result, os.path.exists(self.reached)

    def test_a_fallback_prefix_is_packaged_only_when_asked_for(self):
        older = [entry("zlib", fallback="built the older 1:1.2.13.dfsg-1"), entry("glew")]
        for value in (None, "", "0", "yes", "true", " 1"):
            with self.subTest(value=value):
                result, reached = self.package(older, value)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertFalse(reached)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                self.assertIn("built with the fallback (zlib 1.0)", result.stderr)
                self.assertIn("KESTAVO_WINDOWS_DEPS_FALLBACK=1", result.stderr)
        result, reached = self.package(older, "1")
        self.assertEqual((result.returncode, reached), (REACHED, True), result.stderr)
        result, reached = self.package([entry("zlib"), entry("glew")])
        self.assertEqual((result.returncode, reached), (REACHED, True), result.stderr)

    def test_only_a_file_directly_in_licences_is_taken(self):
        cases = ["licences/../../x", "licences/a/../../../x", "licences/a/b", "licences/",
                 "licences/..", "licences/.hidden", "/etc/passwd", "other/zlib.txt",
                 "licences/zlib.txt\n../../x"]
        for licence_file in cases:
            with self.subTest(licence_file):
                result, reached = self.package([entry("zlib", licence_file=licence_file)])
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertFalse(reached)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
        result, reached = self.package([entry("zlib", licence_file="licences/zlib-1.2+x.txt")])
        self.assertEqual((result.returncode, reached), (REACHED, True), result.stderr)


if __name__ == "__main__":
    unittest.main()
