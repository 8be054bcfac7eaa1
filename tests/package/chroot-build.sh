#!/usr/bin/env bash
# Builds the Debian package from its source package in a clean chroot, as Debian's build
# daemons do: a minimal system of this machine's release (mmdebstrap --variant=buildd, from the
# Debian archive this machine's apt uses), then only what debian/control's Build-Depends name,
# installed by apt-get build-dep; the build itself runs as an ordinary user without network, so
# a Build-Depends line that is missing, or a build that fetches anything, fails. With --cross,
# the same system cross-builds for another architecture too (dpkg-buildpackage -aARCH
# -Pcross,nocheck, with crossbuild-essential-ARCH and the ARCH Build-Depends); what the arm64
# package does once installed is tests/arm64/run.sh's to check. lintian then checks each
# architecture's .dsc, .changes and .deb (no error, no warning), and autopkgtest runs the
# package's tests (debian/tests) on the native package in another copy of the clean system.
# Needs root (mmdebstrap, chroot, mounts); leaves nothing mounted or running.
#
# usage: tests/package/chroot-build.sh [--cross ARCH]... [--no-autopkgtest]
# The system's tarball is kept in build-chroot/ and made again when a day old; the packages
# and logs go to build-chroot/results-ARCH/. KESTAVO_CHROOT_DIR is where the systems are
# unpacked (default /var/tmp).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export LC_ALL=C.UTF-8

fail() {
    echo "chroot build: $*" >&2
    exit 1
}

args=("$@")
hosts=()
autopkgtest=true
while [ $# -gt 0 ]; do
    case "$1" in
    --cross)
        [ $# -ge 2 ] || fail "--cross needs an architecture (arm64)"
        hosts+=("$2")
        shift 2
        ;;
    --no-autopkgtest)
        autopkgtest=false
        shift
        ;;
    *) fail "unknown argument '$1' (usage: chroot-build.sh [--cross ARCH]... [--no-autopkgtest])" ;;
    esac
done
[ "$(id -u)" -eq 0 ] || fail "needs root (mmdebstrap, chroot, mounts)"
"$root/scripts/install-deps.sh" chroot >&2

# Its own mount namespace: whatever it mounts goes with it, however it ends.
if [ "${KESTAVO_CHROOT_NAMESPACE:-}" != "$$" ]; then
    KESTAVO_CHROOT_NAMESPACE=$$ exec unshare --mount --propagation private -- "$0" "${args[@]}"
fi

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$codename" ] || fail "this system names no release code name in /etc/os-release"
arch="$(dpkg --print-architecture)"
mapfile -t sources < <(python3 "$root/scripts/apt_sources.py" uri-suite --codename "$codename")
[ ${#sources[@]} -gt 0 ] || fail "no Debian archive for $codename in this machine's apt sources"
lines=()
for source in "${sources[@]}"; do
    lines+=("deb ${source%% *} ${source#* } main")
done

cache="$root/build-chroot"
tarball="$cache/$codename-$arch.tar"
mkdir -p "$cache"
if [ ! -f "$tarball" ] || [ -n "$(find "$tarball" -mmin +1440)" ]; then
    echo "chroot build: making the $codename $arch build system" >&2
    mmdebstrap --variant=buildd --quiet "$codename" "${tarball%.tar}.new.tar" "${lines[@]}" ||
        fail "mmdebstrap failed"
    mv -f "${tarball%.tar}.new.tar" "$tarball"
fi

dsc="$(env -u KESTAVO_PACKAGE_BUILD "$root/scripts/package.sh" source | tail -n 1)" ||
    fail "scripts/package.sh source failed"
base_dir="$(realpath -e "${KESTAVO_CHROOT_DIR:-/var/tmp}")"
work="$(mktemp -d "$base_dir/kestavo-chroot.XXXXXX")" || fail "cannot make a temporary folder"
system="$work/system"

mounts=()
cleanup() {
    local status=$? pid i
    trap - EXIT INT TERM HUP
    for pid in /proc/[0-9]*; do
        if [[ "$(readlink "$pid/root" 2>/dev/null)" == "$work"/* ]]; then
            kill -KILL "${pid#/proc/}" 2>/dev/null
        fi
    done
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount --lazy "${mounts[i]}"
    done
    if grep -qF " $work/" /proc/self/mountinfo; then
        echo "chroot build: something is still mounted under $work; left it in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A system unpacked from the tarball, with /proc, a /dev/shm and this machine's name servers.
unpack() {
    mkdir -p "$1"
    tar -C "$1" -xf "$tarball"
    mount -t proc proc "$1/proc" && mounts+=("$1/proc")
    mkdir -p "$1/dev/shm"
    mount -t tmpfs -o mode=1777 shm "$1/dev/shm" && mounts+=("$1/dev/shm")
    cp /etc/resolv.conf "$1/etc/resolv.conf"
}

unpack "$system"
mkdir -p "$system/build"
cp "$dsc" "${dsc%.dsc}.tar.xz" "$system/build/"
name="$(basename "$dsc")"

inside() { # as root in the build system
    insideOf "$system" "$@"
}
insideOf() { # SYSTEM COMMAND...
    local where="$1"
    shift
    chroot "$where" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

version="${name#kestavo_}"
version="${version%.dsc}"
# As many jobs as cores unless DEB_BUILD_OPTIONS says otherwise.
options="${DEB_BUILD_OPTIONS:-}"
[[ " $options " == *" parallel="* ]] || options="$options parallel=$(nproc)"
options="${options# }"
inside useradd --create-home builder

# Installs the Build-Depends for HOST (and a cross toolchain when it is not this machine's),
# builds as sbuild does (an ordinary user, no network, SOURCE_DATE_EPOCH from the changelog)
# and copies the results to build-chroot/results-HOST/.
buildFor() { # HOST
    local host="$1" out="$cache/results-$1" started=$SECONDS cross=() deps=()
    rm -rf "$out"
    mkdir -p "$out"
    if [ "$host" != "$arch" ]; then
        # Only the binary package: the source package is the native build's.
        cross=("-a$host" "-Pcross,nocheck" --build=any)
        deps=(-a "$host")
        inside dpkg --add-architecture "$host"
    fi
    # Only what the source package asks for, on top of the build system.
    if ! { inside apt-get update -q &&
        { [ ${#cross[@]} -eq 0 ] || inside apt-get install -y -q --no-install-recommends \
            "crossbuild-essential-$host"; } &&
        inside sh -c "cd /build &&
            apt-get build-dep -y -q --no-install-recommends ${deps[*]} ./$name"
    } >"$out/build-dep.log" 2>&1; then
        tail -n 30 "$out/build-dep.log" >&2
        fail "apt-get build-dep for $host failed in the chroot (whole log: $out/build-dep.log)"
    fi
    echo "chroot build: the $host Build-Depends installed in $((SECONDS - started)) s"
    started=$SECONDS
    inside rm -rf "/build/src-$host"
    inside chown -R builder: /build
    if ! unshare --net -- chroot "$system" env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
        HOME=/home/builder DEB_BUILD_OPTIONS="$options" su builder -s /bin/sh -c \
        "cd /build && dpkg-source -x $name src-$host >/dev/null && cd src-$host &&
            dpkg-buildpackage --no-sign ${cross[*]}" >"$out/build.log" 2>&1; then
        tail -n 40 "$out/build.log" >&2
        fail "the $host build failed in the clean chroot (whole log: $out/build.log)"
    fi
    cp "$system/build/kestavo_${version}_$host".{changes,deb,buildinfo} "$dsc" \
        "${dsc%.dsc}.tar.xz" "$out/"
    echo "chroot build: $host package built in $((SECONDS - started)) s"
}

buildFor "$arch"
for host in "${hosts[@]}"; do
    buildFor "$host"
done

# The release's own lintian, installed once the builds are done so that nothing it brings can
# stand in for a missing Build-Depends.
inside apt-get install -y -q --no-install-recommends lintian >"$system/tools.log" 2>&1 ||
    fail "cannot install lintian in the chroot"
for host in "$arch" "${hosts[@]}"; do
    out="$cache/results-$host"
    changes="kestavo_${version}_$host.changes"
    # lintian.log only when clean: the arm64 stage takes a package that has one.
    if ! inside sh -c "cd /build && lintian --fail-on error,warning $changes" \
        >"$out/lintian.new" 2>&1; then
        cat "$out/lintian.new" >&2
        fail "lintian found errors or warnings in the $host packages"
    fi
    mv "$out/lintian.new" "$out/lintian.log"
    echo "chroot build: lintian clean on $changes and what it names"
done

results="$cache/results-$arch"
changes="kestavo_${version}_$arch.changes"

$autopkgtest || exit 0

# autopkgtest in another copy of the same clean system, without the Build-Depends: the tests'
# own Depends are all it installs.
started=$SECONDS
testbed="$work/testbed"
unpack "$testbed"
insideOf "$testbed" apt-get update -q >"$results/testbed.log" 2>&1 ||
    fail "apt-get update failed in the test system"
if ! autopkgtest --output-dir "$results/autopkgtest" "$results/$changes" -- \
    chroot "$testbed" >"$results/autopkgtest.log" 2>&1; then
    tail -n 60 "$results/autopkgtest.log" >&2
    fail "autopkgtest failed (whole log: $results/autopkgtest.log)"
fi
grep -E '^(installed-map-tool|installed-game) ' "$results/autopkgtest.log"
echo "chroot build: autopkgtest passed in $((SECONDS - started)) s; results in $results"
