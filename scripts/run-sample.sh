#!/usr/bin/env bash
# Installs what the build needs, builds PigmoCmd and converts the bundled
# sample image to an 8-bit palette PNG: out/sample-256.png. Its build folder,
# build-sample/, is its own, so that it leaves build/ to the commands of the
# README.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-sample -G Ninja -DCMAKE_BUILD_TYPE=Release -DPIGMO_BUILD_GUI=OFF -DPIGMO_BUILD_TESTS=OFF \
  -DPIGMO_BUILD_BENCH=OFF -DPIGMO_BUILD_FUZZ=OFF -DPIGMO_SANITIZE=OFF -DPIGMO_SANITIZE_THREADS=OFF
cmake --build build-sample --target PigmoCmd
mkdir -p out
build-sample/cli/PigmoCmd samples/sample.png /o out/sample-256.png
echo
echo "wrote out/sample-256.png"
