#!/usr/bin/env bash
# Makes kestavo-VERSION-windows-x64.zip in build-windows/ and prints its path: one folder with
# kestavo.exe (static, no console window), its font and landscape beside it (the game looks
# beside itself first), the map tool kestavo-map.exe, and the licences of everything bundled.
# The landscape is made here by the map tool, byte for byte the one a Linux install makes.
# See docs/windows.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=$("$root/scripts/windows-build.sh" kestavo kestavo-map game_data | tail -n 1)
deps=$(sed -n 's/^KESTAVO_WINDOWS_DEPS:[A-Z]*=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^set(KESTAVO_VERSION "\(.*\)")$/\1/p' "$root/packaging/Packaging.cmake")
name="kestavo-$version-windows-x64"
stage="$build/zip/$name"
rm -rf "$build/zip"
mkdir -p "$stage/licences"

# The default landscape, from the build machine's map tool: the generator gives the same bytes
# on every machine, and a player then needs no first-start wait.
"$root/scripts/build.sh" kestavo-map >&2
"$root/build/tools/kestavo-map" generate -o "$stage/dat.raw" >&2

cp "$build/src/kestavo.exe" "$build/tools/kestavo-map.exe" "$stage/"
cp "$build/data/fon.ttf" "$stage/fon.ttf"
font_source=$(cat "$build/font-source.txt")
font_package=$(dpkg-query -S "$font_source" | head -n 1 | cut -d: -f1)
cp "/usr/share/doc/$font_package/copyright" "$stage/licences/font-$font_package.txt"
cp "$root/LICENSE" "$stage/licences/kestavo.txt"
for library in sfml freetype bullet glew glm zlib libpng; do
    cp "$deps/licences/$library.txt" "$stage/licences/"
done
# The C and C++ runtime linked into both programs: GCC's runtime library exception, and
# mingw-w64's own licences (winpthreads among them).
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licences/mingw-w64.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/gcc-runtime.txt"
cat >"$stage/README.txt" <<TEXT
Kestavo $version for 64-bit Windows

Double-click kestavo.exe to play: push the ball over the landscape until it reaches a speed of
850. W, A, S, D push it along the view, left Shift twice as hard; the right mouse button held
and the mouse turn the view; R puts the ball back at its start. fon.ttf and dat.raw beside the
game are its font and its landscape.

kestavo-map.exe makes other landscapes (in a command prompt: kestavo-map --help):
  kestavo-map generate -o dat.raw --seed 7   a new landscape; put it beside kestavo.exe
  kestavo-map preview dat.raw -o dat.png     a picture of it
  kestavo-map inspect dat.raw                its size and heights
Importing elevation data needs GDAL, which this build does not include; use the Linux build.

The licences of the game and of everything built into it are in licences\\.
TEXT
sed -i 's/$/\r/' "$stage/README.txt"
zip_path="$build/$name.zip"
rm -f "$zip_path"
(cd "$build/zip" && zip -q -r -9 -X "$zip_path" "$name")
echo "$zip_path"
