// The console of the process on host descriptors. Output is buffered and sent on cursor moves,
// key and line reads, Flush and exit; the cursor position is tracked here from every character
// written, so the terminal is asked for it at most once. A terminal keyboard is read in raw
// mode without blocking, its escape sequences decoded into extended keys; the terminal state
// is put back on exit and on the signals that end or stop the process.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console/console.h"

namespace platform {

namespace {

constexpr char kEsc = 0x1B;
constexpr int kEscapeWaitMs = 60;     // a lone Escape: nothing else follows it within this
constexpr int kPositionWaitMs = 400;  // the terminal's answer to the position query
constexpr size_t kOutputBuffer = 4096;
// A cursor move sends what waits in the buffer once this long has passed since the last
// sending: a phase display that moves the cursor thousands of times a second costs a few
// writes a second, and still shows as it goes.
constexpr auto kMoveSendInterval = std::chrono::milliseconds(40);
constexpr size_t kLongestSequence = 16;  // longer escape sequences are dropped

// Extended key codes (the second code after the 0 prefix).
namespace Ext {
constexpr int kShiftTab = 15;
constexpr int kF1 = 59;
constexpr int kF6 = 64;
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPgUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPgDn = 81;
constexpr int kIns = 82;
constexpr int kDel = 83;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
}  // namespace Ext

// ---- Terminal states to put back, reachable from signal handlers --------------------------

constexpr int kSlots = 8;
struct RawSlot {
  std::atomic<int> fd{-1};
  termios saved{};
  termios raw{};
};
RawSlot g_slots[kSlots];

void RestoreTerminals() {  // async-signal-safe
  for (RawSlot& s : g_slots) {
    const int fd = s.fd.load(std::memory_order_acquire);
    if (fd >= 0) tcsetattr(fd, TCSANOW, &s.saved);
  }
}

void ReapplyRawModes() {  // async-signal-safe
  for (RawSlot& s : g_slots) {
    const int fd = s.fd.load(std::memory_order_acquire);
    if (fd >= 0) tcsetattr(fd, TCSANOW, &s.raw);
  }
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

void OnSignal(int sig);

void Install(int sig) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void OnSignal(int sig) {
  const int saved_errno = errno;
  RestoreTerminals();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  if (sig == SIGTSTP) {
    // Stop now with the terminal as it was; when continued, take the keyboard again.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    Install(SIGTSTP);
    ReapplyRawModes();
    errno = saved_errno;
    return;
  }
  // Delivered with the default action as soon as the handler returns.
  raise(sig);
  errno = saved_errno;
}

// Handlers only where the process has not chosen another disposition (an ignored SIGINT of
// the break handler, or of a caller, stays ignored).
void InstallSignalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : kEndingSignals) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) Install(sig);
    }
  });
}

class TerminalConsole;

// Consoles alive, for the flush and restore at exit.
struct Registry {
  std::mutex mu;
  std::vector<TerminalConsole*> consoles;
};
Registry& Consoles() {
  static Registry* registry = new Registry;  // outlives every exit handler
  return *registry;
}
void FlushAtExit();

// ---- The console ---------------------------------------------------------------------------

class TerminalConsole final : public Console {
 public:
  TerminalConsole(int in_fd, int out_fd);
  ~TerminalConsole() override;

  void Put(char c) override;
  void GetCursor(uint8_t* row, uint8_t* col) override;
  void SetCursor(uint8_t row, uint8_t col) override;
  void ClearScreen() override;
  bool KeyWaiting() override;
  int ReadKey(bool echo) override;
  void FlushKeys() override;
  bool ReadLine(std::string* line) override;
  void IgnoreBreak() override { signal(SIGINT, SIG_IGN); }
  bool IsTerminal() const override { return out_tty_; }
  void Flush() override;

 private:
  void Track(char c);
  void NewLine();
  void Locate();
  // Reads what the keyboard has into raw_, waiting up to timeout_ms (-1: until something
  // comes). False when nothing came.
  bool Fill(int timeout_ms);
  // Decodes keys from raw_ into keys_ until one key is there; waits for it when asked.
  // False at the end of input with no key.
  bool NextKey(bool wait);
  int PlainByte();  // non-terminal input: one byte, -1 at its end
  void Echo(int key);

  int in_, out_;
  bool in_tty_, out_tty_;
  bool lf_returns_ = false;  // the terminal turns LF into CR LF
  int rows_ = 25, cols_ = 80;
  int row_ = 0, col_ = 0;
  bool located_;  // the tracked position is the real one
  bool raw_mode_ = false;
  termios saved_{};
  int slot_ = -1;  // where the signal handlers find saved_
  bool in_end_ = false;
  bool extended_pending_ = false;  // ReadKey: the next key is an extended code
  std::string out_buf_;
  bool sent_ = false;  // the buffer has been sent at least once, last at sent_at_
  std::chrono::steady_clock::time_point sent_at_{};
  std::string raw_;       // bytes from the keyboard not yet decoded
  std::deque<int> keys_;  // decoded keys, an extended key as 0 and its code
};

TerminalConsole::TerminalConsole(int in_fd, int out_fd)
    : in_(in_fd), out_(out_fd), in_tty_(isatty(in_fd) == 1), out_tty_(isatty(out_fd) == 1) {
  out_buf_.reserve(kOutputBuffer);
  located_ = !(in_tty_ && out_tty_);  // without a terminal at both ends, start at row 0, col 0
  if (out_tty_) {
    termios t{};
    if (tcgetattr(out_, &t) == 0) lf_returns_ = (t.c_oflag & OPOST) && (t.c_oflag & ONLCR);
    winsize ws{};
    if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      rows_ = std::min<int>(ws.ws_row, 255);
      cols_ = std::min<int>(ws.ws_col, 255);
    }
  }
  if (in_tty_ && tcgetattr(in_, &saved_) == 0) {
    termios raw = saved_;
    // Keys one by one without echo or line editing; CR stays CR, Ctrl-S and Ctrl-Q are keys;
    // Ctrl-C still raises the break signal, and output keeps its processing.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    for (int i = 0; i < kSlots; ++i) {
      if (g_slots[i].fd.load(std::memory_order_acquire) != -1) continue;
      g_slots[i].saved = saved_;
      g_slots[i].raw = raw;
      g_slots[i].fd.store(in_, std::memory_order_release);
      slot_ = i;
      break;
    }
    InstallSignalHandlers();
    raw_mode_ = tcsetattr(in_, TCSANOW, &raw) == 0;
  }
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(FlushAtExit); });
  Registry& r = Consoles();
  std::lock_guard<std::mutex> lock(r.mu);
  r.consoles.push_back(this);
}

TerminalConsole::~TerminalConsole() {
  {
    Registry& r = Consoles();
    std::lock_guard<std::mutex> lock(r.mu);
    r.consoles.erase(std::remove(r.consoles.begin(), r.consoles.end(), this), r.consoles.end());
  }
  Flush();
  if (raw_mode_) tcsetattr(in_, TCSANOW, &saved_);
  if (slot_ >= 0) g_slots[slot_].fd.store(-1, std::memory_order_release);
}

void TerminalConsole::Flush() {
  size_t done = 0;
  while (done < out_buf_.size()) {
    const ssize_t n = write(out_, out_buf_.data() + done, out_buf_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{out_, POLLOUT, 0};
      (void)poll(&p, 1, -1);
    } else {
      break;  // the output is gone (a closed pipe): what is left cannot be shown
    }
  }
  out_buf_.clear();
  sent_ = true;
  sent_at_ = std::chrono::steady_clock::now();
}

// ---- Output and the tracked cursor ----------------------------------------------------------

void TerminalConsole::NewLine() {
  if (row_ + 1 < rows_) ++row_;  // on the last row the screen scrolls
}

void TerminalConsole::Track(char c) {
  const auto byte = static_cast<unsigned char>(c);
  switch (c) {
    case '\r':
      col_ = 0;
      return;
    case '\n':
      NewLine();
      if (lf_returns_) col_ = 0;
      return;
    case '\b':
      if (col_ > 0) --col_;
      return;
    case '\a':
      return;
    case '\t':
      col_ = (col_ / 8 + 1) * 8;
      if (col_ >= cols_) {
        col_ = 0;
        NewLine();
      }
      return;
    default:
      if (byte < 0x20 || byte == 0x7F) return;
      // On a terminal the bytes after the first of a UTF-8 character take no column.
      if (out_tty_ && (byte & 0xC0) == 0x80) return;
      if (++col_ == cols_) {
        col_ = 0;
        NewLine();
      }
  }
}

void TerminalConsole::Put(char c) {
  out_buf_ += c;
  Track(c);
  if (out_buf_.size() >= kOutputBuffer) Flush();
}

// The one question to the terminal: where the cursor stands (ESC [ 6 n, answered by
// ESC [ row ; col R). Keys typed meanwhile stay in the keyboard bytes.
void TerminalConsole::Locate() {
  located_ = true;
  Flush();
  static constexpr char kQuery[] = "\x1b[6n";
  if (write(out_, kQuery, sizeof kQuery - 1) != static_cast<ssize_t>(sizeof kQuery - 1)) return;
  const size_t from = raw_.size();
  for (int waited = 0; waited < kPositionWaitMs; waited += 20) {
    if (!Fill(20) && in_end_) return;
    for (size_t i = from; i + 1 < raw_.size(); ++i) {
      if (raw_[i] != kEsc || raw_[i + 1] != '[') continue;
      size_t j = i + 2;
      int values[2] = {0, 0};
      int v = 0;
      bool digits = false;
      for (; j < raw_.size() && j < i + kLongestSequence; ++j) {
        const char c = raw_[j];
        if (c >= '0' && c <= '9') {
          values[v] = std::min(values[v] * 10 + (c - '0'), 999);
          digits = true;
        } else if (c == ';' && v == 0 && digits) {
          v = 1;
          digits = false;
        } else {
          break;
        }
      }
      if (j < raw_.size() && raw_[j] == 'R' && v == 1 && digits) {
        row_ = std::clamp(values[0] - 1, 0, 254);
        col_ = std::clamp(values[1] - 1, 0, 254);
        raw_.erase(i, j + 1 - i);
        return;
      }
    }
  }
}

void TerminalConsole::GetCursor(uint8_t* row, uint8_t* col) {
  if (!located_) Locate();
  *row = static_cast<uint8_t>(row_);
  *col = static_cast<uint8_t>(col_);
}

void TerminalConsole::SetCursor(uint8_t row, uint8_t col) {
  if (out_tty_) {
    char move[16];
    size_t n = 0;
    move[n++] = kEsc;
    move[n++] = '[';
    for (const int v : {row + 1, col + 1}) {
      if (v >= 100) move[n++] = static_cast<char>('0' + v / 100);
      if (v >= 10) move[n++] = static_cast<char>('0' + v / 10 % 10);
      move[n++] = static_cast<char>('0' + v % 10);
      move[n++] = ';';
    }
    move[n - 1] = 'H';
    out_buf_.append(move, n);
    row_ = std::min<int>(row, rows_ - 1);
    col_ = std::min<int>(col, cols_ - 1);
    located_ = true;
  } else {
    // Without a terminal only the move to the start of the current line can be written.
    if (row == row_ && col == 0) out_buf_ += '\r';
    row_ = row;
    col_ = col;
  }
  if (!sent_ || std::chrono::steady_clock::now() - sent_at_ >= kMoveSendInterval) Flush();
}

void TerminalConsole::ClearScreen() {
  if (out_tty_) out_buf_ += "\x1b[2J\x1b[H";
  row_ = 0;
  col_ = 0;
  located_ = true;
  Flush();
}

// ---- Keyboard ---------------------------------------------------------------------------------

bool TerminalConsole::Fill(int timeout_ms) {
  if (in_end_) return false;
  pollfd p{in_, POLLIN, 0};
  for (;;) {
    const int ready = poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    if (ready < 0) {
      in_end_ = true;
      return false;
    }
    break;
  }
  char buffer[256];
  ssize_t n;
  do {
    n = read(in_, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    raw_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  if (n == 0 && !(p.revents & (POLLHUP | POLLERR))) return false;  // nothing after all
  if (n < 0 && errno == EAGAIN) return false;
  in_end_ = true;  // the terminal hung up
  return false;
}

// Keys of the sequences ESC [ x and ESC O x (also with parameters, as ESC [ 1 ; 5 A for a key
// with a modifier, which counts as the key alone).
struct FinalKey {
  char final;
  int ext;
};
constexpr FinalKey kFinalKeys[] = {{'A', Ext::kUp},     {'B', Ext::kDown},    {'C', Ext::kRight},
                                   {'D', Ext::kLeft},   {'H', Ext::kHome},    {'F', Ext::kEnd},
                                   {'P', Ext::kF1},     {'Q', Ext::kF1 + 1},  {'R', Ext::kF1 + 2},
                                   {'S', Ext::kF1 + 3}, {'Z', Ext::kShiftTab}};

// Keys of the sequences ESC [ n ~, by n.
constexpr int kTildeKeys[] = {0,
                              Ext::kHome,
                              Ext::kIns,
                              Ext::kDel,
                              Ext::kEnd,
                              Ext::kPgUp,
                              Ext::kPgDn,
                              Ext::kHome,
                              Ext::kEnd,
                              0,
                              0,
                              Ext::kF1,
                              Ext::kF1 + 1,
                              Ext::kF1 + 2,
                              Ext::kF1 + 3,
                              Ext::kF1 + 4,
                              0,
                              Ext::kF6,
                              Ext::kF6 + 1,
                              Ext::kF6 + 2,
                              Ext::kF6 + 3,
                              Ext::kF6 + 4,
                              0,
                              Ext::kF11,
                              Ext::kF12};

// The extended code of a sequence's final character and first parameter; 0 for a sequence
// that means no key of the keyboard.
int SequenceKey(char final, int param) {
  if (final == '~') {
    return param >= 0 && param < static_cast<int>(std::size(kTildeKeys)) ? kTildeKeys[param] : 0;
  }
  for (const FinalKey& k : kFinalKeys) {
    if (k.final == final) return k.ext;
  }
  return 0;
}

// Decodes the escape sequence at the front of bytes (bytes[0] is ESC). Returns the bytes it
// takes (0: not complete yet) and sets *ext to its extended code (0: no key; -1: the Escape
// key itself, followed by an ordinary key).
size_t DecodeSequence(const std::string& bytes, int* ext) {
  *ext = 0;
  if (bytes.size() < 2) return 0;
  if (bytes[1] == 'O') {  // SS3: ESC O final
    if (bytes.size() < 3) return 0;
    *ext = SequenceKey(bytes[2], 0);
    return 3;
  }
  if (bytes[1] != '[') {
    *ext = -1;
    return 1;
  }
  size_t i = 2;
  if (i < bytes.size() && bytes[i] == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
    if (bytes.size() < 4) return 0;
    if (bytes[3] >= 'A' && bytes[3] <= 'E') *ext = Ext::kF1 + (bytes[3] - 'A');
    return 4;
  }
  int param = 0;
  bool first = true;
  for (; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E) {
      // A position report that came too late for its query is no key.
      *ext = (c == 'R' && !first) ? 0 : SequenceKey(static_cast<char>(c), param);
      return i + 1;
    }
    if (c < 0x20 || c > 0x3F || i >= kLongestSequence) {
      return i;  // not a sequence after all: what was read of it is dropped
    }
    if (c == ';') first = false;
    if (first && c >= '0' && c <= '9') param = std::min(param * 10 + (c - '0'), 999);
  }
  return 0;
}

bool TerminalConsole::NextKey(bool wait) {
  while (keys_.empty()) {
    if (raw_.empty()) {
      if (!Fill(wait ? -1 : 0) && (!wait || in_end_)) return false;
      continue;
    }
    const auto first = static_cast<unsigned char>(raw_[0]);
    if (first != kEsc) {
      raw_.erase(0, 1);
      keys_.push_back(first == 0x7F ? '\b' : first);  // the Backspace key sends DEL
      continue;
    }
    int ext = 0;
    size_t used = DecodeSequence(raw_, &ext);
    if (used == 0) {
      // Not complete: either more is on its way, or it is the Escape key alone.
      if (Fill(kEscapeWaitMs)) continue;
      used = 1;
      ext = -1;
    }
    raw_.erase(0, used);
    if (ext < 0) {
      keys_.push_back(27);
    } else if (ext > 0) {
      keys_.push_back(0);
      keys_.push_back(ext);
    }
  }
  return true;
}

int TerminalConsole::PlainByte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = read(in_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

void TerminalConsole::Echo(int key) {
  if ((key >= 0x20 && key != 0x7F) || key == '\r') {
    Put(static_cast<char>(key));
    Flush();
  }
}

bool TerminalConsole::KeyWaiting() {
  if (!in_tty_) return false;
  if (!keys_.empty() || !raw_.empty()) return true;
  return Fill(0);
}

int TerminalConsole::ReadKey(bool echo) {
  Flush();
  if (!in_tty_) {
    const int byte = PlainByte();
    if (byte >= 0 && echo) Echo(byte);
    return byte;
  }
  if (!NextKey(true)) return -1;
  const int key = keys_.front();
  keys_.pop_front();
  if (extended_pending_) {
    extended_pending_ = false;
  } else if (key == 0) {
    extended_pending_ = true;
  } else if (echo) {
    Echo(key);
  }
  return key;
}

void TerminalConsole::FlushKeys() {
  if (!in_tty_) return;  // piped input is data, never thrown away
  keys_.clear();
  raw_.clear();
  extended_pending_ = false;
  tcflush(in_, TCIFLUSH);
}

bool TerminalConsole::ReadLine(std::string* line) {
  Flush();
  line->clear();
  if (!in_tty_) {
    int byte;
    bool any = false;
    while ((byte = PlainByte()) >= 0) {
      any = true;
      if (byte == '\n') break;
      *line += static_cast<char>(byte);
    }
    if (!any) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    // The line is shown as if it had been typed, so that a transcript reads like the screen.
    Write(*line);
    Write("\r\n");
    Flush();
    return true;
  }
  auto erase_one = [&] {
    while (!line->empty() && (static_cast<unsigned char>(line->back()) & 0xC0) == 0x80) {
      line->pop_back();
    }
    if (!line->empty()) line->pop_back();
    Write("\b \b");
  };
  for (;;) {
    const int key = ReadKey(false);
    if (key < 0) {
      if (line->empty()) return false;
      break;
    }
    if (key == 0) {
      (void)ReadKey(false);  // extended keys have no part in a typed line
      continue;
    }
    if (key == '\r' || key == '\n') break;
    if (key == '\b') {
      if (!line->empty()) erase_one();
    } else if (key == 27) {
      while (!line->empty()) erase_one();
    } else if (key == 4 && line->empty()) {
      return false;  // Ctrl-D on an empty line: the end of input
    } else if (key >= 0x20) {
      *line += static_cast<char>(key);
      Put(static_cast<char>(key));
    }
    Flush();
  }
  Write("\r\n");
  Flush();
  return true;
}

void FlushAtExit() {
  Registry& r = Consoles();
  std::lock_guard<std::mutex> lock(r.mu);
  for (TerminalConsole* console : r.consoles) console->Flush();
  RestoreTerminals();
}

}  // namespace

std::unique_ptr<Console> MakeTerminalConsole(int in_fd, int out_fd) {
  return std::make_unique<TerminalConsole>(in_fd, out_fd);
}

std::unique_ptr<Console> MakeTerminalConsole() { return MakeTerminalConsole(0, 1); }

}  // namespace platform
