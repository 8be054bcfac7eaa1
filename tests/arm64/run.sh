#!/usr/bin/env bash
# The arm64 build (docs/arm64.md): cross-built in the cached root of scripts/arm64-root.sh and
# run there under qemu-user, against the amd64 build of this machine (build/):
#   1. kestavo-map generate writes the same bytes on both, at the default size and at 1025;
#   2. the vertex texture probe draws the heights it uploaded on both, with llvmpipe and
#      softpipe, single- and multisampled (llvmpipe only: softpipe has no multisampled visual);
#   3. the game's first frames on both, with softpipe (tests/arm64/first_frame.py).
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
    exec unshare --mount --propagation private -- "$0" --in-namespace "$tree"
fi
tree="$2"
check="$root/build-arm64/check"
failed=0
fail() {
    echo "arm64: FAILED: $*"
    failed=$((failed + 1))
}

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

echo "=== arm64: kestavo-map generate, amd64 and arm64"
for size in 4097 1025; do
    amd64_map="$check/amd64-$size.raw" arm64_map="$check/arm64-$size.raw"
    "$root/build/tools/kestavo-map" generate -o "$amd64_map" --size "$size" &&
        inside "$qemu /src/build-arm64/tools/kestavo-map generate --size $size \
            -o /src/build-arm64/check/arm64-$size.raw" ||
        {
            fail "generate --size $size"
            continue
        }
    if cmp -s "$amd64_map" "$arm64_map"; then
        echo "size $size: the same bytes, sha256 $(sha256sum <"$arm64_map" | cut -c1-16)…"
    else
        fail "size $size: the arm64 map differs: $(cmp "$amd64_map" "$arm64_map")"
    fi
done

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
launch_arm64() { # PROGRAM LAUNCHER: PROGRAM in the root under qemu, from the caller's folder
    {
        echo '#!/bin/sh'
        echo "# Only the display and the GL driver's variables go in."
        printf 'tree=%q qemu=%q program=%q\n' "$tree" "$qemu" "$1"
        cat <<'LAUNCHER'
exec chroot "$tree" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root DISPLAY="$DISPLAY" \
    LIBGL_ALWAYS_SOFTWARE="$LIBGL_ALWAYS_SOFTWARE" GALLIUM_DRIVER="$GALLIUM_DRIVER" \
    /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$PWD" "$qemu" "$program" "$@"
LAUNCHER
    } >"$2"
    chmod +x "$2"
}
launch_arm64 /src/build-arm64/tests/arm64/vertex-texture-probe "$check/probe-arm64"
launch_arm64 /src/build-arm64/src/kestavo "$check/kestavo-arm64"
for run in "llvmpipe 0" "llvmpipe 4" "softpipe 0"; do
    read -r probe_driver samples <<<"$run"
    probe amd64 "$probe_driver" "$samples" "$root/build/tests/arm64/vertex-texture-probe"
    probe arm64 "$probe_driver" "$samples" "$check/probe-arm64"
done

echo "=== arm64: the game's first frames, amd64 and arm64 ($game_driver)"
began=$SECONDS
(cd "$root/tests" && PYTHONPATH="$root/tests" python3 arm64/first_frame.py \
    "$root/build/src/kestavo" "$check/kestavo-arm64" "$check/arm64-4097.raw" "$check" \
    "$game_driver") || fail "first frames"
echo "in $((SECONDS - began)) s; screenshots in $check"
rm -f "$check"/*.raw
[ $failed -eq 0 ]
