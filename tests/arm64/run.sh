#!/usr/bin/env bash
# The arm64 package (docs/arm64.md), installed in the cached root of scripts/arm64-root.sh and
# run there under qemu-user, against the amd64 build of this machine (build/):
#   1. the package's postinst, run by dpkg, makes the same landscape as amd64's map tool, and
#      its map tool writes the same bytes at 1025 too;
#   2. the vertex texture probe, cross-built with CMake (preset arm64, as are the game and map
#      tool, so that path keeps building), draws the heights it uploaded on both, with llvmpipe
#      and softpipe, single- and multisampled (llvmpipe only: softpipe has no multisampled
#      visual);
#   3. the packaged game's first frames, started by its launcher, and amd64's, with softpipe
#      (tests/arm64/first_frame.py).
# The package is build-chroot/results-arm64/'s when that was built from this tree's source
# package (the chroot stage's), else it is built so (tests/package/chroot-build.sh).
# The root is not changed: the package goes into an overlay on it that goes with the run.
# Runs as root (the root is made by mmdebstrap; mounts and chroot), in a mount namespace of its
# own, so the mounts go with it whatever ends it. Screenshots and logs go to build-arm64/check/.
#   KESTAVO_ARM64_QEMU=PATH     another qemu-aarch64 to run the arm64 programs with, at a path the
#                               root sees (/tmp is shared); default the root's qemu-user-static
#   KESTAVO_ARM64_DRIVER=NAME   the Mesa driver of the game's frames (default softpipe: llvmpipe
#                               under Debian 12's qemu dies, docs/arm64.md)
set -uo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ "$(id -u)" -ne 0 ]; then
    echo "arm64/run.sh: it mounts into and chroots to the arm64 root, so run it as root" >&2
    exit 1
fi
if [ "${1:-}" != --in-namespace ]; then
    tree=$("$root/scripts/arm64-root.sh" | tail -n 1) && [ -d "$tree" ] || exit 1
    # The amd64 side, as the main suite builds it.
    "$root/scripts/build.sh" kestavo kestavo-map vertex-texture-probe game_data >/dev/null ||
        exit 1
    # The package as the chroot stage builds it, from this tree's source package.
    dsc=$(env -u KESTAVO_PACKAGE_BUILD "$root/scripts/package.sh" source | tail -n 1) || exit 1
    results="$root/build-chroot/results-arm64"
    if cmp -s "$dsc" "$results/${dsc##*/}" && [ -f "$results/lintian.log" ]; then
        echo "arm64: the package the chroot stage built from this tree's source package"
    else
        echo "=== arm64: building the package in a clean chroot (tests/package/chroot-build.sh)"
        began=$SECONDS
        "$root/tests/package/chroot-build.sh" --cross arm64 --no-autopkgtest || exit 1
        echo "built in $((SECONDS - began)) s"
    fi
    deb=$(ls "$results"/kestavo_*_arm64.deb) || exit 1
    layers=$(mktemp -d /var/tmp/kestavo-arm64.XXXXXX) || exit 1
    unshare --mount --propagation private -- "$0" --in-namespace "$tree" "$deb" "$layers"
    status=$?
    rmdir "$layers"
    exit $status
fi
base="$2" deb="$3" layers="$4"
check="$root/build-arm64/check"
failed=0
fail() {
    echo "arm64: FAILED: $*"
    failed=$((failed + 1))
}

# The root as it is cached, read only, under a layer in memory that takes the package.
mount -t tmpfs -o mode=755 layers "$layers" && mkdir "$layers"/{upper,work,root} &&
    mount -t overlay overlay \
        -o "lowerdir=$base,upperdir=$layers/upper,workdir=$layers/work" "$layers/root" || exit 1
tree="$layers/root"
mkdir -p "$tree/src"
# /tmp is shared: the X servers' sockets and the harness's game folders are seen alike inside.
mount --bind "$root" "$tree/src" && mount -t proc proc "$tree/proc" &&
    mount --bind /dev "$tree/dev" && mount --bind /tmp "$tree/tmp" || exit 1
inside() { # COMMAND: a shell line in the root, from a clean environment
    chroot "$tree" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LC_ALL=C /bin/bash -c "$1"
}
qemu="${KESTAVO_ARM64_QEMU:-/usr/bin/qemu-aarch64-static}"
game_driver="${KESTAVO_ARM64_DRIVER:-softpipe}"
if [ ! -x "$tree$qemu" ]; then
    echo "arm64/run.sh: $qemu is not a program the root sees" >&2
    exit 1
fi
echo "arm64 programs run by $(inside "$qemu --version" | head -n 1)"

echo "=== arm64: cross-build (build-arm64/)"
began=$SECONDS
# The same hardening flags as the amd64 build, for arm64.
inside 'cd /src && mapfile -t flags < <(dpkg-architecture -aarm64 -c scripts/release-flags.sh) &&
    cmake --preset arm64 "${flags[@]}" >/dev/null && cmake --build --preset arm64 -j4 >/dev/null' ||
    exit 1
echo "built in $((SECONDS - began)) s"
rm -rf "$check"
mkdir -p "$check"

echo "=== arm64: the package installed in the root, the landscape its postinst makes"
# No binfmt_misc here, so nothing execs an arm64 program by itself: each one the package
# holds moves to NAME.arm64 beside it, and NAME becomes a script that runs it under qemu.
# dpkg then configures the package as on an arm64 machine, its postinst unchanged.
package="/src/${deb#"$root"/}"
inside "PATH=/usr/sbin:/usr/bin:/sbin:/bin dpkg --unpack $package >/dev/null" || exit 1
programs=()
while read -r file; do
    [ -f "$tree$file" ] && [ -x "$tree$file" ] &&
        [ "$(head -c 4 "$tree$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && programs+=("$file")
done < <(inside "dpkg -L kestavo")
[ ${#programs[@]} -gt 0 ] || {
    echo "arm64/run.sh: the package holds no arm64 program" >&2
    exit 1
}
for program in "${programs[@]}"; do
    mv "$tree$program" "$tree$program.arm64"
    printf '#!/bin/sh\nexec %s %s.arm64 "$@"\n' "$qemu" "$program" >"$tree$program"
    chmod 755 "$tree$program"
done
echo "${#programs[@]} programs under qemu: ${programs[*]}"
grep -n 'kestavo-map' "$tree/var/lib/dpkg/info/kestavo.postinst" | grep -v '^[0-9]*: *#'
began=$SECONDS
inside "PATH=/usr/sbin:/usr/bin:/sbin:/bin dpkg --configure kestavo" >"$check/configure.log" 2>&1 ||
    fail "dpkg --configure kestavo: $(tail -n 3 "$check/configure.log")"
echo "configured in $((SECONDS - began)) s"
landscape="$tree/var/games/kestavo/data/dat.raw"
amd64_map="$check/amd64-4097.raw"
"$root/build/tools/kestavo-map" generate -o "$amd64_map" || fail "amd64 generate"
if [ ! -f "$landscape" ]; then
    fail "the postinst made no $landscape"
elif cmp -s "$amd64_map" "$landscape"; then
    echo "the postinst's landscape: the same bytes as amd64's," \
        "sha256 $(sha256sum <"$landscape" | cut -c1-16)…"
else
    fail "the postinst's landscape differs from amd64's: $(cmp "$amd64_map" "$landscape")"
fi
# A second size, where a difference shows sooner.
amd64_map="$check/amd64-1025.raw" arm64_map="$check/arm64-1025.raw"
began=$SECONDS
if "$root/build/tools/kestavo-map" generate -o "$amd64_map" --size 1025 &&
    inside "/usr/games/kestavo-map generate --size 1025 -o /src/build-arm64/check/arm64-1025.raw"
then
    if cmp -s "$amd64_map" "$arm64_map"; then
        echo "size 1025 by the packaged map tool ($((SECONDS - began)) s): the same bytes," \
            "sha256 $(sha256sum <"$arm64_map" | cut -c1-16)…"
    else
        fail "size 1025: the packaged arm64 map differs: $(cmp "$amd64_map" "$arm64_map")"
    fi
else
    fail "generate --size 1025"
fi

echo "=== arm64: the vertex texture probe (4097 by 4097 GL_LUMINANCE32F_ARB, 8 frames)"
probe() { # LABEL DRIVER SAMPLES COMMAND...
    local label="$1" driver="$2" samples="$3" status log
    shift 3
    log="$check/probe-$label-$driver-$samples.log"
    # From /tmp, which the root sees too.
    (cd /tmp && "$root/tests/with-xvfb.sh" env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER="$driver" \
        "$@" 4097 8 "$samples") >"$log" 2>&1
    status=$?
    echo "$label $driver, $samples samples: exit $status," \
        "$(grep -c 'heights as uploaded' "$log") of 8 frames as uploaded"
    [ $status -eq 0 ] || fail "probe $label $driver $samples: $(tail -n 2 "$log")"
}
launch_arm64() { # PROGRAM LAUNCHER [QEMU]: PROGRAM in the root under QEMU (default $qemu; ''
    # for a program that starts qemu itself), from the caller's folder
    {
        echo '#!/bin/sh'
        echo "# Only the display and the GL driver's variables go in."
        printf 'tree=%q qemu=%q program=%q\n' "$tree" "${3-$qemu}" "$1"
        cat <<'LAUNCHER'
exec chroot "$tree" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root DISPLAY="$DISPLAY" \
    LIBGL_ALWAYS_SOFTWARE="$LIBGL_ALWAYS_SOFTWARE" GALLIUM_DRIVER="$GALLIUM_DRIVER" \
    /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$PWD" $qemu "$program" "$@"
LAUNCHER
    } >"$2"
    chmod +x "$2"
}
launch_arm64 /src/build-arm64/tests/arm64/vertex-texture-probe "$check/probe-arm64"
# The packaged game as its menu entry starts it: the launcher, the postinst's landscape and font.
launch_arm64 /usr/games/kestavo "$check/kestavo-arm64" ''

for run in "llvmpipe 0" "llvmpipe 4" "softpipe 0"; do
    read -r probe_driver samples <<<"$run"
    probe amd64 "$probe_driver" "$samples" "$root/build/tests/arm64/vertex-texture-probe"
    probe arm64 "$probe_driver" "$samples" "$check/probe-arm64"
done

echo "=== arm64: the game's first frames, amd64 and arm64 ($game_driver)"
began=$SECONDS
(cd "$root/tests" && PYTHONPATH="$root/tests" python3 arm64/first_frame.py \
    "$root/build/src/kestavo" "$check/kestavo-arm64" "$landscape" "$check" \
    "$game_driver") || fail "first frames"
echo "in $((SECONDS - began)) s; screenshots in $check"
rm -f "$check"/*.raw
[ $failed -eq 0 ]
