// nglist in a real terminal: tmux runs it in an 80 x 25 pane; the test types the reply and
// reads the screen. Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ShellQuote;
using testing_support::TempDir;

// Runs the command through the shell and returns what it writes to standard output. If the pipe
// can't be opened the result is empty, which the polling methods below simply take as "not yet".
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class TmuxSession {
 public:
  // tmux does not always keep a pane's exit status (the pane may count as dead before the
  // status is collected), so a shell around the program writes it to a file outside the
  // program's directory.
  explicit TmuxSession(const std::string& directory)
      : socket_("nglist-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions_)) {
    const std::string program = ShellQuote(testing_support::BinPath("nglist"));
    const std::string script = "\"$0\"; echo $? > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"";
    Run("new-session -d -x 80 -y 25 -c " + ShellQuote(directory) + " " +
        ShellQuote("sh -c " + ShellQuote(script) + " " + program + " " +
                   ShellQuote(status_.string())));
    Run("set-option -t 0 remain-on-exit on");
  }
  ~TmuxSession() {
    Run("kill-server");
    std::error_code ignored;
    std::filesystem::remove(status_, ignored);
  }

  void Run(const std::string& args) {
    std::string command = "tmux -L " + socket_ + " " + args + " >/dev/null 2>&1";
    (void)std::system(command.c_str());
  }
  std::string Screen() { return Capture("tmux -L " + socket_ + " capture-pane -p -t 0"); }
  bool Dead() {
    return Capture("tmux -L " + socket_ + " display-message -p -t 0 '#{pane_dead}'").find('1') !=
           std::string::npos;
  }
  // The exit code of the program once the pane is dead.
  std::string ExitStatus() {
    std::ifstream in(status_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits until the screen shows the text (or the time runs out).
  bool WaitFor(const std::string& text, int seconds = 20) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitForExit(int seconds = 20) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (Dead() && std::filesystem::exists(status_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  static inline int sessions_ = 0;  // every session has a server of its own
  std::string socket_;
  std::filesystem::path status_ = std::filesystem::temp_directory_path() / (socket_ + ".status");
};

bool HaveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// Two names are in both lists. Only rec.only is in active alone, which gives the one uncarried
// record expected below; board.only is the opposite case.
void WriteLists(const TempDir& dir) {
  dir.Write("active", "alt.test 1 1 y\ncomp.lang.c 1 1 y\nrec.only 1 1 y\n");
  dir.Write("groups", "alt.test,1\r\ncomp.lang.c,2\r\nboard.only,3\r\n");
}

TEST(NglistTerminalTest, RunInATerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const char* reply : {"y", "Y"}) {
    TempDir dir;
    WriteLists(dir);
    TmuxSession tmux(dir.path().string());
    ASSERT_TRUE(tmux.WaitFor("Press Y to continue or N to abort")) << tmux.Screen();
    std::string screen = tmux.Screen();
    EXPECT_NE(screen.find("nglist / active list parser for PCBoard 15.x version 1.1"),
              std::string::npos);
    EXPECT_EQ(screen.find("Press"), screen.find("Press Y to continue or N to abort"));
    tmux.Run(std::string("send-keys -t 0 ") + reply + " Enter");
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Screen();
    EXPECT_EQ(tmux.ExitStatus(), "0\n");
    screen = tmux.Screen();
    // The screen was cleared: the banner is gone, the titles and result lines are there.
    EXPECT_EQ(screen.find("Run UUUTIL"), std::string::npos) << screen;
    EXPECT_NE(
        screen.find("Output available uncarried list (AUC.LST)\nNUMBER OF RECORDS =          1"),
        std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Readability Fixup"), std::string::npos) << screen;
    // A phase message never stays visible between a title and its result line.
    EXPECT_EQ(screen.find("SORTING"), std::string::npos) << screen;
    EXPECT_NE(dir.Read("AUC.LST").find("rec.only\r\n"), std::string::npos);
  }
}

TEST(NglistTerminalTest, NoAndACommaReply) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  {
    TempDir dir;
    WriteLists(dir);
    TmuxSession tmux(dir.path().string());
    ASSERT_TRUE(tmux.WaitFor("Press Y to continue or N to abort")) << tmux.Screen();
    tmux.Run("send-keys -t 0 n Enter");
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Screen();
    EXPECT_EQ(tmux.Screen().find("Processing"), std::string::npos);
    // Only the two input files are there: a refused run creates nothing.
    EXPECT_EQ(dir.Listing(), "active groups ");
  }
  {
    TempDir dir;
    WriteLists(dir);
    TmuxSession tmux(dir.path().string());
    ASSERT_TRUE(tmux.WaitFor("Press Y to continue or N to abort")) << tmux.Screen();
    // "y,n" is no key name, so tmux types it as plain characters, while Enter is sent as the key.
    tmux.Run("send-keys -t 0 y,n Enter");
    ASSERT_TRUE(tmux.WaitFor("Redo from start")) << tmux.Screen();
    std::string screen = tmux.Screen();
    size_t redo = screen.find("Redo from start");
    // The search starts at the message because the first prompt may still be on the screen above
    // it and would match.
    EXPECT_NE(screen.find("Press Y to continue or N to abort", redo), std::string::npos) << screen;
    tmux.Run("send-keys -t 0 N Enter");
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Screen();
    EXPECT_EQ(dir.Listing(), "active groups ");
  }
}

// A wrong export shows its warning on the prompt screen, above the prompt; a call that fails
// is named on the last line of the run, which ends with exit code 1.
TEST(NglistTerminalTest, WarningAndFailedCall) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.Write("active", "alt.test 1 1 y\n" + std::string(1005, 'x') + " 1 1 y\n");
  dir.Write("groups", "alt.test,1\nboard.only,3\n");
  TmuxSession tmux(dir.path().string());
  ASSERT_TRUE(tmux.WaitFor("Press Y to continue or N to abort")) << tmux.Screen();
  std::string screen = tmux.Screen();
  const size_t warning = screen.find("Warning: groups has lines ended by LF alone");
  const size_t conversion = screen.find("\n  sed 's/\\r*$/\\r/' groups > groups.new");
  const size_t prompt = screen.find("\n\nPress Y to continue or N to abort");
  EXPECT_LT(screen.find("in this directory too."), warning) << screen;
  EXPECT_LT(warning, conversion) << screen;
  EXPECT_LT(conversion, prompt) << screen;
  EXPECT_NE(prompt, std::string::npos) << screen;
  tmux.Run("send-keys -t 0 y Enter");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Screen();
  EXPECT_EQ(tmux.ExitStatus(), "1\n");
  screen = tmux.Screen();
  EXPECT_NE(screen.find("Readability Fixup\n"
                        "The reports are incomplete: call 4 (master.s) ended with status 256.\n"),
            std::string::npos)
      << screen;
}

}  // namespace
