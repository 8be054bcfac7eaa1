#!/usr/bin/env bash
# Installs the Debian packages that a task needs; only the missing ones.
# Usage: install-deps.sh [PROFILE...]   (default: test, which is everything)
#        install-deps.sh --list [PROFILE...]   prints the packages named, one a line
#   play     build and play the game and the map tool
#   demo     play, and the headless demo (scripts/demo.py: Xvfb, xdotool, ImageMagick)
#   package  play, and build the Debian package (scripts/package.sh)
#   windows  cross-build the Windows zip and test it under Wine (scripts/windows-deps.sh)
#   arm64    cross-build for arm64 and run it under qemu-user (tests/arm64/run.sh): the
#            cross compilers, the arm64 libraries and qemu come into the root that
#            scripts/arm64-root.sh makes with mmdebstrap, not into this system
#   test     everything the test command runs: style, the suites, fuzzing, the package test,
#            and the displays the game is tried on (xhost, Xwayland under weston, ssh -X)
# Packages are installed without their recommendations, so whatever a task runs is named here,
# even where a package only recommends it (xvfb recommends xauth, clang recommends llvm). The
# unversioned names follow each Debian release's default tool versions.
set -euo pipefail

play=(
    build-essential cmake pkg-config
    libsfml-dev libglew-dev libglm-dev libbullet-dev libphysfs-dev libx11-dev libpng-dev
    libgdal-dev
    fonts-dejavu-extra libgl1-mesa-dri
)
demo=(python3 xvfb xauth xdotool x11-utils imagemagick)
package=(dpkg-dev file librsvg2-bin python3)
# openbox: the Windows stage's X servers run it (tests/harness/x_server.py).
windows=(g++-mingw-w64-x86-64-posix cmake dpkg-dev libstb-dev libvulkan-dev librsvg2-bin wine wine64 zip python3 xvfb
    xdotool x11-utils openbox)
# xdotool and x11-utils (xwininfo): the e2e harness finds the game's window with them.
arm64=(mmdebstrap dpkg-dev python3 xvfb xauth xdotool x11-utils)
test=(
    "${demo[@]}" "${package[@]}" "${windows[@]}" "${arm64[@]}"
    clang clang-format clang-tidy libclang-rt-dev llvm libgtest-dev ccache
    tesseract-ocr tesseract-ocr-eng
    lintian desktop-file-utils appstream man-db
    npm diffoscope-minimal
    # The display matrix (tests/e2e/test_displays.py): xhost, Xwayland under a headless weston,
    # and ssh -X through an sshd the test starts on 127.0.0.1 (the system's own sshd, which
    # installing openssh-server starts, is stopped again at the end).
    x11-xserver-utils weston xwayland openssh-server openssh-client
)

list=false
if [ "${1:-}" = "--list" ]; then
    list=true
    shift
fi
packages=()
[ $# -gt 0 ] || set -- test
for profile in "$@"; do
    case "$profile" in
        play) packages+=("${play[@]}") ;;
        demo) packages+=("${play[@]}" "${demo[@]}") ;;
        package) packages+=("${play[@]}" "${package[@]}") ;;
        windows) packages+=("${windows[@]}") ;;
        arm64) packages+=("${play[@]}" "${arm64[@]}") ;;
        test) packages+=("${play[@]}" "${test[@]}") ;;
        *)
            echo "install-deps.sh: unknown profile '$profile' (play, demo, package, windows, arm64 or test)" >&2
            exit 2
            ;;
    esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
if $list; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for package in "${packages[@]}"; do
    # A Node.js from outside Debian (NodeSource's) brings its own npm and conflicts with Debian's.
    if [ "$package" = npm ] && command -v npm >/dev/null; then
        continue
    fi
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps.sh: these packages are missing and installing them needs root, but" \
            "sudo is not installed: as root, run 'apt-get install ${missing[*]}'" \
            "(or install sudo), then try again" >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another apt run (another checkout's install, the system's own updates) holding the lock is
# waited for rather than failed on.
apt=(apt-get -o DPkg::Lock::Timeout=600 -o APT::Color=0)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -q
# apt's own progress (what is fetched, unpacked, set up) goes to standard error, so the
# standard output of scripts that print a result (package.sh prints the .deb's path) stays clean.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y \
    --no-install-recommends "${missing[@]}" >&2
# openssh-server is here only for the display test's own sshd on 127.0.0.1. Installing it
# starts and enables the system's sshd, which would open port 22 to the network unasked; a
# system where this script installed it gets it stopped and disabled again.
if [[ " ${missing[*]} " == *" openssh-server "* ]] && [ -d /run/systemd/system ]; then
    "${sudo[@]}" systemctl disable --now ssh.service ssh.socket >&2 || true
    echo "install-deps.sh: the system's sshd, which openssh-server brought, is stopped and" \
        "disabled; the tests start their own ('systemctl enable --now ssh' turns it on)" >&2
fi
