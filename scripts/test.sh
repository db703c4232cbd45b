#!/usr/bin/env bash
# Installs what the build needs, then builds and runs the whole test suite
# twice: a normal build, and one with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DPIGMO_SANITIZE=ON
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
scripts/check-package.sh
