// The in-memory sort: loads of random, all-equal, sorted and reversed records, of the sizes
// around the partition limit and up to a full load, sorted under several key lists, must come
// out in the order a stable sort by the same comparison gives, with every column of a row
// moved together; records in expanded-memory pages; the progress messages; and a
// key that is no ordering (BIT) must leave the table a permutation of itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/memory/work_memory.h"
#include "engine/sort/sort.h"
#include "engine/sort/compare.h"
#include "engine/state/work_area.h"
#include "platform/machine.h"

namespace engine {
namespace {

using D = DataType;

constexpr uint16_t kSegment = 0x1000;
constexpr uint32_t kFirstRrn = 101;

// A memory load as the reading phase leaves it: records one after another in a block of
// conventional memory, and the table's columns (RBA and selection flags included).
class Load {
 public:
  Load(WorkArea& ctx, const std::vector<std::string>& records) : ctx_(ctx), records_(records) {
    size_t size = 16;
    for (const std::string& r : records) size += r.size();
    storage_.assign(size, 0);
    const size_t n = records.size();
    ref_.resize(n);
    length_.resize(n);
    rrn_.resize(n);
    rba_.resize(n);
    selected_.resize(n);
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
      std::copy(records[i].begin(), records[i].end(), storage_.begin() + at);
      ref_[i] = {static_cast<uint16_t>(at % 16), static_cast<uint16_t>(kSegment + at / 16)};
      length_[i] = static_cast<uint16_t>(records[i].size());
      rrn_[i] = kFirstRrn + static_cast<uint32_t>(i);
      rba_[i] = static_cast<uint32_t>(at) * 3;
      selected_[i] = static_cast<uint8_t>(i % 2);
      at += records[i].size();
    }
    ctx.memory.block.segment = kSegment;
    ctx.memory.block.data = storage_.data();
    Attach();
  }

  void Attach() {
    RecordTable& t = ctx_.memory.table;
    t.ref = ref_.data();
    t.length = length_.data();
    t.rrn = rrn_.data();
    t.rba = rba_.data();
    t.selected = selected_.data();
    t.count = static_cast<uint32_t>(records_.size());
  }

  // The row order a stable sort by the rules of the key list gives.
  std::vector<uint32_t> StableOrder() {
    std::vector<uint32_t> order(records_.size());
    std::iota(order.begin(), order.end(), 0);
    PrepareKeyCompare(ctx_);
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
      const std::string& ra = records_[a];
      const std::string& rb = records_[b];
      return CompareKeysFrom(ctx_, 0, Bytes(ra), static_cast<uint16_t>(ra.size()), Bytes(rb),
                             static_cast<uint16_t>(rb.size())) < 0;
    });
    return order;
  }

  // The original rows in their present order, after checking that each row's columns still
  // belong together and that the selection flags stayed where they were.
  std::vector<uint32_t> Rows() {
    const RecordTable& t = ctx_.memory.table;
    std::vector<uint32_t> rows;
    for (uint32_t i = 0; i < t.count; ++i) {
      const uint32_t r = t.rrn[i] - kFirstRrn;
      EXPECT_LT(r, records_.size());
      if (r >= records_.size()) break;
      rows.push_back(r);
      const size_t at = rba_[i] / 3;
      EXPECT_EQ(t.ref[i].offset, at % 16) << "row " << i;
      EXPECT_EQ(t.ref[i].base, kSegment + at / 16) << "row " << i;
      EXPECT_EQ(t.length[i], records_[r].size()) << "row " << i;
      EXPECT_EQ(t.selected[i], i % 2) << "row " << i;
    }
    return rows;
  }

  static const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
  }

 private:
  WorkArea& ctx_;
  std::vector<std::string> records_;
  std::vector<uint8_t> storage_;
  std::vector<RecordRef> ref_;
  std::vector<uint16_t> length_;
  std::vector<uint32_t> rrn_, rba_;
  std::vector<uint8_t> selected_;
};

// Lines like those of an active list: a group name, two numbers and a flag, blank-separated,
// ended by a line feed. Names come from a few long shared stems so that the first 8 bytes
// often tie, and repeat so that whole keys tie.
std::string ActiveLine(std::mt19937& rng) {
  static const char* const kStems[] = {"comp.lang.", "comp.", "alt.binaries.pictures.",
                                       "a",          "",      "rec.arts.sf.written.",
                                       "Comp.Lang."};
  std::string name = kStems[rng() % 7];
  const int extra = rng() % 4;
  for (int i = 0; i < extra; ++i) name += static_cast<char>("abcxyz.+"[rng() % 8]);
  char numbers[64];
  const long high = rng() % 100000, low = rng() % 3 ? rng() % 1000 : 0;
  std::snprintf(numbers, sizeof numbers, " %010ld %05ld %c\n", high, low, "ymn"[rng() % 3]);
  return name + numbers;
}

struct KeyList {
  const char* name;
  std::vector<KeyField> keys;
  FileType file = FileType::kGp;
};

const KeyList kKeyLists[] = {
    {"#1 CHA A", {{1, 0, D::kCha, KeyOrder::kAscending}}},
    {"#1 CHA D", {{1, 0, D::kCha, KeyOrder::kDescending}}},
    {"#1 ALP A, #3 NUM D",
     {{1, 0, D::kAlp, KeyOrder::kAscending}, {3, 0, D::kNum, KeyOrder::kDescending}}},
    {"#3 NUM A, #1 CHA D",
     {{3, 0, D::kNum, KeyOrder::kAscending}, {1, 0, D::kCha, KeyOrder::kDescending}}},
    {"(1,3) BIN A", {{1, 3, D::kBin, KeyOrder::kAscending}}},
    {"#4 CHA A", {{4, 0, D::kCha, KeyOrder::kAscending}}},
    {"#1 CHA A, PCB", {{1, 0, D::kCha, KeyOrder::kAscending}}, FileType::kPcb},
    // Two text keys: both kept in the sort's rows.
    {"#4 CHA D, #1 CHA A",
     {{4, 0, D::kCha, KeyOrder::kDescending}, {1, 0, D::kCha, KeyOrder::kAscending}}},
    {"#1 ALP D, #2 ALP D",
     {{1, 0, D::kAlp, KeyOrder::kDescending}, {2, 0, D::kAlp, KeyOrder::kDescending}}},
    {"#4 CHA A, #1 ALP A, #3 NUM D",
     {{4, 0, D::kCha, KeyOrder::kAscending},
      {1, 0, D::kAlp, KeyOrder::kAscending},
      {3, 0, D::kNum, KeyOrder::kDescending}}},
    {"#4 ALP A, (1,12) CHA D",
     {{4, 0, D::kAlp, KeyOrder::kAscending}, {1, 12, D::kCha, KeyOrder::kDescending}}},
};

class MemorySortTest : public ::testing::Test {
 protected:
  MemorySortTest() { ctx_.Reset(nullptr, nullptr); }

  void Use(const KeyList& list) {
    SortSettings& s = ctx_.settings;
    s.Reset();
    s.file_type = list.file;
    s.delimiter = ' ';
    if (list.file == FileType::kGp) {
      s.terminator[0] = '\n';
      s.terminator_count = 1;
    }
    s.key_count = 0;
    for (const KeyField& k : list.keys) s.keys[s.key_count++] = k;
    s.SetGiven(Command::kSort);
    ctx_.sort = {};
  }

  // Sorts the records and checks the order against the stable sort.
  void ExpectSortedLikeStableSort(const std::vector<std::string>& records) {
    Load load(ctx_, records);
    const std::vector<uint32_t> expected = load.StableOrder();
    SortMemoryLoad(ctx_);
    EXPECT_EQ(load.Rows(), expected);
  }

  WorkArea ctx_;
};

TEST_F(MemorySortTest, LoadsOfEveryShapeComeOutInStableOrder) {
  std::mt19937 rng(7);
  for (const KeyList& list : kKeyLists) {
    Use(list);
    for (uint32_t n : {0u, 1u, 2u, 3u, 9u, 10u, 11u, 12u, 57u, 1000u}) {
      std::vector<std::string> random;
      for (uint32_t i = 0; i < n; ++i) random.push_back(ActiveLine(rng));
      // Sorted and reversed by the key list itself.
      Load by_keys(ctx_, random);
      std::vector<std::string> sorted;
      for (uint32_t r : by_keys.StableOrder()) sorted.push_back(random[r]);
      std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
      const std::vector<std::string> equal(n, n > 0 ? random[0] : "");
      const std::pair<const char*, const std::vector<std::string>*> shapes[] = {
          {"random", &random}, {"sorted", &sorted}, {"reversed", &reversed}, {"equal", &equal}};
      for (const auto& [shape, records] : shapes) {
        SCOPED_TRACE(::testing::Message() << list.name << ", " << n << " " << shape);
        ExpectSortedLikeStableSort(*records);
      }
    }
  }
}

TEST_F(MemorySortTest, AFullLoadComesOutInStableOrder) {
  std::mt19937 rng(11);
  std::vector<std::string> records;
  for (int i = 0; i < 16383; ++i) records.push_back(ActiveLine(rng));
  for (const KeyList* list : {&kKeyLists[0], &kKeyLists[3], &kKeyLists[7]}) {
    SCOPED_TRACE(list->name);
    Use(*list);
    ExpectSortedLikeStableSort(records);
  }
}

TEST_F(MemorySortTest, LoadsSortedOnSeveralThreadsComeOutInStableOrder) {
  // Keys that are orderings are sorted in parts on the machine's threads and merged, each
  // merge cut into pieces that start where co-ranking puts them: the sizes give one load too
  // small to share and parts of unequal and equal sizes, the thread counts an odd part left
  // over at a level and merges cut into several pieces; the shapes ties between whole records
  // and between first keys.
  std::mt19937 rng(17);
  for (const unsigned threads : {2u, 3u, 4u, 7u}) {
    platform::MachineConfig config;
    config.threads = threads;
    platform::Machine machine(config, std::make_unique<platform::MemoryConsole>());
    ctx_.machine = &machine;
    for (const KeyList* list : {&kKeyLists[0], &kKeyLists[1], &kKeyLists[7], &kKeyLists[8]}) {
      Use(*list);
      for (const uint32_t n : {2047u, 2048u, 8191u, 12289u, 16383u}) {
        std::vector<std::string> random;
        for (uint32_t i = 0; i < n; ++i) random.push_back(ActiveLine(rng));
        std::vector<std::string> few_keys;
        for (uint32_t i = 0; i < n; ++i) few_keys.push_back(random[i % 5]);
        Load by_keys(ctx_, random);
        std::vector<std::string> reversed;
        for (uint32_t r : by_keys.StableOrder()) reversed.push_back(random[r]);
        std::reverse(reversed.begin(), reversed.end());
        const std::pair<const char*, const std::vector<std::string>*> shapes[] = {
            {"random", &random}, {"five records", &few_keys}, {"reversed", &reversed}};
        for (const auto& [shape, records] : shapes) {
          SCOPED_TRACE(::testing::Message()
                       << list->name << ", " << n << " " << shape << ", " << threads);
          ctx_.sort.order.clear();
          ExpectSortedLikeStableSort(*records);
          // The parts were merged exactly when there were two of 1024 rows or more.
          const bool shared = n / 1024 >= 2;
          EXPECT_EQ(ctx_.sort.order.size(), shared ? n : 0);
        }
      }
    }
  }
  ctx_.machine = nullptr;
}

TEST_F(MemorySortTest, RecordsInExpandedMemorySortWithTheOthers) {
  std::mt19937 rng(3);
  std::vector<std::string> records;
  for (int i = 0; i < 3000; ++i) records.push_back(ActiveLine(rng));
  // On one thread, and on four, where the rows are made in parts (2 parts of 1500 rows).
  for (const unsigned threads : {1u, 4u}) {
    platform::MachineConfig config;
    config.ems.pages = 8;
    config.threads = threads;
    platform::Machine machine(config, std::make_unique<platform::MemoryConsole>());
    ctx_.machine = &machine;
    uint16_t handle = 0;
    ASSERT_EQ(machine.ems().Allocate(8, &handle), 0);
    // The general path, one text key, two text keys.
    for (const KeyList* list : {&kKeyLists[3], &kKeyLists[0], &kKeyLists[7]}) {
      SCOPED_TRACE(::testing::Message() << list->name << ", " << threads << " threads");
      Use(*list);
      ctx_.memory.ems_handle = handle;
      // Every third record goes to a page (pages 1 to 7, a page never split), the others stay
      // in conventional memory.
      Load load(ctx_, records);
      uint16_t page = 1;
      uint32_t fill = 0;
      RecordTable& t = ctx_.memory.table;
      for (uint32_t i = 0; i < t.count; i += 3) {
        if (fill + records[i].size() > platform::kEmsPageSize) {
          ++page;
          fill = 0;
        }
        ASSERT_LT(page, 8);
        std::copy(records[i].begin(), records[i].end(),
                  machine.ems().LogicalPage(handle, page) + fill);
        t.ref[i] = {static_cast<uint16_t>(fill), page};
        fill += static_cast<uint32_t>(records[i].size());
      }
      std::vector<RecordRef> paged(t.ref, t.ref + t.count);
      const std::vector<uint32_t> expected = load.StableOrder();
      SortMemoryLoad(ctx_);
      std::vector<uint32_t> got;
      for (uint32_t i = 0; i < t.count; ++i) {
        const uint32_t r = t.rrn[i] - kFirstRrn;
        got.push_back(r);
        EXPECT_EQ(t.ref[i].base, paged[r].base);
        EXPECT_EQ(t.ref[i].offset, paged[r].offset);
      }
      EXPECT_EQ(got, expected);
    }
    ctx_.machine = nullptr;
  }
}

TEST_F(MemorySortTest, ShowsBothProgressMessagesWithVerb) {
  auto console = std::make_unique<platform::MemoryConsole>();
  platform::MemoryConsole* out = console.get();
  platform::Machine machine({}, std::move(console));
  ctx_.machine = &machine;
  Use(kKeyLists[0]);
  ctx_.settings.SetGiven(Command::kVerb);
  ctx_.frame.records_read = 3;
  std::mt19937 rng(5);
  Load load(ctx_, {ActiveLine(rng), ActiveLine(rng), ActiveLine(rng)});
  SortMemoryLoad(ctx_);
  const size_t quick = out->output.find("SORTING... 3");
  const size_t insertion = out->output.find("SORTING .. 3");
  ASSERT_NE(quick, std::string::npos) << out->output;
  ASSERT_NE(insertion, std::string::npos) << out->output;
  EXPECT_LT(quick, insertion);

  out->output.clear();
  ctx_.settings.SetGiven(Command::kVerb, false);
  SortMemoryLoad(ctx_);
  EXPECT_EQ(out->output, "");
}

// The quicksort and insertion pass of the in-memory sort as plain steps on row numbers, each
// comparison by the key list and then the input order: the sequence of comparisons that
// decides the order where a rule is no ordering.
std::vector<uint32_t> QuickSortOrder(WorkArea& ctx, const std::vector<std::string>& records) {
  PrepareKeyCompare(ctx);
  std::vector<uint32_t> rows(records.size());
  std::iota(rows.begin(), rows.end(), 0);
  const auto before = [&](uint32_t a, uint32_t b) {
    const std::string& ra = records[rows[a]];
    const std::string& rb = records[rows[b]];
    const int c = CompareKeysFrom(ctx, 0, reinterpret_cast<const uint8_t*>(ra.data()),
                                  static_cast<uint16_t>(ra.size()),
                                  reinterpret_cast<const uint8_t*>(rb.data()),
                                  static_cast<uint16_t>(rb.size()));
    return c != 0 ? c < 0 : rows[a] < rows[b];
  };
  const auto exchange = [&](uint32_t a, uint32_t b) { std::swap(rows[a], rows[b]); };
  std::vector<std::pair<uint32_t, uint32_t>> stack;
  uint32_t l = 0, r = static_cast<uint32_t>(rows.size());
  for (;;) {
    while (r - l > 9) {
      exchange(l + (r - l) / 2, l);
      uint32_t i = l + 1, j = r - 1;
      if (!before(i, j)) exchange(i, j);
      if (!before(l, j)) exchange(l, j);
      if (!before(i, l)) exchange(i, l);
      for (;;) {
        do ++i;
        while (before(i, l));
        do --j;
        while (before(l, j));
        if (i > j) break;
        exchange(i, j);
      }
      exchange(l, j);
      if (j - l >= r - i) {
        stack.push_back({l, j});
        l = i;
      } else {
        stack.push_back({i, r});
        r = j;
      }
    }
    if (stack.empty()) break;
    std::tie(l, r) = stack.back();
    stack.pop_back();
  }
  for (uint32_t p = 0; p + 1 < rows.size(); ++p) {
    for (uint32_t q = p + 1; q > 0 && before(q, q - 1); --q) exchange(q - 1, q);
  }
  return rows;
}

// A key field of one type, as the first field of a line.
std::string KeyOfType(DataType type, std::mt19937& rng) {
  char text[32];
  switch (type) {
    case D::kJn:
      std::snprintf(text, sizeof text, "%s%0*u", rng() % 4 ? "" : "-", int(rng() % 4),
                    unsigned(rng() % 300));
      return text;
    case D::kDat:
      std::snprintf(text, sizeof text, "%u/%u/%u", unsigned(rng() % 12 + 1),
                    unsigned(rng() % 28 + 1), unsigned(rng() % 2 ? 1990 + rng() % 3 : rng() % 3));
      return text;
    case D::kTim:
      std::snprintf(text, sizeof text, "%u:%02u%s", unsigned(rng() % 12 + 1),
                    unsigned(rng() % 3 * 15), rng() % 2 ? "P" : "A");
      return text;
    case D::kNum: {
      // Text without digits beside numbers: NUM then compares some pairs as text and others
      // as numbers, which orders no set of fields.
      static const char* const kFields[] = {"b", "0", "a", "c", "1", "0.0", "ab", "-x", "2"};
      return kFields[rng() % 9];
    }
    default:
      return std::string(1 + rng() % 3, "aAbB"[rng() % 4]);
  }
}

// Loads that are in order, or all but one place in order, must come out as the quicksort
// orders them, also where the key's rule is no ordering and a load whose rows each precede
// the next need not be sorted.
TEST_F(MemorySortTest, LoadsInOrderOrNearlyComeOutAsTheQuickSortOrdersThem) {
  struct TypeCase {
    DataType type;
    KeyOrder order;
  };
  const TypeCase kTypes[] = {{D::kCha, KeyOrder::kAscending}, {D::kCha, KeyOrder::kDescending},
                             {D::kAlp, KeyOrder::kAscending}, {D::kJn, KeyOrder::kDescending},
                             {D::kDat, KeyOrder::kAscending}, {D::kTim, KeyOrder::kAscending},
                             {D::kNum, KeyOrder::kAscending}};
  std::mt19937 rng(13);
  for (const TypeCase& c : kTypes) {
    Use({"", {{1, 0, c.type, c.order}, {2, 0, D::kCha, KeyOrder::kAscending}}});
    for (uint32_t n : {10u, 11u, 100u, 2000u}) {
      std::vector<std::string> random;
      for (uint32_t i = 0; i < n; ++i) {
        random.push_back(KeyOfType(c.type, rng) + " " + std::string(1, "xy"[rng() % 2]) + "\n");
      }
      // In order by the sort itself, and then one adjacent pair exchanged near the start, in
      // the middle and at the end, and the last row moved to the front.
      std::vector<std::string> sorted;
      for (uint32_t r : QuickSortOrder(ctx_, random)) sorted.push_back(random[r]);
      std::vector<std::vector<std::string>> shapes(5, sorted);
      std::swap(shapes[1][0], shapes[1][1]);
      std::swap(shapes[2][n / 2], shapes[2][n / 2 + 1]);
      std::swap(shapes[3][n - 2], shapes[3][n - 1]);
      std::rotate(shapes[4].begin(), shapes[4].end() - 1, shapes[4].end());
      for (size_t shape = 0; shape < shapes.size(); ++shape) {
        SCOPED_TRACE(::testing::Message() << "type " << static_cast<int>(c.type) << ", order "
                                          << static_cast<int>(c.order) << ", " << n
                                          << " rows, shape " << shape);
        Load load(ctx_, shapes[shape]);
        const std::vector<uint32_t> expected = QuickSortOrder(ctx_, shapes[shape]);
        SortMemoryLoad(ctx_);
        EXPECT_EQ(load.Rows(), expected);
      }
    }
  }
  // The NUM fixture above is one where order between neighbours is not enough: the rows
  // "b", "0", "a" each precede the next, yet the quicksort puts "a" first.
  Use({"", {{1, 0, D::kNum, KeyOrder::kAscending}}});
  std::vector<std::string> cycle;
  for (int i = 0; i < 12; ++i) cycle.push_back(std::string(1, "b0a"[i % 3]) + "\n");
  std::vector<uint32_t> identity(cycle.size());
  std::iota(identity.begin(), identity.end(), 0);
  const std::vector<uint32_t> expected = QuickSortOrder(ctx_, cycle);
  EXPECT_NE(expected, identity);
  Load load(ctx_, cycle);
  SortMemoryLoad(ctx_);
  EXPECT_EQ(load.Rows(), expected);
}

// On several threads a load is looked at in parts to tell whether it is in order: a load in
// order must be left as it is (nothing sorted in parts), and one row out of place anywhere,
// at the edges of the parts and of the first rows looked at included, must have the load
// sorted, into the one sorted sequence.
TEST_F(MemorySortTest, LoadsInOrderAreToldOnSeveralThreads) {
  platform::MachineConfig config;
  config.threads = 4;
  platform::Machine machine(config, std::make_unique<platform::MemoryConsole>());
  const KeyList kLists[] = {
      kKeyLists[0],  // one text key
      kKeyLists[1],  // descending
      kKeyLists[7],  // two text keys, kept in pair rows
      {"#3 NUM A, #1 CHA A",
       {{3, 0, D::kNum, KeyOrder::kAscending}, {1, 0, D::kCha, KeyOrder::kAscending}}},
  };
  constexpr uint32_t n = 4099;  // 4 parts, from rows 0, 1024, 2049 and 3074
  std::mt19937 rng(31);
  for (const KeyList& list : kLists) {
    Use(list);
    ctx_.machine = &machine;
    // Names with a long shared stem (the prefixes tie), and every seventh line repeating
    // the keys of the one before.
    std::vector<std::string> random;
    for (uint32_t i = 0; i < n; ++i) {
      if (i % 7 == 6) {
        random.push_back(random.back().substr(0, random.back().size() - 2) + "z\n");
        continue;
      }
      char line[96];
      std::snprintf(line, sizeof line, "alt.binaries.pictures.%06u x %u %u y\n",
                    unsigned(rng() % 1000000), unsigned(rng() % 3), unsigned(rng() % 50000));
      random.push_back(line);
    }
    std::vector<uint32_t> identity(n);
    std::iota(identity.begin(), identity.end(), 0);
    std::vector<std::string> sorted;
    for (uint32_t r : QuickSortOrder(ctx_, random)) sorted.push_back(random[r]);
    std::vector<std::vector<std::string>> shapes = {sorted};
    std::vector<std::vector<uint32_t>> orders = {identity};
    for (uint32_t at : {1u, 255u, 256u, 257u, 1023u, 1024u, 2049u, 3074u, 3075u, n - 1}) {
      // The pair of neighbours at row `at` exchanged, or the nearest pair before the end (or
      // else before `at`) whose exchange puts the load out of order: neighbours with equal
      // keys stay in order exchanged.
      for (uint32_t step = 0; step + 1 < n; ++step) {
        const uint32_t k = at + step < n ? at + step : n - 1 - step;
        std::vector<std::string> shape = sorted;
        std::swap(shape[k - 1], shape[k]);
        std::vector<uint32_t> order = QuickSortOrder(ctx_, shape);
        if (order == identity) continue;
        shapes.push_back(std::move(shape));
        orders.push_back(std::move(order));
        break;
      }
    }
    ASSERT_EQ(shapes.size(), 11u);
    for (size_t shape = 0; shape < shapes.size(); ++shape) {
      SCOPED_TRACE(::testing::Message() << list.name << ", shape " << shape);
      const std::vector<uint32_t>& expected = orders[shape];
      ctx_.sort.order.clear();
      Load load(ctx_, shapes[shape]);
      SortMemoryLoad(ctx_);
      EXPECT_EQ(load.Rows(), expected);
      EXPECT_EQ(ctx_.sort.order.size(), shape == 0 ? 0u : n);
    }
  }
  ctx_.machine = nullptr;
}

// BIT says first-greater for every pair without a common bit, so descending it says
// first-smaller both ways round: the sort must still end, inside the table.
TEST_F(MemorySortTest, AKeyThatIsNoOrderingLeavesAPermutation) {
  for (KeyOrder order : {KeyOrder::kAscending, KeyOrder::kDescending}) {
    SCOPED_TRACE(static_cast<int>(order));
    Use({"(1,1) BIT", {{1, 1, D::kBit, order}}});
    std::mt19937 rng(9);
    std::vector<std::string> records;
    for (int i = 0; i < 300; ++i) {
      records.push_back(std::string(1, "\x00\x01\x02\x04"[rng() % 4]) + "x\n");
    }
    Load load(ctx_, records);
    SortMemoryLoad(ctx_);
    std::vector<uint32_t> rows = load.Rows();
    std::sort(rows.begin(), rows.end());
    std::vector<uint32_t> all(records.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(rows, all);
  }
}

// A NUM first key orders a load whose fields all hold numbers, which may then be sorted in
// parts on several threads; a single field without one leaves the whole load to the
// quicksort's own sequence of comparisons, on any number of threads.
TEST_F(MemorySortTest, NumberLoadsAreSharedOutOnlyWhenEveryFieldHoldsANumber) {
  platform::MachineConfig config;
  config.threads = 4;
  platform::Machine machine(config, std::make_unique<platform::MemoryConsole>());
  std::mt19937 rng(23);
  const auto number = [&rng] {
    static const char* const kForms[] = {"%d", "%05d", "%d.%d", "%d.%d", "+%d", "%d."};
    char text[40];
    const unsigned form = rng() % 6;
    int value = static_cast<int>(rng() % 2000) - 1000;
    if (form == 4 && value < 0) value = -value;  // "+-5" holds no number
    std::snprintf(text, sizeof text, kForms[form], value, static_cast<int>(rng() % 100));
    return std::string(text);
  };
  for (const KeyOrder order : {KeyOrder::kAscending, KeyOrder::kDescending}) {
    Use({"", {{1, 0, D::kNum, order}, {2, 0, D::kCha, KeyOrder::kAscending}}});
    ctx_.machine = &machine;
    std::vector<std::string> numbers;
    for (int i = 0; i < 12289; ++i) {
      numbers.push_back(number() + " " + std::string(1, "xyz"[rng() % 3]) + "\n");
    }
    std::vector<std::string> mixed = numbers;
    // Fields without a number near the start only, so that one part of the load holds them.
    for (size_t i = 100; i < 1000; i += 97) {
      mixed[i] = std::string(1 + i % 2, "ab"[i % 2]) + " x\n";
    }
    SCOPED_TRACE(static_cast<int>(order));
    {
      Load load(ctx_, numbers);
      const std::vector<uint32_t> expected = load.StableOrder();
      SortMemoryLoad(ctx_);
      EXPECT_EQ(load.Rows(), expected);
      EXPECT_EQ(ctx_.sort.order.size(), numbers.size());
    }
    ctx_.sort.order.clear();
    {
      const std::vector<uint32_t> expected = QuickSortOrder(ctx_, mixed);
      Load load(ctx_, mixed);
      SortMemoryLoad(ctx_);
      EXPECT_EQ(load.Rows(), expected);
      EXPECT_EQ(ctx_.sort.order.size(), 0u);
    }
  }
  ctx_.machine = nullptr;
}

}  // namespace
}  // namespace engine
