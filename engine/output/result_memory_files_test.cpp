// The result memory files: their bytes for a count and a status, and their replacement of
// whatever is found under their names (an old file, a planted link) without writing into it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/output/output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace engine {
namespace {

using testing_support::TempDir;
using testing_support::TestMachine;

// The tests set up a temporary directory and a Rig, call WriteResultMemoryFiles on the Rig's work
// area, and judge the files left behind and the console text. Variable builds the expected 41
// bytes on its own, without the writer's code. A new directory and Rig for each case keep one
// case's files out of the next one's listing.
struct Rig {
  Rig() {
    ctx.Reset(t.machine.get(), &request);
    // The writer takes the first eight characters as the stem of its temporary names, so the first
    // one it tries is SW010203.M0.
    std::snprintf(ctx.frame.base_name.data(), ctx.frame.base_name.size(), "SW010203.00");
  }
  TestMachine t;
  WorkArea ctx;
  SortRequest request{};
};

std::string Variable(const char* name, const std::string& value) {
  std::string bytes(name);
  bytes.resize(11, '\0');
  // 0xCE is 'N' with the high bit set. The explicit length keeps the embedded zero bytes, and 11 +
  // 7 + 14 bytes put the value at offset 32.
  bytes += std::string("\xCE\x19\x00\xB7\x75\x0A\x00", 7);
  bytes += std::string(14, '\0');
  return bytes + value + "\x1A";
}

TEST(ResultMemoryFiles, CountAndStatusAsDoubles) {
  // 240 is 1.875 * 2^7, so its double is 0x406E000000000000, stored low byte first. The last row
  // would catch a signed conversion, which turns 0xFFFFFFFF into -1.
  const struct {
    uint32_t count;
    SortStatus status;
    std::string count_bytes, status_bytes;
  } cases[] = {
      {0, 0, std::string(8, '\0'), std::string(8, '\0')},
      {1, 240, std::string("\0\0\0\0\0\0\xF0\x3F", 8), std::string("\0\0\0\0\0\0\x6E\x40", 8)},
      {0xFFFFFFFF, 65535, std::string("\0\0\xE0\xFF\xFF\xFF\xEF\x41", 8),
       std::string("\0\0\0\0\xE0\xFF\xEF\x40", 8)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Rig rig;
    rig.ctx.frame.records_written = c.count;
    rig.ctx.status = c.status;
    WriteResultMemoryFiles(rig.ctx);
    EXPECT_EQ(dir.Read("SRMCOUNT.MEM"), Variable("SRMCOUNT", c.count_bytes)) << c.count;
    EXPECT_EQ(dir.Read("SRMSTAT.MEM"), Variable("SRMSTAT", c.status_bytes)) << c.status;
    EXPECT_EQ(dir.Listing(), "SRMCOUNT.MEM SRMSTAT.MEM ") << "no temporary file stays";
    EXPECT_EQ(rig.t.console->output, "");
  }
}

TEST(ResultMemoryFiles, WhatIsFoundUnderTheirNamesIsReplacedNotWrittenThrough) {
  TempDir dir;
  dir.Write("victim", "PRECIOUS");
  std::filesystem::create_symlink("victim", dir.path() / "SRMCOUNT.MEM");
  std::filesystem::create_symlink("nowhere/at/all", dir.path() / "SRMSTAT.MEM");
  // Occupies the first temporary name, so the writer has to go on to SW010203.M1 for both files.
  dir.Write("SW010203.M0", "another job's temporary name");
  Rig rig;
  rig.ctx.status = 214;
  WriteResultMemoryFiles(rig.ctx);
  EXPECT_EQ(dir.Read("victim"), "PRECIOUS");
  for (const char* name : {"SRMCOUNT.MEM", "SRMSTAT.MEM"}) {
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / name)) << name;
    EXPECT_EQ(dir.Read(name).size(), 41u) << name;
  }
  EXPECT_EQ(dir.Read("SW010203.M0"), "another job's temporary name");
  EXPECT_EQ(dir.Listing(), "SRMCOUNT.MEM SRMSTAT.MEM SW010203.M0 victim ");
}

TEST(ResultMemoryFiles, AFailureShowsTheMessageOnceAndLeavesNoTemporaryFile) {
  for (const char* fault : {"createnew:1:5", "write:1:29", "rename:1:5", "rename:2:5"}) {
    TempDir dir;
    Rig rig;
    ASSERT_TRUE(rig.t.machine->faults().Parse(fault));
    WriteResultMemoryFiles(rig.ctx);
    EXPECT_EQ(rig.t.console->output, "Error writing dBASEIII memory variables") << fault;
    EXPECT_EQ(rig.ctx.status, Status::kOk) << fault;
    const std::string listing = dir.Listing();
    EXPECT_EQ(listing.find("SW010203"), std::string::npos) << fault << ": " << listing;
    // The status file is attempted after the count file succeeds, so a failed second rename may
    // leave SRMCOUNT.MEM but no SRMSTAT.MEM.
    EXPECT_EQ(listing.find("SRMSTAT"), std::string::npos) << fault << ": a file not yet written";
  }
}

}  // namespace
}  // namespace engine
