// Threads kept from one call to the next. A thread started for each call
// was measured to begin its work up to 13 ms late on a busy machine, longer
// than a whole stage on all cores; a thread that waits for work is woken in
// a tenth of a millisecond. A pool belongs to whoever keeps it (the
// library's settings handle, a program's job) and starts no thread until a
// call needs one.
//
// The threads are not kept to CPUs of their own. Pinned, a thread whose CPU
// another process takes waits for the scheduler's next tick instead of
// moving: on the bench machine shared with other work, the histogram of a
// photograph on 15 threads then took 8 or 12 ms, in steps of the 4 ms tick,
// against a steady 7.1 to 7.5 unpinned; and the threads of several pools,
// pinned alike, would crowd onto the same first CPUs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pigmo {

class TaskPool {
public:
    TaskPool();
    ~TaskPool();  // joins its threads
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs task(0) ... task(taskCount - 1) as RunTasks does, on at most
    // `threads` threads, the caller's included: the pool's threads are
    // started the first time a call needs them, and kept. False, with no
    // task run, while the pool runs another call (a task that runs tasks
    // of its own): the caller then runs them some other way. One thread at
    // a time calls Run.
    bool Run(std::size_t taskCount, unsigned threads, const std::function<void(std::size_t task)>& task);

    // The threads started so far, the caller's not counted.
    std::size_t Workers() const { return workers_.size(); }

private:
    // What one worker waits on: a count that Run raises to hand it a call.
    struct alignas(64) Wake {
        std::atomic<std::uint32_t> calls{0};
    };

    void StartWorkers(std::size_t wanted);
    // Whether this is a child of fork() since the workers were started.
    bool AfterFork() const;
    void LeaveParentsThreads();
    void Serve(Wake& wake);
    void Work();

    // One per worker, fixed in place: their threads hold them.
    std::vector<std::unique_ptr<Wake>> wakes_;
    std::vector<std::thread> workers_;
    int process_ = 0;  // the process that started them
    std::atomic<bool> busy_{false};
    bool stopping_ = false;

    // The call under way.
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t taskCount_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> pending_{0};  // workers of the call not yet done
    std::atomic<bool> failed_{false};
    std::exception_ptr firstError_;
    std::mutex errorMutex_;
};

// Puts `pool` in force on the calling thread for as long as the scope
// lives: RunTasks called there runs its tasks on the pool's threads. The
// scope before it is in force again once it ends.
class ScopedTaskPool {
public:
    explicit ScopedTaskPool(TaskPool& pool);
    ~ScopedTaskPool();
    ScopedTaskPool(const ScopedTaskPool&) = delete;
    ScopedTaskPool& operator=(const ScopedTaskPool&) = delete;

private:
    TaskPool* previous_;
};

// The pool in force on the calling thread, null for none.
TaskPool* PoolInScope();

}  // namespace pigmo
