"""Pigmo: true-colour images, transparency included, reduced to at most 256
colours whose palette carries alpha; the same palette and pixels as PigmoCmd.

    palette, indices = pigmo.quantize(rgba_array)        # numpy in, numpy out
    pigmo.quantize_image(pillow_image).save("out.png")   # Pillow in, mode "P" out
    pigmo.convert_file("in.jpg", "out.png")              # file to file, as PigmoCmd

Every call releases the GIL while the library works, so threads overlap.
Whole folders: python3 -m pigmo.batch SRC DST (see its --help).
"""
from __future__ import annotations

from typing import TYPE_CHECKING

from ._pigmo import (
    VERSION as __version__,
    Error,
    InputError,
    OutOfMemoryError,
    SaveError,
    convert_file,
    library_version,
    quantize,
)

if TYPE_CHECKING:
    import numpy
    from PIL import Image

__all__ = [
    "Error",
    "InputError",
    "OutOfMemoryError",
    "SaveError",
    "convert_file",
    "library_version",
    "quantize",
    "quantize_image",
]

# Modes whose samples are 16-bit: reduced to 8 bits the way the file reader
# reduces a 16-bit file's samples, rounded to nearest.
_SIXTEEN_BIT_MODES = ("I", "I;16", "I;16L", "I;16B", "I;16N")


def _packed_bytes(image: Image.Image) -> numpy.ndarray:
    """An RGBA or RGB image's pixels, height x width x channels: Pillow's raw
    encoder run once over the whole image, one copy, where numpy.asarray
    (through tobytes) copies twice in small pieces."""
    import numpy
    from PIL import Image

    channels = len(image.mode)
    size = image.width * image.height * channels
    encoder = Image._getencoder(image.mode, "raw", image.mode)
    encoder.setimage(image.im)
    length, status, data = encoder.encode(size)
    if status != 1 or length != size or len(data) != size:
        return numpy.asarray(image)
    return numpy.frombuffer(data, numpy.uint8).reshape(image.height, image.width, channels)


def _pixels_of(image: Image.Image) -> numpy.ndarray:
    """The image's pixels as height x width x 4 (RGBA) or x 3 (RGB) bytes."""
    import numpy

    if image.mode in ("RGBA", "RGB"):
        return _packed_bytes(image)
    if image.mode in _SIXTEEN_BIT_MODES:
        samples = numpy.clip(numpy.asarray(image), 0, 65535).astype(numpy.uint32)
        grey = ((samples * 255 + 32767) // 65535).astype(numpy.uint8)
        return numpy.repeat(grey[:, :, numpy.newaxis], 3, axis=2)
    try:
        return numpy.asarray(image.convert("RGBA"))
    except ValueError:
        # Modes Pillow converts to RGB only (HSV, LAB): opaque anyway.
        return numpy.asarray(image.convert("RGB"))


def quantize_image(
    image: Image.Image,
    *,
    alpha_threshold: int = 1,
    threads: int = 0,
    refine: int = 0,
    max_colors: int = 256,
    dither: float = 0.0,
) -> Image.Image:
    """Reduces a Pillow image of any mode to a mode "P" image of at most 256 colours.

    The image is brought to RGBA first when needed (palette transparency
    included; I and I;16 samples are taken as 16-bit and rounded to 8 bits).
    The result's palette holds the colours and info["transparency"] their
    alpha as bytes, so that .save("x.png") writes a palette PNG with tRNS.
    Its pixels and palette equal PigmoCmd's output for the same pixels.
    The keywords are those of pigmo.quantize.
    """
    from PIL import Image

    palette, indices = quantize(
        _pixels_of(image),
        alpha_threshold=alpha_threshold,
        threads=threads,
        refine=refine,
        max_colors=max_colors,
        dither=dither,
    )
    result = Image.fromarray(indices, mode="P")
    result.putpalette(palette[:, :3].tobytes(), rawmode="RGB")
    result.info["transparency"] = palette[:, 3].tobytes()
    return result
