// Field location: a field number (fields split at the delimiter, a field may be quoted with
// double quotes), a position and a length, or a position and Z (up to the first NUL byte),
// turned into the bytes of one record. Nothing outside the record is ever read or returned.
#include "engine/input/field_locate.h"

#include <cstring>

namespace engine {
namespace {

constexpr uint8_t kFieldQuote = '"';
constexpr uint8_t kTab = '\t';
constexpr uint8_t kLusCounted = 253;
constexpr uint8_t kLusEscape = 252;

// The bytes at the end of a record that no numbered field includes: CR LF for the text
// formats, the terminator of GP and LGP, and the same two bytes for every other format.
uint32_t TerminatorLength(const SortSettings& s) {
  switch (s.file_type) {
    case FileType::kTxt:
    case FileType::kTab:
    case FileType::kPcb:
    case FileType::kFtx:
      return 2;
    default:
      return s.terminator_count;
  }
}

// The byte that position 1 denotes: past the length prefix of the prefixed formats.
uint32_t PositionOffset(const SortSettings& s) {
  switch (s.file_type) {
    case FileType::kMs:
    case FileType::kMi2:
      return 2;
    case FileType::kRus:
      return 4;
    case FileType::kCvs:
    case FileType::kRv:
    case FileType::kRip:
      return s.prefix_width;
    default:
      return 0;
  }
}

const uint8_t* Find(const uint8_t* from, const uint8_t* end, uint8_t byte) {
  const void* hit = std::memchr(from, byte, static_cast<size_t>(end - from));
  return hit != nullptr ? static_cast<const uint8_t*>(hit) : end;
}

FieldView Span(const uint8_t* from, const uint8_t* to) {
  return {from, static_cast<uint16_t>(to - from)};
}

// Field n of the data [p, e).
FieldView NumberedField(const uint8_t* p, const uint8_t* e, uint16_t n, uint8_t delimiter) {
  if (n == 0) return {p, 0};
  // Pass over n - 1 fields: a delimiter ends one, a quoted stretch hides the delimiters in it.
  for (uint16_t k = 1; k < n; ++k) {
    for (;;) {
      if (p >= e) return {e, 0};  // fewer fields
      const uint8_t c = *p;
      if (c == delimiter) {
        ++p;
        break;
      }
      if (c == kFieldQuote) {
        const uint8_t* close = Find(p + 1, e, kFieldQuote);
        if (close == e) return {e, 0};
        p = close;
      }
      ++p;
    }
  }
  if (p < e && *p == kFieldQuote) return Span(p + 1, Find(p + 1, e, kFieldQuote));
  return Span(p, Find(p, e, delimiter));
}

// The byte of a TAB or PCB record that shows column `column` (0-based): a tab covers the
// columns up to the next multiple of 8 (TAB) or 8 columns (PCB). The length when none does.
uint32_t ColumnByte(const uint8_t* data, uint32_t length, uint32_t column, bool tab_stops) {
  uint32_t col = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t width = data[i] != kTab ? 1 : tab_stops ? 8 - col % 8 : 8;
    if (column < col + width) return i;
    col += width;
  }
  return length;
}

// The byte of a LUS record that position p (1-based) denotes.
uint32_t LusByte(const SortSettings& s, const uint8_t* data, uint32_t length, uint32_t p) {
  if (length == 0) return 0;
  if (s.lus_format == kLusCounted) return p + data[0] % 4;
  // A byte 252 and the byte after it are one position.
  uint32_t i = 0;
  for (uint32_t count = 1; count < p && i < length; ++count) {
    i += data[i] == kLusEscape ? 2 : 1;
  }
  return i;
}

}  // namespace

FieldView LocateField(const SortSettings& settings, const uint8_t* record, uint16_t length,
                      uint16_t first, uint16_t second) {
  const uint8_t* data = record;
  uint32_t l = length;
  uint32_t t = TerminatorLength(settings);
  uint32_t a = PositionOffset(settings);
  uint32_t z_end = l >= 2 ? l - 2 : 0;  // a Z field never takes the record's last two bytes
  if (settings.record_level) {
    // A record of the record-level entry: its 2-byte length, then the data, unterminated.
    if (l < 2) return {record, 0};
    data = record + 2;
    l -= 2;
    // Bytes the caller keeps in front of the data are not part of the record's fields.
    const uint32_t skip = settings.record_level_skip < l ? settings.record_level_skip : l;
    data += skip;
    l -= skip;
    t = 0;
    a = 0;
    z_end = l;
  }
  if (second == kFieldNumber) {
    return NumberedField(data, data + (l > t ? l - t : 0), first, settings.delimiter);
  }
  // Position 0 would be the byte in front of the record: it denotes nothing.
  if (first == 0) return {data, 0};

  uint32_t o = first - 1 + a;
  if (!settings.record_level) {
    if (settings.Has(FileType::kLus)) {
      o = LusByte(settings, data, l, first);
    } else if (second != kLengthZ &&
               (settings.Has(FileType::kTab) || settings.Has(FileType::kPcb))) {
      o = ColumnByte(data, l, first - 1u, settings.Has(FileType::kTab));
    }
  }

  if (second == kLengthZ) {
    if (o >= z_end) return {data + (o < l ? o : l), 0};
    return Span(data + o, Find(data + o, data + z_end, 0));
  }
  if (o >= l) return {data + l, 0};
  const uint32_t cut = l - o < second ? l - o : second;
  return {data + o, static_cast<uint16_t>(cut)};
}

uint16_t UnescapeLusField(FieldView field, const uint8_t* record_end, uint8_t* work,
                          uint16_t capacity) {
  const uint8_t* from = field.data;
  const uint16_t wanted = field.length < capacity ? field.length : capacity;
  uint16_t stored = 0;
  while (stored < wanted && from < record_end) {
    uint8_t c = *from++;
    if (c == kLusEscape) {
      if (from == record_end) break;
      c = *from++;
    }
    work[stored++] = c;
  }
  return stored;
}

}  // namespace engine
