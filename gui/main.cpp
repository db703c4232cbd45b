#include "gui/quant_app.h"

namespace {

CQuantApp theApp;

}  // namespace

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
