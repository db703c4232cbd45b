// Work spread over threads inside one call.
#include "platform/threads/parallel.h"

#include "platform/threads/task_pool.h"

#include <sched.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pigmo {

// Chooses thread counts and spreads numbered tasks over threads. ThreadCount prefers the count
// scoped to the calling thread and otherwise asks AllowedCpus, which falls back from the affinity
// mask to the hardware count and then to 1. RunTasks takes its limit as an argument instead; it
// runs small jobs inline, offers others to the pool in scope, and failing that starts threads of
// its own.
unsigned AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

namespace {

// 0 while no scope is alive on this thread.
thread_local unsigned scopedCount = 0;

}  // namespace

unsigned ThreadCount() { return scopedCount != 0 ? scopedCount : AllowedCpus(); }

// Each scope remembers the count it replaces, so nested scopes must end in reverse order, on the
// thread that made them.
ScopedThreadCount::ScopedThreadCount(unsigned threads) : previous_(scopedCount) { scopedCount = threads; }

ScopedThreadCount::~ScopedThreadCount() { scopedCount = previous_; }

void RunTasks(std::size_t taskCount, unsigned threads, const std::function<void(std::size_t task)>& task) {
    if (threads <= 1 || taskCount <= 1) {
        for (std::size_t i = 0; i < taskCount; ++i) task(i);
        return;
    }
    // If Run returns false, the code below runs the whole range, starting from task 0.
    if (TaskPool* pool = PoolInScope(); pool && pool->Run(taskCount, threads, task)) return;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;

    auto work = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            // Each index is claimed once; relaxed order is enough because the joins make the
            // tasks' results visible to the caller.
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= taskCount) return;
            try {
                task(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!firstError) firstError = std::current_exception();
                // Stops further claims only; tasks already running on other threads still finish.
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };

    // The caller is one of the threads: 10 tasks on 4 threads start 3 workers.
    const std::size_t workerCount = (taskCount < threads ? taskCount : threads) - 1;
    std::vector<std::thread> workers;
    try {
        workers.reserve(workerCount);
        for (std::size_t w = 0; w < workerCount; ++w) workers.emplace_back(work);
    } catch (...) {
        // Fewer workers than asked for: the caller and those started still
        // run every task.
    }
    work();
    // The workers use this function's locals by reference, so all must end before it returns or
    // rethrows.
    for (std::thread& worker : workers) worker.join();
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace pigmo
