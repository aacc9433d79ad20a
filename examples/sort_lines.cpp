// sort_lines: sorts the lines of standard input with the engine's record-level sort and
// writes them to standard output, one line each, ending in LF.
//
//   sort_lines 'S(1,3,C,A)' < names.txt            by the first three bytes
//   sort_lines 'S(5,2,C,D) DUPO(5,2)' < names.txt  by bytes 5 and 6, descending, one line each
//
// The argument is a command text of the engine: the keys count positions from the first byte
// of each line (the LF is not part of the line), and selection and duplicate commands apply as
// in any sort. Every line goes to the engine once and comes back once; nothing else is copied.
// A status other than 0 ends the program with its number on standard error and exit code 1;
// the sorter's destructor then ends the sort, so that no work file stays behind.
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "nglist/record_level.h"
#include "nglist/status.h"

namespace {

int Failed(const char* step, engine::SortStatus status) {
  std::cerr << "sort_lines: " << step << " answered status " << status << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sort_lines COMMAND-TEXT < input > output\n"
                 "  for example: sort_lines 'S(1,3,C,A)' < names.txt\n";
    return 2;
  }
  engine::RecordSorter sorter;
  if (const engine::SortStatus status = sorter.Start(argv[1]); status != engine::Status::kOk) {
    return Failed("the start", status);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const engine::SortStatus status = sorter.Pass(std::as_bytes(std::span(line)));
    if (status != engine::Status::kOk) return Failed("passing a line", status);
  }
  // A record is at most 65,535 bytes: a buffer of that size takes any of them.
  std::vector<std::byte> buffer(65535);
  for (;;) {
    uint16_t length = 0;
    const engine::SortStatus status = sorter.Take(buffer, &length);
    if (status == engine::Status::kNoRecordLeft) break;
    if (status != engine::Status::kOk) return Failed("taking a line", status);
    std::fwrite(buffer.data(), 1, length, stdout);
    std::fputc('\n', stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
