#include "cli/pigmo_cmd.h"

#include <cerrno>
#include <csignal>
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
#include "platform/gdiplus/failure_reason.h"
#include "programs/environment_settings.h"
#include "adapters/quantize_image.h"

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

// Standard output keeps the fixed message that scripts parse; the reason
// goes to standard error, one line after it.
void WriteReason(const char* argument, Status status) {
    const std::string& reason = FailureReason();
    std::fprintf(stderr, "PigmoCmd: %s: %s\n", argument, reason.empty() ? DescribeStatus(status) : reason.c_str());
    std::fflush(stderr);
}

void ReadFailed(const char* argument, Status status) {
    WriteAbout("Failed to read image in '", argument, "' file");
    WriteReason(argument, status);
}
void SaveFailed(const char* argument, Status status) {
    WriteAbout("Failed to save image in '", argument, "' file");
    WriteReason(argument, status);
}

// A memory shortage of the decoder, the 32-bit copy or the destination: the
// same message as the quantizer's, reported through the allocation failure.
[[noreturn]] void OutOfMemoryFor(std::string_view reason) {
    SetFailureReason(reason);
    throw std::bad_alloc();
}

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

int ConvertFile(const char* inputArgument, const char* outputArgument, const QuantizerSettings& settings) {
    // Declared so that they are released in the order output path, input
    // path, base directory, destination, source.
    BitmapOwner source;
    BitmapOwner destination;
    const std::string base = BaseDirectory();
    const std::string inputPath = ResolvePath(base, inputArgument);

    ClearFailureReason();
    source = LoadBitmapHandleFromFile(inputPath.c_str());
    if (!source) OutOfMemoryFor("not enough memory");
    const Status loaded = source->GetLastStatus();
    if (loaded == OutOfMemory) {
        if (FailureReason().empty()) SetFailureReason("not enough memory to decode the image");
        throw std::bad_alloc();
    }
    if (loaded != Ok) {
        ReadFailed(inputArgument, loaded);
        return kExitFailure;
    }

    const UINT width = source->GetWidth();
    const UINT height = source->GetHeight();
    // The size is the decoded image's, so only memory can be missing.
    destination = CreateBitmap(width, height, PixelFormat8bppIndexed);
    if (!destination || !destination->NativeImage()) OutOfMemoryFor("not enough memory for the 8-bit image");
    // The stored values are quantized as they are, so the output describes
    // them as the source did: colours, orientation, resolution and text.
    CopyColorDescription(*source, *destination);

    // Every format the decoders produce can be drawn into 32-bit ARGB, so
    // only memory for the copy can be missing.
    BitmapHandle* converted = ConvertTo32bppArgb(*source);
    if (!converted) OutOfMemoryFor("not enough memory for the 32-bit copy");
    if (converted != source.get()) source.reset(converted);

    ClearFailureReason();
    const bool quantized = QuantizeImage(*source, *destination, settings);

    const std::string outputPath = ResolvePath(base, outputArgument);
    if (!quantized) {
        SetFailureReason("the image could not be quantized");
        SaveFailed(outputArgument, GenericError);
        return kExitFailure;
    }
    ClearFailureReason();
    const Status saved =
        destination->Latch(GdipSaveImageToFile(destination->NativeImage(), outputPath.c_str(), &PngEncoderClsid, nullptr));
    // The save has removed what it wrote; a shortage is told as one, like
    // every other shortage of the run.
    if (saved == OutOfMemory) OutOfMemoryFor("not enough memory to write the PNG file");
    if (saved != Ok) {
        SaveFailed(outputArgument, saved);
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

    // A reader of standard output that goes away must not end the run
    // before it has said so: writes to it fail with EPIPE instead, which
    // makes a save through /dev/stdout a save failure with its reason.
    std::signal(SIGPIPE, SIG_IGN);

    const EnvironmentSettings environment = ReadEnvironmentSettings();
    const EnvironmentScope scope(environment);
    ULONG_PTR token = 0;
    const GdiplusStartupInput startupInput;
    GdiplusStartup(&token, &startupInput, nullptr);

    int status;
    try {
        status = ConvertFile(argv[1], argv[3], QuantizerSettingsFrom(environment, kConsoleAlphaThreshold));
    } catch (const std::bad_alloc&) {
        // Everything the run took has been released on the way out.
        WriteAbout("Not enough memory to convert '", argv[1], "' file");
        if (FailureReason().empty()) SetFailureReason("not enough memory");
        WriteReason(argv[1], OutOfMemory);
        status = kExitFailure;
    }

    GdiplusShutdown(token);
    return status;
}
