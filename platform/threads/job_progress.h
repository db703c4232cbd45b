// How far one job has come, for a caller that wants to be told and may ask
// it to stop. The stages tell it their units of work as they finish them,
// at the boundaries of their bands of rows; a stage that finds the job
// stopped returns at once, its result to be thrown away. Only the thread
// that made it calls the caller's hook, so the hook may do what that thread
// alone may (a Python callback looks for Ctrl-C there), and no oftener than
// every few milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace pigmo {

class JobProgress {
public:
    // Told the share of the job done, 0 to 1, never less than the time
    // before; nonzero asks the job to stop.
    using Hook = int (*)(void* user, double done);

    JobProgress(Hook hook, void* user);
    JobProgress(const JobProgress&) = delete;
    JobProgress& operator=(const JobProgress&) = delete;

    // A part of the job, [from, to) of the share in force around it; the
    // parts below it divide that share again. Ends with the object.
    class Part {
    public:
        Part(JobProgress* progress, double from, double to, std::uint64_t units = 0);
        ~Part();
        Part(const Part&) = delete;
        Part& operator=(const Part&) = delete;

    private:
        JobProgress* progress_;
        double from_, to_;
        std::uint64_t units_, done_;
    };

    // `units` more units of the innermost part are done (any thread); true
    // when the job is to stop.
    bool Advance(std::uint64_t units);
    // Whether the hook has asked to stop (any thread).
    bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    void Report(bool now);

    Hook hook_;
    void* user_;
    std::thread::id caller_;
    std::atomic<bool> stopped_{false};
    // The innermost part: its share and units; set on the caller's thread
    // while no other thread works on the job.
    double from_ = 0, to_ = 1;
    std::uint64_t units_ = 0;
    std::atomic<std::uint64_t> done_{0};
    double reported_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace pigmo
