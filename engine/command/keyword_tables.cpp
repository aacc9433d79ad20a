// The handler of every command, in command-table order, for the dispatch loop.
#include "engine/command/keyword_tables.h"

#include "engine/command/handlers.h"

namespace engine {

const std::array<CommandHandler, kCommandCount> kCommandHandlers = {
    HandleAddr, HandleAlts, HandleBypa, HandleDeli, HandleDupo, HandleEqua, HandleFile,
    HandleIncl, HandleKeyo, HandleLimi, HandleMerg, HandleOmit, HandleOpen, HandleOrig,
    HandleOutf, HandleOutr, HandleOver, HandlePaus, HandleReco, HandleSort, HandleTag,
    HandleUser, HandleWork, Handle4byt, HandleVerb, HandleNoem, HandleApos, HandleDisp,
    HandleDupe, HandleDupi, HandleTerm, HandleSum,  HandleDups, HandleAppe, HandleLast,
};

}  // namespace engine
