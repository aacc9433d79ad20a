// The command handlers and the closing steps of the parse. The dispatch loop records each
// command word in the given-commands set and calls its handler with the scanner just behind the
// word; a handler reads its own arguments (NextToken, the number readers, the parenthesis
// tests), writes its settings afresh, and returns false with the status set when its arguments
// are wrong.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// Key clauses (keys.cpp).
[[nodiscard]] bool HandleSort(WorkArea& ctx);
[[nodiscard]] bool HandleMerg(WorkArea& ctx);
// Record-format clauses (record_format.cpp).
[[nodiscard]] bool HandleFile(WorkArea& ctx);
[[nodiscard]] bool HandleDeli(WorkArea& ctx);
[[nodiscard]] bool HandleApos(WorkArea& ctx);
[[nodiscard]] bool HandleReco(WorkArea& ctx);
[[nodiscard]] bool HandleBypa(WorkArea& ctx);
// Job settings (job_settings.cpp).
[[nodiscard]] bool HandleAlts(WorkArea& ctx);
[[nodiscard]] bool HandleLimi(WorkArea& ctx);  // LIMI and LAST, another name of it
[[nodiscard]] bool HandleOpen(WorkArea& ctx);
[[nodiscard]] bool HandleOrig(WorkArea& ctx);
[[nodiscard]] bool HandleOutf(WorkArea& ctx);
[[nodiscard]] bool HandleTag(WorkArea& ctx);
[[nodiscard]] bool HandleUser(WorkArea& ctx);
[[nodiscard]] bool HandleWork(WorkArea& ctx);
[[nodiscard]] bool HandleVerb(WorkArea& ctx);
[[nodiscard]] bool HandleTerm(WorkArea& ctx);
// The switches without arguments: EQUA, OVER, PAUS, 4BYT, NOEM, DISP, APPE.
[[nodiscard]] bool HandleSwitch(WorkArea& ctx);
// Selection clauses (selection_clauses.cpp).
[[nodiscard]] bool HandleIncl(WorkArea& ctx);
[[nodiscard]] bool HandleOmit(WorkArea& ctx);
// Output-list clauses (outrec_clauses.cpp).
[[nodiscard]] bool HandleOutr(WorkArea& ctx);
[[nodiscard]] bool HandleAddr(WorkArea& ctx);
[[nodiscard]] bool HandleKeyo(WorkArea& ctx);
// Duplicate and summary clauses (duplicate_clauses.cpp).
[[nodiscard]] bool HandleDuplicates(WorkArea& ctx);  // DUPO, DUPE, DUPI, DUPS
[[nodiscard]] bool HandleSum(WorkArea& ctx);

// Closing steps written beside their clauses (the others live with the dispatch loop), run in
// the order the dispatch loop gives them.
// SUM: refused with a duplicate mode (15255) or without SORT or MERG (257); the sort keys
// become the duplicate keys of a keep-first filter.
[[nodiscard]] bool CloseSum(WorkArea& ctx);
// ADDR or KEYO: the record numbers or byte addresses that the reading phase must keep.
void CloseAddressNeeds(WorkArea& ctx);
// The implicit output lists (outrec_clauses.cpp): C2I and CI, ADDR, KEYO (244 for a key that
// is a delimited field or a Z key), and MI2 without OUTR.
void CloseImplicitC2iCi(WorkArea& ctx);
void CloseImplicitAddr(WorkArea& ctx);
[[nodiscard]] bool CloseImplicitKeyo(WorkArea& ctx);
void CloseImplicitMi2(WorkArea& ctx);

}  // namespace engine
