"""pigmo.quantize_image: Pillow images of every mode against PigmoCmd on the
same image saved as PNG, and the mode "P" result saved as a palette PNG."""
import numpy
import pytest
from PIL import Image

import pigmo
from conftest import THREAD_COUNTS, gradient, noise, read_palette_png, run_pigmo_cmd


def _image(mode: str) -> Image.Image:
    rgba = gradient(24, 40)
    rgba[5:9, 5:30, 3] = 0
    if mode == "RGBA":
        return Image.fromarray(rgba, "RGBA")
    if mode == "RGB":
        return Image.fromarray(noise(24, 40, channels=3, seed=5), "RGB")
    if mode == "LA":
        return Image.fromarray(rgba[:, :, ::2].copy(), "LA")
    if mode == "L":
        return Image.fromarray(rgba[:, :, 0].copy(), "L")
    if mode == "1":
        return Image.fromarray(rgba[:, :, 0] > 100)
    if mode == "P":
        image = Image.fromarray((rgba[:, :, 0] // 16).astype(numpy.uint8), "P")
        image.putpalette(bytes(numpy.arange(48, dtype=numpy.uint8) * 5))
        image.info["transparency"] = bytes([255, 0, 128] + [255] * 13)
        return image
    if mode == "I;16":
        samples = (numpy.arange(24 * 40, dtype=numpy.uint16) * 68).reshape(24, 40)
        return Image.fromarray(samples, "I;16")
    raise AssertionError(mode)


MODES = ["1", "L", "LA", "P", "RGB", "RGBA", "I;16"]


@pytest.mark.parametrize("mode", MODES)
def test_every_mode_equals_pigmo_cmd_on_the_same_image(tmp_path, mode):
    image = _image(mode)
    assert image.mode == mode
    source, output = tmp_path / "in.png", tmp_path / "out.png"
    image.save(source)
    assert run_pigmo_cmd(source, output).returncode == 0
    expected = read_palette_png(output)
    for threads in THREAD_COUNTS:
        result = pigmo.quantize_image(image, threads=threads)
        assert result.mode == "P" and result.size == image.size
        palette = numpy.column_stack(
            [numpy.array(result.getpalette(), numpy.uint8).reshape(-1, 3),
             numpy.frombuffer(result.info["transparency"], numpy.uint8)]
        )
        numpy.testing.assert_array_equal(palette, expected[0])
        numpy.testing.assert_array_equal(numpy.asarray(result), expected[1])


@pytest.mark.parametrize("sample, grey", [(0, 0), (128, 0), (129, 1), (257 * 100 + 128, 100), (257 * 100 + 129, 101),
                                          (65535, 255)])
def test_sixteen_bit_samples_round_to_nearest(sample, grey):
    # A sample s is s / 257 in 8 bits; one colour alone is kept exactly.
    result = pigmo.quantize_image(Image.fromarray(numpy.full((1, 1), sample, numpy.uint16), "I;16"))
    assert result.getpalette()[:3] == [grey] * 3 and numpy.asarray(result)[0, 0] == 0


def test_the_result_saves_as_a_palette_png_with_its_alpha(tmp_path):
    image = _image("RGBA")
    result = pigmo.quantize_image(image)
    assert isinstance(result.info["transparency"], bytes)
    result.save(tmp_path / "x.png")
    palette, indices = read_palette_png(tmp_path / "x.png")
    expected = pigmo.quantize(numpy.asarray(image))
    numpy.testing.assert_array_equal(palette, expected[0])
    numpy.testing.assert_array_equal(indices, expected[1])


def test_settings_reach_the_library():
    image = Image.fromarray(numpy.array([[[1, 2, 3, 9]]], numpy.uint8), "RGBA")
    result = pigmo.quantize_image(image, alpha_threshold=9)
    assert numpy.asarray(result)[0, 0] == len(result.getpalette()) // 3 - 1
    with pytest.raises(ValueError):
        pigmo.quantize_image(image, threads=-3)
