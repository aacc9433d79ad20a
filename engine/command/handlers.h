// The command handlers and the closing steps of the parse. The dispatch loop calls the handler
// of each command word with the scanner just behind the word; a handler reads its own arguments
// (NextToken, the number readers, the parenthesis tests), records its command in the
// given-commands set, writes its settings afresh, and returns false with the status set when
// its arguments are wrong.
#pragma once

#include "engine/state/work_area.h"

namespace engine {

// The whole parse of the request's command text, closing steps included.
[[nodiscard]] bool ParseCommandText(WorkArea& ctx);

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
[[nodiscard]] bool HandleEqua(WorkArea& ctx);
[[nodiscard]] bool HandleLimi(WorkArea& ctx);
[[nodiscard]] bool HandleLast(WorkArea& ctx);
[[nodiscard]] bool HandleOpen(WorkArea& ctx);
[[nodiscard]] bool HandleOrig(WorkArea& ctx);
[[nodiscard]] bool HandleOutf(WorkArea& ctx);
[[nodiscard]] bool HandleOver(WorkArea& ctx);
[[nodiscard]] bool HandlePaus(WorkArea& ctx);
[[nodiscard]] bool HandleTag(WorkArea& ctx);
[[nodiscard]] bool HandleUser(WorkArea& ctx);
[[nodiscard]] bool HandleWork(WorkArea& ctx);
[[nodiscard]] bool Handle4byt(WorkArea& ctx);
[[nodiscard]] bool HandleVerb(WorkArea& ctx);
[[nodiscard]] bool HandleNoem(WorkArea& ctx);
[[nodiscard]] bool HandleDisp(WorkArea& ctx);
[[nodiscard]] bool HandleTerm(WorkArea& ctx);
[[nodiscard]] bool HandleAppe(WorkArea& ctx);
// Selection clauses (selection_clauses.cpp).
[[nodiscard]] bool HandleIncl(WorkArea& ctx);
[[nodiscard]] bool HandleOmit(WorkArea& ctx);
// Output-list clauses (outrec_clauses.cpp).
[[nodiscard]] bool HandleOutr(WorkArea& ctx);
[[nodiscard]] bool HandleAddr(WorkArea& ctx);
[[nodiscard]] bool HandleKeyo(WorkArea& ctx);
// Duplicate and summary clauses (duplicate_clauses.cpp).
[[nodiscard]] bool HandleDupo(WorkArea& ctx);
[[nodiscard]] bool HandleDupe(WorkArea& ctx);
[[nodiscard]] bool HandleDupi(WorkArea& ctx);
[[nodiscard]] bool HandleDups(WorkArea& ctx);
[[nodiscard]] bool HandleSum(WorkArea& ctx);

// Closing steps written beside their clauses (the others live with the dispatch loop).
[[nodiscard]] bool CloseSum(WorkArea& ctx);             // step 6 (duplicate_clauses.cpp)
void CloseAddressNeeds(WorkArea& ctx);                  // step 7 (outrec_clauses.cpp)
void CloseImplicitC2iCi(WorkArea& ctx);                 // step 10
void CloseImplicitAddr(WorkArea& ctx);                  // step 11
[[nodiscard]] bool CloseImplicitKeyo(WorkArea& ctx);    // step 12 (244)
void CloseImplicitMi2(WorkArea& ctx);                   // step 13

}  // namespace engine
