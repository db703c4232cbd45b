// Saving bitmaps as PNG files, read back with libpng itself.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gdiplus_session.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/png_encoder.h"
#include "png_reader.h"

using namespace Gdiplus;
namespace fs = std::filesystem;

namespace {

// Fixture that gives a test its own temporary folder, so tests can count what a save leaves
// behind. Helpers and tests share the path out.png: SaveAndRead writes it, and a test can open it
// again afterwards to look at the raw row filters.
class PngSaving : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string. folder_ is set after that call, once the name is final.
        std::string pattern = (fs::temp_directory_path() / "pigmo-png-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        fs::remove_all(folder_);
    }

    std::string PathOf(const char* name) const { return (folder_ / name).string(); }

    // Directory iteration has no defined order, so the names are sorted before tests compare them
    // with a fixed list. A leftover temporary file shows up here as an additional name.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Saves through the public call, then parses the file with libpng. EXPECT is used because
    // ASSERT cannot return from a function with a result, so after a failure the caller may get an
    // empty StoredPng. A second call in the same test replaces the first file.
    StoredPng SaveAndRead(GpImage* image) {
        std::string path = PathOf("out.png");
        EXPECT_EQ(GdipSaveImageToFile(image, path.c_str(), &PngEncoderClsid, nullptr), Ok);
        StoredPng stored;
        EXPECT_TRUE(ReadStoredPng(path.c_str(), &stored));
        return stored;
    }

    fs::path folder_;
};

std::string ContentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole stream EncodePng writes, or an empty string when it fails.
std::string Encoded(const GpImage& image, PngCompression compression, std::span<const PngChunk> extra = {}) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    Status status = EncodePng(image, memory, compression, extra);
    // The stream has to be closed before buffer and size are read: open_memstream brings them up
    // to date on a flush or close. The buffer is malloc memory that passes to the caller, hence
    // the free once it is copied.
    std::fclose(memory);
    std::string bytes(buffer, size);
    std::free(buffer);
    return status == Ok ? bytes : std::string();
}

// Chunk types in file order.
std::vector<std::string> ChunkTypes(const std::string& png) {
    std::vector<std::string> types;
    // Starts past the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the data and 4 of
    // CRC, so a 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13 = 33. A tail shorter than 12
    // bytes ends the walk.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        // The step through unsigned char matters where char is signed: 0x8F would otherwise widen
        // to 0xFFFFFF8F and spoil the length put together below.
        auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
        std::uint32_t length = (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
        types.push_back(png.substr(at + 4, 4));
        at += 12 + std::size_t{length};
    }
    return types;
}

// Only plain data in this frame: libpng leaves it by longjmp.
bool ReadStoredGamma(const char* path, png_fixed_point* gamma) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool found = false;
    // An error inside libpng jumps back here with a non-zero value and falls through to the
    // cleanup. found is assigned by the last libpng call in the block, so after a jump it is still
    // false.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        found = png_get_gAMA_fixed(png, info, gamma) != 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return found;
}

// A hash of the position: content that neither repeats nor is pure noise.
std::uint32_t Scramble(std::uint32_t x, std::uint32_t y) {
    // Unsigned arithmetic wraps by definition, so the result is the same on any machine and can be
    // computed again when the file is checked. The shift folds high bits into the low ones, which
    // the callers' remainders depend on.
    std::uint32_t h = x * 374761393u + y * 668265263u;
    return (h ^ (h >> 13)) * 1274126177u;
}

// The well-known identifier, spelled out rather than taken from the code under test.
TEST(PngEncoderIdentifier, HasTheWellKnownValue) {
    const CLSID expected = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    EXPECT_TRUE(PngEncoderClsid == expected);
}

TEST_F(PngSaving, FullPaletteWithDistinctAlphasAndItsIndicesComeBackExactly) {
    // Bottom-up caller rows, to be sure the file's first row is the image's top one.
    constexpr INT side = 16;
    // Declared before the image, so it is destroyed after it: the bitmap is built over this
    // memory.
    std::vector<BYTE> memory(side * side);
    GpBitmap* raw = nullptr;
    // With a negative stride the scan pointer names the top row, which lies last in memory: row 0
    // is at offset 15 * 16 = 240 and row 15 at offset 0.
    ASSERT_EQ(GdipCreateBitmapFromScan0(side, side, -side, PixelFormat8bppIndexed,
                                        memory.data() + (side - 1) * side, &raw),
              Ok);
    ImagePtr image(raw);
    std::vector<ARGB> palette(256);
    for (UINT i = 0; i < 256; ++i) {
        // Entry 36 gets 36 * 7 + 3 = 255, an opaque entry in the middle. Since the last entry is
        // translucent, the transparency table cannot be cut short and all 256 alphas must be
        // stored.
        ARGB alpha = (i * 7 + 3) & 0xFF;  // 7 is odd: every alpha differs, the last is 252
        palette[i] = (alpha << 24) | (i << 16) | ((255 - i) << 8) | ((i * 3) & 0xFF);
    }
    SetPalette(image.get(), palette);
    // x * 16 + y runs through 0 to 255 and 37 is odd, so each index occurs exactly once. Swapped
    // axes would show: (1, 0) gives 91 while (0, 1) gives 48.
    auto indexAt = [](UINT x, UINT y) { return static_cast<BYTE>((x * 16 + y) * 37 + 11); };
    for (UINT y = 0; y < side; ++y) {
        std::vector<BYTE> row(side);
        for (UINT x = 0; x < side; ++x) row[x] = indexAt(x, y);
        WriteRow(image.get(), y, row);
    }

    StoredPng png = SaveAndRead(image.get());
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bitDepth, 8);
    ASSERT_EQ(png.palette.size(), 256u);
    ASSERT_EQ(png.alphas.size(), 256u);
    for (UINT i = 0; i < 256; ++i) {
        EXPECT_EQ(png.palette[i].red, i);
        EXPECT_EQ(png.palette[i].green, 255 - i);
        EXPECT_EQ(png.palette[i].blue, (i * 3) & 0xFF);
        EXPECT_EQ(png.alphas[i], (i * 7 + 3) & 0xFF);
    }
    ASSERT_EQ(png.rows.size(), 16u);
    for (UINT y = 0; y < side; ++y)
        for (UINT x = 0; x < side; ++x) ASSERT_EQ(png.rows[y][x], indexAt(x, y)) << x << "," << y;
    // Indexed rows are expected unfiltered. An 8-bit index is one byte, so a stored row has side
    // bytes after its filter byte.
    EXPECT_EQ(StoredRowFilters(PathOf("out.png").c_str(), side, side), std::vector<int>(side, PNG_FILTER_VALUE_NONE));
}

TEST_F(PngSaving, TransparencyTableStopsAtTheLastTranslucentEntry) {
    struct Case {
        std::vector<ARGB> palette;
        std::vector<png_byte> alphas;
    };
    // The first palette's last translucent entry is number 2, so three alphas are stored,
    // including the opaque 255 in front that holds its place; the two opaque entries after it are
    // left out. A fully opaque palette has no table, and 0xFE already counts as translucent.
    const Case cases[] = {
        {{0xFF000000, 0x80FFFFFF, 0x00123456, 0xFF010203, 0xFFFFFFFF}, {255, 0x80, 0x00}},
        {{0xFF000000, 0xFFFFFFFF}, {}},
        {{0xFE000000}, {0xFE}},
    };
    for (const Case& c : cases) {
        ImagePtr image = NewImage(2, 1, PixelFormat8bppIndexed);
        SetPalette(image.get(), c.palette);
        StoredPng png = SaveAndRead(image.get());
        EXPECT_EQ(png.palette.size(), c.palette.size());
        // Checked apart from the alphas, because an absent table and an empty one would both read
        // back as an empty vector.
        EXPECT_EQ(png.hasTransparency, !c.alphas.empty());
        EXPECT_EQ(png.alphas, c.alphas);
    }
}

TEST_F(PngSaving, IndicesPastThePaletteExtendItWithOpaqueBlack) {
    ImagePtr image = NewImage(3, 1, PixelFormat8bppIndexed);
    SetPalette(image.get(), {0x40102030, 0xFF405060});
    // Index 5 is the highest used, so the stored palette needs 6 entries: the 2 that were set and
    // 4 added ones. Without them the file would hold an index outside its palette.
    WriteRow(image.get(), 0, {5, 1, 0});
    StoredPng png = SaveAndRead(image.get());
    ASSERT_EQ(png.palette.size(), 6u);
    EXPECT_EQ(png.palette[1].red, 0x40);
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(png.palette[i].red, 0);
        EXPECT_EQ(png.palette[i].green, 0);
        EXPECT_EQ(png.palette[i].blue, 0);
    }
    // The added entries are opaque, so the transparency table still ends after entry 0.
    EXPECT_EQ(png.alphas, (std::vector<png_byte>{0x40}));
    EXPECT_EQ(png.rows[0], (std::vector<png_byte>{5, 1, 0}));
}

TEST_F(PngSaving, SmallIndexedFormatsKeepTheirBitDepth) {
    struct Case {
        PixelFormat format;
        INT width;
        std::vector<BYTE> row;  // packed, leftmost pixel in the high bits
        int bitDepth;
        BYTE lastByteMask;      // the bits of the last byte that hold pixels
    };
    // Eleven 1-bit pixels fill one byte and the top 3 bits of the next, hence the mask 0b11100000.
    // Five 4-bit pixels fill two bytes and the high half of a third, hence 0xF0.
    const Case cases[] = {
        {PixelFormat1bppIndexed, 11, {0b10110010, 0b01100000}, 1, 0b11100000},
        {PixelFormat4bppIndexed, 5, {0x3A, 0x0F, 0x70}, 4, 0xF0},
    };
    for (const Case& c : cases) {
        ImagePtr image = NewImage(c.width, 1, c.format);
        WriteRow(image.get(), 0, c.row);
        // A palette of full size, 2 or 16 entries, so the count checked below comes from the image
        // and not from padding. All entries are opaque, so no transparency table is expected.
        SetPalette(image.get(), std::vector<ARGB>(std::size_t{1} << c.bitDepth, 0xFF808080));
        StoredPng png = SaveAndRead(image.get());
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.bitDepth, c.bitDepth);
        EXPECT_EQ(png.palette.size(), std::size_t{1} << c.bitDepth);
        EXPECT_FALSE(png.hasTransparency);
        // The reader leaves the bits past the last pixel undefined.
        ASSERT_EQ(png.rows[0].size(), c.row.size());
        png.rows[0].back() &= c.lastByteMask;
        EXPECT_EQ(png.rows[0], c.row);
    }
}

TEST_F(PngSaving, TrueColourFormats) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<BYTE> row;  // two pixels as stored, blue first
        int colorType;
        std::vector<png_byte> stored;
    };
    // RGB565 pixels are little-endian: 0x0401 has green 32 and blue 1, which widen to 0x82 and
    // 0x08. For PARGB, blue 0x40 under alpha 0x80 becomes 64 * 255 / 128 = 127.5, rounded to 0x80;
    // under alpha 0 the colour becomes 0.
    const Case cases[] = {
        {"24bpp", PixelFormat24bppRGB, {1, 2, 3, 4, 5, 6}, PNG_COLOR_TYPE_RGB, {3, 2, 1, 6, 5, 4}},
        {"32bpp RGB drops its fourth byte", PixelFormat32bppRGB, {1, 2, 3, 9, 4, 5, 6, 9}, PNG_COLOR_TYPE_RGB,
         {3, 2, 1, 6, 5, 4}},
        {"32bpp ARGB, colour kept under alpha 0", PixelFormat32bppARGB, {1, 2, 3, 0, 4, 5, 6, 0x80},
         PNG_COLOR_TYPE_RGBA, {3, 2, 1, 0, 6, 5, 4, 0x80}},
        {"RGB565 goes through the ARGB conversion", PixelFormat16bppRGB565, {0xE0, 0xFF, 0x01, 0x04},
         PNG_COLOR_TYPE_RGBA, {0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x82, 0x08, 0xFF}},
        {"PARGB is un-premultiplied", PixelFormat32bppPARGB, {0x40, 0x20, 0x80, 0x80, 5, 5, 5, 0},
         PNG_COLOR_TYPE_RGBA, {0xFF, 0x40, 0x80, 0x80, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = NewImage(2, 2, c.format);
        // The pixels go into the second row, so the encoder has to step over a whole row to find
        // them.
        WriteRow(image.get(), 1, c.row);
        StoredPng png = SaveAndRead(image.get());
        EXPECT_EQ(png.colorType, c.colorType);
        EXPECT_EQ(png.bitDepth, 8);
        ASSERT_EQ(png.rows.size(), 2u);
        EXPECT_EQ(png.rows[1], c.stored);
    }
}

// Images of several megabytes are compressed in pieces on several threads;
// the pieces must join into one stream that is the same for any thread
// count, and the filters of true-colour rows must see the row above across
// the cuts.
TEST_F(PngSaving, LargeImagesAreTheSameFileForAnyThreadCount) {
    struct Case {
        const char* name;
        PixelFormat format;
        UINT width, height, bytesPerPixel;
        int level;
    };
    // The index images hold 1500 * 2100 = 3,150,000 bytes and the ARGB one 400 * 4 * 1900 =
    // 3,040,000, enough for the encoder to split them. Shrinking them could leave a single piece,
    // which the IDAT count below would report.
    const Case cases[] = {
        {"indices, stored blocks", PixelFormat8bppIndexed, 1500, 2100, 1, 0},
        {"indices, fastest", PixelFormat8bppIndexed, 1500, 2100, 1, 1},
        {"indices, default", PixelFormat8bppIndexed, 1500, 2100, 1, DefaultPngCompression().level},
        {"ARGB, default", PixelFormat32bppARGB, 400, 1900, 4, DefaultPngCompression().level},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = NewImage(static_cast<INT>(c.width), static_cast<INT>(c.height), c.format);
        // 200 entries match the remainder by 200 in sample, so no index lies past the palette.
        if (c.format == PixelFormat8bppIndexed) SetPalette(image.get(), std::vector<ARGB>(200, 0xFF336699));
        // Indices: smooth runs broken by scattered detail, for every kind of
        // block. Colours: noise along the rows, repeated down bands of 16 rows,
        // so that inside a band only the Up filter gives all zeros.
        auto sample = [&](UINT x, UINT y) {
            if (c.bytesPerPixel == 4) return static_cast<BYTE>(Scramble(x, y / 16) % 251);
            std::uint32_t h = Scramble(x / 7, y / 3);
            return static_cast<BYTE>(h % 17 == 0 ? Scramble(x, y) % 200 : (x / 16 + y / 8) % 200);
        };
        for (UINT y = 0; y < c.height; ++y)
            for (UINT x = 0; x < c.width * c.bytesPerPixel; ++x) image->Row(y)[x] = sample(x, y);

        std::string one = Encoded(*image, {c.level, 1});
        ASSERT_FALSE(one.empty());
        // Compared with == inside EXPECT_TRUE, so a mismatch prints the thread count and not
        // megabytes of binary data.
        for (unsigned threads : {2u, 3u, 8u}) EXPECT_TRUE(Encoded(*image, {c.level, threads}) == one) << threads;
        // More than one piece, or nothing was joined.
        std::vector<std::string> types = ChunkTypes(one);
        EXPECT_GT(std::count(types.begin(), types.end(), "IDAT"), 1);

        std::string path = PathOf("large.png");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back.
        std::ofstream(path, std::ios::binary) << one;
        // A fresh object for each case, because ReadStoredPng appends its rows to those already
        // there.
        StoredPng png;
        ASSERT_TRUE(ReadStoredPng(path.c_str(), &png));
        ASSERT_EQ(png.rows.size(), c.height);
        for (UINT y = 0; y < c.height; ++y) {
            std::vector<png_byte> expected(c.width * c.bytesPerPixel);
            for (UINT x = 0; x < expected.size(); ++x) expected[x] = sample(x, y);
            // Blue and red trade places: the bitmap stores blue first, the file red.
            if (c.bytesPerPixel == 4)
                for (UINT x = 0; x < expected.size(); x += 4) std::swap(expected[x], expected[x + 2]);
            ASSERT_EQ(png.rows[y], expected) << "row " << y;
        }
        if (c.bytesPerPixel == 4) {
            std::vector<int> filters = StoredRowFilters(path.c_str(), c.width * 4, c.height);
            ASSERT_EQ(filters.size(), c.height);
            // Row 17 equals row 16, so Up leaves zeros. Row 16 follows row 15 of another band, so
            // the first row of a band may take whichever filter is cheapest. A piece that began
            // without knowing the row above it would choose differently and fail here.
            for (UINT y = 0; y < c.height; ++y)
                if (y % 16 != 0) {
                    ASSERT_EQ(filters[y], PNG_FILTER_VALUE_UP) << "row " << y;
                }
        }
    }
}

TEST_F(PngSaving, TrueColourRowsTakeTheCheapestFilter) {
    // A ramp: after its first pixel each one is its left neighbour plus
    // (3, 2, 1), and every row repeats the one above. Sub leaves the first
    // row as small steps (Paeth, looking at an all-zero row above, predicts
    // the same and loses the tie); Up leaves the others all zero.
    constexpr UINT width = 64;
    ImagePtr image = NewImage(width, 3, PixelFormat24bppRGB);
    std::vector<BYTE> ramp;
    // The largest value is 3 * 63 = 189, so no byte wraps and the steps stay constant. Under Sub
    // the first row's differences add up to 63 * (3 + 2 + 1) = 378.
    for (UINT x = 0; x < width; ++x) ramp.insert(ramp.end(), {BYTE(x), BYTE(2 * x), BYTE(3 * x)});
    for (UINT y = 0; y < 3; ++y) WriteRow(image.get(), y, ramp);
    StoredPng png = SaveAndRead(image.get());
    ASSERT_EQ(png.rows.size(), 3u);
    EXPECT_EQ(png.rows[2][3], 3 * 1);  // red of pixel 1, stored first
    EXPECT_EQ(StoredRowFilters(PathOf("out.png").c_str(), width * 3, 3),
              (std::vector<int>{PNG_FILTER_VALUE_SUB, PNG_FILTER_VALUE_UP, PNG_FILTER_VALUE_UP}));
}

TEST_F(PngSaving, ExtraChunksComeRightAfterTheHeader) {
    ImagePtr image = NewImage(2, 2, PixelFormat8bppIndexed);
    // One translucent entry, so that a tRNS chunk is written and its place in the order can be
    // checked too. PNG requires gAMA to come before PLTE.
    SetPalette(image.get(), {0x80FFFFFF, 0xFF000000});
    const PngChunk gamma{{'g', 'A', 'M', 'A'}, {0x00, 0x00, 0xB1, 0x8F}};  // 1 / 2.2 as 45455
    std::string bytes = Encoded(*image, DefaultPngCompression(), {&gamma, 1});
    EXPECT_EQ(ChunkTypes(bytes), (std::vector<std::string>{"IHDR", "gAMA", "PLTE", "tRNS", "IDAT", "IEND"}));

    // libpng checks every chunk's CRC on reading, and takes the value.
    std::string path = PathOf("gamma.png");
    std::ofstream(path, std::ios::binary) << bytes;
    png_fixed_point gammaRead = 0;
    ASSERT_TRUE(ReadStoredGamma(path.c_str(), &gammaRead));
    EXPECT_EQ(gammaRead, 45455);
}

TEST_F(PngSaving, LevelsOutOfRangeAreRefused) {
    ImagePtr image = NewImage(2, 2, PixelFormat8bppIndexed);
    // The values directly outside the accepted range on either side.
    for (int level : {-1, 13}) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* memory = open_memstream(&buffer, &size);
        EXPECT_EQ(EncodePng(*image, memory, {level, 1}), InvalidParameter) << level;
        std::fclose(memory);
        // size is current because the stream was closed first. Zero shows that the level is
        // refused before a single byte goes out.
        EXPECT_EQ(size, 0u);
        std::free(buffer);
    }
}

TEST_F(PngSaving, ReplacesAnEarlierFile) {
    std::string path = PathOf("out.png");
    std::ofstream(path) << "earlier";
    ImagePtr image = NewImage(4, 4, PixelFormat24bppRGB);
    ASSERT_EQ(GdipSaveImageToFile(image.get(), path.c_str(), &PngEncoderClsid, nullptr), Ok);
    // A PNG signature begins with the byte 0x89, and the letters follow it.
    EXPECT_EQ(ContentOf(path).substr(1, 3), "PNG");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.png"});
    // Readable by others as an ordinarily created file would be, not owner-only.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// A save that runs out of room part way leaves the earlier file as it was and
// no temporary file behind.
TEST_F(PngSaving, FailedWriteLeavesTheEarlierFileAndNoTemporary) {
    std::string path = PathOf("out.png");
    std::ofstream(path) << "earlier";
    ImagePtr image = NewImage(256, 256, PixelFormat32bppARGB);
    // A fixed seed makes every run write the same noise. Random bytes hardly compress, so the
    // output is sure to pass the limit set below.
    std::mt19937 random(7);
    std::vector<BYTE> noise(256 * 4);
    for (UINT y = 0; y < 256; ++y) {
        for (BYTE& b : noise) b = static_cast<BYTE>(random());
        WriteRow(image.get(), y, noise);
    }

    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
    // again without privileges.
    rlimit small = previous;
    small.rlim_cur = 16 * 1024;  // far less than 256 KiB of noise compresses to
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error that the encoder can report.
    auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Status status = GdipSaveImageToFile(image.get(), path.c_str(), &PngEncoderClsid, nullptr);
    // Limit and handler belong to the whole process, so both are restored before the checks, which
    // could otherwise fail to write their own output to a file.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);

    EXPECT_NE(status, Ok);
    EXPECT_EQ(ContentOf(path), "earlier");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.png"});
}

TEST_F(PngSaving, RefusedSavesWriteNothing) {
    ImagePtr image = NewImage(2, 2, PixelFormat8bppIndexed);
    ImagePtr cmyk = NewImage(2, 2, PixelFormat32bppCMYK);
    std::string path = PathOf("out.png");
    std::string missingFolder = PathOf("missing/out.png");
    std::string folderAsTarget = PathOf("sub");
    fs::create_directory(folderAsTarget);
    CLSID otherEncoder = PngEncoderClsid;
    // Flips the lowest bit of the last byte, 0x2E to 0x2F, for an identifier that differs as
    // little as possible.
    otherEncoder.Data4[7] ^= 1;

    EXPECT_NE(GdipSaveImageToFile(image.get(), missingFolder.c_str(), &PngEncoderClsid, nullptr), Ok);
    EXPECT_NE(GdipSaveImageToFile(image.get(), folderAsTarget.c_str(), &PngEncoderClsid, nullptr), Ok);
    EXPECT_NE(GdipSaveImageToFile(image.get(), path.c_str(), &otherEncoder, nullptr), Ok);
    EXPECT_EQ(GdipSaveImageToFile(cmyk.get(), path.c_str(), &PngEncoderClsid, nullptr), NotImplemented);
    EXPECT_EQ(GdipSaveImageToFile(image.get(), "", &PngEncoderClsid, nullptr), InvalidParameter);
    EXPECT_EQ(GdipSaveImageToFile(nullptr, path.c_str(), &PngEncoderClsid, nullptr), InvalidParameter);
    EXPECT_EQ(GdipSaveImageToFile(image.get(), path.c_str(), nullptr, nullptr), InvalidParameter);

    BitmapData data{};
    // A bitmap with locked bits cannot be saved. The lock covers the whole image, and it is
    // released before the image goes away.
    ASSERT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeRead, PixelFormat8bppIndexed, &data), Ok);
    EXPECT_EQ(GdipSaveImageToFile(image.get(), path.c_str(), &PngEncoderClsid, nullptr), WrongState);
    ASSERT_EQ(GdipBitmapUnlockBits(image.get(), &data), Ok);

    // Neither out.png nor a temporary file may appear after any of the refusals; the folder made
    // above is all that remains. It is checked from inside as well, in case something was written
    // there.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(fs::is_empty(folderAsTarget));
}

}  // namespace
