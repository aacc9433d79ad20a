// sortcall from end to end on generated files, compared with independent peers: GNU sort for
// sorts and merges of text, awk for the duplicate modes and the active-list reshaping. Most
// runs get a small machine (little memory, five work files) so that they need work files and
// intermediate merges. Every run must leave only its input and output files behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::RunProgram;
using testing_support::TempDir;

const std::vector<std::string> kSmall = {"NGLIST_FREE_MEMORY=700", "NGLIST_EMS_PAGES=0",
                                         "NGLIST_OPEN_FILES=12"};

std::string Lines(long count, long status) {
  auto number = [](long v) { return std::string(9, ' ') + std::to_string(v) + " "; };
  return "NUMBER OF RECORDS = " + number(count) + "\n" + "SORT STATUS       = " + number(status) +
         "\n";
}

// Runs a shell command in the current directory; true when it exits with 0.
bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool HaveTools() { return Shell("command -v sort awk fold >/dev/null 2>&1"); }

// Comma-separated lines "key,payload\r\n": keys from a small set so that groups of equal
// keys are spread over many runs.
std::string CsvLines(int n, int distinct, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (int i = 0; i < n; ++i) {
    const unsigned k = random() % distinct;
    text += "g" + std::to_string(k * 7919 % 100003) + "," + std::to_string(random() % 1000) + "," +
            std::to_string(i) + "\r\n";
  }
  return text;
}

// Lines of an active list: a group name, two numbers and a flag separated by blanks, ending in
// LF or CR LF; some with only a name, some with a leading blank.
std::string ActiveLines(int n, unsigned seed) {
  static const char* kHier[] = {"comp", "alt", "rec", "sci", "news", "misc", "soc", "talk"};
  std::mt19937 random(seed);
  std::string text;
  for (int i = 0; i < n; ++i) {
    std::string name = std::string(kHier[random() % 8]) + "." + std::to_string(random() % 5000);
    if (random() % 3 == 0) name += ".sub" + std::to_string(random() % 50);
    switch (random() % 10) {
      case 0:
        text += name + "\r\n";  // the name takes the CR: omitted
        break;
      case 1:
        text += " " + name + " 1 2 y\n";  // an empty first field
        break;
      case 2:
        text += name + "\n";
        break;
      default:
        text += name + " " + std::to_string(random() % 100000) + " 0000000001 " +
                (random() % 2 ? "y" : "m") + (random() % 2 ? "\r\n" : "\n");
        break;
    }
  }
  return text;
}

TEST(SortEndToEnd, TextSortsAgreeWithGnuSort) {
  if (!HaveTools()) GTEST_SKIP() << "GNU sort, awk or fold not installed";
  TempDir dir;
  const std::string input = CsvLines(20000, 700, 1);
  dir.Write("in.csv", input);
  const struct {
    const char* command;
    const char* keys;  // GNU sort's matching keys
  } cases[] = {
      {"S(#1,C,A)", "-t, -k1,1"},
      {"S(#1,C,D)", "-t, -k1,1r"},
      {"S(#2,C,A,#1,C,D)", "-t, -k2,2 -k1,1r"},
      {"S(1,3,C,A)", "-k1.1,1.3"},
  };
  for (const auto& c : cases) {
    for (const bool small : {true, false}) {
      const auto r = RunProgram("sortcall", {"in.csv", "out", c.command}, "",
                                small ? kSmall : std::vector<std::string>{});
      EXPECT_EQ(r.out, Lines(20000, 0)) << c.command;
      ASSERT_TRUE(Shell(std::string("LC_ALL=C sort -s ") + c.keys + " in.csv > ref"));
      EXPECT_TRUE(dir.Read("out") == dir.Read("ref")) << c.command << (small ? " small" : "");
      EXPECT_EQ(dir.Listing(), "in.csv out ref ") << c.command;
    }
  }
  EXPECT_EQ(dir.Read("in.csv"), input) << "the input is never changed";
}

TEST(SortEndToEnd, MergeJobsAgreeWithGnuSortMerge) {
  if (!HaveTools()) GTEST_SKIP() << "GNU sort not installed";
  TempDir dir;
  std::string names;
  for (int i = 0; i < 7; ++i) {
    const std::string name = "part" + std::to_string(i);
    dir.Write(name + ".raw", CsvLines(3000 + 500 * i, 300, 10 + i));
    ASSERT_TRUE(Shell("LC_ALL=C sort -s -t, -k1,1 " + name + ".raw > " + name));
    names += name + " ";
  }
  // Seven inputs and the output need more handles than the small machine has.
  const std::vector<std::string> env = {"NGLIST_FREE_MEMORY=700", "NGLIST_EMS_PAGES=0",
                                        "NGLIST_OPEN_FILES=14"};
  const auto r = RunProgram("sortcall", {names, "merged", "MERGE(#1,C,A) DUPO(#1)"}, "", env);
  ASSERT_NE(r.out.find("SORT STATUS       =          0 "), std::string::npos) << r.out;
  ASSERT_TRUE(Shell("LC_ALL=C sort -s -m -t, -k1,1 " + names + "| awk -F, '!seen[$1]++' > ref"));
  EXPECT_TRUE(dir.Read("merged") == dir.Read("ref"));
  const auto plain = RunProgram("sortcall", {names, "merged", "M(#1,C,A)"}, "", env);
  EXPECT_EQ(plain.out, Lines(3000 * 7 + 500 * 21, 0));
  ASSERT_TRUE(Shell("LC_ALL=C sort -s -m -t, -k1,1 " + names + "> ref"));
  EXPECT_TRUE(dir.Read("merged") == dir.Read("ref"));
}

TEST(SortEndToEnd, DuplicateModesAgreeWithAwk) {
  if (!HaveTools()) GTEST_SKIP() << "GNU sort or awk not installed";
  TempDir dir;
  dir.Write("in.csv", CsvLines(12000, 3000, 2));
  ASSERT_TRUE(Shell("LC_ALL=C sort -s -t, -k1,1 in.csv > sorted"));
  // awk over the stably sorted file: n is the size of a record's group, i its place in it.
  const struct {
    const char* command;
    const char* keep;  // awk condition on n and i
    const char* put;   // what awk prints for a kept record
  } cases[] = {
      {"S(#1,C,A) DUPO(#1)", "i == 1", "print line[r]"},
      {"S(#1,C,A) DUPEX(#1)", "n == 1", "print line[r]"},
      {"S(#1,C,A) DUPI(#1)", "n > 1", "print line[r]"},
      {"S(#1,C,A) DUPS(#1)", "n > 1 && i > 1", "print line[r]"},
      // DUPC(3): keep-first of the groups of three or more, writing each group's size.
      {"S(#1,C,A) DUPO(#1) OUTREC(DUPC(3),CRLF)", "i == 1 && n >= 3", "printf \"%07d\\r\\n\", n"},
  };
  for (const auto& c : cases) {
    const auto r = RunProgram("sortcall", {"in.csv", "out", c.command}, "", kSmall);
    ASSERT_NE(r.out.find("SORT STATUS       =          0 "), std::string::npos) << c.command;
    const std::string awk =
        std::string("awk -F, '{ k[NR] = $1; line[NR] = $0; size[$1]++ } END { ") +
        "for (r = 1; r <= NR; r++) { i = ++seen[k[r]]; n = size[k[r]]; if (" + c.keep + ") " +
        c.put + " } }' sorted > ref";
    ASSERT_TRUE(Shell(awk)) << awk;
    const std::string ref = dir.Read("ref");
    EXPECT_TRUE(dir.Read("out") == ref) << c.command;
    const long count = static_cast<long>(std::count(ref.begin(), ref.end(), '\n'));
    EXPECT_EQ(r.out, Lines(count, 0)) << c.command;
    EXPECT_EQ(dir.Listing(), "in.csv out ref sorted ") << c.command;
  }
}

TEST(SortEndToEnd, TheActiveListCallAgreesWithAwkAndGnuSort) {
  if (!HaveTools()) GTEST_SKIP() << "GNU sort or awk not installed";
  const std::string command =
      "S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26)) APOST OM(#1,C,CO ' ' OR #1,C,CO,'&H0D' OR "
      "#1,C,CO,'&H0A' ) OUTREC(#1,',A',CRLF) VERBOSE";
  for (const bool end_mark : {false, true}) {
    TempDir dir;
    const std::string lines = ActiveLines(30000, end_mark ? 4 : 3);
    dir.Write("active", lines + (end_mark ? "\x1a" : ""));
    dir.Write("lines", lines);
    const auto r = RunProgram("sortcall", {"active", "active.s", command}, "", kSmall);
    ASSERT_NE(r.out.find("SORT STATUS       =          0 "), std::string::npos) << r.out;
    ASSERT_TRUE(
        Shell("awk -F'[ ]' '{ if (index($1, \"\\r\") == 0) printf \"%s,A\\r\\n\", $1 }' "
              "lines | LC_ALL=C sort -s -t, -k1,1 > ref"));
    std::string ref = dir.Read("ref");
    if (end_mark) ref += "\x1a";
    EXPECT_TRUE(dir.Read("active.s") == ref) << (end_mark ? "with" : "without") << " Ctrl-Z";
    const size_t count = std::count(ref.begin(), ref.end(), '\n');
    EXPECT_NE(r.out.find("NUMBER OF RECORDS =          " + std::to_string(count) + " "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.Listing(), "active active.s lines ref ");
  }
}

TEST(SortEndToEnd, FixedLengthRecordsAgreeWithGnuSort) {
  if (!HaveTools()) GTEST_SKIP() << "GNU sort or fold not installed";
  TempDir dir;
  std::mt19937 random(9);
  std::string records;
  for (int i = 0; i < 15000; ++i) {
    for (int j = 0; j < 12; ++j) records += static_cast<char>('A' + random() % 6);
  }
  dir.Write("in.fix", records);
  const auto r =
      RunProgram("sortcall", {"in.fix", "out", "S(3,4,C,A) FILETYPE(FIX,12)"}, "", kSmall);
  EXPECT_EQ(r.out, Lines(15000, 0));
  ASSERT_TRUE(Shell("fold -w 12 in.fix | LC_ALL=C sort -s -k1.3,1.6 | tr -d '\\n' > ref"));
  EXPECT_TRUE(dir.Read("out") == dir.Read("ref"));
}

TEST(SortEndToEnd, RetainedHeaderAndWorkDirectoryThroughWorkFiles) {
  // A DB3 file: header length at offset 8, record length at offset 10, records, Ctrl-Z.
  TempDir dir;
  std::mt19937 random(21);
  std::string header(40, 'h');
  header[8] = 40, header[9] = 0, header[10] = 10, header[11] = 0;
  std::vector<std::string> records;
  for (int i = 0; i < 6000; ++i) {
    std::string r = " " + std::to_string(1000 + random() % 900) + std::to_string(100000 + i);
    records.push_back(r.substr(0, 10));
  }
  std::string body;
  for (const std::string& r : records) body += r;
  dir.Write("in.db3", header + body + "\x1a");
  std::filesystem::create_directory(dir.path() / "tmpw");
  const auto r = RunProgram(
      "sortcall", {"in.db3", "out.db3", "S(2,4,C,A) FILETYPE(DB3) WORK(tmpw)"}, "", kSmall);
  EXPECT_EQ(r.out, Lines(6000, 0));
  std::stable_sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    return a.compare(1, 4, b, 1, 4) < 0;
  });
  std::string expected_header = header;
  expected_header[4] = static_cast<char>(6000 & 0xFF);
  expected_header[5] = static_cast<char>(6000 >> 8);
  expected_header[6] = expected_header[7] = '\0';  // the count is 32 bits wide
  std::string expected = expected_header;
  for (const std::string& rec : records) expected += rec;
  EXPECT_TRUE(dir.Read("out.db3") == expected + "\x1a");
  EXPECT_EQ(dir.Listing(), "in.db3 out.db3 tmpw ") << "the HeaderFile is removed";
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "tmpw")) << "no work file is left";
}

TEST(SortEndToEnd, TheTrueCountIsPrinted) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 70000; ++i) text += std::to_string(i * 37 % 70001) + "\r\n";
  dir.Write("in", text);
  const auto r = RunProgram("sortcall", {"in", "out", "S(#1,C,A)"});
  EXPECT_EQ(r.out, Lines(70000, 0)) << "sortcall prints the full count";
  EXPECT_EQ(dir.Listing(), "in out ");
}

TEST(SortEndToEnd, OutputEdgeCases) {
  TempDir dir;
  dir.Write("in", "b\r\na\r\n\x1a");
  // The prompt, one key from standard input, then the result lines.
  auto r = RunProgram("sortcall", {"in", "out", "S(#1,C,A) PAUS"}, "k", kSmall);
  EXPECT_EQ(r.out,
            "Ready to create output file\n\rchange diskettes and strike any key\r\n" + Lines(2, 0));
  EXPECT_EQ(dir.Read("out"), "a\r\nb\r\n\x1a");
  // APPE: the new records replace the Ctrl-Z, which comes back at the end.
  r = RunProgram("sortcall", {"in", "out", "S(#1,C,A) APPE"});
  EXPECT_EQ(dir.Read("out"), "a\r\nb\r\na\r\nb\r\n\x1a");
  // A selection that keeps nothing still makes the output, with its end marks.
  r = RunProgram("sortcall", {"in", "out", "S(#1,C,A) INCL(#1,C,EQ,\"z\")"});
  EXPECT_EQ(r.out, Lines(0, 0));
  EXPECT_EQ(dir.Read("out"), "\x1a");
  // OUTF: the big-endian record length, the count at offset 4, NULs up to 256 bytes.
  dir.Write("in.fix", "bbbaaaccc");
  r = RunProgram("sortcall", {"in.fix", "out", "S(1,3,C,A) FILETYPE(FIX,3) OUTF(CR)"});
  EXPECT_EQ(r.out, Lines(3, 0));
  EXPECT_EQ(dir.Read("out"),
            std::string("\0\x03\0\0\x03\0", 6) + "aaabbbccc" + std::string(256 - 15, '\0'));
  EXPECT_EQ(dir.Listing(), "in in.fix out ") << "no HeaderFile is left";
}

}  // namespace
