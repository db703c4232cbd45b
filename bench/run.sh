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
#   - the library on pixels in memory (bench/library_peers.py) against
#     Pillow's fast octree and libimagequant on the same RGBA bytes, in one
#     process, alternated, with the floor kernels beside them where
#     FLOOR_BUILD names their build; photos and sets of icons, at one thread
#     pinned to one core and on all cores, with a result kept and fresh;
#   - small images (icons of Debian's icon themes, 16 to 512 px, one scaled
#     to 1024 px, and two bench photos scaled to 320 px wide): whole runs at
#     one thread under hyperfine, the earlier build (PIGMO_BENCH_BEFORE),
#     this one, pngquant --nofs and Pillow's fast octree side by side in one
#     run, with their peak memory; a batch of 1,000
#     icons one process each, and through the library in one process
#     (bench/small_image_bench), with the library's in-process call.
#
#   - how close whole runs come to the decode (bench/decode_floor): per
#     photo, libjpeg-turbo's or libpng's decode alone to RGBA on one thread
#     and the program's own decode into its bitmap, beside whole runs on two
#     cores and on all, with the ratio whole / library decode (goal: at most
#     1.3 on all cores); and the timeline of one run of Volna, stage by
#     stage with its busy threads, on two cores and on all.
#
#   bench/run.sh [--quick | --small | --library | --decode] [extra quantizer_bench flags]
#   bench/run.sh --quality [--quick] [bench/quality.py flags: --reps N, --refine N, --dither X]
#
# --small runs the small-image section alone, --decode the decode section.
# --quality runs the quality benchmark alone (bench/quality.py): the
# premultiplied PSNR, size and time of PigmoCmd at its default and with its
# PIGMO_REFINE, PIGMO_COLORS and PIGMO_DITHER settings (and the library
# through the Python module with an alpha threshold of 0), beside pngquant
# (undithered and dithered) and Pillow's quantize, on the photographs below,
# the icon sets, a grey ramp and a check image of 40 colours.
# --quick takes one repetition, two photos and the small noise image, and
# skips the 839-megapixel picture. --library runs the library's section alone. PIGMO_BENCH_BEFORE=path/to/PigmoCmd adds
# a table of an earlier build's whole runs.
#
# Inputs, installed or made here (not by scripts/install-deps.sh, since only
# the benchmark needs them):
#   Dragonfly_by_Bolly.jpg          4224 x 3168 JPEG  (13.4 MP)  lomiri-wallpapers-16.04
#   seeding_by_Clements_Engelhardt  5312 x 2988 JPEG  (15.9 MP)  lomiri-wallpapers-16.04
#   sunset_by_Aitzol_Berasategi     4272 x 2848 JPEG  (12.2 MP)  lomiri-wallpapers-16.04
#   Patak 5120x2880.png             5120 x 2880 RGBA PNG (14.7 MP)  plasma-workspace-wallpapers
#   Volna 5120x2880.jpg             5120 x 2880 JPEG  (14.7 MP)  plasma-workspace-wallpapers
#   seeding_alpha.png               the seeding photo with an alpha ramp, made with ImageMagick
#   noise with fixed seeds: RGBA 1414 x 1414 and 4000 x 4000, grey with alpha
#   2000 x 2000, RGB 3000 x 3000 (bench/make_images.py)
#   huge_25200x33300.png            839 MP of ramps and squares, a few MB (bench/make_images.py)
#   icons: 32 application icons at 16, 32, 64, 128 and 256 px  oxygen-icon-theme
#          16 device icons at 512 px                            adwaita-icon-theme
set -euo pipefail

quick=0
small_only=0
only_library=0
only_decode=0
only_quality=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --small) small_only=1 ;;
    --library) only_library=1 ;;
    --decode) only_decode=1 ;;
    --quality) only_quality=1 ;;
    *) break ;;
  esac
  shift
done

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build-bench"
work="$build/inputs"
python=/usr/bin/python3  # Debian's, which has Pillow

# ---- packages
packages=(lomiri-wallpapers-16.04 plasma-workspace-wallpapers time imagemagick python3-pil python3-numpy pngcheck libimagequant-dev
          oxygen-icon-theme adwaita-icon-theme hyperfine pngquant)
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
pigmo="$build/cli/PigmoCmd"
if [ $only_quality -eq 1 ]; then
  nice -n 10 ninja -C "$build" -j4 PigmoCmd
  quality_flags=()
  # The module's row, where the build makes the module.
  if ninja -C "$build" -t targets all 2>/dev/null | grep -q '^_pigmo:'; then
    nice -n 10 ninja -C "$build" -j4 _pigmo
    quality_flags+=(--pigmo-module "$build/python")
  fi
  [ $quick -eq 0 ] || quality_flags+=(--quick)
  exec env PYTHONDONTWRITEBYTECODE=1 "$python" "$repo/bench/quality.py" --pigmo-cmd "$pigmo" --work "$work/quality" "${quality_flags[@]}" "$@"
fi
nice -n 10 ninja -C "$build" -j4 quantizer_bench png_encoder_bench small_image_bench stage_times pigmo decode_floor PigmoCmd

# ---- inputs
mkdir -p "$work"
dragonfly=/usr/share/backgrounds/Dragonfly_by_Bolly.jpg
seeding=/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg
patak=/usr/share/wallpapers/Patak/contents/images/5120x2880.png
volna=/usr/share/wallpapers/Volna/contents/images/5120x2880.jpg
sunset=/usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg
for f in "$dragonfly" "$seeding" "$patak" "$volna" "$sunset"; do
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
    "$volna") echo "Volna_5120x2880.jpg" ;;
    *) basename "$1" ;;
  esac
}

# ---- whole runs
out="$work/out"
mkdir -p "$out"
stats="$work/stats"

# ---- the decode floor: whole runs beside the decode alone. Every command of
# a photo takes its turn in each round, so that a machine that changes speed
# favours none.
decode_runs() {
  local floor="$build/bench/decode_floor"
  echo
  echo "Whole runs against the decode alone, seconds (median of $reps): lib = libjpeg-turbo or libpng to RGBA on one"
  echo "thread, own = the program's decoder into its bitmap, both on the file in memory (median of 3 in each round);"
  echo "ratio = whole / lib, goal <= 1.3 on all cores; before = PIGMO_BENCH_BEFORE's whole runs, when given"
  echo "| photo | MP | lib | own | 2 cores | all cores | 2c / lib | all / lib | goal | before 2c | before all | before all / lib |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|"
  local f
  for f in "$@"; do
    local px i lib own two all
    read -r w h < <(identify -ping -format '%w %h\n' "$f" | head -n 1)
    px=$((w * h))
    : >"$stats.lib"; : >"$stats.own"; : >"$stats.two"; : >"$stats.all"; : >"$stats.btwo"; : >"$stats.ball"
    local before_two=0 before_all=0
    for ((i = 0; i < reps; i++)); do
      read -r lib own < <("$floor" "$f")
      echo "$lib" >>"$stats.lib"
      echo "$own" >>"$stats.own"
      pigmo_run two "$f" "$out/two.png" >>"$stats.two"
      pigmo_run all "$f" "$out/all.png" >>"$stats.all"
      if [ -n "${PIGMO_BENCH_BEFORE:-}" ]; then
        timed wall taskset -c 0,1 "$PIGMO_BENCH_BEFORE" "$f" /o "$out/before.png" >>"$stats.btwo"
        timed wall "$PIGMO_BENCH_BEFORE" "$f" /o "$out/before.png" >>"$stats.ball"
      fi
    done
    if [ -n "${PIGMO_BENCH_BEFORE:-}" ]; then
      read -r before_two _ < <(summarize <"$stats.btwo")
      read -r before_all _ < <(summarize <"$stats.ball")
    fi
    read -r lib _ < <(summarize <"$stats.lib")
    read -r own _ < <(summarize <"$stats.own")
    read -r two _ < <(summarize <"$stats.two")
    read -r all _ < <(summarize <"$stats.all")
    awk -v n="$(label "$f")" -v px="$px" -v lib="$lib" -v own="$own" -v two="$two" -v all="$all" \
        -v btwo="$before_two" -v ball="$before_all" 'BEGIN {
      printf "| %s | %.1f | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %s | %s | %s | %s |\n", n, px / 1e6, lib, own, two,
        all, two / lib, all / lib, (all / lib <= 1.3 ? "met" : "MISS"), (btwo > 0 ? sprintf("%.3f", btwo) : "-"),
        (ball > 0 ? sprintf("%.3f", ball) : "-"), (ball > 0 ? sprintf("%.2f", ball / lib) : "-")
    }'
  done
  echo
  echo "Timeline of one run of $(label "$volna") (decode_floor --trace), on two cores and on all"
  taskset -c 0,1 "$floor" --trace "$volna" "$out/trace.png"
  "$floor" --trace "$volna" "$out/trace.png"
}
decode_photos=("$dragonfly" "$seeding" "$patak" "$seeding_alpha" "$volna" "$sunset")
[ $quick -eq 0 ] || decode_photos=("$dragonfly" "$volna")

# ---- small images: whole processes at one thread, each command under
# hyperfine in one run with the others, so that they share the machine's
# state; peak memory of one run each under /usr/bin/time.
icons=/usr/share/icons/oxygen/base
small_images=("$icons/16x16/apps/kformula.png" "$icons/32x32/apps/kformula.png" "$icons/64x64/apps/kformula.png"
              "$icons/128x128/apps/kformula.png" "$icons/256x256/apps/kformula.png"
              "$icons/16x16/apps/Charm.png" "$icons/256x256/apps/Charm.png"
              /usr/share/icons/Adwaita/512x512/devices/audio-headphones.png)
# No theme installed here ships 1024 px icons: the largest Adwaita one is
# scaled up to stand for them. The bench photos come at 320 px wide.
big_icon="$work/audio-headphones_1024.png"
[ -f "$big_icon" ] || convert /usr/share/icons/Adwaita/512x512/devices/audio-headphones.png -resize 1024x1024 \
  "PNG32:$big_icon"
small_photo="$work/dragonfly_320.png"
[ -f "$small_photo" ] || convert "$dragonfly" -resize 320x "PNG32:$small_photo"
small_rgba_photo="$work/patak_320.png"
[ -f "$small_rgba_photo" ] || convert "$patak" -resize 320x "PNG32:$small_rgba_photo"
small_images+=("$big_icon" "$small_photo" "$small_rgba_photo")

peak_kib() { /usr/bin/time -f '%M' -o "$stats" "$@" >/dev/null && tail -n 1 "$stats"; }

small_runs() {
  echo
  echo "Small images, whole process at one thread, hyperfine -N, 5 warm-ups, 40 runs: mean wall ms / least wall ms /"
  echo "mean CPU ms (user + system, what a loaded machine disturbs least); peak MB of one run (/usr/bin/time %M)."
  echo "Pillow: quantize(256, FASTOCTREE) and its PNG save in a python3 process (bench/time_peer.py); 'Pillow own' is"
  echo "its time less the interpreter's start and import (median of 5)"
  local before_head="" before_rule=""
  [ -n "${PIGMO_BENCH_BEFORE:-}" ] && before_head=" before ms |" && before_rule="---:|"
  echo "| image | px | pngquant --nofs ms | Pillow FASTOCTREE ms | Pillow own ms |$before_head Pigmo ms | pngquant MB | Pillow MB | Pigmo MB |${before_head:+ before MB |}"
  echo "|---|---:|---:|---:|---:|$before_rule---:|---:|---:|---:|${before_rule}"
  local f
  for f in "${small_images[@]}"; do
    [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
    # pngquant spreads its work over OpenMP threads: held to one, like Pigmo.
    local cmds=("env OMP_NUM_THREADS=1 pngquant --nofs -f -o $out/small_peer.png $f"
                "$python $repo/bench/time_peer.py $f $out/small_pillow.png")
    [ -n "${PIGMO_BENCH_BEFORE:-}" ] && cmds+=("env PIGMO_THREADS=1 $PIGMO_BENCH_BEFORE $f /o $out/small_before.png")
    cmds+=("env PIGMO_THREADS=1 $pigmo $f /o $out/small.png")
    hyperfine -N -w 5 -r 40 --export-json "$stats.json" "${cmds[@]}" >/dev/null 2>&1
    local means own peaks
    means="$("$python" -c 'import json,sys; print(" | ".join("%.1f / %.1f / %.1f" % (r["mean"] * 1e3, r["min"] * 1e3, (r["user"] + r["system"]) * 1e3) for r in json.load(open(sys.argv[1]))["results"]))' "$stats.json")"
    # The Pillow column goes second, its own time beside it.
    own="$(for _ in 1 2 3 4 5; do "$python" "$repo/bench/time_peer.py" "$f" "$out/small_pillow.png"; done |
      sort -g | awk '{ t[NR] = $1 } END { printf "%.1f", t[3] * 1e3 }')"
    means="$(echo "$means" | awk -F' [|] ' -v own="$own" '{ out = $1 " | " $2 " | " own; for (i = 3; i <= NF; i++) out = out " | " $i; print out }')"
    peaks="$(OMP_NUM_THREADS=1 peak_kib pngquant --nofs -f -o "$out/small_peer.png" "$f")"
    peaks="$peaks $(peak_kib "$python" "$repo/bench/time_peer.py" "$f" "$out/small_pillow.png")"
    peaks="$peaks $(PIGMO_THREADS=1 peak_kib "$pigmo" "$f" /o "$out/small.png")"
    [ -n "${PIGMO_BENCH_BEFORE:-}" ] && peaks="$peaks $(PIGMO_THREADS=1 peak_kib "$PIGMO_BENCH_BEFORE" "$f" /o "$out/small_before.png")"
    if [ -n "${PIGMO_BENCH_BEFORE:-}" ] && ! "$python" "$repo/bench/same_pixels.py" "$out/small.png" "$out/small_before.png"; then
      echo "$f: the palette or indices differ from the earlier build's" >&2
      exit 1
    fi
    read -r w h < <(identify -ping -format '%w %h\n' "$f" | head -n 1)
    echo "| $(basename "$(dirname "$(dirname "$f")")")/$(basename "$f") | $((w * h)) | $means | $(echo "$peaks" | awk '{ for (i = 1; i <= NF; i++) printf "%s%.1f", (i > 1 ? " | " : ""), $i * 1024 / 1e6 }') |"
  done
}

# A thousand small files (the theme's 16 and 32 px icons), converted one
# process each, one after the other, and then through the library in one
# process; and the library's in-process call on each small image.
batch_runs() {
  local list="$work/batch.txt"
  local all=("$icons"/16x16/*/*.png "$icons"/32x32/*/*.png)
  printf '%s\n' "${all[@]:0:1000}" >"$list"
  echo
  echo "A batch of $(wc -l <"$list") icons of 16 and 32 px, one process each, seconds for the whole batch (wall)"
  local tool start end
  for tool in pngquant before Pigmo; do
    [ "$tool" = before ] && [ -z "${PIGMO_BENCH_BEFORE:-}" ] && continue
    start=$(date +%s%N)
    while read -r f; do
      case "$tool" in
        pngquant) OMP_NUM_THREADS=1 pngquant --nofs -f -o "$out/batch.png" "$f" ;;
        before) PIGMO_THREADS=1 "$PIGMO_BENCH_BEFORE" "$f" /o "$out/batch.png" >/dev/null ;;
        Pigmo) PIGMO_THREADS=1 "$pigmo" "$f" /o "$out/batch.png" >/dev/null ;;
      esac
    done <"$list"
    end=$(date +%s%N)
    echo "| $tool | $(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }') |"
  done
  echo
  echo "The library in one process: pigmo_quantize on each small image, and the batch through pigmo_convert_file"
  PIGMO_BENCH_SMALL="$(IFS=:; echo "${small_images[*]}")" PIGMO_BENCH_BATCH="$list" PIGMO_BENCH_OUT="$out" \
    "$build/bench/small_image_bench" --benchmark_color=false
}

if [ $only_library -eq 0 ] && [ $only_decode -eq 0 ]; then
  small_runs
  batch_runs
fi
[ $small_only -eq 0 ] || { rm -rf "$out" "$stats" "$stats.json"; exit 0; }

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

if [ $only_decode -eq 1 ]; then
  decode_runs "${decode_photos[@]}"
  rm -rf "$out" "$stats" "$stats".*
  exit 0
fi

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
[ $only_library -eq 1 ] || decode_runs "${decode_photos[@]}"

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
  local rounds=9
  [ $quick -eq 0 ] || rounds=1
  echo
  echo "The library on RGBA pixels in memory against its peers, in one process, alternated round by round"
  echo "(bench/library_peers.py; decoding not timed; FLOOR_BUILD=$(printf %q "${FLOOR_BUILD:-}") for the floor kernels)"
  LIBPIGMO_SO="$build/lib/libpigmo.so.1" STAGE_TIMES_SO="$build/bench/stage_times.so" \
    "$python" "$repo/bench/library_peers.py" "$rounds" "$@"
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
