// The output-record builder on hand-made OUTREC lists, through the writer's entry that puts a
// record into the output buffer: every item kind, the blank fill, the prefix word of the
// prefixed formats, the decimal items at and past their widths, and the agreement of the
// sizing step with the bytes built.
#include "engine/output/outrec_builder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/output/output_writer.h"
#include "engine/state/work_area.h"

namespace engine {
namespace {

OutrecItem Position(uint16_t start, uint16_t length) {
  return {OutrecKind::kPosition, start, length, {}};
}
OutrecItem Rest(uint16_t start) { return {OutrecKind::kRest, start, 0, {}}; }
OutrecItem Field(uint16_t n) { return {OutrecKind::kField, n, 0, {}}; }
OutrecItem Special(OutrecKind kind) { return {kind, 0, 0, {}}; }
OutrecItem Literal(std::string_view text) {
  OutrecItem item{OutrecKind::kLiteral, 0, static_cast<uint16_t>(text.size()), {}};
  for (size_t i = 0; i < text.size(); ++i) item.text[i] = static_cast<uint8_t>(text[i]);
  return item;
}
OutrecItem Crlf() { return Literal("\r\n"); }

SortSettings WithList(std::initializer_list<OutrecItem> items) {
  SortSettings s;
  s.Reset();
  s.SetGiven(Command::kOutr);
  for (const OutrecItem& item : items) s.outrec[s.outrec_count++] = item;
  return s;
}

// Sets the delimiter blank and FILETYPE(GP,(10),(26)).
void ActiveListFormat(SortSettings& s) {
  s.delimiter = 32;
  s.file_type = FileType::kGp;
  s.terminator[0] = '\n';
  s.terminator_count = 1;
  s.eof_bytes[0] = kEndOfFileMark;
  s.eof_count = 1;
}

struct Built {
  std::string bytes;
  uint32_t sized;  // what the sizing step said
};

// The record as the writer puts it into its output buffer: sized, then built in place, with
// the buffer's room just as large and bytes behind it that show any overrun.
Built Build(const SortSettings& s, std::string_view record, uint32_t rrn = 0, uint32_t rba = 0,
            uint32_t dup_count = 0, uint16_t prefix = 0) {
  const auto* r = reinterpret_cast<const uint8_t*>(record.data());
  const auto length = static_cast<uint16_t>(record.size());
  Built b;
  OutputLayout layout;
  b.sized = ComputeOutputLength(s, prefix, r, length, &layout);
  std::string buffer(b.sized + 8, '\x7f');
  WorkArea ctx;
  ctx.Reset(nullptr, nullptr);
  ctx.settings = s;
  ctx.output.buffer = reinterpret_cast<uint8_t*>(buffer.data());
  ctx.output.buffer_size = b.sized;
  ctx.output.record_prefix = prefix;
  EXPECT_TRUE(PutOutputRecord(ctx, r, length, rrn, rba, dup_count)) << ctx.status;
  EXPECT_EQ(ctx.output.fill, b.sized) << "built and sized lengths differ";
  EXPECT_EQ(ctx.frame.records_written, 1u);
  EXPECT_EQ(buffer.substr(b.sized), std::string(8, '\x7f')) << "bytes written past T";
  b.bytes = buffer.substr(0, ctx.output.fill);
  return b;
}

TEST(OutrecBuilder, WithoutAListTheStoredRecordIsWrittenUnchanged) {
  SortSettings s;
  s.Reset();
  const std::string record = "b,2\r\n";
  EXPECT_EQ(Build(s, record).bytes, record);
  // An OUTR flag without items is no list either.
  s.SetGiven(Command::kOutr);
  EXPECT_EQ(Build(s, record).bytes, record);
}

TEST(OutrecBuilder, FieldsLiteralsAndLineEndsOnTheMainRoad) {
  SortSettings active = WithList({Field(1), Literal(",A"), Crlf()});
  ActiveListFormat(active);
  const SortSettings groups = WithList({Field(1), Literal(",G,"), Field(2), Crlf()});
  SortSettings blank_fields = WithList({Field(1), Literal("|"), Field(2), Literal("|"), Field(3)});
  blank_fields.delimiter = 32;
  const struct {
    const SortSettings* settings;
    std::string_view record;
    std::string_view expected;
  } cases[] = {
      {&active, "comp.lang.c 0001 0002 y\r\n", "comp.lang.c,A\r\n"},
      {&active, "alt.test 0001 0002 y\n", "alt.test,A\r\n"},
      {&active, "\n", ",A\r\n"},
      {&active, "\"a b\" 1\n", "a b,A\r\n"},  // a quoted field loses its quotes
      {&groups, "alt.test,12\r\n", "alt.test,G,12\r\n"},
      {&groups, "alt.test\r\n", "alt.test,G,\r\n"},  // a missing field contributes nothing
      {&groups, "\"a,b\",c\r\n", "a,b,G,c\r\n"},
      {&groups, "\"a,b\r\n", "a,b,G,\r\n"},  // an unclosed quote runs to the data end
      {&blank_fields, "x  y\r\n", "x||y"},   // two delimiters make an empty field
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Build(*c.settings, c.record).bytes, c.expected) << c.record;
  }
}

TEST(OutrecBuilder, PositionAndRestOfRecordCopies) {
  SortSettings drop2 = WithList({Rest(1)});
  drop2.rest_drop_count = 2;
  SortSettings two_rests = WithList({Rest(3), Literal("/"), Rest(1)});
  two_rests.rest_drop_count = 2;  // the value set last serves every rest item
  const struct {
    SortSettings settings;
    std::string_view record;
    std::string_view expected;
  } cases[] = {
      {WithList({Position(2, 3)}), "abcdef\r\n", "bcd"},
      {WithList({Position(3, 8)}), "abcd\r\n", "cd\r\n    "},  // filled with blanks
      {WithList({Position(9, 3)}), "abcd\r\n", "   "},         // wholly past the end
      {WithList({Position(0, 2)}), "abcd\r\n", "ab"},          // position 0 is position 1
      {WithList({Rest(1)}), "abcd\r\n", "abcd\r\n"},
      {drop2, "abcd\r\n", "abcd"},
      {drop2, "a", ""},                                      // shorter than the dropped bytes
      {WithList({Rest(9), Literal("!")}), "abcd\r\n", "!"},  // starts past the end
      {two_rests, "abcd\r\n", "cd/abcd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Build(c.settings, c.record).bytes, c.expected) << c.record;
  }
}

TEST(OutrecBuilder, LengthWordsAddressesAndDecimalItems) {
  const std::string ten = "0123456789";
  const std::string hundred(100, 'd');
  const struct {
    SortSettings settings;
    std::string record;
    uint32_t rrn, rba, dup_count;
    std::string expected;
  } cases[] = {
      {WithList({Special(OutrecKind::kRecl), Position(1, 10)}), ten, 0, 0, 0,
       std::string("\x0a\x00", 2) + ten},
      {WithList({Special(OutrecKind::kHlR), Position(1, 10)}), ten, 0, 0, 0,
       std::string("\x00\x0a", 2) + ten},
      {WithList({Special(OutrecKind::kBtR), Literal("x"), Position(1, 100), Crlf()}), hundred, 0, 0,
       0, "00100x" + hundred + "\r\n"},
      {WithList({Special(OutrecKind::kBtR)}), "", 0, 0, 0, "00000"},  // T below 8 gives zeros
      {WithList({Special(OutrecKind::kRrn), Special(OutrecKind::kRba)}), "", 0x01020304, 0xA0B0C0D0,
       0, "\x04\x03\x02\x01\xD0\xC0\xB0\xA0"},
      {WithList({Special(OutrecKind::kArrn)}), "", 42, 0, 0, "000042"},
      {WithList({Special(OutrecKind::kArrn)}), "", 1234567, 0, 0, "234567"},  // low digits
      {WithList({Special(OutrecKind::kArrn)}), "", 0xFFFFFFFF, 0, 0, "967295"},
      {WithList({Special(OutrecKind::kDupc)}), "", 0, 0, 3, "0000003"},
      {WithList({Special(OutrecKind::kDupc)}), "", 0, 0, 0, "0000000"},
      {WithList({Special(OutrecKind::kDupc)}), "", 0, 0, 12345678, "2345678"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Build(c.settings, c.record, c.rrn, c.rba, c.dup_count).bytes, c.expected)
        << c.expected.size();
  }
}

TEST(OutrecBuilder, PrefixedFormatsGetALengthWordAndCountPositionsAfterIt) {
  // MS: a 2-byte word in front of the stored data; positions start behind it.
  SortSettings ms = WithList({Position(2, 3)});
  ms.file_type = FileType::kMs;
  const uint16_t prefix = OutputPrefixSize(ms, false);
  ASSERT_EQ(prefix, 2);
  EXPECT_EQ(Build(ms, std::string("\x05\x00", 2) + "abcde", 0, 0, 0, prefix).bytes,
            std::string("\x03\x00", 2) + "bcd");
  // MI2 with its implicit rest item: the word, then the data after the record's first word.
  SortSettings mi2 = WithList({Rest(1)});
  mi2.file_type = FileType::kMi2;
  EXPECT_EQ(Build(mi2, "\x01\x02wxyz", 0, 0, 0, OutputPrefixSize(mi2, false)).bytes,
            std::string("\x04\x00", 2) + "wxyz");
  // RIP has the word only when its header marks variable records.
  SortSettings rip = WithList({Position(1, 1)});
  rip.file_type = FileType::kRip;
  EXPECT_EQ(OutputPrefixSize(rip, true), 2);
  EXPECT_EQ(OutputPrefixSize(rip, false), 0);
  // RUS, CVS and RV: no word; position 1 is the first stored byte, length prefix included.
  for (FileType type : {FileType::kRus, FileType::kCvs, FileType::kRv}) {
    SortSettings other = WithList({Position(1, 3)});
    other.file_type = type;
    const uint16_t none = OutputPrefixSize(other, true);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(Build(other, std::string("\x07\x00", 2) + "abcde", 0, 0, 0, none).bytes,
              std::string("\x07\x00", 2) + "a");
  }
}

TEST(OutrecBuilder, FixedOutputLengthForTheOutfHeader) {
  uint16_t total = 0;
  ASSERT_TRUE(FixedOutputLength(
      WithList({Position(1, 10), Literal("ab"), Special(OutrecKind::kRrn),
                Special(OutrecKind::kArrn), Special(OutrecKind::kDupc), Field(2), Crlf()}),
      0, &total));
  EXPECT_EQ(total, 10 + 2 + 4 + 6 + 7 + 0 + 2);
  ASSERT_TRUE(FixedOutputLength(WithList({Position(1, 10)}), 2, &total));
  EXPECT_EQ(total, 12) << "the prefix word counts";
  EXPECT_FALSE(FixedOutputLength(WithList({Position(1, 4), Rest(5)}), 0, &total))
      << "a rest-of-record item has no fixed length";
}

TEST(OutrecBuilder, ThirtyItemsFillTheirPlaces) {
  SortSettings s = WithList({});
  std::string expected;
  for (int i = 0; i < kMaxOutrecItems; ++i) {
    const char c = static_cast<char>('A' + i % 26);
    s.outrec[s.outrec_count++] = i % 2 == 0 ? Literal(std::string(1, c)) : Position(1, 1);
    expected += i % 2 == 0 ? c : 'r';
  }
  EXPECT_EQ(Build(s, "rest").bytes, expected);
}

}  // namespace
}  // namespace engine
