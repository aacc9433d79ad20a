// What the tests of the DOS services share: a DOS on an in-memory console with its own fault
// plan, whole-file reads and writes through handles, and a pipe for standard input.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/faults.h"

namespace platform {

// A DOS on a fresh in-memory console, with its own fault plan.
struct TestDos {
  explicit TestDos(DosConfig config = {}) : dos(config, &faults, &console) {}
  FaultPlan faults;
  MemoryConsole console;
  Dos dos;
};

// Reads the whole file behind an open handle from its current position.
inline std::string ReadAll(Dos& dos, Handle h) {
  std::string text;
  char buffer[7];  // small, so that several reads are needed
  uint32_t got = 0;
  do {
    EXPECT_EQ(dos.Read(h, buffer, sizeof buffer, &got), DosError::kNone);
    text.append(buffer, got);
  } while (got == sizeof buffer);
  return text;
}

inline std::string OpenAndRead(Dos& dos, std::string_view name) {
  Handle h = 0;
  const uint16_t error = dos.Open(name, 0, &h);
  if (error != DosError::kNone) return "error " + std::to_string(error);
  std::string text = ReadAll(dos, h);
  EXPECT_EQ(dos.Close(h), DosError::kNone);
  return text;
}

inline void WriteFile(Dos& dos, std::string_view name, std::string_view bytes) {
  Handle h = 0;
  ASSERT_EQ(dos.Create(name, 0, &h), DosError::kNone) << name;
  uint32_t written = 0;
  ASSERT_EQ(dos.Write(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &written),
            DosError::kNone);
  ASSERT_EQ(written, bytes.size());
  ASSERT_EQ(dos.Close(h), DosError::kNone);
}

// A pipe whose ends are closed at the end of the test.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    CloseWriter();
    if (fds[0] >= 0) close(fds[0]);
  }
  void CloseWriter() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  void Put(std::string_view bytes) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fds[2] = {-1, -1};
};

}  // namespace platform
