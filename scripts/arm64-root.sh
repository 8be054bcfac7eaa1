#!/usr/bin/env bash
# Makes (once) and prints the arm64 build root: a Debian system of this machine's release,
# made by mmdebstrap from the same Debian archive this machine's apt uses (scripts/apt_sources.py,
# signatures checked against the system's keyring), amd64 with arm64 as a foreign architecture:
# crossbuild-essential-arm64 and the game's :arm64 -dev packages to cross-build with, arm64
# Mesa to draw with, and qemu-user-static to run the arm64 programs (started through it by
# name, so the host needs no binfmt_misc). Progress goes to standard error; the root's path is
# the last line of standard output. See docs/arm64.md.
# The root is kept in ${XDG_CACHE_HOME:-~/.cache}/kestavo/arm64-root/KEY, KEY a hash of the
# release, the archive and the package list: a change to any of them makes a new one, and the
# old ones go. Made in a temporary folder beside it and renamed into place only when whole.
# Runs as root (mmdebstrap's root mode).
#   KESTAVO_ARM64_REFRESH=1   make the root again (done anyway once it is a week old)
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
    sed -n '2,14s/^# \{0,1\}//p' "$0"
    [ "$1" = -h ] || [ "$1" = --help ] || exit 2
    exit 0
fi
say() { echo "arm64-root: $*" >&2; }
if [ "$(id -u)" -ne 0 ]; then
    say "it makes a system with mmdebstrap and mounts into it, so run it as root"
    exit 1
fi
for tool in mmdebstrap flock python3 sha256sum; do
    if ! command -v "$tool" >/dev/null; then
        say "$tool is missing: scripts/install-deps.sh arm64"
        exit 1
    fi
done

native=(crossbuild-essential-arm64 cmake pkgconf dpkg-dev fonts-dejavu-extra qemu-user-static)
# The play profile's libraries, for arm64; libglm-dev is headers only (Architecture: all).
# pkgconf:arm64 brings aarch64-linux-gnu-pkg-config; libgl1-mesa-dri: llvmpipe and softpipe;
# libgl-dev for the GL probe (tests/arm64/).
foreign=(pkgconf libsfml-dev libglew-dev libbullet-dev libphysfs-dev libx11-dev libpng-dev
    libdbus-1-dev libgdal-dev libgl1-mesa-dri libgl-dev)
packages=("${native[@]}" libglm-dev "${foreign[@]/%/:arm64}")

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mapfile -t sources < <(python3 "$root/scripts/apt_sources.py" uri-suite --codename "$codename")
entries=()
for source in "${sources[@]}"; do
    entries+=("deb ${source%% *} ${source#* } main")
done
if [ ${#entries[@]} -eq 0 ]; then
    say "found no Debian archive for '$codename' in this machine's apt sources"
    exit 1
fi

key=$( (printf '%s\n' "$codename" "${entries[@]}" "${packages[@]}") | sha256sum | cut -c1-16)
cache="${XDG_CACHE_HOME:-$HOME/.cache}/kestavo/arm64-root"
tree="$cache/$key"
mkdir -p "$cache"
exec 9>"$cache/lock"
if ! flock -n 9; then
    say "waiting for another run's lock on $cache"
    flock 9
fi

stale=false
if [ -f "$tree/.made" ]; then
    [ "${KESTAVO_ARM64_REFRESH:-0}" = 1 ] && stale=true
    [ -n "$(find "$tree/.made" -mtime +7)" ] && stale=true
    if ! $stale; then
        echo "$tree"
        exit 0
    fi
fi

# A tree is removed only when nothing is mounted under it, never across a mount.
remove_tree() {
    if grep -qF " $1/" /proc/self/mountinfo; then
        say "something is still mounted under $1; left it in place"
        return 1
    fi
    rm -rf --one-file-system "$1"
}

work=$(mktemp -d "$cache/work-$key.XXXXXX") || exit 1
trap 'remove_tree "$work"' EXIT
say "mmdebstrap $codename amd64 + arm64, ${#packages[@]} packages named, from ${entries[0]}"
began=$SECONDS
# --variant=apt: Essential and apt, then the packages named and their dependencies, without
# recommendations.
if ! mmdebstrap --mode=root --variant=apt --architectures=amd64,arm64 \
    --include="$(
        IFS=,
        echo "${packages[*]}"
    )" "$codename" "$work/root" "${entries[@]}" >"$work/mmdebstrap.log" 2>&1; then
    tail -n 30 "$work/mmdebstrap.log" >&2
    say "mmdebstrap failed"
    exit 1
fi
count=$(chroot "$work/root" dpkg-query -W -f='${db:Status-Status}\n' | grep -c '^installed$')
say "made in $((SECONDS - began)) s: $count packages installed, $(du -sh "$work/root" | cut -f1)"
chroot "$work/root" dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' \
    >"$work/root/.packages"
echo "$((SECONDS - began)) $count" >"$work/root/.made"

# Under the lock nothing else works here: every other tree, older roots and the leftovers of
# a killed run, goes.
for old in "$cache"/*/; do
    old="${old%/}"
    [ "$old" = "$work" ] || remove_tree "$old"
done
mv "$work/root" "$tree"
echo "$tree"
