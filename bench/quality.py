"""The quality benchmark: how close each contender's palette image comes to
its input (premultiplied PSNR, bench/premultiplied_psnr.py), how large its
file is and how long its whole command takes, side by side in one run:

  - PigmoCmd at its default, with refinement at a few levels, with 16, 17
    (16 beside the transparent entry) and 64 colours, with dithering (the
    settings it reads from PIGMO_REFINE, PIGMO_COLORS and PIGMO_DITHER);
  - the library through the Python module (pigmo.convert_file, when
    --pigmo-module names the folder to import it from) with the settings
    PigmoCmd has no way to change: an alpha threshold of 0, so that only
    alpha 0 is transparent;
  - pngquant undithered (--nofs, also at 16 and 64 colours) and at its
    dithered default;
  - Pillow's quantize with the methods that take RGBA (fast octree and
    libimagequant), timed in its process without the interpreter's start.

Every contender reads the same RGBA PNG of each input, written here by
Pillow without any chunk beyond the pixels, so that no decoder and no
colour description changes what is compared. Inputs: the bench photographs
(and one of them with an alpha ramp made here), Debian's icon sets with
alpha, a 0-255 grey ramp, and a check image of 40 opaque colours at
2100 x 2100. Times are medians over --reps rounds in which every contender
takes its turn, at one thread and, where the tool spreads its work, on all
cores.

  quality.py --pigmo-cmd PATH [--pigmo-module DIR] --work DIR [--reps N] [--quick] [--refine N] [--dither X]

A setting PigmoCmd refuses (exit status 2) or ignores (the same file as its
default, or more colours than asked) is left out of the tables with a note,
so that the benchmark runs before and after the settings exist; so is the
module's row without --pigmo-module.
"""
from __future__ import annotations

import argparse
import dataclasses
import math
import os
import pathlib
import random
import statistics
import subprocess
import sys
import time

import numpy
from PIL import Image

import premultiplied_psnr as quality

BENCH = pathlib.Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"  # Debian's, which has Pillow

PHOTOS = {
    "Dragonfly": "/usr/share/backgrounds/Dragonfly_by_Bolly.jpg",
    "seeding": "/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg",
    "sunset": "/usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg",
    "Patak": "/usr/share/wallpapers/Patak/contents/images/5120x2880.png",
    "Volna": "/usr/share/wallpapers/Volna/contents/images/5120x2880.jpg",
}
COST_PHOTO = "Dragonfly"  # 13.4 MP, the photograph the cost goals name
OXYGEN = "/usr/share/icons/oxygen/base/{size}x{size}/apps"
ADWAITA = "/usr/share/icons/Adwaita/512x512/devices"
CHECK_SIDE = 2100
CHECK_COLORS = 40
ALPHA_THRESHOLD = 1  # PigmoCmd's: pixels of alpha 0 or 1 take its transparent entry


@dataclasses.dataclass
class Contender:
    label: str
    tool: str  # "pigmo", "module", "pngquant" or "pillow"
    settings: dict = dataclasses.field(default_factory=dict)  # PIGMO_* variables, or the module's keywords
    arguments: list = dataclasses.field(default_factory=list)  # pngquant's, or Pillow's method
    colors: int = 256
    skipped: str = ""  # why the run leaves it out

    @property
    def spreads(self):
        """Whether the tool takes a thread count, so that it is timed twice."""
        return self.tool in ("pigmo", "module", "pngquant")


def contenders(refine, dither):
    pigmo = [Contender("PigmoCmd default", "pigmo")]
    pigmo += [Contender(f"refine {n}", "pigmo", {"PIGMO_REFINE": str(n)}) for n in (2, 4, 8, 16)]
    pigmo += [Contender(f"{c} colours, refine {refine}", "pigmo", {"PIGMO_COLORS": str(c), "PIGMO_REFINE": str(refine)},
                        colors=c) for c in (16, 64)]
    # PIGMO_COLORS counts the transparent entry: 17 gives an opaque image as
    # many colours as pngquant's 16.
    pigmo += [Contender(f"17 colours, refine {refine}", "pigmo", {"PIGMO_COLORS": "17", "PIGMO_REFINE": str(refine)},
                        colors=17)]
    pigmo += [Contender(f"dither {dither}", "pigmo", {"PIGMO_DITHER": dither}),
              Contender(f"refine {refine}, dither {dither}", "pigmo",
                        {"PIGMO_REFINE": str(refine), "PIGMO_DITHER": dither})]
    pigmo += [Contender(f"module: alpha threshold 0, refine {refine}", "module",
                        {"alpha_threshold": "0", "refine": str(refine)})]
    peers = [Contender("pngquant --nofs", "pngquant", arguments=["--nofs"])]
    peers += [Contender(f"pngquant --nofs {c}", "pngquant", arguments=["--nofs", str(c)], colors=c) for c in (16, 64)]
    peers += [Contender("pngquant (dithered)", "pngquant"),
              Contender("Pillow FASTOCTREE", "pillow", arguments=["FASTOCTREE"]),
              Contender("Pillow LIBIMAGEQUANT", "pillow", arguments=["LIBIMAGEQUANT"])]
    return pigmo + peers


# ---- running the contenders

def clean_environment():
    """The caller's environment without any variable that would change a
    contender's choices or its thread count."""
    return {k: v for k, v in os.environ.items() if not k.startswith("PIGMO_") and k != "OMP_NUM_THREADS"}


class Runner:
    def __init__(self, pigmo_cmd, pigmo_module):
        self.pigmo_cmd = pigmo_cmd
        self.pigmo_module = pigmo_module
        self.base = clean_environment()

    def command(self, contender, source, output, one_thread):
        env = dict(self.base)
        if contender.tool == "pigmo":
            env.update(contender.settings)
            if one_thread:
                env["PIGMO_THREADS"] = "1"
            return [self.pigmo_cmd, str(source), "/o", str(output)], env
        if contender.tool == "module":
            env["PYTHONPATH"] = str(self.pigmo_module)
            keywords = [f"{k}={v}" for k, v in contender.settings.items()] + [f"threads={1 if one_thread else 0}"]
            return [PYTHON, str(BENCH / "module_peer.py"), str(source), str(output), *keywords], env
        if contender.tool == "pngquant":
            if one_thread:
                env["OMP_NUM_THREADS"] = "1"
            return ["pngquant", *contender.arguments, "--force", "--output", str(output), "--", str(source)], env
        return [PYTHON, str(BENCH / "time_peer.py"), str(source), str(output), *contender.arguments], env

    def run(self, contender, source, output, one_thread=True):
        """Seconds the whole command took (Pillow's: its own, without the
        interpreter's start)."""
        argv, env = self.command(contender, source, output, one_thread)
        start = time.perf_counter()
        done = subprocess.run(argv, env=env, capture_output=True, text=True)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"quality.py: {' '.join(argv)} failed ({done.returncode}): {done.stdout}{done.stderr}")
        return float(done.stdout) if contender.tool in ("pillow", "module") else seconds

    def try_once(self, contender, source, output):
        """Why PigmoCmd refuses this contender's settings, or "" when it ran."""
        argv, env = self.command(contender, source, output, True)
        done = subprocess.run(argv, env=env, capture_output=True, text=True)
        if done.returncode == 0:
            return ""
        return f"PigmoCmd refuses it (exit {done.returncode}: {done.stderr.strip() or done.stdout.strip()})"


def palette_size(path):
    with Image.open(path) as image:
        return len(image.getpalette()) // 3 if image.mode == "P" else 1 << 24


def probe_all(runner, pigmo_contenders, work):
    """Leaves out each contender whose settings PigmoCmd refuses or ignores,
    tried on a small soft-edged gradient where every setting changes the file:
    a variable is ignored when the file is the same as without it, and
    PIGMO_COLORS when the palette has more colours than asked."""
    source = work / "probe_input.png"
    y, x = numpy.mgrid[0:96, 0:96]
    rgba = numpy.stack([x * 255 // 95, y * 255 // 95, (x + y) * 255 // 190,
                        numpy.clip(255 - numpy.hypot(x - 48, y - 48) * 5, 0, 255)], axis=-1).astype(numpy.uint8)
    Image.fromarray(rgba, "RGBA").save(source)

    def key(settings):
        return tuple(sorted(settings.items()))

    files = {}
    for n, contender in enumerate(pigmo_contenders):
        output = work / f"probe_{n}.png"
        contender.skipped = runner.try_once(contender, source, output)
        if not contender.skipped:
            files[key(contender.settings)] = (output.read_bytes(), palette_size(output))
    ignored = set()
    for contender in pigmo_contenders[1:]:
        if contender.skipped:
            continue
        data, colors = files[key(contender.settings)]
        if colors > contender.colors:
            ignored.add("PIGMO_COLORS")
        for name in contender.settings:
            without = key({k: v for k, v in contender.settings.items() if k != name})
            if name != "PIGMO_COLORS" and without in files and files[without][0] == data:
                ignored.add(name)
    for contender in pigmo_contenders:
        names = sorted(ignored.intersection(contender.settings))
        if names and not contender.skipped:
            contender.skipped = f"PigmoCmd ignores {' and '.join(names)}"


# ---- inputs, all as RGBA PNG files of the pixels alone

def as_rgba_png(source, destination):
    if not destination.exists():
        with Image.open(source) as image:
            rgba = image.convert("RGBA")
        partial = destination.with_suffix(".part.png")
        rgba.save(partial, compress_level=1)
        partial.replace(destination)
    return destination


def alpha_ramp_photo(source, destination):
    """The photograph opaque on the left, nearly clear (alpha 13) on the right."""
    if not destination.exists():
        rgba = quality.read_rgba(source).copy()
        width = rgba.shape[1]
        rgba[..., 3] = (255 - numpy.arange(width) * (255 - 13) // (width - 1)).astype(numpy.uint8)
        Image.fromarray(rgba, "RGBA").save(destination, compress_level=1)
    return destination


def grey_ramp(destination):
    """Every grey level 0 to 255 in a column of its own, opaque."""
    row = numpy.arange(256, dtype=numpy.uint8)
    grey = numpy.repeat(row[numpy.newaxis, :], 64, axis=0)
    Image.fromarray(numpy.stack([grey, grey, grey], axis=-1), "RGB").save(destination)
    return destination


def check_image(destination):
    """Forty opaque colours, each in a cell of 8 levels of its own, scattered
    with a fixed seed over more than 2^22 pixels."""
    if not destination.exists():
        draw = random.Random(40)
        cells = draw.sample(range(32 ** 3), CHECK_COLORS)
        colours = numpy.array([[(c >> 10) * 8 + draw.randrange(8), (c >> 5 & 31) * 8 + draw.randrange(8),
                                (c & 31) * 8 + draw.randrange(8), 255] for c in cells], dtype=numpy.uint8)
        choice = numpy.random.default_rng(40).integers(0, CHECK_COLORS, size=(CHECK_SIDE, CHECK_SIDE))
        Image.fromarray(colours[choice], "RGBA").save(destination, compress_level=1)
    return destination


def icon_sets(work, quick):
    names = sorted(p.name for p in pathlib.Path(OXYGEN.format(size=256)).glob("*.png")
                   if all(pathlib.Path(OXYGEN.format(size=s), p.name).exists() for s in (16, 32, 64, 128)))
    if len(names) < 32:
        sys.exit("quality.py: fewer than 32 oxygen application icons at every size")
    sets = {}
    sizes = (16, 256) if quick else (16, 32, 64, 128, 256)
    for size in sizes:
        folder = work / f"oxygen_{size}"
        folder.mkdir(exist_ok=True)
        sets[f"oxygen apps {size} px (32)"] = [as_rgba_png(pathlib.Path(OXYGEN.format(size=size), n), folder / n)
                                              for n in names[:32]]
    if not quick:
        folder = work / "adwaita_512"
        folder.mkdir(exist_ok=True)
        sets["adwaita devices 512 px (16)"] = [as_rgba_png(p, folder / p.name)
                                               for p in sorted(pathlib.Path(ADWAITA).glob("*.png"))[:16]]
    return sets


# ---- measuring

@dataclasses.dataclass
class Measure:
    psnr: float = 0.0
    size: int = 0
    one: float = 0.0  # seconds at one thread
    all: float = math.nan  # seconds on all cores
    same: bool = True  # the same file at one thread and on all cores
    exact: int = 0  # images that came out unchanged
    count: int = 1
    largest: int = 0
    levels: int = 0
    changed: int = 0
    visible: int = 0  # pixels changed whose alpha is above PigmoCmd's transparency threshold


def output_path(out, contender_index, one_thread, name):
    return out / f"{contender_index}_{'one' if one_thread else 'all'}_{name}"


def time_group(runner, active, sources, out, reps):
    """Median seconds, per contender, of running it over every source in
    turn, at one thread and on all cores; every contender takes its turn in
    each round."""
    times = {(i, one): [] for i, c in active for one in ((True, False) if c.spreads else (True,))}
    for _ in range(reps):
        for i, contender in active:
            for one in ((True, False) if contender.spreads else (True,)):
                total = 0.0
                for source in sources:
                    total += runner.run(contender, source, output_path(out, i, one, source.name), one)
                times[(i, one)].append(total)
    return {key: statistics.median(values) for key, values in times.items()}


def measure_group(name, runner, active, sources, out, reps, details=False):
    """Per contender: PSNR (see group_psnr), total size and times."""
    start = time.monotonic()
    times = time_group(runner, active, sources, out, reps)
    originals = {source: quality.read_rgba(source) for source in sources}
    results = {}
    for i, contender in active:
        m = Measure(one=times[(i, True)], all=times.get((i, False), math.nan), count=len(sources))
        errors = []
        for source in sources:
            original = originals[source]
            path = output_path(out, i, True, source.name)
            output = quality.read_rgba(path)
            mse = quality.mean_squared_error(original, output)
            errors.append(mse)
            m.exact += mse == 0
            m.size += path.stat().st_size
            if mse:
                m.visible += quality.changed_pixels(original[original[..., 3] > ALPHA_THRESHOLD],
                                                    output[original[..., 3] > ALPHA_THRESHOLD])
            if contender.spreads:
                m.same &= path.read_bytes() == output_path(out, i, False, source.name).read_bytes()
            if details:
                m.largest = max(m.largest, quality.largest_error(original, output))
                m.levels = quality.distinct_colors(output)
                m.changed += quality.changed_pixels(original, output)
        m.psnr = group_psnr(errors)
        results[i] = m
    for path in out.iterdir():
        path.unlink()
    print(f"quality.py: {name} measured in {time.monotonic() - start:.0f} s", file=sys.stderr, flush=True)
    return results


def group_psnr(errors):
    """An image's PSNR; a set's, that of its images' mean MSE: an icon that
    comes out exact has an infinite PSNR, which no mean of PSNRs survives,
    and counts here as no error."""
    return quality.psnr_of(statistics.mean(errors))


# ---- tables

def cell(m):
    thr = f"{m.one:.2f}" if math.isnan(m.all) else f"{m.one:.2f} / {m.all:.2f}"
    exact = f" ({m.exact}/{m.count} exact)" if m.exact else ""
    same = "" if m.same else " NOT SAME"
    return f"{m.psnr:.2f}{exact} / {m.size / 1000:.0f} / {thr}{same}"


def print_table(title, groups, active):
    """groups: {heading: {contender index: Measure}}"""
    print()
    print(title)
    print("| contender | " + " | ".join(groups) + " |")
    print("|---|" + "---:|" * len(groups))
    for i, contender in active:
        print(f"| {contender.label} | " + " | ".join(cell(g[i]) for g in groups.values()) + " |")


def photo_summary(photo_results):
    """Per contender: mean PSNR over the photographs, total size, total times."""
    summary = {}
    for i in next(iter(photo_results.values())):
        ms = [r[i] for r in photo_results.values()]
        summary[i] = Measure(psnr=statistics.mean(m.psnr for m in ms), size=sum(m.size for m in ms),
                             one=sum(m.one for m in ms), all=sum(m.all for m in ms),
                             same=all(m.same for m in ms), count=len(ms))
    return summary


def index_of(active, label):
    for i, contender in active:
        if contender.label == label:
            return i
    return None


def goal(text, holds, by):
    print(f"- {text}: {'holds' if holds else 'MISSED'} ({by})")


def print_goals(active, refine, photos, sets, ramp, check, cost):
    rec = index_of(active, f"refine {refine}")
    nofs = index_of(active, "pngquant --nofs")
    dithered = index_of(active, "pngquant (dithered)")
    module = index_of(active, f"module: alpha threshold 0, refine {refine}")
    print()
    print(f"Goals, refine {refine} as the recommended level")
    if rec is None:
        print(f"- every goal: not measured, PigmoCmd does not run PIGMO_REFINE={refine}")
        return
    p, q = photos[rec], photos[nofs]
    goal("photos: mean PSNR >= pngquant --nofs + 0.05 dB", p.psnr >= q.psnr + 0.05,
         f"{p.psnr:.3f} against {q.psnr:.3f}: {p.psnr - q.psnr:+.3f} dB")
    goal("photos: total size <= pngquant --nofs", p.size <= q.size,
         f"{p.size / 1e6:.2f} MB against {q.size / 1e6:.2f} MB: {100 * (p.size / q.size - 1):+.1f} %")
    for name, results in sets.items():
        a, b = results[rec], results[dithered]
        only_clear = "" if a.psnr >= b.psnr or a.visible else \
            f"; every pixel changed has alpha {ALPHA_THRESHOLD} or less, which PigmoCmd makes transparent"
        goal(f"{name}: PSNR >= pngquant's dithered default", a.psnr >= b.psnr,
             f"{a.psnr:.2f} against {b.psnr:.2f}: {a.psnr - b.psnr:+.2f} dB{only_clear}")
        if a.psnr < b.psnr and module is not None:
            m = results[module]
            print(f"  - the same set through the module with the alpha threshold at 0, refine {refine}:"
                  f" {m.psnr:.2f} dB, {m.exact}/{m.count} icons exact")
    size_rec = sum(r[rec].size for r in sets.values())
    size_nofs = sum(r[nofs].size for r in sets.values())
    goal("icon sets: total size <= pngquant --nofs", size_rec <= size_nofs,
         f"{size_rec / 1e3:.0f} kB against {size_nofs / 1e3:.0f} kB: {100 * (size_rec / size_nofs - 1):+.1f} %")
    r = ramp[rec]
    # 255 entries and the transparent one: two of the 256 levels share an
    # entry at best, one level apart.
    goal("grey ramp: every level kept, largest error 0 or 1", r.largest <= 1,
         f"largest error {r.largest}, {r.levels} distinct levels out")
    c = check[rec]
    goal(f"{CHECK_COLORS} opaque colours at {CHECK_SIDE} x {CHECK_SIDE}: every pixel unchanged", c.changed == 0,
         f"{c.changed} pixels changed, {check[0].changed} at the default")
    if cost:
        one, allc, peer = cost["refine one"] / cost["default one"], cost["refine all"] / cost["default all"], \
            cost["refine png one"] / cost["nofs one"]
        goal(f"cost, {COST_PHOTO}: at most +40 % at one thread", one <= 1.40, f"{100 * (one - 1):+.1f} %")
        goal(f"cost, {COST_PHOTO}: at most +25 % on all cores", allc <= 1.25, f"{100 * (allc - 1):+.1f} %")
        goal(f"cost, {COST_PHOTO}: at most 0.3 x pngquant --nofs at one thread", peer <= 0.3, f"{peer:.3f} x")
    for colors in (16, 64):
        ours = index_of(active, f"{colors} colours, refine {refine}")
        theirs = index_of(active, f"pngquant --nofs {colors}")
        if ours is None:
            print(f"- {colors} colours: not measured, PigmoCmd does not run PIGMO_COLORS")
            continue
        a, b = photos[ours], photos[theirs]
        goal(f"photos at {colors} colours: mean PSNR >= pngquant --nofs {colors}", a.psnr >= b.psnr,
             f"{a.psnr:.3f} against {b.psnr:.3f}: {a.psnr - b.psnr:+.3f} dB")
        visible = index_of(active, f"{colors + 1} colours, refine {refine}")
        if visible is not None:
            c = photos[visible]
            print(f"  - {colors} colours beside the transparent entry (PIGMO_COLORS={colors + 1}):"
                  f" {c.psnr:.3f} against {b.psnr:.3f}: {c.psnr - b.psnr:+.3f} dB")


def measure_cost(runner, all_contenders, refine, photo, png, out, reps):
    """Whole runs of PigmoCmd on the photograph as users give it (its JPEG),
    at the default and at the recommended refinement, and both beside
    pngquant --nofs on the same PNG; alternated, median of reps."""
    default = all_contenders[0]
    rec = next(c for c in all_contenders if c.label == f"refine {refine}")
    nofs = next(c for c in all_contenders if c.label == "pngquant --nofs")
    runs = {"default one": (default, photo, True), "refine one": (rec, photo, True),
            "default all": (default, photo, False), "refine all": (rec, photo, False),
            "default png one": (default, png, True), "refine png one": (rec, png, True),
            "nofs one": (nofs, png, True)}
    samples = {key: [] for key in runs}
    for _ in range(reps):
        for key, (contender, source, one) in runs.items():
            samples[key].append(runner.run(contender, source, out / "cost.png", one))
    (out / "cost.png").unlink()
    return {key: statistics.median(values) for key, values in samples.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pigmo-cmd", required=True)
    parser.add_argument("--pigmo-module", type=pathlib.Path, help="the folder holding the built module's package")
    parser.add_argument("--work", required=True, type=pathlib.Path)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="one round, two photographs, two icon sets")
    parser.add_argument("--refine", type=int, default=8, help="the recommended refinement level")
    parser.add_argument("--dither", default="1", help="PIGMO_DITHER's value for the dithered rows")
    args = parser.parse_args()
    reps = 1 if args.quick else args.reps
    work = args.work
    work.mkdir(parents=True, exist_ok=True)
    out = work / "out"
    out.mkdir(exist_ok=True)
    runner = Runner(args.pigmo_cmd, args.pigmo_module)

    everyone = contenders(args.refine, args.dither)
    probe_all(runner, [c for c in everyone if c.tool == "pigmo"], work)
    for contender in everyone:
        if contender.tool == "module" and not args.pigmo_module:
            contender.skipped = "no --pigmo-module to import the module from"
    active = [(i, c) for i, c in enumerate(everyone) if not c.skipped]
    for contender in everyone:
        if contender.skipped:
            print(f"Left out: {contender.label}: {contender.skipped}")

    photo_names = ["Dragonfly", "Patak"] if args.quick else list(PHOTOS)
    photo_pngs = {n: as_rgba_png(pathlib.Path(PHOTOS[n]), work / f"{n}.png") for n in photo_names}
    under_ramp = "seeding" if "seeding" in photo_pngs else "Dragonfly"
    alpha_photo = alpha_ramp_photo(photo_pngs[under_ramp], work / f"{under_ramp}_alpha_ramp.png")

    print()
    print("Premultiplied PSNR (dB) / output size (kB) / whole-run seconds at one thread / on all cores"
          f" (median of {reps});")
    print("Pillow's and the module's seconds are their own, in their process, without the interpreter's start."
          " Every contender reads one")
    print("RGBA PNG of each input; PigmoCmd is also checked to write the same file at one thread and on all cores.")

    photos = {name: measure_group(name, runner, active, [png], out, reps) for name, png in photo_pngs.items()}
    summary = photo_summary(photos)
    print_table("Photographs", {**photos, "mean PSNR / total": summary}, active)

    alpha = measure_group("the photograph under an alpha ramp", runner, active, [alpha_photo], out, reps)
    sets = {name: measure_group(name, runner, active, icons, out, reps)
            for name, icons in icon_sets(work, args.quick).items()}
    print_table("With alpha: a photograph under an alpha ramp (255 to 13), and Debian's icon sets (per set: the PSNR of"
                " its icons' mean MSE, the icons that came out exact, total size, total time)",
                {f"{under_ramp}, alpha ramp": alpha, **sets}, active)

    ramp = measure_group("the grey ramp", runner, active, [grey_ramp(work / "grey_ramp.png")], out, reps, details=True)
    check = measure_group("the check image", runner, active, [check_image(work / "check_40_colours.png")], out, 1,
                          details=True)
    print()
    print("Grey ramp 0-255 (256 x 64), and the check image: "
          f"{CHECK_COLORS} opaque colours, each in a cell of its own, at {CHECK_SIDE} x {CHECK_SIDE}")
    print("| contender | ramp PSNR | largest error | distinct levels out | ramp bytes | check: pixels changed |")
    print("|---|---:|---:|---:|---:|---:|")
    for i, contender in active:
        r, c = ramp[i], check[i]
        print(f"| {contender.label} | {r.psnr:.2f} | {r.largest} | {r.levels} | {r.size} | {c.changed} |")

    cost = None
    if index_of(active, f"refine {args.refine}") is not None and COST_PHOTO in photo_pngs:
        cost = measure_cost(runner, everyone, args.refine, pathlib.Path(PHOTOS[COST_PHOTO]), photo_pngs[COST_PHOTO],
                            out, max(reps, 5))
        print()
        print(f"Cost of refine {args.refine} on {COST_PHOTO} (13.4 MP), whole runs, seconds, median of {max(reps, 5)}")
        print("| run | PigmoCmd default | refine | ratio |")
        print("|---|---:|---:|---:|")
        for label, a, b in (("JPEG, one thread", "default one", "refine one"),
                            ("JPEG, all cores", "default all", "refine all"),
                            ("PNG, one thread", "default png one", "refine png one")):
            print(f"| {label} | {cost[a]:.3f} | {cost[b]:.3f} | {cost[b] / cost[a]:.3f} |")
        print(f"| pngquant --nofs, PNG, one thread | {cost['nofs one']:.3f} | | |")

    print_goals(active, args.refine, summary, sets, ramp, check, cost)


if __name__ == "__main__":
    main()
