// Fault injection for the platform services: make the n-th call of a named service fail
// with a given DOS error, or make a read or write come up short, so that every failure
// status of the engine can be tested. Service names are the lower-case operation names of
// the services ("open", "create", "createnew", "read", "write", "seek", "close", "delete",
// "rename", "findfirst", "findnext", "alloc", "free", "emsstatus", "emsalloc", "emsmap",
// "emsfree", "emssave", "emsrestore", "emsmapsize", ...); the record manager's are "rmversion",
// "rmopen", "rmstat", "rmstep", "rmgetge", "rmgetnext", "rmgetpos", "rmclose", and their error is
// the record status the call returns. A call log, when started, records every call so that a
// fault sweep can tell which calls a run made and whether its fault fired.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Fault {
  std::string service;       // which service
  uint32_t nth = 1;          // the n-th call of it (1-based, counted from the plan's start)
  uint16_t error = 0;        // DOS error to report; 0 with short_count set: a short transfer
  int32_t short_count = -1;  // >= 0: the read or write transfers only this many bytes
  bool repeat = false;       // fail every call from the n-th on
};

class FaultPlan {
 public:
  void Add(Fault f);
  void Clear();
  // Parses "service:nth:error[:short][,...]" (short "-" for none; nth "n+" repeats).
  // Returns false on a malformed text.
  [[nodiscard]] bool Parse(std::string_view text);
  // Counts one call of the service; returns the fault to apply to it, or nullptr.
  const Fault* Hit(std::string_view service);
  // Starts the call log (NGLIST_FAULTS_LOG): the file is made anew and receives one line per
  // call from then on, "service nth", with " fault" added when the plan made that call fail
  // or come up short. A line with a fault goes out at once, so it survives a crash that
  // follows; the others when the log ends (with the plan) or its buffer fills. Returns false
  // when the file cannot be made.
  [[nodiscard]] bool StartLog(const std::string& path);

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::vector<Fault> faults_;
  std::vector<std::pair<std::string, uint32_t>> calls_;
  std::unique_ptr<std::FILE, CloseFile> log_;
};

}  // namespace platform
