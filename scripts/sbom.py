#!/usr/bin/env python3
"""Writes the bill of materials that the .deb and the Windows zip carry (CycloneDX 1.6 JSON).

It names Kestavo itself and every source that is built into or shipped beside it, each with
its Debian source package, version, SHA-256 and SPDX licence expression (a library built from
its upstream tarball without Debian's changes: its upstream release as pkg:generic, with a
pedigree saying it is not Debian's package):
  --components FILE    the Windows dependency prefix's components.json (entries shipped there)
  --installed LICENCE LICENCE_FILE FILE...
                       files of installed Debian packages that are linked in or shipped (the
                       mingw-w64 runtime, the font, header-only libraries); dpkg names their
                       source package and version; LICENCE_FILE is where the artefact keeps
                       the licence ("-" when the artefact carries it elsewhere)
  --headers LICENCE LICENCE_FILE INCLUDE_DIR BUILD_DIR
                       a header-only library: as --installed, with the headers under
                       INCLUDE_DIR that the compiler's dependency files (*.d) in BUILD_DIR name
  --made FILE          a file that the project's own tools made (the landscape)
  --file FILE          a program of Kestavo's own in the artefact
The same inputs give the same bytes: the time is SOURCE_DATE_EPOCH's and the serial number is
derived from the content, so the document can sit inside a reproducible package.
"""

import argparse
import datetime
import hashlib
import json
import os
import subprocess
import sys
import uuid
from pathlib import Path

PROPERTY = "kestavo:"


class SbomError(Exception):
    pass


def sha256(path):
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as source:
            for block in iter(lambda: source.read(1 << 20), b""):
                digest.update(block)
    except OSError as error:
        raise SbomError(f"cannot read {path}: {error.strerror}") from error
    return digest.hexdigest()


def hashes(hex_digest):
    return [{"alg": "SHA-256", "content": hex_digest}]


def properties(pairs):
    return [{"name": PROPERTY + name, "value": value} for name, value in pairs if value is not None]


def purl_part(text):
    # Debian's epochs and tildes are kept as they are, percent-encoded as package URLs want.
    return text.replace("%", "%25").replace(":", "%3A").replace("+", "%2B").replace("/", "%2F")


def deb_purl(name, version):
    return f"pkg:deb/debian/{purl_part(name)}@{purl_part(version)}?arch=source"


def identity(entry):
    """The purl and pedigree of a components.json entry. Only a build with Debian's changes is
    Debian's package: an upstream tarball built without them is the upstream release (a
    scanner must not count Debian's fixes as in it), and code bundled in another source is
    no package of its own."""
    if entry["origin"] == "upstream":
        tarballs = ", ".join(item["name"] for item in entry["files"])
        return f"pkg:generic/{purl_part(entry.get('upstream_name', entry['name']))}@" \
            f"{purl_part(entry['version'])}", {"notes": (
                f"{entry['name']} {entry['version']} built from the upstream tarball "
                f"{tarballs}, checked against Debian's signed lists for "
                f"{entry['debian_version']}, without Debian's changes: it is not Debian's "
                f"package {entry['name']} {entry['debian_version']}, and none of Debian's "
                "patches, security fixes among them, are in it")}
    if entry.get("bundled_in"):
        return None, {"notes": f"bundled in the source of {entry['bundled_in']} "
                               f"{entry['version']} and built from there"}
    return deb_purl(entry["name"], entry["version"]), None


def source_date():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None or not epoch.isdigit():
        raise SbomError("SOURCE_DATE_EPOCH must be set to the build's time in seconds")
    moment = datetime.datetime.fromtimestamp(int(epoch), tz=datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def read_components(path):
    try:
        entries = json.loads(Path(path).read_text(encoding="utf-8"))
    except OSError as error:
        raise SbomError(f"cannot read {path}: {error.strerror}") from error
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise SbomError(f"{path} is not JSON: {error}") from error
    if not isinstance(entries, list):
        raise SbomError(f"{path}: expected a list of components")
    result = []
    for index, entry in enumerate(entries):
        where = f"{path}: entry {index + 1}"
        if not isinstance(entry, dict):
            raise SbomError(f"{where} is not an object")
        for key, kind in (("name", str), ("version", str), ("origin", str), ("files", list),
                          ("licence", str), ("licence_file", str), ("shipped", bool)):
            if not isinstance(entry.get(key), kind):
                raise SbomError(f"{where} has no {key} of type {kind.__name__}")
        if entry["origin"] not in ("debian", "upstream", "system"):
            raise SbomError(f"{where}: unknown origin '{entry['origin']}'")
        for key in ("upstream_name", "debian_version", "bundled_in"):
            if key in entry and not isinstance(entry[key], str):
                raise SbomError(f"{where} has a {key} not a string")
        if entry["origin"] == "upstream" and "debian_version" not in entry:
            raise SbomError(f"{where} ({entry['name']}) is an upstream build without the "
                            "debian_version its tarball was checked against")
        if not entry["files"]:
            raise SbomError(f"{where} ({entry['name']}) names no files")
        for item in entry["files"]:
            digest = item.get("sha256") if isinstance(item, dict) else None
            if (not isinstance(digest, str) or len(digest) != 64
                    or any(c not in "0123456789abcdef" for c in digest)
                    or not isinstance(item.get("name"), str)):
                raise SbomError(f"{where} ({entry['name']}): a file without name or SHA-256")
        if not entry["shipped"]:
            continue
        files = [{
            "type": "file",
            "name": item["name"],
            "hashes": hashes(item["sha256"]),
            "properties": properties([("role", "source"), ("package", item.get("package"))]),
        } for item in entry["files"]]
        purl, pedigree = identity(entry)
        component = {
            "type": "library",
            "name": entry["name"],
            "version": entry["version"],
            "purl": purl,
            "pedigree": pedigree,
            "licenses": [{"expression": entry["licence"]}],
            "properties": properties([
                ("origin", entry["origin"]),
                ("fallback", entry.get("fallback")),
                ("licence-file", entry["licence_file"]),
            ]),
            "components": files,
        }
        result.append({key: value for key, value in component.items() if value is not None})
    return result


def dpkg_owners(paths):
    """For each path: the binary package that installed it, its version, its source package
    and that source's version. One dpkg-query for all the paths: each call reads dpkg's whole
    file list."""
    # Merged /usr: dpkg may know a file under /lib or under /usr/lib, or by its link's name.
    names = {}
    for path in paths:
        real = os.path.realpath(path)
        for candidate in (real, os.path.normpath(path), real.removeprefix("/usr")):
            names.setdefault(candidate, path)
    found = subprocess.run(["dpkg-query", "-S", *sorted(names)], capture_output=True, text=True,
                           check=False)
    package_of = {}
    for line in found.stdout.splitlines():
        package, _, name = line.partition(": ")
        if name in names and "," not in package:
            package_of.setdefault(names[name], package.split(":")[0])
    missing = [path for path in paths if path not in package_of]
    if missing:
        raise SbomError(f"no installed Debian package holds {missing[0]}")
    details = {}
    for package in sorted(set(package_of.values())):
        shown = subprocess.run(
            ["dpkg-query", "-W", "-f=${source:Package}\n${source:Version}\n${Version}", package],
            capture_output=True, text=True, check=False)
        if shown.returncode != 0:
            raise SbomError(f"dpkg-query cannot show {package}")
        source, source_version, version = shown.stdout.split("\n")
        details[package] = (package, version, source, source_version)
    return {path: details[package_of[path]] for path in paths}


def read_installed(groups):
    by_source = {}
    for group in groups:
        if len(group) < 3:
            raise SbomError("--installed takes LICENCE LICENCE_FILE FILE...")
        licence, licence_file, *files = group
        owners = dpkg_owners(files)
        for path in files:
            package, version, source, source_version = owners[path]
            component = by_source.setdefault(source, {
                "type": "library",
                "name": source,
                "version": source_version,
                "purl": deb_purl(source, source_version),
                "licenses": [{"expression": licence}],
                "properties": properties([
                    ("origin", "system"),
                    ("licence-file", None if licence_file == "-" else licence_file),
                ]),
                "components": [],
            })
            component["components"].append({
                "type": "file",
                "name": os.path.normpath(path),
                "hashes": hashes(sha256(path)),
                "properties": properties([("role", "installed"),
                                          ("package", f"{package} {version}")]),
            })
    for component in by_source.values():
        component["components"].sort(key=lambda item: item["name"])
    return [by_source[name] for name in sorted(by_source)]


def included_headers(include_dir, build_dir):
    """The headers under include_dir that the build's dependency files name."""
    prefix = os.path.normpath(include_dir) + os.sep
    found = set()
    for depfile in sorted(Path(build_dir).rglob("*.d")):
        if not depfile.is_file():
            continue
        text = depfile.read_text(encoding="utf-8", errors="replace").replace("\\\n", " ")
        for word in text.split():
            path = os.path.normpath(word)
            if path.startswith(prefix) and os.path.isfile(path):
                found.add(path)
    if not found:
        raise SbomError(f"no dependency file in {build_dir} names a header under {include_dir}")
    return sorted(found)


def own_file(path, description, version, licence):
    return {
        "type": "file",
        "name": Path(path).name,
        "version": version,
        "description": description,
        "hashes": hashes(sha256(path)),
        "licenses": [{"expression": licence}],
    }


def build(args):
    timestamp = source_date()
    components = []
    for path in args.components or []:
        components.extend(read_components(path))
    groups = list(args.installed or [])
    for licence, licence_file, include_dir, build_dir in args.headers or []:
        groups.append([licence, licence_file, *included_headers(include_dir, build_dir)])
    components.extend(read_installed(groups))
    for path in args.made or []:
        components.append(own_file(path, f"made by {args.name}'s own tools from this source",
                                   args.version, args.licence))
    names = [component["name"] for component in components]
    duplicates = sorted({name for name in names if names.count(name) > 1})
    if duplicates:
        raise SbomError(f"named twice: {', '.join(duplicates)}")
    product = {
        "type": "application",
        "bom-ref": f"{args.name}@{args.version}",
        "name": args.name,
        "version": args.version,
        "licenses": [{"expression": args.licence}],
        "purl": f"pkg:generic/{args.name}@{args.version}",
        "properties": properties([("licence-file", args.licence_file)]),
        "components": [own_file(path, f"a program of {args.name}", args.version, args.licence)
                       for path in sorted(args.file or [], key=lambda p: Path(p).name)],
    }
    for component in components:
        component["bom-ref"] = f"{component['name']}@{component['version']}"
    document = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "version": 1,
        "metadata": {
            "timestamp": timestamp,
            "tools": {"components": [{"type": "application", "name": "scripts/sbom.py",
                                      "version": args.version}]},
            "component": product,
            "properties": properties([("artefact", args.artefact)]),
        },
        "components": components,
        "dependencies": [
            {"ref": product["bom-ref"],
             "dependsOn": [component["bom-ref"] for component in components]},
        ] + [{"ref": component["bom-ref"], "dependsOn": []} for component in components],
    }
    # The serial number names this content: the same inputs, the same number.
    content = json.dumps(document, sort_keys=True, separators=(",", ":")).encode()
    serial = uuid.UUID(bytes=hashlib.sha256(content).digest()[:16], version=5)
    return {"bomFormat": "CycloneDX", "specVersion": "1.6", "serialNumber": serial.urn,
            **{key: value for key, value in document.items()
               if key not in ("bomFormat", "specVersion")}}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--name", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--licence", required=True, help="SPDX licence expression of the product")
    parser.add_argument("--licence-file", help="where the artefact keeps the product's licence")
    parser.add_argument("--artefact", help="the file name of the artefact described")
    parser.add_argument("--components", action="append", metavar="FILE")
    parser.add_argument("--installed", action="append", nargs="+",
                        metavar="LICENCE LICENCE_FILE FILE")
    parser.add_argument("--headers", action="append", nargs=4,
                        metavar=("LICENCE", "LICENCE_FILE", "INCLUDE_DIR", "BUILD_DIR"))
    parser.add_argument("--made", action="append", metavar="FILE")
    parser.add_argument("--file", action="append", metavar="FILE")
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()
    try:
        document = build(args)
    except SbomError as error:
        print(f"sbom.py: {error}", file=sys.stderr)
        return 1
    text = json.dumps(document, indent=2, ensure_ascii=False) + "\n"
    Path(args.output).write_text(text, encoding="utf-8")
    # Whatever the umask: the document is packaged with the mode it has here.
    os.chmod(args.output, 0o644)
    return 0


if __name__ == "__main__":
    sys.exit(main())
