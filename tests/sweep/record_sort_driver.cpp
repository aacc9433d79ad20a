// A small program over the record-level entry, for the fault sweep: it reads the lines of a
// file itself, passes them (without their CR LF) to a record sort started with the command
// text, takes them back and writes them, each with CR LF, to the output file. Only the
// engine's calls go through the machine, so a fault plan reaches nothing but the sort.
//
//   sweep_record_sort COMMAND INPUT OUTPUT
//
// Prints the result lines as sortcall does ("NUMBER OF RECORDS =", "SORT STATUS       =");
// the status is the first that is not 0 (a take's 1 at the end is success). Exit code 0 on
// success, 1 when a step of the sort failed, 2 for a wrong command line or unreadable files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "nglist/record_level.h"
#include "platform/machine.h"

namespace {

std::vector<std::string> ReadLines(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    size_t stop = end;
    if (stop > start && data[stop - 1] == '\r') --stop;
    lines.push_back(data.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sweep_record_sort COMMAND INPUT OUTPUT\n");
    return 2;
  }
  bool readable = false;
  const std::vector<std::string> lines = ReadLines(argv[2], &readable);
  if (!readable) {
    std::fprintf(stderr, "sweep_record_sort: cannot read %s\n", argv[2]);
    return 2;
  }
  platform::MachineConfig config;
  std::string error;
  if (!config.FromEnvironment(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  platform::Machine machine(config);

  std::string sorted;
  uint32_t count = 0;
  uint16_t status = 0;
  {
    engine::RecordSorter sorter(machine);
    status = sorter.Start(argv[1]);
    for (size_t i = 0; status == 0 && i < lines.size(); ++i) {
      status = sorter.Pass(std::as_bytes(std::span(lines[i])));
    }
    std::vector<std::byte> buffer(65535);
    while (status == 0) {
      uint16_t length = 0;
      status = sorter.Take(buffer, &length);
      if (status != 0) break;
      sorted.append(reinterpret_cast<const char*>(buffer.data()), length);
      sorted += "\r\n";
      ++count;
    }
    if (status == engine::Status::kNoRecordLeft) status = 0;
  }  // a sort that failed half way is ended here
  if (status == 0) {
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << sorted;
    if (!out.flush()) {
      std::fprintf(stderr, "sweep_record_sort: cannot write %s\n", argv[3]);
      return 2;
    }
  }
  std::printf("NUMBER OF RECORDS = %10u \nSORT STATUS       = %10u \n", count, status);
  return status == 0 ? 0 : 1;
}
