"""Pigmo: true-colour images, transparency included, reduced to at most 256
colours whose palette carries alpha; the same palette and pixels as PigmoCmd.

    palette, indices = pigmo.quantize(rgba_array)        # numpy in, numpy out
    pigmo.quantize_image(pillow_image).save("out.png")   # Pillow in, mode "P" out
    pigmo.convert_file("in.jpg", "out.png")              # file to file, as PigmoCmd

Every call releases the GIL while the library works, so threads overlap.
Whole folders: python3 -m pigmo.batch SRC DST (see its --help).
"""
from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, Union

from . import _pigmo
from ._pigmo import VERSION as __version__
from ._pigmo import Error, InputError, OutOfMemoryError, SaveError

if TYPE_CHECKING:
    import numpy
    import numpy.typing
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

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def quantize(
    pixels: Any,
    *,
    alpha_threshold: int = 1,
    threads: int = 0,
    refine: int = 0,
    max_colors: int = 256,
    dither: float = 0.0,
) -> tuple[numpy.typing.NDArray[numpy.uint8], numpy.typing.NDArray[numpy.uint8]]:
    """Reduces pixels to a palette of at most 256 colours, the last fully transparent.

    pixels: any object with the buffer protocol (a numpy array, strided views
    included) of unsigned bytes, shaped (height, width, 4) as RGBA with
    straight alpha, or (height, width, 3) as opaque RGB. Rows of packed
    pixels are read where they lie, whatever the distance between rows;
    other layouts (a column step, reversed axes, planes) are packed into one
    copy first.
    alpha_threshold: pixels of alpha at or below it (0 to 255) take the
    transparent entry. threads: 0 for every CPU this thread may run on, else
    at most that many (never more than those CPUs). The result is the same
    for any thread count.
    refine: 0 to 64 passes that move the palette toward the image's own
    colours (weighted k-means over its distinct colours, in premultiplied
    space; 8 recommended). max_colors: 2 to 256 entries, the transparent one
    included. dither: 0 to 1.0, the share of each pixel's error passed on to
    its neighbours. At their defaults the output is PigmoCmd's; with any
    values it is PigmoCmd's with PIGMO_REFINE, PIGMO_COLORS and PIGMO_DITHER.

    Returns (palette, indices): numpy uint8 arrays of shape (count, 4), RGBA,
    and (height, width). Raises TypeError for pixels that are not bytes or
    settings that are not integers, ValueError for another shape, an empty
    image or settings out of range, pigmo.InputError for an image over the
    limits and pigmo.OutOfMemoryError. The GIL is released while the library
    works.
    """
    return _pigmo.quantize(
        pixels, alpha_threshold=alpha_threshold, threads=threads, refine=refine, max_colors=max_colors, dither=dither
    )


def convert_file(
    source: _Path,
    output: _Path,
    *,
    alpha_threshold: int = 1,
    threads: int = 0,
    refine: int = 0,
    max_colors: int = 256,
    dither: float = 0.0,
) -> None:
    """Converts an image file into a palette PNG, as PigmoCmd does.

    source: a PNG, JPEG, GIF, BMP, TIFF, ICO or WebP file (str, bytes or
    os.PathLike); its format is found from its content and its colour
    description is kept. output: the PNG to write; it appears only when
    complete, and a failed run leaves an existing file as it was.
    The keywords are those of pigmo.quantize.

    Raises pigmo.InputError when the input cannot be read or is over the
    limits, pigmo.SaveError when the output cannot be written,
    pigmo.OutOfMemoryError; the exception's text is "PATH: REASON". The GIL
    is released meanwhile.
    """
    _pigmo.convert_file(
        source,
        output,
        alpha_threshold=alpha_threshold,
        threads=threads,
        refine=refine,
        max_colors=max_colors,
        dither=dither,
    )


def library_version() -> str:
    """The version of the libpigmo this module runs on, as it runs."""
    return _pigmo.library_version()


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

    The image is loaded and its pixels read through Pillow's public means,
    taken as PigmoCmd's file reader takes the file's: a transparent colour
    in info["transparency"] (RGB, grey and palette images) is keyed out,
    16-bit grey (I;16, I) is rounded to 8 bits, BMP's 5- and 6-bit channels
    are widened and premultiplied alpha (La, RGBa, a TIFF's associated
    alpha) is undone as the file reader does it, and other modes are brought
    to RGBA as Pillow converts them. Files of 16-bit colour reach Pillow's
    image with 8 bits a channel, cut: convert_file gives PigmoCmd's result
    for those. The result's palette holds the colours and
    info["transparency"] their alpha as bytes, so that .save("x.png")
    writes a palette PNG with tRNS. The keywords are those of
    pigmo.quantize.

    Raises TypeError for what is not a Pillow image, ValueError for an empty
    image, bad settings or a mode Pillow cannot bring to RGB.
    """
    from PIL import Image

    if not isinstance(image, Image.Image):
        raise TypeError(
            f"image must be a PIL.Image.Image, not {type(image).__name__}; for pixels in an array use pigmo.quantize"
        )
    from . import _pillow

    palette, indices = quantize(
        _pillow.pixels_of(image),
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
