"""Decodes the pictures of the library benchmark once into raw RGBA that
every contender of bench/library_peers.py reads.

  quantize_peer.py decode OUT.rgba IN [IN...]
      Decodes each input to RGBA (straight alpha; opaque when the file has
      none) and writes them one after another, row by row, no padding. All
      inputs must have one size. Prints "frames width height".
"""
import os
import sys

from PIL import Image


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


def main(argv):
    if len(argv) >= 3 and argv[0] == "decode":
        decode(argv[1], argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
