// The terminal states the process must put back whatever way it ends: each console in raw
// mode leaves the state it found in a slot the signal handlers can reach, and every console
// alive is flushed at exit. Internal to the process console.
#pragma once

#include <termios.h>

namespace platform {

class Console;

// Keeps the state to put back on `fd` and the raw state to take again after a stop (SIGTSTP,
// then SIGCONT); installs the handlers of the signals that end or stop the process where the
// process has chosen no other disposition. Returns the slot to give to ReleaseTerminal, or -1
// when every slot is taken (the terminal is then put back only by its console).
int KeepTerminal(int fd, const termios& saved, const termios& raw);
void ReleaseTerminal(int slot);

// A console to flush at exit (and the kept terminals to put back then); registered from
// construction to destruction.
void RegisterConsole(Console* console);
void UnregisterConsole(Console* console);

}  // namespace platform
