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

# ThreadSanitizer over the suites whose code runs on several threads; the
# single-threaded comparison of the two reference arithmetics is left out,
# as it only makes the run long.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIGMO_TSAN=ON -DPIGMO_BUILD_GUI=OFF
cmake --build build-tsan -j "$jobs" --target quantizer_tests platform_tests
export TSAN_OPTIONS=halt_on_error=1
build-tsan/tests/quantizer/quantizer_tests --gtest_brief=1 --gtest_filter='-ArithmeticModes.*'
build-tsan/tests/platform/platform_tests --gtest_brief=1

scripts/check-package.sh
