// Record comparison by the key list: the set-up chosen once per call, one key on two located
// fields (through the work copies of LUS keys), and the keys from a given one on, located
// afresh, for the comparisons of the in-memory sort and of the merge.
#include <limits>

#include "engine/memory/work_memory.h"
#include "engine/sort/compare.h"
#include "engine/sort/data_types.h"
#include "engine/sort/number_key.h"
#include "engine/state/work_area.h"

namespace engine {

namespace {

// A LUS work copy can never hold more than a field's length, which is a 16-bit count.
constexpr size_t kLusWorkSize = std::numeric_limits<uint16_t>::max();

}  // namespace

void PrepareKeyCompare(WorkArea& ctx) {
  const SortSettings& s = ctx.settings;
  SortState& st = ctx.sort;
  st.key_count = s.key_count;
  for (uint16_t k = 0; k < s.key_count; ++k) {
    const KeyField& key = s.keys[k];
    st.keys[k] = {key.start, key.length, key.type, kTypeRules[static_cast<int>(key.type)],
                  key.order == KeyOrder::kDescending ? -1 : 1};
  }
  // Format byte 253 marks counted LUS records, which carry no escape bytes.
  st.lus_copy = s.Has(FileType::kLus) && s.lus_format != 253;
  if (st.lus_copy) {
    st.work_a.resize(kLusWorkSize);
    st.work_b.resize(kLusWorkSize);
  }
  // CHA of PCB records expands tabs, which an ordered prefix cannot show.
  const auto plain_text = [&s](DataType type) {
    return (type == DataType::kCha && !s.Has(FileType::kPcb)) || type == DataType::kAlp;
  };
  st.path = KeyPath::kGeneral;
  st.second_text = false;
  if (st.key_count > 0 && !st.lus_copy) {
    if (plain_text(st.keys[0].type)) {
      st.path = KeyPath::kTextPrefix;
    } else if (HasNumberPrefix(st.keys[0].type)) {
      st.path = KeyPath::kNumberPrefix;
    }
    st.second_text =
        st.path != KeyPath::kGeneral && st.key_count > 1 && plain_text(st.keys[1].type);
  }
  st.prepared = true;
}

bool TypeOrdersAnyFields(const SortSettings& settings, DataType type) {
  switch (type) {
    case DataType::kCha:
      return !settings.Has(FileType::kPcb);
    case DataType::kAlp:
    case DataType::kJn:
    case DataType::kDat:
    case DataType::kTim:
      return true;
    default:
      return false;
  }
}

int CompareKeyFields(WorkArea& ctx, const PreparedKey& key, FieldView a, const uint8_t* a_end,
                     FieldView b, const uint8_t* b_end) {
  SortState& st = ctx.sort;
  if (st.lus_copy) {
    // The copies are as long as the field says unless the record ends first; they are
    // compared on what they hold.
    a.length = UnescapeLusField(a, a_end, st.work_a.data(), kLusWorkSize);
    a.data = st.work_a.data();
    b.length = UnescapeLusField(b, b_end, st.work_b.data(), kLusWorkSize);
    b.data = st.work_b.data();
  }
  return key.order * key.rule(ctx.settings, a.data, a.length, b.data, b.length);
}

bool KeyNumberPrefix(const PreparedKey& key, FieldView f, uint64_t* out) {
  return NumberPrefix(key.type, f.data, f.length, key.order < 0, out);
}

bool KeyNumberPrefixIsWhole(const uint64_t* prefix) { return PrefixIsWhole(prefix); }

int CompareKeysFrom(WorkArea& ctx, uint16_t first, const uint8_t* a, uint16_t a_length,
                    const uint8_t* b, uint16_t b_length) {
  const SortSettings& s = ctx.settings;
  const SortState& st = ctx.sort;
  for (uint16_t k = first; k < st.key_count; ++k) {
    const PreparedKey& key = st.keys[k];
    const FieldView fa = LocateField(s, a, a_length, key.start, key.length);
    const FieldView fb = LocateField(s, b, b_length, key.start, key.length);
    const int c = CompareKeyFields(ctx, key, fa, a + a_length, fb, b + b_length);
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace engine
