// The one way the platform works with lcms2: each use opens a context of
// its own, whose error handler drops lcms2's reports, and makes every
// profile and transform in it. Nothing is set process-wide, so concurrent
// uses neither share nor replace one another's handler.
#pragma once

#include <memory>
#include <type_traits>

#include <lcms2.h>

namespace Gdiplus {

struct LcmsContextDeleter {
    void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
using LcmsContext = std::unique_ptr<std::remove_pointer_t<cmsContext>, LcmsContextDeleter>;

// A context whose errors go nowhere: every caller treats a profile lcms2
// cannot read as one to leave alone, so its report has no reader. Null
// when lcms2 cannot allocate one.
LcmsContext QuietLcmsContext();

}  // namespace Gdiplus
