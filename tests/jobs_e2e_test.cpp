// sortcall as scripts and cron run it: many jobs at once in one directory, a job that fails
// half way, a job ended by a signal, a job refused from its command text; and the files each
// leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
  const std::string program = BinPath("sortcall");
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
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
  for (int i = 0; i < 1000; ++i) {
    if (dir.Read(log).find("Ready to create output file") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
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

}  // namespace
