#include "python/src/settings.h"

#include <climits>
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

Settings MakeSettings(long long alphaThreshold, long long threads) {
    Settings settings(pigmo_settings_new());
    if (!settings) RaiseOutOfMemory("not enough memory for the settings");
    Check(pigmo_set_alpha_threshold(settings.get(), ToInt(alphaThreshold, "alpha_threshold")), settings.get());
    Check(pigmo_set_threads(settings.get(), ToInt(threads, "threads")), settings.get());
    return settings;
}

}  // namespace pigmo_python
