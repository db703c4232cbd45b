// The dialog program's entry point.
#include "adapters/platform_scope.h"
#include "programs/quantize_image.h"
#include "gui/quant_app.h"
#include "programs/environment_settings.h"

using pigmo::adapters::PlatformScope;

namespace {

CQuantApp theApp;

}  // namespace

int main(int argc, char** argv) {
    // The thread count and the decoders' limits hold for every command the
    // dialog runs on this thread. The application starts the platform once
    // more as it begins, and the platform counts its starts.
    theApp.m_settings = ReadEnvironmentSettings(kDialogAlphaThreshold);
    const PlatformScope platform(theApp.m_settings);
    return AfxWinMain(argc, argv);
}
