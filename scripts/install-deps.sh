#!/usr/bin/env bash
# Installs the Debian packages that a task needs; only the missing ones.
# Usage: install-deps.sh [PROFILE...]   (default: test, which is everything)
#        install-deps.sh --list [PROFILE...]   prints the packages named, one a line
#   play     build and play the game and the map tool
#   demo     play, and the headless demo (scripts/demo.py: Xvfb, xdotool, ImageMagick)
#   package  play, and build the Debian package (scripts/package.sh)
#   chroot   build the Debian package in a clean chroot and run its autopkgtest there
#            (tests/package/chroot-build.sh)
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
    libgdal-dev libdbus-1-dev
    fonts-dejavu-extra libgl1-mesa-dri
)
demo=(python3 xvfb xauth xdotool x11-utils imagemagick)
# dpkg-buildpackage checks every Build-Depends of debian/control: the play packages and these.
package=(dpkg-dev debhelper pkgconf libgl-dev librsvg2-bin python3)
chroot=(dpkg-dev mmdebstrap autopkgtest lintian python3)
# openbox: the Windows stage's X servers run it (tests/harness/x_server.py).
windows=(g++-mingw-w64-x86-64-posix cmake dpkg-dev libstb-dev libvulkan-dev librsvg2-bin wine wine64 zip python3 xvfb
    xdotool x11-utils openbox)
# xdotool and x11-utils (xwininfo): the e2e harness finds the game's window with them.
arm64=(mmdebstrap dpkg-dev python3 xvfb xauth xdotool x11-utils)
test=(
    "${demo[@]}" "${package[@]}" "${windows[@]}" "${arm64[@]}"
    clang clang-format clang-tidy libclang-rt-dev llvm libgtest-dev ccache
    # gpg: the Windows dependencies' test signs the archive it serves.
    # The map tests write netCDF-4 (HDF5) files themselves; libgdal-dev brings it too.
    gpg libhdf5-dev tesseract-ocr tesseract-ocr-eng
    lintian desktop-file-utils appstream man-db
    python3-jsonschema diffoscope-minimal
    # The display matrix (tests/e2e/test_displays.py): xhost, Xwayland under a headless weston,
    # and ssh -X through an sshd that ssh itself runs for the test (sshd -i, no listener; the
    # system's own sshd, which installing openssh-server would start, is kept off: see below).
    x11-xserver-utils weston xwayland openssh-server openssh-client
    # Start-up problems in a desktop notification (tests/harness/desktop.py): a session bus,
    # dunst, and dunstctl's dbus-send.
    dbus-daemon dbus-bin dunst
    # The window managers players use (tests/e2e/test_window_managers.py), openbox beside
    # them above: those that add few packages (2 to 13 each; see docs/window-managers.md).
    fluxbox icewm i3-wm xfwm4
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
        chroot) packages+=("${chroot[@]}") ;;
        windows) packages+=("${windows[@]}") ;;
        arm64) packages+=("${play[@]}" "${arm64[@]}") ;;
        test) packages+=("${play[@]}" "${test[@]}") ;;
        *)
            echo "install-deps.sh: unknown profile '$profile' (play, demo, package, chroot, windows, arm64 or test)" >&2
            exit 2
            ;;
    esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
if $list; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

# dpkg's own state of a package: "installed" once it is unpacked and configured, held or not
# (the whole ${Status} of a held one reads "hold ok installed").
state_of() {
    dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true
}

missing=()
for package in "${packages[@]}"; do
    if [ "$(state_of "$package")" != installed ]; then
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

# openssh-server is here only for the display test's own sshd, which ssh starts for it on its
# standard input. The system's sshd that installing the package starts would listen on every
# interface, with password logins; the file that its service, its socket and its init script
# all honour keeps it from ever starting, from before the package is unpacked. Only an sshd this
# script brings is kept off: one the machine already has, in whatever state, is left alone.
no_sshd=/etc/ssh/sshd_not_to_be_run
made_no_sshd=false made_ssh_folder=false
nothing_of_sshd() {
    case "$(state_of openssh-server)" in
        "" | not-installed | config-files) return 0 ;;
    esac
    return 1
}
# Run however the script ends (a failed install, an interrupt): what was made for an sshd that
# never came is taken back; an sshd that came, whole or in part, stays off.
settle_sshd() {
    local status=$?
    trap - EXIT INT TERM HUP
    if nothing_of_sshd; then
        if $made_no_sshd; then
            "${sudo[@]}" rm -f "$no_sshd" || status=1
        fi
        if $made_ssh_folder; then
            "${sudo[@]}" rmdir /etc/ssh 2>/dev/null || true
        fi
    elif $made_no_sshd; then
        if [ -d /run/systemd/system ]; then
            "${sudo[@]}" systemctl disable ssh.service ssh.socket >&2 || true
        fi
        echo "install-deps.sh: the system's sshd, which openssh-server brought, is kept off by" \
            "$no_sshd; the tests start their own (removing that file and" \
            "'systemctl enable --now ssh' turn it on)" >&2
    fi
    exit "$status"
}
if [[ " ${missing[*]} " == *" openssh-server "* ]] && nothing_of_sshd &&
    [ ! -e "$no_sshd" ] && [ ! -L "$no_sshd" ]; then
    trap settle_sshd EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    [ -d /etc/ssh ] || made_ssh_folder=true
    "${sudo[@]}" mkdir -p /etc/ssh
    "${sudo[@]}" touch "$no_sshd"
    made_no_sshd=true
fi

export DEBIAN_FRONTEND=noninteractive
# Another apt run (another checkout's install, the system's own updates) holding the lock is
# waited for rather than failed on.
apt=(apt-get -o DPkg::Lock::Timeout=600 -o APT::Color=0)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -q
# apt's own progress (what is fetched, unpacked, set up) goes to standard error, so the
# standard output of scripts that print a result (package.sh prints the .deb's path) stays clean.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y \
    --no-install-recommends "${missing[@]}" >&2
