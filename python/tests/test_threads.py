"""The GIL is released while the library works: another Python thread runs
meanwhile, and threads quantizing at once get what each gets alone."""
import os
import subprocess
import sys
import threading
import time

import numpy
import pytest

import pigmo
from conftest import noise

BIG = noise(1024, 1024, seed=31)


@pytest.fixture
def no_forced_switches():
    # With the switch interval this long, the interpreter never takes the
    # GIL from a thread: another thread runs only when the GIL is released.
    previous = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    yield
    sys.setswitchinterval(previous)


def _runs_beside(call) -> bool:
    """Whether the main thread ran Python code while call ran on another thread."""
    started = threading.Event()
    span = {}

    def worker():
        started.set()
        span["start"] = time.monotonic_ns()
        call()
        span["end"] = time.monotonic_ns()

    thread = threading.Thread(target=worker)
    thread.start()
    started.wait()
    seen = []
    while thread.is_alive():
        seen.append(time.monotonic_ns())
        time.sleep(0.001)  # lets the worker take the GIL back when its call returns
    thread.join()
    return any(span["start"] < t < span["end"] for t in seen)


@pytest.mark.parametrize(
    "name, call, beside",
    [
        ("quantize", lambda: pigmo.quantize(BIG, threads=1), True),
        ("quantize, packed first", lambda: pigmo.quantize(BIG[:, ::-1], threads=1), True),
        # The check itself: a builtin that keeps the GIL is never run beside.
        ("a call that keeps the GIL", lambda: sum(range(2 * 10**7)), False),
    ],
)
def test_python_runs_while_the_library_works(no_forced_switches, name, call, beside):
    assert _runs_beside(call) == beside, name


def test_python_runs_while_a_file_is_converted(no_forced_switches, tmp_path):
    from PIL import Image

    source = tmp_path / "big.png"
    Image.fromarray(BIG, "RGBA").save(source)
    assert _runs_beside(lambda: pigmo.convert_file(source, tmp_path / "out.png", threads=1))


CAPPED = """
import os, sys, threading, numpy, pigmo
os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
rgb = numpy.random.default_rng(5).integers(0, 256, (3000, 3000, 3), dtype=numpy.uint8)
view = {"rgb": rgb, "rgb packed first": rgb[:, ::-1], "rgba": numpy.dstack([rgb, rgb[:, :, :1]])}[sys.argv[1]]
most, done = 0, threading.Event()
def watch():
    global most
    while not done.is_set():
        most = max(most, len(os.listdir("/proc/self/task")))
watcher = threading.Thread(target=watch)
watcher.start()
before = len(os.listdir("/proc/self/task"))
pigmo.quantize(view, threads=1024)
done.set()
watcher.join()
print(most - before)
"""


@pytest.mark.parametrize("layout", ["rgb", "rgb packed first", "rgba"])
def test_a_thread_count_past_the_cpus_is_capped_by_them(layout):
    # On two CPUs: at most one thread of the library's beside the caller's.
    if len(os.sched_getaffinity(0)) < 2:
        pytest.skip("needs two CPUs")
    child = subprocess.run([sys.executable, "-c", CAPPED, layout], capture_output=True, text=True, timeout=300)
    assert child.returncode == 0, child.stderr
    assert int(child.stdout) <= 1


def test_threads_at_once_give_what_each_gives_alone():
    images = [noise(300, 200 + i, seed=40 + i) for i in range(6)]
    alone = [pigmo.quantize(image) for image in images]
    results = [None] * len(images)

    def work(i):
        results[i] = pigmo.quantize(images[i], threads=2)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(images))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for (palette, indices), (expected_palette, expected_indices) in zip(results, alone):
        numpy.testing.assert_array_equal(palette, expected_palette)
        numpy.testing.assert_array_equal(indices, expected_indices)
