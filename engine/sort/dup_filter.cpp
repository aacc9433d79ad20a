// The duplicate filter: records that follow one another with equal duplicate keys form a
// group, and the mode decides which records of each group reach the output. The filter always
// holds the record just offered (a copy in the hold buffer), because what becomes of it depends
// on the record that follows; the end step settles the last one.
#include "engine/sort/dup_filter.h"

#include <cstring>

#include "engine/input/field_locate.h"
#include "engine/sort/compare.h"
#include "engine/state/work_area.h"

namespace engine {
namespace {

// The step for each record follows the first given of DUPS, DUPI, DUPE; the end step the first
// given of DUPI, DUPE, DUPS; keep-first when none of them is given.
void PrepareModes(const SortSettings& s, DupState& d) {
  if (s.Given(Command::kDups)) {
    d.step_mode = DupMode::kKeepLater;
  } else if (s.Given(Command::kDupi)) {
    d.step_mode = DupMode::kKeepGroups;
  } else if (s.Given(Command::kDupe)) {
    d.step_mode = DupMode::kKeepUnique;
  } else {
    d.step_mode = DupMode::kKeepFirst;
  }
  if (s.Given(Command::kDupi)) {
    d.end_mode = DupMode::kKeepGroups;
  } else if (s.Given(Command::kDupe)) {
    d.end_mode = DupMode::kKeepUnique;
  } else if (s.Given(Command::kDups)) {
    d.end_mode = DupMode::kKeepLater;
  } else {
    d.end_mode = DupMode::kKeepFirst;
  }
  d.prepared = true;
}

bool LusCopies(const SortSettings& s) { return s.Has(FileType::kLus) && s.lus_format != 253; }

// A duplicate key in a record. E runs from the position to the end of the record.
FieldView LocateKey(const SortSettings& s, const uint8_t* record, uint16_t length,
                    const DupKey& key) {
  if (key.length != kLengthE) return LocateField(s, record, length, key.start, key.length);
  if (key.start > length) return FieldView{record + length, 0};
  const auto rest = static_cast<uint16_t>(length - key.start + 1);
  // A rest of 65535 bytes would read as Z; such a rest can only start at the first byte.
  if (rest == kLengthZ) return FieldView{record, rest};
  return LocateField(s, record, length, key.start, rest);
}

FieldView WorkCopy(FieldView field, const uint8_t* record_end, std::vector<uint8_t>& work) {
  if (work.size() < field.length) work.resize(field.length);
  const uint16_t stored =
      UnescapeLusField(field, record_end, work.data(), static_cast<uint16_t>(work.size()));
  return FieldView{work.data(), stored};
}

uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// Duplicate keys compare by the CHA rule, or by the ALP rule when A is given; never by the
// sort keys' own types.
bool FieldsEqual(const SortSettings& s, FieldView a, FieldView b) {
  if (s.Has(FileType::kPcb)) {
    // Tabs count as eight blanks, so fields of different lengths may be equal.
    return TypeCompare(s, s.dup_a_rule ? DataType::kAlp : DataType::kCha, a.data, a.length, b.data,
                       b.length) == 0;
  }
  if (a.length != b.length) return false;
  if (!s.dup_a_rule) return std::memcmp(a.data, b.data, a.length) == 0;
  for (uint16_t i = 0; i < a.length; ++i) {
    if (Upper(a.data[i]) != Upper(b.data[i])) return false;
  }
  return true;
}

bool IsDuplicate(WorkArea& ctx, const uint8_t* current, uint16_t current_length,
                 const uint8_t* held, uint16_t held_length) {
  const SortSettings& s = ctx.settings;
  DupState& d = ctx.dup;
  const bool lus = LusCopies(s);
  for (uint16_t k = 0; k < s.dup_key_count; ++k) {
    const DupKey& key = s.dup_keys[k];
    FieldView a = LocateKey(s, current, current_length, key);
    FieldView b = LocateKey(s, held, held_length, key);
    if (lus) {
      a = WorkCopy(a, current + current_length, d.work_current);
      b = WorkCopy(b, held + held_length, d.work_held);
    }
    if (!FieldsEqual(s, a, b)) return false;
  }
  return true;
}

uint8_t* HoldData(WorkArea& ctx) { return ctx.memory.hold_buffer.data; }

// A record longer than the hold size cannot be held (256).
bool Hold(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn, uint32_t rba) {
  DupState& d = ctx.dup;
  if (length > ctx.settings.hold_size || HoldData(ctx) == nullptr ||
      length > ctx.memory.hold_buffer.bytes()) {
    return Fail(ctx, Status::kHoldTooSmall);
  }
  std::memcpy(HoldData(ctx), record, length);
  d.held = true;
  d.held_length = length;
  d.held_rrn = rrn;
  d.held_rba = rba;
  return true;
}

bool WriteHeld(WorkArea& ctx) {
  DupState& d = ctx.dup;
  return d.sink->Put(ctx, HoldData(ctx), d.held_length, d.held_rrn, d.held_rba, d.group_count);
}

// The smallest group keep-first writes: the DUPC number, taken as unsigned.
uint32_t MinimumGroup(const SortSettings& s) { return static_cast<uint32_t>(s.dupc_value); }

}  // namespace

bool DuplicatesActive(const SortSettings& s) {
  return s.duplicates || s.Given(Command::kDupo) || s.Given(Command::kDupe) ||
         s.Given(Command::kDupi) || s.Given(Command::kDups) || s.Given(Command::kSum);
}

bool DupOffer(WorkArea& ctx, const uint8_t* record, uint16_t length, uint32_t rrn, uint32_t rba) {
  const SortSettings& s = ctx.settings;
  DupState& d = ctx.dup;
  if (!d.prepared) PrepareModes(s, d);
  if (!d.held) {
    if (!Hold(ctx, record, length, rrn, rba)) return false;
    d.group_count = 1;
    d.first_not_written = true;
    return true;
  }
  const bool duplicate = IsDuplicate(ctx, record, length, HoldData(ctx), d.held_length);
  if (duplicate) ++d.group_count;
  switch (d.step_mode) {
    case DupMode::kKeepFirst:
      if (duplicate) {
        if (s.Given(Command::kSum) && d.fold != nullptr) {
          d.fold(ctx, record, length, HoldData(ctx), d.held_length);
        }
        return true;
      }
      if (d.group_count >= MinimumGroup(s) && !WriteHeld(ctx)) return false;
      d.group_count = 1;
      break;
    case DupMode::kKeepUnique:
      if (duplicate) return true;
      if (d.group_count == 1 && !WriteHeld(ctx)) return false;
      d.group_count = 1;
      break;
    case DupMode::kKeepGroups:
      if (duplicate) {
        if (!WriteHeld(ctx)) return false;
        d.group_count = 2;
      } else {
        if (d.group_count > 1 && !WriteHeld(ctx)) return false;
        d.group_count = 1;
      }
      break;
    case DupMode::kKeepLater:
      if (duplicate) {
        if (!d.first_not_written && !WriteHeld(ctx)) return false;
        d.first_not_written = false;
        d.group_count = 2;
      } else {
        if (d.group_count > 1) {
          d.first_not_written = true;
          if (!WriteHeld(ctx)) return false;
        }
        d.group_count = 1;
      }
      break;
  }
  return Hold(ctx, record, length, rrn, rba);
}

bool DupEnd(WorkArea& ctx) {
  DupState& d = ctx.dup;
  if (!d.held) return true;
  if (!d.prepared) PrepareModes(ctx.settings, d);
  d.held = false;
  bool keep = false;
  switch (d.end_mode) {
    case DupMode::kKeepFirst:
      keep = d.group_count >= MinimumGroup(ctx.settings);
      break;
    case DupMode::kKeepUnique:
      keep = d.group_count == 1;
      break;
    case DupMode::kKeepGroups:
    case DupMode::kKeepLater:
      keep = d.group_count != 1;
      break;
  }
  return !keep || WriteHeld(ctx);
}

}  // namespace engine
