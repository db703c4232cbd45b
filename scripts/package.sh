#!/usr/bin/env bash
# Builds the Debian packages out/pigmo_<version>_amd64.deb (both programs)
# and out/pigmo-cli_<version>_amd64.deb (the console tool alone, no Qt): a
# Release build with Debian's own compiler and hardening flags, stripped,
# the dependencies computed from the binaries (the console tool links the
# shared codec libraries here, which the distribution's security updates
# replace, and not its own copies). Prints the packages' paths,
# pigmo's last.
#   scripts/package.sh [BUILD_DIR]      (default build-package)
# Install it with: sudo apt install ./out/pigmo_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

dir=${1:-build-package}
jobs=${PIGMO_JOBS:-$(nproc)}

# CMake reads no CPPFLAGS, so the preprocessor's (fortification) go with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

rm -f "$dir"/pigmo*_*.deb
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPIGMO_BUILD_TESTS=OFF -DPIGMO_BUILD_BENCH=OFF \
  -DPIGMO_BUILD_FUZZ=OFF -DPIGMO_SANITIZE=OFF -DPIGMO_BUILD_GUI=ON -DPIGMO_STATIC_CONSOLE=OFF
cmake --build "$dir" -j "$jobs"
(cd "$dir" && cpack -G DEB)

mkdir -p out
for deb in "$dir"/pigmo-cli_*.deb "$dir"/pigmo_*.deb; do
  cp "$deb" out/
  echo "out/$(basename "$deb")"
done
