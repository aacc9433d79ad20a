// sortcall as scripts and cron run it: many jobs at once in one directory, a job that fails
// half way, a job ended by a signal or by the terminate key in the middle of a phase, a job
// on a disk that fills up, a job refused from its command text; and the files each leaves
// behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::BinPath;
using testing_support::RunProgram;
using testing_support::TempDir;

// Little memory and few handles: a list of a few thousand lines needs work files and
// intermediate merges.
const std::vector<std::string> kSmall = {"NGLIST_FREE_MEMORY=2000", "NGLIST_EMS_PAGES=0",
                                         "NGLIST_OPEN_FILES=12"};

// Polls `done` every `pause` until it answers true or a minute has gone by (a loaded machine,
// or a sanitizer build, may be slow to get a job to the point a test waits for).
template <typename Done>
bool WaitUntil(Done done, std::chrono::microseconds pause = std::chrono::microseconds(50)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

// n lines "kNNNNN" in a scrambled order, and the same sorted.
struct List {
  std::string text, sorted;
};
List MakeList(int n) {
  List list;
  for (int i = 0; i < n; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "k%05d\r\n", (i * 7919) % n);
    list.text += line;
    std::snprintf(line, sizeof line, "k%05d\r\n", i);
    list.sorted += line;
  }
  return list;
}

// The names in the current directory (and below) that begin with "SW": work files.
std::vector<std::string> WorkFilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("SW", 0) == 0) names.push_back(name);
  }
  return names;
}

// Makes the child process sortcall with args.
[[noreturn]] void ExecSortcall(const std::vector<std::string>& args) {
  const std::string program = BinPath("sortcall");
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// A start signal for many processes at once: each waits to read the pipe, and all go when
// its write end is closed everywhere.
struct Gate {
  int fd[2] = {-1, -1};
};

// A sortcall process: started when the gate opens (when there is one), standard input from
// `stdin_fd`, standard output into log_name.
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const Gate* gate, int stdin_fd, const std::string& log_name) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  const int log = open(log_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(log, 1);
  dup2(stdin_fd, 0);
  if (gate != nullptr) {
    // The child's own copy of the write end would keep the pipe open for ever.
    close(gate->fd[1]);
    char byte;
    (void)read(gate->fd[0], &byte, 1);
    close(gate->fd[0]);
  }
  ExecSortcall(args);
}

// A sortcall job watched from outside: its console (standard output and error) goes into a
// pipe that the test reads; with a keyboard, standard input is a pseudo-terminal that the
// test types on, as an operator would.
class WatchedJob {
 public:
  WatchedJob(const std::vector<std::string>& args, const std::vector<std::string>& env,
             bool keyboard) {
    int console[2];
    if (pipe2(console, O_CLOEXEC) != 0) return;
    int slave = -1;
    if (keyboard && openpty(&keys_, &slave, nullptr, nullptr, nullptr) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();  // a session of its own: the pseudo-terminal is its terminal
      if (slave >= 0) {
        (void)ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
      } else {
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
      }
      dup2(console[1], 1);
      dup2(console[1], 2);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      ExecSortcall(args);
    }
    if (slave >= 0) close(slave);
    close(console[1]);
    read_ = console[0];
  }
  ~WatchedJob() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Finish();
    }
    for (int fd : {read_, keys_}) {
      if (fd >= 0) close(fd);
    }
  }
  WatchedJob(const WatchedJob&) = delete;
  WatchedJob& operator=(const WatchedJob&) = delete;

  bool started() const { return pid_ > 0 && read_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& console() const { return console_; }

  // Reads what the console has for up to ms milliseconds; false when nothing came.
  bool Drain(int ms) {
    pollfd p{read_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(read_, buffer, sizeof buffer);
    if (n <= 0) return false;
    console_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(keys_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Reads the console to its end and collects the job; its wait status.
  int Finish() {
    while (Drain(10000)) {
    }
    int status = -1;
    if (waitpid(pid_, &status, 0) == pid_) reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int read_ = -1, keys_ = -1;
  std::string console_;
};

// The last phase shown before the result lines: where the job was when it stopped.
std::string LastPhase(const std::string& console) {
  const std::string shown = console.substr(0, console.find("NUMBER OF RECORDS"));
  std::string last;
  size_t last_at = 0;
  for (const char* phase : {"READING", "SORTING", "WRITING", "INT-MERGE", "MERGING"}) {
    const size_t at = shown.rfind(phase);
    if (at != std::string::npos && (last.empty() || at > last_at)) {
      last = phase;
      last_at = at;
    }
  }
  return last;
}

// Job j's own list: lines that name the job, so that a record read from another job's
// work file shows in the output.
List JobList(int job, int n) {
  List list;
  for (int i = 0; i < n; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "k%05d job%02d of a list that needs work files\r\n",
                  (i * 7919) % n, job);
    list.text += line;
    std::snprintf(line, sizeof line, "k%05d job%02d of a list that needs work files\r\n", i,
                  job);
    list.sorted += line;
  }
  return list;
}

// Started in the same hundredth of a second, the jobs begin with the same base name; each
// must find its own names (beside its output, or all in one WORK directory), write and
// merge its runs (intermediate merges included) and delete them, never another job's.
TEST(Jobs, ManyJobsStartedTogetherInOneDirectoryAllSucceed) {
  constexpr int kJobs = 24;
  std::vector<List> lists;
  for (int j = 0; j < kJobs; ++j) lists.push_back(JobList(j, 6000));
  for (const char* work : {"", " WORK(tmpw)"}) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "tmpw");
    for (int j = 0; j < kJobs; ++j) dir.Write("in" + std::to_string(j), lists[j].text);
    Gate gate;
    ASSERT_EQ(pipe(gate.fd), 0);
    const int null_in = open("/dev/null", O_RDONLY);
    std::vector<pid_t> pids;
    for (int j = 0; j < kJobs; ++j) {
      const std::string n = std::to_string(j);
      std::vector<std::string> env = kSmall;
      env.push_back("NGLIST_FAULTS_LOG=calls" + n);  // the platform calls the job made
      pids.push_back(Start({"in" + n, "out" + n, std::string("S(#1,C,A)") + work}, env, &gate,
                           null_in, "log" + n));
    }
    close(gate.fd[0]);
    close(gate.fd[1]);  // all of them go now
    close(null_in);
    for (int j = 0; j < kJobs; ++j) {
      const std::string n = std::to_string(j);
      int status = 0;
      ASSERT_EQ(waitpid(pids[j], &status, 0), pids[j]);
      const std::string log = dir.Read("log" + n);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << work << " job " << j;
      EXPECT_NE(log.find("SORT STATUS       =          0 "), std::string::npos)
          << work << " job " << j << ": " << log;
      // More runs than handles: intermediate merges, whose results are renamed into place.
      EXPECT_NE(dir.Read("calls" + n).find("\nrename "), std::string::npos)
          << work << " job " << j;
      EXPECT_TRUE(dir.Read("out" + n) == lists[j].sorted) << work << " job " << j;
    }
    EXPECT_EQ(WorkFilesIn(dir.path()), std::vector<std::string>{})
        << work << ": no job leaves a file";
  }
}

TEST(Jobs, AFailedJobDeletesTheWorkFilesItMade) {
  const List list = MakeList(6000);
  const struct {
    const char* fault;
    const char* status;
    bool keep;  // NGLIST_KEEP_WORK_FILES=1
  } cases[] = {
      {"createnew:3:5", "210", false},  // the third work file cannot be made
      {"createnew:3:5", "210", true},
      {"write:3:0:10", "240", false},  // the disk is full on the third run
      {"delete:1:5", "312", false},    // the first merged run cannot be deleted
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in", list.text);
    dir.Write("SW000000.001", "another job's");
    std::vector<std::string> env = kSmall;
    env.push_back(std::string("NGLIST_FAULTS=") + c.fault);
    if (c.keep) env.push_back("NGLIST_KEEP_WORK_FILES=1");
    const auto r = RunProgram("sortcall", {"in", "out", "S(#1,C,A)"}, "", env);
    EXPECT_NE(r.out.find(std::string("SORT STATUS       =          ") + c.status),
              std::string::npos)
        << c.fault << ": " << r.out;
    const std::vector<std::string> left = WorkFilesIn(dir.path());
    if (c.keep) {
      EXPECT_GE(left.size(), 3u) << c.fault << ": the call's work files are kept";
    } else {
      EXPECT_EQ(left, std::vector<std::string>{"SW000000.001"}) << c.fault;
    }
    EXPECT_EQ(dir.Read("SW000000.001"), "another job's");
  }
}

// Waits until the job shows the PAUS prompt (its runs written, the output not yet made).
bool WaitForPrompt(const TempDir& dir, const std::string& log) {
  return WaitUntil(
      [&] { return dir.Read(log).find("Ready to create output file") != std::string::npos; },
      std::chrono::milliseconds(10));
}

TEST(Jobs, AJobEndedByASignalTakesItsWorkFilesWithIt) {
  const List list = MakeList(6000);
  const struct {
    int sig;
    bool keep;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in", list.text);
    int key[2];  // the job waits for a key on standard input, which never comes
    ASSERT_EQ(pipe(key), 0);
    std::vector<std::string> env = kSmall;
    if (c.keep) env.push_back("NGLIST_KEEP_WORK_FILES=1");
    const pid_t pid = Start({"in", "out", "S(#1,C,A) PAUS"}, env, nullptr, key[0], "log");
    close(key[0]);
    ASSERT_TRUE(WaitForPrompt(dir, "log")) << dir.Read("log");
    ASSERT_FALSE(WorkFilesIn(dir.path()).empty()) << "the job has written its runs";
    kill(pid, c.sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(key[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig)
        << "signal " << c.sig << ": the process ends as the signal would have, status "
        << status;
    EXPECT_EQ(WorkFilesIn(dir.path()).empty(), !c.keep) << "signal " << c.sig;
    EXPECT_FALSE(dir.Exists("out"));
  }
}

TEST(Jobs, WithTermTheBreakSignalIsIgnoredAndOthersStillClean) {
  TempDir dir;
  dir.Write("in", MakeList(6000).text);
  int key[2];
  ASSERT_EQ(pipe(key), 0);
  const pid_t pid = Start({"in", "out", "S(#1,C,A) PAUS TERM"}, kSmall, nullptr, key[0], "log");
  close(key[0]);
  ASSERT_TRUE(WaitForPrompt(dir, "log")) << dir.Read("log");
  kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the job reads the terminate key itself";
  EXPECT_FALSE(WorkFilesIn(dir.path()).empty());
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(key[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(WorkFilesIn(dir.path()), std::vector<std::string>{});
}

// The OUTF header needs a fixed record length, known from the command text alone: a job
// whose OUTREC list has none is refused before it makes any file, so an existing output
// keeps its bytes, whatever road the records would have taken (MERG cannot have OUTF).
TEST(Jobs, AnOutfHeaderThatCannotBeWrittenIsRefusedBeforeAnyFileIsMade) {
  const struct {
    const char* in;
    const char* command;
  } cases[] = {
      {"in", "RECO(4) OUTF(CR) OUTREC(1,2,3,E)"},                   // copied load by load
      {"in + in2", "S(1,4,C,A) RECO(4) OUTF(CR) OUTREC(1,2,3,E)"},  // sorted in memory
      {"long", "S(1,4,C,A) RECO(4) OUTF(CR) OUTREC(1,2,3,E)"},      // would need work files
      {"in", "S(1,4,C,A) FILE(FE) RECO(4) OUTF(CR) OUTREC(1,2,3,E)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in", "abcdefgh");
    dir.Write("in2", "abcd");
    dir.Write("long", std::string(200000, 'x'));
    dir.Write("out", "PRECIOUS");
    const auto r = RunProgram("sortcall", {c.in, "out", c.command}, "", kSmall);
    EXPECT_NE(r.out.find("SORT STATUS       =          247"), std::string::npos)
        << c.command << ": " << r.out;
    EXPECT_EQ(dir.Read("out"), "PRECIOUS") << c.command;
    EXPECT_EQ(dir.Listing(), "in in2 long out ") << c.command << ": no header file either";
  }
}

// The output as a named pipe that the test reads: the job stops in the middle of writing it
// whenever the test stops reading.
class OutputPipe {
 public:
  explicit OutputPipe(const std::string& name) {
    if (mkfifo(name.c_str(), 0644) != 0) return;
    fd_ = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) (void)fcntl(fd_, F_SETPIPE_SZ, 4096);
  }
  ~OutputPipe() {
    if (fd_ >= 0) close(fd_);
  }
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  bool open_ok() const { return fd_ >= 0; }
  const std::string& bytes() const { return bytes_; }

  // Reads what the pipe holds now.
  void ReadAvailable() {
    char buffer[4096];
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      bytes_.append(buffer, static_cast<size_t>(got));
      opened_ = true;
    }
  }
  // Reads until at least n bytes have come (or the job has closed the pipe, or nothing came
  // for 10 s), keeping the job's console read; true when n bytes came.
  bool ReadUntil(size_t n, WatchedJob& job) {
    for (int idle = 0; bytes_.size() < n && idle < 1000; ++idle) {
      char buffer[4096];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        bytes_.append(buffer, static_cast<size_t>(got));
        opened_ = true;
        idle = 0;
        continue;
      }
      if (got == 0 && opened_) return false;  // every writer has gone
      (void)job.Drain(10);
    }
    return bytes_.size() >= n;
  }

 private:
  int fd_ = -1;
  bool opened_ = false;  // data has come: the job has the pipe open, and an end is its close
  std::string bytes_;
};

// The terminate key pressed in the middle of each phase, with and without the confirmation:
// the job stops with 299, its work files gone, and an output, if one was begun, closed with
// the start of the result; answering N lets it finish. The key is typed while the job is
// held up in a write of its output (a named pipe that the test stops reading), or, in the
// cycles of reading, sorting, writing runs and merging them, as soon as its first run is on
// disk.
TEST(Jobs, TheTerminateKeyInTheMiddleOfEachPhaseLeavesNoWorkFile) {
  const List few = MakeList(6000);      // five runs: no intermediate merge
  const List many = JobList(1, 6000);   // intermediate merges
  const List long_list = JobList(2, 60000);
  const struct {
    const char* name;
    const List* list;
    const char* command;
    bool small;
    bool to_pipe;          // held up in an output write; otherwise at the first run
    const char* stops_in;  // the phases the stop may show last
  } cases[] = {
      {"cycles", &long_list, "S(#1,C,A) VERB", true, false, "READING SORTING WRITING INT-MERGE"},
      {"final merge", &many, "S(#1,C,A) VERB", true, true, "MERGING"},
      {"writing the output", &many, "S(#1,C,A) VERB", false, true, "WRITING"},
      {"copying", &many, "VERB", true, true, "READING WRITING"},
  };
  for (const auto& c : cases) {
    for (const char* answer : {"", "y", "n"}) {
      const std::string what =
          std::string(c.name) + (*answer ? std::string(", answer ") + answer : "");
      TempDir dir;
      dir.Write("in", c.list->text);
      const std::string term = *answer ? " TERM(27,Y,24,0)" : " TERM";
      std::unique_ptr<OutputPipe> out_pipe;
      if (c.to_pipe) {
        out_pipe = std::make_unique<OutputPipe>("out");
        ASSERT_TRUE(out_pipe->open_ok());
      }
      WatchedJob job({"in", "out", c.command + term},
                     c.small ? kSmall : std::vector<std::string>{}, true);
      ASSERT_TRUE(job.started());
      if (c.to_pipe) {
        // A part of the output is read; then the job fills the pipe and waits.
        ASSERT_TRUE(out_pipe->ReadUntil(20000, job)) << what << ": " << job.console();
        while (job.Drain(50)) {
        }
      } else {
        const bool run_made = WaitUntil([&] {
          if (!WorkFilesIn(dir.path()).empty()) return true;
          (void)job.Drain(1);
          return false;
        }, std::chrono::microseconds(0));
        ASSERT_TRUE(run_made) << what;
      }
      job.Type("\x1b");
      if (*answer) {
        (void)WaitUntil([&] {
          if (job.console().find("Terminate Sort?(y/n):") != std::string::npos) return true;
          if (c.to_pipe) out_pipe->ReadAvailable();
          (void)job.Drain(10);
          return false;
        }, std::chrono::microseconds(0));
        ASSERT_NE(job.console().find("Terminate Sort?(y/n):"), std::string::npos) << what;
        job.Type(answer);
      }
      if (c.to_pipe) (void)out_pipe->ReadUntil(std::string::npos, job);
      const int status = job.Finish();
      const std::string& console = job.console();
      const std::string out = c.to_pipe ? out_pipe->bytes() : dir.Read("out");
      const std::string expected =
          std::string(c.command) == "VERB" ? c.list->text : c.list->sorted;
      EXPECT_EQ(WorkFilesIn(dir.path()), std::vector<std::string>{}) << what;
      EXPECT_EQ(dir.Read("in"), c.list->text) << what;
      if (std::string(answer) == "n") {
        EXPECT_NE(console.find("SORT STATUS       =          0 "), std::string::npos) << what;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
        EXPECT_TRUE(out == expected) << what << ": " << out.size() << " bytes";
        continue;
      }
      EXPECT_NE(console.find("SORT STATUS       =          299 "), std::string::npos)
          << what << ": " << console;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << what;
      const std::string last = LastPhase(console);
      EXPECT_TRUE(!last.empty() && std::string(c.stops_in).find(last) != std::string::npos)
          << what << ": stopped in " << last << ": " << console;
      // What was written of the output is the start of the result.
      EXPECT_TRUE(out.size() < expected.size() && expected.compare(0, out.size(), out) == 0)
          << what << ": " << out.size() << " bytes";
    }
  }
}

// SIGINT, SIGTERM or SIGHUP while a long sort or copy writes its output: the process ends as
// the signal would, with no work file left, and the output is either whole (the signal came
// after it was closed) or not there at all, never a part that looks whole.
TEST(Jobs, ASignalWhileTheOutputIsWrittenLeavesItWholeOrNotAtAll) {
  const List list = JobList(3, 60000);
  const struct {
    const char* command;
    int sig;
  } cases[] = {{"S(#1,C,A)", SIGINT}, {"S(#1,C,A)", SIGTERM}, {"S(#1,C,A)", SIGHUP},
               {"", SIGTERM}};
  for (const auto& c : cases) {
    const std::string what = std::string(c.command) + " signal " + std::to_string(c.sig);
    const std::string& expected = *c.command ? list.sorted : list.text;
    int cut = 0;  // runs in which the signal came while the output was open
    for (int attempt = 0; attempt < 20 && cut == 0; ++attempt) {
      TempDir dir;
      dir.Write("in", list.text);
      dir.Write("out", "an earlier output");
      WatchedJob job({"in", "out", c.command}, kSmall, false);
      ASSERT_TRUE(job.started());
      // As soon as the output has been begun.
      const bool begun = WaitUntil([&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(dir.path() / "out", ec);
        return !ec && size > 0 && size != 17;
      });
      ASSERT_TRUE(begun) << what;
      kill(job.pid(), c.sig);
      const int status = job.Finish();
      EXPECT_EQ(WorkFilesIn(dir.path()), std::vector<std::string>{}) << what;
      EXPECT_EQ(dir.Read("in"), list.text) << what;
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), c.sig) << what;
        EXPECT_EQ(job.console().find("SORT STATUS"), std::string::npos) << what;
        // A signal between the output's close and the end of the process finds it whole.
        if (dir.Exists("out") && dir.Read("out") == expected) continue;
        ++cut;
        EXPECT_FALSE(dir.Exists("out")) << what << ": an unfinished output is taken away";
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << " " << status;
        EXPECT_TRUE(dir.Read("out") == expected) << what;
      }
    }
    EXPECT_GT(cut, 0) << what << ": the signal never came while the output was written";
  }
}

// A job killed outright (SIGKILL) cannot clean up: its work files stay. A new job in the same
// directory goes past their names, finishes right, and leaves them as they are.
TEST(Jobs, AfterAJobIsKilledOutrightANewJobInTheSameDirectoryWorks) {
  const List list = JobList(4, 60000);
  TempDir dir;
  dir.Write("in", list.text);
  WatchedJob job({"in", "out", "S(#1,C,A)"}, kSmall, false);
  ASSERT_TRUE(job.started());
  std::vector<std::string> left;
  (void)WaitUntil([&] {
    left = WorkFilesIn(dir.path());
    return left.size() >= 3;
  });
  ASSERT_GE(left.size(), 3u) << "the job has written runs";
  kill(job.pid(), SIGKILL);
  const int status = job.Finish();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  left = WorkFilesIn(dir.path());
  std::sort(left.begin(), left.end());
  ASSERT_FALSE(left.empty());
  std::map<std::string, std::string> bytes;
  for (const std::string& name : left) bytes[name] = dir.Read(name);

  for (const char* work : {"", " WORK(.)"}) {
    const auto r = RunProgram("sortcall", {"in", "again", std::string("S(#1,C,A)") + work}, "",
                              kSmall);
    EXPECT_NE(r.out.find("SORT STATUS       =          0 "), std::string::npos)
        << work << ": " << r.out;
    EXPECT_TRUE(dir.Read("again") == list.sorted) << work;
    std::vector<std::string> now = WorkFilesIn(dir.path());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, left) << work << ": only the killed job's files, untouched";
    for (const auto& [name, content] : bytes) {
      EXPECT_TRUE(dir.Read(name) == content) << work << ": " << name;
    }
  }
}

// A small file system that fills up: the job ends with 240 or 241 and takes its work files
// away; the input is unchanged and nothing else is made but (at most) the output begun; the
// next job, with room, succeeds. Needs the right to mount a size-limited tmpfs; skipped
// without it.
TEST(Jobs, ARealFullDiskGivesTheDiskStatusAndFreesItsRoom) {
  const List list = JobList(5, 60000);  // 2.7 MB
  TempDir dir;
  dir.Write("in", list.text);
  std::filesystem::create_directory(dir.path() / "small");
  if (mount("tmpfs", (dir.path() / "small").c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "a tmpfs of 2 MB cannot be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir.path() / "small"};
  const struct {
    const char* out;
    const char* work;
    const char* fills;
  } cases[] = {
      {"small/out", "", "work files and output on the small disk"},
      {"out", " WORK(small/)", "work files on the small disk"},
      {"small/out", " WORK(.)", "the output on the small disk"},
  };
  for (const auto& c : cases) {
    const auto r = RunProgram("sortcall", {"in", c.out, std::string("S(#1,C,A)") + c.work}, "",
                              kSmall);
    EXPECT_TRUE(r.out.find("SORT STATUS       =          240 ") != std::string::npos ||
                r.out.find("SORT STATUS       =          241 ") != std::string::npos)
        << c.fills << ": " << r.out;
    EXPECT_EQ(r.exit_code, 1) << c.fills;
    EXPECT_TRUE(dir.Read("in") == list.text) << c.fills;
    EXPECT_EQ(WorkFilesIn(dir.path()), std::vector<std::string>{}) << c.fills;
    std::vector<std::string> on_small;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "small")) {
      on_small.push_back(e.path().filename().string());
    }
    EXPECT_TRUE(on_small.empty() || on_small == std::vector<std::string>{"out"}) << c.fills;
    // What was written of an output on the small disk is the start of the result.
    const std::string out = dir.Read(c.out);
    EXPECT_TRUE(out.size() < list.sorted.size() && list.sorted.compare(0, out.size(), out) == 0)
        << c.fills;
    std::filesystem::remove(dir.path() / c.out);
    // With its room back, a smaller job on the same disk succeeds.
    const List few = MakeList(6000);
    dir.Write("few", few.text);
    const auto next =
        RunProgram("sortcall", {"few", "small/few.out", std::string("S(#1,C,A)") + c.work}, "", kSmall);
    EXPECT_NE(next.out.find("SORT STATUS       =          0 "), std::string::npos)
        << c.fills << ": " << next.out;
    EXPECT_TRUE(dir.Read("small/few.out") == few.sorted) << c.fills;
    std::filesystem::remove(dir.path() / "small/few.out");
  }
}

// The lines of all the work files in a directory, sorted: what a user gets back from them.
std::string LinesOfWorkFiles(const TempDir& dir) {
  std::vector<std::string> lines;
  for (const std::string& name : WorkFilesIn(dir.path())) {
    const std::string bytes = dir.Read(name);
    for (size_t at = 0; at < bytes.size();) {
      const size_t end = bytes.find('\n', at);
      lines.push_back(bytes.substr(at, end == std::string::npos ? end : end + 1 - at));
      at = end == std::string::npos ? bytes.size() : end + 1;
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& line : lines) all += line;
  return all;
}

// A plain sort may write its output over its own input. Once its final merge has made the
// output (emptying the input), the input's records are only in the work files: a failure or
// a signal from then on keeps them, so that no record is lost. A failure before that point
// leaves the input as it was and takes the work files away.
TEST(Jobs, ASortOntoItsOwnInputCutShortKeepsItsRecordsInTheWorkFiles) {
  const List list = JobList(6, 60000);
  const std::string job = "S(#1,C,A)";
  // The job on the whole list in dir, with one setting more than the small machine's.
  const auto sort_onto_itself = [&](const TempDir& dir, const std::string& setting) {
    dir.Write("big", list.text);
    std::vector<std::string> env = kSmall;
    env.push_back(setting);
    return RunProgram("sortcall", {"big", "big", job}, "", env);
  };
  int writes = 0;  // the job's writes, counted on a run of its own
  {
    TempDir dir;
    const auto r = sort_onto_itself(dir, "NGLIST_FAULTS_LOG=calls");
    ASSERT_NE(r.out.find("SORT STATUS       =          0 "), std::string::npos) << r.out;
    ASSERT_TRUE(dir.Read("big") == list.sorted);
    const std::string calls = dir.Read("calls");
    for (size_t at = calls.find("write "); at != std::string::npos;
         at = calls.find("write ", at + 1)) {
      if (at == 0 || calls[at - 1] == '\n') ++writes;
    }
  }
  ASSERT_GT(writes, 300);
  {  // the disk full late in the final merge
    TempDir dir;
    const auto r = sort_onto_itself(dir, "NGLIST_FAULTS=write:" + std::to_string(writes - 100) + ":0:10");
    EXPECT_NE(r.out.find("SORT STATUS       =          240 "), std::string::npos) << r.out;
    EXPECT_LT(dir.Read("big").size(), list.text.size());
    EXPECT_TRUE(LinesOfWorkFiles(dir) == list.sorted) << "every record is in the work files";
  }
  {  // a failure before the final merge: the input is whole, the work files go
    TempDir dir;
    const auto r = sort_onto_itself(dir, "NGLIST_FAULTS=createnew:3:5");
    EXPECT_NE(r.out.find("SORT STATUS       =          210 "), std::string::npos) << r.out;
    EXPECT_TRUE(dir.Read("big") == list.text);
    EXPECT_EQ(WorkFilesIn(dir.path()), std::vector<std::string>{});
  }
  int cut = 0;  // SIGTERM while the output was being written over the input
  for (int attempt = 0; attempt < 20 && cut == 0; ++attempt) {
    TempDir dir;
    dir.Write("big", list.text);
    WatchedJob running({"big", "big", job}, kSmall, false);
    ASSERT_TRUE(running.started());
    // Until the output has cut the input short, or the job has ended before a look saw it.
    bool emptied = false;
    ASSERT_TRUE(WaitUntil([&] {
      std::error_code ec;
      emptied = std::filesystem::file_size(dir.path() / "big", ec) < list.text.size() && !ec;
      siginfo_t info{};
      return emptied || (waitid(P_PID, static_cast<id_t>(running.pid()), &info,
                                WEXITED | WNOHANG | WNOWAIT) == 0 &&
                         info.si_pid == running.pid());
    }));
    kill(running.pid(), SIGTERM);
    const int status = running.Finish();
    // Finished, or signalled after the output was closed (the work files then gone): whole.
    if (!WIFSIGNALED(status) || dir.Read("big") == list.sorted) {
      EXPECT_TRUE(dir.Read("big") == list.sorted);
      continue;
    }
    ++cut;
    EXPECT_TRUE(LinesOfWorkFiles(dir) == list.sorted) << "every record is in the work files";
  }
  EXPECT_GT(cut, 0) << "the signal never came while the output was written";
}

// A WORK directory written as a non-letter and a colon ("1:", "*:") names no drive: the job is
// refused from its command text and makes no file at all (once it made work files that its
// terminate key then failed to find and delete). A single digit is a directory of that name.
TEST(Jobs, AWorkDirectoryThatIsNoDriveIsRefusedBeforeAnyFileIsMade) {
  for (const char* work : {"WORK(1:)", "WORK(*:)", "WORK(1:\\TMP)"}) {
    TempDir dir;
    dir.Write("in", JobList(7, 6000).text);
    const auto r =
        RunProgram("sortcall", {"in", "out", std::string("S(#1,C,A) TERM ") + work}, "", kSmall);
    EXPECT_NE(r.out.find("SORT STATUS       =          10022 "), std::string::npos)
        << work << ": " << r.out;
    EXPECT_EQ(dir.Listing(), "in ") << work;
  }
}

}  // namespace
