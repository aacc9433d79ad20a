// Record comparison by the key list: key orders, the first differing key deciding, fields
// that are missing or cut at the record's end, PCB tabs and LUS escape bytes inside keys, the
// comparison from the first key on without a tie-break (equal records keep their input order
// in the sort itself).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/sort/compare.h"
#include "engine/state/work_area.h"

namespace engine {
namespace {

using D = DataType;
constexpr KeyOrder kA = KeyOrder::kAscending;
constexpr KeyOrder kD = KeyOrder::kDescending;

struct MergeCase {
  std::string_view a, b;
  int expected;
};

class KeyCompareTest : public ::testing::Test {
 protected:
  KeyCompareTest() { ctx_.Reset(nullptr, nullptr); }

  void Keys(std::initializer_list<KeyField> keys) {
    SortSettings& s = ctx_.settings;
    s.key_count = 0;
    for (const KeyField& k : keys) s.keys[s.key_count++] = k;
    ctx_.sort.prepared = false;
  }

  int Merge(std::string_view a, std::string_view b) {
    if (!ctx_.sort.prepared) PrepareKeyCompare(ctx_);
    const int c = CompareKeysFrom(ctx_, 0, Bytes(a), static_cast<uint16_t>(a.size()), Bytes(b),
                                  static_cast<uint16_t>(b.size()));
    return (c > 0) - (c < 0);
  }

  // Each case both ways round: the mirrored question gets the mirrored answer.
  void ExpectMerges(std::initializer_list<MergeCase> cases) {
    for (const MergeCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "'" << c.a << "' vs '" << c.b << "'");
      EXPECT_EQ(Merge(c.a, c.b), c.expected);
      EXPECT_EQ(Merge(c.b, c.a), -c.expected);
    }
  }

  static const uint8_t* Bytes(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
  }

  WorkArea ctx_;
};

TEST_F(KeyCompareTest, FirstDifferingKeyDecidesWithItsOrder) {
  // Comma-delimited text records: field 2 as NUM descending, then field 1 as CHA ascending.
  Keys({{2, 0, D::kNum, kD}, {1, 0, D::kCha, kA}});
  ExpectMerges({
      {"b,10\r\n", "a,9\r\n", -1},    // 10 before 9: descending
      {"b,10\r\n", "a,10.0\r\n", 1},  // equal numbers: the names decide
      {"a,7\r\n", "a,07\r\n", 0},     // every key equal: no tie-break here
      {"a\r\n", "a,1\r\n", 1},        // a missing field 2 is empty: after 1
  });
}

TEST_F(KeyCompareTest, MissingFieldsAndPositionsCutAtTheRecordEnd) {
  Keys({{3, 0, D::kCha, kA}});
  ExpectMerges({
      {"x,y\r\n", "x,y,a\r\n", -1},  // no field 3: empty, first
      {"x,y\r\n", "p\r\n", 0},
      {"1,2,abc\r\n", "1,2,ab\r\n", 1},
  });
  // Position 2, length 4: cut at the end of the stored record (its CR LF included).
  Keys({{2, 4, D::kCha, kA}});
  ExpectMerges({
      {"xab\r\n", "xabcdef\r\n", -1},  // "ab\r\n" against "abcd"
      {"x\r\n", "y\r\n", 0},           // both "\r\n"
      {"", "x\r\n", -1},               // an empty record has an empty key
  });
}

TEST_F(KeyCompareTest, DescendingKeysOfEveryKindReverseTheRule) {
  Keys({{1, 0, D::kAlp, kD}});
  ExpectMerges({{"apple\r\n", "APPLES\r\n", 1}, {"apple\r\n", "APPLE\r\n", 0}});
  Keys({{1, 2, D::kInt, kD}});
  ExpectMerges({{"\xff\xff\r\n", std::string_view("\x01\x00\r\n", 4), 1}});
}

TEST_F(KeyCompareTest, PcbKeysCompareWithTabsExpanded) {
  ctx_.settings.file_type = FileType::kPcb;
  Keys({{1, 0, D::kCha, kA}});
  ExpectMerges({{"\t,b\r\n", "\x10,a\r\n", 1}, {"a\tb,1\r\n", "a        b,0\r\n", -1}});
}

TEST_F(KeyCompareTest, LusKeysCompareWithoutTheirEscapeBytes) {
  // LUS records end with byte 254; 252 makes the next byte ordinary data. Position 1, length 3.
  ctx_.settings.file_type = FileType::kLus;
  ctx_.settings.lus_format = 0;
  Keys({{1, 3, D::kCha, kA}});
  ExpectMerges({
      {"a\xfc\xfe"
       "b\xfe",
       "a\xfe"
       "c\xfe",
       -1},  // "a\xfe" "b" < "a\xfe" "c"
      {"\xfc"
       "abc\xfe",
       "abc\xfe", 0},  // "abc" both
      {"ab\xfc",
       "ab\xfc"
       "c",
       -1},  // a record ending in 252: "ab" only
  });
  // Counted records (format byte 253) carry no escape bytes: 252 is data there.
  ctx_.settings.lus_format = 253;
  Keys({{1, 2, D::kCha, kA}});
  ExpectMerges(
      {{"\x04\xfc"
        "ab",
        "\x04"
        "ab",
        1}});
}

}  // namespace
}  // namespace engine
