#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and
# screenshotting Pigmo needs. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libpng-dev zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libwebp-dev liblcms2-dev
  qt6-base-dev qt6-image-formats-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-apps imagemagick pngcheck
  lintian mandoc groff man-db file desktop-file-utils
  libimage-exiftool-perl python3-pil
  # The Python module, its tests and the batch on Dask.
  pybind11-dev python3-pybind11 python3-dev python3-pytest python3-numpy python3-distributed
  python3-psutil python3-setuptools python3-pip python3-venv python3-wheel
  # stubtest, which checks the extension's .pyi against the module.
  python3-mypy
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
