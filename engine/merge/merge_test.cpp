// Merge passes through whole engine calls on a small test machine (little memory, five work
// files at most): sorts that need work files and intermediate merges against a stable sort
// in the test, ties between runs, the RRN/RBA prefix, merge jobs, the work-file names, and
// the failures of a pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nglist/record_level.h"
#include "nglist/sort_call.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace engine {
namespace {

using testing_support::TempDir;

using testing_support::SmallMachineConfig;

// The small machine unless a test gives another.
struct Machine : testing_support::TestMachine {
  explicit Machine(platform::MachineConfig config = SmallMachineConfig()) : TestMachine(config) {}
};

struct Result {
  uint32_t count = 0;
  uint16_t status = 0xFFFF;
};

Result Call(Machine& m, std::string_view in, std::string_view out, std::string_view command) {
  Result r;
  SortRequest request{in, out, command, &r.count, &r.status};
  SortCall(request, *m.machine);
  return r;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l;
  return text;
}

// Lines "key,number\r\n" with keys from a small alphabet, so that equal keys fall into
// different runs.
std::vector<std::string> KeyedLines(int n, int distinct, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) {
    lines.push_back("k" + std::to_string(random() % distinct) + "," + std::to_string(i) + "\r\n");
  }
  return lines;
}

// Field n (from 1) of a line "a,b,c\r\n".
std::string Field(const std::string& line, int n) {
  size_t from = 0;
  for (int i = 1; i < n; ++i) from = line.find(',', from) + 1;
  return line.substr(from, line.find_first_of(",\r", from) - from);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Key(const std::string& line) { return line.substr(0, line.find(',')); }

std::vector<std::string> StableSorted(std::vector<std::string> lines) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return Key(a) < Key(b); });
  return lines;
}

TEST(Merge, SortsThroughWorkFilesAndIntermediateMergesInInputOrder) {
  for (int n : {1000, 8000}) {
    TempDir dir;
    const std::vector<std::string> lines = KeyedLines(n, 40, n);
    dir.Write("in.dat", Join(lines));
    Machine m;
    const Result r = Call(m, "in.dat", "out.dat", "S(#1,C,A) VERB");
    ASSERT_EQ(r.status, Status::kOk) << n;
    EXPECT_EQ(r.count, static_cast<uint32_t>(n)) << "the final merge counts alone";
    EXPECT_EQ(dir.Read("out.dat"), Join(StableSorted(lines))) << n;
    EXPECT_EQ(dir.Listing(), "in.dat out.dat ") << "no work file is left";
    EXPECT_EQ(m.machine->dos().OpenHandleCount(), 5);
    if (n == 8000) {
      EXPECT_NE(m.console->output.find("INT-MERGE1 "), std::string::npos);
      // Merges 1 to 4 keep runs 0 to 3; the fifth reaches the budget and goes into run 0.
      EXPECT_NE(m.console->output.find("INT-MERGE4 "), std::string::npos);
      EXPECT_NE(m.console->output.find("INT-MERGE1005 "), std::string::npos);
    }
    EXPECT_NE(m.console->output.find("MERGING... " + std::to_string(n) + " "), std::string::npos);
  }
}

TEST(Merge, KeyKindsThroughWorkFiles) {
  // Names with long common beginnings and mixed letter case, so that the first 8 or 16 bytes
  // of a key often tie; a second key, sometimes longer than 8 bytes, decides between equal
  // first keys.
  std::mt19937 random(11);
  static const char* kStems[] = {"comp.lang.",
                                 "COMP.LANG.",
                                 "comp.Lang.",
                                 "alt.binaries.",
                                 "a",
                                 "alt.binaries.pictures.",
                                 "ALT.binaries.pictures.",
                                 "alt.binaries.pictures.erotica.blondes.",
                                 "alt.binaries.pictures.erotica.Blondes."};
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    std::string name = kStems[random() % 9];
    if (random() % 4 != 0) name += static_cast<char>("cCpPjJ"[random() % 6]);
    const std::string second = std::string(random() % 3 == 0 ? 8 : 0, 'k') +
                               static_cast<char>("kKl"[random() % 3]) +
                               std::to_string(random() % 7);
    lines.push_back(name + "," + second + "," + std::to_string(i) + "\r\n");
  }
  using Less = std::function<bool(const std::string&, const std::string&)>;
  const struct {
    const char* command;
    Less less;
  } cases[] = {
      {"S(#1,C,D)", [&](auto& a, auto& b) { return Field(a, 1) > Field(b, 1); }},
      {"S(#1,ALP,A)", [&](auto& a, auto& b) { return Upper(Field(a, 1)) < Upper(Field(b, 1)); }},
      {"S(#1,ALP,D,#2,C,A)",
       [&](auto& a, auto& b) {
         const std::string x = Upper(Field(a, 1)), y = Upper(Field(b, 1));
         return x != y ? x > y : Field(a, 2) < Field(b, 2);
       }},
      {"S(6,5,C,A)", [&](auto& a, auto& b) { return a.substr(5, 5) < b.substr(5, 5); }},
      {"S(#1,C,A,#2,ALP,D)",
       [&](auto& a, auto& b) {
         const std::string x = Field(a, 1), y = Field(b, 1);
         return x != y ? x < y : Upper(Field(a, 2)) > Upper(Field(b, 2));
       }},
      {"S(#2,C,D,#1,C,A)",
       [&](auto& a, auto& b) {
         const std::string x = Field(a, 2), y = Field(b, 2);
         return x != y ? x > y : Field(a, 1) < Field(b, 1);
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", Join(lines));
    Machine m;
    ASSERT_EQ(Call(m, "in.dat", "out.dat", c.command).status, Status::kOk) << c.command;
    std::vector<std::string> expected = lines;
    std::stable_sort(expected.begin(), expected.end(), c.less);
    EXPECT_TRUE(dir.Read("out.dat") == Join(expected)) << c.command;
  }
}

TEST(Merge, NumberDateAndTimeKeysThroughWorkFiles) {
  // Each value written several ways that its rule finds equal, so that equal keys with
  // different bytes fall into different runs; numbers longer than a prefix holds that differ
  // only in their last digit or in what follows a run of zeros; a second key after equal
  // first keys, longer than its prefix and often equal in it.
  struct Spelling {
    std::string text;
    int rank;  // the value's place among the values of its type
  };
  const std::string long29 = "12345678901234567890123456789";
  const std::string zeros29(29, '0');
  const std::vector<Spelling> numbers = {
      {"-12", 0}, {"-012", 0}, {"-12.0", 0}, {"-3", 1}, {"  -3", 1},
      {"-0." + zeros29 + "2", 2}, {"-0." + zeros29 + "20", 2}, {"-0." + zeros29 + "1", 3},
      {"0", 4}, {"000", 4}, {"+0", 4},
      {"0." + zeros29 + "1", 5}, {"0." + zeros29 + "10", 5}, {"0." + zeros29 + "2", 6},
      {"0." + zeros29.substr(2) + "1", 7}, {"00." + zeros29.substr(2) + "10", 7},
      {"1.5", 8}, {"1.50", 8}, {"7", 9}, {"007", 9}, {"+7", 9}, {"7.", 9},
      {"10", 10}, {"250", 11}, {long29, 12}, {"0" + long29, 12}, {long29 + ".0", 12},
      {long29 + ".1", 13}, {"12345678901234567890123456790", 14},
  };
  const std::vector<Spelling> dates = {
      {"12/31/98", 0}, {"12-31-1998", 0}, {"1/2/99", 1}, {"01-02-1999", 1}, {"1/2/1999", 1},
      {"2/1/99", 2}, {"11/30/1999", 3}, {"3/4/2005", 4}, {"03-04-2005", 4},
  };
  const std::vector<Spelling> times = {
      {"0:05", 0}, {"00:05", 0}, {"1:05", 1}, {"1:05a", 1}, {"12:59", 2}, {"1:05p", 3},
      {"13:05", 3}, {"23:59", 4},
  };
  const struct {
    const char* command;
    const std::vector<Spelling>* values;
    bool descending;
    bool second_descending;  // the record number in #2 decides equal values, else input order
  } cases[] = {
      {"S(#1,NUM,A)", &numbers, false, false},
      {"S(#1,NUM,D)", &numbers, true, false},
      {"S(#1,NUM,D,#2,C,D)", &numbers, true, true},
      {"S(#1,NUM,A,#2,ALP,D)", &numbers, false, true},
      {"S(#1,DAT,A)", &dates, false, false},
      {"S(#1,DAT,D,#2,C,D)", &dates, true, true},
      {"S(#1,TIM,A)", &times, false, false},
  };
  for (const auto& c : cases) {
    std::mt19937 random(5);
    struct Line {
      std::string text;
      int rank;
      std::string second;
    };
    std::vector<Line> lines;
    for (int i = 0; i < 3000; ++i) {
      const Spelling& v = (*c.values)[random() % c.values->size()];
      const std::string second = (i % 3 ? "r" : "s") + std::to_string(100000000 + i);
      lines.push_back({v.text + "," + second + "\r\n", v.rank, second});
    }
    std::string input;
    for (const Line& l : lines) input += l.text;
    std::vector<Line> expected = lines;
    std::stable_sort(expected.begin(), expected.end(), [&c](const Line& a, const Line& b) {
      if (a.rank != b.rank) return c.descending ? a.rank > b.rank : a.rank < b.rank;
      return c.second_descending && a.second > b.second;
    });
    std::string wanted;
    for (const Line& l : expected) wanted += l.text;
    TempDir dir;
    dir.Write("in.dat", input);
    Machine m;
    ASSERT_EQ(Call(m, "in.dat", "out.dat", std::string(c.command) + " VERB").status, Status::kOk)
        << c.command;
    EXPECT_NE(m.console->output.find("INT-MERGE1 "), std::string::npos) << c.command;
    EXPECT_TRUE(dir.Read("out.dat") == wanted) << c.command;
  }
}

TEST(Merge, EqualKeysInDifferentRunsKeepTheirInputOrder) {
  // Runs that begin with b, b, ... and a last one that begins with a: the first ordering of
  // the pass meets ties between the b runs, and the earlier run must still come first.
  TempDir dir;
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) lines.push_back("b," + std::to_string(i) + "\r\n");
  for (int i = 2000; i < 2010; ++i) lines.push_back("a," + std::to_string(i) + "\r\n");
  dir.Write("in.dat", Join(lines));
  Machine m;
  const Result r = Call(m, "in.dat", "out.dat", "S(1,1,C,A)");
  ASSERT_EQ(r.status, Status::kOk);
  EXPECT_EQ(dir.Read("out.dat"), Join(StableSorted(lines)));
  // The same tie decides which record keep-first keeps.
  const Result d = Call(m, "in.dat", "out.dat", "S(1,1,C,A) DUPO(1,1)");
  ASSERT_EQ(d.status, Status::kOk);
  EXPECT_EQ(dir.Read("out.dat"), "a,2000\r\nb,0\r\n");
}

TEST(Merge, RecordNumbersAndByteAddressesTravelInFrontOfTheRuns) {
  TempDir dir;
  const std::vector<std::string> lines = KeyedLines(2000, 30, 7);
  dir.Write("in.dat", Join(lines));
  Machine m;
  const Result r = Call(m, "in.dat", "out.dat", "S(#1,C,A) OUTREC(ARRN,RBA,#2,CRLF)");
  ASSERT_EQ(r.status, Status::kOk);
  std::vector<uint32_t> address(lines.size());
  for (size_t i = 1; i < lines.size(); ++i) {
    address[i] = address[i - 1] + static_cast<uint32_t>(lines[i - 1].size());
  }
  std::string expected;
  for (const std::string& line : StableSorted(lines)) {
    const int number = std::stoi(line.substr(line.find(',') + 1));
    char arrn[16];
    std::snprintf(arrn, sizeof arrn, "%06d", number + 1);
    const uint32_t a = address[number];
    expected += arrn;
    for (int i = 0; i < 4; ++i) expected += static_cast<char>(a >> (8 * i));
    expected += std::to_string(number) + "\r\n";
  }
  EXPECT_EQ(dir.Read("out.dat"), expected);
}

TEST(Merge, MergeJobTakesTiesFromTheEarlierFileAndCompletesLastLines) {
  TempDir dir;
  const struct {
    std::string a, b;
    std::string command;
    std::string expected;
  } cases[] = {
      {"a,1\r\nc,1\r\n", "a,2\r\nb,2\r\nc,2\r\n", "M(#1,C,A)",
       "a,1\r\na,2\r\nb,2\r\nc,1\r\nc,2\r\n"},
      // Not in order: each record goes to its place among the current records.
      {"c,1\r\na,1\r\n", "b,2\r\n", "M(#1,C,A)", "b,2\r\nc,1\r\na,1\r\n"},
      // An unterminated last line is a record, completed with CR LF.
      {"a\r\nc", "b\r\nd\r", "M(#1,C,A)", "a\r\nb\r\nc\r\nd\r\n"},
      // Text before the end mark is the last line; the mark comes back at the end.
      {"a\r\nc\x1aignored", "b\r\n", "M(#1,C,A)", "a\r\nb\r\nc\r\n\x1a"},
      {"x\ny", "z\n", "M(#1,C,A) FILETYPE(GP,(10),(26))", "x\ny\nz\n"},
      // The filter sees the merged stream across the files.
      {"a\r\nb\r\n", "b\r\nc\r\n", "M(#1,C,A) DUPEX(#1)", "a\r\nc\r\n"},
      {"", "", "M(#1,C,A)", ""},
      {"", "", "M(#1,C,A) FILETYPE(CS)", "\x1a\x1a" + std::string(254, '\0')},
  };
  for (const auto& c : cases) {
    dir.Write("a.dat", c.a);
    dir.Write("b.dat", c.b);
    Machine m;
    const Result r = Call(m, "a.dat + b.dat", "out.dat", c.command);
    ASSERT_EQ(r.status, Status::kOk) << c.command << " " << c.a;
    EXPECT_EQ(dir.Read("out.dat"), c.expected) << c.command << " " << c.a;
    EXPECT_EQ(dir.Read("a.dat"), c.a) << "inputs are never changed";
    EXPECT_TRUE(dir.Exists("b.dat")) << "inputs of a merge job are never deleted";
  }
}

// Merge jobs of 1 to 30 sorted files, some of them empty, against a stable sort of all their
// lines in file order: first keys that share more than the 32 bytes a merge keeps of them,
// equal keys in many files (the earlier file first), files that run out at different times;
// keys that are an order (text, JN second keys) and keys that need not be one (NUM).
TEST(Merge, MergeJobsOfManyFilesAgreeWithAStableSort) {
  static const char* kStems[] = {"a", "comp.lang.", "Comp.Lang.",
                                 "alt.binaries.pictures.erotica.blondes.",
                                 "alt.binaries.pictures.erotica.Blondes."};
  auto number = [&](const std::string& line) { return std::stoi(Field(line, 2)); };
  using Less = std::function<bool(const std::string&, const std::string&)>;
  const struct {
    const char* command;
    Less less;
  } cases[] = {
      {"M(#1,C,A)", [&](auto& a, auto& b) { return Field(a, 1) < Field(b, 1); }},
      {"M(#1,C,D)", [&](auto& a, auto& b) { return Field(a, 1) > Field(b, 1); }},
      {"M(#1,ALP,A,#2,C,D)",
       [&](auto& a, auto& b) {
         const std::string x = Upper(Field(a, 1)), y = Upper(Field(b, 1));
         return x != y ? x < y : Field(a, 2) > Field(b, 2);
       }},
      {"M(#1,C,A,#2,JN,A)",
       [&](auto& a, auto& b) {
         const std::string x = Field(a, 1), y = Field(b, 1);
         return x != y ? x < y : number(a) < number(b);
       }},
      {"M(#1,C,D,#2,NUM,D)",
       [&](auto& a, auto& b) {
         const std::string x = Field(a, 1), y = Field(b, 1);
         return x != y ? x > y : number(a) > number(b);
       }},
  };
  std::mt19937 random(29);
  for (const auto& c : cases) {
    for (const int files : {1, 2, 3, 5, 8, 13, 30}) {
      TempDir dir;
      std::string names;
      std::vector<std::string> all;
      for (int f = 0; f < files; ++f) {
        std::vector<std::string> lines;
        const int count = random() % 5 == 0 ? 0 : static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) {
          std::string key = kStems[random() % 5];
          if (random() % 3 != 0) key += static_cast<char>("cCpP"[random() % 4]);
          lines.push_back(key + "," + std::to_string(random() % 12) + "," + std::to_string(f) +
                          "\r\n");
        }
        std::stable_sort(lines.begin(), lines.end(), c.less);
        const std::string name = "in" + std::to_string(f) + ".dat";
        dir.Write(name, Join(lines));
        names += (f == 0 ? "" : " + ") + name;
        all.insert(all.end(), lines.begin(), lines.end());
      }
      std::stable_sort(all.begin(), all.end(), c.less);
      platform::MachineConfig config = SmallMachineConfig(4000);
      config.dos.open_file_limit = 40;  // room for 30 inputs
      Machine m(config);
      const Result r = Call(m, names, "out.dat", c.command);
      ASSERT_EQ(r.status, Status::kOk) << c.command << " " << files;
      EXPECT_EQ(r.count, all.size()) << c.command << " " << files;
      EXPECT_TRUE(dir.Read("out.dat") == Join(all)) << c.command << " of " << files << " files";
    }
  }
}

// The merge order kept as a tournament (keys that are an order, NUM while its fields hold
// numbers) against the order list that any key gets, the same keys with one more that is
// always equal (field 9 is empty in every line, and NUM finds empty fields equal): merges and
// sorts through work files must give the same records in the same order, also where NUM
// fields without a number come in, at the start of a pass or later, and make the rule no
// ordering.
TEST(Merge, TournamentAndOrderListAgree) {
  // Numbers (zero often: text without one compares as zero with them), then text without one.
  static const char* kKeys[] = {"0",   "000", "7",   "-3", "1.5", "0.0", "250", "12345678901234567890123456789012",
                                "abc", "abd", "",    " ",  "x1",  "+",   "-",   "zz"};
  const char* commands[] = {"#1,NUM,A", "#1,NUM,D,#2,C,A", "#1,JN,A", "#1,C,A", "#1,ALP,D,#2,C,A"};
  std::mt19937 random(41);
  // Numbers first, then now and then text without one: late in the file, or early.
  const auto lines = [&random](int count, int file, bool words_early) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      const bool number = words_early ? random() % 3 != 0 : i < count / 2 || random() % 4 != 0;
      const char* key = kKeys[number ? random() % 8 : 8 + random() % 8];
      text += std::string(key) + "," + std::to_string(random() % 5) + "," + std::to_string(file) +
              "\r\n";
    }
    return text;
  };
  for (const char* keys : commands) {
    for (const int files : {2, 5, 30}) {
      for (const bool words_early : {false, true}) {
        TempDir dir;
        std::string names;
        for (int f = 0; f < files; ++f) {
          const std::string name = "in" + std::to_string(f) + ".dat";
          dir.Write(name, lines(static_cast<int>(random() % 80), f, words_early));
          names += (f == 0 ? "" : " + ") + name;
        }
        platform::MachineConfig config = SmallMachineConfig(4000);
        config.dos.open_file_limit = 40;  // room for 30 inputs
        Machine m(config);
        const std::string plain = std::string("(") + keys + ")";
        const std::string listed = std::string("(") + keys + ",#9,NUM,A)";
        ASSERT_EQ(Call(m, names, "tree.dat", "M" + plain).status, Status::kOk) << plain;
        ASSERT_EQ(Call(m, names, "list.dat", "M" + listed).status, Status::kOk) << listed;
        EXPECT_TRUE(dir.Read("tree.dat") == dir.Read("list.dat")) << "M" << plain << " " << files;
        // Lines of the kind sorted through work files and intermediate merges on the small
        // machine.
        if (files == 30) {
          dir.Write("all.dat", lines(8000, 0, words_early));
          Machine small;
          ASSERT_EQ(Call(small, "all.dat", "tree.dat", "S" + plain + " VERB").status, Status::kOk);
          EXPECT_NE(small.console->output.find("INT-MERGE1 "), std::string::npos) << plain;
          ASSERT_EQ(Call(small, "all.dat", "list.dat", "S" + listed).status, Status::kOk);
          EXPECT_TRUE(dir.Read("tree.dat") == dir.Read("list.dat")) << "S" << plain;
        }
      }
    }
  }
}

// Sorted inputs whose key ranges follow one another, overlap in part or are the same: the
// front input wins many records in a row and stays in front without playing again, until a
// record of another input goes first; ties go to the lower input. A merge of sorted files is
// the stable sort of their lines in file order.
TEST(Merge, InputsInOrderTakeTurnsAsTheirKeysSay) {
  std::mt19937 random(7);
  for (const char* keys : {"(#1,C,A)", "(#1,NUM,A)", "(#1,C,A,#2,C,A)"}) {
    for (const int files : {2, 7, 30}) {
      TempDir dir;
      std::string names;
      std::vector<std::string> all;
      for (int f = 0; f < files; ++f) {
        // Most files a band of their own that reaches into the next ones; now and then one
        // over the same keys as the file before it.
        const int start = random() % 4 == 0 && f > 0 ? (f - 1) * 100 : f * 100;
        std::vector<int> numbers(static_cast<size_t>(20 + random() % 200));
        for (int& n : numbers) n = start + static_cast<int>(random() % 160);
        std::sort(numbers.begin(), numbers.end());
        std::string text;
        for (const int n : numbers) {
          char line[32];
          std::snprintf(line, sizeof line, "%06d,%02d\r\n", n, f);
          text += line;
          all.emplace_back(line);
        }
        const std::string name = "in" + std::to_string(f) + ".dat";
        dir.Write(name, text);
        names += (f == 0 ? "" : " + ") + name;
      }
      platform::MachineConfig config = SmallMachineConfig(4000);
      config.dos.open_file_limit = 40;  // room for 30 inputs
      Machine m(config);
      ASSERT_EQ(Call(m, names, "out.dat", std::string("M") + keys).status, Status::kOk) << keys;
      // With the second key, lines of equal first keys go by their file number, which the
      // stable sort of the lines in file order gives as well.
      EXPECT_TRUE(dir.Read("out.dat") == Join(StableSorted(all))) << keys << " " << files;
    }
  }
}

// Input mostly in order, so that the runs of the sort lie one behind the other and their
// input stays in front of the merge record after record, written in runs: now and then a
// stretch that reaches back among the keys before it, keys that tie across runs, keys longer
// than the merge's prefix that differ only behind it, and a last line without its end. The
// output is that of a stable sort, and the progress shows every 256th record written.
TEST(Merge, RunsOfRecordsInOrderGoOutAsOneAtATime) {
  const std::string long_start(40, 'x');
  for (const std::string keys : {"(#1,C,A)", "(#1,C,D)", "(#1,C,A,#2,C,D)"}) {
    const bool second = keys.find("#2") != std::string::npos;
    const bool descending = !second && keys.find(",D)") != std::string::npos;
    std::mt19937 random(11);
    std::vector<std::string> lines;
    int next = 0;
    while (lines.size() < 6000) {
      // A stretch in order from here on, or now and then from some way back.
      int at = random() % 8 == 0 ? std::max(0, next - static_cast<int>(random() % 300)) : next;
      for (int k = static_cast<int>(50 + random() % 400); k > 0; --k) {
        at += static_cast<int>(random() % 3);  // 0: the key of the line before again
        char key[16];
        std::snprintf(key, sizeof key, "%07d", at);
        const std::string name = random() % 5 == 0 ? long_start + key : std::string(key);
        lines.push_back(name + "," + std::to_string(random() % 10) + "\r\n");
      }
      next = at;
    }
    if (descending) std::reverse(lines.begin(), lines.end());
    std::vector<std::string> expected = lines;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const std::string& a, const std::string& b) {
                       const std::string x = Field(a, 1), y = Field(b, 1);
                       if (x != y) return descending ? x > y : x < y;
                       return second && Field(a, 2) > Field(b, 2);
                     });
    std::string text = Join(lines);
    text.resize(text.size() - 2);  // the last line without its CR LF, which the sort adds

    TempDir dir;
    dir.Write("in.dat", text);
    Machine m;
    ASSERT_EQ(Call(m, "in.dat", "out.dat", "S" + keys + " VERB").status, Status::kOk) << keys;
    EXPECT_EQ(dir.Read("out.dat"), Join(expected)) << keys;
    const std::string& shown = m.console->output;
    EXPECT_NE(shown.find("INT-MERGE1 "), std::string::npos) << "the runs go through merges";
    size_t at = shown.find("MERGING... ");
    for (size_t n = 256; n <= lines.size() && at != std::string::npos; n += 256) {
      at = shown.find("MERGING... " + std::to_string(n) + " ", at);
    }
    EXPECT_NE(at, std::string::npos) << keys << ": a step of the progress is missing";
  }
}

// What a call left behind: its status and count, the output, the console and the calls of the
// machine it made.
struct Outcome {
  uint16_t status = 0;
  uint32_t count = 0;
  std::string out, console, calls;
};

Outcome CallOn(const TempDir& dir, platform::MachineConfig config, std::string_view in,
               std::string_view command) {
  config.faults_log = (dir.path() / "calls.log").string();
  Outcome o;
  {
    Machine m(config);
    const Result r = Call(m, in, "out.dat", command);
    o.status = r.status;
    o.count = r.count;
    o.console = m.console->output;
  }
  o.out = dir.Read("out.dat");
  o.calls = dir.Read("calls.log");
  return o;
}

// A fault plan that makes the call of `service` two thirds of the way through the calls that
// `one` made of it fail.
std::string FaultTwoThirdsThrough(const Outcome& one, const std::string& service) {
  const std::string line = service + " ";
  size_t calls = 0;
  for (size_t at = one.calls.find(line); at != std::string::npos;
       at = one.calls.find(line, at + 1)) {
    if (at == 0 || one.calls[at - 1] == '\n') ++calls;
  }
  return service + ":" + std::to_string(calls * 2 / 3) + ":29";
}

// The call on each of `threads` threads leaves what it left on one thread (`one`): status,
// count, output, console and the calls of the machine. `what` names the case.
void ExpectAsOnOneThread(const TempDir& dir, platform::MachineConfig config, std::string_view in,
                         std::string_view command, const Outcome& one,
                         std::initializer_list<unsigned> threads, const std::string& what) {
  for (const unsigned n : threads) {
    config.threads = n;
    const Outcome more = CallOn(dir, config, in, command);
    const std::string where = what + ", threads " + std::to_string(n);
    EXPECT_EQ(more.status, one.status) << where;
    EXPECT_EQ(more.count, one.count) << where;
    EXPECT_TRUE(more.out == one.out) << where;
    EXPECT_EQ(more.console, one.console) << where;
    EXPECT_TRUE(more.calls == one.calls) << where;
  }
}

// Lines "key,n,filler\r\n" in the order of their keys, with keys from a small set (equal ones
// in many files), some sharing a beginning longer than the merge's prefix of a key, and
// fillers of any length; `narrow`: the keys of a few neighbours only.
std::vector<std::string> SortedLines(std::mt19937& random, int n, bool narrow, bool alp) {
  static const std::string kLong(40, 'q');
  std::vector<std::string> lines;
  const int base = static_cast<int>(random() % 700);
  for (int i = 0; i < n; ++i) {
    const int k = narrow ? base + static_cast<int>(random() % 4) : static_cast<int>(random() % 800);
    std::string key = (k % 7 == 0 ? kLong : "") + std::to_string(10000 + k);
    if (alp && random() % 2 == 0) key[key.size() - 1] = "abAB"[random() % 4];
    lines.push_back(key + "," + std::to_string(random() % 5) + "," +
                    std::string(random() % 60, 'f') + "\r\n");
  }
  return lines;
}

// A merge of few inputs with large buffers is merged in segments on the worker threads: each
// segment split by key range into parts merged side by side and written in their order. It
// writes the records that one thread writes, with the same counts, progress and calls of the
// machine in the same sequence: merge jobs, also where an input is out of order or a read or a
// write fails in the middle, and the runs of a sort, also with record numbers and addresses in
// front of their records.
TEST(Merge, SegmentsOnWorkerThreadsWriteWhatOneThreadWrites) {
  const auto less_of = [](const std::string& command) {
    const bool alp = command.find("ALP") != std::string::npos;
    const bool descending = command.find(",D") != std::string::npos;
    return [=](const std::string& a, const std::string& b) {
      const std::string x = alp ? Upper(Field(a, 1)) : Field(a, 1);
      const std::string y = alp ? Upper(Field(b, 1)) : Field(b, 1);
      if (x != y) return descending ? x > y : x < y;
      return alp && Field(a, 2) < Field(b, 2);
    };
  };
  // kOutOfOrder: one file has stretches out of order; kRagged: one file ends without its last
  // CR LF, another has an end mark with bytes behind it.
  enum Shape { kSorted, kOutOfOrder, kRagged };
  const struct {
    const char* command;
    Shape shape;
    const char* fault;  // a service whose call two thirds of the way through fails
  } cases[] = {
      {"M(#1,C,A)", kSorted, ""},
      {"M(#1,C,A) VERB", kSorted, ""},
      {"M(#1,ALP,D,#2,C,A)", kSorted, ""},
      {"M(#1,C,A)", kOutOfOrder, ""},
      {"M(#1,C,A)", kRagged, ""},
      {"M(#1,C,A)", kSorted, "write"},
      {"M(#1,C,A)", kSorted, "read"},
      {"S(#1,C,A) VERB", kSorted, ""},
      {"S(#1,C,A) OUTREC(ARRN,RBA,#2,CRLF)", kSorted, ""},
      {"S(#1,C,A)", kSorted, "write"},
      {"M(1,45,C,A) FILETYPE(FIX,64)", kSorted, ""},
      {"S(1,45,C,D) FILETYPE(FIX,64)", kSorted, ""},
  };
  for (const auto& c : cases) {
    std::mt19937 random(41);
    TempDir dir;
    std::string names;
    std::vector<std::string> all;
    const bool alp = std::string(c.command).find("ALP") != std::string::npos;
    const bool fixed = std::string(c.command).find("FIX") != std::string::npos;
    for (int f = 0; f < 8; ++f) {
      std::vector<std::string> lines = SortedLines(random, f == 5 ? 0 : 4000, f == 2, alp);
      if (fixed) {
        // Records of 64 bytes: the key and the rest of the line, cut or filled up.
        for (std::string& line : lines) {
          line = (line.substr(0, line.size() - 2) + std::string(64, '.')).substr(0, 62) + "\r\n";
        }
      }
      std::stable_sort(lines.begin(), lines.end(), less_of(c.command));
      if (c.shape == kOutOfOrder && f == 3) {
        for (int k = 0; k < 6; ++k) {
          const size_t at = random() % (lines.size() - 300);
          std::reverse(lines.begin() + at, lines.begin() + at + 1 + random() % 300);
        }
      }
      const std::string name = "in" + std::to_string(f) + ".dat";
      std::string text = Join(lines);
      if (c.shape == kRagged && f == 1) text.resize(text.size() - 2);
      if (c.shape == kRagged && f == 4) text.insert(text.size() / 2, "\x1a" "x,1,behind\r\n");
      dir.Write(name, text);
      names += (f == 0 ? "" : " + ") + name;
      all.insert(all.end(), lines.begin(), lines.end());
    }
    const bool sort = c.command[0] == 'S';
    if (sort) {
      // The lines of all files in one, shuffled: the sort makes runs of them.
      std::vector<std::string> shuffled = all;
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      dir.Write("all.dat", Join(shuffled));
      all = shuffled;
      names = "all.dat";
    }
    std::stable_sort(all.begin(), all.end(), less_of(c.command));
    platform::MachineConfig config;
    config.async_io = 0;
    config.threads = 1;
    Outcome one = CallOn(dir, config, names, c.command);
    if (*c.fault != '\0') {
      config.faults = FaultTwoThirdsThrough(one, c.fault);
      one = CallOn(dir, config, names, c.command);
    }
    ExpectAsOnOneThread(dir, config, names, c.command, one, {2u, 7u},
                        std::string(c.command) + " " + config.faults);
    if (*c.fault == '\0') {
      ASSERT_EQ(one.status, Status::kOk) << c.command;
      // An end mark ends its file: the lines behind it are not read.
      if (c.shape != kRagged) {
        EXPECT_EQ(one.count, all.size()) << c.command;
      }
      if (c.shape == kSorted && !fixed &&
          std::string(c.command).find("OUTREC") == std::string::npos) {
        EXPECT_TRUE(one.out == Join(all)) << c.command;
      }
    } else {
      EXPECT_NE(one.status, Status::kOk) << config.faults;
    }
  }
}

// Merges of a NUM first key in segments: numbers with many ties and numbers longer than their
// prefix, ascending and descending, with and without a second text key, in merge jobs and
// sorts; a file with lines out of order; a read fault. And keys without a number, on which
// NUM is no strict order: the merge one record at a time leaves its tournament once such a
// record is current. In one job the first of them is the first record of a buffer read again:
// a file of 16-byte lines whose first buffer (65,520 bytes) ends with its last number. With
// more threads every job writes what one thread writes, with the same calls.
TEST(Merge, NumberKeysInSegmentsWriteWhatOneThreadWrites) {
  // Integers without leading zeros: shorter ones first, then by their digits.
  const auto number_less = [](const std::string& a, const std::string& b) {
    const bool na = !a.empty() && a[0] == '-', nb = !b.empty() && b[0] == '-';
    if (na != nb) return na;
    const std::string x = na ? a.substr(1) : a, y = nb ? b.substr(1) : b;
    const bool less = x.size() != y.size() ? x.size() < y.size() : x < y;
    const bool more = x.size() != y.size() ? x.size() > y.size() : x > y;
    return na ? more : less;
  };
  enum Shape { kSorted, kOutOfOrder, kNoNumbers, kNoNumbersAfterRead };
  const struct {
    const char* command;
    Shape shape;
    const char* fault;
  } cases[] = {
      {"M(#2,NUM,A)", kNoNumbersAfterRead, ""},
      {"M(#2,NUM,A,#1,C,A)", kSorted, ""},
      {"M(#2,NUM,D)", kSorted, ""},
      {"M(#2,NUM,A)", kOutOfOrder, ""},
      {"M(#2,NUM,A,#1,C,D)", kNoNumbers, ""},
      {"M(#2,NUM,A)", kSorted, "read"},
      {"S(#2,NUM,D,#1,C,A)", kSorted, ""},
      {"S(#2,NUM,A) VERB", kNoNumbers, ""},
  };
  for (const auto& c : cases) {
    std::mt19937 random(43);
    const bool descending = std::string(c.command).find("NUM,D") != std::string::npos;
    const auto less = [&](const std::string& a, const std::string& b) {
      const std::string x = Field(a, 2), y = Field(b, 2);
      return descending ? number_less(y, x) : number_less(x, y);
    };
    TempDir dir;
    std::string names;
    std::vector<std::string> all;
    const bool blanks = c.shape == kNoNumbers || c.shape == kNoNumbersAfterRead;
    for (int f = 0; f < 6; ++f) {
      std::vector<std::string> lines;
      const bool narrow = c.shape == kNoNumbersAfterRead && f == 4;
      for (int i = 0; i < 5000; ++i) {
        // Around zero where keys without a number come in: their prefix is that of zero.
        const int range = c.shape == kNoNumbers ? 40 : 3000;
        std::string number = std::to_string(static_cast<int>(random() % range) - range / 2);
        // Numbers of 20 digits that differ only behind the first 16.
        if (!narrow && random() % 5 == 0) {
          number = "1234567890123456" + std::to_string(1000 + random() % 20);
        }
        if (blanks && random() % 2 == 0) number = " " + number;
        std::string line = "n" + std::to_string(random() % 50) + "," + number + ",";
        line += narrow ? std::string(14 - line.size(), 'f') : std::string(random() % 40, 'f');
        lines.push_back(line + "\r\n");
      }
      std::stable_sort(lines.begin(), lines.end(), less);
      if (narrow) {
        // 4,095 lines of 16 bytes fill the first buffer; the keys behind hold no number.
        for (size_t k = 4095; k < lines.size(); ++k) lines[k] = "n1,!,fffffffff\r\n";
      }
      if (c.shape == kOutOfOrder && f == 2) {
        for (int k = 0; k < 4; ++k) {
          const size_t at = random() % (lines.size() - 200);
          std::reverse(lines.begin() + at, lines.begin() + at + 1 + random() % 200);
        }
      }
      if (c.shape == kNoNumbers && f == 4) {
        // Where they pass the parts' check that a file is in order: behind the negative
        // numbers, in front of zero.
        const auto zero = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
          return Field(l, 2).find('-') == std::string::npos;
        });
        lines.insert(zero, 100, "n1,!,x\r\n");
      }
      const std::string name = "in" + std::to_string(f) + ".dat";
      dir.Write(name, Join(lines));
      names += (f == 0 ? "" : " + ") + name;
      all.insert(all.end(), lines.begin(), lines.end());
    }
    if (c.command[0] == 'S') {
      std::shuffle(all.begin(), all.end(), random);
      dir.Write("all.dat", Join(all));
      names = "all.dat";
    }
    platform::MachineConfig config;
    config.async_io = 0;
    config.threads = 1;
    Outcome one = CallOn(dir, config, names, c.command);
    ASSERT_EQ(one.status, Status::kOk) << c.command;
    EXPECT_EQ(one.count, all.size()) << c.command;
    if (*c.fault != '\0') {
      config.faults = FaultTwoThirdsThrough(one, c.fault);
      one = CallOn(dir, config, names, c.command);
      EXPECT_NE(one.status, Status::kOk) << config.faults;
    } else if (c.shape == kSorted) {
      std::stable_sort(all.begin(), all.end(), less);
      if (std::string(c.command).find("#1") == std::string::npos) {
        EXPECT_TRUE(one.out == Join(all)) << c.command;
      }
    }
    ExpectAsOnOneThread(dir, config, names, c.command, one, {2u, 7u},
                        std::string(c.command) + " " + config.faults);
  }
}

// Merge jobs in segments whose files are out of order in ways that cut a segment short: a block
// of lines reversed in one of two files, and a file wholly descending against an ascending one
// merged descending. With more threads they write what one thread writes, no record twice.
TEST(Merge, FilesOutOfOrderInSegmentsAreWrittenAsOneThreadWritesThem) {
  const auto lines_of = [](std::mt19937& random, int n) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) {
      std::string key;
      for (int k = static_cast<int>(1 + random() % 12); k > 0; --k) key += "ab"[random() % 2];
      keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  const auto text_of = [](const std::vector<std::string>& keys, int file) {
    std::string text;
    for (size_t i = 0; i < keys.size(); ++i) {
      text += keys[i] + "," + std::to_string(file) + "," + std::to_string(i) + "\r\n";
    }
    return text;
  };
  for (const bool descending : {false, true}) {
    std::mt19937 random(2);
    TempDir dir;
    std::vector<std::string> first = lines_of(random, 40000), second = lines_of(random, 40000);
    if (descending) {
      std::reverse(first.begin(), first.end());  // in order for a descending merge; the other not
    } else {
      const size_t at = random() % (second.size() - 3000);
      std::reverse(second.begin() + at, second.begin() + at + 2500);
    }
    dir.Write("a.csv", text_of(first, 0));
    dir.Write("b.csv", text_of(second, 1));
    const char* command = descending ? "M(#1,C,D) 4BYT" : "M(#1,C,A) 4BYT";
    platform::MachineConfig config;
    config.async_io = 0;
    config.threads = 1;
    const Outcome one = CallOn(dir, config, "a.csv + b.csv", command);
    ASSERT_EQ(one.status, Status::kOk);
    EXPECT_EQ(one.count, 80000u) << command;
    ExpectAsOnOneThread(dir, config, "a.csv + b.csv", command, one, {2u, 4u, 15u}, command);
  }
}

// Random merge jobs of files out of order in every way (wholly reversed, lines swapped, blocks
// reversed), keys with long common beginnings, ascending and descending: on 2, 4 and 15 threads
// they write what one thread writes.
TEST(Merge, RandomFilesOutOfOrderInSegmentsAreWrittenAsOneThreadWritesThem) {
  for (unsigned seed = 0; seed < 14; ++seed) {
    std::mt19937 random(1000 + seed);
    TempDir dir;
    const int files = static_cast<int>(2 + random() % 4);
    const bool descending = random() % 5 < 2;
    const std::string alphabet = std::vector<std::string>{"ab", "abc", "abcdefgh"}[random() % 3];
    const bool long_keys = random() % 10 < 3;
    std::string names;
    for (int f = 0; f < files; ++f) {
      const auto n = static_cast<size_t>(10000 + random() % 30000);
      std::vector<std::string> keys;
      for (size_t i = 0; i < n; ++i) {
        std::string key = long_keys && random() % 2 == 0 ? std::string(36, 'x') : "";
        for (int k = static_cast<int>(1 + random() % 12); k > 0; --k) {
          key += alphabet[random() % alphabet.size()];
        }
        keys.push_back(key);
      }
      std::sort(keys.begin(), keys.end());
      if (descending) std::reverse(keys.begin(), keys.end());
      switch (random() % 5) {
        case 0:
          std::reverse(keys.begin(), keys.end());
          break;
        case 1:
          for (int k = static_cast<int>(1 + random() % 50); k > 0; --k) {
            std::swap(keys[random() % n], keys[random() % n]);
          }
          break;
        case 2:
          for (int k = static_cast<int>(1 + random() % 6); k > 0; --k) {
            const size_t at = random() % n;
            std::reverse(keys.begin() + at, keys.begin() + std::min(n, at + 2 + random() % 3000));
          }
          break;
        default:
          break;  // in order
      }
      std::string text;
      for (size_t i = 0; i < n; ++i) {
        text += keys[i] + "," + std::to_string(f) + "," + std::to_string(i) + "\r\n";
      }
      const std::string name = "f" + std::to_string(f) + ".csv";
      dir.Write(name, text);
      names += (f == 0 ? "" : " + ") + name;
    }
    const char* command = descending ? "M(#1,C,D) 4BYT" : "M(#1,C,A) 4BYT";
    platform::MachineConfig config;
    config.async_io = 0;
    config.threads = 1;
    const Outcome one = CallOn(dir, config, names, command);
    ASSERT_EQ(one.status, Status::kOk) << "seed " << seed;
    ExpectAsOnOneThread(dir, config, names, command, one, {2u, 4u, 15u},
                        "seed " + std::to_string(seed));
  }
}

TEST(Merge, MergeAndSortOfTheSameFilesAgree) {
  TempDir dir;
  dir.Write("a.dat", "alpha 1\nbeta 1\ngamma 1");
  dir.Write("b.dat", "alpha 2\ndelta 2");
  Machine m;
  const std::string format = " DEL(32) FILETYPE(GP,(10),(26))";
  ASSERT_EQ(Call(m, "a.dat b.dat", "merged", "M(#1,C,A)" + format).status, Status::kOk);
  ASSERT_EQ(Call(m, "a.dat b.dat", "sorted", "S(#1,C,A)" + format).status, Status::kOk);
  EXPECT_EQ(dir.Read("merged"), "alpha 1\nalpha 2\nbeta 1\ndelta 2\ngamma 1\n");
  EXPECT_EQ(dir.Read("merged"), dir.Read("sorted"));
}

TEST(Merge, MoreThanThirtyInputsAreRefusedBeforeAnyFileIsOpened) {
  TempDir dir;
  std::string names;
  for (int i = 0; i < 31; ++i) names += "missing" + std::to_string(i) + " ";
  Machine m;
  EXPECT_EQ(Call(m, names, "out.dat", "M(#1,C,A)").status, Status::kTooManyMergeInputs);
  EXPECT_EQ(Call(m, "missing0", "out.dat", "M(#1,C,A)").status, Status::kMergeInputOpen);
  EXPECT_EQ(dir.Listing(), "");
}

TEST(Merge, ARecordLongerThanItsBufferIs246AndTheOutputIsClosedUnfinished) {
  TempDir dir;
  // CS records: a big-endian length, then the data; 6,000 bytes exceed half the merge area.
  dir.Write("a.dat", std::string("\x00\x01", 2) + "a");
  dir.Write("b.dat", "\x17\x70" + std::string(6000, 'b'));
  Machine m;
  EXPECT_EQ(Call(m, "a.dat b.dat", "out.dat", "M(3,1,C,A) FILETYPE(CS)").status,
            Status::kRecordLongerThanBuffer);
  EXPECT_TRUE(dir.Exists("out.dat"));
  EXPECT_EQ(dir.Read("out.dat"), "") << "no end marks after a failed pass";
  EXPECT_EQ(m.machine->dos().OpenHandleCount(), 5);
}

TEST(Merge, WorkFileNamesAndFailuresOfAPass) {
  const std::vector<std::string> lines = KeyedLines(3000, 50, 3);
  const struct {
    const char* fault;
    SortStatus status;
    bool keep;         // the platform keeps work files after a failure
    const char* left;  // the extensions of the work files left behind
  } cases[] = {
      {"rename:1+:5", Status::kMergeRename, true, "q0X "},
      {"delete:1:5", Status::kWorkFileDelete, true, "q01 q02 q03 q04 q05 q0X "},
      // Otherwise the failed call takes its work files away.
      {"rename:1+:5", Status::kMergeRename, false, ""},
      {"delete:1:5", Status::kWorkFileDelete, false, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.dat", Join(lines));
    platform::MachineConfig config = SmallMachineConfig();
    config.dos.keep_temporary_files = c.keep;
    Machine m(config);
    ASSERT_TRUE(m.machine->faults().Parse(c.fault));
    const Result r = Call(m, "in.dat", "out.dat", "S(#1,C,A) USER(q)");
    EXPECT_EQ(r.status, c.status) << c.fault;
    std::string left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("SW", 0) == 0) {
        EXPECT_EQ(name.size(), 12u) << name;
        left += name.substr(9) + " ";
      }
    }
    EXPECT_EQ(left.size(), std::string(c.left).size()) << c.fault << ": " << left;
    for (const char* ext = c.left; *ext != '\0'; ext += 4) {
      EXPECT_NE(left.find(std::string(ext, 3)), std::string::npos) << c.fault << ": " << left;
    }
    EXPECT_EQ(m.machine->dos().OpenHandleCount(), 5) << c.fault;
  }
  const struct {
    const char* fault;
    SortStatus status;
  } job_faults[] = {
      {"read:1:30", Status::kMergeRead},
      {"seek:1:25", Status::kInputSeekBack},  // refilling a small buffer
      // The handle probe of the initialisation closes 7 handles first; then the pass closes
      // its output, then its inputs.
      {"close:8:6", Status::kMergeOutputClose},
      {"close:9:6", Status::kMergeInputClose},
  };
  for (const auto& c : job_faults) {
    TempDir dir;
    dir.Write("a.dat", Join(StableSorted(lines)));
    dir.Write("b.dat", "k1,x\r\n");
    Machine m;
    ASSERT_TRUE(m.machine->faults().Parse(c.fault));
    EXPECT_EQ(Call(m, "a.dat b.dat", "out.dat", "M(#1,C,A)").status, c.status) << c.fault;
    EXPECT_EQ(m.machine->dos().OpenHandleCount(), 5) << c.fault;
  }
}

TEST(Merge, PausePromptOnceAlsoWithWorkFiles) {
  TempDir dir;
  dir.Write("in.dat", Join(KeyedLines(3000, 50, 5)));
  Machine m;
  ASSERT_EQ(Call(m, "in.dat", "out.dat", "S(#1,C,A) PAUS").status, Status::kOk);
  const std::string& out = m.console->output;
  const size_t first = out.find("Ready to create output file");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("Ready to create output file", first + 1), std::string::npos);
}

// Records passed to the record-level sort, so that every read is a read of a run: each read
// in turn comes up short (one byte). A run is never cut short by that: the pass (with an
// intermediate merge) or the take that meets it answers 313, and a sort that saw no such
// read returns every record.
TEST(Merge, AShortReadOfARunIsAReadErrorNotItsEnd) {
  const std::vector<std::string> lines = KeyedLines(3000, 50, 5);
  int short_reads = 0;
  for (int n = 1; n < 400; ++n) {
    TempDir dir;
    Machine m;
    ASSERT_TRUE(m.machine->faults().Parse("read:" + std::to_string(n) + ":0:1"));
    RecordSorter sorter(*m.machine);
    ASSERT_EQ(sorter.Start("S(1,4,C,A)"), Status::kOk);
    SortStatus status = Status::kOk;
    for (size_t i = 0; i < lines.size() && status == Status::kOk; ++i) {
      status = sorter.Pass(std::as_bytes(std::span(lines[i])));
    }
    std::vector<std::byte> buffer(100);
    uint16_t length = 0;
    size_t taken = 0;
    while (status == Status::kOk && (status = sorter.Take(buffer, &length)) == Status::kOk) {
      ++taken;
    }
    if (status == Status::kMergeRead) {
      ++short_reads;
      continue;
    }
    ASSERT_EQ(status, Status::kNoRecordLeft) << n;
    EXPECT_EQ(taken, lines.size()) << "read " << n << " came short and records were lost";
    break;  // past the reads of the sort: the fault saw no call
  }
  EXPECT_GT(short_reads, 3) << "the runs were written and read";
}

// A console whose key for the PAUS prompt, which comes when every run is written and before
// the final merge reads them, first does something to the disk or the machine.
class PromptConsole final : public platform::MemoryConsole {
 public:
  std::function<void()> at_prompt;
  int ReadKey(bool /*echo*/) override {
    if (at_prompt) std::exchange(at_prompt, nullptr)();
    return 'x';
  }
};

std::string RunFile(const TempDir& dir, char suffix) {
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("SW", 0) == 0 && name.back() == suffix) return name;
  }
  return "";
}

// A run read back by the final merge must hold exactly the bytes written to it: one that
// reads shorter (a read that comes short, a file cut) or longer (bytes added behind it) fails
// the call with the merge's read status and takes the work files away, instead of ending
// with status 0 and records lost or made up. Run 1 is the result of an intermediate merge,
// renamed into place.
TEST(Merge, ARunThatReadsBackShorterOrLongerThanWrittenFailsTheCall) {
  const std::vector<std::string> lines = KeyedLines(8000, 40, 8);
  struct Case {
    const char* what;
    char run;                   // suffix of the run touched
    std::string faults;         // fault plan set at the prompt, counting reads from there
    int64_t resize;             // bytes the run's file is made shorter (<0) or longer (>0)
    uint16_t status;
  };
  const Case cases[] = {
      {"nothing happens", '1', "", 0, Status::kOk},
      {"the next read comes up 1 byte short", '1', "read:1:0:1", 0, Status::kMergeRead},
      {"a later read comes up short", '1', "read:4:0:100", 0, Status::kMergeRead},
      {"an intermediate result loses its last bytes", '1', "", -5, Status::kMergeRead},
      {"a run loses half its bytes", '2', "", -1, Status::kMergeRead},
      {"a run gains bytes", '3', "", 12, Status::kMergeRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in.dat", Join(lines));
    auto owned = std::make_unique<PromptConsole>();
    PromptConsole* console = owned.get();
    platform::Machine machine(SmallMachineConfig(), std::move(owned));
    bool touched = false;
    console->at_prompt = [&] {
      const std::string run = RunFile(dir, c.run);
      ASSERT_FALSE(run.empty()) << "run " << c.run << " is there at the prompt";
      const auto size = static_cast<int64_t>(std::filesystem::file_size(run));
      if (c.resize < 0) {
        std::filesystem::resize_file(run, c.resize == -1 ? size / 2 : size + c.resize);
      } else if (c.resize > 0) {
        std::FILE* f = std::fopen(run.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs(std::string(static_cast<size_t>(c.resize) - 2, 'k').append("\r\n").c_str(), f);
        std::fclose(f);
      }
      if (!c.faults.empty()) {
        machine.faults().Clear();  // its calls are counted from here
        ASSERT_TRUE(machine.faults().Parse(c.faults));
      }
      touched = true;
    };
    uint32_t count = 0;
    uint16_t status = 0xFFFF;
    SortRequest request{"in.dat", "out.dat", "S(#1,C,A) PAUS", &count, &status};
    SortCall(request, machine);
    ASSERT_TRUE(touched) << "the prompt came";
    EXPECT_EQ(status, c.status);
    if (c.status == Status::kOk) {
      EXPECT_EQ(count, lines.size());
      EXPECT_EQ(dir.Read("out.dat"), Join(StableSorted(lines)));
    } else {
      EXPECT_LT(count, lines.size());
    }
    EXPECT_EQ(RunFile(dir, c.run), "") << "no work file is left";
    EXPECT_EQ(dir.Listing(), "in.dat out.dat ");
  }
}

TEST(Merge, TheCountIs16BitsUnless4BytIsGiven) {
  TempDir dir;
  std::string text;
  for (int i = 69999; i >= 0; --i) text += std::to_string(i % 1000) + "\r\n";
  dir.Write("in.dat", text);
  Machine m(platform::MachineConfig{});
  struct {
    uint16_t low = 0;
    uint16_t guard = 0xABCD;
  } count16;
  uint16_t status = 1;
  SortCall(SortRequest{"in.dat", "out.dat", "S(#1,C,A)", &count16, &status}, *m.machine);
  EXPECT_EQ(status, Status::kOk);
  EXPECT_EQ(count16.low, 70000 % 65536);
  EXPECT_EQ(count16.guard, 0xABCD) << "no byte behind a 16-bit count is written";
  EXPECT_EQ(LastRecordsWritten(), 70000u);
  uint32_t count32 = 0;
  SortCall(SortRequest{"in.dat", "out.dat", "S(#1,C,A) 4BYT", &count32, &status}, *m.machine);
  EXPECT_EQ(count32, 70000u);
  EXPECT_EQ(dir.Listing(), "in.dat out.dat ");
}

}  // namespace
}  // namespace engine
