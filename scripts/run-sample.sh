#!/usr/bin/env bash
# Installs what the build needs, builds PigmoCmd and converts the bundled
# sample image to an 8-bit palette PNG: out/sample-256.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPIGMO_BUILD_GUI=OFF -DPIGMO_BUILD_TESTS=OFF
cmake --build build --target PigmoCmd
mkdir -p out
build/cli/PigmoCmd samples/sample.png /o out/sample-256.png
echo
echo "wrote out/sample-256.png"
