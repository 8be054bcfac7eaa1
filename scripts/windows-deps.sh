#!/usr/bin/env bash
# Cross-builds the Windows build's libraries as static libraries from Debian's own source
# packages: SFML (system, window, graphics), FreeType, Bullet, GLEW, zlib and libpng (the map
# tool's previews), and GoogleTest (the Windows test programs). Sources come only through
# `apt-get source`, from a deb-src entry for the archive apt already uses, with a private
# sources list and lists folder; the system's apt setup is left untouched.
# Prints the prefix on standard output (its last line); progress goes to standard error.
# Usage: scripts/windows-deps.sh
# The prefix is ${XDG_CACHE_HOME:-~/.cache}/kestavo/windows-deps/<key>, the key made of the
# source versions, the compiler's version and the recipe's revision below (raise it when a
# library's build changes), so a warm run builds nothing and needs no network. Each library is
# marked done in the prefix once installed, so a failed or interrupted run resumes where it
# stopped. KESTAVO_WINDOWS_DEPS_REFRESH=1 fetches the source lists again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/kestavo/windows-deps"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
host=x86_64-w64-mingw32
# Source package names as the archive serves them.
sources=(zlib libpng1.6 freetype glew glm bullet libsfml googletest)
recipe=1

say() { echo "windows-deps: $*" >&2; }

for tool in "$host-g++-posix" cmake apt-get dpkg-source; do
    if ! command -v "$tool" >/dev/null; then
        say "$tool is missing; run scripts/install-deps.sh windows"
        exit 1
    fi
done

# The archive and suites of apt's own deb entries, as deb-src lines (deb822 .sources files and
# one-line .list files both).
deb_src_lines() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v RS= '
            /(^|\n)Types:([^\n]*[ \t])?deb([ \t\n]|$)/ {
                uris = ""; suites = ""; comps = ""; key = ""
                n = split($0, lines, "\n")
                for (i = 1; i <= n; i++) {
                    line = lines[i]
                    if (line ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", line); uris = line }
                    if (line ~ /^Suites:/) { sub(/^Suites:[ \t]*/, "", line); suites = line }
                    if (line ~ /^Components:/) { sub(/^Components:[ \t]*/, "", line); comps = line }
                    if (line ~ /^Signed-By:/) { sub(/^Signed-By:[ \t]*/, "", line); key = line }
                }
                split(uris, u, /[ \t]+/); split(suites, s, /[ \t]+/)
                for (a in u) for (b in s) {
                    opt = key == "" ? "" : "[signed-by=" key "] "
                    print "deb-src " opt u[a] " " s[b] " " comps
                }
            }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$file"
    done
}

apt_dir="$cache/apt"
apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::Lists=$apt_dir/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
    -o Debug::NoLocking=1
)
# As root, apt hands downloads to its _apt user, which cannot write into a private folder.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)

if [ ! -f "$apt_dir/lists/.complete" ] || [ "${KESTAVO_WINDOWS_DEPS_REFRESH:-0}" = 1 ]; then
    mkdir -p "$apt_dir/lists/partial"
    deb_src_lines | sort -u >"$apt_dir/sources.list"
    if [ ! -s "$apt_dir/sources.list" ]; then
        say "no deb entry found in /etc/apt; cannot name the archive for the sources"
        exit 1
    fi
    say "fetching the source lists of $(wc -l <"$apt_dir/sources.list") archive suites"
    rm -f "$apt_dir/lists/.complete"
    apt-get "${apt_options[@]}" -qq update >&2
    touch "$apt_dir/lists/.complete"
fi

# Every version the lists name for a source package, newest first.
versions_of() {
    apt-cache "${apt_options[@]}" showsrc --only-source "$1" 2>/dev/null |
        sed -n 's/^Version: //p' | sort -u | python3 -c '
import sys, subprocess, functools
def cmp(a, b):
    if subprocess.call(["dpkg", "--compare-versions", a, "gt", b]) == 0:
        return -1
    return 1 if a != b else 0
print("\n".join(sorted((l.strip() for l in sys.stdin if l.strip()), key=functools.cmp_to_key(cmp))))'
}

listed=""
for name in "${sources[@]}"; do
    newest=$(versions_of "$name" | sed -n 1p)
    if [ -z "$newest" ]; then
        say "the archive lists no source package $name"
        exit 1
    fi
    listed+="$name=$newest "
done
compiler=$("$host-g++-posix" -dumpfullversion)
key=$(echo "$listed $compiler recipe $recipe" | sha256sum | cut -c1-16)
prefix="$cache/$key"
if [ -f "$prefix/done/all" ]; then
    say "reusing $prefix"
    echo "$prefix"
    exit 0
fi

work="$cache/work-$key"
rm -rf "$work"
mkdir -p "$work/src" "$prefix/done" "$prefix/include" "$prefix/lib" "$prefix/licences"
finish() {
    local status=$?
    if [ $status -eq 0 ]; then
        rm -rf "$work"
    else
        say "failed; the logs are in $work"
    fi
}
trap finish EXIT
stage="$prefix"
# More jobs than cores: on a shared, busy machine a build's share grows with its job count.
jobs="${KESTAVO_WINDOWS_DEPS_JOBS:-$(($(nproc) + 2))}"

# Fetches and unpacks one source package: the newest version the archive still serves (a mirror
# may list a security update whose files it no longer holds). Prints the unpacked folder.
fetch() {
    local name="$1" version
    while read -r version; do
        if (cd "$work/src" && apt-get "${apt_options[@]}" -qq source "$name=$version") \
            >"$work/fetch-$name.log" 2>&1; then
            echo "$name $version" >"$stage/done/$name.version"
            find "$work/src" -mindepth 1 -maxdepth 1 -type d -newer "$work/fetch-$name.stamp" |
                sed -n 1p
            return 0
        fi
        say "$name $version is listed but not served ($(grep -m1 -oE '[0-9]{3} +[A-Za-z ]+' \
            "$work/fetch-$name.log" || echo 'fetch failed')); trying the next older version"
    done < <(versions_of "$name")
    # apt keeps the files it could fetch, each checked against the signed lists. When only the
    # newest version's upstream tarball is among them, that is built, without Debian's changes.
    local newest upstream tarball
    newest=$(versions_of "$name" | sed -n 1p)
    upstream=${newest#*:}
    upstream=${upstream%-*}
    tarball=$(find "$work/src" -maxdepth 1 -name "${name}_${upstream}.orig.tar.*" | sed -n 1p)
    if [ -n "$tarball" ]; then
        say "$name: no version is served whole; building the upstream tarball of $newest," \
            "$(basename "$tarball"), without Debian's changes"
        mkdir "$work/src/$name-$upstream-upstream"
        tar xf "$tarball" -C "$work/src/$name-$upstream-upstream" --strip-components=1 || return 1
        echo "$name $upstream (upstream tarball of $newest)" >"$stage/done/$name.version"
        echo "$work/src/$name-$upstream-upstream"
        return 0
    fi
    say "no version of $name could be fetched"
    return 1
}

# The licence of an unpacked source: Debian's copyright file, or upstream's own without it.
licence() { # SOURCE NAME
    local file
    for file in debian/copyright LICENSE LICENSE.txt LICENSE.md license.md license.txt COPYING \
        copying.txt; do
        if [ -f "$1/$file" ]; then
            cp "$1/$file" "$stage/licences/$2.txt"
            return 0
        fi
    done
    say "$2: no licence file in $1"
    return 1
}

# Copies system headers into SOURCE/extlibs/headers/FOLDER when the CMakeLists.txt in
# SOURCE/DIR looks for them there and they are missing.
bundle_headers() { # SOURCE DIR FOLDER PATH...
    local source="$1" dir="$2" folder="$1/extlibs/headers/$3" path
    shift 3
    grep -q "extlibs/headers/${folder##*/}\"" "$source/$dir/CMakeLists.txt" || return 0
    [ -z "$(ls -A "$folder" 2>/dev/null)" ] || return 0
    mkdir -p "$folder"
    for path in "$@"; do
        if [ ! -e "$path" ]; then
            say "$path is missing; run scripts/install-deps.sh windows"
            exit 1
        fi
        cp -r "$path" "$folder/"
    done
}

built() { [ -f "$stage/done/$1" ]; }
mark() { touch "$stage/done/$1"; }

unpack() { # NAME -> folder
    touch "$work/fetch-$1.stamp"
    sleep 1 # the folder's time must be newer than the stamp's
    fetch "$1"
}

# -O2, as Debian builds its own packages of these libraries.
cmake_build() { # SOURCE BUILD [CMAKE OPTION...]
    local source="$1" build="$2"
    shift 2
    cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DKESTAVO_WINDOWS_DEPS="$stage" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        "$@" >"$build.log" 2>&1 || {
        tail -n 30 "$build.log" >&2
        return 1
    }
}

say "building into $prefix"

if ! built zlib; then
    src=$(unpack zlib)
    say "zlib"
    # Debian's repack has no Windows makefile; the library is its top-level C files.
    mkdir -p "$work/zlib"
    for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
        inflate inftrees trees uncompr zutil; do
        "$host-gcc-posix" -O2 -c "$src/$file.c" -o "$work/zlib/$file.o"
    done
    "$host-gcc-ar-posix" rcs "$stage/lib/libz.a" "$work"/zlib/*.o
    cp "$src/zlib.h" "$src/zconf.h" "$stage/include/"
    licence "$src" zlib
    mark zlib
fi

if ! built libpng1.6; then
    src=$(unpack libpng1.6)
    say "libpng"
    cmake_build "$src" "$work/libpng" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_LIBRARY="$stage/lib/libz.a" -DZLIB_INCLUDE_DIR="$stage/include"
    cmake --build "$work/libpng" -j"$jobs" --target install >>"$work/libpng.log" 2>&1
    licence "$src" libpng
    mark libpng1.6
fi

if ! built freetype; then
    src=$(unpack freetype)
    say "FreeType"
    cmake_build "$src" "$work/freetype" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
        -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
    cmake --build "$work/freetype" -j"$jobs" --target install >>"$work/freetype.log" 2>&1
    licence "$src" freetype
    mark freetype
fi

if ! built glew; then
    src=$(unpack glew)
    say "GLEW"
    # One source file; a static library needs GLEW_STATIC on both sides.
    "$host-gcc-posix" -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$src/include" -c "$src/src/glew.c" \
        -o "$work/glew.o"
    "$host-gcc-ar-posix" rcs "$stage/lib/libglew32s.a" "$work/glew.o"
    cp -r "$src/include/GL" "$stage/include/"
    licence "$src" glew
    mark glew
fi

if ! built glm; then
    src=$(unpack glm)
    say "glm"
    # Headers only, the same for every system.
    cp -r "$src/glm" "$stage/include/"
    licence "$src" glm
    mark glm
fi

if ! built bullet; then
    src=$(unpack bullet)
    say "Bullet"
    # Debian's patch wraps set_target_properties, which breaks CMake's FindOpenGL on Windows;
    # only the demos need OpenGL.
    cmake_build "$src" "$work/bullet" -DUSE_DOUBLE_PRECISION=OFF -DBUILD_BULLET3=OFF \
        -DBUILD_CPU_DEMOS=OFF -DBUILD_BULLET2_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
        -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DUSE_GLUT=OFF \
        -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF -DINSTALL_LIBS=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON
    # Only the libraries the game links (found by name on Windows, not by FindBullet).
    cmake --build "$work/bullet" -j"$jobs" --target LinearMath BulletCollision BulletDynamics \
        >>"$work/bullet.log" 2>&1
    find "$work/bullet" -name 'lib*.a' -exec cp {} "$stage/lib/" \;
    (cd "$src/src" && find . -name '*.h' -exec install -D -m 644 {} "$stage/include/bullet/{}" \;)
    licence "$src" bullet
    mark bullet
fi

if ! built libsfml; then
    src=$(unpack libsfml)
    say "SFML"
    # SFML builds against Khronos' Vulkan headers and stb_image, which it bundles and Debian's
    # repack leaves out (Debian's own changes point it at the system's copies). Without those
    # changes, the same headers come from the system: libvulkan-dev and libstb-dev.
    bundle_headers "$src" src/SFML/Window vulkan /usr/include/vulkan/. /usr/include/vk_video
    bundle_headers "$src" src/SFML/Graphics stb_image /usr/include/stb/stb_image.h \
        /usr/include/stb/stb_image_write.h
    cmake_build "$src" "$work/sfml" -DSFML_USE_SYSTEM_DEPS=ON -DSFML_BUILD_AUDIO=OFF \
        -DSFML_BUILD_NETWORK=OFF -DSFML_BUILD_DOC=OFF -DSFML_BUILD_EXAMPLES=OFF \
        -DSFML_USE_STATIC_STD_LIBS=OFF -DSFML_INSTALL_PKGCONFIG_FILES=OFF
    cmake --build "$work/sfml" -j"$jobs" --target install >>"$work/sfml.log" 2>&1
    licence "$src" sfml
    mark libsfml
fi

if ! built googletest; then
    src=$(unpack googletest)
    say "GoogleTest"
    cmake_build "$src" "$work/googletest" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
    cmake --build "$work/googletest" -j"$jobs" --target install >>"$work/googletest.log" 2>&1
    mark googletest
fi

echo "$compiler" >"$stage/done/compiler.version"
touch "$stage/done/all"
say "done: $(cat "$stage"/done/*.version | tr '\n' ' ')"
echo "$prefix"
