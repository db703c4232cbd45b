#!/usr/bin/env bash
# Installs what the build needs, then builds and runs the whole test suite
# twice, side by side: a plain build, and one with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails the run. Beside them,
# the quantizer and platform tests run under ThreadSanitizer.
#
# Each run has a build folder of its own and passes every option it depends
# on, so no earlier configuration of a folder can change what is tested, and
# a suite that finds no tests fails. PIGMO_JOBS caps the parallel jobs of all
# runs together (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${PIGMO_JOBS:-$(nproc)}
half=$(( jobs / 2 > 0 ? jobs / 2 : 1 ))
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# run_suite FOLDER "CTEST ARGS" "BUILD TARGETS" CMAKE OPTIONS...: the output
# goes to FOLDER/test-run.log, shown whole when the run fails, and the
# outcome to FOLDER/test-run.passed.
run_suite() {
  local dir=$1 select=$2 targets=$3; shift 3
  mkdir -p "$dir"
  rm -f "$dir/test-run.passed"
  if {
    cmake -S . -B "$dir" -G Ninja -DPIGMO_BUILD_BENCH=OFF -DPIGMO_BUILD_FUZZ=OFF "$@" &&
      cmake --build "$dir" -j "$half" ${targets:+--target $targets} &&
      ctest --test-dir "$dir" --no-tests=error --output-on-failure -j "$jobs" $select
  } > "$dir/test-run.log" 2>&1; then
    touch "$dir/test-run.passed"
  fi
}

plain() {
  run_suite build-test "" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIGMO_BUILD_TESTS=ON -DPIGMO_BUILD_GUI=ON \
    -DPIGMO_SANITIZE=OFF -DPIGMO_SANITIZE_THREADS=OFF
}
address() {
  run_suite build-test-asan "" "" -DCMAKE_BUILD_TYPE=Debug -DPIGMO_BUILD_TESTS=ON -DPIGMO_BUILD_GUI=ON \
    -DPIGMO_SANITIZE=ON -DPIGMO_SANITIZE_THREADS=OFF
}
# The stages and the encoder, where the threads are; the comparisons with
# the reference would add little here but the reference's own slowness.
threads() {
  run_suite build-test-tsan "-L ^(quantizer_tests|platform_tests)$ -E RealAgainstReference|SampleImage|LinearScan" \
    "quantizer_tests platform_tests" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIGMO_BUILD_TESTS=ON \
    -DPIGMO_BUILD_GUI=OFF -DPIGMO_SANITIZE=OFF -DPIGMO_SANITIZE_THREADS=ON
}

# Two lanes that build with half the jobs each: the sanitizer build has one
# to itself, the plain build and then the thread checks share the other.
# Tests are light on the processor next to compiling: each run takes all.
{ plain; threads; } &
lane=$!
address
wait $lane

failed=0
for dir in build-test build-test-asan build-test-tsan; do
  if [ -e "$dir/test-run.passed" ]; then
    echo "== $dir: $(grep -E 'tests passed' "$dir/test-run.log")"
  else
    failed=1
    echo "== $dir FAILED; its log, $dir/test-run.log:"
    cat "$dir/test-run.log"
  fi
done
exit $failed
