// Field location: turns a field reference (a field number, a position and a length, or a
// position and Z) and a record into the address and length of the bytes meant. It never fails
// and never reaches outside the record: a reference outside the record gives length 0.
#pragma once

#include <cstdint>

#include "engine/state/field_view.h"
#include "engine/state/settings.h"

namespace engine {

// record and length: the stored record (terminator included). first/second: the reference
// (second 0: field number first; 65535: position and Z; else position and length). The result
// lies inside [record, record + length) and is valid as long as the record is. With
// settings.record_level the record is a record of the record-level entry: its 2-byte length,
// then its data; fields are located in the data past its first settings.record_level_skip
// bytes, and no terminator is cut off.
FieldView LocateField(const SortSettings& settings, const uint8_t* record, uint16_t length,
                      uint16_t first, uint16_t second);

// The work copy of a LUS field (format byte other than 253) with its escape bytes removed:
// bytes are taken from field.data (up to record_end at most), each byte 252 dropped and the
// byte after it taken as data, until field.length bytes or `capacity` bytes are stored.
// Returns the number stored: compare that many, since it can be less than field.length.
uint16_t UnescapeLusField(FieldView field, const uint8_t* record_end, uint8_t* work,
                          uint16_t capacity);

}  // namespace engine
