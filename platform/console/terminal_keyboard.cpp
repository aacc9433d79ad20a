// The keyboard side of the process console. On a terminal, keys are read in raw mode without
// blocking and escape sequences decoded into extended keys; without one, a wait for a key or
// a line reads standard input byte by byte, and no key is ever waiting. A key the operator
// must give while standard input is data comes from the process's terminal instead.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/key_sequences.h"
#include "platform/console/terminal_console.h"
#include "platform/console/terminal_modes.h"

namespace platform {

namespace {

constexpr int kEscapeWaitMs = 60;  // a lone Escape: nothing else follows it within this
constexpr int kDel = 0x7F;         // what the Backspace key of most terminals sends
constexpr int kCtrlD = 0x04;       // on an empty line, the end of typed input

}  // namespace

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

bool TerminalConsole::NextKey(bool wait) {
  while (keys_.empty()) {
    if (raw_.empty()) {
      if (!Fill(wait ? -1 : 0) && (!wait || in_end_)) return false;
      continue;
    }
    const auto first = static_cast<unsigned char>(raw_[0]);
    if (first != kEsc) {
      raw_.erase(0, 1);
      keys_.push_back(first == kDel ? '\b' : first);  // the Backspace key sends DEL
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
      keys_.push_back(kEsc);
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
  if ((key >= ' ' && key != kDel) || key == '\r') {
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
  if (extended_.Ordinary(key) && echo) Echo(key);
  return key;
}

int TerminalConsole::ReadTerminalKey() {
  if (in_tty_) return ReadKey(false);
  Flush();
  const int fd = open(terminal_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;  // no terminal: nobody can answer, and nothing is waited for
  int key = -1;
  termios saved{};
  if (isatty(fd) == 1 && tcgetattr(fd, &saved) == 0) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    const int slot = KeepTerminal(fd, saved, raw);
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
      tcflush(fd, TCIFLUSH);  // keys struck before the question do not answer it
      unsigned char byte = 0;
      ssize_t n;
      do {
        n = read(fd, &byte, 1);
      } while (n < 0 && errno == EINTR);
      if (n == 1) key = byte;
      tcflush(fd, TCIFLUSH);  // the rest of a key's escape sequence
      tcsetattr(fd, TCSANOW, &saved);
    }
    ReleaseTerminal(slot);
  }
  close(fd);
  return key;
}

void TerminalConsole::FlushKeys() {
  if (!in_tty_) return;  // piped input is data, never thrown away
  keys_.clear();
  raw_.clear();
  extended_.Forget();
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
    } else if (key == kEsc) {
      while (!line->empty()) erase_one();
    } else if (key == kCtrlD && line->empty()) {
      return false;  // Ctrl-D on an empty line: the end of input
    } else if (key >= ' ') {
      *line += static_cast<char>(key);
      Put(static_cast<char>(key));
    }
    Flush();
  }
  Write("\r\n");
  Flush();
  return true;
}

}  // namespace platform
