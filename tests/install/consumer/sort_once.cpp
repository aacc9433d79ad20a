// Runs one engine job through the call interface of an installed nglist:
//   sort_once INPUT-LIST OUTPUT COMMAND-TEXT
// and prints "records N status S" (the exit code is 0 only for status 0).
#include <cstdint>
#include <cstdio>

#include "nglist/sort_call.h"
#include "nglist/version.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sort_once INPUT-LIST OUTPUT COMMAND-TEXT (nglist %s)\n",
                 nglist::kVersion);
    return 2;
  }
  uint32_t count = 0;
  uint16_t status = 0;
  engine::SortRequest request{argv[1], argv[2], argv[3], &count, &status};
  engine::SortCall(request);
  std::printf("records %u status %u\n", engine::LastRecordsWritten(), status);
  return status == 0 ? 0 : 1;
}
