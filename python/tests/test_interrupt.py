"""Ctrl-C during a call: SIGINT sent while pigmo.quantize or
pigmo.convert_file runs raises KeyboardInterrupt from within the call, which
stops there (no result, no output file), rather than once the call has
returned."""
from __future__ import annotations

import os
import signal
import sys
import threading

import numpy
import pytest
from PIL import Image

import pigmo


def noise(side: int) -> numpy.ndarray:
    return numpy.random.default_rng(5).integers(0, 256, size=(side, side, 4), dtype=numpy.uint8)


def interrupted_inside(call, name: str, attempts: int = 3) -> list[str]:
    """Runs call() again and again until a SIGINT sent 0.3 s in arrives;
    what the profiler saw of the library's function as the exception came:
    "c_exception" when it left the call, "c_return" when the call had ended
    first. A signal that falls between two calls is tried again."""
    seen: list[str] = []
    for _ in range(attempts):
        events: list[str] = []

        def profile(frame, event, arg):
            if event in ("c_return", "c_exception") and getattr(arg, "__name__", "") == name:
                events.append(event)

        timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
        sys.setprofile(profile)
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                while True:
                    call()
        finally:
            sys.setprofile(None)
            timer.join()
        seen.append(events[-1] if events else "none")
        if seen[-1] == "c_exception":
            break
    return seen


def test_quantize_stops_at_the_interrupt():
    pixels = noise(2048)
    assert interrupted_inside(lambda: pigmo.quantize(pixels, threads=1), "quantize")[-1] == "c_exception"


def test_convert_file_stops_at_the_interrupt_and_leaves_no_file(tmp_path):
    source = tmp_path / "noise.png"
    Image.fromarray(noise(2048), "RGBA").save(source, compress_level=1)
    outputs = iter(tmp_path / f"out-{n}.png" for n in range(1000))
    current: list = []

    def convert():
        current.append(next(outputs))
        pigmo.convert_file(source, current[-1], threads=1)

    assert interrupted_inside(convert, "convert_file")[-1] == "c_exception"
    assert not current[-1].exists()
