"""Writes the benchmark's generated inputs, the same bytes on every run.

  make_images.py noise MODE WIDTH HEIGHT SEED OUT.png
      every byte of every pixel drawn at random (MODE RGBA, RGB or LA)
  make_images.py huge WIDTH HEIGHT OUT.png
      a large RGB picture that compresses to a few megabytes: a horizontal
      red ramp, a vertical green ramp and a checkerboard of blue squares
"""
import random
import sys
import zlib

from PIL import Image


def noise(mode, width, height, seed, out):
    channels = {"RGBA": 4, "RGB": 3, "LA": 2}[mode]
    data = random.Random(seed).randbytes(width * height * channels)
    Image.frombytes(mode, (width, height), data).save(out, compress_level=1)


def chunk(kind, data):
    body = kind + data
    return len(data).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")


def huge(width, height, out):
    # Written row by row with zlib: no library needs the whole image in
    # memory. A row equal to the one above is stored with the Up filter as
    # zeros, which is what makes the file small.
    red = bytes(x * 255 // (width - 1) for x in range(width))
    square = 600
    blues = []
    for phase in (0, 1):
        blues.append(bytes(230 if (x // square + phase) % 2 else 40 for x in range(width)))
    unchanged = b"\x02" + bytes(width * 3)
    compressor = zlib.compressobj(6)
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])))
        previous = None
        pending = []
        for y in range(height):
            key = (y * 255 // (height - 1), (y // square) % 2)
            if key == previous:
                pending.append(compressor.compress(unchanged))
            else:
                row = bytearray(width * 3)
                row[0::3] = red
                row[1::3] = bytes([key[0]]) * width
                row[2::3] = blues[key[1]]
                pending.append(compressor.compress(b"\x00" + bytes(row)))
                previous = key
            if y % 1024 == 1023:
                data = b"".join(pending)
                if data:
                    f.write(chunk(b"IDAT", data))
                pending = []
        pending.append(compressor.flush())
        f.write(chunk(b"IDAT", b"".join(pending)))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    if sys.argv[1] == "noise":
        noise(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
    elif sys.argv[1] == "huge":
        huge(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit(__doc__)
