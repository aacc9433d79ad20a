// Input files on a test machine: the names of the input list, opening with the open mode and
// the header skip, standard input, the read retry on DOS error 5 and its budget in each call,
// the inputs of a merge job, and the HeaderFile of a retained header.
#include "engine/input/input_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/input/record_reader.h"
#include "engine/services/services.h"
#include "nglist/sort_call.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using testing_support::TempDir;

// A work area on a fresh machine in a fresh directory, with the given input list.
struct Rig {
  // Each entry of `faults` names a DOS operation, which occurrence of it is hit and the error it
  // gives: "read:1:5" is error 5 on the first read, and "1+" means from the first one on. The
  // input list is copied into `list` first, so the request does not depend on the caller's string
  // staying alive.
  explicit Rig(std::string_view inputs, std::string faults = "", int stdin_fd = 0) : list(inputs) {
    platform::MachineConfig config;
    config.faults = std::move(faults);
    config.dos.stdin_fd = stdin_fd;
    machine =
        std::make_unique<platform::Machine>(config, std::make_unique<platform::MemoryConsole>());
    request.input_list = list;
    ctx.Reset(machine.get(), &request);
    // Exactly 11 characters go in, with no NUL. The header tests rely on this base name: with the
    // suffix added, the HeaderFile is SW000000.00Z.
    std::memcpy(ctx.frame.base_name.data(), "SW000000.00", 11);
  }
  // Reads everything the open input still holds, in pieces of `piece` bytes.
  std::string ReadAll(uint32_t piece = 4) {
    std::string out;
    // `piece` must lie between 1 and 64: more would overrun this buffer, and 0 would never give
    // the short read that ends the loop.
    uint8_t buffer[64];
    for (;;) {
      uint32_t got = 0;
      // Text read before the failure is kept in front of the marker, so a result of just
      // "<failed>" means that not one byte arrived.
      if (!ReadInput(ctx, buffer, piece, &got)) return out + "<failed>";
      out.append(reinterpret_cast<char*>(buffer), got);
      // Only a short read ends the loop. Four bytes read in pieces of 4 therefore take two reads,
      // the second giving 0.
      if (got < piece) return out;
    }
  }
  // Tests take this count before the work and compare it afterwards, which shows a handle left
  // open on an error path.
  int Handles() { return machine->dos().OpenHandleCount(); }

  // Members are destroyed from the bottom up, so ctx goes before the machine and the request it
  // points to, and the directory goes last.
  TempDir dir;
  std::string list;
  SortRequest request{};
  std::unique_ptr<platform::Machine> machine;
  WorkArea ctx;
};

std::vector<std::string> Names(Rig& rig) {
  std::vector<std::string> names;
  std::string_view name;
  if (!FirstInputName(rig.ctx, &name)) return names;
  do {
    // The name is only a view that the next call replaces, so it is copied here.
    names.emplace_back(name);
  } while (NextInputName(rig.ctx, &name));
  // TakeName stores the list position even when it finds nothing, so a further call scans on from
  // the end and does not start over.
  EXPECT_FALSE(NextInputName(rig.ctx, &name)) << "the list stays at its end";
  return names;
}

TEST(InputNames, SplitInFileNameMode) {
  using V = std::vector<std::string>;
  const struct {
    std::string list;
    uint8_t quote;
    V names;
  } cases[] = {
      {"groups.s + active.s", '"', {"groups.s", "active.s"}},
      {"groups.s,active.s", '"', {"groups.s", "active.s"}},
      {"groups.s  active.s", '"', {"groups.s", "active.s"}},
      {"a\tb\r\nc", '"', {"a", "b", "c"}},
      {"list(1).txt b", '"', {"list(1).txt", "b"}},  // parentheses are name characters
      {"[first] a b", '"', {"a", "b"}},
      {"a [x y] b", '"', {"a", "b"}},
      {"\"my file.txt\"+b", '"', {"my file.txt", "b"}},
      {"'my file.txt' b", '\'', {"my file.txt", "b"}},  // after APOS
      {"a \"open", '"', {"a"}},                         // an open quote ends the list
      {"", '"', {}},
      {" + , ", '"', {}},
  };
  for (const auto& c : cases) {
    // The list position lives in ctx.input, so each case needs a work area of its own.
    Rig rig(c.list);
    rig.ctx.settings.quote = c.quote;
    EXPECT_EQ(Names(rig), c.names) << "[" << c.list << "]";
  }
}

TEST(InputNames, StdinInAnyLetterCase) {
  for (const char* name : {"STDIN", "stdin", "StdIn", "sTdIn"}) EXPECT_TRUE(IsStdinName(name));
  // Clearing bit 5 folds 's' (0x73) to 'S' (0x53) but turns '1' (0x31) into 0x11, so STD1N fails.
  // STDI fails where its NUL meets the N, and STDINX where its X meets the NUL.
  for (const char* name : {"STDIN.TXT", "STDI", "STDINX", "", "STD1N", "xSTDIN"}) {
    EXPECT_FALSE(IsStdinName(name)) << name;
  }
}

TEST(OpenInput, EveryInputStartsPastTheHeader) {
  Rig rig("a + b");
  rig.dir.Write("a", "HDRab\r\n");
  rig.dir.Write("b", "HDRcd\r\n");
  rig.ctx.settings.header_skip = true;
  rig.ctx.settings.header_length = 3;
  const int idle = rig.Handles();
  ASSERT_TRUE(OpenFirstInput(rig.ctx));
  EXPECT_EQ(rig.ReadAll(), "ab\r\n");
  ASSERT_TRUE(CloseInput(rig.ctx));
  // A leftover value is planted between the two files, so that the check below fails if OpenInput
  // stops calling ResetReaderState.
  rig.ctx.input.rip_block_offset = 7;
  bool opened = false;
  ASSERT_TRUE(OpenNextInput(rig.ctx, &opened));
  ASSERT_TRUE(opened);
  EXPECT_EQ(rig.ctx.input.rip_block_offset, 0) << "a new file starts its reader state afresh";
  EXPECT_EQ(rig.ReadAll(), "cd\r\n");
  ASSERT_TRUE(CloseInput(rig.ctx));
  // The end of the list is not a failure: the call returns true and only `opened` tells that there
  // was no further name.
  ASSERT_TRUE(OpenNextInput(rig.ctx, &opened));
  EXPECT_FALSE(opened);
  EXPECT_EQ(rig.Handles(), idle);
}

TEST(OpenInput, FailuresAndTheirStatuses) {
  // These two names sit on either side of the limit: kMaxFileName characters are accepted, while
  // one more is refused by OpenInputFile before any DOS call.
  const std::string longest(kMaxFileName, 'n');
  const std::string too_long(kMaxFileName + 1, 'n');
  const struct {
    std::string list;
    uint8_t open_mode;
    std::string faults;
    bool merge;
    SortStatus status;
  } cases[] = {
      {"", 0, "", false, Status::kNoInputName},
      {"[only a comment]", 0, "", false, Status::kNoInputName},
      {"missing", 0, "", false, Status::kInputOpen},
      {too_long, 0, "", false, Status::kInputOpen},
      {longest, 0, "", false, Status::kOk},
      {"present", 2, "", false, Status::kOk},
      {"present", 3, "", false, Status::kInputOpen},  // no such access code
      {"present", 0, "seek:1:25", false, Status::kInputSeekHeader},
      {"missing", 0, "", true, Status::kMergeInputOpen},
      {too_long, 0, "", true, Status::kMergeInputOpen},
      {"present", 0, "", true, Status::kOk},
      {"present", 0, "seek:1:25", true, Status::kInputSeekHeader},
  };
  for (const auto& c : cases) {
    Rig rig(c.list, c.faults);
    rig.dir.Write("present", "HDRdata");
    // This file is one byte long, shorter than the header of 3, and its case still expects kOk:
    // positioning past the end of a file is not an error at open time.
    rig.dir.Write(longest, "x");
    rig.ctx.settings.open_mode = c.open_mode;
    rig.ctx.settings.header_skip = true;
    rig.ctx.settings.header_length = 3;
    const int idle = rig.Handles();
    bool ok = false;
    if (c.merge) {
      std::string_view name;
      ASSERT_TRUE(FirstInputName(rig.ctx, &name));
      uint16_t handle = 0;
      // OpenMergeInput hands the handle to the caller and leaves ctx.input.handle alone, so the
      // test has to close it itself after a success.
      ok = OpenMergeInput(rig.ctx, name, &handle);
      if (ok) {
        uint8_t bytes[8];
        uint32_t got = 0;
        // Eight bytes are asked for, but of the 7 in "HDRdata" only 4 are left behind the header.
        EXPECT_EQ(ReadWithRetry(rig.ctx, handle, bytes, 8, &got), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "data");
        EXPECT_EQ(rig.machine->dos().Close(handle), 0);
      }
      EXPECT_EQ(rig.Handles(), idle) << "a merge input that failed is not left open";
    } else {
      ok = OpenFirstInput(rig.ctx);
      // OpenInput marks the input open before it seeks past the header and does not close it when
      // that seek fails, so the caller must clean up even after a failure.
      CloseLeftOpen(rig.ctx);
    }
    EXPECT_EQ(ok, c.status == Status::kOk) << c.list << " " << c.faults;
    // The name is cut to 20 characters to keep the message readable for the very long names.
    EXPECT_EQ(rig.ctx.status, c.status) << c.list.substr(0, 20) << " " << c.faults;
  }
}

TEST(OpenInput, StandardInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string text = "HDRone\r\ntwo\r\n";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // With the write end closed, a read that has drained the pipe sees the end of the input;
  // otherwise it would wait for more.
  close(fds[1]);
  {
    // The pipe's read end stands in for standard input, so the test process's own is not touched.
    // The inner block ends the rig before that descriptor is closed.
    Rig rig("StdIn", "", fds[0]);
    rig.ctx.settings.header_skip = true;  // passed over by reading, as on a disk file
    rig.ctx.settings.header_length = 3;
    ASSERT_TRUE(OpenFirstInput(rig.ctx));
    EXPECT_EQ(rig.ctx.input.handle, platform::kStdinHandle);
    EXPECT_EQ(rig.ReadAll(), "one\r\ntwo\r\n");
    EXPECT_TRUE(CloseInput(rig.ctx));
  }
  close(fds[0]);

  Rig rig("stdin.txt");
  EXPECT_FALSE(OpenFirstInput(rig.ctx)) << "a name that only begins with STDIN is a disk file";
  EXPECT_EQ(rig.ctx.status, Status::kInputOpen);
}

// Standard input is read only once: the header check, the header retention and the reading
// each find what they need in it all the same.
TEST(OpenInput, StandardInputWithAHeader) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The length is given because the bytes contain NULs; without it the string would end at the
  // first one and be empty.
  const std::string header = std::string("\000\003??\002\000", 6);
  const std::string text = header + "abcdefghi";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  {
    Rig rig("stdin", "", fds[0]);
    rig.ctx.settings.file_type = FileType::kCr;
    // The test sets neither the header length nor the header skip, so the two steps below work
    // only with what this check puts into the settings. It also has to move standard input back,
    // or the retention would not find the header.
    ASSERT_TRUE(CheckHeader(rig.ctx)) << rig.ctx.status;
    EXPECT_EQ(rig.ctx.settings.record_length, 3);
    ASSERT_TRUE(RetainHeader(rig.ctx)) << rig.ctx.status;
    EXPECT_EQ(rig.dir.Read("SW000000.00Z"), header);
    ASSERT_TRUE(OpenFirstInput(rig.ctx));
    EXPECT_EQ(rig.ReadAll(), "abcdefghi");
    EXPECT_TRUE(CloseInput(rig.ctx));
    EXPECT_TRUE(DeleteHeaderFile(rig.ctx));
  }
  close(fds[0]);
}

TEST(ReadInput, RetryOnErrorFiveWithinTheBudget) {
  {
    // Both faults fall within one ReadInput call: two reads fail, the third succeeds, and two
    // retries are spent.
    Rig rig("f", "read:1:5,read:2:5");
    rig.dir.Write("f", "abc");
    ASSERT_EQ(ReadRetriesLeft(rig.ctx), kReadRetryBudget) << "a new work area has it whole";
    ASSERT_TRUE(OpenFirstInput(rig.ctx));
    EXPECT_EQ(rig.ReadAll(8), "abc");
    EXPECT_EQ(ReadRetriesLeft(rig.ctx), kReadRetryBudget - 2);
  }
  {
    // Another error is not retried: the input is closed, then 216.
    Rig rig("f", "read:1:30");
    rig.dir.Write("f", "abc");
    const int idle = rig.Handles();
    ASSERT_TRUE(OpenFirstInput(rig.ctx));
    EXPECT_EQ(rig.ReadAll(8), "<failed>");
    EXPECT_EQ(rig.ctx.status, Status::kInputRead);
    EXPECT_FALSE(rig.ctx.input.open);
    EXPECT_EQ(rig.Handles(), idle);
    // ReadWithRetry returns any error other than 5 before it counts a retry, so the budget stays
    // whole.
    EXPECT_EQ(ReadRetriesLeft(rig.ctx), kReadRetryBudget);
  }
  {
    // ReadInput closes the input before it reports the read error. When that close fails too, it
    // returns at once, so the close status is the one that stays.
    Rig rig("f", "read:1:30,close:1:6");
    rig.dir.Write("f", "abc");
    ASSERT_TRUE(OpenFirstInput(rig.ctx));
    EXPECT_EQ(rig.ReadAll(8), "<failed>");
    EXPECT_EQ(rig.ctx.status, Status::kInputClose) << "the close after a failed read failed";
  }
}

// One copy job of "f" through SortCall, on a machine whose DOS calls fail as `faults` says.
// Returns the status and the number of DOS reads the call made.
std::pair<uint16_t, int> CopyThroughSortCall(const TempDir& dir, const std::string& faults) {
  // Every call made in the same directory uses this one log name, so the read count is right only
  // if each machine starts the log afresh.
  const std::string log = (dir.path() / "calls.log").string();
  uint16_t status = 0;
  {
    platform::MachineConfig config;
    config.faults = faults;
    config.faults_log = log;
    platform::Machine machine(config, std::make_unique<platform::MemoryConsole>());
    SortCall(SortRequest{"f", "out", "", nullptr, &status}, machine);
  }
  // The machine is already gone here, its block having ended, before the log is read.
  int reads = 0;
  const std::string calls = dir.Read("calls.log");
  for (std::string_view rest = calls; !rest.empty();) {
    const size_t end = rest.find('\n');
    // The trailing space makes the whole operation name match, not just its beginning.
    if (rest.starts_with("read ")) ++reads;
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
  }
  return {status, reads};
}

// Every call has the whole budget, whatever the calls before it in the process spent.
TEST(ReadInput, EachCallHasARetryBudgetOfItsOwn) {
  TempDir dir;
  dir.Write("f", "a\r\nb\r\n");
  EXPECT_EQ(CopyThroughSortCall(dir, "read:1:5,read:2:5").first, Status::kOk);
  EXPECT_EQ(dir.Read("out"), "a\r\nb\r\n");
  // Error 5 on every read: the first read and all its retries, then 216.
  EXPECT_EQ(CopyThroughSortCall(dir, "read:1+:5"),
            std::make_pair(uint16_t{Status::kInputRead}, 1 + kReadRetryBudget));
  // The call after one that spent its budget still has a retry.
  EXPECT_EQ(CopyThroughSortCall(dir, "read:1:5").first, Status::kOk);
  EXPECT_EQ(dir.Read("out"), "a\r\nb\r\n");
}

TEST(ReadInput, PositionBack) {
  // No header skip is set, so opening makes no seek: the first seek is the successful move back
  // and the second is the one that fails.
  Rig rig("f", "seek:2:25");
  rig.dir.Write("f", "0123456789");
  ASSERT_TRUE(OpenFirstInput(rig.ctx));
  uint8_t bytes[6];
  uint32_t got = 0;
  ASSERT_TRUE(ReadInput(rig.ctx, bytes, 6, &got));
  // Six bytes were read, so moving back 2 leaves the position at 4 and the rest reads "456789".
  ASSERT_TRUE(SeekInputBack(rig.ctx, 2));
  EXPECT_EQ(rig.ReadAll(), "456789");
  EXPECT_FALSE(SeekInputBack(rig.ctx, 2));
  EXPECT_EQ(rig.ctx.status, Status::kInputSeekBack);
  // A failed SeekInputBack does not close the input, unlike a failed ReadInput.
  CloseLeftOpen(rig.ctx);
}

TEST(RetainHeader, KeepsTheFirstInputsHeaderInANewHeaderFile) {
  Rig rig("first + second");
  rig.dir.Write("first", std::string(100, 'H') + "records");
  rig.dir.Write("second", "other");
  rig.ctx.settings.header_length = 100;
  rig.ctx.settings.header_retained = true;
  // Pieces of the I/O buffer: here 32 bytes, so the header takes four of them.
  uint8_t io[32];
  // HeaderBuffer prefers this area to the scratch buffer because it has data and a size. The size
  // must not exceed what `io` holds, since RetainHeader fills pieces up to it: here 32, 32, 32 and
  // 4 bytes.
  rig.ctx.memory.io_buffer = {0x1000, 2, io};
  const int idle = rig.Handles();
  ASSERT_TRUE(RetainHeader(rig.ctx));
  EXPECT_EQ(rig.dir.Read("SW000000.00Z"), std::string(100, 'H'));
  EXPECT_EQ(rig.Handles(), idle);
  ASSERT_TRUE(DeleteHeaderFile(rig.ctx));
  EXPECT_FALSE(rig.dir.Exists("SW000000.00Z"));
  // The first delete cleared header_file_made, so this one returns true without trying to delete
  // anything.
  EXPECT_TRUE(DeleteHeaderFile(rig.ctx)) << "nothing left to delete";
}

TEST(RetainHeader, FailuresLeaveNoHeaderFileBehind) {
  // The input "HEADrecords" has 11 bytes, so a header of 40 runs out. "write:1:0:2" reports no
  // error but writes 2 of 4 bytes, which counts as a short write. The first close is the input's
  // and the second the HeaderFile's; both are always attempted and share one status.
  const struct {
    std::string list;
    std::string faults;
    uint32_t header;
    SortStatus status;
  } cases[] = {
      {"", "", 4, Status::kNoInputName},
      {"missing", "", 4, Status::kInputOpen},
      {"first", "createnew:1:5", 4, Status::kHeaderFileCreate},
      {"first", "read:1:30", 4, Status::kInputRead},
      {"first", "", 40, Status::kInputShorterThanHeader},
      {"first", "write:1:29", 4, Status::kHeaderFileWrite},
      {"first", "write:1:0:2", 4, Status::kHeaderFileWriteShort},
      {"first", "close:1:6", 4, Status::kHeaderClose},
      {"first", "close:2:6", 4, Status::kHeaderClose},
  };
  for (const auto& c : cases) {
    Rig rig(c.list, c.faults);
    rig.dir.Write("first", "HEADrecords");
    rig.ctx.settings.header_length = c.header;
    const int idle = rig.Handles();
    EXPECT_FALSE(RetainHeader(rig.ctx));
    EXPECT_EQ(rig.ctx.status, c.status) << c.list << " " << c.faults;
    // The listing puts a space after each name, so this value means that the input is the only
    // file left.
    EXPECT_EQ(rig.dir.Listing(), "first ") << c.faults;
    EXPECT_EQ(rig.Handles(), idle) << c.faults;
    EXPECT_TRUE(DeleteHeaderFile(rig.ctx));
  }
}

TEST(RetainHeader, NeverOverAnExistingFile) {
  Rig rig("first");
  rig.dir.Write("first", "HEADrecords");
  // The name RetainHeader would use first is already taken, which forces the move from SW000000 to
  // SW000001.
  rig.dir.Write("SW000000.00Z", "someone's file");
  rig.ctx.settings.header_length = 4;
  EXPECT_TRUE(RetainHeader(rig.ctx)) << "the call moves on to a base name of its own";
  EXPECT_EQ(rig.dir.Read("SW000000.00Z"), "someone's file");
  EXPECT_EQ(rig.dir.Read("SW000001.00Z"), "HEAD");
  EXPECT_TRUE(DeleteHeaderFile(rig.ctx));
  EXPECT_EQ(rig.dir.Listing(), "SW000000.00Z first ") << "only the file this call made goes";
}

TEST(DeleteHeaderFile, FailureIs320) {
  Rig rig("first", "delete:1:5");
  rig.dir.Write("first", "HEADrecords");
  rig.ctx.settings.header_length = 4;
  ASSERT_TRUE(RetainHeader(rig.ctx));
  // header_file_made is cleared before the delete is tried, so after this failure a second call
  // would return true and not try again.
  EXPECT_FALSE(DeleteHeaderFile(rig.ctx));
  EXPECT_EQ(rig.ctx.status, Status::kHeaderFileDelete);
}

}  // namespace
}  // namespace engine
