// Work spread over threads inside one call. A stage splits its work into
// tasks numbered 0 to n - 1 and hands them to RunTasks, which returns once
// every task has run. Tasks must not depend on which thread runs them or in
// what order: results are combined by the caller in task order, so they are
// the same for any thread count.
#pragma once

#include <cstddef>
#include <functional>

namespace pigmo {

// The thread count of the platform's calls whose signatures cannot carry
// one (decoding, drawing, the PNG encoder behind its save): the count of
// the innermost ScopedThreadCount alive on this thread, else every CPU the
// thread may run on. All other work is given its count as an argument.
unsigned ThreadCount();

// Sets ThreadCount() on the calling thread for as long as it lives, and
// restores the count in force before it. A count of 0 means every CPU.
class ScopedThreadCount {
public:
    explicit ScopedThreadCount(unsigned threads);
    ~ScopedThreadCount();
    ScopedThreadCount(const ScopedThreadCount&) = delete;
    ScopedThreadCount& operator=(const ScopedThreadCount&) = delete;

private:
    unsigned previous_;
};

// The CPUs the calling thread may run on (its affinity mask), at least 1.
unsigned AllowedCpus();

// Runs task(0) ... task(taskCount - 1) on at most `threads` threads, the
// caller's included; with one thread (or one task) everything runs on the
// caller's thread and no thread is started. Under a ScopedTaskPool the
// tasks run on that pool's threads, else on threads started for the call. Waits for all tasks, without
// spinning. When a task throws, the remaining tasks are skipped and the
// first exception is rethrown on the caller's thread.
void RunTasks(std::size_t taskCount, unsigned threads, const std::function<void(std::size_t task)>& task);

}  // namespace pigmo
