// The terminal states to put back, reachable from signal handlers, and the consoles to flush
// at exit. A signal that ends the process puts every kept terminal back and then ends it as
// the signal would have; a stop puts them back, and a continue takes the raw modes again.
#include "platform/console/terminal_modes.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/console/console.h"

namespace platform {

namespace {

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

// Consoles alive, for the flush and restore at exit.
struct Registry {
  std::mutex mu;
  std::vector<Console*> consoles;
};
Registry& Consoles() {
  static Registry* registry = new Registry;  // outlives every exit handler
  return *registry;
}

void FlushAtExit() {
  Registry& r = Consoles();
  std::lock_guard<std::mutex> lock(r.mu);
  for (Console* console : r.consoles) console->Flush();
  RestoreTerminals();
}

}  // namespace

int KeepTerminal(int fd, const termios& saved, const termios& raw) {
  int slot = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].fd.load(std::memory_order_acquire) != -1) continue;
    g_slots[i].saved = saved;
    g_slots[i].raw = raw;
    g_slots[i].fd.store(fd, std::memory_order_release);
    slot = i;
    break;
  }
  InstallSignalHandlers();
  return slot;
}

void ReleaseTerminal(int slot) {
  if (slot >= 0) g_slots[slot].fd.store(-1, std::memory_order_release);
}

void RegisterConsole(Console* console) {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(FlushAtExit); });
  Registry& r = Consoles();
  std::lock_guard<std::mutex> lock(r.mu);
  r.consoles.push_back(console);
}

void UnregisterConsole(Console* console) {
  Registry& r = Consoles();
  std::lock_guard<std::mutex> lock(r.mu);
  r.consoles.erase(std::remove(r.consoles.begin(), r.consoles.end(), console), r.consoles.end());
}

}  // namespace platform
