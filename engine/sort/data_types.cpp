// The data-type table: one rule per DataType code, in the order of the codes, and the type
// comparison that selection, the duplicate filter and the summary fields call.
#include "engine/sort/data_types.h"

#include "engine/sort/compare.h"

namespace engine {

const TypeRule kTypeRules[kDataTypeCount] = {
    CompareAlp,  // ALP
    CompareAlt,  // ALT
    CompareBin,  // BIN
    CompareBr6,  // BR6
    CompareBr1,  // BR1
    CompareCha,  // CHA
    CompareDp,   // DP
    CompareDfp,  // DFP
    CompareE,    // E
    CompareInt,  // INT
    CompareJn,   // JN
    CompareNum,  // NUM
    ComparePac,  // PAC
    CompareSp,   // SP
    CompareTs,   // TS
    CompareUse,  // USE
    CompareWor,  // WOR
    CompareZon,  // ZON
    CompareBit,  // BIT
    CompareDat,  // DAT
    CompareTim,  // TIM
    CompareCb,   // CB
    CompareFi,   // FI
    CompareBda,  // BDA
};

int TypeCompare(const SortSettings& settings, DataType type, const uint8_t* a, uint16_t a_length,
                const uint8_t* b, uint16_t b_length) {
  return kTypeRules[static_cast<int>(type)](settings, a, a_length, b, b_length);
}

}  // namespace engine
