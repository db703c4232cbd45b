#!/usr/bin/env bash
# Benchmarks the quantizer on real photographs and measures the peak memory
# of whole PigmoCmd runs on them.
#
#   bench/run.sh [extra quantizer_bench flags, e.g. --benchmark_filter=Dragonfly]
#
# The photographs come from a Debian wallpaper package (installed here, not
# by scripts/install-deps.sh, since only the benchmark needs them):
#   Picture_1A_by_freespace.jpg  1365 x 1074  (1.5 MP, about 450,000 colours)
#   Dragonfly_by_Bolly.jpg       4224 x 3168  (13.4 MP, about 420,000 colours)
# plus a copy of each with film grain added, saved losslessly, which brings
# them past a million distinct colours: the hard case for the colour search.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build-bench"
photos_dir=/usr/share/backgrounds
work="$build/photos"

# ---- packages
packages=(lomiri-wallpapers-16.04 time imagemagick)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# ---- build (the build directory is shared: configure it only once)
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPIGMO_BUILD_BENCH=ON -DPIGMO_BUILD_GUI=OFF -DPIGMO_BUILD_TESTS=OFF
fi
ninja -C "$build" quantizer_bench PigmoCmd

# ---- inputs
mkdir -p "$work"
small="$photos_dir/Picture_1A_by_freespace.jpg"
large="$photos_dir/Dragonfly_by_Bolly.jpg"
for f in "$small" "$large"; do
  [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
done
# Grain with a fixed seed, so that every run measures the same pixels.
inputs=("$small" "$large")
for f in "$small" "$large"; do
  grain="$work/$(basename "${f%.*}")_grain.png"
  [ -f "$grain" ] || convert "$f" -seed 1 -attenuate 0.5 +noise Gaussian "$grain"
  inputs+=("$grain")
done

# ---- timings (repeated: other programs on the machine make single runs noisy)
PIGMO_BENCH_IMAGES="$(IFS=:; echo "${inputs[*]}")" \
  "$build/bench/quantizer_bench" --benchmark_color=false \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"

# ---- peak memory and wall time of whole console runs
echo
echo "Whole PigmoCmd runs (memory budget 60 MB + 17 bytes per pixel; MB = 1,000,000 bytes)"
printf '%-40s %10s %12s %12s %8s %10s\n' image pixels "peak RSS MB" "budget MB" verdict "wall s"
out="$work/out.png"
for f in "${inputs[@]}"; do
  read -r width height < <(identify -format '%w %h\n' "$f" | head -n 1)
  pixels=$((width * height))
  rm -f "$out"
  report="$(/usr/bin/time -v "$build/cli/PigmoCmd" "$f" /o "$out" 2>&1 >/dev/null)"
  [ -s "$out" ] || { echo "PigmoCmd wrote no output for $f" >&2; exit 1; }
  kib="$(sed -n 's/.*Maximum resident set size (kbytes): *//p' <<<"$report")"
  wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): *//p' <<<"$report")"
  awk -v name="$(basename "$f")" -v px="$pixels" -v kib="$kib" -v wall="$wall" 'BEGIN {
    rss = kib * 1024 / 1e6; budget = 60 + 17 * px / 1e6
    n = split(wall, part, ":"); seconds = 0
    for (i = 1; i <= n; i++) seconds = seconds * 60 + part[i]
    printf "%-40s %10d %12.1f %12.1f %8s %10.2f\n", name, px, rss, budget, (rss <= budget ? "ok" : "OVER"), seconds
  }'
done
rm -f "$out"
