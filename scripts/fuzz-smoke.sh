#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs every one
# of them for a short while (FUZZ_SECONDS, default 20), all at once, each
# starting from its kept corpus fuzz/corpus/<format>/. What the runs find is
# written to a scratch folder, never into the kept corpus; an input that
# crashes a target is left in out/fuzz/ and fails the run. FUZZ_SEED picks
# the mutation seed (default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

seconds=${FUZZ_SECONDS:-20}
jobs=${PIGMO_JOBS:-$(nproc)}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIGMO_BUILD_FUZZ=ON -DPIGMO_BUILD_TESTS=OFF -DPIGMO_BUILD_GUI=OFF -DPIGMO_BUILD_BENCH=OFF \
  -DPIGMO_SANITIZE=OFF -DPIGMO_SANITIZE_THREADS=OFF
cmake --build "$build" -j "$jobs"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p out/fuzz

names=()
pids=()
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=${target##*/fuzz_}
  corpus=fuzz/corpus/$name
  [ -d "$corpus" ] || { echo "no corpus for fuzz_$name: $corpus" >&2; exit 1; }
  mkdir -p "$scratch/$name"
  # Each quantizer input runs the whole quantizer twice over its fixed-size
  # tables, seconds under the sanitizers while the other targets run beside
  # it: its time limit per input is a minute, the decoders' ten seconds.
  per_input=10
  [ "$name" = quantizer ] && per_input=60
  # A fixed seed makes the run repeatable: what it finds, it finds again.
  "$target" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout="$per_input" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="out/fuzz/$name-" "$scratch/$name" "$corpus" > "$scratch/$name.log" 2>&1 &
  names+=("$name")
  pids+=($!)
done
[ ${#names[@]} -gt 0 ] || { echo "no fuzz targets were built" >&2; exit 1; }

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$name: $(grep -E '^stat::number_of_executed_units' "$scratch/$name.log" | awk '{print $2}') runs, no failure"
  else
    failed=1
    echo "fuzz_$name FAILED:"
    tail -n 60 "$scratch/$name.log"
  fi
done
exit $failed
