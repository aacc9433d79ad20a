// The in-memory sort of one memory load: a quicksort with median-of-three pivots and an
// explicit stack that leaves ranges of up to 9 rows alone, then one insertion pass over the
// whole table. The records stay where they were read; the sort works on one small row per
// record (the first key located once, an ordered prefix of it for text keys) and puts the
// table's columns into the sorted order once at the end.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/frame/phases.h"
#include "engine/sort/compare.h"
#include "engine/sort/data_types.h"
#include "engine/work_area.h"

namespace engine {

namespace {

constexpr uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

constexpr uint16_t kPrefixBytes = 16;

// Up to 8 bytes of a key ordered into a number, first byte highest, zero-filled. When the
// prefixes of two keys differ they order the keys as CHA (ALP when folded) does: a zero fill
// stands where the shorter key has ended, and the shorter key is then the smaller.
uint64_t PrefixPart(const uint8_t* p, int length, bool fold) {
  uint64_t v = 0;
  const int n = std::min(length, 8);
  for (int i = 0; i < n; ++i) v |= uint64_t{fold ? Upper(p[i]) : p[i]} << (56 - 8 * i);
  return v;
}

// Compares rows of the load by the key list, then by RRN.
class RowCompare {
 public:
  explicit RowCompare(WorkArea& ctx)
      : ctx_(ctx),
        table_(ctx.memory.table),
        first_(ctx.sort.keys[0]),
        more_keys_(ctx.sort.key_count > 1),
        fold_(first_.type == DataType::kAlp) {}

  // The first key's bytes of a row; a record in a page is reached through the given window.
  const uint8_t* Key(const SortRow& r, int window) const {
    if (r.key != nullptr) return r.key;
    return ReachRecord(ctx_, table_.ref[r.row], window) + r.key_offset;
  }

  // The first key of the rows by its type's rule.
  int First(const SortRow& a, const SortRow& b) const {
    const uint8_t* ka = Key(a, 0);
    const uint8_t* kb = Key(b, 1);
    return CompareKeyFields(ctx_, first_, {ka, a.key_length},
                            ka - a.key_offset + table_.length[a.row], {kb, b.key_length},
                            kb - b.key_offset + table_.length[b.row]);
  }

  // Rows whose first keys have equal prefixes: the CHA or ALP rule on the bytes after the
  // prefix, then the key lengths, then the other keys and the input order.
  [[gnu::noinline]] int TextTie(const SortRow& a, const SortRow& b) const {
    int c = 0;
    const uint16_t common = std::min(a.key_length, b.key_length);
    if (common > kPrefixBytes) {
      c = Tail(Key(a, 0) + kPrefixBytes, Key(b, 1) + kPrefixBytes, common - kPrefixBytes);
    }
    if (c == 0) c = Sign(int{a.key_length} - int{b.key_length});
    return c != 0 ? first_.order * c : Rest(a, b);
  }

  bool descending() const { return first_.order < 0; }

  // The keys after the first, then the input order.
  int Rest(const SortRow& a, const SortRow& b) const {
    if (more_keys_) {
      const uint8_t* ra = ReachRecord(ctx_, table_.ref[a.row], 0);
      const uint8_t* rb = ReachRecord(ctx_, table_.ref[b.row], 1);
      const int c = CompareKeysFrom(ctx_, 1, ra, table_.length[a.row], rb, table_.length[b.row]);
      if (c != 0) return c;
    }
    const uint32_t na = table_.rrn[a.row], nb = table_.rrn[b.row];
    return na == nb ? 0 : (na < nb ? -1 : 1);
  }

 private:
  int Tail(const uint8_t* a, const uint8_t* b, uint16_t n) const {
    if (!fold_) return Sign(std::memcmp(a, b, n));
    for (uint16_t i = 0; i < n; ++i) {
      const uint8_t ca = Upper(a[i]), cb = Upper(b[i]);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
  }

  WorkArea& ctx_;
  const RecordTable& table_;
  const PreparedKey& first_;
  const bool more_keys_;
  const bool fold_;
};

// Locates the first key of every row once (and its prefix when the text path is in use).
void LocateFirstKeys(WorkArea& ctx, bool prefix) {
  const RecordTable& t = ctx.memory.table;
  SortState& st = ctx.sort;
  const PreparedKey& key = st.keys[0];
  const bool fold = key.type == DataType::kAlp;
  st.rows.resize(t.count);
  for (uint32_t i = 0; i < t.count; ++i) {
    const RecordRef ref = t.ref[i];
    const uint8_t* record = ReachRecord(ctx, ref, 0);
    const FieldView f = LocateField(ctx.settings, record, t.length[i], key.start, key.length);
    SortRow& r = st.rows[i];
    r.row = i;
    r.key_length = f.length;
    r.key_offset = f.length == 0 ? 0 : static_cast<uint16_t>(f.data - record);
    r.key = ref.base > kLargestPageNumber ? record + r.key_offset : nullptr;
    if (prefix) {
      const uint8_t* k = record + r.key_offset;
      r.prefix_high = PrefixPart(k, f.length, fold);
      r.prefix_low = f.length > 8 ? PrefixPart(k + 8, f.length - 8, fold) : 0;
    }
  }
}

// The sort proper, on rows 0 .. n-1 with before(a, b) true when a must strictly precede b.
//
// The median-of-three step leaves rows that stop both scans of the partition, provided that
// before(x, y) excludes before(y, x); a rule that is no ordering (BIT descending answers
// first-smaller both ways) would carry a scan past its range, so the scans are also bounded
// by the range. With any other rule the bounds are never reached first.
template <typename Before>
void QuickSort(SortRow* rows, uint32_t n, Before before) {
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

template <typename Before>
void InsertionPass(SortRow* rows, uint32_t n, Before before) {
  for (uint32_t p = 0; p + 1 < n; ++p) {
    for (uint32_t q = p + 1; q > 0 && before(rows[q], rows[q - 1]); --q) {
      std::swap(rows[q - 1], rows[q]);
    }
  }
}

template <typename Before>
void SortRows(WorkArea& ctx, Before before) {
  SortRow* rows = ctx.sort.rows.data();
  const uint32_t n = ctx.memory.table.count;
  ShowPhase(ctx, "SORTING...");
  QuickSort(rows, n, before);
  ShowPhase(ctx, "SORTING ..");
  InsertionPass(rows, n, before);
}

// Puts a column into the order of the sorted rows.
template <typename T>
void Reorder(T* column, const std::vector<SortRow>& rows, std::vector<uint8_t>& scratch) {
  const size_t n = rows.size();
  scratch.resize(n * sizeof(T));
  if (n == 0) return;
  std::memcpy(scratch.data(), column, n * sizeof(T));
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(&column[i], scratch.data() + size_t{rows[i].row} * sizeof(T), sizeof(T));
  }
}

}  // namespace

void SortMemoryLoad(WorkArea& ctx) {
  PrepareKeyCompare(ctx);
  SortState& st = ctx.sort;
  RecordTable& t = ctx.memory.table;
  if (st.key_count == 0) {
    // Without keys every row is equal and the input order stands.
    ShowPhase(ctx, "SORTING...");
    ShowPhase(ctx, "SORTING ..");
    return;
  }
  const bool text = st.path == KeyPath::kTextPrefix;
  LocateFirstKeys(ctx, text);
  const RowCompare compare(ctx);
  if (text) {
    // Differing prefixes order the rows as the rule does; only ties need the records.
    const bool descending = compare.descending();
    SortRows(ctx, [&compare, descending](const SortRow& a, const SortRow& b) {
      if (a.prefix_high != b.prefix_high) return (a.prefix_high < b.prefix_high) != descending;
      if (a.prefix_low != b.prefix_low) return (a.prefix_low < b.prefix_low) != descending;
      return compare.TextTie(a, b) < 0;
    });
  } else {
    SortRows(ctx, [&compare](const SortRow& a, const SortRow& b) {
      int c = compare.First(a, b);
      if (c == 0) c = compare.Rest(a, b);
      return c < 0;
    });
  }
  Reorder(t.ref, st.rows, st.scratch);
  Reorder(t.length, st.rows, st.scratch);
  Reorder(t.rrn, st.rows, st.scratch);
  if (t.rba != nullptr) Reorder(t.rba, st.rows, st.scratch);
}

}  // namespace engine
