// Worker threads for pure work: the engine hands them tasks that reach no service of the
// machine (no file, memory block, page map, console or clock) and waits until every task has
// ended, so that every observable step stays on the calling thread, in its order.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class Workers {
 public:
  // `threads` in all, the caller's own included (at least 1). The others are started at the
  // first Run that can use them.
  explicit Workers(unsigned threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned count() const { return threads_; }

  // Runs task(0) .. task(n-1), each once, spread over the threads (the caller takes tasks
  // too), and returns when all of them have ended. With one thread, or when no other thread
  // can be started, the caller runs them all in index order.
  void Run(unsigned n, const std::function<void(unsigned)>& task);

 private:
  struct Pool;
  unsigned threads_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace platform
