// The output-record builder: turns one record as the sorting core delivers it into the bytes
// of one output record, by the OUTREC list in force (written, or implied by the file type,
// ADDR or KEYO). Without a list the output record is the stored record unchanged.
//
// Example (DEL(32), OUTREC(#1,',A',CRLF)): "comp.lang.c 0001 0002 y\r\n" gives "comp.lang.c,A\r\n".
#pragma once

#include <array>
#include <cstdint>

#include "engine/state/settings.h"

namespace engine {

// The sizes of one record's items, fixed by the sizing step and used by the building step, so
// that a field is located once per record. The sizing step fills the entries of the list's
// items and nothing else reads them, so the arrays are left unset (one layout per record).
// The field pointers lie inside the record that was sized: a layout is good only as long as
// that record stays where it is, and only for it.
struct OutputLayout {
  uint32_t total = 0;  // T; above 65,535 the record can't be written
  std::array<const uint8_t*, kMaxOutrecItems> from;  // field items: where the bytes start
  std::array<uint16_t, kMaxOutrecItems> length;      // every item: the bytes it contributes
};

// The prefix word that MS, MI2 and variable RIP records begin with: 2 for these, else 0.
// rip_variable: the RIP header marked variable-length records.
uint16_t OutputPrefixSize(const SortSettings& settings, bool rip_variable);

// True when an OUTREC list (written or implicit) is in force.
bool OutrecInForce(const SortSettings& settings);

// The sizing step: the length T of the output record for the stored record (record, length);
// fills *layout for BuildFromLayout when given. Without a list T is the stored length.
// REQUIRES: prefix is OutputPrefixSize() of this call.
uint32_t ComputeOutputLength(const SortSettings& settings, uint16_t prefix, const uint8_t* record,
                             uint16_t length, OutputLayout* layout = nullptr);

// The building step: writes layout.total bytes to out. REQUIRES: layout was filled by
// ComputeOutputLength for the same record, out has room for layout.total bytes.
void BuildFromLayout(const SortSettings& settings, uint16_t prefix, const uint8_t* record,
                     uint16_t length, uint32_t rrn, uint32_t rba, uint32_t dup_count,
                     const OutputLayout& layout, uint8_t* out);

// The sum of the item lengths of the list (field items count 0), for the OUTF header.
// False when the list has a rest-of-record item and so no fixed length.
[[nodiscard]] bool FixedOutputLength(const SortSettings& settings, uint16_t prefix,
                                     uint16_t* total);

}  // namespace engine
