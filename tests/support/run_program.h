// Runs one of the project's programs (from the directory in NGLIST_BIN) in the current
// directory with the given standard input and environment, and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef NGLIST_BIN_DIR
#define NGLIST_BIN_DIR "build/bin"
#endif
#ifndef NGLIST_SOURCE_DIR
#define NGLIST_SOURCE_DIR "."
#endif

namespace testing_support {

// The checkout the tests were built from.
inline std::string SourcePath() {
  const char* source = std::getenv("NGLIST_SOURCE");
  return source ? source : NGLIST_SOURCE_DIR;
}

struct ProgramResult {
  int exit_code = -1;
  std::string out;  // standard output
};

inline std::string BinPath(const std::string& program) {
  const char* bin = std::getenv("NGLIST_BIN");
  return std::string(bin ? bin : NGLIST_BIN_DIR) + "/" + program;
}

// Quotes one argument for /bin/sh.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// env: "NAME=value" assignments put in front of the command.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& stdin_bytes = "",
                                const std::vector<std::string>& env = {}) {
  char input_name[] = "/tmp/nglist-stdin-XXXXXX";
  const int fd = mkstemp(input_name);
  if (fd >= 0) {
    FILE* f = fdopen(fd, "wb");
    std::fwrite(stdin_bytes.data(), 1, stdin_bytes.size(), f);
    std::fclose(f);
  }
  std::string command;
  for (const auto& e : env) command += e + " ";
  command += ShellQuote(BinPath(program));
  for (const auto& a : args) command += " " + ShellQuote(a);
  command += " <";
  command += input_name;
  ProgramResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe != nullptr) {
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
      result.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::remove(input_name);
  return result;
}

}  // namespace testing_support
