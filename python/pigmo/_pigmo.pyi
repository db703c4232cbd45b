"""Types of the extension module pigmo._pigmo."""
import os
from typing import Any, Union

import numpy
import numpy.typing

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

VERSION: str
IMAGE_SUFFIXES: tuple[str, ...]

class Error(Exception):
    """A failure reported by libpigmo."""

    status: int
    reason: str
    path: _Path | None

class InputError(Error):
    """The input was refused: unreadable, undecodable, or over the limits."""

class SaveError(Error):
    """The output could not be written; an existing file is left as it was."""

class OutOfMemoryError(Error, MemoryError):
    """Not enough memory for the image."""

def quantize(
    pixels: Any,
    *,
    alpha_threshold: int = 1,
    threads: int = 0,
    refine: int = 0,
    max_colors: int = 256,
    dither: float = 0.0,
) -> tuple[numpy.typing.NDArray[numpy.uint8], numpy.typing.NDArray[numpy.uint8]]:
    """(palette, indices) of shape (count, 4) and (height, width) for uint8 pixels of
    shape (height, width, 4) RGBA or (height, width, 3) RGB, any strides."""

def convert_file(source: _Path, output: _Path, *, alpha_threshold: int = 1, threads: int = 0,
                 refine: int = 0, max_colors: int = 256, dither: float = 0.0) -> None:
    """Converts an image file into a palette PNG, as PigmoCmd does."""

def library_version() -> str:
    """The version of the libpigmo this module runs on."""
