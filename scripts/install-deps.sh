#!/usr/bin/env bash
# Installs the Debian packages the game, its tools and its tests need; only the missing ones.
set -euo pipefail

packages=(
    build-essential cmake pkg-config clang-format clang-tidy
    libsfml-dev libglew-dev libglm-dev libbullet-dev libphysfs-dev libx11-dev libpng-dev libgdal-dev
    libgtest-dev
    fonts-dejavu-core
    xvfb xauth xdotool x11-utils imagemagick tesseract-ocr tesseract-ocr-eng
    libgl1-mesa-dri python3
    clang-14 libclang-rt-14-dev
    dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream man-db
)

missing=()
for package in "${packages[@]}"; do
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
