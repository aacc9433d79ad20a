// Worker threads: every task of a batch runs once and the batch has ended when Run returns,
// over many batches and thread counts; one thread runs everything on the caller in order.
#include "platform/workers.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Runs four tasks that each wait until all four have started, so that they can only end on
// four threads, and then calls each(); returns the threads they ran on.
template <typename Each>
std::set<std::thread::id> RunFourTogether(Workers& workers, Each each) {
  std::atomic<int> started{0};
  std::mutex mutex;
  std::set<std::thread::id> ids;
  workers.Run(4, [&](unsigned) {
    started.fetch_add(1);
    while (started.load() < 4) std::this_thread::yield();
    each();
    std::lock_guard lock(mutex);
    ids.insert(std::this_thread::get_id());
  });
  return ids;
}

TEST(Workers, EachTaskRunsOnceAndAllHaveEndedWhenRunReturns) {
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    Workers workers(threads);
    EXPECT_EQ(workers.count(), threads);
    for (const unsigned n : {0u, 1u, 2u, 7u, 64u, 1000u}) {
      for (int batch = 0; batch < 20; ++batch) {
        std::vector<std::atomic<int>> runs(n);
        workers.Run(n, [&runs](unsigned i) { runs[i].fetch_add(1); });
        for (unsigned i = 0; i < n; ++i) {
          ASSERT_EQ(runs[i].load(), 1) << threads << " threads, task " << i << " of " << n;
        }
      }
    }
  }
}

TEST(Workers, MoreThreadsShareTheTasksAndOneRunsThemOnTheCallerInOrder) {
  Workers one(1);
  one.Wake();  // nothing to wake
  std::vector<unsigned> order;
  one.Run(5, [&order](unsigned i) { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<unsigned>{0, 1, 2, 3, 4}));
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  one.Run(3, [&](unsigned) { elsewhere |= std::this_thread::get_id() != caller; });
  EXPECT_FALSE(elsewhere) << "one thread is the caller's";

  Workers four(4);
  const std::set<std::thread::id> ids = RunFourTogether(four, [] {});
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids.count(caller), 1u) << "the caller takes tasks too";
}

// The caller takes the results in their order while the helpers work on: after(k) runs on the
// caller once task k has ended (it sees what the task wrote), for each k in turn, and every
// task runs once. Tasks that end out of order (later ones quicker) still come out in order,
// and one thread interleaves each task with its after.
TEST(Workers, RunInOrderGivesTheCallerEachResultInTurn) {
  const std::thread::id caller = std::this_thread::get_id();
  for (const unsigned threads : {1u, 2u, 5u}) {
    Workers workers(threads);
    for (const unsigned n : {0u, 1u, 3u, 40u}) {
      for (int batch = 0; batch < 20; ++batch) {
        std::vector<std::atomic<int>> runs(n);
        std::vector<int> results(n, -1);
        std::vector<unsigned> order;
        bool off_caller = false;
        workers.RunInOrder(
            n,
            [&](unsigned k) {
              if (k % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
              results[k] = static_cast<int>(k) * 7;
              runs[k].fetch_add(1);
            },
            [&](unsigned k) {
              off_caller |= std::this_thread::get_id() != caller;
              order.push_back(k);
              EXPECT_EQ(results[k], static_cast<int>(k) * 7) << "task " << k << " has ended";
            });
        ASSERT_EQ(order.size(), n);
        for (unsigned k = 0; k < n; ++k) {
          EXPECT_EQ(order[k], k) << threads << " threads";
          EXPECT_EQ(runs[k].load(), 1) << threads << " threads, task " << k;
        }
        EXPECT_FALSE(off_caller) << "after runs on the caller";
      }
    }
  }
  Workers one(1);
  std::vector<std::string> steps;
  one.RunInOrder(
      2, [&](unsigned k) { steps.push_back("task" + std::to_string(k)); },
      [&](unsigned k) { steps.push_back("after" + std::to_string(k)); });
  EXPECT_EQ(steps, (std::vector<std::string>{"task0", "after0", "task1", "after1"}));
}

// The handler of an ending signal removes the files the coordinating thread made; while that
// thread holds the signals (making a file and its entry) no helper may take one instead.
TEST(Workers, HelpersHoldTheEndingSignals) {
  Workers four(4);
  std::atomic<int> helpers{0}, holding{0};
  const std::thread::id caller = std::this_thread::get_id();
  RunFourTogether(four, [&] {
    if (std::this_thread::get_id() == caller) return;
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    helpers.fetch_add(1);
    if (sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) && sigismember(&mask, SIGHUP)) {
      holding.fetch_add(1);
    }
  });
  EXPECT_EQ(helpers.load(), 3);
  EXPECT_EQ(holding.load(), 3);
}

// Batches one right after another find the helpers watching for them; a batch after a pause
// finds them asleep and must wake them, and one after a Wake finds them woken already: every
// time four tasks that wait for each other end.
TEST(Workers, HelpersJoinBatchesInQuickSuccessionAndAfterSleeping) {
  Workers four(4);
  four.Wake();  // before the first batch: starts the helpers
  for (const int pause_ms : {0, 0, 5, 0, 20, 5, -5, -20, -1}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms < 0 ? -pause_ms : pause_ms));
    if (pause_ms < 0) four.Wake();
    EXPECT_EQ(RunFourTogether(four, [] {}).size(), 4u) << "after a pause of " << pause_ms << " ms (< 0: and a Wake)";
  }
}

// The task beside the caller's own work: on another thread, at the same time (the two wait
// for each other), and again after batches; once when own ends first; not at all on one thread.
TEST(Workers, RunBesideRunsTheTaskOnAnotherThreadWhileTheCallerWorks) {
  Workers two(2);
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> step{0};
    std::thread::id task_thread;
    const bool ran = two.RunBeside(
        [&] {
          task_thread = std::this_thread::get_id();
          step.store(1);
          while (step.load() != 2) std::this_thread::yield();
        },
        [&] {
          while (step.load() != 1) std::this_thread::yield();
          step.store(2);
        });
    ASSERT_TRUE(ran);
    EXPECT_NE(task_thread, std::this_thread::get_id());
    std::atomic<int> tasks{0};
    two.Run(8, [&](unsigned) { tasks.fetch_add(1); });
    EXPECT_EQ(tasks.load(), 8);
  }
  int runs = 0;
  EXPECT_TRUE(two.RunBeside([&] { ++runs; }, [] {}));
  EXPECT_EQ(runs, 1);

  Workers one(1);
  bool any = false;
  EXPECT_FALSE(one.RunBeside([&] { any = true; }, [&] { any = true; }));
  EXPECT_FALSE(any);
}

// The threads of the process now, -1 where the host does not list them.
int ThreadsOfProcess() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int n = 0;
  while (const dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
  closedir(dir);
  return n;
}

constexpr int kHelpers = 3;
int threads_with_pool = 0;

// Taken at the very end of the process: it ends with the number of helpers still there (the
// count of the process's threads may include a thread of the run time, started at any time
// before the pool's helpers).
void EndWithHelpersLeft() {
  std::_Exit(kHelpers - (threads_with_pool - ThreadsOfProcess()));
}

// A pool let go at the end of the process (the process's machine is a static object) leaves
// its helpers asleep for the process's end to take, instead of waking and joining each; the
// process still ends as asked.
TEST(Workers, APoolLetGoAtTheProcessEndIsNotWaitedFor) {
  if (ThreadsOfProcess() < 1) GTEST_SKIP() << "the host lists no threads";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [] {
    std::atexit(EndWithHelpersLeft);  // before the pool exists: taken after it is let go
    static Workers four(kHelpers + 1);
    (void)RunFourTogether(four, [] {});
    threads_with_pool = ThreadsOfProcess();
    std::exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(kHelpers), "");
}

TEST(Workers, ZeroThreadsIsOne) { EXPECT_EQ(Workers(0).count(), 1u); }

}  // namespace
}  // namespace platform
