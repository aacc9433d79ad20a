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
  // Ends the helpers and waits for them; at the end of the process (after exit has begun) it
  // leaves them asleep instead, for the process's end to take with it.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned count() const { return threads_; }

  // Runs task(0) .. task(n-1), each once, spread over the threads (the caller takes tasks
  // too), and returns when all of them have ended. With one thread, or when no other thread
  // can be started, the caller runs them all in index order.
  void Run(unsigned n, const std::function<void(unsigned)>& task);

  // Runs task on another thread while the caller runs own, and returns when both have ended;
  // false at once, with neither run, when no other thread can be started. A task that no
  // other thread has taken by the time own ends is run by the caller then, so own may end
  // first (the two then agree that the task finds nothing to do).
  bool RunBeside(const std::function<void()>& task, const std::function<void()>& own);

  // Runs task(0) .. task(n-1) spread over the threads, and on the caller after(k) for k = 0
  // .. n-1 in turn, each once task k has ended: the caller goes on with the results in their
  // order while the helpers still work on later tasks. While the task it waits for has not
  // ended, the caller runs the next task that no helper has taken yet, if there is one. With
  // one thread, task(k) then after(k) for each k in turn.
  void RunInOrder(unsigned n, const std::function<void(unsigned)>& task,
                  const std::function<void(unsigned)>& after);

  // Waits on the calling thread until ready() holds, for a task that waits for what an
  // earlier task of its batch makes: looks again at once for a while, then lets other threads
  // have the CPU between looks.
  static void WaitUntil(const std::function<bool()>& ready);

  // Wakes the helpers that sleep, so that they watch for a batch for a while again (longer
  // than after a batch: up to 0.4 ms): a caller that knows a Run is about to come saves it
  // their wake-up time. Nothing with one thread.
  void Wake();

 private:
  bool StartPool();  // the helpers started (at the first call that can use them); false: none
  // A batch of n tasks handed out (the pool started), and closed again once the caller has
  // taken what is left: it waits for the helpers inside it.
  void Open(unsigned n, const std::function<void(unsigned)>& task);
  void Close();

  struct Pool;
  unsigned threads_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace platform
