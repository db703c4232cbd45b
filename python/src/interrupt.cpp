// Ctrl-C during a call of the library, looked for from its progress
// callback on the main thread.
#include "python/src/interrupt.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pigmo_python {

namespace {

// Each look takes the GIL, which another thread may hold for up to its
// switch interval: looking this seldom keeps that wait a small share of
// the call, and the answer well within a fifth of a second.
constexpr std::chrono::milliseconds kLookEvery{40};

bool OnMainThread() {
    const py::object main = py::module_::import("threading").attr("main_thread")();
    return main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

}  // namespace

InterruptWatch::InterruptWatch(pigmo_settings* settings) : last_(std::chrono::steady_clock::now()) {
    if (OnMainThread()) pigmo_set_progress(settings, Check, this);
}

int InterruptWatch::Check(void* watch, double) {
    auto& self = *static_cast<InterruptWatch*>(watch);
    const auto now = std::chrono::steady_clock::now();
    if (now - self.last_ < kLookEvery) return 0;
    self.last_ = now;
    const py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0 ? 1 : 0;
}

void InterruptWatch::RaiseIfInterrupted(int status) {
    if (status == PIGMO_ECANCELED && PyErr_Occurred()) throw py::error_already_set();
}

}  // namespace pigmo_python
