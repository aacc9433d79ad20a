// The process console: setting up on the host descriptors (the screen size, whether the
// terminal adds a CR to each LF, the keyboard put into raw mode and its state kept for the
// signal handlers), sending the output buffer, and putting everything back at the end.
#include "platform/console/terminal_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/console/terminal_modes.h"

namespace platform {

TerminalConsole::TerminalConsole(int in_fd, int out_fd, std::string terminal_path)
    : in_(in_fd),
      out_(out_fd),
      in_tty_(isatty(in_fd) == 1),
      out_tty_(isatty(out_fd) == 1),
      terminal_path_(std::move(terminal_path)) {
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
    slot_ = KeepTerminal(in_, saved_, raw);
    raw_mode_ = tcsetattr(in_, TCSANOW, &raw) == 0;
  }
  RegisterConsole(this);
}

TerminalConsole::~TerminalConsole() {
  UnregisterConsole(this);
  Flush();
  if (raw_mode_) tcsetattr(in_, TCSANOW, &saved_);
  ReleaseTerminal(slot_);
}

void TerminalConsole::Flush() {
  size_t done = 0;
  while (!out_gone_ && done < out_buf_.size()) {
    const ssize_t n = write(out_, out_buf_.data() + done, out_buf_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{out_, POLLOUT, 0};
      (void)poll(&p, 1, -1);
    } else {
      // The output is gone (a reader that closed its pipe, a failing device): what is left
      // and all that follows cannot be shown and is dropped. The console is a display, so
      // this never fails a caller.
      out_gone_ = true;
    }
  }
  out_buf_.clear();
  sent_ = true;
  sent_at_ = std::chrono::steady_clock::now();
}

std::unique_ptr<Console> MakeTerminalConsole(int in_fd, int out_fd, std::string terminal_path) {
  return std::make_unique<TerminalConsole>(in_fd, out_fd, std::move(terminal_path));
}

std::unique_ptr<Console> MakeTerminalConsole() { return MakeTerminalConsole(0, 1); }

}  // namespace platform
