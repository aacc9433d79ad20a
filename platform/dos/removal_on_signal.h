// Files that go with the process when SIGINT, SIGTERM or SIGHUP ends it: the temporary files
// of the DOS services (Dos::CreateTemporary), and a file made by Dos::Create until its handle
// is closed (an unfinished output is no output), kept by host path, device and inode so that the
// handler removes only the very file that was made, never another one put under its name.
// The handler then hands the signal on to what was installed before (the terminal restore)
// or ends the process as the signal would have. A signal the process ignores stays ignored.
// Internal to platform/dos.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace platform {

// Blocks the three ending signals for its lifetime, so that a file and its entry come and go
// together.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t saved_;  // the signal mask before
};

// Keeps a file for removal and installs the handlers where the process has not chosen to
// ignore the signal. False when every place is taken (the file is then not removed).
// REQUIRES: an EndingSignalsHeld in scope.
bool KeepForRemoval(const std::string& path, dev_t device, ino_t inode);
// The file at path is gone (deleted) or now lives at new_path (renamed); a path not kept is
// ignored. REQUIRES: an EndingSignalsHeld in scope.
void ForgetRemoval(const std::string& path);
void MoveRemoval(const std::string& path, const std::string& new_path);
// The file of that device and inode is no longer removed (finished and closed), whatever
// name it has now. REQUIRES: an EndingSignalsHeld in scope.
void ForgetRemovalOf(dev_t device, ino_t inode);
// No file kept so far is removed any more. REQUIRES: an EndingSignalsHeld in scope.
void ForgetAllRemovals();

// Files kept now (for tests).
int KeptForRemoval();

}  // namespace platform
