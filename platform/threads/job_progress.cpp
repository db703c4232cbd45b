// A job's progress: each part's share of the whole, told to the caller's
// hook on the thread that made it, every few milliseconds at most.
#include "platform/threads/job_progress.h"

#include <algorithm>

namespace pigmo {

namespace {

// Often enough for a person's Ctrl-C to feel answered at once, rarely
// enough that a hook which takes a lock costs nothing that shows.
constexpr std::chrono::milliseconds kReportEvery{5};

}  // namespace

JobProgress::JobProgress(Hook hook, void* user) : hook_(hook), user_(user), caller_(std::this_thread::get_id()) {}

JobProgress::Part::Part(JobProgress* progress, double from, double to, std::uint64_t units) : progress_(progress) {
    if (!progress_) return;
    JobProgress& p = *progress_;
    from_ = p.from_;
    to_ = p.to_;
    units_ = p.units_;
    done_ = p.done_.load(std::memory_order_relaxed);
    const double span = p.to_ - p.from_;
    p.to_ = p.from_ + span * to;
    p.from_ = p.from_ + span * from;
    p.units_ = units;
    p.done_.store(0, std::memory_order_relaxed);
    p.Report(true);
}

JobProgress::Part::~Part() {
    if (!progress_) return;
    JobProgress& p = *progress_;
    const double end = p.to_;
    p.from_ = from_;
    p.to_ = to_;
    p.units_ = units_;
    p.done_.store(done_, std::memory_order_relaxed);
    // What follows in the part around this one starts where this one ended.
    p.reported_ = std::max(p.reported_, end);
}

bool JobProgress::Advance(std::uint64_t units) {
    done_.fetch_add(units, std::memory_order_relaxed);
    if (std::this_thread::get_id() == caller_) Report(false);
    return Stopped();
}

void JobProgress::Report(bool now) {
    if (!hook_ || Stopped() || std::this_thread::get_id() != caller_) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - last_ < kReportEvery) return;
    last_ = time;
    double share = from_;
    if (units_ > 0) {
        const double done = static_cast<double>(std::min(done_.load(std::memory_order_relaxed), units_));
        share = from_ + (to_ - from_) * done / static_cast<double>(units_);
    }
    reported_ = std::max(reported_, std::min(share, 1.0));
    if (hook_(user_, reported_) != 0) stopped_.store(true, std::memory_order_relaxed);
}

}  // namespace pigmo
