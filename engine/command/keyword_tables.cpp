// The handler of every command, in command-table order, for the dispatch loop.
#include "engine/command/keyword_tables.h"

#include "engine/command/handlers.h"

namespace engine {

const std::array<CommandHandler, kCommandCount> kCommandHandlers = {
    HandleAddr,        // ADDR
    HandleAlts,        // ALTS
    HandleBypa,        // BYPA
    HandleDeli,        // DELI
    HandleDuplicates,  // DUPO
    HandleSwitch,      // EQUA
    HandleFile,        // FILE
    HandleIncl,        // INCL
    HandleKeyo,        // KEYO
    HandleLimi,        // LIMI
    HandleMerg,        // MERG
    HandleOmit,        // OMIT
    HandleOpen,        // OPEN
    HandleOrig,        // ORIG
    HandleOutf,        // OUTF
    HandleOutr,        // OUTR
    HandleSwitch,      // OVER
    HandleSwitch,      // PAUS
    HandleReco,        // RECO
    HandleSort,        // SORT
    HandleTag,         // TAG
    HandleUser,        // USER
    HandleWork,        // WORK
    HandleSwitch,      // 4BYT
    HandleVerb,        // VERB
    HandleSwitch,      // NOEM
    HandleApos,        // APOS
    HandleSwitch,      // DISP
    HandleDuplicates,  // DUPE
    HandleDuplicates,  // DUPI
    HandleTerm,        // TERM
    HandleSum,         // SUM
    HandleDuplicates,  // DUPS
    HandleSwitch,      // APPE
    HandleLimi,        // LAST
};

}  // namespace engine
