// The settings of one library call: the caller's settings handle mapped
// onto the job's settings, which every step of the call is given.
#pragma once

#include <optional>

#include "lib/handles.h"
#include "platform/threads/task_pool.h"

namespace pigmo::lib {

// The settings of a call: the caller's, or the defaults for null.
struct Job {
    pigmo::quantizer::QuantizerSettings quantizer;
    int compression = PIGMO_COMPRESSION_DEFAULT;
    pigmo_progress progress = nullptr;
    void* progressUser = nullptr;
};

// The progress of one call, made on the caller's thread; the job's steps
// are given it when the caller set a callback, and nothing otherwise.
class CallProgress {
public:
    explicit CallProgress(Job& job);
    CallProgress(const CallProgress&) = delete;
    CallProgress& operator=(const CallProgress&) = delete;
    bool Stopped() const { return progress_.Stopped(); }

private:
    pigmo::JobProgress progress_;
};

Job JobOf(const pigmo_settings* settings);

// The threads of one call, in force on the calling thread while it lives:
// the settings' pool, or one of the call's own for null settings.
class CallThreads {
public:
    explicit CallThreads(const pigmo_settings* settings)
        : scope_(settings ? settings->pool : own_.emplace()) {}
    CallThreads(const CallThreads&) = delete;
    CallThreads& operator=(const CallThreads&) = delete;

private:
    std::optional<pigmo::TaskPool> own_;
    pigmo::ScopedTaskPool scope_;
};

// PIGMO_ELIMIT, with the reason, for an image over the job's limits.
int OverLimits(Reason& reason, std::uint32_t width, std::uint32_t height, const Job& job);

}  // namespace pigmo::lib
