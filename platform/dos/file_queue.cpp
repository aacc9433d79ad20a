// The I/O thread and the state of the attached handles: a first-in first-out list of tasks
// (a queued write, or a read ahead into one of a handle's buffers) that the thread works
// through one at a time, and per handle its position, its queued writes and the buffers read
// ahead. The calling thread only copies bytes and waits; the I/O thread only reads and writes
// descriptors at the places the tasks give.
#include "platform/dos/file_queue.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dos/dos_impl.h"
#include "platform/dos/dos_names.h"

namespace platform {

namespace {

constexpr int kAheadBuffers = 2;             // per handle: the one being read and the next
constexpr unsigned kQueuedWrites = 3;        // per handle, the one being written included
constexpr uint32_t kLargestReadAhead = 1u << 20;  // larger reads go straight to the host
// A transfer smaller than this costs the host little more than handing it over would: it
// goes straight to the host (after the queue), and a read of it is not followed ahead.
constexpr uint32_t kSmallestQueued = 4096;
constexpr size_t kSpareWriteBuffers = 4;
// A file written out behind (WriteOutBehind) is sent on to the disk in steps of this many bytes.
constexpr uint64_t kWriteOutStep = 8u << 20;
// Before a thread sleeps it looks a while for what it waits for: waking a sleeping thread
// costs the one that wakes it a system call, about as much as the write it hands over. Where
// the process may run on 4 cores or more both threads look. On fewer a thread that looks
// takes the core of the one it waits for (the worker threads look for their next batch too):
// only the I/O thread looks there, for a shorter while, giving its core up at every turn.
constexpr auto kIoThreadLooks = std::chrono::microseconds(200);
constexpr auto kIoThreadLooksOnFewCores = std::chrono::microseconds(50);
constexpr auto kCallerLooks = std::chrono::microseconds(100);
constexpr int kCoresToLook = 4;

enum class Looking : uint8_t { kNot, kSpinning, kYielding };

bool CoresToLook() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) >= kCoresToLook;
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Looks until changed() or the time is up; true when changed.
template <typename Changed>
bool LookFor(Looking how, std::chrono::microseconds time, Changed changed) {
  if (how == Looking::kNot) return changed();
  const auto until = std::chrono::steady_clock::now() + time;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (changed()) return true;
      Pause();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    if (how == Looking::kYielding) sched_yield();
  }
}

std::atomic<FileQueue::HostWrite> g_host_write{nullptr};
std::atomic<FileQueue::HostRead> g_host_read{nullptr};
std::atomic<FileQueue::HostWriteOut> g_host_write_out{nullptr};

// Starts the writing of the range to the disk; only starts it: the pages stay, to be read.
int StartWriteOut(int fd, off_t offset, off_t count) {
  const FileQueue::HostWriteOut hook = g_host_write_out.load(std::memory_order_relaxed);
  return hook != nullptr ? hook(fd, offset, count)
                         : sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE);
}

ssize_t HostPwrite(int fd, const void* bytes, size_t count, off_t offset) {
  const FileQueue::HostWrite hook = g_host_write.load(std::memory_order_relaxed);
  return hook != nullptr ? hook(fd, bytes, count, offset) : pwrite(fd, bytes, count, offset);
}

ssize_t HostPread(int fd, void* bytes, size_t count, off_t offset) {
  const FileQueue::HostRead hook = g_host_read.load(std::memory_order_relaxed);
  return hook != nullptr ? hook(fd, bytes, count, offset) : pread(fd, bytes, count, offset);
}

// Writes all count bytes at offset; 0 or the errno that stopped it (*written went out). A
// write that takes nothing is a full disk, as in WriteFull.
int PwriteFull(int fd, const uint8_t* bytes, uint32_t count, uint64_t offset, uint32_t* written) {
  *written = 0;
  while (*written < count) {
    const ssize_t n = HostPwrite(fd, bytes + *written, count - *written,
                                 static_cast<off_t>(offset + *written));
    if (n > 0) {
      *written += static_cast<uint32_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n == 0 ? ENOSPC : errno;
    }
  }
  return 0;
}

// Reads until count bytes are in or the file ends; 0 or the errno of the failure.
int PreadFull(int fd, uint8_t* bytes, uint32_t count, uint64_t offset, uint32_t* got) {
  *got = 0;
  while (*got < count) {
    const ssize_t n =
        HostPread(fd, bytes + *got, count - *got, static_cast<off_t>(offset + *got));
    if (n > 0) {
      *got += static_cast<uint32_t>(n);
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// The DOS answer of a close or a cut for a write failure kept on the handle.
uint16_t KeptFailureError(int error) {
  return IsDiskFull(error) ? DosError::kDiskFull : DosErrorFromErrno(error, true, true);
}

struct Bytes {
  std::unique_ptr<uint8_t[]> data;
  uint32_t capacity = 0;
};

// The bytes of the file from start on, as the I/O thread read them: len < want means the
// file ended at start + len.
struct AheadBuffer {
  Bytes bytes;
  uint64_t start = 0;
  uint32_t want = 0;
  uint32_t len = 0;
  int error = 0;
  bool used = false;     // holds a range, or is being read
  bool pending = false;  // the I/O thread is reading it
};

struct Task {
  Handle handle = 0;
  bool write = false;
  uint64_t offset = 0;  // a write's place
  uint32_t length = 0;  // a write's count
  Bytes bytes;          // a write's bytes
  int buffer = 0;       // a read's buffer
};

struct File {
  bool attached = false;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t position = 0;
  uint32_t last_write = 0;  // count of the write before
  bool direct = false;      // a failure was reported: written directly from then on
  bool write_out = false;   // sent on to the disk as it is written
  uint64_t written_out = 0; // ... up to here (the I/O thread's own)
  // Guarded by the mutex: changed by the I/O thread.
  unsigned queued = 0;      // writes queued and not done
  bool failed = false;      // a queued write failed; nothing queued after it is written
  bool reported = false;    // ... and a call has reported it (read by the calling thread only)
  int failure = 0;          // its errno
  uint64_t failure_end = 0; // the end of the bytes that did reach the file
  AheadBuffer ahead[kAheadBuffers];

  bool SameFile(const File& other) const {
    return other.attached && other.device == device && other.inode == inode;
  }
};

}  // namespace

struct FileQueue::State {
  std::mutex mutex;
  std::condition_variable work;  // a task for the I/O thread, or the end
  std::condition_variable done;  // a task has ended
  std::deque<Task> tasks;
  // Counted under the mutex, read without it while a thread looks before it sleeps.
  std::atomic<uint64_t> pushed{0};     // tasks handed to the I/O thread
  std::atomic<uint64_t> completed{0};  // tasks it has ended
  bool io_sleeping = false;            // the I/O thread waits on `work`
  bool caller_sleeping = false;        // the calling thread waits on `done`
  bool stop = false;
  bool started = false;
  const bool look = CoresToLook();  // threads look before they sleep
  bool read_ahead = true;
  bool no_thread = false;  // the thread could not be started: every transfer is direct
  std::thread thread;
  unsigned writes_pending = 0;  // in all files
  size_t writing_bytes = 0;     // the buffer of the write the I/O thread is doing
  std::vector<Bytes> spare;
  File files[kMaxHandles];
  std::vector<Handle> attached;  // handles attached now

  ~State() {
    {
      std::unique_lock lock(mutex);
      Wait(lock, [&] { return tasks.empty() && writes_pending == 0 && !Reading(); });
      stop = true;
    }
    work.notify_all();
    if (thread.joinable()) thread.join();
  }

  bool Reading() const {
    for (Handle h : attached) {
      for (const AheadBuffer& b : files[h].ahead) {
        if (b.pending) return true;
      }
    }
    return false;
  }

  // Starts the thread at the first task, with every signal blocked in it: the handlers of
  // ending signals run on the calling thread.
  bool Start() {
    if (started || no_thread) return started;
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    try {
      thread = std::thread([this] { Loop(); });
      started = true;
    } catch (const std::system_error&) {
      no_thread = true;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return started;
  }

  // The calling thread waits until ready(), which only the I/O thread's tasks make true.
  template <typename Ready>
  void Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) {
      const uint64_t seen = completed.load(std::memory_order_relaxed);
      lock.unlock();
      const bool changed = LookFor(look ? Looking::kSpinning : Looking::kNot, kCallerLooks, [&] {
        return completed.load(std::memory_order_acquire) != seen;
      });
      lock.lock();
      if (changed || completed.load(std::memory_order_relaxed) != seen) continue;
      caller_sleeping = true;
      done.wait(lock, [&] { return completed.load(std::memory_order_relaxed) != seen; });
      caller_sleeping = false;
    }
  }

  void Loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (tasks.empty() && !stop) {
        const uint64_t seen = pushed.load(std::memory_order_relaxed);
        lock.unlock();
        (void)LookFor(look ? Looking::kSpinning : Looking::kYielding,
                      look ? kIoThreadLooks : kIoThreadLooksOnFewCores,
                      [&] { return pushed.load(std::memory_order_acquire) != seen; });
        lock.lock();
        if (tasks.empty() && !stop) {
          io_sleeping = true;
          work.wait(lock, [&] { return stop || !tasks.empty(); });
          io_sleeping = false;
        }
      }
      if (tasks.empty()) return;
      Task task = std::move(tasks.front());
      tasks.pop_front();
      File& f = files[task.handle];
      if (task.write) {
        const bool skip = f.failed;
        uint32_t put = 0;
        int error = 0;
        writing_bytes = task.bytes.capacity;
        lock.unlock();
        if (!skip) {
          error = PwriteFull(f.fd, task.bytes.data.get(), task.length, task.offset, &put);
          const uint64_t end = task.offset + put;
          if (f.write_out && error == 0 && end >= f.written_out + kWriteOutStep) {
            (void)StartWriteOut(f.fd, static_cast<off_t>(f.written_out),
                                static_cast<off_t>(end - f.written_out));
            f.written_out = end;
          }
        }
        lock.lock();
        if (!skip && error != 0) {
          f.failed = true;
          f.failure = error;
          f.failure_end = task.offset + put;
        }
        writing_bytes = 0;
        --f.queued;
        --writes_pending;
        if (spare.size() < kSpareWriteBuffers) spare.push_back(std::move(task.bytes));
      } else {
        AheadBuffer& b = f.ahead[task.buffer];
        uint32_t got = 0;
        lock.unlock();
        const int error = PreadFull(f.fd, b.bytes.data.get(), b.want, b.start, &got);
        lock.lock();
        b.len = got;
        b.error = error;
        b.pending = false;
      }
      completed.fetch_add(1, std::memory_order_release);
      if (caller_sleeping) done.notify_all();
    }
  }

  void Push(Task task) {
    tasks.push_back(std::move(task));
    pushed.fetch_add(1, std::memory_order_release);
    if (io_sleeping) work.notify_one();
  }

  // Waits until no write to the file of f is queued, on any handle.
  void SettleWrites(std::unique_lock<std::mutex>& lock, const File& f) {
    if (writes_pending == 0) return;
    Wait(lock, [&] {
      for (Handle h : attached) {
        if (files[h].SameFile(f) && files[h].queued != 0) return false;
      }
      return true;
    });
  }

  // Drops what was read ahead of the file of f, on every handle (once its reads have ended).
  void DropAhead(std::unique_lock<std::mutex>& lock, const File& f) {
    for (Handle h : attached) {
      File& other = files[h];
      if (!other.SameFile(f)) continue;
      for (AheadBuffer& b : other.ahead) {
        if (!b.used) continue;
        Wait(lock, [&] { return !b.pending; });
        b.used = false;
      }
    }
  }

  // Reports a failure kept on f as a failed write does, and writes directly from then on
  // (the writes queued behind the failed one are still dropped).
  uint16_t ReportFailure(File& f, uint32_t* written) {
    f.direct = true;
    f.reported = true;
    f.position = f.failure_end;
    *written = 0;
    return IsDiskFull(f.failure) ? DosError::kNone : DosErrorFromErrno(f.failure, true, true);
  }

  uint16_t DirectWrite(File& f, const uint8_t* bytes, uint32_t count, uint32_t* written) {
    const int error = PwriteFull(f.fd, bytes, count, f.position, written);
    f.position += *written;
    return error != 0 && !IsDiskFull(error) ? DosErrorFromErrno(error, true, true)
                                            : DosError::kNone;
  }

  // After a read that ended at f's position with count bytes: the next count bytes are read
  // into a free buffer, unless the buffers reach that far already or the end is known.
  void ReadAhead(Handle handle, File& f, uint32_t count) {
    if (!read_ahead || count > kLargestReadAhead || count < kSmallestQueued || f.direct) return;
    std::unique_lock lock(mutex);
    const uint64_t here = f.position;
    uint64_t reach = here;
    for (int step = 0; step < kAheadBuffers; ++step) {
      bool extended = false;
      for (const AheadBuffer& b : f.ahead) {
        if (!b.used || b.start > reach || reach >= b.start + b.want) continue;
        if (!b.pending && (b.error != 0 || b.len < b.want)) return;  // the end is known
        reach = b.start + b.want;
        extended = true;
      }
      if (!extended) break;
    }
    if (reach >= here + count) return;
    AheadBuffer* free = nullptr;
    for (AheadBuffer& b : f.ahead) {
      if (b.pending) continue;
      if (!b.used) {
        free = &b;
        break;
      }
      // A buffer wholly behind the position; the one furthest back goes first.
      if (b.start + b.want <= here && (free == nullptr || b.start < free->start)) free = &b;
    }
    if (free == nullptr || !Start()) return;
    if (free->bytes.capacity < count) {
      free->bytes.data.reset(new (std::nothrow) uint8_t[count]);
      free->bytes.capacity = free->bytes.data != nullptr ? count : 0;
      if (free->bytes.data == nullptr) return;  // no room: the next read goes to the host
    }
    free->start = reach;
    free->want = count;
    free->len = 0;
    free->error = 0;
    free->used = true;
    free->pending = true;
    Task task;
    task.handle = handle;
    task.buffer = static_cast<int>(free - f.ahead);
    Push(std::move(task));
  }
};

FileQueue::FileQueue(bool read_ahead) : state_(std::make_unique<State>()) {
  state_->read_ahead = read_ahead;
}

FileQueue::~FileQueue() = default;

void FileQueue::SetHostWriteForTest(HostWrite write) { g_host_write.store(write); }

void FileQueue::SetHostReadForTest(HostRead read) { g_host_read.store(read); }

void FileQueue::SetHostWriteOutForTest(HostWriteOut write_out) {
  g_host_write_out.store(write_out);
}

void FileQueue::Attach(Handle handle, int fd, dev_t device, ino_t inode) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  File& f = s.files[handle];
  f = File{};
  f.attached = true;
  f.fd = fd;
  f.device = device;
  f.inode = inode;
  s.attached.push_back(handle);
}

void FileQueue::WriteOutBehind(Handle handle) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  s.files[handle].write_out = true;
}

bool FileQueue::Attached(Handle handle) const {
  return handle < kMaxHandles && state_->files[handle].attached;
}

uint16_t FileQueue::Detach(Handle handle) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  File& f = s.files[handle];
  if (!f.attached) return DosError::kNone;
  s.Wait(lock, [&] {
    if (f.queued != 0) return false;
    for (const AheadBuffer& b : f.ahead) {
      if (b.pending) return false;
    }
    return true;
  });
  const uint16_t error = f.failed && !f.reported ? KeptFailureError(f.failure) : DosError::kNone;
  f = File{};
  s.attached.erase(std::find(s.attached.begin(), s.attached.end(), handle));
  return error;
}

uint16_t FileQueue::Read(Handle handle, uint8_t* buffer, uint32_t count, uint32_t* got) {
  State& s = *state_;
  File& f = s.files[handle];
  *got = 0;
  uint32_t done = 0;
  bool end = false;
  uint16_t error = DosError::kNone;
  {
    std::unique_lock lock(s.mutex);
    // What was written to the file, through any handle, is read back.
    s.SettleWrites(lock, f);
    while (done < count) {
      const uint64_t at = f.position + done;
      AheadBuffer* b = nullptr;
      for (AheadBuffer& candidate : f.ahead) {
        if (candidate.used && candidate.start <= at && at < candidate.start + candidate.want) {
          b = &candidate;
          break;
        }
      }
      if (b == nullptr) {
        // A reader that steps back over an unfinished record before each read starts a little
        // before the bytes read ahead: those few are read from the host, the rest is taken
        // from the buffer.
        const uint64_t wanted_end = f.position + count;
        for (AheadBuffer& candidate : f.ahead) {
          if (candidate.used && at < candidate.start && candidate.start < wanted_end &&
              (b == nullptr || candidate.start < b->start)) {
            b = &candidate;
          }
        }
        if (b == nullptr) break;
        const uint32_t gap = static_cast<uint32_t>(b->start - at);
        uint32_t more = 0;
        lock.unlock();
        const int e = PreadFull(f.fd, buffer + done, gap, at, &more);
        lock.lock();
        done += more;
        if (e != 0) {
          error = DosErrorFromErrno(e);
          break;
        }
        if (more < gap) {
          end = true;  // the file ended before the bytes read ahead
          break;
        }
        continue;
      }
      s.Wait(lock, [&] { return !b->pending; });
      if (b->error != 0) {
        b->used = false;  // read again directly, which reports the failure
        break;
      }
      if (at >= b->start + b->len) {
        end = true;  // the file ended there
        break;
      }
      const uint32_t n = static_cast<uint32_t>(
          std::min<uint64_t>(count - done, b->start + b->len - at));
      // Only this thread hands a buffer to the I/O thread, so it stays as it is unlocked.
      lock.unlock();
      std::memcpy(buffer + done, b->bytes.data.get() + (at - b->start), n);
      lock.lock();
      done += n;
    }
  }
  if (done < count && !end && error == DosError::kNone) {
    uint32_t more = 0;
    if (const int e = PreadFull(f.fd, buffer + done, count - done, f.position + done, &more)) {
      error = DosErrorFromErrno(e);
    }
    end = done + more < count;
    done += more;
  }
  f.position += done;
  *got = done;
  if (error == DosError::kNone && !end) s.ReadAhead(handle, f, count);
  return error;
}

uint16_t FileQueue::Write(Handle handle, const uint8_t* buffer, uint32_t count,
                          uint32_t* written) {
  State& s = *state_;
  File& f = s.files[handle];
  *written = 0;
  std::unique_lock lock(s.mutex);
  s.DropAhead(lock, f);
  if (f.direct || s.no_thread) {
    lock.unlock();
    return s.DirectWrite(f, buffer, count, written);
  }
  // A write much shorter than the one before (by more than an eighth: a buffer flushed when
  // the next record does not fit comes a little short) is most often the last of its file:
  // the writes before it are waited for and it goes out at once, so that a failure of any of
  // them is reported by a write rather than by the close. So does a small write.
  const bool last = count < f.last_write - f.last_write / 8 || count < kSmallestQueued;
  f.last_write = count;
  s.Wait(lock, [&] { return f.queued < (last ? 1 : kQueuedWrites); });
  if (f.failed && !f.reported) return s.ReportFailure(f, written);
  Bytes bytes;
  bool queue = !last && s.Start();
  if (queue) {
    if (!s.spare.empty()) {
      bytes = std::move(s.spare.back());
      s.spare.pop_back();
    }
    if (bytes.capacity < count) {
      bytes.data.reset(new (std::nothrow) uint8_t[count]);
      bytes.capacity = bytes.data != nullptr ? count : 0;
      queue = bytes.data != nullptr;
    }
  }
  if (!queue) {
    // Written at once: the last write, or no thread or no room for a copy. What is queued
    // goes first.
    s.Wait(lock, [&] { return f.queued == 0; });
    if (f.failed && !f.reported) return s.ReportFailure(f, written);
    lock.unlock();
    const int error = PwriteFull(f.fd, buffer, count, f.position, written);
    f.position += *written;
    if (error == 0) return DosError::kNone;
    f.direct = true;
    return IsDiskFull(error) ? DosError::kNone : DosErrorFromErrno(error, true, true);
  }
  lock.unlock();
  std::memcpy(bytes.data.get(), buffer, count);
  Task task;
  task.handle = handle;
  task.write = true;
  task.offset = f.position;
  task.length = count;
  task.bytes = std::move(bytes);
  lock.lock();
  ++f.queued;
  ++s.writes_pending;
  s.Push(std::move(task));
  f.position += count;
  *written = count;
  return DosError::kNone;
}

uint16_t FileQueue::Truncate(Handle handle) {
  State& s = *state_;
  File& f = s.files[handle];
  std::unique_lock lock(s.mutex);
  s.DropAhead(lock, f);
  s.SettleWrites(lock, f);
  if (f.failed && !f.reported) {
    uint32_t ignored = 0;
    (void)s.ReportFailure(f, &ignored);
    return KeptFailureError(f.failure);
  }
  lock.unlock();
  if (ftruncate(f.fd, static_cast<off_t>(f.position)) != 0) {
    return DosErrorFromErrno(errno, true, true);
  }
  return DosError::kNone;
}

uint16_t FileQueue::Seek(Handle handle, int64_t offset, SeekFrom from, uint64_t* position) {
  State& s = *state_;
  File& f = s.files[handle];
  off_t at = -1;
  switch (from) {
    case SeekFrom::kStart:
      at = lseek(f.fd, static_cast<off_t>(offset), SEEK_SET);
      break;
    case SeekFrom::kCurrent: {
      int64_t target = 0;
      if (__builtin_add_overflow(static_cast<int64_t>(f.position), offset, &target)) {
        errno = EOVERFLOW;
        break;
      }
      at = lseek(f.fd, static_cast<off_t>(target), SEEK_SET);
      break;
    }
    case SeekFrom::kEnd: {
      std::unique_lock lock(s.mutex);
      s.SettleWrites(lock, f);  // the end is where the last queued write put it
      lock.unlock();
      at = lseek(f.fd, static_cast<off_t>(offset), SEEK_END);
      break;
    }
  }
  if (at < 0) {
    // A move before the start of the file.
    return errno == EINVAL ? DosError::kSeekError : DosErrorFromErrno(errno);
  }
  f.position = static_cast<uint64_t>(at);
  *position = f.position;
  return DosError::kNone;
}

void FileQueue::SettlePath(const std::string& path) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.attached.empty()) return;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  File named;
  named.attached = true;
  named.device = st.st_dev;
  named.inode = st.st_ino;
  s.SettleWrites(lock, named);
  s.DropAhead(lock, named);
}

void FileQueue::SettleAll() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  s.Wait(lock, [&] { return s.writes_pending == 0; });
  for (Handle h : s.attached) s.DropAhead(lock, s.files[h]);
}

size_t FileQueue::BufferedBytes() const {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  size_t bytes = s.writing_bytes;
  for (const Bytes& b : s.spare) bytes += b.capacity;
  for (const Task& t : s.tasks) bytes += t.bytes.capacity;
  for (Handle h : s.attached) {
    for (const AheadBuffer& b : s.files[h].ahead) bytes += b.bytes.capacity;
  }
  return bytes;
}

}  // namespace platform
