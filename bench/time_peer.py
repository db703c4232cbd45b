"""Times the peer on one image: open and decode, reduce to 256 colours (the
fast octree unless another of Pillow's methods that take RGBA is named),
save as PNG. Prints the seconds taken, interpreter start-up excluded.

  time_peer.py IN OUT.png [FASTOCTREE | LIBIMAGEQUANT]
"""
import sys
import time

from PIL import Image

method = Image.Quantize[sys.argv[3] if len(sys.argv) > 3 else "FASTOCTREE"]
start = time.perf_counter()
image = Image.open(sys.argv[1])
image.load()
if image.mode not in ("RGB", "RGBA"):
    image = image.convert("RGBA" if "A" in image.mode or "transparency" in image.info else "RGB")
image.quantize(256, method=method).save(sys.argv[2])
print(f"{time.perf_counter() - start:.6f}")
