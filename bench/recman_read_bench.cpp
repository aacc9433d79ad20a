// Reading speed of the record manager against plain FIX reading of the same records: N
// records of L bytes (random 8-digit keys in the first bytes) are written once as a FIX file
// and as a record file with one key; then each way of reading them runs alternately, R times,
// on a warm cache, and the median wall times and their ratios to the FIX reading are printed.
//   fix       the FIX file through the DOS services in 65,024-byte reads, split into records
//   physical  the record file through the manager: Open, Stat, StepNext to the end, Close
//   by-key    the same in key order from the lowest key (GetGreaterOrEqual, GetNext), with
//             the check of the key's index before its first read
// Every reading folds the bytes it got into a sum, which must agree between them.
//   recman_read_bench [N [L [R [DIR]]]]   defaults 1000000 100 5, a fresh directory in /tmp
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/recman/record_writer.h"

namespace {

using platform::RecordStatus::kOk;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "recman_read_bench: %s\n", what.c_str());
  std::exit(1);
}

uint64_t Fold(uint64_t sum, const uint8_t* data, uint32_t length) {
  // The first and last bytes and the length: enough to tell two readings apart cheaply.
  return sum * 31 + length + data[0] + (uint64_t{data[length - 1]} << 8);
}

void MakeFiles(uint32_t n, uint16_t length) {
  platform::RecordFileSpec spec;
  spec.record_length = length;
  spec.keys = {{0, 1, 8}};
  std::unique_ptr<platform::RecordFileWriter> writer;
  std::string error;
  if (!platform::RecordFileWriter::Create("records.dat", spec, &writer, &error)) Die(error);
  FILE* fix = std::fopen("records.fix", "wb");
  if (fix == nullptr) Die("cannot write records.fix");
  std::mt19937 random(1);
  std::vector<uint8_t> record(length);
  for (uint32_t i = 0; i < n; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%08u", static_cast<unsigned>(random() % 100000000));
    for (uint16_t j = 0; j < length; ++j) {
      record[j] = j < 8 ? static_cast<uint8_t>(key[j]) : static_cast<uint8_t>('a' + (i + j) % 26);
    }
    if (std::fwrite(record.data(), 1, length, fix) != length) Die("cannot write records.fix");
    if (!writer->Add(record, &error)) Die(error);
  }
  if (std::fclose(fix) != 0) Die("cannot write records.fix");
  if (!writer->Finish(&error)) Die(error);
}

uint64_t ReadFix(platform::Machine& machine, uint16_t length) {
  platform::Dos& dos = machine.dos();
  platform::Handle handle = 0;
  if (dos.Open("records.fix", 0, &handle) != 0) Die("cannot open records.fix");
  std::vector<uint8_t> buffer(65024);
  uint64_t sum = 0;
  uint32_t kept = 0, got = 0;
  do {
    if (dos.Read(handle, buffer.data() + kept, static_cast<uint32_t>(buffer.size()) - kept, &got) !=
        0) {
      Die("read error");
    }
    const uint32_t have = kept + got;
    uint32_t at = 0;
    for (; at + length <= have; at += length) sum = Fold(sum, buffer.data() + at, length);
    kept = have - at;
    std::copy(buffer.begin() + at, buffer.begin() + have, buffer.begin());
  } while (got != 0);
  (void)dos.Close(handle);
  return sum;
}

uint64_t ReadManager(platform::Machine& machine, bool by_key) {
  platform::RecordManager& rm = machine.recman();
  platform::RecordHandle handle = 0;
  if (rm.Open("records.dat", "", platform::kOpenReadOnly, &handle) != kOk) Die("open");
  platform::RecordFileStat stat;
  if (rm.Stat(handle, &stat) != kOk) Die("stat");
  std::vector<uint8_t> data(stat.record_length);
  platform::RecordKey key;
  uint32_t length = 0;
  uint64_t sum = 0;
  uint16_t status = by_key ? rm.GetGreaterOrEqual(handle, 0, {}, data, &length, &key)
                           : rm.StepNext(handle, data, &length);
  while (status == kOk) {
    sum = Fold(sum, data.data(), length);
    status =
        by_key ? rm.GetNext(handle, 0, data, &length, &key) : rm.StepNext(handle, data, &length);
  }
  if (status != platform::RecordStatus::kEndOfFile) Die("read status " + std::to_string(status));
  if (rm.Close(handle) != kOk) Die("close");
  return sum;
}

double Seconds(const std::function<uint64_t()>& read, uint64_t* sum) {
  const auto start = std::chrono::steady_clock::now();
  *sum = read();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const auto length = static_cast<uint16_t>(argc > 2 ? std::atoi(argv[2]) : 100);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  if (n == 0 || length < 8 || runs < 1) Die("usage: recman_read_bench [N [L>=8 [RUNS [DIR]]]]");
  std::string dir;
  if (argc > 4) {
    dir = argv[4];
    std::filesystem::create_directories(dir);
  } else {
    char pattern[] = "/tmp/nglist-recman-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Die("no temporary directory");
    dir = pattern;
  }
  std::filesystem::current_path(dir);
  if (!std::filesystem::exists("records.dat")) MakeFiles(n, length);

  platform::Machine machine;
  struct Way {
    const char* name;
    std::function<uint64_t()> read;
    std::vector<double> times;
    uint64_t sum = 0;
  };
  Way ways[] = {
      {"fix", [&] { return ReadFix(machine, length); }, {}},
      {"physical", [&] { return ReadManager(machine, false); }, {}},
      {"by-key", [&] { return ReadManager(machine, true); }, {}},
  };
  for (Way& way : ways) way.read();  // warm the cache
  for (int run = 0; run < runs; ++run) {
    for (Way& way : ways) way.times.push_back(Seconds(way.read, &way.sum));
  }
  if (ways[0].sum != ways[1].sum) Die("physical order read other records than the FIX file");
  std::printf("%u records of %u bytes, median of %d runs (%s)\n", n, length, runs, dir.c_str());
  const double fix = Median(ways[0].times);
  for (const Way& way : ways) {
    std::printf("  %-9s %8.3f s  ratio to fix %6.2f\n", way.name, Median(way.times),
                Median(way.times) / fix);
  }
  if (argc <= 4) {
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
  }
  return 0;
}
