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

# A BMP's 16-bit pixels, by Pillow's raw mode: the bits of red, green and
# blue. Pillow widens them to 8 bits its own way; the file reader repeats a
# channel's high bits below it, which the channel's own bits, the high ones
# of Pillow's byte, give again.
_BMP_CHANNEL_BITS = {"BGR;15": (5, 5, 5), "BGR;16": (5, 6, 5)}


def pixels_of(image: Image.Image) -> numpy.ndarray:
    """The image's pixels as height x width x 4 (RGBA) or x 3 (RGB) bytes."""
    rawmode = _rawmode(image)  # the tile is gone once loaded
    image.load()
    if image.width == 0 or image.height == 0:
        raise ValueError(f"image of {image.width} × {image.height} pixels is empty")
    mode = image.mode
    key = image.info.get("transparency")
    if mode == "RGBA":
        rgba = numpy.asarray(image)
        if image.format == "TIFF" and rawmode == "RGBa":
            # Pillow un-premultiplied the file's bytes, truncating; they are
            # had back exactly, and un-premultiplied as the file reader does.
            alpha = rgba[:, :, 3:].astype(numpy.uint32)
            return _straight((rgba[:, :, :3] * alpha + 254) // 255, rgba[:, :, 3])
        return rgba
    if mode == "RGBa":
        rgba = numpy.asarray(image)
        return _straight(rgba[:, :, :3], rgba[:, :, 3])
    if mode == "La":
        la = numpy.asarray(image)
        return _straight(numpy.repeat(la[:, :, :1], 3, axis=2), la[:, :, 1])
    if mode == "RGB":
        rgb = numpy.asarray(image)
        if image.format == "BMP" and rawmode in _BMP_CHANNEL_BITS:
            rgb = _widened(rgb, _BMP_CHANNEL_BITS[rawmode])
        return _keyed(rgb, rgb, key) if isinstance(key, tuple) and len(key) == 3 else rgb
    if mode in ("L", "1"):
        grey = numpy.asarray(image.convert("L") if mode == "1" else image)
        grey_bits = _GREY_SAMPLE_BITS.get(rawmode, 0) if image.format == "PNG" else 0
        if isinstance(key, int) and grey_bits:
            key = key * 255 // ((1 << grey_bits) - 1)
        return _grey(grey, grey, key)
    if mode in _SIXTEEN_BIT_MODES:
        samples = numpy.clip(numpy.asarray(image), 0, 65535).astype(numpy.uint32)
        grey = ((samples * 255 + 32767) // 65535).astype(numpy.uint8)
        return _grey(grey, samples, key)
    try:
        return numpy.asarray(image.convert("RGBA"))
    except ValueError:
        pass
    try:
        # Modes Pillow brings to RGB only: opaque anyway.
        return numpy.asarray(image.convert("RGB"))
    except ValueError:
        raise ValueError(f"Pillow cannot bring mode {mode} to RGB") from None


def _rawmode(image: Image.Image) -> str:
    """How the file stores the pixels of an image not loaded yet, in Pillow's
    words ("L;2", "BGR;16"); empty when that is not known."""
    tile = getattr(image, "tile", None)  # only images read from files have one
    if not isinstance(tile, list) or len(tile) != 1:
        return ""
    args = tile[0][3]
    rawmode = args[0] if isinstance(args, tuple) and args else args
    return rawmode if isinstance(rawmode, str) else ""


def _widened(rgb: numpy.ndarray, bits: tuple) -> numpy.ndarray:
    """Channels of these few bits, widened to 8 as the file reader widens them."""
    out = numpy.empty_like(rgb)
    for channel, n in enumerate(bits):
        value = rgb[:, :, channel] >> (8 - n)
        out[:, :, channel] = (value << (8 - n)) | (value >> (2 * n - 8))
    return out


def _straight(colour: numpy.ndarray, alpha: numpy.ndarray) -> numpy.ndarray:
    """RGBA of premultiplied colour channels and their alpha, un-premultiplied
    as the file reader does: rounded to nearest, at most 255, and every
    channel 0 where alpha is."""
    a = alpha.astype(numpy.uint32)[:, :, numpy.newaxis]
    rgb = numpy.minimum(255, (colour.astype(numpy.uint32) * 255 + a // 2) // numpy.maximum(a, 1))
    rgb[alpha == 0] = 0
    return numpy.concatenate([rgb.astype(numpy.uint8), alpha[:, :, numpy.newaxis]], axis=2)


def _grey(grey: numpy.ndarray, samples: numpy.ndarray, key) -> numpy.ndarray:
    """Grey as RGB, or as RGBA with the samples equal to key transparent."""
    rgb = numpy.repeat(grey[:, :, numpy.newaxis], 3, axis=2)
    return _keyed(rgb, samples[:, :, numpy.newaxis], key) if isinstance(key, int) else rgb


def _keyed(rgb: numpy.ndarray, samples: numpy.ndarray, key) -> numpy.ndarray:
    """RGBA of rgb, transparent where every sample equals the key's."""
    transparent = numpy.all(samples == numpy.asarray(key), axis=2)
    alpha = numpy.where(transparent, 0, 255).astype(numpy.uint8)
    return numpy.concatenate([rgb, alpha[:, :, numpy.newaxis]], axis=2)
