// nglist: reconciles the newsgroups a bulletin board carries ("groups", the board's export)
// with those its news feed supplies ("active") and writes the reports "CUS.LST" and "AUC.LST"
// into the current directory.
#include "driver/reconcile.h"
#include "driver/runtime/run_error.h"

int main() {
  platform::Machine& machine = platform::DefaultMachine();
  try {
    return driver::RunReconciliation(machine);
  } catch (const driver::RunError& error) {
    machine.console().Write(error.what());
    machine.console().Write("\r\n");
    machine.console().Flush();
    return driver::kRunErrorExitCode;
  }
}
