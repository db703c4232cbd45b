"""The Python side of the library benchmark: decoding the pictures once into
raw RGBA that every contender reads, and timing the peer, Pillow's fast
octree, on those same pixels.

  quantize_peer.py decode OUT.rgba IN [IN...]
      Decodes each input to RGBA (straight alpha; opaque when the file has
      none) and writes them one after another, row by row, no padding. All
      inputs must have one size. Prints "frames width height".

  quantize_peer.py time REPS FRAMES WIDTH HEIGHT FILE.rgba
      Times Image.quantize(256, method=FASTOCTREE) on each frame; prints the
      median over REPS samples of the milliseconds a frame takes. A sample
      quantizes every frame as many times over as fills 0.1 s, so that
      16-pixel icons are timed as steadily as photographs.
"""
import math
import os
import statistics
import sys
import time

from PIL import Image

SAMPLE_SECONDS = 0.1


def decode(out_path, paths):
    size = None
    with open(out_path + ".part", "wb") as out:
        for path in paths:
            with Image.open(path) as image:
                rgba = image.convert("RGBA")
            if size is None:
                size = rgba.size
            elif rgba.size != size:
                sys.exit(f"quantize_peer.py: {path} is {rgba.size}, not {size}")
            out.write(rgba.tobytes())
    # Renamed only when whole, so that an interrupted run is decoded again.
    os.replace(out_path + ".part", out_path)
    print(len(paths), size[0], size[1])


def frames_of(path, count, width, height):
    with open(path, "rb") as f:
        data = f.read()
    frame_bytes = width * height * 4
    if len(data) != count * frame_bytes:
        sys.exit(f"quantize_peer.py: {path} holds {len(data)} bytes, not {count} frames of {width} x {height}")
    return [Image.frombytes("RGBA", (width, height), data[i * frame_bytes:(i + 1) * frame_bytes])
            for i in range(count)]


def quantize_all(frames, passes):
    start = time.perf_counter()
    for _ in range(passes):
        for frame in frames:
            frame.quantize(256, method=Image.Quantize.FASTOCTREE)
    return time.perf_counter() - start


def time_frames(reps, frames):
    # The first pass warms the caches and the allocator and sizes the samples.
    once = quantize_all(frames, 1)
    passes = max(1, math.ceil(SAMPLE_SECONDS / max(once, 1e-9)))
    samples = [quantize_all(frames, passes) / (passes * len(frames)) for _ in range(reps)]
    print(f"{statistics.median(samples) * 1e3:.6f}")


def main(argv):
    if len(argv) >= 3 and argv[0] == "decode":
        decode(argv[1], argv[2:])
    elif len(argv) == 6 and argv[0] == "time":
        reps, count, width, height = (int(v) for v in argv[1:5])
        time_frames(reps, frames_of(argv[5], count, width, height))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
