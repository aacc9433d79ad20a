// The header checks on first-input fixtures: the record length, header length, prefix width
// and format byte each takes, whether the header is skipped and retained, and the statuses of
// a missing, unreadable, short or lying header.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/input/input.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using namespace std::string_literals;
using testing_support::TempDir;

// The members are destroyed from the last one up, so their order matters: ctx goes before the
// machine and the request whose addresses it was given, and the directory goes last.
struct Rig {
  explicit Rig(FileType type, std::string first, std::string faults = "",
               std::string list = "first + second")
      : list(std::move(list)) {
    platform::MachineConfig config;
    // The faults must be in the config before the machine is built from it; an empty string asks
    // for none.
    config.faults = std::move(faults);
    machine =
        std::make_unique<platform::Machine>(config, std::make_unique<platform::MemoryConsole>());
    // The parameter of the same name has been moved from by now, so the member must be named
    // through this.
    request.input_list = this->list;
    ctx.Reset(machine.get(), &request);
    // CheckHeader chooses its check by this type. Tests that also need a terminator or a small
    // buffer set them between construction and the call.
    ctx.settings.file_type = type;
    dir.Write("first", first);
    dir.Write("second", "not read by the checks");
  }
  TempDir dir;
  std::string list;
  SortRequest request{};
  std::unique_ptr<platform::Machine> machine;
  WorkArea ctx;
};

// `size` bytes of filler with the given bytes at the given offsets.
std::string Header(size_t size, std::initializer_list<std::pair<size_t, std::string>> fields) {
  // The filler is not zero, so a 16-bit field that a case leaves out reads as 0x2E2E and cannot
  // pass for a length of 0; a format byte left out is '.', which takes the fixed-record branch of
  // RIP.
  std::string h(size, '.');
  // Each field overwrites as many bytes as it has, so the size stays the same as long as the field
  // ends inside the header.
  for (const auto& [at, bytes] : fields) h.replace(at, bytes.size(), bytes);
  return h;
}

// What a check should leave in the settings. The zeros and falses also count: they show that a
// check did not touch a setting its format has no use for.
struct Taken {
  uint16_t record_length = 0;
  uint32_t header_length = 0;
  bool skip = false;
  bool retained = false;
  uint8_t width = 0;
  // Set by the CR check alone, from the little-endian word at offset 4: bytes 3, 0 give 3.
  uint32_t limit = 0;
};

// The width cases sit on both sides of their limits: RV takes 255 as width 1 and 256 as width 2,
// CVS takes 4095 as 2 and 4096 as 4. Lengths that are sums are covered too: C2I 10 + 4 = 14, MI2
// 30 + 2 = 32.
TEST(CheckHeader, TakesTheFormatsParameters) {
  const struct {
    const char* name;
    FileType type;
    // Need only hold the bytes its check reads, not the whole header: DBI reads 8 bytes and
    // reports 521, and FUS reports 1 without opening the file.
    std::string first;
    Taken taken;
  } cases[] = {
      {"cr", FileType::kCr, "\000\005??\003\000abcde"s, {5, 6, true, true, 0, 3}},
      {"dbi", FileType::kDbi, Header(8, {{6, "\050\000"s}}), {40, 521, true, true, 0, 0}},
      {"db3", FileType::kDb3, Header(12, {{8, "\141\000\024\000"s}}), {20, 97, true, true, 0, 0}},
      {"fus", FileType::kFus, "", {0, 1, true, true, 0, 0}},
      {"rv narrow", FileType::kRv, "..\377\000"s, {0, 4, true, true, 1, 0}},
      {"rv wide", FileType::kRv, "..\000\001"s, {0, 4, true, true, 2, 0}},
      {"c2i", FileType::kC2i, Header(6, {{5, "\012"}}), {0, 14, true, false, 0, 0}},
      {"ci has none", FileType::kCi, "", {0, 0, false, false, 0, 0}},
      {"cvs narrow", FileType::kCvs, Header(128, {{56, "\017\377"}}), {0, 128, true, true, 2, 0}},
      {"cvs wide", FileType::kCvs, Header(128, {{56, "\020\000"s}}), {0, 128, true, true, 4, 0}},
      {"mi2",
       FileType::kMi2,
       Header(10, {{4, "\000\036"s}, {8, "\000\310"s}}),
       {32, 200, true, false, 0, 0}},
      {"rip variable", FileType::kRip, Header(512, {{508, "S"}}), {0, 512, true, false, 2, 0}},
      {"rip fixed",
       FileType::kRip,
       Header(512, {{46, "\144\000"s}, {508, "F"}}),
       {100, 512, true, false, 0, 0}},
      {"txt has none", FileType::kTxt, "", {0, 0, false, false, 0, 0}},
  };
  for (const auto& c : cases) {
    Rig rig(c.type, c.first);
    ASSERT_TRUE(CheckHeader(rig.ctx)) << c.name << " status " << rig.ctx.status;
    const SortSettings& s = rig.ctx.settings;
    EXPECT_EQ(s.record_length, c.taken.record_length) << c.name;
    EXPECT_EQ(s.header_length, c.taken.header_length) << c.name;
    EXPECT_EQ(s.header_skip, c.taken.skip) << c.name;
    EXPECT_EQ(s.header_retained, c.taken.retained) << c.name;
    EXPECT_EQ(s.prefix_width, c.taken.width) << c.name;
    EXPECT_EQ(s.record_limit, c.taken.limit) << c.name;
  }
}

TEST(CheckHeader, FormatBytes) {
  // Octal 375 is 253, the format byte of the counted LUS records.
  Rig lus(FileType::kLus, "\375rest");
  ASSERT_TRUE(CheckHeader(lus.ctx));
  EXPECT_EQ(lus.ctx.settings.lus_format, 253);
  EXPECT_EQ(lus.ctx.settings.header_length, 1u);
  EXPECT_TRUE(lus.ctx.settings.header_retained);

  // The length bytes 0, 2 are little-endian 512, the longest record that a 'D' block takes; in a
  // block with a 4-byte start the same length would be refused.
  Rig rip(FileType::kRip, Header(512, {{46, "\000\002"s}, {508, "D"}}));
  ASSERT_TRUE(CheckHeader(rip.ctx));
  EXPECT_EQ(rip.ctx.settings.rip_format, 'D');
  EXPECT_EQ(rip.ctx.settings.record_length, 512) << "a 'D' block has no 4-byte start";
}

// The expected length leaves the terminator itself out, so a file that starts with one has a
// header of 0 bytes.
TEST(CheckHeader, LgpHeaderRunsToTheFirstTerminator) {
  const struct {
    std::string first;
    uint32_t header;
  } cases[] = {
      {"HEAD\r\nrec\r\nrec", 4},
      {"\r\nrec", 0},
      {"HEADER ONLY", 11},                     // no terminator: the whole file
      {std::string(31, 'h') + "\r\nrec", 31},  // across two pieces of the buffer
      {std::string(70, 'h') + "\r", 71},
  };
  for (const auto& c : cases) {
    Rig rig(FileType::kLgp, c.first);
    rig.ctx.settings.terminator = {'\r', '\n'};
    // With a count of 0 the search would end before its first read and report an empty header.
    rig.ctx.settings.terminator_count = 2;
    // Small enough to split the longer cases. With 31 filler bytes the first piece ends in the CR;
    // that byte is carried to the front of the next piece, where the LF completes the match at 31
    // + 0. With 70, the pieces advance by 31 and 31, and the last holds 9 bytes: 62 + 9 = 71, the
    // lone CR included.
    uint8_t io[32];
    rig.ctx.memory.io_buffer = {0x1000, 2, io};
    ASSERT_TRUE(CheckHeader(rig.ctx)) << c.first;
    EXPECT_EQ(rig.ctx.settings.header_length, c.header) << c.first;
    EXPECT_TRUE(rig.ctx.settings.header_retained);
  }
}

TEST(CheckHeader, FtxMeasuresItsFirstLine) {
  Rig rig(FileType::kFtx, "abc\r\ndef\r\n");
  ASSERT_TRUE(CheckHeader(rig.ctx));
  // The CR is found at index 3, and the two terminator bytes are counted in: 3 + 2 = 5.
  EXPECT_EQ(rig.ctx.settings.record_length, 5);
  // The measured line is itself the first record, so nothing may be skipped.
  EXPECT_FALSE(rig.ctx.settings.header_skip);

  // Only the first buffer-full is searched.
  Rig beyond(FileType::kFtx, std::string(40, 'x') + "\r\n");
  // The CR LF starts at offset 40, past these 32 bytes, so the check fails although the file has a
  // line end.
  uint8_t io[32];
  beyond.ctx.memory.io_buffer = {0x1000, 2, io};
  EXPECT_FALSE(CheckHeader(beyond.ctx));
  EXPECT_EQ(beyond.ctx.status, Status::kFtxNoCrLf);
}

// The MI2 case gives 65534, which with its 2-byte length word makes 65536; cut to 16 bits that
// would be a record length of 0. The RIP case gives 509, one more than fits behind a 4-byte block
// start.
TEST(CheckHeader, Failures) {
  const struct {
    const char* name;
    FileType type;
    std::string first;
    // The cases with a fault have contents that would pass or get further without it: the six CR
    // bytes are a complete header, so the status comes from the failed read or close.
    std::string faults;
    // Text in brackets is passed over by the name scanner, so "[none]" is a list without a name.
    std::string list;
    SortStatus status;
  } cases[] = {
      {"no name", FileType::kDb3, "", "", "[none]", Status::kNoInputName},
      {"missing", FileType::kDb3, "", "", "missing", Status::kInputOpen},
      {"short db3", FileType::kDb3, "\003\001\002\003\000", "", "first", Status::kInputRead},
      {"empty lus", FileType::kLus, "", "", "first", Status::kInputRead},
      {"read fails", FileType::kCr, "\000\005??\003\000"s, "read:1:30", "first",
       Status::kInputRead},
      {"close fails", FileType::kCr, "\000\005??\003\000"s, "close:1:6", "first",
       Status::kHeaderClose},
      {"dbi length 0", FileType::kDbi, Header(8, {{6, "\000\000"s}}), "", "first",
       Status::kInputRead},
      {"cr length 0", FileType::kCr, "\000\000??\003\000"s, "", "first", Status::kInputRead},
      {"db3 length 0", FileType::kDb3, Header(12, {{10, "\000\000"s}}), "", "first",
       Status::kInputRead},
      {"rip length 0", FileType::kRip, Header(512, {{46, "\000\000"s}}), "", "first",
       Status::kInputRead},
      {"rip record beyond a block", FileType::kRip, Header(512, {{46, "\375\001"s}}), "", "first",
       Status::kInputRead},
      {"mi2 length wraps", FileType::kMi2, Header(10, {{4, "\377\376"s}}), "", "first",
       Status::kInputRead},
      {"ftx without a line end", FileType::kFtx, "abc", "", "first", Status::kFtxNoCrLf},
      {"lgp read fails", FileType::kLgp, "abc", "read:1:30", "first", Status::kInputRead},
      {"lgp close fails", FileType::kLgp, "abc", "close:1:6", "first", Status::kHeaderClose},
  };
  for (const auto& c : cases) {
    Rig rig(c.type, c.first, c.faults, c.list);
    // Taken before the check, so that handles the machine already holds do not count.
    const int idle = rig.machine->dos().OpenHandleCount();
    EXPECT_FALSE(CheckHeader(rig.ctx)) << c.name;
    EXPECT_EQ(rig.ctx.status, c.status) << c.name;
    // Holds on each way out, also after a failed read or close, and where no file was opened.
    EXPECT_EQ(rig.machine->dos().OpenHandleCount(), idle) << c.name << ": the file is closed";
  }
}

}  // namespace
}  // namespace engine
