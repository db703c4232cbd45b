// PigmoCmd: one file read, quantized and saved as a palette PNG.
#include "cli/pigmo_cmd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "adapters/convert_to_png.h"
#include "adapters/platform_scope.h"
#include "programs/quantize_image.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/mfc/message_box.h"
#include "programs/environment_settings.h"

using pigmo::adapters::ConvertFailure;
using pigmo::adapters::ConvertFileToPng;
using pigmo::adapters::ConvertStep;
using pigmo::adapters::PlatformScope;
using pigmo::quantizer::QuantizerSettings;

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
void WriteReason(const char* argument, std::string_view reason) {
    std::fprintf(stderr, "PigmoCmd: %s: %.*s\n", argument, static_cast<int>(reason.size()), reason.data());
    std::fflush(stderr);
}

// Everything the run took has been released by then.
void OutOfMemoryFor(const char* argument, std::string_view reason) {
    WriteAbout("Not enough memory to convert '", argument, "' file");
    WriteReason(argument, reason);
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
    const std::string base = BaseDirectory();
    const std::string inputPath = ResolvePath(base, inputArgument);
    const std::string outputPath = ResolvePath(base, outputArgument);
    const std::optional<ConvertFailure> failure =
        ConvertFileToPng(inputPath.c_str(), outputPath.c_str(), settings).failure;
    if (!failure) return kExitSuccess;
    if (failure->step == ConvertStep::LockDestination) AfxMessageBox("Cannot read image", MB_OK, 0);
    if (failure->status == OutOfMemory) {
        OutOfMemoryFor(inputArgument, failure->reason);
    } else if (failure->step == ConvertStep::Read) {
        WriteAbout("Failed to read image in '", inputArgument, "' file");
        WriteReason(inputArgument, failure->reason);
    } else {
        WriteAbout("Failed to save image in '", outputArgument, "' file");
        WriteReason(outputArgument, failure->reason);
    }
    return kExitFailure;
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

    QuantizerSettings job = ReadEnvironmentSettings(kConsoleAlphaThreshold);
    std::string refused;
    if (!ReadQualitySettings(job, refused)) {
        std::fprintf(stderr, "PigmoCmd: %s\n", refused.c_str());
        std::fflush(stderr);
        return kExitUsage;
    }
    const PlatformScope platform(job);
    try {
        return ConvertFile(argv[1], argv[3], job);
    } catch (const std::bad_alloc&) {
        // The paths found no memory, or the conversion none for its reason.
        const std::string& why = FailureReason();
        OutOfMemoryFor(argv[1], why.empty() ? std::string_view("not enough memory") : std::string_view(why));
        return kExitFailure;
    }
}
