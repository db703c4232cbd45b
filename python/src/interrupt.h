// Ctrl-C during a call of the library, which runs without the GIL: the
// settings' progress callback looks for a signal on the calling thread
// and, when one came, stops the call with Python's exception set.
#pragma once

#include "pigmo.h"

namespace pigmo_python {

// Makes the settings' calls answer a signal as soon as the library next
// reports its progress.
void AnswerInterrupts(pigmo_settings* settings);

// After a call stopped that way (PIGMO_ECANCELED with an exception set),
// raises that exception (KeyboardInterrupt, or what a handler raised).
void RaiseIfInterrupted(int status);

}  // namespace pigmo_python
