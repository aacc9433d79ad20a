// Worker threads: a fixed pool started on first use, each thread waiting for the next batch of
// tasks; the tasks of a batch are handed out by one shared counter.
#include "platform/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

struct Workers::Pool {
  std::mutex mutex;
  std::condition_variable start;  // a new batch, or the end
  std::condition_variable done;   // a thread has finished its part of the batch
  uint64_t batch = 0;             // counts the batches handed out
  bool open = false;              // the batch takes helpers: the caller has not drained it yet
  bool stop = false;
  const std::function<void(unsigned)>* task = nullptr;
  unsigned count = 0;             // tasks in the batch
  std::atomic<unsigned> next{0};  // the next task to hand out
  unsigned busy = 0;              // helpers that joined the batch and are still in it
  std::vector<std::thread> threads;

  // Takes tasks of the batch until none is left.
  void Drain() {
    for (unsigned i = next.fetch_add(1); i < count; i = next.fetch_add(1)) (*task)(i);
  }

  // A thread joins a batch only while it is open, so that the caller never waits for one that
  // was slow to wake (on a busy host) and would find no task left.
  void Loop() {
    uint64_t seen = 0;
    std::unique_lock lock(mutex);
    for (;;) {
      start.wait(lock, [&] { return stop || batch != seen; });
      if (stop) return;
      seen = batch;
      if (!open) continue;
      ++busy;
      lock.unlock();
      Drain();
      lock.lock();
      if (--busy == 0) done.notify_one();
    }
  }
};

Workers::Workers(unsigned threads) : threads_(threads == 0 ? 1 : threads) {}

Workers::~Workers() {
  if (!pool_) return;
  {
    std::lock_guard lock(pool_->mutex);
    pool_->stop = true;
  }
  pool_->start.notify_all();
  for (std::thread& t : pool_->threads) t.join();
}

void Workers::Run(unsigned n, const std::function<void(unsigned)>& task) {
  if (threads_ > 1 && n > 1 && !pool_) {
    pool_ = std::make_unique<Pool>();
    for (unsigned i = 1; i < threads_; ++i) {
      try {
        pool_->threads.emplace_back([pool = pool_.get()] { pool->Loop(); });
      } catch (const std::system_error&) {
        break;  // the threads started so far share the work
      }
    }
  }
  if (!pool_ || pool_->threads.empty() || n <= 1) {
    for (unsigned i = 0; i < n; ++i) task(i);
    return;
  }
  Pool& p = *pool_;
  {
    std::lock_guard lock(p.mutex);
    p.task = &task;
    p.count = n;
    p.next.store(0);
    p.open = true;
    ++p.batch;
  }
  // As many helpers as there are tasks besides the caller's are woken; the others sleep on.
  const size_t helpers = std::min<size_t>(n - 1, p.threads.size());
  for (size_t i = 0; i < helpers; ++i) p.start.notify_one();
  p.Drain();
  // Every task is taken: no helper joins any more, and those that did are waited for.
  std::unique_lock lock(p.mutex);
  p.open = false;
  p.done.wait(lock, [&] { return p.busy == 0; });
  p.task = nullptr;
}

}  // namespace platform
