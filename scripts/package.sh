#!/usr/bin/env bash
# Builds the Debian source package and from it, with dpkg-buildpackage, the binary package
# kestavo_VERSION_ARCH.deb (ARCH: this machine's, dpkg --print-architecture) in build-pkg/, and
# prints the .deb's path. Install it with: apt install ./build-pkg/kestavo_*.deb
# The source package holds the files git tracks, as they are in this tree (uncommitted changes
# included); a tree outside git (an unpacked source package) is built as it is.
# KESTAVO_PACKAGE_BUILD names another folder for the build and its results.
# scripts/package.sh source makes only the source package and prints the .dsc's path (for a
# build elsewhere: tests/package/chroot-build.sh).
# scripts/package.sh windows makes the Windows zip instead (scripts/package-windows.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = windows ]; then
    # The Windows zip instead (docs/windows.md).
    exec "$root/scripts/package-windows.sh"
fi
sourceOnly=false
if [ "${1:-}" = source ]; then
    sourceOnly=true
elif [ $# -gt 0 ]; then
    echo "package.sh: unknown argument '$1' (none, source or windows)" >&2
    exit 2
fi
out="${KESTAVO_PACKAGE_BUILD:-$root/build-pkg}"
"$root/scripts/install-deps.sh" package >&2
# The same commit gives the same bytes (docs/reproducible.md): every time in the package is
# the commit's (dpkg-buildpackage keeps a SOURCE_DATE_EPOCH it is given), and the source's
# modes do not depend on the umask it was checked out with.
umask 022
SOURCE_DATE_EPOCH=$("$root/scripts/source-date-epoch.sh")
export SOURCE_DATE_EPOCH
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
arch="$(dpkg --print-architecture)"

if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
    [ "$(git -C "$root" rev-parse --show-toplevel)" = "$root" ]; then
    tree="$out/kestavo-$version"
    rm -rf "$tree"
    mkdir -p "$tree"
    # Tracked files that still exist; a file deleted in the tree is left out, as git would.
    (cd "$root" && git ls-files -z --cached | while IFS= read -r -d '' file; do
        [ -e "$file" ] && printf '%s\0' "$file"
    done) | (cd "$root" && tar --null -T - -cf -) | tar -C "$tree" -xf -
    chmod -R u+rwX,go+rX,go-w "$tree"
    # Files older than SOURCE_DATE_EPOCH would keep their own times in the packages.
    find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
else
    tree="$root"
fi

results="$(dirname "$tree")"
if $sourceOnly; then
    rm -f "$results"/kestavo_"$version".{dsc,tar.xz}
    (cd "$results" && dpkg-source -b "$(basename "$tree")") >&2
    echo "$results/kestavo_$version.dsc"
    exit 0
fi

# ccache, when it is there, in the project's own cache (scripts/compiler-cache.sh).
if [ -d /usr/lib/ccache ] && command -v ccache >/dev/null; then
    export PATH="/usr/lib/ccache:$PATH"
    export CCACHE_DIR="${KESTAVO_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestavo/ccache}"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-4G}" CCACHE_BASEDIR="$tree"
fi
# As many jobs as cores unless DEB_BUILD_OPTIONS says otherwise.
parallel=()
[[ " ${DEB_BUILD_OPTIONS:-} " == *" parallel="* ]] || parallel=(-j"$(nproc)")

rm -f "$results"/kestavo_"$version"[_.]*
# Unsigned: whoever uploads signs the .changes (debsign).
(cd "$tree" && dpkg-buildpackage --no-sign "${parallel[@]}") >&2
deb="$results/kestavo_${version}_$arch.deb"
if [ ! -f "$deb" ]; then
    echo "package.sh: dpkg-buildpackage made no $(basename "$deb") in $results" >&2
    exit 1
fi
echo "$deb"
