// An lcms2 context of its own for each use.
#include "platform/gdiplus/lcms_context.h"

namespace Gdiplus {

namespace {

void IgnoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

LcmsContext QuietLcmsContext() {
    LcmsContext context(cmsCreateContext(nullptr, nullptr));
    if (context) cmsSetLogErrorHandlerTHR(context.get(), IgnoreLcmsError);
    return context;
}

}  // namespace Gdiplus
