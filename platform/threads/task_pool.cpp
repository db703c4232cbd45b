// Threads kept from one call to the next.
#include "platform/threads/task_pool.h"

#include <unistd.h>

namespace pigmo {

namespace {

thread_local TaskPool* scopedPool = nullptr;

}  // namespace

TaskPool::TaskPool() = default;

TaskPool::~TaskPool() {
    if (AfterFork()) LeaveParentsThreads();
    stopping_ = true;
    for (const auto& wake : wakes_) {
        wake->calls.fetch_add(1, std::memory_order_release);
        wake->calls.notify_one();
    }
    for (std::thread& worker : workers_) worker.join();
}

// A worker is started with the count of calls it has been handed so far,
// before the call it is started for raises it: whenever the thread gets to
// wait, that call is not missed.
void TaskPool::StartWorkers(std::size_t wanted) {
    if (AfterFork()) LeaveParentsThreads();
    if (workers_.empty()) process_ = ::getpid();
    while (workers_.size() < wanted) {
        try {
            wakes_.push_back(std::make_unique<Wake>());
            Wake* wake = wakes_.back().get();
            workers_.emplace_back([this, wake] { Serve(*wake); });
        } catch (...) {
            // Fewer threads than asked for: those started and the caller
            // still run every task.
            wakes_.resize(workers_.size());
            return;
        }
    }
}

bool TaskPool::AfterFork() const { return !workers_.empty() && process_ != ::getpid(); }

// A child of fork() has none of its parent's threads, and their handles can
// be neither joined nor destroyed: they are left behind, and the pool starts
// again.
void TaskPool::LeaveParentsThreads() {
    new std::vector<std::thread>(std::move(workers_));
    workers_.clear();
    wakes_.clear();
}

void TaskPool::Serve(Wake& wake) {
    std::uint32_t seen = 0;
    for (;;) {
        wake.calls.wait(seen, std::memory_order_acquire);
        seen = wake.calls.load(std::memory_order_acquire);
        if (stopping_) return;
        Work();
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
}

void TaskPool::Work() {
    for (;;) {
        if (failed_.load(std::memory_order_relaxed)) return;
        const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= taskCount_) return;
        try {
            (*task_)(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(errorMutex_);
            if (!firstError_) firstError_ = std::current_exception();
            failed_.store(true, std::memory_order_relaxed);
        }
    }
}

bool TaskPool::Run(std::size_t taskCount, unsigned threads, const std::function<void(std::size_t task)>& task) {
    if (busy_.exchange(true, std::memory_order_acquire)) return false;
    struct Idle {
        std::atomic<bool>& busy;
        ~Idle() { busy.store(false, std::memory_order_release); }
    } idle{busy_};

    const std::size_t helpers = (taskCount < threads ? taskCount : threads) - 1;
    StartWorkers(helpers);
    const std::size_t woken = helpers < workers_.size() ? helpers : workers_.size();
    task_ = &task;
    taskCount_ = taskCount;
    next_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    firstError_ = nullptr;
    pending_.store(woken, std::memory_order_relaxed);
    // Only the workers this call uses are woken; the others sleep on.
    for (std::size_t w = 0; w < woken; ++w) {
        wakes_[w]->calls.fetch_add(1, std::memory_order_release);
        wakes_[w]->calls.notify_one();
    }
    Work();
    for (std::size_t left = pending_.load(std::memory_order_acquire); left != 0;
         left = pending_.load(std::memory_order_acquire))
        pending_.wait(left, std::memory_order_acquire);
    if (firstError_) std::rethrow_exception(firstError_);
    return true;
}

ScopedTaskPool::ScopedTaskPool(TaskPool& pool) : previous_(scopedPool) { scopedPool = &pool; }

ScopedTaskPool::~ScopedTaskPool() { scopedPool = previous_; }

TaskPool* PoolInScope() { return scopedPool; }

}  // namespace pigmo
