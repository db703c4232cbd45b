#include "python/src/interrupt.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pigmo_python {

namespace {

// Called on the calling thread, which gave the GIL up for the call. The
// signal handlers run only on the main thread: elsewhere nothing is found,
// as between any two lines of Python there.
int CheckSignals(void*, double) {
    const py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0 ? 1 : 0;
}

}  // namespace

void AnswerInterrupts(pigmo_settings* settings) { pigmo_set_progress(settings, CheckSignals, nullptr); }

void RaiseIfInterrupted(int status) {
    if (status == PIGMO_ECANCELED && PyErr_Occurred()) throw py::error_already_set();
}

}  // namespace pigmo_python
