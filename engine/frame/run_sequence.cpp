// The run sequence of one engine call. The order of the phases is fixed: a job without SORT
// and MERG copies its input load by load; a SORT job whose input fits in one memory load
// writes straight to the output; otherwise every load becomes a work file and the work files
// are merged (in between when they reach the handle budget, at the end into the output).
#include "engine/frame/run_sequence.h"

#include "engine/command/command.h"
#include "engine/extra/extra_runs.h"
#include "engine/extra/sum_fields.h"
#include "engine/input/input.h"
#include "engine/memory/work_memory.h"
#include "engine/merge/merge.h"
#include "engine/output/output.h"
#include "engine/reclevel/tag_run.h"
#include "engine/select/select.h"
#include "engine/services/services.h"
#include "engine/sort/dup_filter.h"
#include "engine/sort/sort.h"
#include "platform/machine.h"

namespace engine {

namespace {

// Chooses where the load just read goes (the output, a new work file, or nowhere).
void ChooseDestination(WorkArea& ctx) {
  FrameState& frame = ctx.frame;
  frame.header_due = false;
  if (ctx.settings.Given(Command::kSort)) {
    if (frame.end_of_input && frame.run_count == 0) {
      frame.destination = Destination::kOutput;
    } else if (ctx.memory.table.count == 0) {
      frame.destination = Destination::kNone;
      return;
    } else {
      frame.destination = Destination::kWorkFile;
      ++frame.run_count;
      return;
    }
  } else {
    frame.destination = Destination::kOutput;
  }
  frame.header_due = ctx.settings.header_retained;
}

// The cycles of reading, selecting, sorting and writing a memory load, and the merges that end
// the job: returns when the job is done or has failed.
bool RunCycles(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  for (;;) {
    if (!BreakCheck(ctx)) return false;
    if (s.Given(Command::kTag)) return TagRun(ctx);
    if (TakesExtraRun(s)) return ExtraRun(ctx);
    if (s.Given(Command::kMerg)) {
      ctx.frame.merge_pass = 1;
      return MergeJob(ctx);
    }
    if (!ReadMemoryLoad(ctx)) return false;
    if (s.Given(Command::kIncl) || s.Given(Command::kOmit)) SelectRecords(ctx);
    if (s.Given(Command::kSort)) SortMemoryLoad(ctx);
    ChooseDestination(ctx);
    if (ctx.frame.destination != Destination::kNone && !WritingPass(ctx)) return false;
    if (!ctx.frame.end_of_input) {
      if (ctx.frame.run_count >= ctx.frame.handle_budget && !IntermediateMerge(ctx)) {
        return false;
      }
      continue;
    }
    if (ctx.frame.run_count == 0) return true;
    ctx.frame.merge_pass = 1;
    if (ctx.frame.output_is_input) {
      // Making the output empties the input: from here on its records are only in the runs.
      ctx.frame.runs_hold_input = true;
      ctx.machine->dos().KeepTemporaryFiles();
    }
    return FinalMerge(ctx);
  }
}

// Hands the writer what the final output's records pass through: with duplicate processing,
// the duplicate filter, which writes what it keeps through the writer and folds the summary
// fields into the record it holds. Nothing below the frame knows of the others.
void ConnectFinalOutput(WorkArea& ctx) {
  if (!DuplicatesActive(ctx.settings)) return;
  ctx.output.filter = {DupOffer, DupEnd};
  ctx.dup.sink = &FinalOutputSink();
  ctx.dup.fold = FoldSumFields;
}

// A failed call takes away the work files and the HeaderFile it made, by their exact names,
// so that neither the disk nor the next call in the directory is left with them; the
// platform may keep them for diagnosis. A failed deletion keeps the status of the failure. A
// sort onto its own input that failed in its final merge keeps them: they hold the only
// whole copy of that input's records.
void TakeAwayFilesOfAFailedCall(WorkArea& ctx) {
  if (ctx.status != Status::kOk && !ctx.machine->dos().config().keep_temporary_files &&
      !ctx.frame.runs_hold_input) {
    (void)DeleteWorkFiles(ctx);
    ctx.input.header_file_made = false;
  }
}

}  // namespace

void Terminate(WorkArea& ctx) {
  // Whatever a failed phase left open is closed (an unfinished output is not finished), so
  // that no handle outlives the call.
  CloseLeftOpen(ctx);
  TakeAwayFilesOfAFailedCall(ctx);
  if (ctx.settings.memory_files) WriteResultMemoryFiles(ctx);
  if (ctx.settings.Given(Command::kVerb)) {
    ctx.machine->console().SetCursor(ctx.settings.saved_row, ctx.settings.saved_col);
  }
  const bool failed_before = ctx.status != Status::kOk;
  ReleaseWorkMemory(ctx);
  // Giving the memory back can fail too (317, 344, 345): the call has failed then, and the
  // HeaderFile it kept for a successful end goes as well.
  if (!failed_before) TakeAwayFilesOfAFailedCall(ctx);
  if (ctx.status != Status::kOk) return;
  if (ctx.settings.header_retained) (void)DeleteHeaderFile(ctx);
}

void Run(WorkArea& ctx) {
  [&] {
    if (!Initialise(ctx)) return;
    if (!ParseCommandText(ctx)) return;
    // WORK is known now: the base name must be free there too.
    CheckBaseNameInWorkDirectory(ctx);
    ConnectFinalOutput(ctx);
    ShowPhase(ctx, "CHKNAME...");
    if (!CheckNames(ctx)) return;
    ShowPhase(ctx, "ALLOCATE..");
    if (!AllocateWorkMemory(ctx)) return;
    ShowPhase(ctx, "CHKHDR....");
    if (!CheckHeader(ctx)) return;
    // Before the first file of the call is made, so that a job that cannot write its OUTF
    // header leaves an existing output as it was.
    if (!CheckOutputHeaderLength(ctx)) return;
    if (ctx.settings.header_retained && !RetainHeader(ctx)) return;
    (void)RunCycles(ctx);
  }();
  Terminate(ctx);
}

}  // namespace engine
