"""What the recommended refinement costs on top of PigmoCmd's default run:
whole runs of PigmoCmd, its default and PIGMO_REFINE (8 unless --refine says
otherwise), in alternation within each round so that both meet the same load,
at one thread (PIGMO_THREADS=1) and on all cores, over each input; the median
of --reps rounds. With --pngquant, also pngquant --nofs at one thread on the
RGBA PNG of each input, for the share of its time the refined run takes.

  refine_cost.py --pigmo-cmd PATH --work DIR [--reps N] [--refine N] [--pngquant] [INPUT ...]

The inputs default to the bench photographs of the cost goals: Dragonfly
(13.4 MP) as its JPEG, and seeding and Patak; each is also read as the RGBA
PNG the quality benchmark makes of it (written once into --work).
"""
from __future__ import annotations

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import time

import quality as quality_bench  # bench/quality.py: its inputs and its clean environment

INPUTS = ["/usr/share/backgrounds/Dragonfly_by_Bolly.jpg",
          "/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg",
          "/usr/share/wallpapers/Patak/contents/images/5120x2880.png"]


def rgba_png(source, work):
    """The pixels alone as an RGBA PNG, as the quality benchmark feeds every tool."""
    return quality_bench.as_rgba_png(source, work / (source.stem + ".rgba.png"))


def seconds(argv, env):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, capture_output=True, text=True)
    took = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"refine_cost.py: {' '.join(map(str, argv))} failed ({done.returncode}): {done.stderr}")
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pigmo-cmd", required=True)
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("--reps", type=int, default=7)
    parser.add_argument("--refine", type=int, default=8)
    parser.add_argument("--pngquant", action="store_true")
    parser.add_argument("inputs", nargs="*", default=INPUTS)
    args = parser.parse_args()
    args.work.mkdir(parents=True, exist_ok=True)
    output = args.work / "out.png"
    base = quality_bench.clean_environment()

    sources = []
    for name in args.inputs:
        path = pathlib.Path(name)
        sources.append(path)
        if path.suffix.lower() != ".png":
            sources.append(rgba_png(path, args.work))

    def pigmo(source, refine, one_thread):
        env = dict(base)
        if refine:
            env["PIGMO_REFINE"] = str(args.refine)
        if one_thread:
            env["PIGMO_THREADS"] = "1"
        return seconds([args.pigmo_cmd, str(source), "/o", str(output)], env)

    rows = []
    for source in sources:
        for one_thread in (True, False):
            plain, refined = [], []
            for _ in range(args.reps):
                plain.append(pigmo(source, False, one_thread))
                refined.append(pigmo(source, True, one_thread))
            rows.append((source.name, "1" if one_thread else "all",
                         statistics.median(plain), statistics.median(refined)))
        print(f"refine_cost.py: {source.name} measured", file=sys.stderr, flush=True)

    peer = {}
    if args.pngquant:
        for source in sources:
            if source.suffix.lower() != ".png":
                continue
            env = dict(base, OMP_NUM_THREADS="1")
            argv = ["pngquant", "--nofs", "--force", "--output", str(output), "--", str(source)]
            peer[source.name] = statistics.median(seconds(argv, env) for _ in range(max(3, args.reps // 2)))

    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    print(f"PigmoCmd default against PIGMO_REFINE={args.refine}, median of {args.reps} alternated rounds; "
          f"load average at the end {' '.join(load)}")
    print()
    print("| input | threads | default s | refined s | cost | pngquant --nofs s (1 thread) | refined / pngquant |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for name, threads, plain, refined in rows:
        quant = peer.get(name) if threads == "1" else None
        quant_cells = f"{quant:.3f} | {refined / quant:.3f}" if quant else " | "
        print(f"| {name} | {threads} | {plain:.3f} | {refined:.3f} | {100 * (refined / plain - 1):+.0f} % | {quant_cells} |")


if __name__ == "__main__":
    main()
