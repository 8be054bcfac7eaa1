#!/usr/bin/env bash
# Makes kestavo-VERSION-windows-x64.zip in build-windows/ and prints its path: one folder with
# kestavo.exe (static, no console window), its font and landscape beside it (the game looks
# beside itself first), the map tool kestavo-map.exe (both stripped), a README, the licences of
# everything bundled and its bill of materials (kestavo-VERSION-windows-x64.cdx.json, CycloneDX).
# The landscape is made here by the map tool, byte for byte the one a Linux install makes.
# See docs/windows.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The same commit gives the same bytes (docs/reproducible.md): the commit's time on every file,
# fixed modes, and the zip's times (DOS times, in local time) written in UTC.
umask 022
SOURCE_DATE_EPOCH=$("$root/scripts/source-date-epoch.sh")
export SOURCE_DATE_EPOCH
export TZ=UTC
build=$("$root/scripts/windows-build.sh" kestavo kestavo-map game_data | tail -n 1)
deps=$(sed -n 's/^KESTAVO_WINDOWS_DEPS:[A-Z]*=//p' "$build/CMakeCache.txt")
# What the dependency build made, with the version and SHA-256 of every source it used.
components="$deps/components.json"
if [ ! -f "$components" ]; then
    echo "package-windows.sh: no $components: the dependency build did not list the sources it" \
        "used (scripts/windows-deps.sh writes it), so the zip cannot carry its bill of materials" >&2
    exit 1
fi
# What components.json says, checked before anything is made: the licence files it names
# (each a file directly in the prefix's licences/), and the libraries built with the fallback
# (an older version or an upstream tarball), which a zip takes only when its maker asks for
# them, as the dependency build itself does.
facts=$(python3 -c '
import json, sys
for entry in json.load(open(sys.argv[1], encoding="utf-8")):
    if entry["shipped"]:
        print("licence", entry["licence_file"])
    if entry.get("fallback"):
        print("fallback", entry["name"], entry["version"])' "$components")
licences=()
fallbacks=()
while IFS= read -r fact; do
    case "$fact" in
    "licence "*) licences+=("${fact#licence }") ;;
    "fallback "*) fallbacks+=("${fact#fallback }") ;;
    "") ;;
    *)
        echo "package-windows.sh: $components has a name over more than one line" >&2
        exit 1
        ;;
    esac
done <<<"$facts"
for licence in "${licences[@]}"; do
    if ! [[ "$licence" =~ ^licences/[A-Za-z0-9][A-Za-z0-9._+~-]*$ ]]; then
        echo "package-windows.sh: $components names the licence file '$licence', not a file in licences/" >&2
        exit 1
    fi
done
if [ "${#fallbacks[@]}" -gt 0 ] && [ "${KESTAVO_WINDOWS_DEPS_FALLBACK:-}" != 1 ]; then
    list=$(printf '%s, ' "${fallbacks[@]}")
    echo "package-windows.sh: $deps holds libraries built with the fallback (${list%, }); set" \
        "KESTAVO_WINDOWS_DEPS_FALLBACK=1 to make a zip of them" >&2
    exit 1
fi
version=$(cat "$build/version.txt")
name="kestavo-$version-windows-x64"
stage="$build/zip/$name"
rm -rf "$build/zip"
mkdir -p "$stage/licences"

# The default landscape, from the build machine's map tool: the generator gives the same bytes
# on every machine, and a player then needs no first-start wait.
"$root/scripts/build.sh" kestavo-map >&2
"$root/build/tools/kestavo-map" generate -o "$stage/dat.raw" >&2

# Without symbols and the runtime's debug information, nearly half their size: a crash address
# is looked up in the same build of this commit, which gives the same programs with them.
# strip writes SOURCE_DATE_EPOCH, not the time, into the PE header.
for program in src/kestavo.exe tools/kestavo-map.exe; do
    x86_64-w64-mingw32-strip --strip-all -o "$stage/${program##*/}" "$build/$program"
done
cp "$build/data/fon.ttf" "$stage/fon.ttf"
font_source=$(cat "$build/font-source.txt")
font_package=$(dpkg-query -S "$font_source" | head -n 1 | cut -d: -f1)
cp "/usr/share/doc/$font_package/copyright" "$stage/licences/font-$font_package.txt"
cp "$root/LICENSE" "$stage/licences/kestavo.txt"
# The licence of every component shipped, as components.json names it (checked above).
for licence in "${licences[@]}"; do
    cp "$deps/$licence" "$stage/$licence"
done
# The C and C++ runtime linked into both programs: GCC's runtime library exception, and
# mingw-w64's own licences (winpthreads among them).
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licences/mingw-w64.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/gcc-runtime.txt"
runtime() { x86_64-w64-mingw32-g++-posix -print-file-name="$1"; }
# The bill of materials (docs/reproducible.md): the game, the landscape, the font, every
# component of the prefix that is shipped, and the runtime that -static links in.
python3 "$root/scripts/sbom.py" --name kestavo --version "$version" --licence MIT \
    --licence-file licences/kestavo.txt --artefact "$name.zip" \
    --file "$stage/kestavo.exe" --file "$stage/kestavo-map.exe" --made "$stage/dat.raw" \
    --components "$components" \
    --installed Bitstream-Vera "licences/font-$font_package.txt" "$font_source" \
    --installed "GPL-3.0-or-later WITH GCC-exception-3.1" licences/gcc-runtime.txt \
    "$(runtime libstdc++.a)" "$(runtime libgcc.a)" "$(runtime libgcc_eh.a)" \
    --installed "ZPL-2.1 AND MIT AND BSD-3-Clause" licences/mingw-w64.txt \
    "$(runtime crt2.o)" "$(runtime libmingw32.a)" "$(runtime libmingwex.a)" \
    "$(runtime libmsvcrt.a)" "$(runtime libwinpthread.a)" \
    -o "$stage/$name.cdx.json"
# The README's command lines are run by the Windows stage of the tests (test_windows_names).
sed "s/@VERSION@/$version/" "$root/packaging/windows/README.txt.in" >"$stage/README.txt"
sed -i 's/$/\r/' "$stage/README.txt"
zip_path="$build/$name.zip"
rm -f "$zip_path"
# Fixed modes and times, entries in one order, and no extra fields (owners, other times).
find "$build/zip" -type d -exec chmod 755 {} +
find "$build/zip" -type f -exec chmod 644 {} +
chmod 755 "$stage"/*.exe
find "$build/zip" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$build/zip" && find "$name" -print | LC_ALL=C sort | zip -q -9 -X -@ "$zip_path")
echo "$zip_path"
