"""A shortage of memory, under an address-space limit, is pigmo.OutOfMemoryError
with its reason, and the interpreter goes on. Run in a child interpreter of
its own, whose limit is set just above what it holds already."""
import subprocess
import sys

import pytest

CHILD = """
import resource, sys, numpy, pigmo
pixels = numpy.random.default_rng(1).integers(0, 256, (4000, 4000, 4), dtype=numpy.uint8)
view = {"rows in place": pixels, "packed first": pixels[:, ::-1]}[sys.argv[1]]
held = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
limit = held + 40 * 2**20  # room for the indices, not for the library's tables or a copy
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
try:
    pigmo.quantize(view, threads=1)
except pigmo.OutOfMemoryError as error:
    assert isinstance(error, pigmo.Error) and isinstance(error, MemoryError) and error.status == 3
    print(error.reason)
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
palette, indices = pigmo.quantize(view[:100, :100], threads=1)
assert indices.shape == (100, 100)
"""


@pytest.mark.parametrize("layout, reason", [("rows in place", "not enough memory"),
                                            ("packed first", "not enough memory for the packed copy of the pixels")])
def test_a_shortage_is_out_of_memory_error(layout, reason):
    child = subprocess.run([sys.executable, "-c", CHILD, layout], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert child.stdout == reason + "\n"
