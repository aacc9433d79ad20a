// The consoles: the in-memory screen model and key queues; the process console over pipes
// (no escape sequence, the CR for a move to the start of the line, input read byte by byte)
// and over a pseudo-terminal (raw keys decoded into extended codes, the one position query,
// the terminal put back on exit and on a signal).
#include "platform/console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace platform {
namespace {

// ---- MemoryConsole ------------------------------------------------------------------------

TEST(MemoryConsole, ScreenFollowsTheCharacterOutput) {
  MemoryConsole c;
  // The CR LF puts "de" at the start of row 1. The bare LF then goes down from column 2, so 'f'
  // lands at row 2, column 2.
  c.Write("abc\r\nde\nf");
  EXPECT_EQ(c.screen[0].substr(0, 4), "abc ");
  EXPECT_EQ(c.screen[1].substr(0, 3), "de ");
  EXPECT_EQ(c.screen[2].substr(0, 3), "  f") << "LF alone keeps the column";
  // CR returns to column 0, "xy" fills columns 0 and 1, the backspace steps to 1 and 'z' replaces
  // 'y'. The 'f' in column 2 stays and the cursor ends on it.
  c.Write("\rxy\bz");
  EXPECT_EQ(c.screen[2].substr(0, 3), "xzf") << "backspace steps back without erasing";
  uint8_t row = 0, col = 0;
  c.GetCursor(&row, &col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(c.output, "abc\r\nde\nf\rxy\bz");

  // Columns 75 to 79 take "01234"; the other five characters go on at row 11, column 0.
  c.SetCursor(10, 75);
  c.Write("0123456789");
  EXPECT_EQ(c.screen[10].substr(75), "01234");
  EXPECT_EQ(c.screen[11].substr(0, 6), "56789 ") << "wrap at the last column";

  // The line feed on row 24 moves every row up by one, so the "56789" that wrapped onto row 11 is
  // looked for on row 10 below.
  c.SetCursor(24, 0);
  c.Write("bottom\r\n");
  EXPECT_EQ(c.screen[23].substr(0, 6), "bottom") << "a line feed on the last row scrolls";
  EXPECT_EQ(c.screen[24], std::string(80, ' '));
  EXPECT_EQ(c.screen[10].substr(0, 5), "56789");
  c.GetCursor(&row, &col);
  EXPECT_EQ(row, 24);
  EXPECT_EQ(col, 0);

  c.ClearScreen();
  c.GetCursor(&row, &col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  for (const std::string& line : c.screen) EXPECT_EQ(line, std::string(80, ' '));
}

TEST(MemoryConsole, KeysLinesAndEcho) {
  MemoryConsole c;
  EXPECT_FALSE(c.KeyWaiting());
  EXPECT_EQ(c.ReadKey(false), -1) << "no key left is the end of input";
  // The length is given because the literal holds a NUL: without it the string would end after
  // 'a'.
  c.QueueKeys(std::string("a\0;b", 4));  // 'a', F1 (0, 59 = ';'), 'b'
  EXPECT_TRUE(c.KeyWaiting());
  EXPECT_EQ(c.ReadKey(true), 'a');
  EXPECT_EQ(c.ReadKey(true), 0);
  // 59 is also the character ';', so only the 0 read just before it keeps it from being echoed.
  EXPECT_EQ(c.ReadKey(true), 59);
  EXPECT_EQ(c.output, "a") << "the codes of an extended key are not echoed";
  EXPECT_EQ(c.ReadKey(false), 'b');
  EXPECT_EQ(c.output, "a");
  EXPECT_FALSE(c.KeyWaiting());

  c.QueueKeys("xyz");
  c.FlushKeys();
  EXPECT_FALSE(c.KeyWaiting());
  EXPECT_EQ(c.flushes, 1);
  // A flush between the two codes of an extended key: the next key is an ordinary one again.
  c.QueueKeys(std::string("\0;", 2));
  // This 0 leaves a scan code expected. If the flush did not forget that, 'n' would be taken for
  // the scan code and not be echoed.
  EXPECT_EQ(c.ReadKey(true), 0);
  c.FlushKeys();
  c.QueueKeys("n");
  EXPECT_EQ(c.ReadKey(true), 'n');
  EXPECT_EQ(c.output, "an");
  c.output.clear();

  std::string line = "old";
  EXPECT_FALSE(c.ReadLine(&line));
  c.QueueLine("first");
  // An empty line is still a line: ReadLine returns true and echoes a bare CR LF, unlike the false
  // of an empty queue.
  c.QueueLine("");
  ASSERT_TRUE(c.ReadLine(&line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(c.ReadLine(&line));
  EXPECT_EQ(line, "");
  EXPECT_EQ(c.output, "first\r\n\r\n");
  EXPECT_FALSE(c.ReadLine(&line));
}

// ---- Helpers for the process console -------------------------------------------------------

// What arrives on fd: at least `want` bytes (waiting up to two seconds for them), and then
// whatever follows within quiet_ms.
std::string Drain(int fd, size_t want, int quiet_ms = 50) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    // Worked out anew on each pass: while bytes are still owed, a silent 20 ms poll is retried
    // until the deadline; after that the first silence of quiet_ms ends the loop. With want 0 only
    // the silence counts, which is how the tests show that nothing was sent.
    const bool waiting = got.size() < want && std::chrono::steady_clock::now() < until;
    if (poll(&p, 1, waiting ? 20 : quiet_ms) <= 0 || !(p.revents & POLLIN)) {
      if (waiting) continue;
      break;
    }
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Drains fd expecting `expected`.
std::string DrainLike(int fd, std::string_view expected) { return Drain(fd, expected.size()); }

void Send(int fd, std::string_view bytes) {
  // A short write fails too. The assertion leaves only this helper, so the calling test runs on,
  // already marked as failed.
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Owns both descriptors. An end that is closed or was never opened is -1, so a test may call
// CloseWrite itself and the destructor will not close that end twice.
struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    CloseWrite();
    if (read_end >= 0) close(read_end);
  }
  void CloseWrite() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  int read_end = -1, write_end = -1;
};

// ---- Over pipes -----------------------------------------------------------------------------

TEST(TerminalConsole, OverPipesWritesNoEscapeAndCrForTheLineStart) {
  // Declared before the console, so the pipes are destroyed after it and their descriptors are
  // still open while it shuts down.
  Pipe in, out;
  auto c = MakeTerminalConsole(in.read_end, out.write_end);
  EXPECT_FALSE(c->IsTerminal());
  c->Write("abc");
  EXPECT_EQ(Drain(out.read_end, 0, 20), "") << "output waits in the buffer";
  c->SetCursor(0, 0);
  EXPECT_EQ(DrainLike(out.read_end, "abc\r"), "abc\r")
      << "a cursor move sends it, and the move is a CR";
  // A phase display moves the cursor thousands of times a second: a move soon after a
  // sending leaves the buffer waiting, a later one sends it.
  c->Flush();
  c->Write("y");
  c->SetCursor(0, 0);
  EXPECT_EQ(Drain(out.read_end, 0, 20), "") << "a move right after a sending waits";
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // The cursor is already at column 0, yet the move writes its CR again; hence two CRs after the
  // 'y'.
  c->SetCursor(0, 0);
  EXPECT_EQ(DrainLike(out.read_end, "y\r\r"), "y\r\r") << "a move later on sends";
  c->Write("de\n");
  uint8_t row = 9, col = 9;
  c->GetCursor(&row, &col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 2);
  // The three moves and the clearing from here on put just two CRs in the output, while the
  // tracked position still ends at 0, 0.
  c->SetCursor(7, 3);  // not writable without escape sequences
  c->SetCursor(7, 0);
  c->ClearScreen();
  c->GetCursor(&row, &col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  c->SetCursor(0, 0);
  // 85 characters are one full row of 80 and 5 more: row 1, column 5. The wrap is only tracked; no
  // line end is added to the output.
  c->Write(std::string(85, 'x'));
  c->GetCursor(&row, &col);
  EXPECT_EQ(row, 1) << "wrap at 80 columns";
  EXPECT_EQ(col, 5);
  c->Flush();
  const std::string all = "de\n\r\r" + std::string(85, 'x');
  EXPECT_EQ(DrainLike(out.read_end, all), all);
}

TEST(TerminalConsole, OverPipesReadsStandardInputByteByByte) {
  Pipe in, out;
  auto c = MakeTerminalConsole(in.read_end, out.write_end);
  // One stream serves both kinds of reading: ReadKey takes the 'y' and ReadLine must go on at the
  // very next byte. The lines end in CR LF, in LF and in nothing.
  Send(in.write_end, "ynext line\r\nsecond\nlast");
  // Without this the read of "last" would wait for more bytes instead of meeting the end of input.
  in.CloseWrite();
  EXPECT_FALSE(c->KeyWaiting()) << "no key is ever waiting without a terminal";
  EXPECT_EQ(c->ReadKey(false), 'y');
  c->FlushKeys();  // piped input is data: nothing is dropped
  std::string line;
  ASSERT_TRUE(c->ReadLine(&line));
  EXPECT_EQ(line, "next line");
  ASSERT_TRUE(c->ReadLine(&line));
  EXPECT_EQ(line, "second");
  ASSERT_TRUE(c->ReadLine(&line));
  EXPECT_EQ(line, "last") << "the end of input ends the last line";
  EXPECT_FALSE(c->ReadLine(&line));
  EXPECT_EQ(c->ReadKey(true), -1);
  // The 'y' is missing because it was read without echo, and each line is shown with CR LF
  // whatever ended it in the input.
  const std::string shown = "next line\r\nsecond\r\nlast\r\n";
  EXPECT_EQ(DrainLike(out.read_end, shown), shown) << "lines read are shown as if typed";
}

TEST(TerminalConsole, IgnoreBreakIgnoresSigint) {
  // The run without IgnoreBreak is the control: it shows that SIGINT does kill the process, so
  // surviving it in the other run means something.
  for (bool ignore : {false, true}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Pipe in, out;
      auto c = MakeTerminalConsole(in.read_end, out.write_end);
      if (ignore) c->IgnoreBreak();
      raise(SIGINT);
      // Ends the child at once, without running the exit handlers inherited from the test process.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (ignore) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    }
  }
}

// ---- Over a pseudo-terminal -----------------------------------------------------------------

class PtyConsole : public testing::Test {
 protected:
  void SetUp() override {
    // The console gets the slave side for both input and output; the test holds the master side
    // and plays keyboard and screen.
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    console_ = MakeTerminalConsole(slave_, slave_);
  }
  void TearDown() override {
    // The console goes first, while the descriptor it must restore is still open.
    console_.reset();
    close(slave_);
    close(master_);
  }
  // The keyboard: waits until the console sees the bytes.
  void Type(std::string_view keys) {
    // The wait below ends at the first key seen, not the last, and gives up after two seconds
    // without failing; the caller's own expectations then show the loss.
    Send(master_, keys);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!console_->KeyWaiting() && std::chrono::steady_clock::now() < until) usleep(1000);
  }
  int master_ = -1, slave_ = -1;
  std::unique_ptr<Console> console_;
};

TEST_F(PtyConsole, KeysAreRawAndSequencesDecoded) {
  EXPECT_TRUE(console_->IsTerminal());
  EXPECT_FALSE(console_->KeyWaiting());
  struct Case {
    std::string_view bytes;
    int first, second;  // second -1: a plain key
  };
  // F1 comes in three spellings that must all give 59, Ctrl with the up arrow gives the plain
  // arrow's 72, and DEL (0x7f) becomes backspace, 8.
  const Case cases[] = {
      {"\x1bOP", 0, 59},  {"\x1b[11~", 0, 59}, {"\x1b[[A", 0, 59},   {"\x1b[21~", 0, 68},
      {"\x1b[A", 0, 72},  {"\x1b[B", 0, 80},   {"\x1b[D", 0, 75},    {"\x1b[C", 0, 77},
      {"\x1b[H", 0, 71},  {"\x1bOF", 0, 79},   {"\x1b[5~", 0, 73},   {"\x1b[6~", 0, 81},
      {"\x1b[2~", 0, 82}, {"\x1b[3~", 0, 83},  {"\x1b[1;5A", 0, 72}, {"\x1b", 27, -1},
      {"\r", 13, -1},     {"\x7f", 8, -1},     {"q", 'q', -1},
  };
  for (const Case& c : cases) {
    Type(c.bytes);
    EXPECT_TRUE(console_->KeyWaiting());
    EXPECT_EQ(console_->ReadKey(false), c.first) << testing::PrintToString(c.bytes);
    if (c.second >= 0) {
      EXPECT_EQ(console_->ReadKey(false), c.second);
    }
    // Bytes of a sequence left undecoded would show up here as further keys.
    EXPECT_FALSE(console_->KeyWaiting()) << testing::PrintToString(c.bytes);
  }
  // Escape followed by an ordinary key is both keys; a sequence of no key is dropped.
  Type("\x1bx\x1b[99~z");
  EXPECT_EQ(console_->ReadKey(false), 27);
  EXPECT_EQ(console_->ReadKey(false), 'x');
  EXPECT_EQ(console_->ReadKey(false), 'z');
  EXPECT_EQ(Drain(master_, 0, 20), "") << "keys read without echo show nothing";
  // With echo the ordinary keys show, the two codes of an extended key do not.
  Type("k\x1b[Am");
  EXPECT_EQ(console_->ReadKey(true), 'k');
  EXPECT_EQ(console_->ReadKey(true), 0);
  EXPECT_EQ(console_->ReadKey(true), 72);
  EXPECT_EQ(console_->ReadKey(true), 'm');
  EXPECT_EQ(DrainLike(master_, "km"), "km");

  Type("ab");
  console_->FlushKeys();
  EXPECT_FALSE(console_->KeyWaiting());
}

TEST_F(PtyConsole, LineInputEditsAndEchoes) {
  // The literal is split because "\x7fc" would be read as one longer hex escape. The 8 bytes are
  // a, b, DEL, c, the three of the up arrow, and CR.
  Type(
      std::string_view("ab\x7f"
                       "c\x1b[A\r",
                       8));
  std::string line;
  ASSERT_TRUE(console_->ReadLine(&line));
  // DEL removed the 'b' and the arrow added nothing. On the screen the removal is backspace,
  // space, backspace.
  EXPECT_EQ(line, "ac");
  EXPECT_EQ(DrainLike(master_, "ab\b \bc\r\r\n"), "ab\b \bc\r\r\n")
      << "the terminal adds a CR to the LF of CR LF";
}

TEST_F(PtyConsole, CursorIsAskedOnceThenTracked) {
  // A key typed before the question stays a key.
  Type("x");
  std::string asked;
  // GetCursor waits for the terminal's answer, so the answer has to come from another thread. It
  // is sent even when the question was not seen in time.
  std::thread terminal([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (asked.find("\x1b[6n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      asked += Drain(master_, 0, 10);
    }
    // The report counts from 1, so 5;10 is row 4, column 9.
    Send(master_, "\x1b[5;10R");
  });
  uint8_t row = 0, col = 0;
  console_->GetCursor(&row, &col);
  // The thread writes to asked, so it must have ended before asked is read.
  terminal.join();
  EXPECT_EQ(asked, "\x1b[6n");
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 9);
  // The 'x' came in ahead of the report on the same input: it must be kept as a key, while the
  // report's own bytes must not become keys.
  EXPECT_EQ(console_->ReadKey(false), 'x');
  EXPECT_FALSE(console_->KeyWaiting());

  console_->Write("hello\n");
  console_->GetCursor(&row, &col);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 0) << "the terminal turns LF into CR LF";
  console_->SetCursor(2, 3);
  console_->Write("ab");
  console_->GetCursor(&row, &col);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 5);
  console_->ClearScreen();
  console_->GetCursor(&row, &col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  console_->Flush();
  // SetCursor(2, 3) is sent as 3;4, counted from 1. The exact comparison would also catch another
  // position query among these bytes.
  const std::string sent = "hello\r\n\x1b[3;4Hab\x1b[2J\x1b[H";
  EXPECT_EQ(DrainLike(master_, sent), sent) << "no second query";
}

TEST(PtyTerminal, RestoredOnExitAndOnSignal) {
  for (bool by_signal : {false, true}) {
    int master = -1, slave = -1;
    // Opened before the fork, so the parent keeps the slave side open and can read its settings
    // once the child is gone.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Never destroyed: only the exit and signal handlers can put the terminal back.
      Console* c = MakeTerminalConsole(slave, slave).release();
      c->Write("bye");
      if (by_signal) {
        // Only the signal run sends its text beforehand; the other leaves it in the buffer for the
        // exit to send.
        c->Flush();
        raise(SIGTERM);
      }
      // Unlike _exit, this runs the exit handlers, which are what this case tests.
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // After putting the terminal back the child must still die of SIGTERM: a handler that ended in
    // a normal exit would fail here.
    EXPECT_EQ(by_signal, WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    // Line editing, echo and the turning of CR into LF must all be on again.
    EXPECT_TRUE((t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_iflag & ICRNL))
        << (by_signal ? "after a signal" : "after exit");
    EXPECT_EQ(DrainLike(master, "bye"), "bye") << "output still buffered at exit is sent";
    close(slave);
    close(master);
  }
}

}  // namespace
}  // namespace platform
