// The frame's own run state: handle budget, work-file names, run count, the counters that the
// phase messages show, and the destination of the current write.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

inline constexpr char kSuffixChars[] = "123456789ABCDEFGHIJKLMNOPQRSTU";
inline constexpr char kHeaderFileSuffix = 'Z';
// Slots of this call's files: the 30 runs, then the result of an intermediate merge (X), then
// the HeaderFile (Z).
inline constexpr int kWorkFileSlots = 32;

// The slot of a suffix: runs 0..29, then X, then the HeaderFile; -1 for any other character.
constexpr int WorkFileSlot(char suffix) {
  if (suffix == 'X') return kWorkFileSlots - 2;
  if (suffix == kHeaderFileSuffix) return kWorkFileSlots - 1;
  for (int i = 0; kSuffixChars[i] != '\0'; ++i) {
    if (kSuffixChars[i] == suffix) return i;
  }
  return -1;
}

enum class Destination : uint8_t {
  kNone,      // nothing to write
  kOutput,    // the final output file
  kWorkFile,  // a new work file for the run numbered run_count - 1
};

struct FrameState {
  uint16_t handle_budget = 0;           // work files that may be open at once (5..28)
  std::array<char, 12> base_name{};     // "SWmmsshh.00", NUL-terminated
  // This call's files that exist now, one bit per slot, and the base name ("SWmmsshh") each
  // was made under: a name found taken moves the call to a fresh base name, and the files
  // made before keep theirs.
  uint32_t files_made = 0;
  std::array<std::array<char, 8>, kWorkFileSlots> made_under{};
  // The bytes this call wrote to each of its work files, by slot (moved with the file when it
  // is renamed): a run read back is read to exactly this length, so one that ends sooner or
  // holds more has lost or gained bytes on the disk.
  std::array<uint64_t, kWorkFileSlots> bytes_written{};
  uint16_t run_count = 0;               // work files written and not yet merged away
  bool end_of_input = false;            // all input records have been read
  uint32_t records_read = 0;            // every record the record reader returned
  uint32_t records_written = 0;         // the count returned to the caller
  bool show_written = false;            // the next phase message shows records_written
  uint16_t merge_pass = 0;              // merge pass number (1 for the first)
  uint16_t intermediate_merges = 0;     // counter shown by "INT-MERGE"
  Destination destination = Destination::kNone;
  bool header_due = false;              // the retained header goes in front of this output
  bool pause_shown = false;             // the PAUS prompt has been shown
  bool memory_allocated = false;        // work memory came from DOS in this call
  // A plain sort of a file onto itself: the output is one of the inputs.
  bool output_is_input = false;
  // The final merge has begun to replace that input: the work files hold the only whole
  // copy of its records, and stay after a failure or a signal.
  bool runs_hold_input = false;
};

}  // namespace engine
