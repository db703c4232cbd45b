"""Shared helpers: PigmoCmd as the reference, palette PNGs read back with
Pillow, and pixel fixtures made in code."""
from __future__ import annotations

import os
import pathlib
import struct
import subprocess
import zlib

import numpy
import pytest
from PIL import Image

SOURCE_DIR = pathlib.Path(os.environ.get("PIGMO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
CORPUS = SOURCE_DIR / "fuzz" / "corpus"
THREAD_COUNTS = [1, 2, 0]


def pigmo_cmd_path() -> str:
    path = os.environ.get("PIGMO_CMD")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("PIGMO_CMD must name the PigmoCmd of this build (ctest sets it)")
    return path


def run_pigmo_cmd(source, output) -> subprocess.CompletedProcess:
    return subprocess.run([pigmo_cmd_path(), str(source), "/o", str(output)], capture_output=True, text=True)


def pigmo_cmd_reason(source, output) -> str:
    """The reason PigmoCmd gives on standard error for a file it refuses."""
    run = run_pigmo_cmd(source, output)
    assert run.returncode == 1, run
    prefix = f"PigmoCmd: {source}: "
    assert run.stderr.startswith(prefix), run.stderr
    return run.stderr[len(prefix):].rstrip("\n")


def read_palette_png(path) -> tuple[numpy.ndarray, numpy.ndarray]:
    """(palette count x 4, indices) of a palette PNG, its tRNS as Pillow reads it
    (an index alone when just one entry is transparent, else bytes, 255 past their end)."""
    with Image.open(path) as image:
        assert image.mode == "P", image.mode
        rgb = numpy.array(image.getpalette(), dtype=numpy.uint8).reshape(-1, 3)
        alpha = numpy.full(len(rgb), 255, dtype=numpy.uint8)
        transparency = image.info.get("transparency")
        if isinstance(transparency, int):
            alpha[transparency] = 0
        elif transparency is not None:
            alpha[: len(transparency)] = numpy.frombuffer(transparency, dtype=numpy.uint8)
        indices = numpy.array(image)
    return numpy.column_stack([rgb, alpha]), indices


def reference(tmp_path: pathlib.Path, pixels: numpy.ndarray, name: str = "reference"):
    """PigmoCmd's palette and indices for pixels, written losslessly as an RGBA or RGB PNG."""
    source = tmp_path / f"{name}.png"
    output = tmp_path / f"{name}-256.png"
    Image.fromarray(numpy.ascontiguousarray(pixels), "RGBA" if pixels.shape[2] == 4 else "RGB").save(source)
    run = run_pigmo_cmd(source, output)
    assert run.returncode == 0, run
    return read_palette_png(output)


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(path, color_type: int, depth: int, samples, palette: bytes = None, trns: bytes = None) -> None:
    """A PNG of the given colour type and bit depth holding these samples
    (height x width, or height x width x channels), written here so that
    every layout the format has, tRNS included, can be made."""
    samples = numpy.asarray(samples)
    if samples.ndim == 2:
        samples = samples[:, :, numpy.newaxis]
    height, width, _ = samples.shape
    rows = []
    for row in samples:
        flat = row.reshape(-1)
        if depth == 16:
            data = flat.astype(">u2").tobytes()
        elif depth == 8:
            data = flat.astype(numpy.uint8).tobytes()
        else:
            bits = numpy.unpackbits(flat.astype(numpy.uint8)[:, numpy.newaxis], axis=1)[:, 8 - depth:]
            data = numpy.packbits(bits.reshape(-1)).tobytes()
        rows.append(b"\0" + data)
    png = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0))
    if palette is not None:
        png += _chunk(b"PLTE", palette)
    if trns is not None:
        png += _chunk(b"tRNS", trns)
    png += _chunk(b"IDAT", zlib.compress(b"".join(rows))) + _chunk(b"IEND", b"")
    pathlib.Path(path).write_bytes(png)


def write_bmp16(path, words, masks=None) -> None:
    """A 16-bit BMP of these pixel words (height x width), bottom-up: 5-5-5
    without masks (BI_RGB), else BI_BITFIELDS with the (red, green, blue) masks."""
    words = numpy.asarray(words, dtype="<u2")
    height, width = words.shape
    stride = (2 * width + 3) // 4 * 4
    pixels = b"".join(row.tobytes().ljust(stride, b"\0") for row in words[::-1])
    extra = struct.pack("<3I", *masks) if masks else b""
    offset = 14 + 40 + len(extra)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 16, 3 if masks else 0, len(pixels), 2835, 2835, 0, 0)
    pathlib.Path(path).write_bytes(header + info + extra + pixels)


def write_tiff(path, samples, associated: bool) -> None:
    """An uncompressed 8-bit TIFF of grey + alpha or RGB + alpha samples
    (height x width x 2 or 4) as they are given, the alpha associated
    (premultiplied) or not: the one way to hand a reader premultiplied bytes."""
    samples = numpy.ascontiguousarray(samples, numpy.uint8)
    height, width, channels = samples.shape
    data = samples.tobytes()
    bits_at = 8 + 2 + 12 * 11 + 4
    data_at = bits_at + 2 * channels
    # (tag, type: 3 short or 4 long, count, value), in the order of their tags.
    # Two bits-per-sample shorts fit in the entry itself, four do not.
    bits = struct.pack("<HH", 8, 8) if channels == 2 else struct.pack("<I", bits_at)
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, channels, bits), (259, 3, 1, 1),
               (262, 3, 1, 2 if channels == 4 else 1), (273, 4, 1, data_at), (277, 3, 1, channels),
               (278, 4, 1, height), (279, 4, 1, len(data)), (284, 3, 1, 1), (338, 3, 1, 1 if associated else 2)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if isinstance(value, bytes):
            field = value
        else:
            field = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        ifd += struct.pack("<HHI", tag, kind, count) + field
    tiff = b"II*\0" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + struct.pack(f"<{channels}H", *[8] * channels)
    pathlib.Path(path).write_bytes(tiff + data)


def palette_of(image: Image.Image) -> numpy.ndarray:
    """The palette of quantize_image's result, count x 4 RGBA."""
    return numpy.column_stack([numpy.array(image.getpalette(), numpy.uint8).reshape(-1, 3),
                               numpy.frombuffer(image.info["transparency"], numpy.uint8)])


def noise(height: int, width: int, channels: int = 4, seed: int = 1) -> numpy.ndarray:
    return numpy.random.default_rng(seed).integers(0, 256, (height, width, channels), dtype=numpy.uint8)


def gradient(height: int, width: int) -> numpy.ndarray:
    """Smooth colour with an alpha ramp from fully transparent to opaque."""
    y, x = numpy.mgrid[0:height, 0:width]
    pixels = numpy.stack(
        [x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x + y) * 127 // max(width + height - 2, 1),
         x * 255 // max(width - 1, 1)],
        axis=2,
    )
    return pixels.astype(numpy.uint8)


def sample() -> numpy.ndarray:
    with Image.open(SOURCE_DIR / "samples" / "sample.png") as image:
        return numpy.array(image.convert("RGBA"))


# Named pixel fixtures: noise of every colour and alpha, a smooth ramp, the
# project's sample photograph, and the small shapes at the edges.
PIXELS = {
    "noise": lambda: noise(37, 53),
    "gradient": lambda: gradient(64, 96),
    "sample": sample,
    "one pixel": lambda: numpy.array([[[10, 20, 30, 40]]], dtype=numpy.uint8),
    "one row": lambda: noise(1, 300, seed=2),
    "one column": lambda: noise(300, 1, seed=3),
    "all transparent": lambda: numpy.zeros((8, 8, 4), dtype=numpy.uint8),
}


@pytest.fixture(params=sorted(PIXELS))
def pixels(request) -> numpy.ndarray:
    return PIXELS[request.param]()
