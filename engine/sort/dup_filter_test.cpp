// The duplicate filter on records offered in output order: the four modes and what each
// writes per group, the precedence when several are given, the case rule, the key kinds, the
// minimum group size, the hold size, the held record surviving the reuse of the storage, the
// summary-field hook, and, over random sorted lists, agreement with uniq.
#include "engine/sort/dup_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/command/test_parser.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using Records = std::vector<std::string>;

// Collects what the filter writes: the bytes, RRN, RBA and duplicate count of each record.
class CollectingSink : public OutputSink {
 public:
  bool Put(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn, uint32_t rba,
           uint32_t dup_count) override {
    if (fail_at_ == records.size()) return Fail(ctx, Status::kOutputWrite);
    records.emplace_back(reinterpret_cast<const char*>(record), length);
    rrns.push_back(rrn);
    rbas.push_back(rba);
    counts.push_back(dup_count);
    return true;
  }
  void FailAt(size_t n) { fail_at_ = n; }

  Records records;
  std::vector<uint32_t> rrns, rbas, counts;

 private:
  size_t fail_at_ = SIZE_MAX;
};

// A parsed job with the filter's hold buffer carved as the work memory would carve it.
class Filter {
 public:
  explicit Filter(const std::string& text) {
    EXPECT_EQ(parser_.Parse(text), Status::kOk) << text;
    const uint16_t paragraphs = static_cast<uint16_t>(ctx().settings.hold_size / 16u + 1);
    hold_.assign(size_t{paragraphs} * 16, 0);
    ctx().memory.hold_buffer = MemoryArea{0x2000, paragraphs, hold_.data()};
    ctx().dup.sink = &sink;
  }
  WorkArea& ctx() { return parser_.ctx(); }

  // Offers each record (from a buffer that is overwritten afterwards, as the next load
  // overwrites the storage), RRN from 1 and RBA 100 times the RRN; true when all were taken.
  bool Offer(const Records& records) {
    for (const std::string& r : records) {
      std::vector<uint8_t> storage(r.begin(), r.end());
      ++rrn_;
      if (!DupOffer(ctx(), storage.data(), static_cast<uint16_t>(storage.size()), rrn_,
                    rrn_ * 100)) {
        return false;
      }
      std::fill(storage.begin(), storage.end(), '?');
    }
    return true;
  }
  // The whole output: every record offered, then the end step.
  Records Run(const Records& records) {
    EXPECT_TRUE(Offer(records));
    EXPECT_TRUE(DupEnd(ctx()));
    return sink.records;
  }

  CollectingSink sink;

 private:
  TestParser parser_;
  std::vector<uint8_t> hold_;
  uint32_t rrn_ = 0;
};

TEST(DupFilter, WhatEachModeWritesPerGroup) {
  const struct {
    const char* text;
    Records in;
    Records out;
  } cases[] = {
      {"DUPEX(#1)", {"a,1", "b,2", "b,3", "c,4"}, {"a,1", "c,4"}},
      {"DUPE(#1)", {"a,1", "a,2", "a,3"}, {}},
      {"DUPE(#1)", {"a,1"}, {"a,1"}},
      {"DUPE(#1)", {"a,1", "a,2", "b,3"}, {"b,3"}},
      {"DUPI(#1)", {"a,1", "b,2", "b,3", "c,4"}, {"b,2", "b,3"}},
      {"DUPI(#1)", {"b,1", "b,2", "b,3"}, {"b,1", "b,2", "b,3"}},
      {"DUPS(#1)", {"a,1", "b,2", "b,3", "b,4", "c,5"}, {"b,3", "b,4"}},
      {"DUPS(#1)", {"a,1", "a,2", "b,3", "c,4", "c,5"}, {"a,2", "c,5"}},
      {"DUPO(#1)", {"a,1", "b,2", "b,3", "c,4"}, {"a,1", "b,2", "c,4"}},
      {"DUPO(#1) OUTREC(#1,DUPC(2))", {"a,1", "b,2", "b,3", "c,4"}, {"b,2"}},
      {"DUPO(#1) OUTREC(#1,DUPC(2))", {"a,1", "a,2"}, {"a,1"}},
      {"DUPO(#1) OUTREC(#1,DUPC(0))", {"a,1", "a,2", "b,3"}, {"a,1", "b,3"}},
      // Without a SORT only neighbours form a group.
      {"DUPE(#1)", {"a,1", "b,2", "a,3"}, {"a,1", "b,2", "a,3"}},
      {"DUPE(#1)", {}, {}},
  };
  for (const auto& c : cases) {
    Filter filter(c.text);
    EXPECT_EQ(filter.Run(c.in), c.out) << c.text;
  }
}

TEST(DupFilter, HeldRecordsKeepTheirOwnNumbersAndTheCountOfTheirGroup) {
  Filter first("DUPO(#1)");
  first.Run({"a,1", "a,2", "a,3", "b,4", "c,5", "c,6"});
  EXPECT_EQ(first.sink.rrns, (std::vector<uint32_t>{1, 4, 5}));
  EXPECT_EQ(first.sink.rbas, (std::vector<uint32_t>{100, 400, 500}));
  EXPECT_EQ(first.sink.counts, (std::vector<uint32_t>{3, 1, 2}));

  // Keep-groups counts 2 or 3 by the record's place in its group, not the group's size.
  Filter groups("DUPI(#1)");
  groups.Run({"b,1", "b,2", "b,3", "b,4"});
  EXPECT_EQ(groups.sink.counts, (std::vector<uint32_t>{2, 3, 3, 2}));
  EXPECT_EQ(groups.sink.rrns, (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(DupFilter, PrecedenceWhenSeveralModesAreGiven) {
  const Records in = {"a,1", "b,2", "b,3", "c,4"};
  const struct {
    const char* text;
    Records out;
  } cases[] = {
      {"DUPE(#1) DUPI(#1)", {"b,2", "b,3"}},  // DUPI for both the steps and the end
      {"DUPO(#1) DUPE(#1)", {"a,1", "c,4"}},  // DUPE over DUPO
      {"DUPS(#1) DUPI(#1)", {"b,3"}},         // steps DUPS; the end DUPI (the last c is one)
      {"DUPS(#1) DUPE(#1)", {"b,3", "c,4"}},  // steps DUPS; the end DUPE writes the lone c
      {"DUPS(#1)", {"b,3"}},
  };
  for (const auto& c : cases) {
    Filter filter(c.text);
    EXPECT_EQ(filter.Run(in), c.out) << c.text;
  }
  // The end step alone tells DUPS with DUPE from DUPS: a group of two at the end.
  Filter later("DUPS(#1)");
  EXPECT_EQ(later.Run({"a,1", "b,2", "b,3"}), (Records{"b,3"}));
  Filter later_unique("DUPS(#1) DUPE(#1)");
  EXPECT_EQ(later_unique.Run({"a,1", "b,2", "b,3"}), Records{});
}

TEST(DupFilter, KeysAndTheCaseRule) {
  const struct {
    const char* text;
    Records in;
    size_t written;
  } cases[] = {
      {"DUPE", {"ab\r\n", "ab\r\n"}, 0},  // the whole record, byte for byte
      {"DUPE", {"ab\r\n", "ab \r\n"}, 2},
      {"DUPE", {"ab\r\n", "ab\n"}, 2},  // terminators included
      {"DUPE(#1)", {"Smith,1", "SMITH,2"}, 2},
      {"DUPE(A,#1)", {"Smith,1", "SMITH,2"}, 0},  // A: letters without case
      {"DUPE(A,#1)", {"a{,1", "A[,2"}, 2},        // only a-z are folded
      {"DUPE(#3)", {"a,b\r\n", "c,d\r\n"}, 0},    // missing in both: equal
      {"DUPE(#2)", {"a,\r\n", "c\r\n"}, 0},       // empty and missing: both length 0
      {"DUPE(3,E)", {"xxabc\r\n", "yyabc\r\n"}, 0},
      {"DUPE(3,E)", {"xxabc\r\n", "yyabcd\r\n"}, 2},
      {"DUPE(3,E)", {"x\r\n", "y\r\n"}, 0},  // from the position: the line feeds only
      {"DUPE(2,E)", {"x\r\n", "y\n"}, 2},
      {"DUPE(9,E)", {"x\r\n", "yy\r\n"}, 0},  // behind both records: empty
      {"DUPE(1,2)", {"abX\r\n", "abY\r\n"}, 0},
      {"DUPE(1,2 #2)", {"abX,1\r\n", "abY,2\r\n"}, 2},
      // Sort keys play no part: a NUM key does not make 07 and 7 duplicates.
      {"S(#1,NUM,A) DUPE(#1)", {"7,a", "07,b"}, 2},
  };
  for (const auto& c : cases) {
    Filter filter(c.text);
    EXPECT_EQ(filter.Run(c.in).size(), c.written) << c.text;
  }
  // Z: from the position up to the first zero byte.
  Filter z("DUPE(2,Z)");
  EXPECT_EQ(z.Run({std::string("ab\0x\r\n", 6), std::string("xb\0y\r\n", 6)}).size(), 0u);
  Filter z2("DUPE(2,Z)");
  EXPECT_EQ(z2.Run({std::string("ab\0x\r\n", 6), std::string("xc\0x\r\n", 6)}).size(), 2u);
}

TEST(DupFilter, TheHoldSizeBoundsEveryRecordItMustHold) {
  Filter filter("DUPO(B10,#1)");
  ASSERT_TRUE(filter.Offer({std::string(10, 'a')}));
  EXPECT_FALSE(filter.Offer({std::string(11, 'b')}));
  EXPECT_EQ(filter.ctx().status, Status::kHoldTooSmall);
  EXPECT_EQ(filter.sink.records, Records{std::string(10, 'a')})
      << "the group before it was complete and written";

  // A long duplicate that keep-first drops is never held.
  Filter drop("DUPO(B10,1,1)");
  ASSERT_TRUE(drop.Offer({"a", std::string(20, 'a')}));
  EXPECT_TRUE(DupEnd(drop.ctx()));
  EXPECT_EQ(drop.sink.records, Records{"a"});

  Filter first("DUPE(B4)");
  EXPECT_FALSE(first.Offer({"abcde"}));
  EXPECT_EQ(first.ctx().status, Status::kHoldTooSmall);
}

TEST(DupFilter, AWriteFailureIsPassedUp) {
  Filter filter("DUPE(#1)");
  filter.sink.FailAt(0);
  ASSERT_TRUE(filter.Offer({"a,1"}));
  EXPECT_FALSE(filter.Offer({"b,1"}));
  EXPECT_EQ(filter.ctx().status, Status::kOutputWrite);

  Filter end("DUPE(#1)");
  end.sink.FailAt(0);
  ASSERT_TRUE(end.Offer({"a,1"}));
  EXPECT_FALSE(DupEnd(end.ctx()));
}

TEST(DupFilter, TheEndStepWritesTheLastHeldRecordOnce) {
  Filter filter("DUPE(#1)");
  ASSERT_TRUE(filter.Offer({"a,1", "b,2"}));
  EXPECT_EQ(filter.sink.records, Records{"a,1"});
  ASSERT_TRUE(DupEnd(filter.ctx()));
  ASSERT_TRUE(DupEnd(filter.ctx()));
  EXPECT_EQ(filter.sink.records, (Records{"a,1", "b,2"}));
  EXPECT_FALSE(filter.ctx().dup.held);
}

// The summary fields' fold sees each later record of a group with the held first one.
std::vector<std::string>* g_folds = nullptr;
void RecordFold(WorkArea&, const uint8_t* current, uint16_t current_length, uint8_t* held,
                uint16_t held_length) {
  g_folds->push_back(std::string(reinterpret_cast<const char*>(current), current_length) + ">" +
                     std::string(reinterpret_cast<const char*>(held), held_length));
  held[held_length - 1] = current[current_length - 1];  // the fold may change the held bytes
}

TEST(DupFilter, SumFieldsFoldIntoTheHeldRecord) {
  std::vector<std::string> folds;
  g_folds = &folds;
  Filter sum("S(#1,C,A) SUM(3,1,NUM)");
  sum.ctx().dup.fold = RecordFold;
  EXPECT_EQ(sum.Run({"a,1", "a,2", "a,3", "b,4"}), (Records{"a,3", "b,4"}));
  EXPECT_EQ(folds, (std::vector<std::string>{"a,2>a,1", "a,3>a,2"}));

  folds.clear();
  Filter plain("DUPO(#1)");
  plain.ctx().dup.fold = RecordFold;
  EXPECT_EQ(plain.Run({"a,1", "a,2"}), Records{"a,1"});
  EXPECT_TRUE(folds.empty()) << "only SUM folds";
  g_folds = nullptr;
}

// uniq's view of a sorted list of lines: -u unique, -D all duplicates, plain one per group.
Records Uniq(const std::string& option, const Records& lines) {
  testing_support::TempDir dir;
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  dir.Write("in", text);
  Records out;
  const std::string command = "LC_ALL=C uniq " + option + " in";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"<no uniq>"};
  std::string all;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) all.append(buffer.data(), n);
  if (pclose(pipe) != 0) return {"<uniq failed>"};
  size_t from = 0;
  for (size_t nl; (nl = all.find('\n', from)) != std::string::npos; from = nl + 1) {
    out.push_back(all.substr(from, nl - from));
  }
  return out;
}

TEST(DupFilter, AgreesWithUniqOnRandomSortedLists) {
  if (std::system("uniq --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "uniq not available";
  std::mt19937 random(20240601);
  for (int round = 0; round < 20; ++round) {
    Records lines;
    const int n = static_cast<int>(random() % 60);
    for (int i = 0; i < n; ++i)
      lines.push_back(std::string(1, static_cast<char>('a' + random() % 12)));
    std::sort(lines.begin(), lines.end());
    // The whole record is the key: the filter sees each line with its line feed.
    Records records;
    for (const auto& l : lines) records.push_back(l + "\n");
    auto strip = [](Records r) {
      for (auto& s : r) s.pop_back();
      return r;
    };
    Filter unique("DUPE");
    EXPECT_EQ(strip(unique.Run(records)), Uniq("-u", lines)) << "round " << round;
    Filter groups("DUPI");
    EXPECT_EQ(strip(groups.Run(records)), Uniq("-D", lines)) << "round " << round;
    Filter first("DUPO");
    EXPECT_EQ(strip(first.Run(records)), Uniq("", lines)) << "round " << round;
    // Keep-later: every duplicate line but the first of its group.
    Records later_expected;
    const Records all_dups = Uniq("-D", lines);
    for (size_t i = 0; i < all_dups.size(); ++i) {
      if (i > 0 && all_dups[i] == all_dups[i - 1]) later_expected.push_back(all_dups[i]);
    }
    Filter later("DUPS");
    EXPECT_EQ(strip(later.Run(records)), later_expected) << "round " << round;
    // DUPC(2): the first line of every group of at least two, as uniq -d prints them.
    Filter big("OUTREC(1,E,DUPC(2)) DUPO");
    EXPECT_EQ(strip(big.Run(records)), Uniq("-d", lines)) << "round " << round;
  }
}

}  // namespace
}  // namespace engine
