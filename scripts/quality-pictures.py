#!/usr/bin/python3
"""Draws the README's before/after pair: a soft-edged picture (a card with a
blurred drop shadow and a translucent glow, over nothing) converted by
PigmoCmd at its default and with refinement, each shown over a
checkerboard so that its alpha shows, at twice its size.

  scripts/quality-pictures.py PIGMOCMD [REFINE]

REFINE (default 8) is PIGMO_REFINE's value for the second picture. Writes
docs/quality-default.png and docs/quality-refine.png.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

import numpy
from PIL import Image, ImageDraw, ImageFilter

ROOT = pathlib.Path(__file__).resolve().parents[1]
WIDTH, HEIGHT = 320, 200
SQUARE = 8  # the checkerboard's squares, in pixels of the picture


def soft_edged():
    """RGBA: a shadow whose alpha fades from 150 to 0 under a card whose
    colours run from orange to violet, and a cyan glow fading to nothing."""
    shadow = Image.new("L", (WIDTH, HEIGHT), 0)
    ImageDraw.Draw(shadow).rounded_rectangle((70, 62, 262, 170), 18, fill=150)
    shadow = shadow.filter(ImageFilter.GaussianBlur(14))
    glow = Image.new("L", (WIDTH, HEIGHT), 0)
    ImageDraw.Draw(glow).ellipse((196, 10, 300, 114), fill=200)
    glow = glow.filter(ImageFilter.GaussianBlur(20))

    picture = Image.new("RGBA", (WIDTH, HEIGHT), (0, 0, 0, 0))
    picture.alpha_composite(Image.merge("RGBA", [Image.new("L", (WIDTH, HEIGHT), v) for v in (20, 16, 40)] + [shadow]))
    picture.alpha_composite(Image.merge("RGBA", [Image.new("L", (WIDTH, HEIGHT), v) for v in (40, 210, 230)] + [glow]))
    x = numpy.linspace(0, 1, WIDTH)[numpy.newaxis, :, numpy.newaxis]
    y = numpy.linspace(0, 1, HEIGHT)[:, numpy.newaxis, numpy.newaxis]
    colours = (numpy.array([250, 150, 40]) * (1 - x) + numpy.array([120, 60, 200]) * x) * (1 - 0.25 * y)
    card = Image.fromarray(numpy.concatenate([colours, numpy.full((HEIGHT, WIDTH, 1), 255.0)], axis=-1)
                           .astype(numpy.uint8), "RGBA")
    mask = Image.new("L", (WIDTH, HEIGHT), 0)
    ImageDraw.Draw(mask).rounded_rectangle((56, 44, 246, 150), 16, fill=255)
    picture.paste(card, (0, 0), mask)
    return picture


def over_checkerboard(path):
    with Image.open(path) as image:
        rgba = image.convert("RGBA")
    y, x = numpy.mgrid[0:HEIGHT, 0:WIDTH]
    board = numpy.where(((x // SQUARE + y // SQUARE) % 2)[..., numpy.newaxis] == 0, 255, 204).astype(numpy.uint8)
    shown = Image.fromarray(numpy.repeat(board, 4, axis=-1), "RGBA")
    shown.putalpha(255)
    shown.alpha_composite(rgba)
    return shown.convert("RGB").resize((WIDTH * 2, HEIGHT * 2), Image.Resampling.NEAREST)


def convert(pigmo_cmd, source, output, settings):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PIGMO_")}
    env.update(settings)
    subprocess.run([pigmo_cmd, str(source), "/o", str(output)], env=env, check=True, stdout=subprocess.DEVNULL)


def main(argv):
    if len(argv) not in (1, 2):
        sys.exit(__doc__)
    refine = argv[1] if len(argv) > 1 else "8"
    with tempfile.TemporaryDirectory() as work:
        source = pathlib.Path(work, "soft.png")
        soft_edged().save(source)
        for name, settings in (("default", {}), ("refine", {"PIGMO_REFINE": refine})):
            output = pathlib.Path(work, f"{name}.png")
            convert(argv[0], source, output, settings)
            over_checkerboard(output).save(ROOT / "docs" / f"quality-{name}.png", optimize=True)


if __name__ == "__main__":
    main(sys.argv[1:])
