"""The library against its peers on the same RGBA bytes, in one process, the
contenders taking turns round by round, as a caller that holds pixels in
memory sees them:

  pigmo    pigmo_image_set_rows (RGBA rows) + pigmo_quantize, through the
           shared library; "kept" reuses one result handle for every call,
           "fresh" makes and frees a result each call;
  Pillow   Image.quantize(256, method=FASTOCTREE);
  liq      libimagequant at its default speed, quantize + remap without
           dithering, on one OpenMP thread and on all;
  floor    the measured floor kernels (floor.so, opaque-plane photos only),
           fresh memory each call and memory kept, when FLOOR_BUILD names the
           folder they were built into.

One-thread contenders run with this thread pinned to one core (PIGMO_BENCH_CORE,
default the last core the process may use); "all" contenders on every core the
process may use. Each round takes one sample of each; the tables give the
median over the rounds, and the spread (min-max) of the one-thread pigmo and
Pillow samples. Stage times come from stage_times.so (STAGE_TIMES_SO), the same
library's objects with an observer of its stage marks, at one thread and all,
its settings and result kept from call to call as "kept" keeps them.

  library_peers.py ROUNDS KIND|NAME|FILE.rgba ...

FILE.rgba holds the frames that FILE.rgba.size names ("frames width height");
KIND is photo or icons (goals are judged on photos). LIBPIGMO_SO names the
shared library to time; PIGMO_BENCH_LIQ=0 leaves libimagequant out.
PIGMO_BENCH_BEFORE_SO names an earlier build of the library, timed at one
thread beside it ("before"), its output checked equal to this one's, and
PIGMO_BENCH_BEFORE_STAGES_SO that build's stage_times.so.
"""
import ctypes
import math
import os
import statistics
import sys
import time

from PIL import Image

SAMPLE_SECONDS = 0.1  # a sample repeats its frames until it lasts this long
PIGMO_LAYOUT_RGBA = 1


def load_pigmo(path):
    lib = ctypes.CDLL(path)
    for name in ("pigmo_settings_new", "pigmo_image_new", "pigmo_result_new"):
        getattr(lib, name).restype = ctypes.c_void_p
    for name in ("pigmo_settings_free", "pigmo_image_free", "pigmo_result_free"):
        getattr(lib, name).argtypes = [ctypes.c_void_p]
    lib.pigmo_set_threads.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.pigmo_image_set_rows.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                         ctypes.c_size_t, ctypes.c_int]
    lib.pigmo_quantize.argtypes = [ctypes.c_void_p] * 3
    lib.pigmo_result_palette_count.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
    lib.pigmo_result_palette.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
    lib.pigmo_result_indices.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t]
    lib.pigmo_result_reason.restype = ctypes.c_char_p
    lib.pigmo_result_reason.argtypes = [ctypes.c_void_p]
    return lib


def load_optional(path):
    try:
        return ctypes.CDLL(path) if path and os.path.exists(path) else None
    except OSError:
        return None


class Frames:
    def __init__(self, path):
        with open(path + ".size") as f:
            self.count, self.width, self.height = (int(v) for v in f.read().split())
        with open(path, "rb") as f:
            data = f.read()
        size = self.width * self.height * 4
        if len(data) != self.count * size:
            sys.exit(f"library_peers.py: {path} does not hold {self.count} frames of {self.width} x {self.height}")
        self.bytes = [data[i * size:(i + 1) * size] for i in range(self.count)]
        # ctypes views of the same bytes, so that every contender reads one copy.
        self.buffers = self.bytes
        self.images = [Image.frombuffer("RGBA", (self.width, self.height), b, "raw", "RGBA", 0, 1)
                       for b in self.bytes]

    def translucent(self):
        """Whether some pixel is neither opaque nor clear: the goals allow such pictures more time."""
        return any(min(b[3::4]) < 255 and any(2 <= a < 255 for a in set(b[3::4])) for b in self.bytes)


class Pigmo:
    """One settings and image handle; the result kept, or fresh each call."""

    def __init__(self, lib, threads, kept):
        self.lib, self.kept = lib, kept
        self.settings = lib.pigmo_settings_new()
        self.image = lib.pigmo_image_new()
        self.result = lib.pigmo_result_new() if kept else None
        if lib.pigmo_set_threads(self.settings, threads) != 0:
            sys.exit("library_peers.py: pigmo_set_threads failed")

    def quantize(self, frames, i):
        lib = self.lib
        result = self.result if self.kept else lib.pigmo_result_new()
        if lib.pigmo_image_set_rows(self.image, frames.buffers[i], frames.width, frames.height, frames.width * 4,
                                    PIGMO_LAYOUT_RGBA) != 0 or lib.pigmo_quantize(result, self.settings, self.image):
            sys.exit("library_peers.py: " + lib.pigmo_result_reason(result).decode())
        if not self.kept:
            lib.pigmo_result_free(result)

    def output(self, frames, i):
        """The palette and the indices of frame i, quantized into a result of their own."""
        lib = self.lib
        result = lib.pigmo_result_new()
        lib.pigmo_image_set_rows(self.image, frames.buffers[i], frames.width, frames.height, frames.width * 4,
                                 PIGMO_LAYOUT_RGBA)
        lib.pigmo_quantize(result, self.settings, self.image)
        count = ctypes.c_uint32()
        lib.pigmo_result_palette_count(result, ctypes.byref(count))
        palette = ctypes.create_string_buffer(4 * count.value)
        lib.pigmo_result_palette(result, palette, 4 * count.value)
        indices = ctypes.create_string_buffer(frames.width * frames.height)
        lib.pigmo_result_indices(result, indices, frames.width, frames.width * frames.height)
        lib.pigmo_result_free(result)
        return palette.raw + indices.raw


class Liq:
    """libimagequant, its OpenMP team set to a thread count before each call."""

    def __init__(self, lib, gomp, threads):
        self.lib, self.gomp, self.threads = lib, gomp, threads
        lib.liq_attr_create.restype = ctypes.c_void_p
        lib.liq_image_create_rgba.restype = ctypes.c_void_p
        lib.liq_image_create_rgba.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_double]
        lib.liq_image_quantize.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
        lib.liq_set_dithering_level.argtypes = [ctypes.c_void_p, ctypes.c_float]
        lib.liq_write_remapped_image.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
        lib.liq_result_destroy.argtypes = [ctypes.c_void_p]
        lib.liq_image_destroy.argtypes = [ctypes.c_void_p]
        self.attr = lib.liq_attr_create()
        self.indices = None

    def quantize(self, frames, i):
        lib = self.lib
        self.gomp.omp_set_num_threads(self.threads)
        size = frames.width * frames.height
        if self.indices is None or len(self.indices) != size:
            self.indices = ctypes.create_string_buffer(size)
        image = lib.liq_image_create_rgba(self.attr, frames.buffers[i], frames.width, frames.height, 0.0)
        result = ctypes.c_void_p()
        if not image or lib.liq_image_quantize(image, self.attr, ctypes.byref(result)) != 0:
            sys.exit("library_peers.py: libimagequant failed")
        lib.liq_set_dithering_level(result, 0.0)
        lib.liq_write_remapped_image(result, image, self.indices, size)
        lib.liq_result_destroy(result)
        lib.liq_image_destroy(image)


class Floor:
    """The floor kernels' whole quantization; None for an image they do not cover."""

    def __init__(self, lib, threads, kept):
        self.lib, self.threads, self.kept = lib, threads, kept
        lib.floor_quantize.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32), ctypes.c_void_p,
                                       ctypes.POINTER(ctypes.c_double)]
        self.ms = (ctypes.c_double * 5)()

    def covers(self, frames):
        return frames.count == 1 and self.quantize(frames, 0)

    def quantize(self, frames, i):
        return self.lib.floor_quantize(frames.buffers[i], frames.width, frames.height, self.threads,
                                       1 if self.kept else 0, None, None, None, self.ms) == 0

    def stages(self):
        return {"histogram": self.ms[1], "mapping": self.ms[4]}


class StageTimes:
    """pigmo_quantize's stages, through the stage observer of stage_times.so."""

    def __init__(self, lib, threads):
        self.lib, self.threads = lib, threads
        lib.stage_times_quantize.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_double)]
        self.ms = (ctypes.c_double * 8)()

    def quantize(self, frames, i):
        self.lib.stage_times_quantize(frames.buffers[i], frames.width, frames.height, self.threads, self.ms)

    def stages(self):
        return {"histogram": self.ms[1] + self.ms[5], "mapping": self.ms[4]}


class Contender:
    def __init__(self, name, cores, run, stages=None):
        self.name, self.cores, self.run, self.stages = name, cores, run, stages
        self.passes = 1
        self.samples = []
        self.stage_samples = []

    def seconds(self, frames, passes):
        os.sched_setaffinity(0, self.cores)
        start = time.perf_counter()
        for _ in range(passes):
            for i in range(frames.count):
                self.run(frames, i)
        return time.perf_counter() - start

    def sample(self, frames):
        self.samples.append(self.seconds(frames, self.passes) / (self.passes * frames.count) * 1e3)
        if self.stages:
            self.stage_samples.append(self.stages())

    def median(self):
        return statistics.median(self.samples)

    def stage(self, name):
        return statistics.median(s[name] for s in self.stage_samples) if self.stage_samples else math.nan


def one_core(cores):
    wanted = os.environ.get("PIGMO_BENCH_CORE")
    core = int(wanted) if wanted else max(cores)
    if core not in cores:
        sys.exit(f"library_peers.py: core {core} is not among those this process may use")
    return {core}


def contenders_for(frames, libs, one, every):
    pigmo, liq, gomp, floor, stage_times, before, before_stages = libs
    threads = len(every)
    found = [Contender("before 1 kept", one, Pigmo(before, 1, True).quantize)] if before else []
    found += [
        Contender("pigmo 1 kept", one, Pigmo(pigmo, 1, True).quantize),
        Contender("pigmo 1 fresh", one, Pigmo(pigmo, 1, False).quantize),
        Contender("Pillow", one, lambda f, i: f.images[i].quantize(256, method=Image.Quantize.FASTOCTREE)),
        Contender("pigmo all kept", every, Pigmo(pigmo, 0, True).quantize),
        Contender("pigmo all fresh", every, Pigmo(pigmo, 0, False).quantize),
    ]
    if liq and gomp:
        found += [Contender("liq 1", one, Liq(liq, gomp, 1).quantize),
                  Contender("liq all", every, Liq(liq, gomp, threads).quantize)]
    if floor and frames.count == 1:
        for name, cores, n in (("floor 1", one, 1), ("floor all", every, threads)):
            for kept in (False, True):
                kernel = Floor(floor, n, kept)
                os.sched_setaffinity(0, cores)
                if kernel.covers(frames):
                    found.append(Contender(f"{name} {'kept' if kept else 'fresh'}", cores, kernel.quantize,
                                           kernel.stages))
    if stage_times and frames.count == 1:
        for name, cores, n in (("stages 1", one, 1), ("stages all", every, 0)):
            probe = StageTimes(stage_times, n)
            found.append(Contender(name, cores, probe.quantize, probe.stages))
    if before_stages and frames.count == 1:
        probe = StageTimes(before_stages, 1)
        found.append(Contender("before stages 1", one, probe.quantize, probe.stages))
    return found


def measure(frames, rounds, contenders):
    # One untimed pass each warms the caches, the allocators and the threads,
    # and sizes the samples.
    for c in contenders:
        c.passes = max(1, math.ceil(SAMPLE_SECONDS / max(c.seconds(frames, 1), 1e-9)))
    # Turns, one sample each a round, so that a machine that slows down or
    # speeds up during the run favours none of them.
    for _ in range(rounds):
        for c in contenders:
            c.sample(frames)
    return {c.name: c for c in contenders}


def same_bits(lib, frames, every, before=None):
    os.sched_setaffinity(0, every)
    one, all_cores = Pigmo(lib, 1, True), Pigmo(lib, 0, True)
    earlier = Pigmo(before, 1, True) if before else None
    return all(one.output(frames, i) == all_cores.output(frames, i) and
               (earlier is None or one.output(frames, i) == earlier.output(frames, i)) for i in range(frames.count))


def fmt(value, width=7, places=2):
    return f"{value:{width}.{places}f}" if value is not None and not math.isnan(value) else f"{'-':>{width}}"


def row(cells):
    print("| " + " | ".join(cells) + " |")


def report(entries, results, one, every):
    print(f"One thread pinned to core {min(one)}; all = {len(every)} cores. ms per image, median of the rounds;"
          " 1-thread pigmo and Pillow min-max in brackets.")
    print("goals on photos: 1 thread p/Pil <= 0.6 (translucent 0.8) and p/floor <= 1.2;"
          " all cores kept/Pil <= 0.2, fresh/Pil <= 0.25")
    print()
    head = ["image", "before 1", "pigmo 1 kept", "pigmo 1 fresh", "Pillow", "liq 1", "floor 1 fresh/kept", "p1/Pil",
            "p1/floor", "pigmo all kept/fresh", "liq all", "floor all fresh/kept", "kept/Pil", "fresh/Pil",
            "goals", "same"]
    row(head)
    print("|" + "|".join("---" for _ in head) + "|")
    for (kind, name, _), (r, same, translucent) in zip(entries, results):
        get = lambda key: r[key].median() if key in r else None
        spread = lambda key: f"[{min(r[key].samples):.1f}-{max(r[key].samples):.1f}]"
        pil = get("Pillow")
        p1 = get("pigmo 1 kept")
        f1 = get("floor 1 fresh")
        kept, fresh = get("pigmo all kept"), get("pigmo all fresh")
        goals = "-"
        if kind == "photo":
            misses = []
            if p1 / pil > (0.8 if translucent else 0.6): misses.append("p1/Pil")
            if f1 is not None and p1 / f1 > 1.2: misses.append("p1/floor")
            if kept / pil > 0.2: misses.append("kept/Pil")
            if fresh / pil > 0.25: misses.append("fresh/Pil")
            goals = "MISS " + " ".join(misses) if misses else "met"
        row([name, fmt(get("before 1 kept")), f"{p1:.2f} {spread('pigmo 1 kept')}", fmt(get("pigmo 1 fresh")),
             f"{pil:.2f} {spread('Pillow')}", fmt(get("liq 1")),
             f"{fmt(f1)}/{fmt(get('floor 1 kept'))}", fmt(p1 / pil, 5, 3),
             fmt(p1 / f1 if f1 else None, 5, 3), f"{fmt(kept)}/{fmt(fresh)}", fmt(get("liq all")),
             f"{fmt(get('floor all fresh'))}/{fmt(get('floor all kept'))}", fmt(kept / pil, 5, 3),
             fmt(fresh / pil, 5, 3), goals, "yes" if same else "NO"])
    staged = [(name, r) for (_, name, _), (r, _, _) in zip(entries, results) if "stages 1" in r]
    if not staged:
        return
    print()
    print("Stages, ms (median of the rounds): pigmo through its stage marks, floor kernels' own clocks"
          " (histogram includes the list of occupied cells where one is made)")
    head = ["image", "histogram 1: pigmo/floor", "mapping 1: pigmo/floor", "histogram all: pigmo/floor kept",
            "mapping all: pigmo/floor kept", "before 1: histogram/mapping"]
    row(head)
    print("|" + "|".join("---" for _ in head) + "|")
    for name, r in staged:
        def pair(pigmo, floor, stage):
            f = r[floor].stage(stage) if floor in r else None
            return f"{fmt(r[pigmo].stage(stage))}/{fmt(f)}"
        earlier = r.get("before stages 1")
        row([name, pair("stages 1", "floor 1 fresh", "histogram"), pair("stages 1", "floor 1 fresh", "mapping"),
             pair("stages all", "floor all kept", "histogram"), pair("stages all", "floor all kept", "mapping"),
             f"{fmt(earlier.stage('histogram'))}/{fmt(earlier.stage('mapping'))}" if earlier else "-"])


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    # libgomp's idle threads spin on every core for a while after each of
    # libimagequant's parallel loops, and so slow whichever contender comes
    # next; passive ones sleep at once. Read when libgomp is loaded.
    os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
    with_liq = os.environ.get("PIGMO_BENCH_LIQ", "1") != "0"
    rounds = int(argv[0])
    entries = [tuple(e.split("|", 2)) for e in argv[1:]]
    libs = (load_pigmo(os.environ.get("LIBPIGMO_SO", "libpigmo.so.1")),
            load_optional("/usr/lib/x86_64-linux-gnu/libimagequant.so.0") if with_liq else None,
            load_optional("/usr/lib/x86_64-linux-gnu/libgomp.so.1") if with_liq else None,
            load_optional(os.path.join(os.environ.get("FLOOR_BUILD", ""), "floor.so")),
            load_optional(os.environ.get("STAGE_TIMES_SO", "")),
            load_pigmo(os.environ["PIGMO_BENCH_BEFORE_SO"]) if os.environ.get("PIGMO_BENCH_BEFORE_SO") else None,
            load_optional(os.environ.get("PIGMO_BENCH_BEFORE_STAGES_SO", "")))
    every = os.sched_getaffinity(0)
    one = one_core(every)
    results = []
    for kind, name, path in entries:
        frames = Frames(path)
        contenders = contenders_for(frames, libs, one, every)
        results.append((measure(frames, rounds, contenders), same_bits(libs[0], frames, every, libs[5]),
                        frames.translucent()))
        os.sched_setaffinity(0, every)
    report(entries, results, one, every)


if __name__ == "__main__":
    main(sys.argv[1:])
