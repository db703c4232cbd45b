// The fuzz corpus replayed through the decoder of each folder's format and
// through the registry: the seeds (seed-*) must decode whole; every other
// file, an input that once broke a decoder, must at least come back, and an
// image it gives must be whole. The folders are read when the test runs, so
// a file added to fuzz/corpus/<format>/ is replayed with no other change.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/gdiplus/codecs/decoders.h"

using namespace Gdiplus;
using namespace fixtures;
namespace fs = std::filesystem;

namespace {

using DecodeFunction = Status (*)(const BYTE*, std::size_t, std::unique_ptr<GpImage>&);

struct Format {
    const char* folder;
    DecodeFunction decode;
};

const Format kFormats[] = {
    {"bmp", codecs::DecodeBmp},   {"gif", codecs::DecodeGif},   {"ico", codecs::DecodeIco},
    {"jpeg", codecs::DecodeJpeg}, {"png", codecs::DecodePng},   {"tiff", codecs::DecodeTiff},
    {"webp", codecs::DecodeWebp},
};

const fs::path kCorpus = PIGMO_FUZZ_CORPUS;

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A decoded image is whole: a size, a format and the rows it claims.
void ExpectWhole(const GpImage& image) {
    EXPECT_GT(image.width, 0u);
    EXPECT_GT(image.height, 0u);
    EXPECT_NE(image.format, PixelFormatUndefined);
    EXPECT_NE(image.scan0, nullptr);
}

bool IsSeed(const fs::path& file) { return file.filename().string().rfind("seed-", 0) == 0; }

TEST(CorpusReplay, SeedsDecodeWholeAndTheRestComeBack) {
    for (const Format& format : kFormats) {
        const std::vector<fs::path> files = FilesIn(kCorpus / format.folder);
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), IsSeed)) << "no seeds for " << format.folder;
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            const Bytes bytes = ReadFileBytes(file.string());
            std::unique_ptr<GpImage> direct, registered;
            const Status directStatus = format.decode(bytes.data(), bytes.size(), direct);
            const Status registeredStatus = Decode(bytes, registered);
            if (IsSeed(file)) {
                ASSERT_EQ(directStatus, Ok);
                ASSERT_EQ(registeredStatus, Ok);
                EXPECT_EQ(registered->width, direct->width);
                EXPECT_EQ(registered->height, direct->height);
            }
            if (directStatus == Ok) ExpectWhole(*direct);
            if (registeredStatus == Ok) ExpectWhole(*registered);
        }
    }
}

// Every folder of the corpus belongs to a fuzz target, so a file put in a
// misspelt folder is not silently skipped.
// The quantizer's and the library's folders are replayed by their own
// suites.
TEST(CorpusReplay, EveryFolderIsAFormatOrTheQuantizerOrTheLibrary) {
    for (const auto& entry : fs::directory_iterator(kCorpus)) {
        const std::string folder = entry.path().filename().string();
        const bool known = folder == "quantizer" || folder == "library" || std::any_of(std::begin(kFormats), std::end(kFormats),
                                                                [&](const Format& f) { return folder == f.folder; });
        EXPECT_TRUE(known) << "fuzz/corpus/" << folder;
    }
}

}  // namespace
