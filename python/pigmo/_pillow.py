"""A Pillow image's pixels as PigmoCmd's file reader gives the same file's:
rows of RGB or RGBA bytes, read through Pillow's public means alone."""
from __future__ import annotations

import numpy
from PIL import Image

# Modes whose samples are 16-bit: reduced to 8 bits the way the file reader
# reduces a 16-bit file's samples, rounded to nearest.
_SIXTEEN_BIT_MODES = ("I", "I;16", "I;16L", "I;16B", "I;16N")

# A PNG's grey samples of fewer than 8 bits, which Pillow scales to 8 bits
# (mode 1 to 0 and 255) while info["transparency"] keeps the sample as the
# file stores it.
_GREY_SAMPLE_BITS = {"1": 1, "L;2": 2, "L;4": 4}


def pixels_of(image: Image.Image) -> numpy.ndarray:
    """The image's pixels as height x width x 4 (RGBA) or x 3 (RGB) bytes."""
    grey_bits = _grey_sample_bits(image)  # the tile is gone once loaded
    image.load()
    if image.width == 0 or image.height == 0:
        raise ValueError(f"image of {image.width} × {image.height} pixels is empty")
    mode = image.mode
    key = image.info.get("transparency")
    if mode == "RGBA":
        return numpy.asarray(image)
    if mode == "RGB":
        rgb = numpy.asarray(image)
        return _keyed(rgb, rgb, key) if isinstance(key, tuple) and len(key) == 3 else rgb
    if mode in ("L", "1"):
        grey = numpy.asarray(image.convert("L") if mode == "1" else image)
        if isinstance(key, int) and grey_bits:
            key = key * 255 // ((1 << grey_bits) - 1)
        return _grey(grey, grey, key)
    if mode in _SIXTEEN_BIT_MODES:
        samples = numpy.clip(numpy.asarray(image), 0, 65535).astype(numpy.uint32)
        grey = ((samples * 255 + 32767) // 65535).astype(numpy.uint8)
        return _grey(grey, samples, key)
    if mode == "La":
        image = image.convert("LA")
    try:
        return numpy.asarray(image.convert("RGBA"))
    except ValueError:
        pass
    try:
        # Modes Pillow brings to RGB only: opaque anyway.
        return numpy.asarray(image.convert("RGB"))
    except ValueError:
        raise ValueError(f"Pillow cannot bring mode {mode} to RGB") from None


def _grey_sample_bits(image: Image.Image) -> int:
    """The bits of a PNG's grey samples below 8, else 0."""
    if image.format != "PNG" or len(image.tile) != 1:
        return 0
    rawmode = image.tile[0][3]
    return _GREY_SAMPLE_BITS.get(rawmode, 0) if isinstance(rawmode, str) else 0


def _grey(grey: numpy.ndarray, samples: numpy.ndarray, key) -> numpy.ndarray:
    """Grey as RGB, or as RGBA with the samples equal to key transparent."""
    rgb = numpy.repeat(grey[:, :, numpy.newaxis], 3, axis=2)
    return _keyed(rgb, samples[:, :, numpy.newaxis], key) if isinstance(key, int) else rgb


def _keyed(rgb: numpy.ndarray, samples: numpy.ndarray, key) -> numpy.ndarray:
    """RGBA of rgb, transparent where every sample equals the key's."""
    transparent = numpy.all(samples == numpy.asarray(key), axis=2)
    alpha = numpy.where(transparent, 0, 255).astype(numpy.uint8)
    return numpy.concatenate([rgb, alpha[:, :, numpy.newaxis]], axis=2)
