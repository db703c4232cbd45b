"""pigmo.quantize_image: files of every mode Pillow opens, taken straight
from Image.open (not loaded yet), against PigmoCmd on the same file; the
premultiplied modes and PA; the mode "P" result saved as a palette PNG; and
the refusals."""
import struct

import numpy
import pytest
from PIL import Image

import pigmo
from conftest import (THREAD_COUNTS, gradient, noise, palette_of, read_palette_png, run_pigmo_cmd, write_bmp16,
                      write_png, write_tiff)

H, W = 24, 40


def _rgba():
    rgba = gradient(H, W)
    rgba[5:9, 5:30, 3] = 0
    return rgba


def _few(levels: int, channels: int, seed: int) -> numpy.ndarray:
    """Samples of a few values, the first pixel's repeated so that a key matches more than one pixel."""
    samples = numpy.random.default_rng(seed).integers(0, levels, (H, W, channels))
    samples[3, :7] = samples[0, 0]
    return samples.squeeze(axis=2) if channels == 1 else samples


def _png(color_type, depth, samples, palette=None, trns=None):
    return lambda path: write_png(path, color_type, depth, samples, palette, trns)


def _grey_trns(depth, seed):
    samples = _few(1 << depth, 1, seed)
    return _png(0, depth, samples, trns=struct.pack(">H", int(samples[0, 0])))


def _rgb_trns(seed):
    samples = _few(256, 3, seed)
    return _png(2, 8, samples, trns=struct.pack(">HHH", *map(int, samples[0, 0])))


def _pillow(mode_of, fmt, **options):
    return lambda path: mode_of().save(path, fmt, **options)


def _premultiplied(channels: int) -> numpy.ndarray:
    """Premultiplied samples, grey + alpha or RGB + alpha, of every alpha, a
    few colour samples above their alpha among them (as damaged files hold)."""
    rgba = noise(H, W, seed=20)
    rgba[:, :, :3] = (rgba[:, :, :3].astype(numpy.uint32) * rgba[:, :, 3:] // 255).astype(numpy.uint8)
    rgba[0, :8, :3] = [255, 200, 255]
    rgba[0, :8, 3] = [0, 1, 2, 100, 128, 200, 254, 255]
    return rgba if channels == 4 else rgba[:, :, [0, 3]]


def _palette_image(step=5):
    image = Image.fromarray((_rgba()[:, :, 0] // 16).astype(numpy.uint8), "P")
    image.putpalette(bytes(numpy.arange(48, dtype=numpy.uint8) * step))
    return image


# (file, the mode Pillow opens it in, how it is made). Every colour type and
# bit depth of PNG, tRNS on each; the modes of the other formats PigmoCmd reads.
FILES = [
    ("grey-1.png", "1", _png(0, 1, _few(2, 1, 1))),
    ("grey-1-trns.png", "1", _grey_trns(1, 2)),
    ("grey-2-trns.png", "L", _grey_trns(2, 3)),
    ("grey-4-trns.png", "L", _grey_trns(4, 4)),
    ("grey-8.png", "L", _png(0, 8, _few(256, 1, 5))),
    ("grey-8-trns.png", "L", _grey_trns(8, 6)),
    ("grey-16.png", "I", _png(0, 16, _few(65536, 1, 7))),
    ("grey-16-trns.png", "I", _grey_trns(16, 8)),
    ("grey-alpha.png", "LA", _png(4, 8, _rgba()[:, :, ::3])),
    ("palette-4.png", "P", _png(3, 4, _few(16, 1, 9), bytes(range(0, 48)), bytes([0, 90, 255, 7]))),
    ("palette-8-one-key.png", "P", _png(3, 8, _few(40, 1, 10), bytes(range(0, 240, 2)), bytes([255] * 5 + [0]))),
    ("rgb.png", "RGB", _png(2, 8, noise(H, W, 3, seed=11))),
    ("rgb-trns.png", "RGB", _rgb_trns(12)),
    ("rgba.png", "RGBA", _png(6, 8, _rgba())),
    ("grey.tif", "L", _pillow(lambda: Image.fromarray(_rgba()[:, :, 0]), "TIFF")),
    ("grey-16.tif", "I;16", _pillow(lambda: Image.fromarray(_few(65536, 1, 13).astype(numpy.uint16), "I;16"), "TIFF")),
    ("grey-alpha.tif", "LA", _pillow(lambda: Image.fromarray(_rgba()[:, :, ::3].copy(), "LA"), "TIFF")),
    ("bilevel.tif", "1", _pillow(lambda: Image.fromarray(_rgba()[:, :, 0] > 100), "TIFF")),
    # Pillow writes a TIFF palette's entries as v * 256, which the file reader
    # rounds to v - 1 from 129 up, where Pillow takes the high byte.
    ("palette.tif", "P", _pillow(lambda: _palette_image(step=2), "TIFF")),
    ("rgb.tif", "RGB", _pillow(lambda: Image.fromarray(noise(H, W, 3, seed=14)), "TIFF")),
    ("rgba.tif", "RGBA", _pillow(lambda: Image.fromarray(_rgba()), "TIFF")),
    ("rgba-associated.tif", "RGBA", lambda path: write_tiff(path, _premultiplied(4), associated=True)),
    ("rgba-unassociated.tif", "RGBA", lambda path: write_tiff(path, _rgba(), associated=False)),
    ("cmyk.tif", "CMYK", _pillow(lambda: Image.fromarray(noise(H, W, 3, seed=15)).convert("CMYK"), "TIFF")),
    ("grey.jpg", "L", _pillow(lambda: Image.fromarray(_rgba()[:, :, 1]), "JPEG")),
    ("rgb.jpg", "RGB", _pillow(lambda: Image.fromarray(gradient(H, W)[:, :, :3].copy()), "JPEG")),
    ("cmyk.jpg", "CMYK", _pillow(lambda: Image.fromarray(gradient(H, W)[:, :, :3].copy()).convert("CMYK"), "JPEG")),
    ("palette.gif", "P", _pillow(_palette_image, "GIF", transparency=3)),
    ("bilevel.bmp", "1", _pillow(lambda: Image.fromarray(_rgba()[:, :, 0] > 100), "BMP")),
    ("palette.bmp", "P", _pillow(_palette_image, "BMP")),
    ("rgb.bmp", "RGB", _pillow(lambda: Image.fromarray(noise(H, W, 3, seed=16)), "BMP")),
    # Channels of 5 and 6 bits, which Pillow widens to 8 bits its own way.
    ("rgb-555.bmp", "RGB", lambda path: write_bmp16(path, _few(1 << 15, 1, 18))),
    ("rgb-565.bmp", "RGB", lambda path: write_bmp16(path, _few(1 << 16, 1, 19), (0xF800, 0x07E0, 0x001F))),
    ("rgb.webp", "RGB", _pillow(lambda: Image.fromarray(noise(H, W, 3, seed=17)), "WEBP", lossless=True)),
    ("rgba.webp", "RGBA", _pillow(lambda: Image.fromarray(_rgba()), "WEBP", lossless=True)),
    ("rgba.ico", "RGBA", _pillow(lambda: Image.fromarray(gradient(32, 32)), "ICO", sizes=[(32, 32)])),
]


def _pigmo_cmd(tmp_path, source):
    output = tmp_path / "out.png"
    run = run_pigmo_cmd(source, output)
    assert run.returncode == 0, run
    return read_palette_png(output)


def _assert_result(result, size, expected):
    assert result.mode == "P" and result.size == size
    numpy.testing.assert_array_equal(palette_of(result), expected[0])
    numpy.testing.assert_array_equal(numpy.asarray(result), expected[1])


@pytest.mark.parametrize("name, mode, make", FILES, ids=[f[0] for f in FILES])
def test_files_opened_lazily_give_pigmo_cmds_result_for_the_same_file(tmp_path, name, mode, make):
    source = tmp_path / name
    make(source)
    expected = _pigmo_cmd(tmp_path, source)
    for threads in THREAD_COUNTS:
        with Image.open(source) as image:
            assert image.mode == mode
            _assert_result(pigmo.quantize_image(image, threads=threads), image.size, expected)


@pytest.mark.parametrize("key", ["rgb", "grey"])
def test_a_trns_colour_is_transparent_worked_by_hand(tmp_path, key):
    # Two pixels, the first of the tRNS colour: one colour and the
    # transparent entry, which the first pixel takes.
    source = tmp_path / "keyed.png"
    if key == "rgb":
        write_png(source, 2, 8, [[[10, 20, 30], [200, 100, 50]]], trns=struct.pack(">HHH", 10, 20, 30))
        colour = [200, 100, 50, 255]
    else:
        write_png(source, 0, 16, [[1000, 60000]], trns=struct.pack(">H", 1000))
        colour = [233, 233, 233, 255]  # 60000 / 257 = 233.46
    with Image.open(source) as image:
        result = pigmo.quantize_image(image)
    assert palette_of(result).tolist() == [colour, [0, 0, 0, 0]]
    assert numpy.asarray(result).tolist() == [[1, 0]]
    assert (palette_of(result).tolist(), numpy.asarray(result).tolist()) == \
        tuple(a.tolist() for a in _pigmo_cmd(tmp_path, source))


@pytest.mark.parametrize("mode", ["La", "RGBa"])
def test_premultiplied_modes_are_read_as_a_file_of_the_same_bytes(tmp_path, mode):
    # No file opens in these modes: compared with PigmoCmd on a TIFF of the
    # same premultiplied bytes.
    samples = _premultiplied(2 if mode == "La" else 4)
    image = Image.frombytes(mode, (W, H), samples.tobytes())
    source = tmp_path / "premultiplied.tif"
    write_tiff(source, samples, associated=True)
    _assert_result(pigmo.quantize_image(image), image.size, _pigmo_cmd(tmp_path, source))


def test_palette_with_alpha_is_its_rgba(tmp_path):
    image = _palette_image().convert("PA")
    image.putalpha(Image.fromarray(_rgba()[:, :, 3]))
    assert image.mode == "PA"
    source = tmp_path / "straight.png"
    image.convert("RGBA").save(source)
    _assert_result(pigmo.quantize_image(image), image.size, _pigmo_cmd(tmp_path, source))


@pytest.mark.parametrize("sample, grey", [(0, 0), (128, 0), (129, 1), (257 * 100 + 128, 100), (257 * 100 + 129, 101),
                                          (65535, 255)])
def test_sixteen_bit_samples_round_to_nearest(sample, grey):
    # A sample s is s / 257 in 8 bits; one colour alone is kept exactly.
    result = pigmo.quantize_image(Image.fromarray(numpy.full((1, 1), sample, numpy.uint16), "I;16"))
    assert result.getpalette()[:3] == [grey] * 3 and numpy.asarray(result)[0, 0] == 0


def test_the_result_saves_as_a_palette_png_with_its_alpha(tmp_path):
    image = Image.fromarray(_rgba(), "RGBA")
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


@pytest.mark.parametrize(
    "image, settings, error, words",
    [
        (numpy.zeros((2, 2, 4), numpy.uint8), {}, TypeError, "not ndarray; for pixels in an array use pigmo.quantize"),
        ("photo.png", {}, TypeError, "must be a PIL.Image.Image, not str"),
        (Image.new("RGB", (0, 0)), {}, ValueError, "image of 0 × 0 pixels is empty"),
        (Image.new("RGBA", (5, 0)), {}, ValueError, "image of 5 × 0 pixels is empty"),
        (Image.new("RGB", (2, 2)), {"threads": -3}, ValueError, "thread count -3 is not 0 to 1024"),
        (Image.new("RGB", (2, 2)), {"alpha_threshold": "1"}, TypeError, "alpha_threshold must be an integer, not str"),
    ],
)
def test_refusals(image, settings, error, words):
    with pytest.raises(error) as raised:
        pigmo.quantize_image(image, **settings)
    assert str(raised.value) == words or words in str(raised.value)
