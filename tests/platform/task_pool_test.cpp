// The pool of threads kept between calls: every task once, on no more
// threads than asked, the same threads from one call to the next, the first
// call served however soon it follows the pool's start, and a task that
// runs tasks of its own served too.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/threads/parallel.h"
#include "platform/threads/task_pool.h"

namespace {

TEST(TaskPool, EveryTaskRunsOnceOnAtMostTheThreadsAsked) {
    pigmo::TaskPool pool;
    for (unsigned threads : {2u, 3u, 7u, 16u}) {
        for (std::size_t tasks : {std::size_t{1}, std::size_t{5}, std::size_t{300}}) {
            std::vector<std::atomic<int>> runs(tasks);
            std::mutex mutex;
            std::set<std::thread::id> seen;
            ASSERT_TRUE(pool.Run(tasks, threads, [&](std::size_t task) {
                runs[task].fetch_add(1);
                std::lock_guard<std::mutex> lock(mutex);
                seen.insert(std::this_thread::get_id());
            }));
            for (std::size_t k = 0; k < tasks; ++k) ASSERT_EQ(runs[k].load(), 1) << threads << " threads, task " << k;
            EXPECT_LE(seen.size(), std::min<std::size_t>(threads, tasks)) << threads << " threads, " << tasks << " tasks";
        }
    }
    // Started once for the most threads asked, and kept.
    EXPECT_EQ(pool.Workers(), 15u);
}

// A pool asked for work the moment it is made, over and over: a worker
// that missed the call it was started for would leave Run waiting forever.
TEST(TaskPool, TheFirstCallOfANewPoolIsServed) {
    for (int round = 0; round < 200; ++round) {
        pigmo::TaskPool pool;
        std::atomic<int> ran{0};
        std::atomic<int> waiting{4};
        // Every task waits until all four run at once: each worker must
        // have taken the call.
        ASSERT_TRUE(pool.Run(4, 4, [&](std::size_t) {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            ran.fetch_add(1);
        }));
        ASSERT_EQ(ran.load(), 4) << "round " << round;
    }
}

TEST(TaskPool, RunTasksUsesThePoolInScopeAndKeepsItsThreads) {
    pigmo::TaskPool pool;
    {
        const pigmo::ScopedTaskPool scope(pool);
        EXPECT_EQ(pigmo::PoolInScope(), &pool);
        for (int call = 0; call < 3; ++call) {
            std::atomic<int> ran{0};
            pigmo::RunTasks(64, 4, [&](std::size_t) { ran.fetch_add(1); });
            EXPECT_EQ(ran.load(), 64);
            EXPECT_EQ(pool.Workers(), 3u) << "call " << call;
        }
    }
    EXPECT_EQ(pigmo::PoolInScope(), nullptr);
    // Out of the scope the pool is left alone.
    pigmo::RunTasks(64, 8, [](std::size_t) {});
    EXPECT_EQ(pool.Workers(), 3u);
}

// A task that runs tasks itself finds the pool busy: its tasks run on
// threads of their own, and both calls finish.
TEST(TaskPool, ATaskThatRunsTasksIsServed) {
    pigmo::TaskPool pool;
    const pigmo::ScopedTaskPool scope(pool);
    std::atomic<int> inner{0};
    pigmo::RunTasks(4, 4, [&](std::size_t) { pigmo::RunTasks(8, 3, [&](std::size_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 32);
}

TEST(TaskPool, AFailingTaskIsRethrownAndThePoolStaysUsable) {
    pigmo::TaskPool pool;
    EXPECT_THROW(pool.Run(100, 4,
                          [&](std::size_t task) {
                              if (task == 7) throw std::runtime_error("task 7");
                          }),
                 std::runtime_error);
    std::atomic<int> ran{0};
    EXPECT_TRUE(pool.Run(100, 4, [&](std::size_t) { ran.fetch_add(1); }));
    EXPECT_EQ(ran.load(), 100);
}

// A child of fork() has none of the pool's threads: its calls start their
// own instead of waiting for the parent's.
TEST(TaskPool, AChildOfForkRunsItsOwnCalls) {
    pigmo::TaskPool pool;
    ASSERT_TRUE(pool.Run(8, 4, [](std::size_t) {}));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<int> ran{0};
        pool.Run(64, 4, [&](std::size_t) { ran.fetch_add(1); });
        ::_exit(ran.load() == 64 && pool.Workers() == 3 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
