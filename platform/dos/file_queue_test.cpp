// Tests of the disk files written behind and read ahead: the same calls give the same answers
// and leave the same bytes as the direct transfers, with and without injected faults; a failure
// of the host behind a queued write is reported once, by a later write or the close, and what
// reached the file is the start of what was given; a real full disk leaves what it leaves
// without the queue; the buffers stay few; an ending signal removes an unfinished file whose
// writes are still queued.
#include "platform/dos/file_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_test_support.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;

DosConfig Queued(bool on) {
  DosConfig config;
  config.queued_io = on;
  return config;
}

std::string Bytes(std::mt19937& random, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>('a' + random() % 26);
  return s;
}

// What one call answered, to be compared between the two ways.
struct Answer {
  uint16_t error = 0;
  uint64_t count = 0;
  std::string bytes;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << "error " << a.error << ", count " << a.count << ", " << a.bytes.size()
             << " bytes";
}

// One random script of calls on a file through two handles (one that writes, one that only
// reads), run on a DOS in the directory dir. The same seed gives the same calls.
class Script {
 public:
  Script(Dos& dos, std::string dir, uint32_t seed) : dos_(dos), dir_(std::move(dir)), random_(seed) {}

  std::vector<Answer> Run(int steps) {
    std::vector<Answer> answers;
    Handle writer = 0, reader = 0;
    answers.push_back({dos_.Create(dir_ + "\\F", 0, &writer), 0, ""});
    bool reader_open = false;
    for (int step = 0; step < steps; ++step) {
      const uint32_t pick = random_() % 100;
      Answer a;
      if (pick < 40) {
        const uint32_t n = Size();
        const std::string bytes = Bytes(random_, n);
        uint32_t written = 0;
        a.error = dos_.Write(writer, bytes.data(), n, &written);
        a.count = written;
      } else if (pick < 55 || (pick < 75 && !reader_open)) {
        a = Read(writer);
      } else if (pick < 75) {
        a = Read(reader);
      } else if (pick < 88) {
        a = Seek(random_() % 3 == 0 && reader_open ? reader : writer);
      } else if (pick < 92) {
        if (reader_open) a.error = dos_.Close(reader);
        if (!reader_open) a.error = dos_.Open(dir_ + "\\f", 0, &reader);
        reader_open = !reader_open && a.error == DosError::kNone;
      } else if (pick < 95) {
        a.error = dos_.Close(writer);
        a.count = dos_.Open(dir_ + "\\F", 2, &writer);
      } else {
        FindData found;
        a.error = dos_.FindFirst(dir_ + "\\F", 0, &found);
        a.count = found.size;
      }
      answers.push_back(a);
    }
    if (reader_open) answers.push_back({dos_.Close(reader), 0, ""});
    answers.push_back({dos_.Close(writer), 0, ""});
    return answers;
  }

 private:
  // Small transfers go straight to the host; larger ones are queued.
  uint32_t Size() {
    switch (random_() % 4) {
      case 0:
        return random_() % 64;  // 0 cuts the file at the position
      case 1:
        return 4096 + random_() % 4096;
      default:
        return 16384 + random_() % 50000;
    }
  }

  Answer Read(Handle h) {
    const uint32_t n = Size() + 1;
    std::string buffer(n, '\0');
    uint32_t got = 0;
    Answer a;
    a.error = dos_.Read(h, buffer.data(), n, &got);
    a.count = got;
    a.bytes = buffer.substr(0, got);
    return a;
  }

  Answer Seek(Handle h) {
    Answer a;
    uint64_t at = 0;
    switch (random_() % 4) {
      case 0:
        a.error = dos_.Seek(h, random_() % 300000, SeekFrom::kStart, &at);
        break;
      case 1:
        a.error = dos_.Seek(h, -static_cast<int64_t>(random_() % 70000), SeekFrom::kEnd, &at);
        break;
      default:  // a step back over part of the last read, as readers of records do
        a.error = dos_.Seek(h, -static_cast<int64_t>(random_() % 20000), SeekFrom::kCurrent, &at);
        break;
    }
    a.count = at;
    return a;
  }

  Dos& dos_;
  std::string dir_;
  std::mt19937 random_;
};

TEST(FileQueue, TheSameCallsGiveTheSameAnswersAndBytesAsTheDirectTransfers) {
  TempDir dir;
  std::filesystem::create_directory("direct");
  std::filesystem::create_directory("queued");
  // Fault plans that both ways meet at the same calls.
  const char* plans[] = {"", "write:7:29", "write:5:0:100", "read:4:30", "read:6:0:10",
                         "seek:9:25", "write:3+:0:0", "close:2:6"};
  int seed = 1;
  for (const char* plan : plans) {
    for (int round = 0; round < 6; ++round, ++seed) {
      // Every third round writes behind without reading ahead, as on fewer than 4 cores.
      DosConfig behind = Queued(true);
      behind.read_ahead = round % 3 != 2;
      TestDos direct(Queued(false)), queued(behind);
      ASSERT_TRUE(direct.faults.Parse(plan));
      ASSERT_TRUE(queued.faults.Parse(plan));
      const auto expected = Script(direct.dos, "direct", seed).Run(120);
      const auto answers = Script(queued.dos, "queued", seed).Run(120);
      ASSERT_EQ(answers.size(), expected.size());
      for (size_t i = 0; i < answers.size(); ++i) {
        ASSERT_EQ(answers[i], expected[i]) << "call " << i << ", plan \"" << plan << "\", seed "
                                           << seed;
      }
      ASSERT_TRUE(dir.Read("queued/F") == dir.Read("direct/F"))
          << "plan \"" << plan << "\", seed " << seed;
      EXPECT_EQ(queued.dos.OpenHandleCount(), 5);
    }
  }
}

TEST(FileQueue, QueuedWritesReachTheFileInOrderForEveryReaderAfterThem) {
  TempDir dir;
  TestDos t(Queued(true));
  Handle h = 0;
  ASSERT_EQ(t.dos.Create("out", 0, &h), DosError::kNone);
  std::mt19937 random(7);
  std::string model;
  uint32_t n = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string bytes = Bytes(random, 8192 + random() % 30000);
    ASSERT_EQ(t.dos.Write(h, bytes.data(), bytes.size(), &n), DosError::kNone);
    ASSERT_EQ(n, bytes.size());
    model += bytes;
  }
  // The header at the start is written last, over the first bytes.
  uint64_t at = 0;
  ASSERT_EQ(t.dos.Seek(h, 0, SeekFrom::kStart, &at), DosError::kNone);
  const std::string header = Bytes(random, 5000);
  ASSERT_EQ(t.dos.Write(h, header.data(), header.size(), &n), DosError::kNone);
  model.replace(0, header.size(), header);
  // Another handle of the same file, opened while writes may still be queued.
  EXPECT_TRUE(OpenAndRead(t.dos, "OUT") == model);
  ASSERT_EQ(t.dos.Seek(h, 0, SeekFrom::kEnd, &at), DosError::kNone);
  EXPECT_EQ(at, model.size()) << "the end is where the last queued write put it";
  // A rename and a search see the whole file.
  ASSERT_EQ(t.dos.Rename("out", "moved"), DosError::kNone);
  FindData found;
  ASSERT_EQ(t.dos.FindFirst("MOVED", 0, &found), DosError::kNone);
  EXPECT_EQ(found.size, model.size());
  ASSERT_EQ(t.dos.Close(h), DosError::kNone);
  EXPECT_TRUE(dir.Read("moved") == model) << "read from outside after the close";
}

TEST(FileQueue, AWriteThroughOneHandleReplacesWhatAnotherReadAhead) {
  TempDir dir;
  TestDos t(Queued(true));
  std::string model(200000, 'o');
  WriteFile(t.dos, "f", model);
  const size_t spare = t.dos.QueuedBytes();  // the buffer of that write, kept for the next
  Handle reader = 0, writer = 0;
  ASSERT_EQ(t.dos.Open("f", 0, &reader), DosError::kNone);
  ASSERT_EQ(t.dos.Open("f", 1, &writer), DosError::kNone);
  std::string buffer(20000, '\0');
  uint32_t n = 0;
  ASSERT_EQ(t.dos.Read(reader, buffer.data(), buffer.size(), &n), DosError::kNone);
  EXPECT_GE(t.dos.QueuedBytes(), spare + buffer.size()) << "the next bytes are read ahead";
  const std::string fresh(30000, 'N');
  uint64_t at = 0;
  ASSERT_EQ(t.dos.Seek(writer, 15000, SeekFrom::kStart, &at), DosError::kNone);
  ASSERT_EQ(t.dos.Write(writer, fresh.data(), fresh.size(), &n), DosError::kNone);
  model.replace(15000, fresh.size(), fresh);
  ASSERT_EQ(t.dos.Seek(reader, -10000, SeekFrom::kCurrent, &at), DosError::kNone);
  ASSERT_EQ(t.dos.Read(reader, buffer.data(), buffer.size(), &n), DosError::kNone);
  ASSERT_EQ(n, buffer.size());
  EXPECT_TRUE(buffer == model.substr(10000, buffer.size()));
  EXPECT_EQ(t.dos.Close(writer), DosError::kNone);
  EXPECT_EQ(t.dos.Close(reader), DosError::kNone);
  EXPECT_EQ(t.dos.QueuedBytes(), spare) << "what was read ahead goes with the handle";
}

std::atomic<uint64_t> g_host_bytes_read{0};

ssize_t CountingPread(int fd, void* bytes, size_t count, off_t offset) {
  const ssize_t n = pread(fd, bytes, count, offset);
  if (n > 0) g_host_bytes_read += static_cast<uint64_t>(n);
  return n;
}

// The engine reads a chunk, steps back over the unfinished record at its end and reads the
// next chunk from there: what was read ahead serves that read, and only the bytes stepped
// over come from the host again.
TEST(FileQueue, AReaderThatStepsBackBeforeEachReadTakesWhatWasReadAhead) {
  TempDir dir;
  std::mt19937 random(11);
  const std::string model = Bytes(random, 1500000);
  for (const uint32_t back : {20u, 1u, 30000u}) {
    TestDos t(Queued(true));
    WriteFile(t.dos, "f", model);
    g_host_bytes_read = 0;
    FileQueue::SetHostReadForTest(CountingPread);
    Handle r = 0;
    ASSERT_EQ(t.dos.Open("f", 0, &r), DosError::kNone);
    std::string buffer(65520, '\0'), read;
    uint32_t n = 0, reads = 0;
    uint64_t at = 0;
    for (;;) {
      ASSERT_EQ(t.dos.Read(r, buffer.data(), buffer.size(), &n), DosError::kNone);
      ++reads;
      if (n < buffer.size()) {
        read.append(buffer, 0, n);
        break;
      }
      read.append(buffer, 0, n - back);
      ASSERT_EQ(t.dos.Seek(r, -static_cast<int64_t>(back), SeekFrom::kCurrent, &at), 0);
    }
    EXPECT_EQ(t.dos.Close(r), DosError::kNone);
    FileQueue::SetHostReadForTest(nullptr);
    EXPECT_TRUE(read == model) << "back " << back << ": " << read.size() << " bytes";
    // Each byte once and those stepped over at most twice: nothing read ahead goes unused.
    EXPECT_LE(g_host_bytes_read.load(), model.size() + uint64_t{reads} * back)
        << "back " << back << ", " << reads << " reads";
  }
}

std::mutex g_write_out_mutex;
std::vector<std::pair<off_t, off_t>> g_written_out;

int RecordWriteOut(int, off_t offset, off_t count) {
  std::lock_guard lock(g_write_out_mutex);
  g_written_out.emplace_back(offset, count);
  return 0;
}

// A create that cuts an earlier file of a megabyte or more has its new bytes sent on to the
// disk as they are written, in steps, one range after the other; a new file, and a small one
// made again, are left to the host.
TEST(FileQueue, AFileMadeAgainOverItsEarlierBytesIsWrittenOutAsItGoes) {
  TempDir dir;
  std::mt19937 random(5);
  const std::string block = Bytes(random, 65536);
  const struct {
    size_t earlier;  // bytes of the file before the create; npos: no file
    bool written_out;
  } cases[] = {{std::string::npos, false}, {1000, false}, {3u << 20, true}};
  for (const auto& c : cases) {
    TestDos t(Queued(true));
    if (c.earlier != std::string::npos) WriteFile(t.dos, "out", std::string(c.earlier, 'e'));
    g_written_out.clear();
    FileQueue::SetHostWriteOutForTest(RecordWriteOut);
    Handle h = 0;
    ASSERT_EQ(t.dos.Create("out", 0, &h), DosError::kNone);
    uint32_t n = 0;
    std::string model;
    for (int i = 0; i < 400; ++i) {  // 25 MB
      ASSERT_EQ(t.dos.Write(h, block.data(), block.size(), &n), DosError::kNone);
      model += block;
    }
    ASSERT_EQ(t.dos.Close(h), DosError::kNone);
    FileQueue::SetHostWriteOutForTest(nullptr);
    EXPECT_TRUE(dir.Read("out") == model) << c.earlier;
    std::lock_guard lock(g_write_out_mutex);
    if (!c.written_out) {
      EXPECT_TRUE(g_written_out.empty()) << c.earlier;
      continue;
    }
    ASSERT_GE(g_written_out.size(), 2u);
    off_t next = 0;
    for (const auto& [offset, count] : g_written_out) {
      EXPECT_EQ(offset, next) << "the ranges follow each other from the start";
      EXPECT_GE(count, off_t{8} << 20);
      next = offset + count;
    }
    EXPECT_LE(next, static_cast<off_t>(model.size()));
    EXPECT_GE(next, static_cast<off_t>(model.size()) - (off_t{8} << 20));
  }
}

TEST(FileQueue, TheBuffersStayFewWhateverIsWritten) {
  TempDir dir;
  TestDos t(Queued(true));
  Handle w = 0, r = 0;
  ASSERT_EQ(t.dos.Create("big", 0, &w), DosError::kNone);
  const std::string block(65536, 'b');
  constexpr size_t kBound = 9 * 65536;  // three queued and four spare writes, two read ahead
  size_t most = 0;
  uint32_t n = 0;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(t.dos.Write(w, block.data(), block.size(), &n), DosError::kNone);
    most = std::max(most, t.dos.QueuedBytes());
  }
  ASSERT_EQ(t.dos.Open("big", 0, &r), DosError::kNone);
  std::string buffer(65536, '\0');
  uint64_t at = 0;
  do {
    ASSERT_EQ(t.dos.Read(r, buffer.data(), buffer.size(), &n), DosError::kNone);
    most = std::max(most, t.dos.QueuedBytes());
    if (n == buffer.size()) {
      ASSERT_EQ(t.dos.Seek(r, -100, SeekFrom::kCurrent, &at), 0);
    }
  } while (n == buffer.size());
  EXPECT_LE(most, kBound);
  EXPECT_GT(most, 0u);
  EXPECT_EQ(t.dos.Close(r), DosError::kNone);
  EXPECT_EQ(t.dos.Close(w), DosError::kNone);
  EXPECT_LE(t.dos.QueuedBytes(), 4 * 65536u) << "only spare write buffers stay";
}

// A host that fails its fail_at-th write (counted from the start of the test): with keep, it
// takes that many bytes first and fails the rest.
std::atomic<int> g_host_writes{0};
int g_fail_at = 0;
int g_fail_errno = 0;
size_t g_keep = 0;
bool g_failing = false;

ssize_t FailingHostWrite(int fd, const void* bytes, size_t count, off_t offset) {
  const int call = ++g_host_writes;
  if (g_failing) {
    g_failing = false;
    errno = g_fail_errno;
    return -1;
  }
  if (call == g_fail_at) {
    if (g_keep > 0 && count > g_keep) {
      g_failing = true;
      return pwrite(fd, bytes, g_keep, offset);
    }
    errno = g_fail_errno;
    return -1;
  }
  return pwrite(fd, bytes, count, offset);
}

struct HostWriteHook {
  HostWriteHook(int fail_at, int error, size_t keep) {
    g_host_writes = 0;
    g_fail_at = fail_at;
    g_fail_errno = error;
    g_keep = keep;
    g_failing = false;
    FileQueue::SetHostWriteForTest(FailingHostWrite);
  }
  ~HostWriteHook() { FileQueue::SetHostWriteForTest(nullptr); }
};

TEST(FileQueue, AFailureBehindAQueuedWriteIsReportedOnceByALaterWriteOrTheClose) {
  const struct {
    int error;
    size_t keep;
    uint16_t write_error;  // what the write that reports it answers (a full disk: none)
    uint16_t close_error;  // what the close that reports it answers
  } cases[] = {
      {EIO, 0, DosError::kWriteFault, DosError::kWriteFault},
      {EIO, 1000, DosError::kWriteFault, DosError::kWriteFault},
      {ENOSPC, 0, DosError::kNone, DosError::kDiskFull},
      {ENOSPC, 3000, DosError::kNone, DosError::kDiskFull},
      {EDQUOT, 10, DosError::kNone, DosError::kDiskFull},
  };
  constexpr uint32_t kBlock = 8192;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strerror(c.error)) + ", keep " + std::to_string(c.keep));
    // Eight writes, the third fails behind the call: a write after it reports the failure.
    {
      TempDir dir;
      TestDos t(Queued(true));
      HostWriteHook hook(3, c.error, c.keep);
      Handle h = 0;
      ASSERT_EQ(t.dos.Create("out", 0, &h), DosError::kNone);
      std::string expected;
      int reported = 0;
      for (int i = 1; i <= 8; ++i) {
        const std::string block(kBlock, static_cast<char>('0' + i));
        uint32_t n = 0;
        const uint16_t error = t.dos.Write(h, block.data(), kBlock, &n);
        if (error == c.write_error && n == 0) {
          EXPECT_EQ(reported, 0) << "reported once";
          EXPECT_GE(i, 4) << "a write reports what failed before it";
          EXPECT_LE(i, 6) << "no more than three writes are queued";
          reported = i;
          expected = std::string(kBlock, '1') + std::string(kBlock, '2') +
                     std::string(c.keep, '3');
        } else {
          ASSERT_EQ(error, DosError::kNone) << "write " << i;
          ASSERT_EQ(n, kBlock) << "write " << i;
          if (reported != 0) expected += block;  // written straight on, after what did reach
        }
      }
      EXPECT_NE(reported, 0);
      EXPECT_EQ(t.dos.Close(h), DosError::kNone) << "nothing left to report";
      EXPECT_TRUE(dir.Read("out") == expected) << dir.Read("out").size();
    }
    // The last write fails behind the call: the close reports it.
    {
      TempDir dir;
      TestDos t(Queued(true));
      HostWriteHook hook(2, c.error, c.keep);
      Handle h = 0;
      ASSERT_EQ(t.dos.Create("out", 0, &h), DosError::kNone);
      for (int i = 1; i <= 2; ++i) {
        const std::string block(kBlock, static_cast<char>('0' + i));
        uint32_t n = 0;
        ASSERT_EQ(t.dos.Write(h, block.data(), kBlock, &n), DosError::kNone);
        ASSERT_EQ(n, kBlock);
      }
      EXPECT_EQ(t.dos.Close(h), c.close_error);
      EXPECT_EQ(t.dos.OpenHandleCount(), 5) << "the handle is free all the same";
      EXPECT_TRUE(dir.Read("out") == std::string(kBlock, '1') + std::string(c.keep, '2'));
    }
  }
}

TEST(FileQueue, ARealFullDiskLeavesTheBytesItLeavesWithoutTheQueue) {
  TempDir dir;
  std::filesystem::create_directory("small");
  if (mount("tmpfs", "small", "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "a tmpfs of 1 MB cannot be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    ~Unmount() { umount2((std::filesystem::current_path() / "small").c_str(), MNT_DETACH); }
  } unmount;
  std::mt19937 random(3);
  const std::string stream = Bytes(random, 40 * 65536);
  std::string left[2];
  for (bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "queued" : "direct");
    TestDos t(Queued(queued));
    Handle h = 0;
    ASSERT_EQ(t.dos.Create("small/out", 0, &h), DosError::kNone);
    uint64_t given = 0;
    bool reported = false;
    for (int i = 0; i < 40 && !reported; ++i) {
      uint32_t n = 0;
      ASSERT_EQ(t.dos.Write(h, stream.data() + given, 65536, &n), DosError::kNone)
          << "a full disk is no error";
      reported = n < 65536;
      given += n;
    }
    const uint16_t closed = t.dos.Close(h);
    EXPECT_TRUE(reported || (queued && closed == DosError::kDiskFull));
    if (reported) {
      EXPECT_EQ(closed, DosError::kNone);
    }
    left[queued] = dir.Read("small/out");
    EXPECT_GT(left[queued].size(), 0u);
    EXPECT_LE(left[queued].size(), given);
    EXPECT_TRUE(stream.compare(0, left[queued].size(), left[queued]) == 0)
        << "the start of what was given";
    ASSERT_EQ(t.dos.Delete("small/out"), DosError::kNone);
  }
  EXPECT_EQ(left[true].size(), left[false].size()) << "as much reaches the disk either way";
}

// Whether the thread that does a host write holds SIGTERM, SIGINT and SIGHUP: the handler
// that removes unfinished files must run on a thread that knows which files exist.
std::atomic<int> g_writes_holding{0};
std::atomic<int> g_writes_seen{0};

ssize_t MaskCheckingHostWrite(int fd, const void* bytes, size_t count, off_t offset) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  ++g_writes_seen;
  if (sigismember(&mask, SIGTERM) && sigismember(&mask, SIGINT) && sigismember(&mask, SIGHUP)) {
    ++g_writes_holding;
  }
  return pwrite(fd, bytes, count, offset);
}

TEST(FileQueue, TheIoThreadHoldsTheEndingSignals) {
  TempDir dir;
  TestDos t(Queued(true));
  g_writes_seen = 0;
  g_writes_holding = 0;
  FileQueue::SetHostWriteForTest(MaskCheckingHostWrite);
  Handle h = 0;
  ASSERT_EQ(t.dos.Create("out", 0, &h), DosError::kNone);
  const std::string block(65536, 'm');
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(t.dos.Write(h, block.data(), block.size(), &n), 0);
  ASSERT_EQ(t.dos.Close(h), DosError::kNone);
  FileQueue::SetHostWriteForTest(nullptr);
  EXPECT_EQ(g_writes_seen, 4) << "every write was queued";
  EXPECT_EQ(g_writes_holding, g_writes_seen.load());
}

// The I/O thread writes slowly, so that writes are still queued when the signal comes.
ssize_t SlowHostWrite(int fd, const void* bytes, size_t count, off_t offset) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return pwrite(fd, bytes, count, offset);
}

TEST(FileQueue, AnEndingSignalRemovesAnUnfinishedFileWhoseWritesAreQueued) {
  TempDir dir;
  const pid_t child = fork();
  if (child == 0) {
    FileQueue::SetHostWriteForTest(SlowHostWrite);
    DosConfig config = Queued(true);
    FaultPlan faults;
    MemoryConsole console;
    Dos dos(config, &faults, &console);
    Handle h = 0;
    if (dos.Create("out", 0, &h) != DosError::kNone) _exit(3);
    const std::string block(65536, 'q');
    for (int i = 0; i < 10; ++i) {
      uint32_t n = 0;
      if (dos.Write(h, block.data(), block.size(), &n) != DosError::kNone) _exit(4);
    }
    kill(getpid(), SIGTERM);  // to the process: a thread that does not hold it takes it
    std::this_thread::sleep_for(std::chrono::seconds(5));
    _exit(5);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(dir.Exists("out"));
}

}  // namespace
}  // namespace platform
