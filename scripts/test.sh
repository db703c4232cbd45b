#!/usr/bin/env bash
# Installs what the build needs, then builds and runs the whole test suite
# twice: a plain build, and one with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails the run; and the
# quantizer and platform tests once more under ThreadSanitizer. The runs
# overlap (see the lanes below).
#
# Each run has a build folder of its own and passes every option it depends
# on, so no earlier configuration of a folder can change what is tested, and
# a run that finds no tests fails. PIGMO_JOBS (default: the number of
# processors) is what the runs' compiles share.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${PIGMO_JOBS:-$(nproc)}
half=$(( jobs / 2 > 0 ? jobs / 2 : 1 ))
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# build_suite FOLDER "BUILD TARGETS" CMAKE OPTIONS... and test_suite FOLDER
# CTEST ARGS...: the output goes to FOLDER/test-run.log, shown whole when the
# run fails; FOLDER/test-run.passed marks a run whose tests all passed.
build_suite() {
  local dir=$1 targets=$2; shift 2
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja -DPIGMO_BUILD_BENCH=OFF -DPIGMO_BUILD_FUZZ=OFF "$@" > "$dir/test-run.log" 2>&1 &&
    cmake --build "$dir" -j "$half" ${targets:+--target $targets} >> "$dir/test-run.log" 2>&1
}
test_suite() {
  local dir=$1; shift
  if ctest --test-dir "$dir" --no-tests=error --output-on-failure -j "$jobs" "$@" >> "$dir/test-run.log" 2>&1; then
    touch "$dir/test-run.passed"
  fi
}

plain() {
  if build_suite build-test "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIGMO_BUILD_TESTS=ON -DPIGMO_BUILD_GUI=ON \
    -DPIGMO_BUILD_PYTHON=ON -DPIGMO_SANITIZE=OFF -DPIGMO_SANITIZE_THREADS=OFF; then
    test_suite build-test
  fi
}
address() {
  build_suite build-test-asan "" -DCMAKE_BUILD_TYPE=Debug -DPIGMO_BUILD_TESTS=ON -DPIGMO_BUILD_GUI=ON \
    -DPIGMO_BUILD_PYTHON=ON -DPIGMO_SANITIZE=ON -DPIGMO_SANITIZE_THREADS=OFF
}
# The stages, the conversion that follows a decode, the encoder and the
# library's concurrent callers, where the threads are; the comparisons with
# the reference would add little here but the reference's own slowness.
threads() {
  if build_suite build-test-tsan "quantizer_tests adapters_tests platform_tests lib_tests" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPIGMO_BUILD_TESTS=ON -DPIGMO_BUILD_GUI=OFF -DPIGMO_SANITIZE=OFF -DPIGMO_SANITIZE_THREADS=ON; then
    test_suite build-test-tsan -L '^(quantizer_tests|adapters_tests|platform_tests|lib_tests)$' \
      -E 'RealAgainstReference|SampleImage|LinearScan|LibrarySameBits|LibraryHandWorked|LibraryFiles|LibraryMemory'
  fi
}

# Two lanes that compile with half the jobs each: the plain build and its
# tests in one; the sanitizer build in the other, whose long tests then run
# while the thread checks are compiled. Tests take all the jobs: next to
# compiling they are light on the processor.
suites=(build-test build-test-asan build-test-tsan)
for dir in "${suites[@]}"; do rm -f "$dir/test-run.passed" "$dir/test-run.log"; done
plain &
lane=$!
if address; then
  test_suite build-test-asan &
  threads
  wait $!
fi
wait $lane

failed=0
passed_total=0
failed_total=0
for dir in "${suites[@]}"; do
  if [ -e "$dir/test-run.log" ]; then
    # ctest's own closing line: "100% tests passed, 0 tests failed out of N".
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$dir/test-run.log" | tail -1 || true)
    if [ -n "$summary" ]; then
      total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
      bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
      passed_total=$((passed_total + total - bad))
      failed_total=$((failed_total + bad))
    fi
  fi
  if [ -e "$dir/test-run.passed" ]; then
    echo "== $dir"
    echo "$summary"
  elif [ -e "$dir/test-run.log" ]; then
    failed=1
    echo "== $dir FAILED; its log, $dir/test-run.log:"
    cat "$dir/test-run.log"
  else
    failed=1
    echo "== $dir did not run: the build it waits for failed"
  fi
done

# The Debian packages: built, their contents and manual pages checked, linted.
if scripts/check-package.sh; then
  echo "== packages: checked"
else
  failed=1
  failed_total=$((failed_total + 1))
  echo "== packages FAILED"
fi
echo "$passed_total passed, $failed_total failed"
exit $failed
