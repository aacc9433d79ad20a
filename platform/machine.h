// The machine: the DOS services, memory, expanded memory, console and fault plan that the
// engine and the driver run on. The programs use the default machine, configured from
// environment variables; tests build their own.
//
// Environment variables of the default machine:
//   NGLIST_DOS_VERSION   "major.minor" reported by the version query (default 5.0)
//   NGLIST_OPEN_FILES    open-file limit of the handle table (default 40)
//   NGLIST_FREE_MEMORY   free conventional memory in paragraphs (default 61440)
//   NGLIST_EMS_PAGES     expanded-memory pages offered; 0 means no expanded memory (default 900,
//                        800 on the large machine)
//   NGLIST_MACHINE       "default", or "large": a machine whose memory is not held to 16-bit
//                        segments, so that a memory load may hold more than 16,383 records and
//                        use every expanded-memory page a record reference can name
//   NGLIST_THREADS       threads the engine may use for pure work (sorting a memory load,
//                        merging few inputs), the coordinating one included: 1 to 256
//                        (default: the cores the process may run on)
//   NGLIST_ASYNC_IO      "0": the reads and writes of disk files happen in the calls, on the
//                        coordinating thread; "1": with more than one thread they are written
//                        behind and read ahead on an I/O thread; unset: so with 4 threads or
//                        more
//   NGLIST_FAULTS        fault plan, "service:nth:error[:short][,...]" (see faults.h)
//   NGLIST_FAULTS_LOG    file that receives the call log of the fault plan (see faults.h)
//   NGLIST_KEEP_WORK_FILES  "1": the work files and header file of a call that failed, or
//                        of a process ended by SIGINT, SIGTERM or SIGHUP, are left in place
//                        for diagnosis; "0" (default): they are deleted
//   NGLIST_RECMAN        "on" or "off": off, the record manager answers as one not loaded
//                        (default on)
//   NGLIST_RECMAN_HASH_COST  cost of the owner hashes of new record files: "interactive"
//                        (default), "moderate", "sensitive", or "min" (for tests only)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/memory.h"
#include "platform/ems/ems.h"
#include "platform/faults.h"
#include "platform/recman/record_manager.h"
#include "platform/workers.h"

namespace platform {

// The expanded memory the large machine offers unless told otherwise: 12.5 MB of records,
// about 32 MB with the rows that sort and index them.
inline constexpr uint16_t kLargeMachineEmsPages = 800;

struct MachineConfig {
  DosConfig dos;
  MemoryConfig memory;
  EmsConfig ems;
  RecordManagerConfig recman;
  std::string faults;      // a fault plan text
  std::string faults_log;  // where the fault plan's call log goes; empty: no log
  // The large machine: the record table's columns are not held to one segment each, and
  // expanded memory may be used up to the largest page a record reference can name.
  bool large = false;
  // Threads for pure work, the caller's included; 0: as many as the cores the process may
  // run on.
  unsigned threads = 0;
  // Disk files written behind and read ahead (DosConfig::queued_io): 1 with more than one
  // thread, 0 never; unset (-1), with at least kQueuedIoThreads threads. Read ahead only
  // where the process may run on kReadAheadCores cores or more (DosConfig::read_ahead).
  int8_t async_io = -1;
  static constexpr unsigned kQueuedIoThreads = 2;
  static constexpr unsigned kReadAheadCores = 4;
  // Reads the environment variables above over the defaults; false with a message in *error
  // when one is malformed.
  [[nodiscard]] bool FromEnvironment(std::string* error);
};

class Machine {
 public:
  // A machine on the given console (the terminal console when null).
  explicit Machine(MachineConfig config = {}, std::unique_ptr<Console> console = nullptr);
  ~Machine();

  Dos& dos() { return *dos_; }
  DosMemory& memory() { return *memory_; }
  Ems& ems() { return *ems_; }
  RecordManager& recman() { return *recman_; }
  Console& console() { return *console_; }
  FaultPlan& faults() { return faults_; }
  Workers& workers() { return workers_; }
  bool large() const { return large_; }

 private:
  FaultPlan faults_;
  bool large_ = false;
  Workers workers_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<DosMemory> memory_;
  std::unique_ptr<Ems> ems_;
  std::unique_ptr<RecordManager> recman_;
};

// The process's machine, built from the environment on first use (exits with a message when
// a variable is malformed).
Machine& DefaultMachine();

}  // namespace platform
