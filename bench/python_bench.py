"""Benchmarks the Python module in one run, as tables on standard output:

  1. pigmo.quantize_image against Pillow's quantize(256, FASTOCTREE) and
     quantize(256, LIBIMAGEQUANT) on the same Pillow images (the bench
     photographs and icons, RGBA), at one thread and on all cores; median of
     --repeat runs, decoding not counted. Pillow's quantizers have one thread.
  2. python3 -m pigmo.batch over --files JPEG files against PigmoCmd run by
     xargs -P on the same number of processes, one thread each, in files a
     second, median of --repeat rounds: whole runs (the batch's time
     includes starting Python, Dask and its local cluster), and what
     --files more files take once running (the difference between runs
     over twice --files and over --files), with what is left of a whole run
     for starting and ending. --batch-before adds an earlier batch;
     --whole-only times whole runs over --files alone, with the CPU time of
     each way. Every round follows with its load: on a shared machine, the
     rounds and the CPU time tell what the median is worth.

  PYTHONPATH=build-bench/python python3 bench/python_bench.py --pigmo-cmd build-bench/cli/PigmoCmd [--quick]
      [--batch-only] [--whole-only] [--batch-before PYTHONPATH]

Inputs: the photographs bench/run.sh installs (lomiri-wallpapers-16.04,
plasma-workspace-wallpapers), the program's icons (gui/resources), and for
the batch, crops of the photographs written as JPEG into a scratch folder.
"""
import argparse
import ctypes
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

import pigmo

REPO = pathlib.Path(__file__).resolve().parents[1]
PHOTOS = [
    pathlib.Path("/usr/share/backgrounds/Dragonfly_by_Bolly.jpg"),
    pathlib.Path("/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg"),
    pathlib.Path("/usr/share/wallpapers/Patak/contents/images/5120x2880.png"),
]


def inputs(quick):
    found = [p for p in PHOTOS if p.exists()][: 1 if quick else None]
    icons = sorted((REPO / "gui" / "resources").rglob("*.png"))
    return found + icons[-1:] + ([] if quick else icons[:1])


def median_seconds(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def quantizers(image, threads):
    return {
        "pigmo": lambda: pigmo.quantize_image(image, threads=threads),
        "FASTOCTREE": lambda: image.quantize(256, method=Image.Quantize.FASTOCTREE),
        "LIBIMAGEQUANT": lambda: image.quantize(256, method=Image.Quantize.LIBIMAGEQUANT),
    }


def quantize_table(paths, repeat):
    cores = len(os.sched_getaffinity(0))
    print("| image | pixels | threads | pigmo ms | FASTOCTREE ms | LIBIMAGEQUANT ms | pigmo / FASTOCTREE "
          "| pigmo / LIBIMAGEQUANT |")
    print("|---|---|---|---|---|---|---|---|")
    for path in paths:
        with Image.open(path) as opened:
            image = opened.convert("RGBA")
        for threads, label in ((1, "1"), (0, f"all ({cores})")):
            times = {name: median_seconds(call, repeat) for name, call in quantizers(image, threads).items()}
            print(f"| {path.name} | {image.width}×{image.height} | {label} | {1000 * times['pigmo']:.1f} | "
                  f"{1000 * times['FASTOCTREE']:.1f} | {1000 * times['LIBIMAGEQUANT']:.1f} | "
                  f"{times['pigmo'] / times['FASTOCTREE']:.2f} | {times['pigmo'] / times['LIBIMAGEQUANT']:.3f} |")
            sys.stdout.flush()


def make_files(folder, count, photos):
    """count JPEG crops of 800 x 600 from the photographs, each different."""
    sources = []
    opened = [Image.open(p).convert("RGB") for p in photos]
    for i in range(count):
        photo = opened[i % len(opened)]
        x = (i * 97) % (photo.width - 800)
        y = (i * 61) % (photo.height - 600)
        path = folder / f"{i // 100:02d}" / f"crop{i:04d}.jpg"
        path.parent.mkdir(parents=True, exist_ok=True)
        photo.crop((x, y, x + 800, y + 600)).save(path, quality=90)
        sources.append(path)
    return sources


# prctl's option that makes a process the parent of its orphaned
# descendants.
PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans():
    """Makes this process the one that reaps its orphaned descendants, such
    as the batch's workers, which their fork server leaves once the batch
    has exited: reaped here, their CPU time is counted in RUSAGE_CHILDREN."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def children_cpu_seconds():
    """The CPU time of every descendant reaped so far, once the orphans that
    are still running have ended."""
    while True:
        try:
            os.wait()
        except ChildProcessError:
            break
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def batch_command(pythonpath, source, out, jobs):
    env = dict(os.environ, PYTHONPATH=pythonpath) if pythonpath else None
    return lambda: subprocess.run([sys.executable, "-m", "pigmo.batch", source, out, "--jobs", str(jobs),
                                   "--threads", "1"], check=True, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=env)


def xargs_command(pigmo_cmd, sources, source_root, out, jobs):
    env = dict(os.environ, PIGMO_THREADS="1")
    outputs = [out / s.relative_to(source_root).with_suffix(".png") for s in sources]

    def call():
        for folder in {o.parent for o in outputs}:
            folder.mkdir(parents=True, exist_ok=True)
        listing = "".join(f"{s}\0{o}\0" for s, o in zip(sources, outputs))
        subprocess.run(["xargs", "-0", "-n", "2", "-P", str(jobs), "sh", "-c", f'exec "{pigmo_cmd}" "$0" /o "$1"'],
                       input=listing.encode(), check=True, env=env, stdout=subprocess.DEVNULL)
    return call


def batch_table(pigmo_cmd, count, rounds, before, whole_only=False):
    """Whole runs over count files and over twice as many, each way in turn
    in every round: the difference of the two (median) times is what count
    more files cost once running, which leaves out what a run spends
    starting and ending (for the batch, Python, Dask and the cluster).
    whole_only leaves out the runs over twice as many. Each round's whole
    runs follow, with the machine's load as the round began: on a shared
    machine the rounds tell how far the median can be trusted."""
    jobs = len(os.sched_getaffinity(0))
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="pigmo-batch-bench-"))
    try:
        photos = [p for p in PHOTOS if p.exists() and p.suffix == ".jpg"]
        sizes = (count,) if whole_only else (count, 2 * count)
        largest = sizes[-1]
        trees = {size: scratch / f"in-{size}" for size in sizes}
        sources = {largest: make_files(trees[largest], largest, photos)}
        if count != largest:
            sources[count] = []
            for source in sources[largest][:count]:
                link = trees[count] / source.relative_to(trees[largest])
                link.parent.mkdir(parents=True, exist_ok=True)
                os.link(source, link)
                sources[count].append(link)
        ways = ["pigmo.batch"] + (["pigmo.batch before"] if before else []) + ["xargs -P"]
        seconds = {(way, size): [] for way in ways for size in sizes}
        cpu = {(way, size): [] for way in ways for size in sizes}
        adopt_orphans()
        loads = []
        for _ in range(rounds):
            loads.append(os.getloadavg()[0])
            for size in sizes:
                for way in ways:
                    out = scratch / "out"
                    shutil.rmtree(out, ignore_errors=True)
                    if way == "xargs -P":
                        call = xargs_command(pigmo_cmd, sources[size], trees[size], out, jobs)
                    else:
                        call = batch_command(before if way == "pigmo.batch before" else None, trees[size], out, jobs)
                    before_cpu = children_cpu_seconds()
                    start = time.perf_counter()
                    call()
                    seconds[way, size].append(time.perf_counter() - start)
                    cpu[way, size].append(children_cpu_seconds() - before_cpu)
        median = {key: statistics.median(times) for key, times in seconds.items()}
        whole = {way: count / median[way, count] for way in ways}
        print()
        if whole_only:
            print(f"| 800×600 JPEG, {jobs} processes, median of {rounds} | {count} files, files/s | / xargs -P "
                  "| CPU s a run | files a CPU s, / xargs -P |")
            print("|---|---|---|---|---|")
            per_cpu = {way: count / statistics.median(cpu[way, count]) for way in ways}
            for way in ways:
                print(f"| {way} | {whole[way]:.1f} | {whole[way] / whole['xargs -P']:.2f} | "
                      f"{statistics.median(cpu[way, count]):.1f} | {per_cpu[way] / per_cpu['xargs -P']:.2f} |")
        else:
            print(f"| 800×600 JPEG, {jobs} processes, median of {rounds} | {count} files, files/s | / xargs -P "
                  f"| {count} files more, files/s | / xargs -P | starting and ending, s |")
            print("|---|---|---|---|---|---|")
            steady = {way: count / (median[way, 2 * count] - median[way, count]) for way in ways}
            for way in ways:
                fixed = median[way, count] - count / steady[way]
                print(f"| {way} | {whole[way]:.1f} | {whole[way] / whole['xargs -P']:.2f} | {steady[way]:.1f} | "
                      f"{steady[way] / steady['xargs -P']:.2f} | {fixed:.2f} |")
        print()
        print("| round | load (1 min) | " + " | ".join(f"{way}, files/s (CPU s)" for way in ways) + " | / xargs -P |")
        print("|---" * (len(ways) + 3) + "|")
        for index, load in enumerate(loads):
            rates = [count / seconds[way, count][index] for way in ways]
            print(f"| {index + 1} | {load:.1f} | " +
                  " | ".join(f"{rate:.1f} ({cpu[way, count][index]:.1f})" for way, rate in zip(ways, rates)) +
                  f" | {rates[0] / rates[-1]:.2f} |")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pigmo-cmd", required=True, help="the PigmoCmd to compare the batch with")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--quick", action="store_true", help="one photo, one icon, 200 files, one round")
    parser.add_argument("--batch-only", action="store_true", help="the batch's table alone")
    parser.add_argument("--whole-only", action="store_true",
                        help="the batch's whole runs over --files alone, not over twice as many")
    parser.add_argument("--batch-before", metavar="PYTHONPATH",
                        help="a PYTHONPATH whose pigmo.batch, an earlier one, runs in the same rounds")
    arguments = parser.parse_args()
    repeat = 1 if arguments.quick else arguments.repeat
    if not arguments.batch_only:
        quantize_table(inputs(arguments.quick), repeat)
    batch_table(os.path.abspath(arguments.pigmo_cmd), 200 if arguments.quick else arguments.files, repeat,
                arguments.batch_before, arguments.whole_only)


if __name__ == "__main__":
    main()
