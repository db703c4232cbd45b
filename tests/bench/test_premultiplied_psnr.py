"""The quality benchmark's premultiplied PSNR against values worked out by
hand from its definition."""
import math

import numpy
import pytest

import premultiplied_psnr as quality


def pixels(*rgba):
    return numpy.array([rgba], dtype=numpy.uint8)


def test_two_pixels_worked_by_hand():
    original = pixels((255, 0, 0, 255), (100, 50, 0, 102))
    output = pixels((253, 0, 0, 255), (100, 50, 0, 51))
    # Opaque red off by 2: 4. Alpha 102 -> 51 over (100, 50, 0): red
    # 40 -> 20 gives 400, green 20 -> 10 gives 100, alpha 51 gives 2601.
    assert quality.squared_error(original, output) == pytest.approx(3105, rel=1e-12)
    assert quality.mean_squared_error(original, output) == pytest.approx(3105 / 6, rel=1e-12)
    assert quality.psnr(original, output) == pytest.approx(10 * math.log10(65025 / 517.5), rel=1e-12)
    assert quality.largest_error(original, output) == 51
    assert quality.changed_pixels(original, output) == 2


def test_colour_of_a_clear_pixel_costs_nothing():
    original = pixels((200, 100, 50, 0), (9, 9, 9, 255))
    output = pixels((0, 0, 0, 0), (9, 9, 9, 255))
    assert quality.psnr(original, output) == math.inf
    # The straight channels still tell that the pixel changed.
    assert quality.changed_pixels(original, output) == 1
    assert quality.largest_error(original, output) == 200


def test_error_past_the_first_rows_counted_once():
    original = numpy.zeros((quality.ROWS_AT_ONCE * 2 + 3, 2, 4), dtype=numpy.uint8)
    original[..., 3] = 255
    output = original.copy()
    output[-1, 1, 3] = 250  # alpha 5 off on black: only the alpha error counts
    output[quality.ROWS_AT_ONCE, 0, 1] = 3
    assert quality.squared_error(original, output) == pytest.approx(25 + 9, rel=1e-12)
    assert quality.mean_squared_error(original, output) == pytest.approx(34 / (3 * original.shape[0] * 2), rel=1e-12)


def test_distinct_colours_and_mismatched_sizes():
    assert quality.distinct_colors(pixels((1, 2, 3, 4), (1, 2, 3, 4), (1, 2, 3, 5), (4, 3, 2, 1))) == 3
    with pytest.raises(ValueError):
        quality.squared_error(pixels((0, 0, 0, 0)), pixels((0, 0, 0, 0), (0, 0, 0, 0)))
