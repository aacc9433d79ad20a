// The in-memory sort of one memory load: a quicksort with median-of-three pivots and an
// explicit stack that leaves ranges of up to 9 rows alone, then one insertion pass over the
// whole table. The records stay where they were read; the sort works on one small row per
// record (the first key located once, and for text keys ordered prefixes of the first two
// keys, for numbers, dates and times an ordered prefix of the first key and one of a text
// second key) and puts the table's columns into the sorted order once at the end.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/memory/work_memory.h"
#include "engine/services/services.h"
#include "engine/sort/compare.h"
#include "engine/sort/data_types.h"
#include "engine/sort/number_key.h"
#include "engine/sort/sort.h"
#include "engine/sort/text_key.h"
#include "engine/state/work_area.h"
#include "platform/machine.h"

namespace engine {

namespace {

// Bytes of the first key that a row holds as its prefix.
constexpr uint32_t kFirstPrefixBytes = 24;
// ... and of the second key.
constexpr uint32_t kSecondPrefixBytes = 8;

const SortRow& Head(const SortRow& r) { return r; }
const SortRow& Head(const SortRowPair& r) { return r.first; }
uint32_t RowOf(const SortRow& r) { return r.row; }
uint32_t RowOf(const SortRowPair& r) { return r.first.row; }

// Compares rows of the load by the key list, then by RRN.
class RowCompare {
 public:
  explicit RowCompare(WorkArea& ctx)
      : ctx_(ctx),
        table_(ctx.memory.table),
        keys_(ctx.sort.keys.data()),
        key_count_(ctx.sort.key_count),
        fold_first_(keys_[0].type == DataType::kAlp),
        fold_second_(key_count_ > 1 && keys_[1].type == DataType::kAlp) {}

  // The general path: the first key of the rows by its type's rule.
  int First(const SortRow& a, const SortRow& b) const {
    return CompareKeyFields(ctx_, keys_[0], {a.record + a.key_offset, a.key_length}, End(a),
                            {b.record + b.key_offset, b.key_length}, End(b));
  }

  // The text path, rows whose first-key prefixes are equal: the rest of the first key by the
  // CHA or ALP rule, then (kept in a pair row) the second key, then the other keys and the
  // input order.
  template <typename Row>
  [[gnu::noinline]] int TextTie(const Row& ra, const Row& rb) const {
    const SortRow& a = Head(ra);
    const SortRow& b = Head(rb);
    int c = CompareTextFrom(a.record + a.key_offset, a.key_length, b.record + b.key_offset,
                            b.key_length, kFirstPrefixBytes, fold_first_);
    if (c != 0) return keys_[0].order * c;
    return AfterFirst(ra, rb);
  }

  // The number path, rows whose first-key prefixes are equal: the first key by its rule,
  // unless the prefixes hold the keys whole (they are equal then), then as the text path goes
  // on.
  template <typename Row>
  [[gnu::noinline]] int NumberTie(const Row& ra, const Row& rb) const {
    if (!PrefixIsWhole(Head(ra).prefix)) {
      const int c = First(Head(ra), Head(rb));
      if (c != 0) return c;
    }
    return AfterFirst(ra, rb);
  }

  // Rows with equal first keys: (kept in a pair row) the second key by its prefix and its
  // text, then the other keys and the input order.
  template <typename Row>
  int AfterFirst(const Row& ra, const Row& rb) const {
    const SortRow& a = Head(ra);
    const SortRow& b = Head(rb);
    if constexpr (std::is_same_v<Row, SortRowPair>) {
      if (ra.prefix != rb.prefix) return ra.prefix < rb.prefix ? -1 : 1;
      const int c = CompareTextFrom(a.record + ra.key_offset, ra.key_length,
                                    b.record + rb.key_offset, rb.key_length, kSecondPrefixBytes,
                                    fold_second_);
      if (c != 0) return keys_[1].order * c;
      return Rest(a, b, 2);
    } else {
      return Rest(a, b, 1);
    }
  }

  // Keys `from` and up, then the input order.
  int Rest(const SortRow& a, const SortRow& b, uint16_t from) const {
    if (from < key_count_) {
      const int c = CompareKeysFrom(ctx_, from, a.record, table_.length[a.row], b.record,
                                    table_.length[b.row]);
      if (c != 0) return c;
    }
    const uint32_t na = table_.rrn[a.row], nb = table_.rrn[b.row];
    return na == nb ? 0 : (na < nb ? -1 : 1);
  }

 private:
  const uint8_t* End(const SortRow& r) const { return r.record + table_.length[r.row]; }

  WorkArea& ctx_;
  const RecordTable& table_;
  const PreparedKey* keys_;
  const uint16_t key_count_;
  const bool fold_first_;
  const bool fold_second_;
};

// The ordered prefix of a located key, inverted for a descending key.
template <uint32_t kWords>
void PrefixOf(FieldView f, const PreparedKey& key, const uint8_t* record_end, uint64_t* out) {
  TextPrefixWords<kWords>(f.data, f.length, key.type == DataType::kAlp, key.order < 0, record_end,
                          out);
}

uint16_t OffsetIn(FieldView f, const uint8_t* record) {
  return f.length == 0 ? 0 : static_cast<uint16_t>(f.data - record);
}

// Each part of a load sorted, or whose keys are located, on its own thread, and each piece of
// a merge of two sorted parts, holds at least this many rows.
constexpr uint32_t kMinRowsPerPart = 1024;

// Locates the first key of rows from .. to-1 (with its prefix on the text and number paths),
// and the second key in a pair row. False when a NUM first key of one of them holds no number.
// Reads the records and the settings alone.
bool LocateKeysOf(const WorkArea& ctx, SortRow* rows, SortRowPair* pairs, KeyPath path,
                  uint32_t from, uint32_t to) {
  const RecordTable& t = ctx.memory.table;
  const SortState& st = ctx.sort;
  const PreparedKey& key = st.keys[0];
  const PreparedKey& second = st.keys[1];
  bool numbers = true;
  for (uint32_t i = from; i < to; ++i) {
    SortRow& r = pairs != nullptr ? pairs[i].first : rows[i];
    const uint8_t* record = r.record;
    const uint16_t length = t.length[i];
    const FieldView f = LocateField(ctx.settings, record, length, key.start, key.length);
    r.key_length = f.length;
    r.key_offset = OffsetIn(f, record);
    if (path == KeyPath::kTextPrefix) {
      PrefixOf<3>(f, key, record + length, r.prefix);
    } else if (path == KeyPath::kNumberPrefix) {
      numbers &= NumberPrefix(key.type, f.data, f.length, key.order < 0, r.prefix);
    }
    if (pairs != nullptr) {
      const FieldView g = LocateField(ctx.settings, record, length, second.start, second.length);
      pairs[i].key_length = g.length;
      pairs[i].key_offset = OffsetIn(g, record);
      PrefixOf<1>(g, second, record + length, &pairs[i].prefix);
    }
  }
  return numbers;
}

// Rows from .. to-1 made for their records: each record's address and its keys, for every row
// whose record can be reached without the machine; the others are left with a null address.
// `numbers` as LocateKeysOf says; true in `unreached` when a row was left so.
void MakeRowsOf(const WorkArea& ctx, SortRow* rows, SortRowPair* pairs, KeyPath path, uint32_t from,
                uint32_t to, bool* numbers, bool* unreached) {
  const RecordTable& t = ctx.memory.table;
  bool all = true;
  bool every_number = true;
  uint32_t start = from;  // the first row of the stretch of reached rows being gathered
  for (uint32_t i = from; i < to; ++i) {
    SortRow& r = pairs != nullptr ? pairs[i].first : rows[i];
    r.row = i;
    r.record = RecordAddressUnmapped(ctx, t.ref[i]);
    if (r.record == nullptr) {
      every_number &= LocateKeysOf(ctx, rows, pairs, path, start, i);
      start = i + 1;
      all = false;
    }
  }
  every_number &= LocateKeysOf(ctx, rows, pairs, path, start, to);
  *numbers = every_number;
  *unreached = !all;
}

// Locates the first key of every row once, and the second in a pair row, in parts on the
// machine's worker threads when the load is large enough. A record that only a mapping of its
// page reaches is reached afterwards on this thread, in row order, as the rows were made before
// the keys were located in parts. Notes whether every NUM first key holds a number.
void LocateFirstKeys(WorkArea& ctx, SortRow* rows, SortRowPair* pairs, KeyPath path) {
  const RecordTable& t = ctx.memory.table;
  const uint32_t n = t.count;
  const uint32_t parts =
      ctx.machine == nullptr
          ? 1
          : std::max(1u, std::min(ctx.machine->workers().count(), n / kMinRowsPerPart));
  std::vector<uint8_t> numbers(parts), unreached(parts);
  const auto make = [&](unsigned p) {
    const auto from = static_cast<uint32_t>(uint64_t{n} * p / parts);
    const auto to = static_cast<uint32_t>(uint64_t{n} * (p + 1) / parts);
    bool all_numbers = true, left = false;
    MakeRowsOf(ctx, rows, pairs, path, from, to, &all_numbers, &left);
    numbers[p] = all_numbers;
    unreached[p] = left;
  };
  if (parts < 2) {
    make(0);
  } else {
    ctx.machine->workers().Run(parts, make);
  }
  bool all_numbers = std::all_of(numbers.begin(), numbers.end(), [](uint8_t b) { return b != 0; });
  if (std::any_of(unreached.begin(), unreached.end(), [](uint8_t b) { return b != 0; })) {
    for (uint32_t i = 0; i < n; ++i) {
      SortRow& r = pairs != nullptr ? pairs[i].first : rows[i];
      if (r.record != nullptr) continue;
      r.record = ReachRecord(ctx, t.ref[i], 0);
      all_numbers &= LocateKeysOf(ctx, rows, pairs, path, i, i + 1);
    }
  }
  ctx.sort.numbers_only = all_numbers;
}

// The sort proper, on rows 0 .. n-1 with before(a, b) true when a must strictly precede b.
//
// The median-of-three step leaves rows that stop both scans of the partition, provided that
// before(x, y) excludes before(y, x); a rule that is no ordering (BIT descending answers
// first-smaller both ways) would carry a scan past its range, so the scans are also bounded
// by the range. With any other rule the bounds are never reached first.
template <typename Row, typename Before>
void QuickSort(Row* rows, uint32_t n, Before before) {
  struct Range {
    uint32_t l, r;
  };
  // The larger part is always the one pushed, so the stack holds at most log2(n) ranges.
  std::array<Range, 40> stack;
  int top = 0;
  uint32_t l = 0, r = n;
  for (;;) {
    while (r - l > 9) {
      std::swap(rows[l + (r - l) / 2], rows[l]);
      uint32_t i = l + 1, j = r - 1;
      if (!before(rows[i], rows[j])) std::swap(rows[i], rows[j]);
      if (!before(rows[l], rows[j])) std::swap(rows[l], rows[j]);
      if (!before(rows[i], rows[l])) std::swap(rows[i], rows[l]);
      for (;;) {
        do ++i;
        while (i < r - 1 && before(rows[i], rows[l]));
        do --j;
        while (j > l + 1 && before(rows[l], rows[j]));
        if (i > j) break;
        std::swap(rows[i], rows[j]);
      }
      std::swap(rows[l], rows[j]);
      if (j - l >= r - i) {
        stack[top++] = {l, j};
        l = i;
      } else {
        stack[top++] = {i, r};
        r = j;
      }
    }
    if (top == 0) return;
    --top;
    l = stack[top].l;
    r = stack[top].r;
  }
}

template <typename Row, typename Before>
void InsertionPass(Row* rows, uint32_t n, Before before) {
  for (uint32_t p = 0; p + 1 < n; ++p) {
    for (uint32_t q = p + 1; q > 0 && before(rows[q], rows[q - 1]); --q) {
      std::swap(rows[q - 1], rows[q]);
    }
  }
}

// True when every row from .. to-1 must follow the one before it (row 0 has none).
template <typename Row, typename Before>
bool InOrder(const Row* rows, uint32_t from, uint32_t to, Before& before) {
  for (uint32_t k = std::max(from, 1u); k < to; ++k) {
    if (!before(rows[k - 1], rows[k])) return false;
  }
  return true;
}

// True when every row must precede the next one. The first rows are looked at here, which
// settles a load out of order at once; the rest, when the load is large enough, in parts on
// the machine's worker threads, each part stopping at its first row out of order and all of
// them once one part has found one. Only for keys that are orderings, whose comparisons read
// the records and the settings alone.
template <typename Row, typename Before>
bool InOrderOnWorkers(WorkArea& ctx, const Row* rows, uint32_t n, Before& before) {
  constexpr uint32_t kStretch = 256;  // rows between two looks at the other parts
  const uint32_t parts =
      ctx.machine == nullptr ? 1 : std::min(ctx.machine->workers().count(), n / kMinRowsPerPart);
  if (parts < 2) return InOrder(rows, 0, n, before);
  if (!InOrder(rows, 0, kStretch, before)) return false;
  std::atomic<bool> out_of_order{false};
  ctx.machine->workers().Run(parts, [&](unsigned p) {
    const auto from = std::max(kStretch, static_cast<uint32_t>(uint64_t{n} * p / parts));
    const auto to = static_cast<uint32_t>(uint64_t{n} * (p + 1) / parts);
    for (uint32_t at = from; at < to; at += kStretch) {
      if (out_of_order.load(std::memory_order_relaxed)) return;
      if (!InOrder(rows, at, std::min(to, at + kStretch), before)) {
        out_of_order.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return !out_of_order.load(std::memory_order_relaxed);
}

// True when the first key is NUM and every row's field of it holds a number: NUM then orders
// the load's first keys.
bool FirstKeysAreNumbers(const WorkArea& ctx) {
  return ctx.sort.path == KeyPath::kNumberPrefix && ctx.sort.keys[0].type == DataType::kNum &&
         ctx.sort.numbers_only;
}

// Keys whose rules order every set of fields (the text rules, and the rules that compare a
// form built from each field on its own), and a NUM first key whose fields in this load all
// hold numbers: with the input order after them, before() is then a strict total order, under
// which the quicksort's result is the one sorted sequence. A load whose rows each precede the
// next is that sequence already and is left as it is. Other rules (NUM on text without digits,
// the fixed-width binaries on fields of unequal length, BIT, the tab expansion of PCB records,
// LUS copies) need not be orderings, so their loads always go through the quicksort, whose
// own comparisons decide.
bool KeysAreOrderings(const WorkArea& ctx, bool first_keys_are_numbers) {
  const SortState& st = ctx.sort;
  if (st.lus_copy) return false;
  for (uint16_t k = 0; k < st.key_count; ++k) {
    const DataType type = st.keys[k].type;
    const bool numbers = type == DataType::kNum && k == 0 && first_keys_are_numbers;
    if (!numbers && !TypeOrdersAnyFields(ctx.settings, type)) return false;
  }
  return true;
}

// How many of the first d rows of the merge of the sorted runs a (na rows) and b (nb rows)
// come from a, the rows being reached through the positions in the runs. With before() a
// strict total order the merge is the one sorted sequence of both runs, so its first d rows
// are the a rows before position i and the b rows before d - i for a single i: the first one
// whose a row does not precede the b row just before d - i.
template <typename Row, typename Before>
uint32_t CoRank(const Row* rows, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb,
                uint32_t d, Before& before) {
  uint32_t lo = d > nb ? d - nb : 0;
  uint32_t hi = std::min(d, na);
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (before(rows[a[mid]], rows[b[d - mid - 1]])) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The rows in order, on the machine's worker threads: parts of the load sorted in place each
// as a whole load is, then merged in pairs, level by level, as lists of row positions (the
// rows themselves stay where their part's sort left them). Every level is cut into pieces of
// about the same size whatever the number of merges in it, each piece a stretch of the merged
// output that starts where the co-ranking of its two runs says, so that the last levels keep
// every thread busy as well. Only for keys that are orderings: the one sorted sequence is then
// what the quicksort of the whole load gives. The comparisons read the records and the
// settings alone, never the machine. True with `order` holding the table rows in sorted
// order; false when the load is too small to share out, with the rows untouched.
template <typename Row, typename Before>
bool SortOnWorkers(WorkArea& ctx, Row* rows, uint32_t n, Before before) {
  if (ctx.machine == nullptr) return false;
  platform::Workers& workers = ctx.machine->workers();
  const uint32_t threads = workers.count();
  const uint32_t parts = std::min<uint32_t>(threads, n / kMinRowsPerPart);
  if (parts < 2) return false;
  std::vector<uint32_t> bounds(parts + 1);
  for (uint32_t p = 0; p <= parts; ++p) {
    bounds[p] = static_cast<uint32_t>(uint64_t{n} * p / parts);
  }
  workers.Run(parts, [&](unsigned p) {
    Row* part = rows + bounds[p];
    const uint32_t length = bounds[p + 1] - bounds[p];
    QuickSort(part, length, before);
    InsertionPass(part, length, before);
  });
  std::vector<uint32_t>& order = ctx.sort.order;
  std::vector<uint32_t>& spare = ctx.sort.spare_order;
  order.resize(n);
  spare.resize(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  uint32_t* from = order.data();
  uint32_t* to = spare.data();
  // A stretch of one level's output: rows out_lo .. out_hi-1 of the merge of the runs from
  // lo .. mid-1 and mid .. hi-1.
  struct Piece {
    uint32_t lo, mid, hi, out_lo, out_hi;
  };
  std::vector<Piece> pieces;
  const uint32_t piece_rows = std::max(kMinRowsPerPart, (n + threads - 1) / threads);
  while (bounds.size() > 2) {
    const auto runs = static_cast<uint32_t>(bounds.size() - 1);
    // The last level puts out the table rows the positions stand for, so that the columns
    // are put in order without reaching for the rows again.
    const bool last = runs == 2;
    pieces.clear();
    for (uint32_t q = 0; 2 * q < runs; ++q) {
      const uint32_t lo = bounds[2 * q], mid = bounds[std::min(2 * q + 1, runs)];
      const uint32_t hi = bounds[std::min(2 * q + 2, runs)];
      const uint32_t count = std::max<uint32_t>(1, (hi - lo) / piece_rows);
      for (uint32_t k = 0; k < count; ++k) {
        pieces.push_back({lo, mid, hi, static_cast<uint32_t>(lo + uint64_t{hi - lo} * k / count),
                          static_cast<uint32_t>(lo + uint64_t{hi - lo} * (k + 1) / count)});
      }
    }
    workers.Run(static_cast<unsigned>(pieces.size()), [&](unsigned k) {
      const Piece& piece = pieces[k];
      const uint32_t* a = from + piece.lo;
      const uint32_t* b = from + piece.mid;
      const uint32_t na = piece.mid - piece.lo, nb = piece.hi - piece.mid;
      const uint32_t d = piece.out_lo - piece.lo;
      uint32_t i = CoRank(rows, a, na, b, nb, d, before);
      uint32_t j = d - i;
      uint32_t* out = to + piece.out_lo;
      uint32_t* const end = to + piece.out_hi;
      // The left run's row goes first unless the right one must precede it.
      if (last) {
        while (out != end && i < na && j < nb) {
          *out++ = before(rows[b[j]], rows[a[i]]) ? RowOf(rows[b[j++]]) : RowOf(rows[a[i++]]);
        }
        while (out != end && i < na) *out++ = RowOf(rows[a[i++]]);
        while (out != end) *out++ = RowOf(rows[b[j++]]);
        return;
      }
      while (out != end && i < na && j < nb) {
        *out++ = before(rows[b[j]], rows[a[i]]) ? b[j++] : a[i++];
      }
      while (out != end && i < na) *out++ = a[i++];
      while (out != end) *out++ = b[j++];
    });
    std::vector<uint32_t> merged;
    for (size_t k = 0; k < bounds.size(); k += 2) merged.push_back(bounds[k]);
    if (merged.back() != n) merged.push_back(n);
    bounds.swap(merged);
    std::swap(from, to);
  }
  if (from != order.data()) order.swap(spare);
  return true;
}

// How a load came out of the sort.
enum class Sorted : uint8_t {
  kInOrder,  // it was in order already; nothing moved
  kRows,     // the rows are in sorted order
  kByOrder,  // the table rows of SortState::order, in that order, are the sorted sequence
};

// Sorts the rows.
template <typename Row, typename Before>
Sorted SortRows(WorkArea& ctx, Row* rows, Before before) {
  const uint32_t n = ctx.memory.table.count;
  ShowPhase(ctx, "SORTING...");
  const bool orderings = KeysAreOrderings(ctx, FirstKeysAreNumbers(ctx));
  const bool in_order = orderings && InOrderOnWorkers(ctx, rows, n, before);
  const bool shared = !in_order && orderings && SortOnWorkers(ctx, rows, n, before);
  if (!in_order && !shared) QuickSort(rows, n, before);
  ShowPhase(ctx, "SORTING ..");
  if (in_order) return Sorted::kInOrder;
  if (shared) return Sorted::kByOrder;
  InsertionPass(rows, n, before);
  return Sorted::kRows;
}

// Text rows: differing prefixes order the rows as the rule does; only ties need the records.
template <typename Row>
Sorted SortTextRows(WorkArea& ctx, Row* rows, const RowCompare& compare) {
  return SortRows(ctx, rows, [&compare](const Row& a, const Row& b) {
    const SortRow& x = Head(a);
    const SortRow& y = Head(b);
    if (x.prefix[0] != y.prefix[0]) return x.prefix[0] < y.prefix[0];
    if (x.prefix[1] != y.prefix[1]) return x.prefix[1] < y.prefix[1];
    if (x.prefix[2] != y.prefix[2]) return x.prefix[2] < y.prefix[2];
    if constexpr (std::is_same_v<Row, SortRowPair>) {
      // Equal first keys that the prefixes hold whole: the second key's prefix is next.
      if (x.key_length == y.key_length && x.key_length <= kFirstPrefixBytes &&
          a.prefix != b.prefix) {
        return a.prefix < b.prefix;
      }
    }
    return compare.TextTie(a, b) < 0;
  });
}

// Number rows: differing prefixes order the rows as the rule does; equal ones leave it to the
// rule, so that every answer is the rule's.
template <typename Row>
Sorted SortNumberRows(WorkArea& ctx, Row* rows, const RowCompare& compare) {
  return SortRows(ctx, rows, [&compare](const Row& a, const Row& b) {
    const SortRow& x = Head(a);
    const SortRow& y = Head(b);
    if (x.prefix[0] != y.prefix[0]) return x.prefix[0] < y.prefix[0];
    if (x.prefix[1] != y.prefix[1]) return x.prefix[1] < y.prefix[1];
    return compare.NumberTie(a, b) < 0;
  });
}

// Puts a column into the order of the sorted rows (the table rows of `order` in that order,
// when given).
template <typename T, typename Row>
void Reorder(T* column, const Row* rows, const uint32_t* order, uint32_t n,
             std::vector<uint8_t>& scratch) {
  scratch.resize(size_t{n} * sizeof(T));
  if (n == 0) return;
  std::memcpy(scratch.data(), column, size_t{n} * sizeof(T));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t row = order != nullptr ? order[i] : RowOf(rows[i]);
    std::memcpy(&column[i], scratch.data() + size_t{row} * sizeof(T), sizeof(T));
  }
}

template <typename Row>
void ReorderTable(WorkArea& ctx, const Row* rows, Sorted sorted) {
  if (sorted == Sorted::kInOrder) return;
  RecordTable& t = ctx.memory.table;
  std::vector<uint8_t>& scratch = ctx.sort.scratch;
  const uint32_t* order = sorted == Sorted::kByOrder ? ctx.sort.order.data() : nullptr;
  scratch.reserve(size_t{t.capacity} * sizeof(uint32_t));
  Reorder(t.ref, rows, order, t.count, scratch);
  Reorder(t.length, rows, order, t.count, scratch);
  Reorder(t.rrn, rows, order, t.count, scratch);
  if (t.rba != nullptr) Reorder(t.rba, rows, order, t.count, scratch);
}

}  // namespace

void SortMemoryLoad(WorkArea& ctx) {
  PrepareKeyCompare(ctx);
  SortState& st = ctx.sort;
  const uint32_t n = ctx.memory.table.count;
  if (st.key_count == 0) {
    // Without keys every row is equal and the input order stands.
    ShowPhase(ctx, "SORTING...");
    ShowPhase(ctx, "SORTING ..");
    return;
  }
  const RowCompare compare(ctx);
  // A load that was in order keeps its table as it is.
  if (st.second_text) {
    // Room for a full load from the start: a later, larger load then grows the rows in
    // place instead of holding two copies of them at once.
    st.row_pairs.reserve(ctx.memory.table.capacity);
    st.row_pairs.resize(n);
    SortRowPair* rows = st.row_pairs.data();
    LocateFirstKeys(ctx, nullptr, rows, st.path);
    const Sorted sorted = st.path == KeyPath::kTextPrefix ? SortTextRows(ctx, rows, compare)
                                                          : SortNumberRows(ctx, rows, compare);
    ReorderTable(ctx, rows, sorted);
    return;
  }
  st.rows.reserve(ctx.memory.table.capacity);
  st.rows.resize(n);
  SortRow* rows = st.rows.data();
  LocateFirstKeys(ctx, rows, nullptr, st.path);
  Sorted sorted;
  if (st.path == KeyPath::kTextPrefix) {
    sorted = SortTextRows(ctx, rows, compare);
  } else if (st.path == KeyPath::kNumberPrefix) {
    sorted = SortNumberRows(ctx, rows, compare);
  } else {
    sorted = SortRows(ctx, rows, [&compare](const SortRow& a, const SortRow& b) {
      int c = compare.First(a, b);
      if (c == 0) c = compare.Rest(a, b, 1);
      return c < 0;
    });
  }
  ReorderTable(ctx, rows, sorted);
}

}  // namespace engine
