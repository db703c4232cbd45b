"""Times the peer on one image: open and decode, reduce to 256 colours with
the fast octree, save as PNG. Prints the seconds taken, interpreter start-up
excluded.

  time_peer.py IN OUT.png
"""
import sys
import time

from PIL import Image

start = time.perf_counter()
image = Image.open(sys.argv[1])
image.load()
if image.mode not in ("RGB", "RGBA"):
    image = image.convert("RGBA" if "A" in image.mode or "transparency" in image.info else "RGB")
image.quantize(256, method=Image.Quantize.FASTOCTREE).save(sys.argv[2])
print(f"{time.perf_counter() - start:.6f}")
