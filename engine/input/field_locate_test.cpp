// Field location on small records: delimited fields with the double-quote rule and the
// terminator cut, positions with lengths cut at the record end, Z fields, the position offsets
// of the prefixed formats, TAB and PCB columns, LUS positions and their work copy, and records
// of the record-level entry. No reference ever reaches outside its record.
#include "engine/input/field_locate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace std::string_literals;

struct Case {
  std::string record;
  uint16_t first;
  uint16_t second;
  std::string expected;
};

// Locates each reference in a record held in a heap block of exactly its size.
void Expect(const SortSettings& s, const std::vector<Case>& cases, const char* what) {
  for (const Case& c : cases) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.record.size()]);
    std::copy(c.record.begin(), c.record.end(), bytes.get());
    const FieldView f =
        LocateField(s, bytes.get(), static_cast<uint16_t>(c.record.size()), c.first, c.second);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data), f.length), c.expected)
        << what << ": (" << c.first << "," << c.second << ") in [" << c.record << "]";
  }
}

SortSettings Settings(FileType type, uint8_t delimiter = 44) {
  SortSettings s;
  s.Reset();
  s.file_type = type;
  s.delimiter = delimiter;
  return s;
}

TEST(LocateField, NumberedFieldsOfActiveListLines) {
  SortSettings s = Settings(FileType::kGp, ' ');
  s.terminator = {'\n'};
  s.terminator_count = 1;
  Expect(s,
         {
             {"alt.test 100 50 y\n", 1, 0, "alt.test"},
             {"alt.test 100 50 y\n", 2, 0, "100"},
             {"alt.test 100 50 y\n", 4, 0, "y"},
             {"alt.test 100 50 y\n", 5, 0, ""},
             {"alt.test 100 50 y\r\n", 4, 0, "y\r"},  // the CR lies inside the data
             {"alt.only\r\n", 1, 0, "alt.only\r"},
             {"\n", 1, 0, ""},
             {"alt.two  100\n", 2, 0, ""},
             {"alt.two  100\n", 3, 0, "100"},
             {" lead\n", 1, 0, ""},
             {"a b \n", 3, 0, ""},  // a record that ends after a delimiter
             {"a b\n", 0, 0, ""},
         },
         "gp blank");
}

TEST(LocateField, NumberedFieldsWithQuotes) {
  const SortSettings s = Settings(FileType::kTxt, ',');
  Expect(s,
         {
             {"ab,cd\r\n", 1, 0, "ab"},
             {"ab,cd\r\n", 2, 0, "cd"},
             {"\"a,b\",c\r\n", 1, 0, "a,b"},
             {"\"a,b\",c\r\n", 2, 0, "c"},
             {"\"a,b\"x,c\r\n", 2, 0, "c"},  // the field after the next comma past the quote
             {"\"ab,c\r\n", 1, 0, "ab,c"},   // a quote never closed runs to the data end
             {"\"ab,c\r\n", 2, 0, ""},
             {"x,\"y,z\",w\r\n", 2, 0, "y,z"},
             {"x,\"y,z\",w\r\n", 3, 0, "w"},
             {"a\"b,c\r\n", 1, 0, "a\"b"},  // a quote inside an unquoted field is data...
             {"a\"b,c\r\n", 2, 0, ""},      // ...but passing over it opens a quoted stretch
             {"\r\n", 1, 0, ""},
             {"a", 1, 0, ""},  // shorter than its terminator
         },
         "txt comma");
}

TEST(LocateField, PositionsAndLengths) {
  Expect(Settings(FileType::kTxt),
         {
             {"0123456789\r\n", 1, 3, "012"},
             {"0123456789\r\n", 11, 5, "\r\n"},  // cut at the record end, CR LF included
             {"0123456789\r\n", 13, 1, ""},
             {"0123456789\r\n", 0, 3, ""},  // position 0 denotes nothing
             {"0123456789\r\n", 8, kLengthE, "789\r\n"},
         },
         "txt positions");
  // The terminator cut applies to fixed records too: their last two bytes lie outside every
  // numbered field, but positions reach them.
  Expect(Settings(FileType::kFix), {{"abc,def", 2, 0, "d"}, {"abc,def", 5, 3, "def"}}, "fix");
}

TEST(LocateField, ZFieldsStopAtNulAndBeforeTheLastTwoBytes) {
  Expect(Settings(FileType::kTxt),
         {
             {"ab\000cd\r\n"s, 1, kLengthZ, "ab"},
             {"ab\000cd\r\n"s, 4, kLengthZ, "cd"},
             {"abcd\r\n", 2, kLengthZ, "bcd"},
             {"ab\r\n", 3, kLengthZ, ""},
             {"a", 1, kLengthZ, ""},
         },
         "z");
}

TEST(LocateField, PositionOffsetsOfThePrefixedFormats) {
  SortSettings ms = Settings(FileType::kMs);
  Expect(ms, {{"\003\000abc"s, 1, 2, "ab"}, {"\003\000abc"s, 3, 9, "c"}}, "ms");
  Expect(Settings(FileType::kMi2), {{"\001\000abcd"s, 2, 2, "bc"}}, "mi2");
  Expect(Settings(FileType::kRus), {{"\007\000\000\000abc"s, 1, 3, "abc"}}, "rus");
  SortSettings rv = Settings(FileType::kRv);
  rv.prefix_width = 1;
  Expect(rv, {{"\002ab!", 1, 2, "ab"}}, "rv w1");
  SortSettings cvs = Settings(FileType::kCvs);
  cvs.prefix_width = 4;
  Expect(cvs, {{"\000\000\000\003abc."s, 2, 2, "bc"}}, "cvs w4");
  SortSettings rip = Settings(FileType::kRip);
  rip.prefix_width = 2;
  Expect(rip, {{"\002\000xy"s, 1, kLengthZ, ""}, {"\004\000wxyz"s, 1, kLengthZ, "wx"}}, "rip S");
}

TEST(LocateField, TabAndPcbColumns) {
  // TAB: a at column 1, the tab covers 2 to 8, b is column 9, c 10, the next tab 11 to 16.
  Expect(Settings(FileType::kTab),
         {
             {"a\tbc\tz\r\n", 9, 2, "bc"},
             {"a\tbc\tz\r\n", 2, 1, "\t"},
             {"a\tbc\tz\r\n", 8, 2, "\tb"},
             {"a\tbc\tz\r\n", 17, 1, "z"},
             {"a\tbc\r\n", 9, 50, "bc\r\n"},  // cut at the record end
             {"a\tbc\r\n", 30, 2, ""},
             {"a\tb,c\r\n", 2, 0, "c"},  // field numbers as in every format
         },
         "tab");
  // PCB: every tab covers 8 positions wherever it stands.
  Expect(Settings(FileType::kPcb),
         {{"a\tbc\r\n", 10, 2, "bc"}, {"a\tbc\r\n", 9, 1, "\t"}, {"a\tb\tz\r\n", 19, 1, "z"}},
         "pcb");
}

TEST(LocateField, LusPositionsAndTheWorkCopy) {
  SortSettings counted = Settings(FileType::kLus);
  counted.lus_format = 253;
  Expect(counted, {{"\010abc", 1, 3, "abc"}, {"\005\000ab"s, 1, 2, "ab"}}, "lus counted");

  SortSettings escaped = Settings(FileType::kLus);
  escaped.lus_format = 0;
  // Byte 252 and the byte after it are one position.
  const std::string record = "a\374\376bc\376";
  Expect(escaped, {{record, 2, 2, "\374\376"}, {record, 3, 2, "bc"}, {record, 9, 2, ""}},
         "lus escaped");

  const FieldView f = LocateField(escaped, reinterpret_cast<const uint8_t*>(record.data()),
                                  static_cast<uint16_t>(record.size()), 2, 2);
  uint8_t work[50];
  const uint8_t* end = reinterpret_cast<const uint8_t*>(record.data()) + record.size();
  uint16_t stored = UnescapeLusField(f, end, work, sizeof work);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(work), stored), "\376b");

  // The copy holds at most its capacity, and stops at the record's end.
  const std::string long_field(60, 'x');
  const auto* lp = reinterpret_cast<const uint8_t*>(long_field.data());
  stored = UnescapeLusField({lp, 60}, lp + 60, work, sizeof work);
  EXPECT_EQ(stored, 50);
  const std::string tail = "ab\374";
  const auto* tp = reinterpret_cast<const uint8_t*>(tail.data());
  EXPECT_EQ(UnescapeLusField({tp, 3}, tp + 3, work, sizeof work), 2);
}

TEST(LocateField, RecordLevelRecordsCarryTheirLengthInFront) {
  SortSettings s = Settings(FileType::kTxt);
  s.record_level = true;
  Expect(s,
         {
             {"\005\000ab,cd"s, 2, 0, "cd"},  // no terminator is cut off
             {"\005\000ab,cd"s, 1, 2, "ab"},
             {"\005\000ab,cd"s, 1, kLengthZ, "ab,cd"},  // Z may run to the end
             {"\000\000"s, 1, 0, ""},
         },
         "record level");
}

// Whatever the reference and the format, the field lies inside its record.
TEST(LocateField, NeverOutsideTheRecord) {
  const std::string records[] = {"",
                                 "a",
                                 "\r\n",
                                 "\"",
                                 "a,\"b",
                                 "\t\t\t",
                                 "\374",
                                 "ab\374\376c\t,\"d\"\r\n",
                                 std::string(300, '\t')};
  const uint16_t seconds[] = {0, 1, 2, 7, 100, kLengthE, 65534, kLengthZ};
  const FileType types[] = {FileType::kTxt, FileType::kTab, FileType::kPcb, FileType::kLus,
                            FileType::kMs,  FileType::kRus, FileType::kCvs, FileType::kGp};
  for (const FileType type : types) {
    for (const bool record_level : {false, true}) {
      for (const uint8_t lus : {0, 253}) {
        SortSettings s = Settings(type);
        s.record_level = record_level;
        s.lus_format = lus;
        s.prefix_width = 4;
        s.terminator_count = type == FileType::kGp ? 16 : 2;
        for (const std::string& r : records) {
          std::unique_ptr<uint8_t[]> bytes(new uint8_t[r.size()]);
          std::copy(r.begin(), r.end(), bytes.get());
          const uint8_t* end = bytes.get() + r.size();
          for (uint32_t first = 0; first < r.size() + 12; ++first) {
            for (const uint16_t second : seconds) {
              const FieldView f = LocateField(s, bytes.get(), static_cast<uint16_t>(r.size()),
                                              static_cast<uint16_t>(first), second);
              ASSERT_GE(f.data, bytes.get());
              ASSERT_LE(f.data + f.length, end)
                  << static_cast<int>(type) << " (" << first << "," << second << ")";
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace engine
