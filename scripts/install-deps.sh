#!/usr/bin/env bash
# Installs the Debian packages that a task needs; only the missing ones.
# Usage: install-deps.sh [PROFILE...]   (default: test, which is everything)
#   play     build and play the game and the map tool
#   demo     play, and the headless demo (scripts/demo.py: Xvfb, xdotool, ImageMagick)
#   package  play, and build the Debian package (scripts/package.sh)
#   windows  cross-build the Windows zip and test it under Wine (scripts/windows-deps.sh)
#   test     everything the test command runs: style, the suites, fuzzing, the package test
set -euo pipefail

play=(
    build-essential cmake pkg-config
    libsfml-dev libglew-dev libglm-dev libbullet-dev libphysfs-dev libx11-dev libpng-dev
    libgdal-dev
    fonts-dejavu-core libgl1-mesa-dri
)
demo=(python3 xvfb xdotool x11-utils imagemagick)
package=(dpkg-dev file librsvg2-bin)
windows=(g++-mingw-w64-x86-64-posix cmake dpkg-dev wine wine64 zip python3 xvfb xdotool x11-utils)
test=(
    "${demo[@]}" "${package[@]}" "${windows[@]}"
    clang-format clang-tidy clang-14 libclang-rt-14-dev libgtest-dev
    tesseract-ocr tesseract-ocr-eng
    lintian desktop-file-utils appstream man-db
)

packages=()
[ $# -gt 0 ] || set -- test
for profile in "$@"; do
    case "$profile" in
        play) packages+=("${play[@]}") ;;
        demo) packages+=("${play[@]}" "${demo[@]}") ;;
        package) packages+=("${play[@]}" "${package[@]}") ;;
        windows) packages+=("${windows[@]}") ;;
        test) packages+=("${play[@]}" "${test[@]}") ;;
        *)
            echo "install-deps.sh: unknown profile '$profile' (play, demo, package, windows or test)" >&2
            exit 2
            ;;
    esac
done

missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [ "$status" != "install ok installed" ]; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
