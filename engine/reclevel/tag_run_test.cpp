// The tag run through SortCall on test machines: for random files and command texts a TAG
// sort writes exactly what the plain sort of the same file writes, in memory and through work
// files and intermediate merges; the edge cases of the run (every record omitted, two keys in
// one tag, records longer than the TAG number or the I/O buffer, a last line without its line
// end, the refill and progress messages); and the status of every place where the platform
// can fail it, found from the call log of a clean run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nglist/sort_call.h"
#include "nglist/status.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace engine {
namespace {

using testing_support::TempDir;

// Little memory (a few hundred short records, an I/O buffer of about a kilobyte) and a
// handle budget of five: runs, refills and intermediate merges.
using testing_support::SmallMachineConfig;

// Memory enough for every test file here: one load, no work file.
platform::MachineConfig LargeMachine() {
  platform::MachineConfig config;
  config.ems.present = false;
  return config;
}

struct Result {
  uint16_t status = 0xFFFF;
  uint16_t count = 0xFFFF;
  std::string output;
  std::string console;
};

// One job on a fresh machine of the given configuration in the current directory; the output
// file is removed afterwards so that the next job starts without it.
Result Job(const platform::MachineConfig& config, const std::string& command,
           const std::string& input = "in", const std::string& output = "out") {
  testing_support::TestMachine m(config);
  Result r;
  SortCall({input, output, command, &r.count, &r.status}, *m.machine);
  std::ifstream in(output, std::ios::binary);
  r.output.assign(std::istreambuf_iterator<char>(in), {});
  in.close();
  std::remove(output.c_str());
  r.console = m.console->output;
  return r;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

bool NoWorkFiles(const TempDir& dir) { return dir.Listing().find("SW") == std::string::npos; }

// --- random files and command texts ---

enum class Format { kTxt, kGp, kFix };

constexpr int kKeyRegion = 16;  // every record holds its 16 key bytes whole
constexpr int kFixLength = 40;

// The key region: 6 letters, a 4-character number, 3 bytes of packed decimal, 3 letters.
std::string KeyRegion(std::mt19937& random, bool text) {
  static const char kLetters[] = "abcAB";
  for (;;) {
    std::string r;
    for (int i = 0; i < 6; ++i) r += kLetters[random() % 5];
    const int number = static_cast<int>(random() % 400) - 100;
    std::string digits = std::to_string(number);
    if (random() % 4 == 0) digits = std::to_string(number / 10) + ".5";
    r += std::string(4 - std::min<size_t>(4, digits.size()), ' ') + digits.substr(0, 4);
    // Five digits and a sign: C or F positive, D negative.
    uint32_t value = random() % 3000;
    uint8_t packed[3];
    packed[2] = static_cast<uint8_t>((value % 10) << 4 | "\x0C\x0D\x0F"[random() % 3]);
    value /= 10;
    packed[1] = static_cast<uint8_t>((value / 10 % 10) << 4 | value % 10);
    packed[0] = static_cast<uint8_t>((value / 1000 % 10) << 4 | value / 100 % 10);
    r.append(reinterpret_cast<const char*>(packed), 3);
    for (int i = 0; i < 3; ++i) r += kLetters[random() % 5];
    // A text line may not hold its own line end or end mark.
    if (text && r.find_first_of(std::string("\r\n\x1a", 3)) != std::string::npos) continue;
    return r;
  }
}

struct Case {
  Format format = Format::kTxt;
  std::string file;
  std::string command;  // without TAG
};

std::string Describe(const Case& c) {
  static const char* kNames[] = {"TXT", "GP", "FIX"};
  return std::string(kNames[static_cast<int>(c.format)]) + " " + c.command + " (" +
         std::to_string(c.file.size()) + " bytes)";
}

template <typename T>
const T& Pick(std::mt19937& random, const std::vector<T>& items) {
  return items[random() % items.size()];
}

Case RandomCase(unsigned seed) {
  std::mt19937 random(seed);
  Case c;
  c.format = static_cast<Format>(random() % 3);
  const bool text = c.format != Format::kFix;
  std::string command;
  switch (c.format) {
    case Format::kTxt:
      break;
    case Format::kGp:
      command += "FILE(GP,(10),(26)) ";
      break;
    case Format::kFix:
      command += "FILE(FIX," + std::to_string(kFixLength) + ") ";
      break;
  }
  // A header skipped (and kept, or dropped) ahead of the records.
  if (text && random() % 6 == 0) {
    const int header = 1 + static_cast<int>(random() % 30);
    c.file += std::string(static_cast<size_t>(header), 'H');
    command += "BYPA(" + std::to_string(header) + (random() % 2 ? ",D) " : ",R) ");
  }
  // Some files hold enough tags for intermediate merges on the small machine.
  const int n = static_cast<int>(random() % 4 == 0 ? 1500 + random() % 1500 : random() % 700);
  for (int i = 0; i < n; ++i) {
    std::string record = KeyRegion(random, text);
    const std::string serial = "#" + std::to_string(i);
    if (c.format == Format::kFix) {
      record += serial;
      while (record.size() < kFixLength) record += static_cast<char>(random() % 256);
      record.resize(kFixLength);
      c.file += record;
      continue;
    }
    record += std::string(random() % 60, 'x') + serial;
    const bool last = i + 1 == n;
    if (!(last && random() % 3 == 0)) record += c.format == Format::kTxt ? "\r\n" : "\n";
    c.file += record;
  }
  if (c.format == Format::kGp && random() % 2 == 0) c.file += '\x1a';

  // One to three keys on the key region, each ascending or descending.
  std::vector<std::string> keys = {"1,6,C", "2,2,C", "7,4,NUM", "11,3,PAC", "14,3,C"};
  std::shuffle(keys.begin(), keys.end(), random);
  const int key_count = 1 + static_cast<int>(random() % 3);
  command += "S(";
  for (int k = 0; k < key_count; ++k) {
    command += (k != 0 ? "," : "") + keys[k] + (random() % 2 ? ",A" : ",D");
  }
  command += ")";
  if (random() % 3 == 0) {
    command += Pick<std::string>(
        random, {" INCL(1,1,C,EQ,\"a\" OR 14,1,C,EQ,\"b\")", " OMIT(2,1,C,EQ,\"A\")",
                 " INCL(7,4,NUM,GT,\"20\")", " OMIT(1,2,C,LT,\"b\" AND 15,1,C,NE,\"c\")"});
  }
  if (random() % 2 == 0) {
    command += Pick<std::string>(random, {" DUPO", " DUPE", " DUPI", " DUPS"});
    if (random() % 2 == 0) command += Pick<std::string>(random, {"(1,6)", "(1,2,14,3)", "(7,4)"});
  }
  if (random() % 3 == 0) {
    command += Pick<std::string>(random, {" OUTREC(14,3,\"|\",1,6,\"|\",RRN,CRLF)",
                                          " OUTREC(RBA,RRN,1,16)", " OUTREC(11,3,7,4,CRLF)"});
  }
  if (random() % 6 == 0) command += " ORIG(" + std::to_string(1 + random() % 20) + ")";
  if (random() % 6 == 0) command += " LIMI(" + std::to_string(random() % 400) + ")";
  c.command = command + " VERB";
  return c;
}

TEST(TagRun, WritesWhatThePlainSortWritesForRandomFilesAndCommands) {
  TempDir dir;
  int compared = 0, refilled = 0, merged = 0, non_empty = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    const Case c = RandomCase(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << Describe(c));
    WriteFile("in", c.file);
    for (const bool small : {false, true}) {
      const platform::MachineConfig config = small ? SmallMachineConfig() : LargeMachine();
      const Result plain = Job(config, c.command);
      ASSERT_EQ(plain.status, 0) << "small " << small;
      const Result tag = Job(config, c.command + " TAG(120)");
      ASSERT_EQ(tag.status, 0) << "small " << small;
      EXPECT_EQ(tag.count, plain.count) << "small " << small;
      EXPECT_EQ(tag.output, plain.output) << "small " << small;
      // The first tag taken shows the count 0.
      if (tag.count != 0) {
        EXPECT_NE(tag.console.find("TAG IND RW 0 "), std::string::npos);
      }
      EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
      ++compared;
      if (tag.console.find("TAGREAD...") != std::string::npos) ++refilled;
      if (tag.console.find("INT-MERGE") != std::string::npos) ++merged;
      if (plain.count != 0) ++non_empty;
    }
  }
  // The cases reach the roads they are meant for: refills after runs, intermediate merges,
  // and outputs with records in them.
  EXPECT_EQ(compared, 300);
  EXPECT_GT(refilled, 100);
  EXPECT_GT(merged, 15);
  EXPECT_GT(non_empty, 200);
}

// --- the run's edge cases ---

// Lines "<key>,<serial>,<filler>\r\n" of the given total length (line end included).
std::string Line(const std::string& key, int serial, size_t length) {
  std::string line = key + "," + std::to_string(serial) + ",";
  line += std::string(length - 2 - std::min(line.size(), length - 2), '.');
  return line + "\r\n";
}

TEST(TagRun, EveryRecordOmittedGivesTheEndMarksAlone) {
  TempDir dir;
  WriteFile("in", "ab\nab\ncd\n\x1a");
  for (const bool tag : {false, true}) {
    SCOPED_TRACE(tag ? "tag" : "plain");
    const Result r =
        Job(LargeMachine(), std::string("FILE(GP,(10),(26)) S(1,2,C,A) OMIT(1,1,C,GE,\"a\")") +
                                (tag ? " TAG" : ""));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.output, "\x1a");
  }
}

TEST(TagRun, TwoKeysOfFiveAndThreeBytesOrderLongRecords) {
  TempDir dir;
  // Records of 300 bytes: the first key at 20 (5 bytes), the second at 3 (3 bytes).
  std::mt19937 random(7);
  std::vector<std::string> records;
  for (int i = 0; i < 400; ++i) {
    std::string r(298, ' ');
    for (int k = 0; k < 3; ++k) r[2 + k] = "xyz"[random() % 3];
    for (int k = 0; k < 5; ++k) r[19 + k] = "pq"[random() % 2];
    const std::string serial = std::to_string(i);
    r.replace(100, serial.size(), serial);
    records.push_back(r + "\r\n");
  }
  std::string file;
  for (const std::string& r : records) file += r;
  WriteFile("in", file);
  std::vector<std::string> expected = records;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string& a, const std::string& b) {
                     const std::string ka = a.substr(19, 5) + a.substr(2, 3),
                                       kb = b.substr(19, 5) + b.substr(2, 3);
                     return ka < kb;
                   });
  std::string want;
  for (const std::string& r : expected) want += r;
  // In memory, and on the small machine through runs of tags.
  for (const bool small : {false, true}) {
    SCOPED_TRACE(small ? "small" : "large");
    const Result r = Job(small ? SmallMachineConfig() : LargeMachine(), "S(20,5,C,A,3,3,C,A) TAG(300)");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.count, 400);
    EXPECT_EQ(r.output, want);
    EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
  }
}

TEST(TagRun, RecordLengthLimits) {
  TempDir dir;
  struct LimitCase {
    const char* what;
    size_t longest;  // the longest line, its line end included
    const char* command;
    platform::MachineConfig config;
    uint16_t status;
  };
  const LimitCase cases[] = {
      {"as long as the TAG number", 50, "S(1,3,C,A) TAG(50)", LargeMachine(), 0},
      {"one byte longer than the TAG number", 51, "S(1,3,C,A) TAG(50)", LargeMachine(),
       Status::kTagRecordTooLong},
      // The small machine's I/O buffer holds about a kilobyte.
      {"longer than the I/O buffer", 6000, "S(1,3,C,A) TAG(9000)", SmallMachineConfig(),
       Status::kRecordLongerThanBuffer},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("in", Line("bbb", 1, 20) + Line("aaa", 2, c.longest) + Line("ccc", 3, 30));
    const Result r = Job(c.config, c.command);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(r.output, Line("aaa", 2, c.longest) + Line("bbb", 1, 20) + Line("ccc", 3, 30));
    }
    EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
  }
}

TEST(TagRun, ALastLineWithoutItsLineEndIsCompletedWhenReadAgain) {
  TempDir dir;
  struct LastLineCase {
    const char* format;
    const char* file;
    const char* want;
  };
  const LastLineCase cases[] = {
      {"", "m,1\r\nz,2\r\na,3", "a,3\r\nm,1\r\nz,2\r\n"},
      {"FILE(GP,(10),(26)) ", "m,1\nz,2\na,3", "a,3\nm,1\nz,2\n"},
      {"FILE(GP,(10),(26)) ", "m,1\nz,2\na,3\x1a", "a,3\nm,1\nz,2\n\x1a"},
  };
  for (const LastLineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << c.file);
    WriteFile("in", c.file);
    const Result plain = Job(LargeMachine(), std::string(c.format) + "S(1,1,C,A)");
    const Result tag = Job(LargeMachine(), std::string(c.format) + "S(1,1,C,A) TAG(10)");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(tag.status, 0);
    EXPECT_EQ(tag.output, c.want);
    EXPECT_EQ(tag.output, plain.output);
  }
}

TEST(TagRun, ByteAddressesAreThoseOfTheReading) {
  TempDir dir;
  // The zero bytes in front of a PCB record belong to no record: the reading counts them in
  // no address, and the tag run gives the same addresses although it reads the records
  // again from where they lie in the file.
  using namespace std::string_literals;  // the files hold zero bytes
  struct AddressCase {
    std::string file;
    const char* command;
  };
  const AddressCase cases[] = {
      {"zz\r\n\0\0yy\r\n\0xx\r\nww\r\n"s, "FILE(PCB) S(1,2,C,A) ADDR(RBA)"},
      {"zz\r\n\0\0yy\r\n\0xx\r\nww\r\n"s, "FILE(PCB) S(1,2,C,D) ADDR(RBA) ORIG(2)"},
      {"HDRzz\r\nyy\r\nxx"s, "BYPA(3,R) S(1,2,C,A) OUTREC(RBA,RRN,1,2)"},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.command);
    WriteFile("in", c.file);
    const Result plain = Job(LargeMachine(), c.command);
    const Result tag = Job(LargeMachine(), std::string(c.command) + " TAG");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(tag.status, 0);
    EXPECT_NE(plain.count, 0);
    EXPECT_EQ(tag.output, plain.output);
  }
}

TEST(TagRun, ShowsItsRefillsAndEvery128RecordsWritten) {
  TempDir dir;
  std::string file;
  for (int i = 0; i < 300; ++i) file += Line(std::to_string(999 - i), i, 40);
  WriteFile("in", file);
  // The small machine's buffer holds some 30 of these lines: the input is read again from
  // where the next record starts, and the count is the records read at that point.
  const Result r = Job(SmallMachineConfig(), "S(1,3,C,A) TAG(100) VERB");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.count, 300);
  size_t refills = 0;
  for (size_t at = r.console.find("TAGREAD... "); at != std::string::npos;
       at = r.console.find("TAGREAD... ", at + 1)) {
    ++refills;
  }
  EXPECT_GE(refills, 300u * 40 / 1500);
  for (const char* shown : {"TAG IND RW 0 ", "TAG IND RW 128 ", "TAG IND RW 256 "}) {
    EXPECT_NE(r.console.find(shown), std::string::npos) << shown;
  }
  EXPECT_EQ(r.console.find("TAG IND RW 384"), std::string::npos);
  // Without VERB the run shows nothing.
  EXPECT_EQ(Job(SmallMachineConfig(), "S(1,3,C,A) TAG(100)").console.find("TAG"), std::string::npos);
}

// --- the places where the platform fails the run ---

struct Call {
  std::string service;
  uint32_t nth = 0;
};

std::vector<Call> CallLog(const std::string& path) {
  std::ifstream in(path);
  std::vector<Call> calls;
  Call c;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> c.service >> c.nth) calls.push_back(c);
  }
  return calls;
}

// The n-th call of `service` counted from the front (n > 0) or from the back (n < 0) of the
// calls between the first and the last index (both included); 0 when there is none.
uint32_t NthOf(const std::vector<Call>& calls, const std::string& service, int n, size_t first,
               size_t last) {
  std::vector<uint32_t> found;
  for (size_t i = first; i <= last && i < calls.size(); ++i) {
    if (calls[i].service == service) found.push_back(calls[i].nth);
  }
  const int size = static_cast<int>(found.size());
  const int index = n > 0 ? n - 1 : size + n;
  return index >= 0 && index < size ? found[static_cast<size_t>(index)] : 0;
}

TEST(TagRun, EachPlaceOfFailureHasItsStatus) {
  TempDir dir;
  // 1500 lines of 100 bytes: more than the I/O buffer of the large machine, so that the
  // reading refills it; the tags stay in memory.
  std::string file;
  for (int i = 0; i < 1500; ++i) file += Line(std::to_string(i * 7919 % 1500), i, 100);
  WriteFile("in", file);
  const std::string command = "S(1,4,C,A) TAG(200)";
  platform::MachineConfig logged = LargeMachine();
  logged.faults_log = "calls.log";
  const Result clean = Job(logged, command);
  ASSERT_EQ(clean.status, 0);
  ASSERT_EQ(clean.count, 1500);
  const std::vector<Call> calls = CallLog("calls.log");
  std::remove("calls.log");
  // The output is created once, when the first tag is taken: the calls before it read the
  // tags, the calls after it read the records again and write them.
  size_t output = 0;
  while (output < calls.size() && calls[output].service != "create") ++output;
  ASSERT_LT(output, calls.size());
  const size_t end = calls.size() - 1;

  struct Site {
    const char* what;
    std::string service;
    uint32_t nth;
    std::string kind;  // ":error" or ":error:short"
    uint16_t status;
  };
  const Site sites[] = {
      {"the first fill of the buffer", "read", NthOf(calls, "read", 1, 0, output), ":30", 216},
      {"a refill of the buffer", "read", NthOf(calls, "read", 2, 0, output), ":30", 216},
      {"the seek of a refill", "seek", NthOf(calls, "seek", 1, 0, output), ":25", 322},
      {"closing the input after reading", "close", NthOf(calls, "close", -1, 0, output), ":6", 220},
      {"opening the input again", "open", NthOf(calls, "open", -1, 0, output), ":5", 214},
      {"the seek to a tag's byte address", "seek", NthOf(calls, "seek", 5, output, end), ":25",
       333},
      {"reading a record again", "read", NthOf(calls, "read", 5, output, end), ":30", 334},
      {"reading a record again, short", "read", NthOf(calls, "read", -1, output, end), ":0:3", 334},
      {"reading a record again, refused once", "read", NthOf(calls, "read", 2, output, end), ":5",
       0},
      {"closing the input at the end", "close", NthOf(calls, "close", -2, output, end), ":6", 220},
      {"closing the output at the end", "close", NthOf(calls, "close", -1, output, end), ":6", 231},
  };
  for (const Site& site : sites) {
    SCOPED_TRACE(site.what);
    ASSERT_NE(site.nth, 0u);
    platform::MachineConfig config = LargeMachine();
    config.faults = site.service + ":" + std::to_string(site.nth) + site.kind;
    const Result r = Job(config, command);
    EXPECT_EQ(r.status, site.status);
    if (site.status == 0) {
      EXPECT_EQ(r.output, clean.output);
    }
    EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
  }
}

TEST(TagRun, AFailedRunThroughWorkFilesLeavesNoWorkFile) {
  TempDir dir;
  std::string file;
  for (int i = 0; i < 3000; ++i) file += Line(std::to_string(i * 31 % 3000), i, 30);
  WriteFile("in", file);
  platform::MachineConfig logged = SmallMachineConfig();
  logged.faults_log = "calls.log";
  const Result clean = Job(logged, "S(1,3,C,A) TAG(50) VERB");
  ASSERT_EQ(clean.status, 0);
  ASSERT_NE(clean.console.find("INT-MERGE"), std::string::npos);
  const std::vector<Call> calls = CallLog("calls.log");
  std::remove("calls.log");
  // The last read of the run reads the last record again.
  platform::MachineConfig config = SmallMachineConfig();
  config.faults = "read:" + std::to_string(NthOf(calls, "read", -1, 0, calls.size())) + ":30";
  const Result r = Job(config, "S(1,3,C,A) TAG(50)");
  EXPECT_EQ(r.status, Status::kTagReread);
  EXPECT_TRUE(NoWorkFiles(dir)) << dir.Listing();
}

}  // namespace
}  // namespace engine
