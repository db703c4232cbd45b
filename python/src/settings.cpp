#include "python/src/settings.h"

#include <climits>
#include <cmath>
#include <string>

#include "python/src/errors.h"

namespace py = pybind11;

namespace pigmo_python {

namespace {

// Python integers are unbounded: one past the C int's range is told apart
// from one the library refuses only by the name in the message.
int ToInt(long long value, const char* name) {
    if (value < INT_MIN || value > INT_MAX) throw py::value_error(std::string(name) + " is out of range");
    return static_cast<int>(value);
}

void Check(int status, const pigmo_settings* settings) {
    if (status != PIGMO_OK) RaiseStatus(status, ReasonOf(status, pigmo_settings_reason(settings)), py::none());
}

}  // namespace

// The library takes hundredths of the error; a share between them is
// rounded half up.
int DitherHundredths(double dither) {
    if (!(dither >= 0.0 && dither <= 1.0))
        throw py::value_error("dither " + std::string(py::str(py::float_(dither))) + " is not 0 to 1");
    return static_cast<int>(std::floor(dither * PIGMO_MAX_DITHER + 0.5));
}

Settings MakeSettings(long long alphaThreshold, long long threads, const Refinement& refinement) {
    Settings settings(pigmo_settings_new());
    if (!settings) RaiseOutOfMemory("not enough memory for the settings");
    Check(pigmo_set_alpha_threshold(settings.get(), ToInt(alphaThreshold, "alpha_threshold")), settings.get());
    Check(pigmo_set_threads(settings.get(), ToInt(threads, "threads")), settings.get());
    Check(pigmo_set_refine(settings.get(), ToInt(refinement.refine, "refine")), settings.get());
    Check(pigmo_set_max_colors(settings.get(), ToInt(refinement.maxColors, "max_colors")), settings.get());
    Check(pigmo_set_dither(settings.get(), DitherHundredths(refinement.dither)), settings.get());
    return settings;
}

}  // namespace pigmo_python
