#!/usr/bin/env bash
# Benchmarks PigmoCmd on real photographs and generated worst cases, side by
# side with the peer (Pillow's fast octree quantizer and its PNG writer), in
# one run:
#   - whole console runs at one thread (PIGMO_THREADS=1), on two cores
#     (taskset -c 0,1) and on all cores, median of three; the peer on one
#     thread and on the same two cores;
#   - the peak memory of whole runs in bytes per pixel, against the budget
#     of 60 MB + 10 bytes per pixel (MB = 1,000,000 bytes);
#   - the output sizes, and whether the files are the same for every thread
#     count;
#   - per-stage times (bench/quantizer_bench) at one thread and at all;
#   - the PNG encoder against a single zlib level 6 stream (bench/png_encoder_bench);
#   - the library on pixels in memory (bench/library_peers) against
#     libimagequant and Pillow's fast octree on the same RGBA bytes, photos
#     and sets of icons, at one thread and on all cores.
#
#   bench/run.sh [--quick] [--library] [extra quantizer_bench flags]
#
# --quick takes one repetition, two photos and the small noise image, and
# skips the 839-megapixel picture. --library runs the library's section alone. PIGMO_BENCH_BEFORE=path/to/PigmoCmd adds
# a table of an earlier build's whole runs.
#
# Inputs, installed or made here (not by scripts/install-deps.sh, since only
# the benchmark needs them):
#   Dragonfly_by_Bolly.jpg          4224 x 3168 JPEG  (13.4 MP)  lomiri-wallpapers-16.04
#   seeding_by_Clements_Engelhardt  5312 x 2988 JPEG  (15.9 MP)  lomiri-wallpapers-16.04
#   Patak 5120x2880.png             5120 x 2880 RGBA PNG (14.7 MP)  plasma-workspace-wallpapers
#   seeding_alpha.png               the seeding photo with an alpha ramp, made with ImageMagick
#   noise with fixed seeds: RGBA 1414 x 1414 and 4000 x 4000, grey with alpha
#   2000 x 2000, RGB 3000 x 3000 (bench/make_images.py)
#   huge_25200x33300.png            839 MP of ramps and squares, a few MB (bench/make_images.py)
#   icons: 32 application icons at 16, 32, 64, 128 and 256 px  oxygen-icon-theme
#          16 device icons at 512 px                            adwaita-icon-theme
set -euo pipefail

quick=0
only_library=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --library) only_library=1 ;;
    *) break ;;
  esac
  shift
done

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build-bench"
work="$build/inputs"
python=/usr/bin/python3  # Debian's, which has Pillow

# ---- packages
packages=(lomiri-wallpapers-16.04 plasma-workspace-wallpapers time imagemagick python3-pil pngcheck libimagequant-dev
          oxygen-icon-theme adwaita-icon-theme)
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
nice -n 10 ninja -C "$build" -j8 quantizer_bench png_encoder_bench library_peers PigmoCmd
pigmo="$build/cli/PigmoCmd"

# ---- inputs
mkdir -p "$work"
dragonfly=/usr/share/backgrounds/Dragonfly_by_Bolly.jpg
seeding=/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg
patak=/usr/share/wallpapers/Patak/contents/images/5120x2880.png
for f in "$dragonfly" "$seeding" "$patak"; do
  [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
done
seeding_alpha="$work/seeding_alpha.png"
if [ ! -f "$seeding_alpha" ]; then
  # Opaque on the left, nearly clear on the right.
  convert "$seeding" \( -size 2988x5312 gradient:white-gray5 -rotate -90 \) \
    -alpha off -compose CopyOpacity -composite "PNG32:$seeding_alpha"
fi
noise() {  # mode width height seed
  local out="$work/noise_$1_$2x$3.png"
  [ -f "$out" ] || "$python" "$repo/bench/make_images.py" noise "$1" "$2" "$3" "$4" "$out"
  echo "$out"
}
huge="$work/huge_25200x33300.png"

if [ $quick -eq 1 ]; then
  reps=1
  photos=("$dragonfly" "$patak")
  generated=("$(noise RGBA 1414 1414 1)")
else
  reps=3
  photos=("$dragonfly" "$seeding" "$patak" "$seeding_alpha")
  generated=("$(noise RGBA 1414 1414 1)" "$(noise RGBA 4000 4000 2)" "$(noise LA 2000 2000 3)"
             "$(noise RGB 3000 3000 4)")
  [ -f "$huge" ] || [ $only_library -eq 1 ] || "$python" "$repo/bench/make_images.py" huge 25200 33300 "$huge"
fi

label() {  # a short name for a path
  case "$1" in
    "$patak") echo "Patak_5120x2880.png" ;;
    *) basename "$1" ;;
  esac
}

# ---- whole runs
out="$work/out"
mkdir -p "$out"
stats="$work/stats"

# Runs a command under /usr/bin/time; prints "seconds peak_kib". With "own"
# the seconds are those the command prints (the peer leaves out its
# interpreter's start-up), with "wall" the wall time.
timed() {
  local clock="$1" start end printed
  shift
  start=$(date +%s%N)
  printed="$(/usr/bin/time -f '%M' -o "$stats" "$@")"
  end=$(date +%s%N)
  if [ "$clock" = own ]; then
    echo "$printed $(tail -n 1 "$stats")"
  else
    [ -z "$printed" ] || { echo "$* said: $printed" >&2; exit 1; }
    echo "$(( (end - start) / 1000000 ))e-3 $(tail -n 1 "$stats")"
  fi
}

pigmo_run() {  # where(one|two|all) input output
  case "$1" in
    one) PIGMO_THREADS=1 timed wall "$pigmo" "$2" /o "$3" ;;
    two) timed wall taskset -c 0,1 "$pigmo" "$2" /o "$3" ;;
    all) timed wall "$pigmo" "$2" /o "$3" ;;
  esac
}

peer_run() {  # where(one|two) input output
  case "$1" in
    one) timed own "$python" "$repo/bench/time_peer.py" "$2" "$3" ;;
    two) timed own taskset -c 0,1 "$python" "$repo/bench/time_peer.py" "$2" "$3" ;;
  esac
}

# Median of the first fields of the lines read; the largest second field.
summarize() {
  sort -g | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { printf "%.3f %d\n", t[int((NR + 1) / 2)], m }'
}

whole_runs() {
  echo
  echo "Whole runs, seconds (median of $reps); peer = Pillow quantize(256, FASTOCTREE) + PNG save, one thread"
  echo "peak = peak RSS of PigmoCmd on all cores; per px = (peak - 60 MB) / pixels, budget 10 B/px"
  printf '| %-36s | %7s | %7s | %7s | %7s | %7s | %7s | %6s | %6s | %8s | %7s | %6s | %9s | %9s | %4s |\n' \
    image MP "1 thr" "2 cores" all peer "peer 2c" all/pr 2c/pr2c "peak MB" "B/px" budget "out KB" "peer KB" same
  printf '|%s|\n' "--------------------------------------|---------|---------|---------|---------|---------|---------|--------|--------|----------|---------|--------|-----------|-----------|------"
  local f
  for f in "$@"; do
    local name px one two all peer peer2 rss same
    name="$(label "$f")"
    read -r w h < <(identify -ping -format '%w %h\n' "$f" | head -n 1)
    px=$((w * h))
    # The runs take turns, one of each per round, so that a machine that
    # slows down or speeds up during the benchmark favours neither side.
    local i
    : >"$stats.one"; : >"$stats.two"; : >"$stats.all"; : >"$stats.peer"; : >"$stats.peer2"
    for ((i = 0; i < reps; i++)); do
      pigmo_run one "$f" "$out/one.png" >>"$stats.one"
      pigmo_run two "$f" "$out/two.png" >>"$stats.two"
      pigmo_run all "$f" "$out/all.png" >>"$stats.all"
      peer_run one "$f" "$out/peer.png" >>"$stats.peer"
      peer_run two "$f" "$out/peer2.png" >>"$stats.peer2"
    done
    read -r one _ < <(summarize <"$stats.one")
    read -r two _ < <(summarize <"$stats.two")
    read -r all rss < <(summarize <"$stats.all")
    read -r peer _ < <(summarize <"$stats.peer")
    read -r peer2 _ < <(summarize <"$stats.peer2")
    same=yes
    cmp -s "$out/one.png" "$out/all.png" && cmp -s "$out/one.png" "$out/two.png" || same=NO
    pngcheck -q "$out/all.png" >/dev/null || same="bad"
    awk -v n="$name" -v px="$px" -v one="$one" -v two="$two" -v all="$all" -v peer="$peer" -v peer2="$peer2" \
        -v kib="$rss" -v outb="$(stat -c %s "$out/all.png")" -v peerb="$(stat -c %s "$out/peer.png")" -v same="$same" 'BEGIN {
      rss = kib * 1024; perpx = (rss - 60e6) / px
      printf "| %-36s | %7.1f | %7.2f | %7.2f | %7.2f | %7.2f | %7.2f | %6.2f | %6.2f | %8.0f | %7.1f | %6s | %9.0f | %9.0f | %4s |\n",
        n, px / 1e6, one, two, all, peer, peer2, all / peer, two / peer2, rss / 1e6, perpx, (perpx <= 10 ? "ok" : "OVER"),
        outb / 1024, peerb / 1024, same
    }'
  done
}

[ $only_library -eq 1 ] || whole_runs "${photos[@]}" "${generated[@]}"

# An earlier build for comparison, given as PIGMO_BENCH_BEFORE=path/to/PigmoCmd.
before_runs() {
  echo
  echo "Before: $PIGMO_BENCH_BEFORE on all cores, median of $reps"
  printf '| %-36s | %7s | %8s | %7s | %9s |\n' image seconds "peak MB" "B/px" "out KB"
  printf '|%s|\n' "--------------------------------------|---------|----------|---------|-----------"
  local f
  for f in "$@"; do
    local px t kib
    read -r w h < <(identify -ping -format '%w %h\n' "$f" | head -n 1)
    px=$((w * h))
    read -r t kib < <(for ((i = 0; i < reps; i++)); do timed wall "$PIGMO_BENCH_BEFORE" "$f" /o "$out/before.png"; done | summarize)
    awk -v n="$(label "$f")" -v px="$px" -v t="$t" -v kib="$kib" -v outb="$(stat -c %s "$out/before.png")" 'BEGIN {
      rss = kib * 1024
      printf "| %-36s | %7.2f | %8.0f | %7.1f | %9.0f |\n", n, t, rss / 1e6, (rss - 60e6) / px, outb / 1024
    }'
  done
}
[ -z "${PIGMO_BENCH_BEFORE:-}" ] || [ $only_library -eq 1 ] || before_runs "${photos[@]}" "${generated[@]}"

if [ $quick -eq 0 ] && [ $only_library -eq 0 ]; then
  echo
  echo "The 839-megapixel picture, one run on all cores (budget 60 MB + 10 B/px, goal 20 s)"
  read -r t kib < <(pigmo_run all "$huge" "$out/huge.png")
  awk -v t="$t" -v kib="$kib" -v outb="$(stat -c %s "$out/huge.png")" 'BEGIN {
    px = 25200 * 33300; rss = kib * 1024; perpx = (rss - 60e6) / px
    printf "%.1f s, peak %.0f MB, %.2f B/px over 60 MB (%s), output %d bytes\n", t, rss / 1e6, perpx,
      (perpx <= 10 ? "ok" : "OVER"), outb
  }'
  rm -f "$out/huge.png"
fi

# ---- the library against its peers, on pixels in memory
# Pillow decodes each picture once into raw RGBA; every contender reads those
# bytes. An icon set is timed icon by icon, and its times are per icon.
raw_pixels() {  # out.rgba input...: prints "frames width height"
  local raw="$1"
  shift
  if [ ! -f "$raw" ] || [ ! -f "$raw.size" ]; then
    "$python" "$repo/bench/quantize_peer.py" decode "$raw" "$@" >"$raw.size.part"
    mv "$raw.size.part" "$raw.size"
  fi
  cat "$raw.size"
}

library_runs() {
  local lib_reps=5
  [ $quick -eq 0 ] || lib_reps=1
  echo
  echo "The library on RGBA pixels in memory, ms per image (median of $lib_reps; decoding not timed)"
  echo "pigmo = pigmo_image_set_rows + pigmo_quantize; Pillow = quantize(256, FASTOCTREE);"
  echo "liq = libimagequant at its default speed, quantize + remap without dithering, on 1 OpenMP thread and on all"
  echo "goals on photos: p1/Pil <= 0.5, p1/liq1 <= 0.1, all/Pil <= 0.15; same = pigmo's bits alike at 1 thread and all"
  printf '| %-34s | %9s | %9s | %9s | %9s | %9s | %9s | %6s | %7s | %7s | %-26s | %4s |\n' \
    image pixels "pigmo 1" "pigmo all" Pillow "liq 1" "liq all" p1/Pil p1/liq1 all/Pil goals same
  printf '|%s|\n' "------------------------------------|-----------|-----------|-----------|-----------|-----------|-----------|--------|---------|---------|----------------------------|------"
  local entry
  for entry in "$@"; do  # kind|name|raw
    local kind name raw frames w h p1 pall l1 lall same pil
    IFS='|' read -r kind name raw <<<"$entry"
    read -r frames w h <"$raw.size"
    read -r p1 pall l1 lall same < <("$build/bench/library_peers" "$lib_reps" "$frames" "$w" "$h" "$raw")
    pil="$("$python" "$repo/bench/quantize_peer.py" time "$lib_reps" "$frames" "$w" "$h" "$raw")"
    awk -v n="$name" -v px=$((w * h)) -v p1="$p1" -v pall="$pall" -v pil="$pil" -v l1="$l1" -v lall="$lall" \
        -v same="$same" -v kind="$kind" 'BEGIN {
      goals = "-"
      if (kind == "photo") {
        goals = ""
        if (p1 / pil > 0.5) goals = goals " p1/Pil"
        if (p1 / l1 > 0.1) goals = goals " p1/liq"
        if (pall / pil > 0.15) goals = goals " all/Pil"
        goals = goals == "" ? "met" : "MISS" goals
      }
      printf "| %-34s | %9d | %9.3f | %9.3f | %9.3f | %9.3f | %9.3f | %6.3f | %7.3f | %7.3f | %-26s | %4s |\n",
        n, px, p1, pall, pil, l1, lall, p1 / pil, p1 / l1, pall / pil, goals, same
    }'
  done
}

oxygen=/usr/share/icons/oxygen/base/%s/apps
adwaita=/usr/share/icons/Adwaita/512x512/devices
# The application icons drawn at every size, so that each set shows the same pictures.
icon_names=()
for f in "$(printf "$oxygen" 256x256)"/*.png; do
  n="$(basename "$f")" every=1
  for s in 16 32 64 128; do [ -f "$(printf "$oxygen" "${s}x$s")/$n" ] || every=0; done
  [ $every -eq 0 ] || icon_names+=("$n")
done
[ ${#icon_names[@]} -ge 32 ] || { echo "missing oxygen icons" >&2; exit 1; }
library_inputs=()
for f in "${photos[@]}"; do
  raw="$work/$(label "$f").rgba"
  raw_pixels "$raw" "$f" >/dev/null
  library_inputs+=("photo|$(label "$f")|$raw")
done
icon_set=("${icon_names[@]:0:32}")
for s in 16 32 64 128 256; do
  raw="$work/oxygen_apps_$s.rgba"
  raw_pixels "$raw" "${icon_set[@]/#/$(printf "$oxygen" "${s}x$s")/}" >/dev/null
  library_inputs+=("icons|oxygen apps ${s}px (32 icons)|$raw")
done
big_icons=("$adwaita"/*.png)
raw_pixels "$work/adwaita_devices_512.rgba" "${big_icons[@]:0:16}" >/dev/null
library_inputs+=("icons|adwaita devices 512px (16 icons)|$work/adwaita_devices_512.rgba")
library_runs "${library_inputs[@]}"
if [ $only_library -eq 1 ]; then
  rm -rf "$out" "$stats"
  exit 0
fi

# ---- per stage, at one thread and at all
images="$(IFS=:; echo "${photos[*]}")"
stage_flags=(--benchmark_color=false)
[ "$reps" -gt 1 ] && stage_flags+=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true)
for threads in 1 all; do
  echo
  echo "Stages, PIGMO_THREADS=$threads"
  if [ "$threads" = all ]; then
    PIGMO_BENCH_IMAGES="$images" "$build/bench/quantizer_bench" "${stage_flags[@]}" "$@"
  else
    PIGMO_THREADS=1 PIGMO_BENCH_IMAGES="$images" "$build/bench/quantizer_bench" "${stage_flags[@]}" "$@"
  fi
done

# ---- the PNG encoder
echo
echo "PNG encoder on the quantized photos: bytes written and time"
PIGMO_BENCH_IMAGES="$images" "$build/bench/png_encoder_bench" --benchmark_color=false --benchmark_counters_tabular=true
rm -rf "$out" "$stats"
