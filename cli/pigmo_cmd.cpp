#include "cli/pigmo_cmd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "imaging/bitmap_handle.h"
#include "imaging/convert_to_32bpp_argb.h"
#include "imaging/copy_color_description.h"
#include "imaging/create_bitmap.h"
#include "quantizer/quantize_image.h"

using namespace Gdiplus;

namespace {

constexpr std::string_view kUsage = " PigmoCmd myimage.png /o mynewimage.png";

void Write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The argument is written as typed, never as resolved.
void WriteAbout(std::string_view before, const char* argument, std::string_view after) {
    Write(before);
    Write(argument);
    Write(after);
}

void ReadFailed(const char* argument) { WriteAbout("Failed to read image in '", argument, "' file"); }
void SaveFailed(const char* argument) { WriteAbout("Failed to save image in '", argument, "' file"); }

// The current directory and a separator, read whole whatever its length;
// empty when it cannot be read, so that names are then used as given.
std::string BaseDirectory() {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    std::string base(buffer.data());
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

// A name without any separator lives in the current directory; anything
// else is handed to the file system unchanged.
std::string ResolvePath(const std::string& base, const char* argument) {
    if (std::strchr(argument, '/') != nullptr) return argument;
    return base + argument;
}

int ConvertFile(const char* inputArgument, const char* outputArgument) {
    // Declared so that they are released in the order output path, input
    // path, base directory, destination, source.
    BitmapOwner source;
    BitmapOwner destination;
    const std::string base = BaseDirectory();
    const std::string inputPath = ResolvePath(base, inputArgument);

    source = LoadBitmapHandleFromFile(inputPath.c_str());
    if (!source) throw std::bad_alloc();
    if (source->GetLastStatus() != Ok) {
        ReadFailed(inputArgument);
        return kExitFailure;
    }

    const UINT width = source->GetWidth();
    const UINT height = source->GetHeight();
    destination = CreateBitmap(width, height, PixelFormat8bppIndexed);
    if (!destination) throw std::bad_alloc();
    // The stored values are quantized as they are, so the output describes
    // its colours as the source did.
    CopyColorDescription(*source, *destination);

    BitmapHandle* converted = ConvertTo32bppArgb(*source);
    if (!converted) {
        // The pixels could not be brought to 32-bit ARGB: to the user the
        // image could not be read.
        ReadFailed(inputArgument);
        return kExitFailure;
    }
    if (converted != source.get()) source.reset(converted);

    const bool quantized = QuantizeImage(*source, *destination, kConsoleAlphaThreshold);

    const std::string outputPath = ResolvePath(base, outputArgument);
    if (!quantized) {
        SaveFailed(outputArgument);
        return kExitFailure;
    }
    const Status saved =
        destination->Latch(GdipSaveImageToFile(destination->NativeImage(), outputPath.c_str(), &PngEncoderClsid, nullptr));
    if (saved != Ok) {
        SaveFailed(outputArgument);
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace

int RunPigmoCmd(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "/o") != 0) {
        Write(kUsage);
        return kExitUsage;
    }

    ULONG_PTR token = 0;
    const GdiplusStartupInput startupInput;
    GdiplusStartup(&token, &startupInput, nullptr);

    int status;
    try {
        status = ConvertFile(argv[1], argv[3]);
    } catch (const std::bad_alloc&) {
        // Everything the run took has been released on the way out.
        WriteAbout("Not enough memory to convert '", argv[1], "' file");
        status = kExitFailure;
    }

    GdiplusShutdown(token);
    return status;
}
