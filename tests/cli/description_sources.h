// What the tests of the output's description share: the source pixels
// every format is written with, a conversion through PigmoCmd, and the
// check that a description changed nothing but chunks.
#pragma once

#include <filesystem>
#include <string>

#include "tests/codecs/fixtures.h"

constexpr fixtures::UINT kDescribedWidth = 6, kDescribedHeight = 4;

// Red rising left to right, green top to bottom, blue fixed; the last two
// columns translucent and transparent where the format has alpha. One
// channel is the red ramp alone.
fixtures::Bytes DescribedPixels(int channels);

// Writes `source` as `name`.in in `dir` and converts it with PigmoCmd into
// `name`.png, expecting success; the output's path.
std::string ConvertWithPigmoCmd(const std::filesystem::path& dir, const fixtures::Bytes& source,
                                const std::string& name);

// The two outputs have the same palette, of more than two entries, and the
// same indices.
void ExpectSamePaletteAndIndices(const std::string& described, const std::string& plain);
