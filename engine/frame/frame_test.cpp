// The frame on a test machine: the handle budget, the work-file base name, the name check, the
// results a call stores, and calls that follow a failed one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/services/services.h"
#include "engine/frame/run_sequence.h"
#include "nglist/sort_call.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace engine {
namespace {

using testing_support::TempDir;
using testing_support::TestMachine;

// Both fields start with all bits set, so a test can tell which bytes a call stored: a 16-bit
// store into count leaves 0xFFFF in the upper half.
struct Result {
  uint32_t count = 0xFFFFFFFF;
  uint16_t status = 0xFFFF;
};

// The request points into the local r, so the results must be stored before SortCall returns; they
// are then copied out with r.
Result Call(platform::Machine& machine, std::string_view in, std::string_view out,
            std::string_view command) {
  Result r;
  SortRequest request{in, out, command, &r.count, &r.status};
  SortCall(request, machine);
  return r;
}

TEST(Initialise, HandleBudgetFromTheOpenFileLimit) {
  TempDir dir;
  // Five standard handles are always open; the probe stops at 30 and keeps two back.
  const struct {
    int limit;
    uint16_t status;
    // Initialise stores the budget before it tests it against 5, so the refused rows have a value
    // to check too.
    uint16_t budget;
  } cases[] = {{40, Status::kOk, 28}, {35, Status::kOk, 28}, {20, Status::kOk, 13},
               {12, Status::kOk, 5},  {11, Status::kTooFewHandles, 4}, {5, Status::kTooFewHandles, 0}};
  // With limit 20, 15 probes succeed and 15 - 2 gives 13. Limit 12 gives 7 - 2 = 5, the smallest
  // budget accepted, and limit 11 gives 4, which is refused. With limit 5 no probe opens, and the
  // budget is held at 0 instead of going negative.
  for (const auto& c : cases) {
    platform::MachineConfig config;
    config.dos.open_file_limit = c.limit;
    TestMachine t(config);
    WorkArea ctx;
    SortRequest request{};
    ctx.Reset(t.machine.get(), &request);
    EXPECT_EQ(Initialise(ctx), c.status == Status::kOk) << "limit " << c.limit;
    EXPECT_EQ(ctx.status, c.status) << "limit " << c.limit;
    EXPECT_EQ(ctx.frame.handle_budget, c.budget) << "limit " << c.limit;
    // The probe handles are closed before the budget is judged, so the count must be back at five
    // in the refused rows as well.
    EXPECT_EQ(t.machine->dos().OpenHandleCount(), 5) << "probe handles closed, limit " << c.limit;
  }
}

// Initialise tests the version before it probes handles or reads the clock.
TEST(Initialise, VersionBelowTwoIs228) {
  platform::MachineConfig config;
  config.dos.version_major = 1;
  TestMachine t(config);
  EXPECT_EQ(Call(*t.machine, "a", "b", "").status, Status::kEnvironment);
}

// A clock that plays back a list of readings. The list must not be empty, because the index is
// limited to size() - 1, which would wrap round.
struct ClockScript {
  std::vector<platform::Clock> readings;
  size_t next = 0;
  static platform::Clock Read(void* self) {
    auto* s = static_cast<ClockScript*>(self);
    const platform::Clock c = s->readings[std::min(s->next, s->readings.size() - 1)];
    // Counts past the end of the list too, so next is the number of times the clock was read.
    ++s->next;
    return c;
  }
};

// The first reading gives SW071542, which the file already there uses, so MakeBaseName reads again
// and gets SW071543. The last reading must give a free name: it repeats, and the loop ends only on
// a free one.
TEST(Initialise, BaseNameFromTheClockTakenAgainWhileTheNameIsInUse) {
  TempDir dir;
  dir.Write("sw071542.abc", "x");  // any extension, any letter case
  TestMachine t;
  ClockScript clock{{{10, 7, 15, 42}, {10, 7, 15, 43}}};
  t.machine->dos().SetClockSource(&ClockScript::Read, &clock);
  WorkArea ctx;
  SortRequest request{};
  ctx.Reset(t.machine.get(), &request);
  ASSERT_TRUE(Initialise(ctx));
  EXPECT_STREQ(ctx.frame.base_name.data(), "SW071543.00");
  EXPECT_EQ(clock.next, 2u);
  EXPECT_EQ(WorkFileName(ctx, '1'), "SW071543.001");
  // The user character takes the first place of the extension and the suffix the last, so 00 with
  // '1' becomes 001, and '7' with the HeaderFile suffix becomes 70Z.
  ctx.settings.user_char = '7';
  EXPECT_EQ(WorkFileName(ctx, kHeaderFileSuffix), "SW071543.70Z");
}

TEST(CheckNames, OutputMustNotBeAnInput) {
  TempDir dir;
  dir.Write("x.dat", "a\r\n");
  dir.Write("y.dat", "b\r\n");
  TestMachine t;
  const struct {
    const char* in;
    const char* out;
    // Given beside SORT. kIncl, kDupe and kTag each keep the name check in force; kEqua does not,
    // so that row still counts as a plain sort.
    Command extra;
    uint16_t status;
  } cases[] = {
      {"x.dat", "x.dat", Command::kIncl, Status::kOutputIsInput},
      {"y.dat + x.dat", "X.DAT", Command::kIncl, Status::kOutputIsInput},  // same file
      {"x.dat", "./X.dat", Command::kDupe, Status::kOutputIsInput},        // path form
      {"y.dat", "new.dat", Command::kIncl, Status::kOk},                   // does not exist
      {"STDIN", "STDIN", Command::kIncl, Status::kOutputIsInput},          // same text
      {"STDIN", "stdin", Command::kIncl, Status::kOk},  // a file named stdin is no input
      {"y.dat", "", Command::kIncl, Status::kNoOutputName},
      {"[only a comment] ", "z", Command::kIncl, Status::kNoInputName},
      {"x.dat y.dat", "z", Command::kTag, Status::kTagTwoInputs},
      {"x.dat", "x.dat", Command::kEqua, Status::kOk},  // plain sort onto itself is allowed
  };
  for (const auto& c : cases) {
    // A new work area for each row keeps the commands and status of one row out of the next.
    WorkArea ctx;
    SortRequest request{c.in, c.out, "", nullptr, nullptr};
    ctx.Reset(t.machine.get(), &request);
    // No command text is parsed here, so the settings are made by hand. Without kSort the check
    // would never be skipped, and the last row would fail.
    ctx.settings.SetGiven(Command::kSort);
    ctx.settings.SetGiven(c.extra);
    const bool ok = CheckNames(ctx);
    EXPECT_EQ(ok, c.status == Status::kOk) << c.in << " -> " << c.out;
    EXPECT_EQ(ctx.status, c.status) << c.in << " -> " << c.out;
  }
}

// The two names differ as text, so only the comparison of the files they open can find the match.
TEST(CheckNames, LinkToAnInputCounts) {
  TempDir dir;
  dir.Write("x.dat", "a\r\n");
  // The target is relative to the directory of the link, so it names the x.dat beside it.
  std::filesystem::create_symlink("x.dat", dir.path() / "link.dat");
  TestMachine t;
  WorkArea ctx;
  SortRequest request{"x.dat", "link.dat", "", nullptr, nullptr};
  ctx.Reset(t.machine.get(), &request);
  ctx.settings.SetGiven(Command::kMerg);
  EXPECT_FALSE(CheckNames(ctx));
  EXPECT_EQ(ctx.status, Status::kOutputIsInput);
}

TEST(SortCall, CommandErrorsReturnTheirStatusWithCountZeroAndTouchNoFile) {
  TempDir dir;
  dir.Write("in", "b\r\na\r\n");
  TestMachine t;
  const struct {
    const char* command;
    uint16_t status;
  } cases[] = {{"XSORT", Status::kUnknownCommand}, {"SORT #1 C A", ArgumentError(19)},
               {"INCL(#1,C,EQ,'a') OMIT(#1,C,EQ,'b')", CombinationError(7, 12)},
               {"M(#1,C,A) S(#1,C,A)", CombinationError(10, 19)}};
  for (const auto& c : cases) {
    const Result r = Call(*t.machine, "in", "out", c.command);
    EXPECT_EQ(r.status, c.status) << c.command;
    // Only the low half is compared, since the upper half may still hold its starting value.
    EXPECT_EQ(r.count & 0xFFFF, 0u) << c.command;
    EXPECT_EQ(dir.Listing(), "in ") << c.command;
    EXPECT_EQ(t.console->output, "") << "no phase message before the parse: " << c.command;
  }
}

TEST(SortCall, SixteenBitCountLeavesTheBytesBehindUntouched) {
  TempDir dir;
  dir.Write("in", "b\r\na\r\nc\r\n");
  TestMachine t;
  Result r;
  SortRequest request{"in", "out", "S(#1,C,A)", &r.count, &r.status};
  SortCall(request, *t.machine);
  EXPECT_EQ(r.status, Status::kOk);
  EXPECT_EQ(r.count, 0xFFFF0003u);
  EXPECT_EQ(LastRecordsWritten(), 3u);
  // The same r is used again with 0xFFFF still in its upper half, so a count of exactly 3 shows
  // that all four bytes were written.
  SortRequest wide{"in", "out", "S(#1,C,A) 4BYT", &r.count, &r.status};
  SortCall(wide, *t.machine);
  EXPECT_EQ(r.count, 3u);
  EXPECT_EQ(dir.Read("out"), "a\r\nb\r\nc\r\n");
}

TEST(SortCall, ACallAfterAFailedOneWorksAndNoHandleIsLeftOpen) {
  TempDir dir;
  dir.Write("in", "b\r\na\r\n");
  TestMachine t;
  EXPECT_EQ(Call(*t.machine, "missing", "out", "S(#1,C,A)").status, Status::kInputOpen);
  // Here a file that exists comes before the missing one, so the failure comes after a good name
  // in the list.
  EXPECT_EQ(Call(*t.machine, "in + missing", "out2", "").status, Status::kInputOpen);
  EXPECT_EQ(t.machine->dos().OpenHandleCount(), 5);
  const Result r = Call(*t.machine, "in", "out", "S(#1,C,A)");
  EXPECT_EQ(r.status, Status::kOk);
  EXPECT_EQ(dir.Read("out"), "a\r\nb\r\n");
  EXPECT_EQ(t.machine->dos().OpenHandleCount(), 5);
}

// Giving the work memory back is the last step of a call; when it fails the call has failed,
// and the HeaderFile (OUTF keeps one) is taken away like the other files the call made.
TEST(SortCall, AFailureToGiveTheMemoryBackLeavesNoHeaderFile) {
  const struct {
    const char* fault;
    SortStatus status;
    bool ems;
  } cases[] = {
      {"", Status::kOk, false},
      {"free:1:9", Status::kMemoryFree, false},
      {"emsfree:1:131", Status::kEmsRelease, true},
  };
  for (const auto& c : cases) {
    // A new directory for each row, so a file left by one row cannot show in the listing of the
    // next.
    TempDir dir;
    // Two fixed records of 3 bytes, bcd and abc, with no line ends.
    dir.Write("in", "bcdabc");
    platform::MachineConfig config;
    // The expanded memory release can only fail where there is expanded memory, so that row alone
    // turns it on.
    config.ems.present = c.ems;
    TestMachine t(config);
    ASSERT_TRUE(t.machine->faults().Parse(c.fault));
    const Result r = Call(*t.machine, "in", "out", "S(1,3,C,A) FILETYPE(FIX,3) OUTF(CR)");
    EXPECT_EQ(r.status, c.status) << c.fault;
    // The output stays in the listing even in the rows that fail; only the HeaderFile must be
    // gone.
    EXPECT_EQ(dir.Listing(), "in out ") << c.fault << ": no HeaderFile is left";
  }
}

TEST(SortCall, PhaseMessagesAndTheCursorPutBack) {
  TempDir dir;
  dir.Write("in", "b\r\na\r\n");
  TestMachine t;
  t.console->SetCursor(4, 0);
  const Result r = Call(*t.machine, "in", "out", "S(#1,C,A) VERBOSE");
  EXPECT_EQ(r.status, Status::kOk);
  // Equal positions mean that the first CHKNAME shown already has its full form. Two failed
  // searches would be equal as well, so the next check is needed too.
  EXPECT_EQ(t.console->output.find("CHKNAME... 0     "), t.console->output.find("CHKNAME"));
  EXPECT_NE(t.console->output.find("CHKNAME... 0     "), std::string::npos);
  EXPECT_NE(t.console->output.find("ALLOCATE.. 0     "), std::string::npos);
  EXPECT_NE(t.console->output.find("CHKHDR.... 0     "), std::string::npos);
  EXPECT_NE(t.console->output.find("READING... 2     "), std::string::npos);
  // Still the number of records read, as nothing has been written when sorting begins.
  EXPECT_NE(t.console->output.find("SORTING... 2     "), std::string::npos);
  EXPECT_EQ(t.console->row, 4);
  EXPECT_EQ(t.console->col, 0);
}

}  // namespace
}  // namespace engine
