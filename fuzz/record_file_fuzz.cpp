// Fuzz target for the record manager's file reader. The first byte chooses what the rest is:
// even, the whole file; odd, patches (2-byte offset, 1 byte) to a good record file made here
// (fixed or variable records, two keys), which reaches the checks past SQLite's own far more
// often. The file is opened, described and read in physical order and in each key's order
// from a value taken from the input. The reader must never crash, never hand out a record
// longer than the file allows or of the wrong fixed length, never go back in physical order,
// never hand out a key below the value looked for or below the previous one, and never
// change the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/recman/record_manager.h"
#include "platform/recman/record_writer.h"

namespace {

using platform::RecordStatus::kBufferShort;
using platform::RecordStatus::kOk;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "record file reader invariant broken: %s\n", what);
  __builtin_trap();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A good file of 40 records, fixed (10 bytes) or variable (1 to 10), keys 0 (bytes 1-3) and
// 4 (bytes 5-8), made once per kind.
const std::string& GoodFile(bool variable) {
  static std::string made[2];
  std::string& bytes = made[variable];
  if (!bytes.empty()) return bytes;
  const std::string path = "good-" + std::to_string(getpid()) + ".dat";
  platform::RecordFileSpec spec;
  spec.record_length = 10;
  spec.variable = variable;
  spec.keys = {{0, 1, 3}, {4, 5, 4}};
  std::unique_ptr<platform::RecordFileWriter> writer;
  std::string error;
  unlink(path.c_str());
  Check(platform::RecordFileWriter::Create(path, spec, &writer, &error), "good file made");
  for (int i = 0; i < 40; ++i) {
    char record[16];
    std::snprintf(record, sizeof record, "%03d-%04d!", (i * 7) % 13, (i * 31) % 97);
    const size_t length = variable ? 1 + i % 10 : 10;
    Check(writer->Add({reinterpret_cast<const uint8_t*>(record), length}, &error), "good add");
  }
  Check(writer->Finish(&error), "good file finished");
  writer.reset();
  bytes = ReadAll(path);
  unlink(path.c_str());
  return bytes;
}

int Compare(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  const size_t n = na < nb ? na : nb;
  const int c = n == 0 ? 0 : std::memcmp(a, b, n);
  if (c != 0) return c;
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

void CheckRecord(const platform::RecordFileStat& stat, uint32_t length) {
  Check(length >= 1 && length <= stat.record_length, "record within the file's length");
  Check(stat.variable || length == stat.record_length, "fixed record of the file's length");
}

void ReadFile(platform::RecordManager& rm, const std::string& name, const uint8_t* value,
              size_t value_length) {
  platform::RecordHandle handle = 0;
  if (rm.Open(name, "", platform::kOpenReadOnly, &handle) != kOk) return;
  platform::RecordFileStat stat;
  Check(rm.Stat(handle, &stat) == kOk, "stat of an open file");
  std::vector<uint8_t> data(stat.record_length);
  uint32_t length = 0, position = 0, last_position = 0;
  uint16_t status;
  int reads = 0;
  while ((status = rm.StepNext(handle, data, &length)) == kOk && ++reads < 2000) {
    CheckRecord(stat, length);
    Check(rm.GetPosition(handle, &position) == kOk, "position of the current record");
    Check(position > last_position, "physical order goes forward");
    last_position = position;
  }
  Check(status != kBufferShort, "no record longer than the file's length");
  for (const platform::RecordKeySpec& key : stat.keys) {
    platform::RecordKey got, previous;
    status = rm.GetGreaterOrEqual(handle, key.number, {value, value_length}, data, &length, &got);
    for (reads = 0; status == kOk && reads < 2000; ++reads) {
      CheckRecord(stat, length);
      Check(got.length <= key.length, "key within its length");
      Check(Compare(got.bytes.data(), got.length, value, value_length) >= 0, "key not below");
      if (reads > 0) {
        Check(Compare(got.bytes.data(), got.length, previous.bytes.data(), previous.length) >= 0,
              "key order goes forward");
      }
      previous = got;
      status = rm.GetNext(handle, key.number, data, &length, &got);
    }
    Check(status != kBufferShort, "no record longer than the file's length");
  }
  Check(rm.Close(handle) == kOk, "close of an open file");
}

// The files are made in a directory of the target's own, removed when the process ends.
std::filesystem::path scratch;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/record-file-fuzz-XXXXXX";
  Check(mkdtemp(pattern) != nullptr && chdir(pattern) == 0, "a working directory");
  scratch = pattern;
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  std::string file;
  const uint8_t* value = input + 1;
  size_t value_length = size - 1 < 4 ? size - 1 : 4;
  if (input[0] % 2 == 0) {
    file.assign(reinterpret_cast<const char*>(input + 1), size - 1);
  } else {
    file = GoodFile(input[0] & 2);
    for (size_t i = 1; i + 3 <= size; i += 3) {
      const size_t offset = (input[i] | input[i + 1] << 8) % file.size();
      file[offset] = static_cast<char>(input[i + 2]);
    }
  }
  const std::string name = "fuzz-" + std::to_string(getpid()) + ".dat";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << file;
  }
  platform::RecordManagerConfig config;
  config.busy_wait_ms = 0;
  config.verify_limit = platform::HashCost::kMin;  // an owner check stays cheap
  platform::RecordManager rm(config, nullptr);
  ReadFile(rm, name, value, value_length);
  Check(ReadAll(name) == file, "the file is unchanged");
  unlink(name.c_str());
  for (const char* suffix : {"-journal", "-wal", "-shm"}) unlink((name + suffix).c_str());
  return 0;
}
