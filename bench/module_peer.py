"""Runs the library through the Python module on one file, as
pigmo.convert_file does for a caller, with the keywords given as NAME=INT
(alpha_threshold, refine, max_colors, threads). Prints the seconds the call
took, the interpreter's start and the module's import excluded.

  module_peer.py IN OUT.png [NAME=VALUE ...]
"""
import sys
import time

import pigmo

keywords = {name: int(value) for name, _, value in (a.partition("=") for a in sys.argv[3:])}
start = time.perf_counter()
pigmo.convert_file(sys.argv[1], sys.argv[2], **keywords)
print(f"{time.perf_counter() - start:.6f}")
