// The CPUs of the affinity mask, and the task runner: every task once, on
// any thread count, and the first failure back on the caller's thread.
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/threads/parallel.h"

namespace {

// A thread pinned to one CPU is allowed exactly one.
TEST(ThreadCount, AffinityMaskLimitsTheCpus) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pigmo::AllowedCpus(), static_cast<unsigned>(CPU_COUNT(&all)));
    // The mask need not include CPU 0, so the lowest allowed one is searched for: with CPUs 2 and
    // 3 allowed, first becomes 2.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;

    unsigned pinned = 0;
    // Pid 0 means the calling thread, so pinning inside a separate thread leaves the test thread's
    // own mask as it was. If pinning fails, pinned stays 0 and the check below fails.
    std::thread probe([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) pinned = pigmo::AllowedCpus();
    });
    probe.join();
    EXPECT_EQ(pinned, 1u);
}

TEST(RunTasks, EveryTaskRunsOnceAtAnyThreadCount) {
    for (unsigned threads : {1u, 2u, 3u, 16u}) {
        // Includes no tasks at all, where a single call would index an empty vector, and fewer
        // tasks than threads, such as 5 on 16.
        for (std::size_t tasks : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{200}}) {
            std::vector<std::atomic<int>> runs(tasks);
            pigmo::RunTasks(tasks, threads, [&](std::size_t task) { runs[task].fetch_add(1); });
            for (std::size_t k = 0; k < tasks; ++k) ASSERT_EQ(runs[k].load(), 1) << threads << " threads, task " << k;
        }
    }
}

TEST(RunTasks, OneThreadRunsInOrderOnTheCaller) {
    // Neither order nor elsewhere is locked, which is sound only while the tasks stay on this
    // thread.
    std::vector<std::size_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    pigmo::RunTasks(4, 1, [&](std::size_t task) {
        order.push_back(task);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_FALSE(elsewhere);
}

TEST(RunTasks, AFailingTaskIsRethrownToTheCaller) {
    for (unsigned threads : {1u, 4u}) {
        std::atomic<int> ran{0};
        EXPECT_THROW(pigmo::RunTasks(100, threads,
                                     [&](std::size_t task) {
                                         // Counted before the throw, so the failing task is
                                         // included: on one thread, tasks 0 to 3 give 4.
                                         ran.fetch_add(1);
                                         if (task == 3) throw std::runtime_error("task 3");
                                     }),
                     std::runtime_error)
            << threads;
        EXPECT_GE(ran.load(), 4);
    }
}

}  // namespace
