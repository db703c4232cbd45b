"""Exits 0 when two palette PNGs hold the same palette, alpha and indices,
whatever other chunks they carry: an earlier build may write fewer of them
(resolution, orientation, text) around the same pixels."""
import sys

from PIL import Image


def content(path):
    with Image.open(path) as image:
        return image.mode, image.size, image.getpalette(), image.info.get("transparency"), image.tobytes()


sys.exit(0 if content(sys.argv[1]) == content(sys.argv[2]) else 1)
