// Selection over a memory load: INCL keeps and OMIT drops the records the list holds for,
// connectors work left to right, CO and the type comparisons (fixed-width types on the
// field's width), and the compaction that keeps input order with each row's RRN and RBA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/command/test_parser.h"
#include "engine/memory/test_records.h"
#include "engine/memory/work_memory.h"
#include "engine/select/select.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

using namespace std::string_literals;

constexpr uint16_t kSegment = 0x1000;  // the test block's first paragraph

// A memory load of the given records, laid out one after the other in a block of its own,
// with the table columns the reading phase would fill (RRN from 1, RBA the byte offset).
class Load {
 public:
  // Parses the command text; false (with a test failure) when it is refused.
  bool Parse(const std::string& text) {
    const SortStatus status = parser_.Parse(text);
    EXPECT_EQ(status, Status::kOk) << text;
    return status == Status::kOk;
  }
  SortSettings& settings() { return parser_.ctx().settings; }
  WorkArea& ctx() { return parser_.ctx(); }

  void Fill(const std::vector<std::string>& records) {
    storage_.clear();
    refs_.clear();
    lengths_.clear();
    rrns_.clear();
    rbas_.clear();
    for (const std::string& r : records) {
      refs_.push_back(RecordRef{static_cast<uint16_t>(storage_.size()), kSegment});
      lengths_.push_back(static_cast<uint16_t>(r.size()));
      rrns_.push_back(static_cast<uint32_t>(rrns_.size() + 1));
      rbas_.push_back(static_cast<uint32_t>(storage_.size()));
      storage_.insert(storage_.end(), r.begin(), r.end());
    }
    storage_.push_back(0);  // never empty, so the block has an address
    selected_.assign(records.size(), 0xEE);
    WorkMemory& mem = ctx().memory;
    mem.block.segment = kSegment;
    mem.block.data = storage_.data();
    RecordTable& table = mem.table;
    table.ref = refs_.data();
    table.length = lengths_.data();
    table.rrn = rrns_.data();
    table.rba = rbas_.data();
    table.selected = selected_.data();
    table.count = static_cast<uint32_t>(records.size());
    table.capacity = table.count;
  }

  // The records of the table, in table order.
  std::vector<std::string> Kept() {
    std::vector<std::string> out;
    const RecordTable& table = ctx().memory.table;
    for (uint32_t k = 0; k < table.count; ++k) {
      const auto* p = reinterpret_cast<const char*>(ReachRecord(ctx(), table.ref[k], 0));
      out.emplace_back(p, table.length[k]);
    }
    return out;
  }

  // Parses, fills, selects, and gives the records that stay.
  std::vector<std::string> Select(const std::string& text,
                                  const std::vector<std::string>& records) {
    if (!Parse(text)) return {"<refused>"};
    Fill(records);
    SelectRecords(ctx());
    return Kept();
  }

  TestParser& parser() { return parser_; }

 private:
  TestParser parser_;
  std::vector<uint8_t> storage_;
  std::vector<RecordRef> refs_;
  std::vector<uint16_t> lengths_;
  std::vector<uint32_t> rrns_;
  std::vector<uint32_t> rbas_;
  std::vector<uint8_t> selected_;
};

using Records = std::vector<std::string>;

TEST(Select, IncludeTheSecondFieldG) {
  Load load;
  EXPECT_EQ(load.Select("APOS INC(#2,C,EQ,'G')",
                        {"a,G\r\n", "b,g\r\n", "c,GG\r\n", "d,\r\n", "e\r\n", "f,G,x\r\n"}),
            (Records{"a,G\r\n", "f,G,x\r\n"}));
}

TEST(Select, TheDriversOmitClauseOnBlankDelimitedLines) {
  Load load;
  EXPECT_EQ(load.Select("DEL(32) FILETYPE(GP,(10),(26)) APOS "
                        "OM(#1,C,CO ' ' OR #1,C,CO,'&H0D' OR #1,C,CO,'&H0A' )",
                        {"comp.lang.c 0000012 0000001 y\n", "alt.crlf\r\n", "\"a b\" 1 2 y\n",
                         "misc.test\n", "\n", "rec.x 1 2 y\r\n"}),
            (Records{"comp.lang.c 0000012 0000001 y\n", "misc.test\n", "\n", "rec.x 1 2 y\r\n"}));
}

TEST(Select, ConnectorsAreEvaluatedLeftToRight) {
  // Field 1 is "a": A holds, B and C do not.
  const Records one = {"a,b\r\n"};
  const struct {
    const char* clause;
    bool stays;
  } cases[] = {
      {"INCL(#1,C,EQ,a OR #1,C,EQ,b AND #1,C,EQ,c)", false},   // (A OR B) AND C
      {"INCL(#1,C,EQ,a OR (#1,C,EQ,b AND #1,C,EQ,c))", true},  // A OR (B AND C)
      {"INCL(#1,C,EQ,b AND #1,C,EQ,c OR #1,C,EQ,a)", true},    // (B AND C) OR A
      {"INCL(#1,C,EQ,a AND #2,C,EQ,b)", true},
      {"INCL(#1,C,EQ,a AND #2,C,EQ,a)", false},
      {"OMIT(#1,C,EQ,a OR #1,C,EQ,b AND #1,C,EQ,c)", true},
      {"OMIT(#1,C,EQ,a)", false},
  };
  Load load;
  for (const auto& c : cases) {
    EXPECT_EQ(load.Select(c.clause, one).size(), c.stays ? 1u : 0u) << c.clause;
  }
}

TEST(Select, OperatorsOnTextFieldsOfDifferentLengths) {
  // GT and LT with CHA: AB is less than ABC, B is greater; EQ needs the exact length.
  const struct {
    const char* op;
    Records kept;
  } cases[] = {
      {"EQ", {"ABC\r\n"}},           {"NE", {"AB\r\n", "B\r\n", "ABCD\r\n", "\r\n"}},
      {"GT", {"B\r\n", "ABCD\r\n"}}, {"GE", {"ABC\r\n", "B\r\n", "ABCD\r\n"}},
      {"LT", {"AB\r\n", "\r\n"}},    {"LE", {"AB\r\n", "ABC\r\n", "\r\n"}},
  };
  Load load;
  for (const auto& c : cases) {
    EXPECT_EQ(load.Select("INCL(#1,C," + std::string(c.op) + ",ABC)",
                          {"AB\r\n", "ABC\r\n", "B\r\n", "ABCD\r\n", "\r\n"}),
              c.kept)
        << c.op;
  }
}

TEST(Select, ContainsForTextWithAndWithoutCase) {
  const Records records = {"xABCx\r\n", "xabcx\r\n", "AB\r\n", "ABC\r\n", "\r\n"};
  Load load;
  EXPECT_EQ(load.Select("INCL(#1,C,CO,ABC)", records), (Records{"xABCx\r\n", "ABC\r\n"}));
  EXPECT_EQ(load.Select("INCL(#1,ALP,CO,aBc)", records),
            (Records{"xABCx\r\n", "xabcx\r\n", "ABC\r\n"}));
  EXPECT_EQ(load.Select("INCL(#1,C,CO,\"\")", records), records) << "empty operand: always in";
  // CO looks at the field only: the terminator is no part of a delimited field.
  EXPECT_EQ(load.Select("INCL(#1,C,CO,&H0D0A)", records), Records{});
  EXPECT_EQ(load.Select("INCL(1,10,C,CO,&H0D0A)", records), records);
  // A record with fewer fields: the field is empty and contains no byte, so OMIT keeps it.
  EXPECT_EQ(load.Select("OMIT(#3,C,CO,x)", {"a,b\r\n", "a,b,x\r\n"}), Records{"a,b\r\n"});
}

TEST(Select, FixedWidthTypesCompareOnTheFieldsWidth) {
  // Four-byte INT fields in the first four bytes, low byte first.
  auto int4 = [](int32_t v) {
    std::string r(4, '\0');
    std::memcpy(r.data(), &v, 4);
    return r + "\r\n";
  };
  const Records records = {int4(5), int4(0x01000005), int4(-1), int4(100), int4(-70000)};
  Load load;
  // An operand of one character is still compared on four bytes.
  EXPECT_EQ(load.Select("INCL(1,4,INT,EQ,5)", records), Records{int4(5)});
  EXPECT_EQ(load.Select("INCL(1,4,INT,GT,5)", records), (Records{int4(0x01000005), int4(100)}));
  EXPECT_EQ(load.Select("INCL(1,4,INT,LT,\"-1\")", records), Records{int4(-70000)});
  EXPECT_EQ(load.Select("INCL(1,4,WOR,GT,100)", records),
            (Records{int4(0x01000005), int4(-1), int4(-70000)}));
  // A two-byte field compares the value's two low bytes.
  EXPECT_EQ(load.Select("INCL(1,2,INT,EQ,5)", records), (Records{int4(5), int4(0x01000005)}));
  // An eight-byte field: the operand's value extends with its sign.
  const std::string minus_one(8, '\xFF');
  EXPECT_EQ(load.Select("INCL(1,8,INT,EQ,\"-1\")", {minus_one + "\r\n", int4(-1)}),
            Records{minus_one + "\r\n"});
  // Hexadecimal operands of the binary types; BDA dates in their day, month, year bytes.
  EXPECT_EQ(load.Select("INCL(1,2,PAC,EQ,&H012C)", {"\x01\x2C\r\n"s, "\x01\x3C\r\n"s}),
            Records{"\x01\x2C\r\n"s});
  EXPECT_EQ(
      load.Select("INCL(1,4,BDA,GE,01061999)",
                  {"\x1F\x05\xCF\x07\r\n"s, "\x01\x06\xCF\x07\r\n"s, "\x01\x01\xD0\x07\r\n"s}),
      (Records{"\x01\x06\xCF\x07\r\n"s, "\x01\x01\xD0\x07\r\n"s}));
  // A missing field has no width: it is smaller than any operand.
  EXPECT_EQ(load.Select("INCL(#3,INT,LT,0)", {"a,b\r\n"}), Records{"a,b\r\n"});
  EXPECT_EQ(load.Select("INCL(#3,INT,EQ,0)", {"a,b\r\n"}), Records{});
}

TEST(Select, OtherTypesThroughTheirOwnRules) {
  Load load;
  EXPECT_EQ(load.Select("INCL(#1,NUM,EQ,7)", {"07\r\n", "+7.0\r\n", "7.5\r\n", "-7\r\n"}),
            (Records{"07\r\n", "+7.0\r\n"}));
  EXPECT_EQ(load.Select("INCL(#1,ALP,EQ,apple)", {"APPLE\r\n", "apples\r\n", "Apple\r\n"}),
            (Records{"APPLE\r\n", "Apple\r\n"}));
  EXPECT_EQ(load.Select("INCL(1,2,C,EQ,&EAB)", {"\xC1\xC2\r\n"s, "AB\r\n"}),
            Records{"\xC1\xC2\r\n"s});
  // Z: from the position up to the first zero byte.
  EXPECT_EQ(load.Select("INCL(2,Z,C,EQ,bc)", {"abc\0de\r\n"s, "abcd\0\r\n"s}),
            Records{"abc\0de\r\n"s});
}

TEST(Select, AllOrNothingAndAnEmptyLoad) {
  const Records records = {"a\r\n", "b\r\n", "c\r\n"};
  Load load;
  EXPECT_EQ(load.Select("INCL(#1,C,EQ,z)", records), Records{});
  EXPECT_EQ(load.ctx().memory.table.count, 0u) << "an empty table goes on to the sort";
  EXPECT_EQ(load.Select("OMIT(#1,C,EQ,z)", records), records);
  EXPECT_EQ(load.Select("INCL(#1,C,EQ,z)", {}), Records{});
}

TEST(Select, RowsMoveTogetherInInputOrder) {
  Load load;
  ASSERT_TRUE(load.Parse("INCL(#1,C,NE,x)"));
  load.Fill({"x\r\n", "a\r\n", "x\r\n", "x\r\n", "bb\r\n", "c\r\n", "x\r\n"});
  SelectRecords(load.ctx());
  const RecordTable& table = load.ctx().memory.table;
  ASSERT_EQ(table.count, 3u);
  EXPECT_EQ(load.Kept(), (Records{"a\r\n", "bb\r\n", "c\r\n"}));
  const uint32_t rrns[] = {2, 5, 6};
  const uint32_t rbas[] = {3, 12, 16};
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(table.rrn[k], rrns[k]) << k;
    EXPECT_EQ(table.rba[k], rbas[k]) << k;
    EXPECT_EQ(table.selected[k], 1) << k;
  }
}

TEST(Select, LusFieldsAreComparedWithoutEscapeBytes) {
  Load load;
  ASSERT_TRUE(load.Parse("INCL(1,3,C,EQ,\"A,B\")"));
  load.settings().file_type = FileType::kLus;
  load.settings().lus_format = 1;
  load.Fill({"A\xFC,BC\r\n"s, "A,BC\r\n"s, "A\xFC,XC\r\n"s});
  SelectRecords(load.ctx());
  EXPECT_EQ(load.Kept(), (Records{"A\xFC,BC\r\n"s, "A,BC\r\n"s}));
}

TEST(Select, ShowsItsPhase) {
  Load load;
  ASSERT_TRUE(load.Parse("VERB INCL(#1,C,EQ,a)"));
  load.Fill({"a\r\n"});
  load.ctx().frame.records_read = 1;
  SelectRecords(load.ctx());
  EXPECT_NE(load.parser().console().output.find("SELECTING. 1"), std::string::npos)
      << load.parser().console().output;
}

// What a selection of a load left, and the calls of the machine it made.
struct Selected {
  std::vector<std::string> kept;
  std::vector<uint32_t> rrn, rba;
  std::vector<uint8_t> selected;
  std::string calls;
};

// Selects a load of records stored by turns in the block and in pages of expanded memory, the
// table in shuffled order (so that the pages are mapped again and again), on a machine with the
// given threads and fault plan.
Selected SelectStored(const std::string& text, const std::vector<std::string>& records,
                      unsigned threads, const char* faults) {
  testing_support::TempDir dir;
  Selected out;
  {
    platform::MachineConfig config;
    config.threads = threads;
    config.faults = faults;
    config.faults_log = (dir.path() / "calls.log").string();
    platform::Machine machine(config, std::make_unique<platform::MemoryConsole>());
    WorkArea ctx;
    const SortRequest request{"in", "out", text, nullptr, nullptr};
    ctx.Reset(&machine, &request);
    EXPECT_TRUE(ParseCommandText(ctx)) << text;
    WorkMemory& mem = ctx.memory;
    std::vector<uint8_t> block;
    const std::vector<RecordRef> refs = StoreByTurns(mem, machine, block, records);
    EXPECT_EQ(refs.size(), records.size());
    std::vector<uint32_t> order(records.size());
    for (uint32_t r = 0; r < order.size(); ++r) order[r] = r;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    std::vector<RecordRef> ref;
    std::vector<uint16_t> length;
    for (uint32_t r : order) {
      ref.push_back(refs[r]);
      length.push_back(static_cast<uint16_t>(records[r].size()));
      out.rrn.push_back(r + 1);
      out.rba.push_back(r * 5);
    }
    out.selected.assign(records.size(), 0xEE);
    RecordTable& t = mem.table;
    t.ref = ref.data();
    t.length = length.data();
    t.rrn = out.rrn.data();
    t.rba = out.rba.data();
    t.selected = out.selected.data();
    t.count = t.capacity = static_cast<uint32_t>(records.size());
    SelectRecords(ctx);
    out.rrn.resize(t.count);
    out.rba.resize(t.count);
    for (uint32_t k = 0; k < t.count; ++k) {
      out.kept.push_back(records[out.rrn[k] - 1]);
      EXPECT_EQ(t.length[k], out.kept.back().size());
    }
    EXPECT_EQ(machine.ems().Deallocate(mem.ems_handle), 0);
  }
  out.calls = dir.Read("calls.log");
  return out;
}

// A load large enough to be evaluated in parts on several threads keeps the records, the
// order, the rows' columns and the selection flags that one thread gives, and makes the same
// calls of the memory manager, also where a mapping of a page is refused.
TEST(Select, ALoadIsSelectedAlikeOnAnyNumberOfThreads) {
  std::mt19937 rng(17);
  std::vector<std::string> lists, actives;
  for (int i = 0; i < 5000; ++i) {
    std::string name = "grp." + std::to_string(rng() % 100000);
    if (rng() % 9 == 0) name.insert(name.begin() + 1 + rng() % 3, "  \r"[rng() % 3]);
    lists.push_back(name + (rng() % 4 ? ",A" : ",G,12") + "\r\n");
    actives.push_back(name + " 12 1 y\n");
  }
  const struct {
    const char* text;
    const std::vector<std::string>& records;
  } cases[] = {
      {"APOS INC(#2,C,EQ,'G')", lists},
      {"APOS OMIT(#2,C,EQ,'G' OR #1,C,CO,'1')", lists},
      {"DEL(32) FILETYPE(GP,(10),(26)) APOS "
       "OM(#1,C,CO ' ' OR #1,C,CO,'&H0D' OR #1,C,CO,'&H0A' )",
       actives},
  };
  for (const auto& c : cases) {
    for (const char* faults : {"", "emsmap:5:128", "emsmap:2+:128"}) {
      const Selected one = SelectStored(c.text, c.records, 1, faults);
      EXPECT_NE(one.calls.find("emsmap"), std::string::npos);
      EXPECT_GT(one.kept.size(), 100u);
      EXPECT_LT(one.kept.size(), c.records.size() - 100);
      for (unsigned threads : {2u, 4u}) {
        SCOPED_TRACE(testing::Message() << c.text << ", " << faults << ", " << threads);
        const Selected many = SelectStored(c.text, c.records, threads, faults);
        EXPECT_EQ(many.kept, one.kept);
        EXPECT_EQ(many.rrn, one.rrn);
        EXPECT_EQ(many.rba, one.rba);
        EXPECT_EQ(many.selected, one.selected);
        EXPECT_EQ(many.calls, one.calls);
      }
    }
  }
}

}  // namespace
}  // namespace engine
