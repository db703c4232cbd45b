"""pigmo.quantize against PigmoCmd, over every kind of view, and its refusals."""
import numpy
import pytest

from PIL import Image

import pigmo
from conftest import THREAD_COUNTS, noise, reference


def assert_same(result, expected):
    palette, indices = result
    assert palette.dtype == numpy.uint8 and indices.dtype == numpy.uint8
    numpy.testing.assert_array_equal(palette, expected[0])
    numpy.testing.assert_array_equal(indices, expected[1])


@pytest.mark.parametrize("threads", THREAD_COUNTS)
def test_equals_pigmo_cmd(tmp_path, pixels, threads):
    assert_same(pigmo.quantize(pixels, threads=threads), reference(tmp_path, pixels))


def test_few_colours_are_kept_exactly_and_the_transparent_entry_is_last():
    colours = numpy.array([[200, 10, 10, 255], [10, 200, 10, 255], [10, 10, 200, 128]], dtype=numpy.uint8)
    pixels = numpy.zeros((6, 5, 4), dtype=numpy.uint8)
    pixels[:2], pixels[2:4], pixels[4:] = colours
    pixels[0, 0] = [90, 90, 90, 1]  # at the threshold: transparent
    pixels[5, 4] = [0, 0, 0, 0]
    palette, indices = pigmo.quantize(pixels)
    assert palette[-1].tolist() == [0, 0, 0, 0]
    assert sorted(map(tuple, palette[:-1].tolist())) == sorted(map(tuple, colours.tolist()))
    assert indices[0, 0] == indices[5, 4] == len(palette) - 1
    mask = numpy.ones((6, 5), dtype=bool)
    mask[0, 0] = mask[5, 4] = False
    numpy.testing.assert_array_equal(palette[indices][mask], pixels[mask])


def test_alpha_threshold_decides_which_pixels_are_transparent():
    pixels = numpy.array([[[50, 60, 70, 5], [50, 60, 70, 255]]], dtype=numpy.uint8)
    palette, indices = pigmo.quantize(pixels, alpha_threshold=4)
    assert palette[indices[0, 0]].tolist() == [50, 60, 70, 5]
    palette, indices = pigmo.quantize(pixels, alpha_threshold=5)
    assert indices[0, 0] == len(palette) - 1
    assert palette[indices[0, 1]].tolist() == [50, 60, 70, 255]


def test_rgb_is_opaque_rgba(tmp_path):
    rgb = noise(29, 31, channels=3, seed=7)
    rgba = numpy.concatenate([rgb, numpy.full((29, 31, 1), 255, numpy.uint8)], axis=2)
    assert_same(pigmo.quantize(rgb), pigmo.quantize(rgba))
    assert_same(pigmo.quantize(rgb), reference(tmp_path, rgb))


@pytest.mark.parametrize("threads", [1, 3, 0])
def test_rgb_rows_read_in_place_or_packed_are_the_opaque_rgba(threads):
    # Past a megapixel, as Pillow hands out RGB: the library reads packed RGB
    # rows, and rows of a wider array, in place; reversed rows are packed first.
    wide = noise(1100, 1003, channels=3, seed=21)
    rgb = wide[:, :1000]
    rgba = numpy.concatenate([rgb, numpy.full((1100, 1000, 1), 255, numpy.uint8)], axis=2)
    expected = pigmo.quantize(rgba, threads=1)
    assert_same(pigmo.quantize(numpy.ascontiguousarray(rgb), threads=threads), expected)
    assert_same(pigmo.quantize(rgb, threads=threads), expected)
    assert_same(pigmo.quantize(rgb[::-1], threads=threads), pigmo.quantize(rgba[::-1], threads=1))


def _views():
    base = noise(40, 44, seed=11)
    padded = numpy.zeros((40, 50, 4), numpy.uint8)
    padded[:, 3:47] = base
    as_rgb = noise(40, 44, channels=3, seed=12)
    return {
        # Rows the library reads in place, a row's stride longer than its pixels.
        "rows of a wider array": padded[:, 3:47],
        "every other row": noise(80, 44, seed=13)[::2],
        # Layouts that are packed first.
        "every other column": noise(40, 88, seed=14)[:, ::2],
        "rows bottom up": base[::-1],
        "columns right to left": base[:, ::-1],
        "channels reversed": base[:, :, ::-1],
        "column-major": numpy.asfortranarray(base),
        "transposed": base.transpose(1, 0, 2),
        "planes": numpy.ascontiguousarray(base.transpose(2, 0, 1)).transpose(1, 2, 0),
        "rgb every other column": noise(40, 88, channels=3, seed=15)[:, ::2],
        "read-only": numpy.frombuffer(base.tobytes(), numpy.uint8).reshape(40, 44, 4),
        "memoryview": memoryview(base),
        "broadcast row": numpy.broadcast_to(base[:1], (40, 44, 4)),
        "overlapping rows": numpy.lib.stride_tricks.as_strided(base, (40, 44, 4), (4, 4, 1)),
    }


@pytest.mark.parametrize("name", sorted(_views()))
@pytest.mark.parametrize("threads", THREAD_COUNTS)
def test_strided_views_give_what_their_packed_copy_gives(tmp_path, name, threads):
    view = _views()[name]
    packed = numpy.ascontiguousarray(view)
    assert_same(pigmo.quantize(view, threads=threads), reference(tmp_path, packed))


@pytest.mark.parametrize(
    "pixels, error, words",
    [
        (numpy.zeros((4, 4, 4), numpy.float64), TypeError, "format 'd'"),
        (numpy.zeros((4, 4, 4), numpy.int8), TypeError, "format 'b'"),
        (numpy.zeros((4, 4, 4), numpy.uint16), TypeError, "unsigned bytes"),
        (numpy.zeros((4, 4, 4), bool), TypeError, "format '?'"),
        ([[[0, 0, 0, 0]]], TypeError, "buffer protocol"),
        (Image.new("RGB", (2, 2)), TypeError, "not Image; for a Pillow image use pigmo.quantize_image"),
        (numpy.zeros((4, 4), numpy.uint8), ValueError, "not (4, 4)"),
        (numpy.zeros((4, 4, 2), numpy.uint8), ValueError, "not (4, 4, 2)"),
        (numpy.zeros((4, 4, 4, 1), numpy.uint8), ValueError, "(height, width, 4)"),
        (numpy.zeros(16, numpy.uint8), ValueError, "not (16,)"),
        (numpy.zeros((0, 4, 4), numpy.uint8), ValueError, "at least one row"),
        (numpy.zeros((4, 0, 3), numpy.uint8), ValueError, "at least one row and one column"),
    ],
)
def test_bad_pixels_are_refused_with_a_clear_message(pixels, error, words):
    with pytest.raises(error) as raised:
        pigmo.quantize(pixels)
    assert words in str(raised.value)


@pytest.mark.parametrize(
    "settings, error, message",
    [
        ({"alpha_threshold": 256}, ValueError, "alpha threshold 256 is not 0 to 255"),
        ({"alpha_threshold": -1}, ValueError, "alpha threshold -1 is not 0 to 255"),
        ({"threads": -1}, ValueError, "thread count -1 is not 0 to 1024"),
        ({"threads": 1025}, ValueError, "thread count 1025 is not 0 to 1024"),
        ({"alpha_threshold": 2**40}, ValueError, "alpha_threshold is out of range"),
        ({"threads": -2**40}, ValueError, "threads is out of range"),
        ({"threads": 2.0}, TypeError, "threads must be an integer, not float"),
        ({"alpha_threshold": None}, TypeError, "alpha_threshold must be an integer, not NoneType"),
        ({"thread": 2}, TypeError, "quantize() got an unexpected keyword argument 'thread'"),
    ],
)
def test_bad_settings_are_refused_with_a_short_message(settings, error, message):
    # A large array of its own values: a message that printed it would show them.
    pixels = numpy.full((300, 300, 4), 123, numpy.uint8)
    with pytest.raises(error) as raised:
        pigmo.quantize(pixels, **settings)
    assert str(raised.value) == message


def test_settings_may_be_numpy_integers():
    pixels = numpy.array([[[50, 60, 70, 5]]], dtype=numpy.uint8)
    palette, indices = pigmo.quantize(pixels, alpha_threshold=numpy.int64(5), threads=numpy.uint8(2))
    assert indices[0, 0] == len(palette) - 1


@pytest.mark.parametrize("shape, size", [((65536, 1, 4), "1 × 65536"), ((32768, 32769, 4), "32769 × 32768")])
def test_images_over_the_limits_are_refused_before_any_copy(shape, size):
    # Broadcast views of one pixel: a copy would need gigabytes. The reason
    # is the library's for the same size.
    huge = numpy.broadcast_to(numpy.zeros(4, numpy.uint8), shape)
    with pytest.raises(pigmo.InputError) as raised:
        pigmo.quantize(huge)
    assert raised.value.status == 2 and raised.value.path is None
    assert raised.value.reason == f"image of {size} pixels is over the limit of 65535 × 65535 or 2^30 pixels"
    assert isinstance(raised.value, pigmo.Error)
