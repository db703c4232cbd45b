// Ctrl-C during a call of the library, which runs without the GIL: the
// settings' progress callback looks for a signal on the calling thread
// and, when one came, stops the call with Python's exception set.
#pragma once

#include <chrono>

#include "pigmo.h"

namespace pigmo_python {

class InterruptWatch {
public:
    // Python runs its signal handlers on the main thread alone: there the
    // settings' calls answer a signal at the library's next report of its
    // progress; elsewhere nothing is set, and the call never takes the GIL.
    explicit InterruptWatch(pigmo_settings* settings);
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // After a call stopped that way (PIGMO_ECANCELED with an exception
    // set), raises that exception (KeyboardInterrupt, or what a handler
    // raised).
    static void RaiseIfInterrupted(int status);

private:
    static int Check(void* watch, double done);

    std::chrono::steady_clock::time_point last_;
};

}  // namespace pigmo_python
