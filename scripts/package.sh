#!/usr/bin/env bash
# Builds the Debian packages out/pigmo_<version>_amd64.deb (both programs),
# out/pigmo-cli_<version>_amd64.deb (the console tool alone, no Qt), and
# the library's out/libpigmo1_<version>_amd64.deb (libpigmo.so.1) and
# out/libpigmo-dev_<version>_amd64.deb (what programs build against it
# with): a Release build with Debian's own compiler and hardening flags,
# stripped, the dependencies computed from the binaries (the console tool
# links the shared codec libraries here, which the distribution's security
# updates replace, and not its own copies). Prints the packages' paths,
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

# The library's files go to Debian's multiarch folders (pigmo.pc and the
# CMake package name them), under the prefix the packages install to.
rm -f "$dir"/pigmo*_*.deb "$dir"/libpigmo*_*.deb
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPIGMO_BUILD_TESTS=OFF -DPIGMO_BUILD_BENCH=OFF \
  -DPIGMO_BUILD_FUZZ=OFF -DPIGMO_SANITIZE=OFF -DPIGMO_BUILD_GUI=ON -DPIGMO_STATIC_CONSOLE=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
cmake --build "$dir" -j "$jobs"
(cd "$dir" && cpack -G DEB)

# CPack calls ldconfig from the postinst and postrm of a package holding a
# shared library; libpigmo1's trigger does that job, so the two go.
for deb in "$dir"/libpigmo1_*.deb; do
  root=$(mktemp -d)
  dpkg-deb --raw-extract "$deb" "$root"
  rm -f "$root/DEBIAN/postinst" "$root/DEBIAN/postrm"
  dpkg-deb --root-owner-group -Zgzip --build "$root" "$deb" > /dev/null
  rm -rf "$root"
done

mkdir -p out
for deb in "$dir"/libpigmo1_*.deb "$dir"/libpigmo-dev_*.deb "$dir"/pigmo-cli_*.deb "$dir"/pigmo_*.deb; do
  cp "$deb" out/
  echo "out/$(basename "$deb")"
done

# The Python module, out/python3-pigmo_<version>_amd64.deb (made where the
# build has the module: Python 3's headers and pybind11 installed).
for deb in "$dir"/python3-pigmo_*.deb; do
  cp "$deb" out/
  echo "out/$(basename "$deb")"
done
