// Where the stages of a run begin and end, for a benchmark.
#include "platform/threads/stage_trace.h"

#include <atomic>

namespace pigmo {

namespace {

std::atomic<StageObserver*> installed{nullptr};

}  // namespace

StageObserver* SetStageObserver(StageObserver* observer) { return installed.exchange(observer); }

// The observer is read once, so a stage that began with one ends with it.
StageSpan::StageSpan(const char* stage) : stage_(stage), observer_(installed.load(std::memory_order_acquire)) {
    if (observer_) observer_->Began(stage_);
}

StageSpan::~StageSpan() { End(); }

void StageSpan::End() {
    if (!observer_) return;
    observer_->Ended(stage_);
    observer_ = nullptr;
}

}  // namespace pigmo
