// The files to remove when an ending signal arrives, in a fixed table that the handler reads
// without taking a lock: entries change only while the signals are blocked, and the handler
// removes an entry's path only when it still names the same device and inode.
#include "platform/dos/removal_on_signal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kPlaces = 64;
constexpr size_t kPathBytes = 4096;

struct Place {
  bool used = false;
  dev_t device = 0;
  ino_t inode = 0;
  char path[kPathBytes];
};
Place g_places[kPlaces];

// What was installed before our handler, per signal number.
struct sigaction g_previous[65];

void OnEndingSignal(int sig, siginfo_t* info, void* context);

void RemoveKeptFiles() {  // async-signal-safe
  for (Place& p : g_places) {
    if (!p.used) continue;
    struct stat st;
    if (lstat(p.path, &st) == 0 && st.st_dev == p.device && st.st_ino == p.inode) {
      unlink(p.path);
    }
    p.used = false;
  }
}

void OnEndingSignal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  RemoveKeptFiles();
  const struct sigaction& previous = g_previous[sig];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
             previous.sa_handler != nullptr) {
    previous.sa_handler(sig);
  } else {
    // Delivered with the default action as soon as the handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
  }
  errno = saved_errno;
}

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == OnEndingSignal;
}

// Our handler goes in front of whatever the process installed, except an ignored signal
// (nohup, or the break handler of a job that reads the terminate key itself).
void InstallWhereWanted() {
  for (int sig : kEndingSignals) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN || IsOurs(now)) continue;
    g_previous[sig] = now;
    struct sigaction action {};
    action.sa_sigaction = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

Place* Find(const std::string& path) {
  for (Place& p : g_places) {
    if (p.used && path == p.path) return &p;
  }
  return nullptr;
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

bool KeepForRemoval(const std::string& path, dev_t device, ino_t inode) {
  if (path.size() >= kPathBytes) return false;
  InstallWhereWanted();
  for (int round = 0; round < 2; ++round) {
    for (Place& p : g_places) {
      if (p.used) continue;
      std::memcpy(p.path, path.c_str(), path.size() + 1);
      p.device = device;
      p.inode = inode;
      p.used = true;
      return true;
    }
    // All taken: the places of files that went another way (removed by someone else) are
    // given up.
    for (Place& p : g_places) {
      struct stat st;
      if (lstat(p.path, &st) != 0 || st.st_dev != p.device || st.st_ino != p.inode) {
        p.used = false;
      }
    }
  }
  return false;
}

void ForgetRemoval(const std::string& path) {
  if (Place* p = Find(path)) p->used = false;
}

void MoveRemoval(const std::string& path, const std::string& new_path) {
  Place* p = Find(path);
  if (p == nullptr) return;
  if (new_path.size() >= kPathBytes) {
    p->used = false;
    return;
  }
  std::memcpy(p->path, new_path.c_str(), new_path.size() + 1);
}

void ForgetRemovalOf(dev_t device, ino_t inode) {
  for (Place& p : g_places) {
    if (p.used && p.device == device && p.inode == inode) p.used = false;
  }
}

void ForgetAllRemovals() {
  for (Place& p : g_places) p.used = false;
}

int KeptForRemoval() {
  int n = 0;
  for (const Place& p : g_places) n += p.used ? 1 : 0;
  return n;
}

}  // namespace platform
