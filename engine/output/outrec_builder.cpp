// The output-record builder: sizing (every item's length for this record) and building (the
// bytes in item order, after the prefix word of the prefixed formats). Copies that reach past
// the end of the record are filled with blanks; nothing is ever read outside the record.
#include "engine/output/outrec_builder.h"

#include <algorithm>
#include <cstring>

#include "engine/input/field_locate.h"

namespace engine {

namespace {

// The bytes a special item always contributes.
uint16_t SpecialWidth(OutrecKind kind) {
  switch (kind) {
    case OutrecKind::kRecl:
    case OutrecKind::kHlR:
      return 2;
    case OutrecKind::kRrn:
    case OutrecKind::kRba:
      return 4;
    case OutrecKind::kBtR:
      return 5;
    case OutrecKind::kArrn:
      return kArrnWidth;
    case OutrecKind::kDupc:
      return kDupcWidth;
    default:
      return 0;
  }
}

// Position 0 is taken as position 1, so that a copy never starts in front of the record.
uint16_t FirstPosition(uint16_t start) { return start == 0 ? 1 : start; }

// value in decimal, right-aligned in width characters with leading '0'; a value with more
// digits keeps its low-order digits.
void PutDecimal(uint32_t value, int width, uint8_t* out) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

void PutLittle16(uint32_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}

void PutLittle32(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Copies count record bytes from offset `from` of the record; bytes at or beyond the end of
// the record are blanks.
void CopyWithFill(const uint8_t* record, uint16_t length, uint32_t from, uint16_t count,
                  uint8_t* out) {
  const uint32_t inside = from >= length ? 0 : std::min<uint32_t>(count, length - from);
  if (inside > 0) std::memcpy(out, record + from, inside);
  if (inside < count) std::memset(out + inside, ' ', count - inside);
}

}  // namespace

uint16_t OutputPrefixSize(const SortSettings& settings, bool rip_variable) {
  if (settings.Has(FileType::kMs) || settings.Has(FileType::kMi2)) return 2;
  if (settings.Has(FileType::kRip) && rip_variable) return 2;
  return 0;
}

bool OutrecInForce(const SortSettings& settings) {
  return settings.Given(Command::kOutr) && settings.outrec_count > 0;
}

uint32_t ComputeOutputLength(const SortSettings& settings, uint16_t prefix, const uint8_t* record,
                             uint16_t length, OutputLayout* layout) {
  if (!OutrecInForce(settings)) {
    if (layout != nullptr) layout->total = length;
    return length;
  }
  OutputLayout local;
  OutputLayout& out = layout != nullptr ? *layout : local;
  uint32_t total = prefix;
  const int count = std::min<int>(settings.outrec_count, kMaxOutrecItems);
  for (int i = 0; i < count; ++i) {
    const OutrecItem& item = settings.outrec[i];
    uint16_t n = 0;
    switch (item.kind) {
      case OutrecKind::kPosition:
        n = item.length;
        out.from[i] = nullptr;
        break;
      case OutrecKind::kRest: {
        // From the start position to the end of the record, less the drop count k.
        const int32_t rest = static_cast<int32_t>(length) - FirstPosition(item.start) + 1 - prefix -
                             settings.rest_drop_count;
        n = rest > 0 ? static_cast<uint16_t>(rest) : 0;
        out.from[i] = nullptr;
        break;
      }
      case OutrecKind::kField: {
        // The locator gives the value's bytes inside the record (a quoted value without its
        // quotes); a missing field is empty.
        const FieldView field = LocateField(settings, record, length, item.start, kFieldNumber);
        n = field.length;
        out.from[i] = field.data;
        break;
      }
      case OutrecKind::kLiteral:
        n = std::min<uint16_t>(item.length, kOperandSize);
        break;
      default:
        n = SpecialWidth(item.kind);
        break;
    }
    out.length[i] = n;
    total += n;
  }
  out.total = total;
  return total;
}

void BuildFromLayout(const SortSettings& settings, uint16_t prefix, const uint8_t* record,
                     uint16_t length, uint32_t rrn, uint32_t rba, uint32_t dup_count,
                     const OutputLayout& layout, uint8_t* out) {
  const uint32_t total = layout.total;
  if (!OutrecInForce(settings)) {
    std::memcpy(out, record, total);
    return;
  }
  uint8_t* p = out;
  if (prefix == 2) {
    PutLittle16(total - 2, p);
    p += 2;
  }
  const int count = std::min<int>(settings.outrec_count, kMaxOutrecItems);
  for (int i = 0; i < count; ++i) {
    const OutrecItem& item = settings.outrec[i];
    const uint16_t n = layout.length[i];
    switch (item.kind) {
      case OutrecKind::kPosition:
      case OutrecKind::kRest:
        CopyWithFill(record, length, FirstPosition(item.start) - 1u + prefix, n, p);
        break;
      case OutrecKind::kField: {
        // The located value lies inside the record; clip it there all the same.
        const uint8_t* from = layout.from[i];
        const uint8_t* end = record + length;
        const size_t inside = from == nullptr || from < record || from >= end
                                  ? 0
                                  : std::min<size_t>(n, static_cast<size_t>(end - from));
        if (inside > 0) std::memcpy(p, from, inside);
        if (inside < n) std::memset(p + inside, ' ', n - inside);
        break;
      }
      case OutrecKind::kLiteral:
        std::memcpy(p, item.text.data(), n);
        break;
      case OutrecKind::kRecl:
        PutLittle16(total - 2, p);
        break;
      case OutrecKind::kHlR:
        p[0] = static_cast<uint8_t>((total - 2) >> 8);
        p[1] = static_cast<uint8_t>(total - 2);
        break;
      case OutrecKind::kBtR:
        // A record shorter than its 8-byte header has no data length: zeros, not a wrapped
        // number.
        PutDecimal(total >= 8 ? static_cast<uint16_t>(total - 8) : 0, 5, p);
        break;
      case OutrecKind::kRrn:
        PutLittle32(rrn, p);
        break;
      case OutrecKind::kRba:
        PutLittle32(rba, p);
        break;
      case OutrecKind::kArrn:
        PutDecimal(rrn, kArrnWidth, p);
        break;
      case OutrecKind::kDupc:
        PutDecimal(dup_count, kDupcWidth, p);
        break;
      default:
        std::memset(p, ' ', n);
        break;
    }
    p += n;
  }
}

bool FixedOutputLength(const SortSettings& settings, uint16_t prefix, uint16_t* total) {
  uint32_t sum = prefix;
  const int count = std::min<int>(settings.outrec_count, kMaxOutrecItems);
  for (int i = 0; i < count; ++i) {
    const OutrecItem& item = settings.outrec[i];
    switch (item.kind) {
      case OutrecKind::kRest:
        return false;
      case OutrecKind::kField:
        break;
      case OutrecKind::kPosition:
        sum += item.length;
        break;
      case OutrecKind::kLiteral:
        sum += std::min<uint16_t>(item.length, kOperandSize);
        break;
      default:
        sum += SpecialWidth(item.kind);
        break;
    }
  }
  *total = static_cast<uint16_t>(sum);
  return true;
}

}  // namespace engine
