"""refine=, max_colors= and dither=: the same settings as PigmoCmd's
PIGMO_REFINE, PIGMO_COLORS and PIGMO_DITHER, through every call, and
refused values with their reasons."""
import os
import subprocess

import numpy
import pytest
from PIL import Image

import pigmo
from conftest import THREAD_COUNTS, pigmo_cmd_path, read_palette_png


def noise(seed: int = 5) -> numpy.ndarray:
    random = numpy.random.default_rng(seed)
    pixels = random.integers(0, 256, size=(90, 120, 4), dtype=numpy.uint8)
    pixels[:60, :, 3] = 255  # opaque above, any alpha below
    return pixels


CASES = [
    (dict(refine=8), {"PIGMO_REFINE": "8"}),
    (dict(max_colors=16), {"PIGMO_COLORS": "16"}),
    (dict(dither=0.5), {"PIGMO_DITHER": "0.5"}),
    (dict(refine=3, max_colors=64, dither=1.0), {"PIGMO_REFINE": "3", "PIGMO_COLORS": "64", "PIGMO_DITHER": "1"}),
]


@pytest.mark.parametrize("keywords, environment", CASES, ids=lambda case: str(case))
def test_keywords_give_pigmo_cmds_file_with_its_variables(tmp_path, keywords, environment):
    source = tmp_path / "noise.png"
    Image.fromarray(noise(), "RGBA").save(source)
    expected = tmp_path / "expected.png"
    run = subprocess.run([pigmo_cmd_path(), str(source), "/o", str(expected)], capture_output=True, text=True,
                         env={**os.environ, **environment})
    assert run.returncode == 0, run
    palette, indices = read_palette_png(expected)
    default = tmp_path / "default.png"
    pigmo.convert_file(source, default)
    assert default.read_bytes() != expected.read_bytes()

    for threads in THREAD_COUNTS:
        output = tmp_path / f"out-{threads}.png"
        pigmo.convert_file(source, output, threads=threads, **keywords)
        assert output.read_bytes() == expected.read_bytes()
        got_palette, got_indices = pigmo.quantize(noise(), threads=threads, **keywords)
        numpy.testing.assert_array_equal(got_palette, palette)
        numpy.testing.assert_array_equal(got_indices, indices)
        image = pigmo.quantize_image(Image.fromarray(noise(), "RGBA"), threads=threads, **keywords)
        numpy.testing.assert_array_equal(numpy.array(image), indices)


@pytest.mark.parametrize(
    "keywords, reason",
    [
        (dict(refine=-1), "refinement -1 is not 0 to 64"),
        (dict(refine=65), "refinement 65 is not 0 to 64"),
        (dict(max_colors=1), "colour count 1 is not 2 to 256"),
        (dict(max_colors=257), "colour count 257 is not 2 to 256"),
        (dict(dither=1.01), "dither 1.01 is not 0 to 1"),
        (dict(dither=-0.5), "dither -0.5 is not 0 to 1"),
    ],
)
def test_refused_values_say_why(tmp_path, keywords, reason):
    with pytest.raises(ValueError, match=reason):
        pigmo.quantize(noise(), **keywords)
    output = tmp_path / "out.png"
    source = tmp_path / "noise.png"
    Image.fromarray(noise(), "RGBA").save(source)
    with pytest.raises(ValueError, match=reason):
        pigmo.convert_file(source, output, **keywords)
    assert not output.exists()


def test_batch_passes_its_flags_on(tmp_path):
    source = tmp_path / "in"
    source.mkdir()
    Image.fromarray(noise(), "RGBA").save(source / "a.png")
    from pigmo.batch import Job, Quality, convert_chunk

    output = tmp_path / "out" / "a.png"
    [(status, reason, _)] = convert_chunk([Job(str(source / "a.png"), str(output))], 1, Quality(4, 32, 0.25))
    assert (status, reason) == ("converted", None)
    expected = tmp_path / "expected.png"
    pigmo.convert_file(source / "a.png", expected, refine=4, max_colors=32, dither=0.25)
    assert output.read_bytes() == expected.read_bytes()


def test_batch_flags_are_checked():
    from pigmo.batch import _parser

    arguments = _parser().parse_args(["src", "dst", "--refine", "8", "--colors", "64", "--dither", "0.5"])
    assert (arguments.refine, arguments.colors, arguments.dither) == (8, 64, 0.5)
    for bad in (["--refine", "65"], ["--colors", "1"], ["--dither", "2"], ["--dither", "x"]):
        with pytest.raises(SystemExit) as raised:
            _parser().parse_args(["src", "dst", *bad])
        assert raised.value.code == 2
