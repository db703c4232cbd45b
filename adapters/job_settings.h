// The settings of one job, built the same way from a program's environment
// and from a library call's settings: the thread count capped by the CPUs
// the process may use, and the size limits.
#pragma once

#include "quantizer/quantizer_settings.h"

namespace pigmo::adapters {

// `threads` capped by `allowedCpus`; 0 asks for all of them.
unsigned CappedThreadCount(unsigned threads, unsigned allowedCpus);

// `requested` as the stages take it: its thread count capped by the CPUs
// the calling thread may run on (0: every one of them), and each limit
// that is 0 or above the built-in one replaced by the built-in one. Every
// other setting is taken as it stands.
quantizer::QuantizerSettings JobSettings(quantizer::QuantizerSettings requested);

}  // namespace pigmo::adapters
