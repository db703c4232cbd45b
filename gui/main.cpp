#include "gui/quant_app.h"
#include "programs/environment_settings.h"

namespace {

CQuantApp theApp;

}  // namespace

int main(int argc, char** argv) {
    // The thread count and the decoders' limits hold for every command the
    // dialog runs on this thread.
    const EnvironmentScope environment(ReadEnvironmentSettings());
    return AfxWinMain(argc, argv);
}
