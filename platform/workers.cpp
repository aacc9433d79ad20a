// Worker threads: a fixed pool started on first use, each thread waiting for the next batch of
// tasks; the tasks of a batch are handed out by one shared counter.
//
// A sort hands out several batches in quick succession (keys located, parts sorted, the merge
// levels), so a helper that has finished a batch watches for the next one for a short while
// before it goes to sleep, and a batch wakes only helpers that sleep, all with one call: a
// futex wake per helper per batch cost the caller more than the work it handed out.
#include "platform/workers.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// How long a helper watches for the next batch before it sleeps, and the caller for the
// helpers of its batch to end before it sleeps.
constexpr auto kWatch = std::chrono::microseconds(100);
// How long a helper woken by Wake watches: a sleeping helper takes 50-100 us to wake, and the
// one it wakes as long again, so a caller wakes them well before its batch comes.
constexpr auto kWakeWatch = std::chrono::microseconds(400);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Repeats `ready` until it is true or the watch is over; true when it became true.
template <typename Ready>
bool Watch(Ready ready, std::chrono::microseconds watch = kWatch) {
  const auto until = std::chrono::steady_clock::now() + watch;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
      Pause();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
    // A thread that waits for this CPU (the caller on a host with fewer cores than threads,
    // the I/O thread) gets it meanwhile.
    std::this_thread::yield();
  }
}

// Set once the process has begun to end (exit, or the return from main). A pool that is let go
// after that is not waited for: its helpers sleep until the process ends them all at once,
// which costs far less than waking each to end on its own and joining it.
std::atomic<bool> process_ends{false};

void NoteProcessEnds() { process_ends.store(true, std::memory_order_seq_cst); }

// The note is asked for by the first pool that starts: the objects made before it (the
// process's machine among them) are let go after it is taken at the process end, those made
// later before.
void AskForProcessEndNote() {
  static const bool asked = std::atexit(NoteProcessEnds) == 0;
  (void)asked;
}

}  // namespace

struct Workers::Pool {
  // The join word: kOpen while the batch takes helpers (until the caller has drained it),
  // below it the number of helpers inside the batch. Once the caller has closed it, no helper
  // joins any more, so that the caller never waits for one that was slow to wake and would
  // find no task left.
  static constexpr uint32_t kOpen = 0x80000000u;
  std::atomic<uint32_t> join{0};
  std::atomic<uint64_t> batch{0};  // counts the batches handed out
  std::atomic<uint64_t> calls{0};  // counts the calls to watch for a batch (Wake)
  std::atomic<bool> stop{false};
  const std::function<void(unsigned)>* task = nullptr;  // set before the batch opens
  unsigned count = 0;                                   // tasks in the batch
  std::atomic<unsigned> next{0};                        // the next task to hand out

  // Sleeping helpers wait for `alarm` to change, without a lock, so that a helper woken goes
  // on at once instead of taking a mutex after the others; the caller, once its watch is over,
  // waits for `done`.
  std::mutex mutex;
  std::atomic<uint32_t> alarm{0};
  std::condition_variable done;
  std::atomic<unsigned> sleepers{0};
  std::atomic<bool> caller_sleeps{false};
  // The caller starts one helper, which starts the others before it takes its first batch:
  // starting a thread takes the starter tens of microseconds, which the caller would spend
  // once for every helper. The first helper joins the others when the pool ends.
  std::thread first;
  std::vector<std::thread> others;  // the first helper's alone

  // Takes tasks of the batch until none is left.
  void Drain() {
    for (unsigned i = next.fetch_add(1); i < count; i = next.fetch_add(1)) (*task)(i);
  }

  // Joins the open batch; false when it is closed.
  bool Join() {
    uint32_t s = join.load(std::memory_order_acquire);
    while ((s & kOpen) != 0) {
      if (join.compare_exchange_weak(s, s + 1, std::memory_order_acquire)) return true;
    }
    return false;
  }

  void Leave() {
    if (join.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        caller_sleeps.load(std::memory_order_seq_cst)) {
      // The last helper out of a closed batch whose caller sleeps.
      std::lock_guard lock(mutex);
      done.notify_one();
    }
  }

  // Wakes the sleeping helpers: the caller wakes one, which wakes all the others with one
  // call, so that the caller makes one short call however many helpers sleep.
  void WakeOne() {
    if (sleepers.load(std::memory_order_seq_cst) == 0) return;
    alarm.fetch_add(1, std::memory_order_seq_cst);
    alarm.notify_one();
  }

  void WakeAll() {
    alarm.fetch_add(1, std::memory_order_seq_cst);
    alarm.notify_all();
  }

  // The first helper: starts the others (as many as can be started), runs batches with them
  // and waits for them once the pool ends.
  void LeadLoop(unsigned helpers) {
    others.reserve(helpers - 1);
    for (unsigned i = 1; i < helpers && !stop.load(std::memory_order_acquire); ++i) {
      try {
        others.emplace_back([this] { Loop(); });
      } catch (const std::system_error&) {
        break;  // the threads started so far share the work
      }
    }
    Loop();
    for (std::thread& t : others) t.join();
  }

  void Loop() {
    uint64_t seen = 0;
    uint64_t seen_call = 0;
    bool woken = false;  // by a Wake, for a batch that is still to come
    for (;;) {
      const auto changed = [&] {
        return stop.load(std::memory_order_seq_cst) ||
               batch.load(std::memory_order_seq_cst) != seen ||
               calls.load(std::memory_order_seq_cst) != seen_call;
      };
      if (!Watch(changed, woken ? kWakeWatch : kWatch)) {
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        for (;;) {
          const uint32_t before = alarm.load(std::memory_order_seq_cst);
          if (changed()) break;
          alarm.wait(before, std::memory_order_seq_cst);
        }
        if (sleepers.fetch_sub(1, std::memory_order_seq_cst) > 1) WakeAll();
      }
      if (stop.load(std::memory_order_acquire)) return;
      seen_call = calls.load(std::memory_order_seq_cst);
      const uint64_t now = batch.load(std::memory_order_acquire);
      woken = now == seen;
      if (woken) continue;
      seen = now;
      if (!Join()) continue;
      Drain();
      Leave();
    }
  }
};

Workers::Workers(unsigned threads) : threads_(threads == 0 ? 1 : threads) {}

Workers::~Workers() {
  if (!pool_ || !pool_->first.joinable()) return;
  if (process_ends.load(std::memory_order_seq_cst)) {
    // No batch is open (every Run has returned): the helpers watch or sleep, and touch
    // nothing but their pool, which is kept for them.
    pool_->first.detach();
    (void)pool_.release();
    return;
  }
  pool_->stop.store(true, std::memory_order_seq_cst);
  pool_->WakeAll();
  pool_->first.join();  // after the helpers it started
}

bool Workers::StartPool() {
  if (threads_ > 1 && !pool_) {
    AskForProcessEndNote();
    pool_ = std::make_unique<Pool>();
    // The helpers hold every signal: an ending signal's handler runs on the calling thread,
    // which holds it while it makes a file and the entry that removes it.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    // The helpers the first one starts hold them too, as a thread starts with its starter's.
    try {
      pool_->first = std::thread([pool = pool_.get(), helpers = threads_ - 1] {
        pool->LeadLoop(helpers);
      });
    } catch (const std::system_error&) {
      // No other thread: the caller runs every task.
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  return pool_ && pool_->first.joinable();
}

void Workers::Wake() {
  if (!StartPool()) return;
  pool_->calls.fetch_add(1, std::memory_order_seq_cst);
  pool_->WakeOne();
}

void Workers::Run(unsigned n, const std::function<void(unsigned)>& task) {
  if (n <= 1 || !StartPool()) {
    for (unsigned i = 0; i < n; ++i) task(i);
    return;
  }
  Open(n, task);
  pool_->Drain();
  Close();
}

void Workers::WaitUntil(const std::function<bool()>& ready) {
  for (int spins = 0; !ready(); ++spins) {
    Pause();
    if (spins % 64 == 63) std::this_thread::yield();
  }
}

void Workers::RunInOrder(unsigned n, const std::function<void(unsigned)>& task,
                         const std::function<void(unsigned)>& after) {
  if (n <= 1 || !StartPool()) {
    for (unsigned i = 0; i < n; ++i) {
      task(i);
      after(i);
    }
    return;
  }
  std::vector<std::atomic<bool>> ended(n);
  const std::function<void(unsigned)> marked = [&](unsigned k) {
    task(k);
    ended[k].store(true, std::memory_order_release);
  };
  Open(n, marked);
  Pool& p = *pool_;
  for (unsigned k = 0; k < n; ++k) {
    // Tasks are handed out in their order. While task k runs elsewhere, the caller takes the
    // next one not handed out yet, when there is one; otherwise it waits.
    while (!ended[k].load(std::memory_order_acquire)) {
      if (p.next.load(std::memory_order_acquire) < n) {
        const unsigned got = p.next.fetch_add(1);
        if (got < n) marked(got);
        continue;
      }
      WaitUntil([&] { return ended[k].load(std::memory_order_acquire); });
    }
    after(k);
  }
  Close();
}

bool Workers::RunBeside(const std::function<void()>& task, const std::function<void()>& own) {
  if (!StartPool()) return false;
  const std::function<void(unsigned)> one = [&task](unsigned) { task(); };
  Open(1, one);
  own();
  pool_->Drain();  // the task, when no helper has taken it
  Close();
  return true;
}

void Workers::Open(unsigned n, const std::function<void(unsigned)>& task) {
  Pool& p = *pool_;
  // No helper is inside a batch now: the last one was closed and waited for.
  p.task = &task;
  p.count = n;
  p.next.store(0, std::memory_order_relaxed);
  p.join.store(Pool::kOpen, std::memory_order_release);
  p.batch.fetch_add(1, std::memory_order_seq_cst);
  p.WakeOne();
}

void Workers::Close() {
  Pool& p = *pool_;
  // Every task is taken: the batch is closed and the helpers inside it are waited for.
  const auto ended = [&p] { return p.join.load(std::memory_order_seq_cst) == 0; };
  p.join.fetch_and(~Pool::kOpen, std::memory_order_acq_rel);
  if (!Watch(ended)) {
    std::unique_lock lock(p.mutex);
    p.caller_sleeps.store(true, std::memory_order_seq_cst);
    p.done.wait(lock, ended);
    p.caller_sleeps.store(false, std::memory_order_relaxed);
  }
  p.task = nullptr;
}

}  // namespace platform
