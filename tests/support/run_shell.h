// Runs a /bin/sh command line in the current directory (pipes and redirections as a user
// would write them) and collects its standard output, standard error and how it ended. The
// project's programs are named in the line by BinPath (see run_program.h).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

struct ShellResult {
  int exit_code = -1;  // the exit status of the line; 128 + n when it ended by signal n
  std::string out;     // standard output
  std::string err;     // standard error
};

inline ShellResult RunShell(const std::string& line) {
  char err_name[] = "/tmp/nglist-stderr-XXXXXX";
  const int fd = mkstemp(err_name);
  if (fd >= 0) close(fd);
  // The line runs in its own shell so that the exit status of a line ended by a signal is
  // reported by that shell as 128 + n.
  const std::string command = "( " + line + " ) 2>" + err_name;
  ShellResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe != nullptr) {
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
      result.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::ifstream err(err_name, std::ios::binary);
  result.err.assign(std::istreambuf_iterator<char>(err), {});
  std::remove(err_name);
  return result;
}

}  // namespace testing_support
