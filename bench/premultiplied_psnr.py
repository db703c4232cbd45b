"""How far a quantized image lies from its input, in premultiplied colour.

Each pixel is compared as R·A/255, G·A/255, B·A/255 and A, as floats, so
that the colour of a nearly transparent pixel weighs as little as it shows
and a wrong alpha costs what it costs on screen. The mean squared error
sums the four channels' squared errors over the pixels and divides by
3 × pixels; PSNR = 10·log10(255² / MSE), infinite for an exact copy.
"""
from __future__ import annotations

import math

import numpy
from PIL import Image

# Rows compared at a time: a 16-megapixel photograph in float64 would take
# half a gigabyte a copy.
ROWS_AT_ONCE = 256


def read_rgba(path) -> numpy.ndarray:
    """The pixels of an image file as H × W × 4 uint8, straight alpha."""
    with Image.open(path) as image:
        return numpy.asarray(image.convert("RGBA"))


def premultiplied(rgba: numpy.ndarray) -> numpy.ndarray:
    """R·A/255, G·A/255, B·A/255 and A as float64."""
    values = rgba.astype(numpy.float64)
    alpha = values[..., 3:4]
    values[..., :3] *= alpha / 255.0
    return values


def squared_error(original: numpy.ndarray, output: numpy.ndarray) -> float:
    """The four premultiplied channels' squared errors, summed over the pixels."""
    if original.shape != output.shape or original.shape[-1] != 4:
        raise ValueError(f"images of {original.shape} and {output.shape} cannot be compared")
    total = 0.0
    for top in range(0, original.shape[0], ROWS_AT_ONCE):
        difference = premultiplied(original[top:top + ROWS_AT_ONCE]) - premultiplied(output[top:top + ROWS_AT_ONCE])
        total += float(numpy.sum(difference * difference))
    return total


def mean_squared_error(original: numpy.ndarray, output: numpy.ndarray) -> float:
    pixels = original.shape[0] * original.shape[1]
    return squared_error(original, output) / (3 * pixels)


def psnr_of(mse: float) -> float:
    return math.inf if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def psnr(original: numpy.ndarray, output: numpy.ndarray) -> float:
    return psnr_of(mean_squared_error(original, output))


def largest_error(original: numpy.ndarray, output: numpy.ndarray) -> int:
    """The largest difference of any straight channel of any pixel."""
    return int(numpy.max(numpy.abs(original.astype(numpy.int16) - output.astype(numpy.int16))))


def changed_pixels(original: numpy.ndarray, output: numpy.ndarray) -> int:
    """Pixels whose four straight channels are not all kept."""
    return int(numpy.count_nonzero(numpy.any(original != output, axis=-1)))


def distinct_colors(rgba: numpy.ndarray) -> int:
    packed = rgba.reshape(-1, 4).copy().view(numpy.uint32)
    return int(numpy.unique(packed).size)
