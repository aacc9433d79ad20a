// The reconciliation run. All list work is done by six engine calls: the feed's list and the
// export are sorted into "active.s" and "groups.s", merged into "master.o", every group listed
// more than once is dropped ("master.s"), and what is left is split into the groups only
// configured ("CUS.LST") and only supplied ("AUC.LST"). A call that fails leaves the reports
// incomplete: the run still goes to its end, says so, and ends with exit code 1.
#include "driver/reconcile.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "driver/line_end_check.h"
#include "driver/runtime/files.h"
#include "driver/runtime/line_input.h"
#include "driver/runtime/printer.h"
#include "driver/runtime/run_error.h"
#include "nglist/sort_call.h"

namespace driver {

namespace {

constexpr std::string_view kBanner[] = {
    "",
    "nglist / active list parser for PCBoard 15.x version 1.1",
    "Reconciles the groups this board carries with those its news feed supplies.",
    "Report problems through the issue list of the nglist project.",
    "",
    "",
    "Run UUUTIL /EXPORT to create a list of currently configured usenet",
    "groups.  Name the output file GROUPS and put in in the current ",
    "directory.  Put the active list (name it ACTIVE) in this directory too.",
    "",
};

constexpr char kPrompt[] = "Press Y to continue or N to abort ";

struct EngineCall {
  std::string_view title;
  std::string_view input_list;
  std::string_view output_name;
  std::string_view command;
};

constexpr EngineCall kCalls[] = {
    {"Processing active", "active", "active.s",
     "S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26)) APOST OM(#1,C,CO ' ' OR #1,C,CO,'&H0D' OR "
     "#1,C,CO,'&H0A' ) OUTREC(#1,',A',CRLF) VERBOSE"},
    {"Processing Groups", "groups", "groups.s",
     "S(#1,C,A) DEL(44) FILETYPE(TXT) APOST OUTREC(#1,',G,',#2,CRLF) VERBOSE"},
    {"Duplicate Removal (1)", "groups.s + active.s", "master.o", "M(#1,C,A) VERBOSE"},
    {"Duplicate Removal (2)", "Master.o", "master.s", "S(#1,C,A) DUPEX(#1) VERBOSE"},
    {"Output carried unsupplied list (CUS.LST)", "Master.s", "CUS.LST",
     "S(#1,C,A) APOST INC(#2,C,EQ,'G') VERBOSE"},
    {"Output available uncarried list (AUC.LST)", "Master.s", "AUC.LST",
     "S(#1,C,A) APOST INC(#2,C,EQ,'A') VERBOSE"},
};

// The files the calls write and read again. Left over from an earlier run they would stand in
// for the output of a call that fails, so they go before the first call.
constexpr std::string_view kIntermediateFiles[] = {"active.s", "groups.s", "master.o", "master.s"};

struct FailedCall {
  int number;  // from 1, in the order of kCalls
  uint16_t status;
};

// The run time's far heap is given back to DOS around every call so that the engine finds
// free memory; this run time has no such heap, so the adjustment does nothing.
void AdjustHeap(long) {}

// Returns the call's status.
uint16_t RunCall(platform::Machine& machine, ConsolePrinter& out, const EngineCall& call) {
  out.Print(call.title);
  out.EndLine();
  uint16_t count = 0;
  uint16_t status = 0;
  engine::SortRequest request{call.input_list, call.output_name, call.command, &count, &status};
  AdjustHeap(-100000);
  engine::SortCall(request, machine);
  AdjustHeap(100000);
  // The true number of records written: the 16-bit count variable would show 70,000 records
  // as 4464.
  out.Print("NUMBER OF RECORDS = ");
  out.NextZone();
  out.PrintNumber(engine::LastRecordsWritten());
  out.EndLine();
  out.Print("SORT STATUS       = ");
  out.NextZone();
  out.PrintNumber(static_cast<int16_t>(status));
  out.EndLine();
  out.EndLine();
  return status;
}

// Deletes what an earlier run left of kIntermediateFiles. One that is there but cannot be
// deleted stops the run before the first call, with the run time's message and the file's
// name: a call that failed would leave the earlier run's file standing in for its output.
bool RemoveIntermediateFiles(platform::Machine& machine, ConsolePrinter& out) {
  for (std::string_view name : kIntermediateFiles) {
    const uint16_t error = machine.dos().Delete(name);
    if (error == platform::DosError::kNone || error == platform::DosError::kFileNotFound) {
      continue;
    }
    PrintRunError(machine.console(), RunError(MessageForDosError(error)));
    out.Print(std::string(name) + ", left by an earlier run, could not be deleted: no list was");
    out.EndLine();
    out.Print("processed.");
    out.EndLine();
    machine.console().Flush();
    return false;
  }
  return true;
}

// "The reports are incomplete: call 4 (master.s) ended with status 256.", then a line for every
// further failed call. A call is named by its number and its output, which fits every line on
// the screen.
void ReportFailedCalls(ConsolePrinter& out, const std::vector<FailedCall>& failed) {
  for (size_t i = 0; i < failed.size(); ++i) {
    out.Print(i == 0 ? "The reports are incomplete: call " : "Call ");
    out.Print(std::to_string(failed[i].number) + " (" +
              std::string(kCalls[failed[i].number - 1].output_name) + ") ended with status " +
              std::to_string(failed[i].status) + ".");
    out.EndLine();
  }
}

}  // namespace

int RunReconciliation(platform::Machine& machine) {
  platform::Console& console = machine.console();
  ConsolePrinter out(console);
  console.ClearScreen();
  for (std::string_view line : kBanner) {
    out.Print(line);
    out.EndLine();
  }
  const std::vector<std::string> warnings = LineEndWarnings(machine.dos());
  for (const std::string& line : warnings) {
    out.Print(line);
    out.EndLine();
  }
  if (!warnings.empty()) out.EndLine();
  std::string answer = InputLine(console, kPrompt);
  for (char& c : answer) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (answer != "Y") {
    console.Flush();
    return 0;
  }
  console.ClearScreen();
  if (!RemoveIntermediateFiles(machine, out)) return kRunErrorExitCode;
  std::vector<FailedCall> failed;
  for (int i = 0; i < static_cast<int>(std::size(kCalls)); ++i) {
    const uint16_t status = RunCall(machine, out, kCalls[i]);
    if (status != engine::Status::kOk) failed.push_back({i + 1, status});
  }

  out.Print("Readability Fixup");
  out.EndLine();
  console.Flush();
  try {
    RewriteConfiguredUnprovided(machine.dos());
    RewriteProvidedUncarried(machine.dos());
    Kill(machine.dos(), "master.o");
    Kill(machine.dos(), "master.s");
  } catch (const RunError& error) {
    // A list that a failed call never wrote stops the rewrite: the run time's message first,
    // then the call that caused it.
    PrintRunError(console, error);
    ReportFailedCalls(out, failed);
    console.Flush();
    return kRunErrorExitCode;
  }
  ReportFailedCalls(out, failed);
  console.Flush();
  return failed.empty() ? 0 : kIncompleteExitCode;
}

}  // namespace driver
