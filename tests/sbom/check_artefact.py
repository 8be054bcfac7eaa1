#!/usr/bin/env python3
"""Checks the bill of materials inside a Kestavo .deb or Windows zip.

- it is valid CycloneDX 1.6 with SPDX licence expressions (validate.py, against the schema
  and SPDX's lists in third_party/);
- every component names a version, a licence and at least one SHA-256;
- every program, the landscape and the font that the artefact ships are listed with the
  SHA-256 of the bytes it ships;
- the licence files it names are the ones the artefact carries: in the zip, exactly the files
  under licences/;
- in a .deb, the artefact it describes is that package: name, version and architecture.
One line on standard error for each finding; exit status 1 when there is one.
usage: check_artefact.py ARTEFACT
"""

import hashlib
import io
import json
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path, PurePosixPath

sys.path.insert(0, str(Path(__file__).resolve().parent))
import validate  # noqa: E402  (beside this file)

PROPERTY = "kestavo:"


def deb_files(path):
    tar_bytes = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(path)], capture_output=True,
                               check=True).stdout
    files = {}
    with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as archive:
        for member in archive.getmembers():
            if member.isfile():
                files["/" + member.name.lstrip("./")] = archive.extractfile(member).read()
    return files, "/usr/share/doc/kestavo/kestavo.cdx.json"


def zip_files(path):
    with zipfile.ZipFile(path) as archive:
        files = {}
        for info in archive.infolist():
            if not info.is_dir():
                # Paths inside the one top folder, as the SBOM names them.
                inner = PurePosixPath(*PurePosixPath(info.filename).parts[1:])
                files[str(inner)] = archive.read(info)
    boms = [name for name in files if name.endswith(".cdx.json") and "/" not in name]
    return files, boms[0] if len(boms) == 1 else None


def props(component):
    return {item["name"][len(PROPERTY):]: item["value"]
            for item in component.get("properties", []) if item["name"].startswith(PROPERTY)}


def sha256s(component):
    found = [h["content"] for h in component.get("hashes", []) if h["alg"] == "SHA-256"]
    for inner in component.get("components", []):
        found.extend(sha256s(inner))
    return found


def check(path):
    path = Path(path)
    problems = []
    if path.suffix == ".deb":
        files, bom_name = deb_files(path)
        shipped = {"/usr/lib/games/kestavo/kestavo": "kestavo",
                   "/usr/games/kestavo-map": "kestavo-map"}
    elif path.suffix == ".zip":
        files, bom_name = zip_files(path)
        shipped = {"kestavo.exe": "kestavo.exe", "kestavo-map.exe": "kestavo-map.exe",
                   "dat.raw": "dat.raw"}
    else:
        return [f"{path}: neither a .deb nor a .zip"]
    if bom_name is None or bom_name not in files:
        return [f"{path}: no bill of materials inside"]
    bom = json.loads(files[bom_name])
    problems.extend(f"{path}: {problem}" for problem in validate.problems(bom))
    product = bom["metadata"]["component"]
    components = [product] + bom.get("components", [])
    for component in components:
        name = component.get("name", "?")
        if not component.get("version"):
            problems.append(f"{path}: {name} has no version")
        if not component.get("licenses"):
            problems.append(f"{path}: {name} has no licence")
        if component is not product and not sha256s(component):
            problems.append(f"{path}: {name} has no SHA-256")

    # Every file of the artefact that the list describes, with the bytes shipped.
    listed = {}
    for component in components:
        for inner in [component] + component.get("components", []):
            if inner.get("type") == "file":
                for digest in sha256s(inner):
                    listed.setdefault(PurePosixPath(inner["name"]).name, set()).add(digest)
    for inside, name in shipped.items():
        if inside not in files:
            problems.append(f"{path}: {inside} is not in the artefact")
            continue
        digest = hashlib.sha256(files[inside]).hexdigest()
        if digest not in listed.get(name, set()):
            problems.append(f"{path}: {inside} (SHA-256 {digest}) is not listed")
    if path.suffix == ".zip" and "fon.ttf" in files:
        digest = hashlib.sha256(files["fon.ttf"]).hexdigest()
        if not any(digest in digests for digests in listed.values()):
            problems.append(f"{path}: fon.ttf (SHA-256 {digest}) is not listed")

    if path.suffix == ".deb":
        # The package it names is this one, of the architecture it was built for.
        fields = subprocess.run(["dpkg-deb", "-f", str(path), "Package", "Version",
                                 "Architecture"], capture_output=True, text=True, check=True)
        control = dict(line.split(": ", 1) for line in fields.stdout.splitlines())
        expected = f"{control['Package']}_{control['Version']}_{control['Architecture']}.deb"
        artefact = props(bom["metadata"]).get("artefact")
        if artefact != expected:
            problems.append(f"{path}: the bill of materials describes {artefact}, not {expected}")

    named = {props(component).get("licence-file") for component in components} - {None}
    if path.suffix == ".zip":
        carried = {name for name in files if name.startswith("licences/")}
        for extra in sorted(carried - named):
            problems.append(f"{path}: {extra} belongs to nothing the bill of materials lists")
        for missing in sorted(named - carried):
            problems.append(f"{path}: the bill of materials names {missing}, which is not there")
    else:
        for missing in sorted(name for name in named if name not in files):
            problems.append(f"{path}: the bill of materials names {missing}, which is not there")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        problems = check(sys.argv[1])
    except (OSError, subprocess.CalledProcessError, zipfile.BadZipFile, tarfile.TarError,
            json.JSONDecodeError, KeyError) as error:
        problems = [f"{sys.argv[1]}: cannot check: {error}"]
    for problem in problems:
        print(f"check_artefact.py: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
