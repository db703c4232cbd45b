// The library's settings from the keyword arguments.
#include "python/src/settings.h"

#include <climits>
#include <cmath>
#include <string>

#include "python/src/errors.h"

namespace py = pybind11;

namespace pigmo_python {

namespace {

// Any integer Python takes as an index (int, numpy's integers), as a C int.
// Python integers are unbounded: one past the C int's range is told apart
// from one the library refuses only by the message.
int ToInt(const py::handle& value, const char* name) {
    // A float is refused here, even 2.0, while a bool passes, being a Python int.
    if (!PyIndex_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be an integer, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    }
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    // Past the range of long long the call returns -1 and sets overflow without raising, so -1
    // alone proves no error. 2**31 fits a long long but exceeds INT_MAX, 2**70 sets overflow; both
    // end in the same ValueError.
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || number < INT_MIN || number > INT_MAX)
        throw py::value_error(std::string(name) + " is out of range");
    return static_cast<int>(number);
}

// A share from 0 to 1 as the library's hundredths, rounded half up.
int ToHundredths(const py::handle& value, const char* name) {
    if (!PyFloat_Check(value.ptr()) && !PyIndex_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be a number, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    }
    // -1.0 is also an honest result, so the pending exception decides; a real -1.0 falls to the
    // range check below.
    const double share = PyFloat_AsDouble(value.ptr());
    if (share == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(share >= 0.0 && share <= 1.0))
        throw py::value_error(std::string(name) + " " + std::string(py::str(py::float_(share))) + " is not 0 to 1");
    // With a maximum of 100, a share of 0.125 gives 12.5 + 0.5 and so 13; a share of 1 gives the
    // maximum itself.
    return static_cast<int>(std::floor(share * PIGMO_MAX_DITHER + 0.5));
}

// Must be given the settings the failed call was made on, since the reason is read from them.
void Check(int status, const pigmo_settings* settings) {
    if (status != PIGMO_OK) RaiseStatus(status, ReasonOf(status, pigmo_settings_reason(settings)), py::none());
}

}  // namespace

// Both values are converted before the handle is made; ToInt checks only type and C int range, and
// narrower limits are left to the library's setters.
Settings MakeSettings(const py::handle& alphaThreshold, const py::handle& threads) {
    const int threshold = ToInt(alphaThreshold, "alpha_threshold");
    const int count = ToInt(threads, "threads");
    Settings settings(pigmo_settings_new());
    if (!settings) RaiseOutOfMemory("not enough memory for the settings");
    Check(pigmo_set_alpha_threshold(settings.get(), threshold), settings.get());
    Check(pigmo_set_threads(settings.get(), count), settings.get());
    return settings;
}

// Converts its own three values before handing over to the shorter overload, so with several bad
// keywords the error for refine, max_colors or dither comes ahead of one for alpha_threshold or
// threads.
Settings MakeSettings(const py::handle& alphaThreshold, const py::handle& threads, const Refinement& refinement) {
    const int refine = ToInt(refinement.refine, "refine");
    const int colors = ToInt(refinement.maxColors, "max_colors");
    const int dither = ToHundredths(refinement.dither, "dither");
    Settings settings = MakeSettings(alphaThreshold, threads);
    Check(pigmo_set_refine(settings.get(), refine), settings.get());
    Check(pigmo_set_max_colors(settings.get(), colors), settings.get());
    Check(pigmo_set_dither(settings.get(), dither), settings.get());
    return settings;
}

}  // namespace pigmo_python
