// Tests of the device names in every service (CON, NUL and the devices that are not present,
// also with an extension, a drive or a directory), of drive letters against other characters
// before a colon, of standard output carrying data, and of the file standard input is.
#include "platform/dos/dos_devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_test_support.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;

TEST(DosDevices, NamesWithExtensionsDrivesAndDirectories) {
  const struct {
    const char* name;
    DosDevice device;
  } cases[] = {
      {"nul", DosDevice::kNull},        {"NUL.TXT", DosDevice::kNull},
      {"c:nul", DosDevice::kNull},      {"sub\\Nul", DosDevice::kNull},
      {"c:\\dir/nul.x.y", DosDevice::kNull}, {"nul:", DosDevice::kNull},
      {"CON", DosDevice::kConsole},     {"con.dat", DosDevice::kConsole},
      {"a:Con:", DosDevice::kConsole},  {"prn", DosDevice::kAbsent},
      {"Aux.log", DosDevice::kAbsent},  {"COM1", DosDevice::kAbsent},
      {"com4", DosDevice::kAbsent},     {"LPT3.x", DosDevice::kAbsent},
      {"com5", DosDevice::kNone},       {"lpt4", DosDevice::kNone},
      {"lpt", DosDevice::kNone},        {"nullx", DosDevice::kNone},
      {"anul", DosDevice::kNone},       {"nul\\x", DosDevice::kNone},
      {"1:nul", DosDevice::kNone},  // no drive: "1:nul" is one name
      {"", DosDevice::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceOf(c.name), c.device) << c.name;
}

// NUL takes writes and reads as empty in every spelling; a file of that name is never made,
// written, deleted, renamed, found or taken for the device's identity.
TEST(DosDevices, NulIsTheNullDeviceInEveryService) {
  TempDir dir;
  dir.Write("nul", "kept");
  dir.Write("NUL.TXT", "kept too");
  dir.Write("x", "x");
  std::filesystem::create_directory(dir.path() / "sub");
  TestDos t;
  for (const char* name : {"NUL", "nul", "NUL.TXT", "c:Nul", "sub\\nul.dat", "./NUL"}) {
    Handle h = 0;
    ASSERT_EQ(t.dos.Create(name, 0, &h), DosError::kNone) << name;
    EXPECT_TRUE(t.dos.IsDevice(h));
    uint32_t n = 0;
    ASSERT_EQ(t.dos.Write(h, "dropped", 7, &n), DosError::kNone) << name;
    EXPECT_EQ(n, 7u) << name;
    EXPECT_EQ(t.dos.Close(h), DosError::kNone);
    EXPECT_EQ(OpenAndRead(t.dos, name), "") << name << ": reads find the end of the file";
  }
  Handle h = 0;
  EXPECT_EQ(t.dos.Open("nosuch\\nul", 0, &h), DosError::kPathNotFound);
  EXPECT_EQ(t.dos.Create("nosuch\\nul", 0, &h), DosError::kPathNotFound);
  EXPECT_EQ(t.dos.CreateNew("nul", &h), DosError::kFileExists);
  EXPECT_EQ(t.dos.Delete("NUL"), DosError::kAccessDenied);
  EXPECT_EQ(t.dos.Delete("nul.txt"), DosError::kAccessDenied);
  EXPECT_EQ(t.dos.Rename("x", "Nul"), DosError::kAccessDenied);
  EXPECT_EQ(t.dos.Rename("nul", "y"), DosError::kAccessDenied);
  FileId id;
  EXPECT_EQ(t.dos.Identify("nul", &id), DosError::kFileNotFound);
  FindData found;
  EXPECT_EQ(t.dos.FindFirst("NUL", 0, &found), DosError::kFileNotFound);
  EXPECT_EQ(dir.Listing(), "NUL.TXT nul sub x ");
  EXPECT_EQ(dir.Read("nul"), "kept");
  EXPECT_EQ(dir.Read("NUL.TXT"), "kept too");
  EXPECT_EQ(t.console.output, "") << "NUL is not the console";
}

TEST(DosDevices, DevicesThatAreNotPresentAreRefusedAndNeverMade) {
  TempDir dir;
  dir.Write("x", "x");
  TestDos t;
  for (const char* name : {"PRN", "aux", "COM1", "com3.txt", "LPT2", "c:lpt1", "x\\..\\prn"}) {
    Handle h = 0;
    EXPECT_EQ(t.dos.Open(name, 2, &h), DosError::kNotReady) << name;
    EXPECT_EQ(t.dos.Create(name, 0, &h), DosError::kNotReady) << name;
    EXPECT_EQ(t.dos.CreateNew(name, &h), DosError::kNotReady) << name;
    EXPECT_EQ(t.dos.Delete(name), DosError::kNotReady) << name;
    EXPECT_EQ(t.dos.Rename("x", name), DosError::kNotReady) << name;
  }
  EXPECT_EQ(dir.Listing(), "x ");
  EXPECT_EQ(t.dos.OpenHandleCount(), 5) << "no refused open holds a handle";
}

// CON with an extension or a directory is the console as well.
TEST(DosDevices, ConInAnySpellingIsTheConsole) {
  TempDir dir;
  TestDos t;
  for (const char* name : {"con.txt", "C:CON", "./Con"}) {
    Handle h = 0;
    ASSERT_EQ(t.dos.Create(name, 0, &h), DosError::kNone) << name;
    uint32_t n = 0;
    ASSERT_EQ(t.dos.Write(h, "!", 1, &n), DosError::kNone);
    EXPECT_EQ(t.dos.Close(h), DosError::kNone);
  }
  EXPECT_EQ(t.console.output, "!!!");
  EXPECT_EQ(dir.Listing(), "");
}

// Only a letter makes a drive: "1:" and "*:" are part of a name, for create, find and delete
// alike, so that what one service makes another finds.
TEST(DosDrives, ANonLetterBeforeAColonIsPartOfTheNameInEveryService) {
  TempDir dir;
  TestDos t;
  for (const char* prefix : {"1:", "*:"}) {
    const std::string name = std::string(prefix) + "SW071542.001";
    WriteFile(t.dos, name, "run");
    FindData found;
    ASSERT_EQ(t.dos.FindFirst(std::string(prefix) + "SW0715*.*", 0, &found), DosError::kNone)
        << prefix;
    EXPECT_EQ(found.name, name);
    EXPECT_EQ(OpenAndRead(t.dos, name), "run");
    EXPECT_EQ(t.dos.Delete(name), DosError::kNone) << prefix;
  }
  // A letter is a drive: the current directory.
  WriteFile(t.dos, "d:SW071542.002", "run");
  FindData found;
  ASSERT_EQ(t.dos.FindFirst("D:sw0715*.*", 0, &found), DosError::kNone);
  EXPECT_EQ(found.name, "SW071542.002");
  EXPECT_EQ(dir.Listing(), "SW071542.002 ");
}

// With standard output carrying data, CON and handle 1 write it unchanged, NUL bytes and
// Ctrl-Z included, and nothing reaches the console; a reader that went away is a write fault.
TEST(DosStdout, DataGoesToTheDataDescriptorByteForByte) {
  Pipe data;
  DosConfig config;
  config.data_fd = data.fds[1];
  TestDos t(config);
  Handle con = 0;
  ASSERT_EQ(t.dos.Create("CON", 0, &con), DosError::kNone);
  const std::string bytes("a\0\x1a\r\nb", 6);
  uint32_t n = 0;
  ASSERT_EQ(t.dos.Write(con, bytes.data(), 6, &n), DosError::kNone);
  EXPECT_EQ(n, 6u);
  ASSERT_EQ(t.dos.Write(kStdoutHandle, "\n1", 2, &n), DosError::kNone);
  char got[16];
  ASSERT_EQ(read(data.fds[0], got, sizeof got), 8);
  EXPECT_EQ(std::string(got, 8), bytes + "\n1");
  EXPECT_EQ(t.console.output, "");

  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  close(data.fds[0]);
  data.fds[0] = -1;
  EXPECT_EQ(t.dos.Write(con, "x", 1, &n), DosError::kWriteFault);
  sigaction(SIGPIPE, &old, nullptr);
}

// Standard input redirected from a file is that file for the identity query; from a pipe it
// is no file.
TEST(DosIdentity, StandardInputIsTheFileItIsReadFrom) {
  TempDir dir;
  dir.Write("f", "data");
  dir.Write("g", "other");
  const int fd = open((dir.path() / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  DosConfig config;
  config.stdin_fd = fd;
  TestDos t(config);
  FileId from_stdin, f, g;
  ASSERT_EQ(t.dos.IdentifyHandle(kStdinHandle, &from_stdin), DosError::kNone);
  ASSERT_EQ(t.dos.Identify("F", &f), DosError::kNone);
  ASSERT_EQ(t.dos.Identify("g", &g), DosError::kNone);
  EXPECT_EQ(from_stdin, f);
  EXPECT_NE(from_stdin, g);
  close(fd);

  Pipe pipe;
  config.stdin_fd = pipe.fds[0];
  TestDos piped(config);
  EXPECT_EQ(piped.dos.IdentifyHandle(kStdinHandle, &from_stdin), DosError::kInvalidHandle);
}

}  // namespace
}  // namespace platform
