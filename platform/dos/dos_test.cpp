// Tests of the DOS services on real files in a fresh temporary directory: name resolution in
// any letter case, the handle table and its limit, access codes, create-new, rename, find,
// reads from pipes and the step back on standard input, short writes, file identity, the CON
// device on an in-memory console.
#include "platform/dos/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_test_support.h"
#include "platform/faults.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;

// Both "both" and "BOTH" must exist side by side, so this test needs a host file system that tells
// letter case apart. The names in the table are mostly relative, so they are looked up from the
// current directory.
TEST(DosNames, AnExistingNameIsFoundInAnyLetterCase) {
  TempDir dir;
  dir.Write("master.o", "lower");
  dir.Write("both", "exact lower");
  dir.Write("BOTH", "exact upper");
  std::filesystem::create_directory(dir.path() / "Sub");
  dir.Write("Sub/list.txt", "in sub");
  const std::string root = dir.path().string();
  // Builds an absolute DOS name from the host path: "/tmp/t" would become "X:\tmp\t". The resolver
  // drops the drive, and the separator after it makes the name start at the host root, so the
  // letter X has no effect.
  std::string dos_root = "X:" + root;
  for (char& c : dos_root) {
    if (c == '/') c = '\\';
  }
  // An expected content of "error N" stands for an open that failed with DOS error N: 2 when only
  // the last component is missing, 3 when a directory before it is missing or is a file. "Both"
  // has no exact entry, so of "BOTH" and "both" the one with the smaller bytes is taken, 'B' (66)
  // coming before 'b' (98).
  const struct {
    std::string name;
    std::string content;
  } cases[] = {
      {"Master.o", "lower"},
      {"MASTER.O", "lower"},
      {"both", "exact lower"},  // an exact match wins
      {"BOTH", "exact upper"},
      {"Both", "exact upper"},  // else the first in byte order
      {"sub\\LIST.TXT", "in sub"},
      {"SUB/list.txt", "in sub"},
      {".\\sub\\List.Txt", "in sub"},
      {"c:master.o", "lower"},  // a drive alone is the current directory
      {dos_root + "\\SUB\\LIST.TXT", "in sub"},
      {root + "/sub/list.TXT", "in sub"},
      {"master.o\\x", "error 3"},  // a file is no directory
      {"nosuch\\master.o", "error 3"},
      {"nosuch.o", "error 2"},
      {"", "error 3"},
  };
  TestDos t;
  for (const auto& c : cases) {
    EXPECT_EQ(OpenAndRead(t.dos, c.name), c.content) << c.name;
  }
  // Names of few letters (looked up in each spelling), with other bytes that have no case.
  dir.Write("sw1.0a", "lower");
  // SW1.0A has three letters, so eight spellings are tried. "sW1.0a" wins over "sw1.0a" because
  // 'W' (87) sorts before 'w' (119); only the exact "sw1.0a" reaches the other file.
  dir.Write("sW1.0a", "mixed");
  // The literal is cut in two because a hex escape takes all the hex digits that follow it:
  // "\xe91" would be read as one oversized escape. Bytes E9 and C9 differ by 32, as ASCII letter
  // cases do, yet folding covers a to z only, so the name with C9 must not find this file.
  dir.Write("s\xe9" "1.0a", "high byte");
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"SW1.0A", "mixed"},  // the first of the two in byte order
           {"sw1.0a", "lower"},
           {"Sw1.0A", "mixed"},
           {"S\xe9" "1.0A", "high byte"},  // a byte above 127 is only itself
           {"S\xc9" "1.0A", "error 2"},
           {"SW2.0A", "error 2"}}) {
    EXPECT_EQ(OpenAndRead(t.dos, name), content) << name;
  }
  // In a directory of many entries names of more letters are looked up in each spelling too.
  std::filesystem::create_directory(dir.path() / "many");
  // The entries make the directory large enough to pass the cost check. ENTRY1999 has five
  // letters, so spelling it out is chosen when the directory's size is over 32 * 256 = 8192 bytes;
  // MAS1.LST has six and needs more than 64 * 256 = 16384. On a host that reports a smaller size
  // the directory is read instead, and the expected results are the same.
  for (int i = 0; i < 2000; ++i) dir.Write("many/entry" + std::to_string(i), "");
  dir.Write("many/Mas1.Lst", "upper");
  dir.Write("many/mas1.LST", "lower");
  EXPECT_EQ(OpenAndRead(t.dos, "many\\MAS1.LST"), "upper");
  // "mas1.lst" is not the exact spelling of "mas1.LST", so byte order decides here as well, and
  // "Mas1.Lst" comes first.
  EXPECT_EQ(OpenAndRead(t.dos, "many\\mas1.lst"), "upper");
  EXPECT_EQ(OpenAndRead(t.dos, "many\\ENTRY1999"), "");
  // The loop made entry0 to entry1999, so 2000 is the first number without a file.
  EXPECT_EQ(OpenAndRead(t.dos, "many\\ENTRY2000"), "error 2");
  EXPECT_EQ(t.dos.Resolve("X:\\"), "/");
  EXPECT_EQ(t.dos.Resolve("X:"), ".");
  // The existing directory takes its stored spelling "Sub", while the missing last component keeps
  // the spelling it was given. Create depends on this to name new files as written.
  EXPECT_EQ(t.dos.Resolve("sub\\New.File"), "Sub/New.File");
}

TEST(DosNames, CreateReplacesAFileOfAnotherCaseAndNamesANewOneAsWritten) {
  TempDir dir;
  // The old contents are longer than the new ones, so a create that failed to cut the file would
  // leave a tail for the Read check below to show.
  dir.Write("cus.lst", "old contents that are longer");
  TestDos t;
  WriteFile(t.dos, "CUS.LST", "new");
  WriteFile(t.dos, "Auc.Lst", "made");
  std::filesystem::create_directory(dir.path() / "WORK");
  // Only the directory part is matched to an existing entry; the new file inside WORK keeps its
  // mixed case.
  WriteFile(t.dos, "work\\Sw.001", "run");
  EXPECT_EQ(dir.Listing(), "Auc.Lst WORK cus.lst ");
  EXPECT_EQ(dir.Read("cus.lst"), "new");
  EXPECT_EQ(dir.Read("WORK/Sw.001"), "run");
  Handle h = 0;
  EXPECT_EQ(t.dos.Create("nosuch\\x", 0, &h), DosError::kPathNotFound);
  EXPECT_EQ(t.dos.Create("WORK", 0, &h), DosError::kAccessDenied);  // a directory
  EXPECT_EQ(t.dos.Create("", 0, &h), DosError::kPathNotFound);
  // The same listing as before shows that the three refused creates left no file behind.
  EXPECT_EQ(dir.Listing(), "Auc.Lst WORK cus.lst ");
  // A file made read-only is still written through the handle that made it.
  ASSERT_EQ(t.dos.Create("ro", Attr::kReadOnly, &h), DosError::kNone);
  uint32_t n = 0;
  EXPECT_EQ(t.dos.Write(h, "kept", 4, &n), DosError::kNone);
  EXPECT_EQ(t.dos.Close(h), DosError::kNone);
  FindData found;
  // No attributes are asked for, yet the read-only file is found: a search leaves out only hidden,
  // system and directory entries that were not wanted.
  ASSERT_EQ(t.dos.FindFirst("RO", 0, &found), DosError::kNone);
  EXPECT_EQ(found.attributes & Attr::kReadOnly, Attr::kReadOnly);
  // The refusal comes from the owner's write bit in the file's mode, checked before unlink. The
  // host alone would allow it, since removing a name depends on the rights of the directory.
  EXPECT_EQ(t.dos.Delete("ro"), DosError::kAccessDenied);
  EXPECT_EQ(dir.Read("ro"), "kept");
}

// A pattern with a full stop is split at its last one and both parts must match. "*." has an empty
// extension part, so "noext" matches and "has.ext" does not. "*.LST" fails on "cus.lst.bak"
// because the extension there is "bak". "A?.TXT" matches "a.txt" because a trailing ? may stand
// for nothing.
TEST(DosNames, WildcardMatchOfTheLastComponent) {
  const struct {
    std::string_view pattern, name;
    bool match;
  } cases[] = {
      {"SW0715*.*", "sw071542.001", true},
      {"SW0715*.*", "SW0715", true},
      {"SW0715*.*", "SW0716.001", false},
      {"*.*", "noext", true},
      {"*.", "noext", true},
      {"*.", "has.ext", false},
      {"SW??????.00?", "SW071542.00Z", true},
      {"SW??????.00?", "SW071542.010", false},
      {"A?.TXT", "a.txt", true},
      {"A?.TXT", "abc.txt", false},
      {"*.LST", "cus.lst", true},
      {"*.LST", "cus.lst.bak", false},
      {"exact", "EXACT", true},
      {"exact", "exactly", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

// The five standard handles count towards the limit. Without the handle-count call it is the
// default 20, leaving 15 to open; after asking for 40 it is the smaller of 40 and the configured
// limit, so 60 still gives 40 - 5 = 35 and 12 gives 7.
TEST(DosHandles, TheOpenFileLimitBeforeAndAfterTheHandleCountCall) {
  TempDir dir;
  const struct {
    int limit;
    bool ask;
    int opened;
  } cases[] = {{40, false, 15}, {40, true, 35}, {60, true, 35}, {12, true, 7}, {5, true, 0}};
  for (const auto& c : cases) {
    DosConfig config;
    config.open_file_limit = c.limit;
    TestDos t(config);
    if (c.ask) {
      EXPECT_EQ(t.dos.SetHandleCount(40), DosError::kNone);
    }
    std::vector<Handle> handles;
    Handle h = 0;
    uint16_t error = DosError::kNone;
    // The bound of 300 lies above the 255 handles the table may hold, so it ends the loop only if
    // no limit is enforced; error would then be kNone and the next check fails.
    while ((error = t.dos.Open("CON", 0, &h)) == DosError::kNone && handles.size() < 300) {
      handles.push_back(h);
    }
    EXPECT_EQ(error, DosError::kTooManyOpenFiles) << "limit " << c.limit;
    EXPECT_EQ(static_cast<int>(handles.size()), c.opened) << "limit " << c.limit;
    EXPECT_EQ(t.dos.OpenHandleCount(), 5 + c.opened) << "limit " << c.limit;
    // Files meet the same limit as devices.
    dir.Write("f", "x");
    EXPECT_EQ(t.dos.Open("f", 0, &h), DosError::kTooManyOpenFiles);
    EXPECT_EQ(t.dos.Create("g", 0, &h), DosError::kTooManyOpenFiles);
    // The limit has to be met before the host file is made, or a refused create would leave an
    // empty "g" behind.
    EXPECT_FALSE(dir.Exists("g"));
    for (size_t i = 0; i < handles.size(); ++i) {
      EXPECT_EQ(handles[i], 5 + i) << "the lowest free handle, above the standard ones";
      EXPECT_EQ(t.dos.Close(handles[i]), DosError::kNone);
    }
    EXPECT_EQ(t.dos.OpenHandleCount(), 5);
  }
}

// Slots 1 to 4 are closed first, so a search for a free slot that began at 0 would hand one of
// them out. The new file must get 5, and a closed standard handle must then behave as an invalid
// one.
TEST(DosHandles, StandardHandlesAreNeverGivenToAnotherFile) {
  TempDir dir;
  dir.Write("f", "data");
  TestDos t;
  for (Handle standard = 1; standard < 5; ++standard) {
    EXPECT_EQ(t.dos.Close(standard), DosError::kNone);
  }
  Handle h = 0;
  ASSERT_EQ(t.dos.Open("f", 0, &h), DosError::kNone);
  EXPECT_EQ(h, 5);
  uint32_t written = 0;
  EXPECT_EQ(t.dos.Write(1, "x", 1, &written), DosError::kInvalidHandle);
  EXPECT_EQ(t.dos.Close(1), DosError::kInvalidHandle);
  EXPECT_EQ(t.dos.Close(h), DosError::kNone);
  EXPECT_EQ(t.dos.Close(h), DosError::kInvalidHandle);
  EXPECT_EQ(t.dos.Close(200), DosError::kInvalidHandle);
  char byte;
  uint32_t got = 0;
  EXPECT_EQ(t.dos.Read(h, &byte, 1, &got), DosError::kInvalidHandle);
}

// Only mode & 7 picks the access: 0x42 gives 2 (read and write), 0x20 gives 0 (read), while 0x44
// gives 4, which is refused like 3 and 7.
TEST(DosFiles, TheLowThreeBitsOfTheModeChooseTheAccess) {
  TempDir dir;
  dir.Write("f", "abc");
  TestDos t;
  const struct {
    uint8_t mode;
    uint16_t open_error, read_error, write_error;
  } cases[] = {
      {0x00, DosError::kNone, DosError::kNone, DosError::kAccessDenied},
      {0x01, DosError::kNone, DosError::kAccessDenied, DosError::kNone},
      {0x02, DosError::kNone, DosError::kNone, DosError::kNone},
      {0x42, DosError::kNone, DosError::kNone, DosError::kNone},  // sharing bits are accepted
      {0x20, DosError::kNone, DosError::kNone, DosError::kAccessDenied},
      {0x03, DosError::kInvalidAccess, 0, 0},
      {0x07, DosError::kInvalidAccess, 0, 0},
      {0x44, DosError::kInvalidAccess, 0, 0},
  };
  for (const auto& c : cases) {
    Handle h = 0;
    // The cast to int makes a failure message print the mode as a number; a uint8_t would be
    // streamed as a character.
    ASSERT_EQ(t.dos.Open("F", c.mode, &h), c.open_error) << int{c.mode};
    // A refused open gives no handle to try, so the two zero errors in those rows are placeholders
    // that are not compared.
    if (c.open_error != DosError::kNone) continue;
    char byte = 0;
    uint32_t n = 0;
    EXPECT_EQ(t.dos.Read(h, &byte, 1, &n), c.read_error) << int{c.mode};
    EXPECT_EQ(t.dos.Write(h, "Z", 1, &n), c.write_error) << int{c.mode};
    EXPECT_EQ(t.dos.Close(h), DosError::kNone);
  }
  // Mode 1 turns "abc" into "Zbc". Mode 2 reads one byte and writes at offset 1, giving "ZZc", and
  // 0x42 repeats that without a visible change. The read-only modes add nothing.
  EXPECT_EQ(dir.Read("f"), "ZZc") << "mode 1 writes at the start, mode 2 after the byte read";
  EXPECT_EQ(t.dos.OpenHandleCount(), 5);
  Handle h = 0;
  std::filesystem::create_directory(dir.path() / "d");
  EXPECT_EQ(t.dos.Open("D", 0, &h), DosError::kAccessDenied);
}

TEST(DosFiles, SeekWriteAndTheWriteOfNothingThatCutsTheFile) {
  TempDir dir;
  TestDos t;
  Handle h = 0;
  ASSERT_EQ(t.dos.Create("f", 0, &h), DosError::kNone);
  uint32_t n = 0;
  ASSERT_EQ(t.dos.Write(h, "0123456789", 10, &n), DosError::kNone);
  uint64_t at = 0;
  EXPECT_EQ(t.dos.Seek(h, -3, SeekFrom::kEnd, &at), DosError::kNone);
  EXPECT_EQ(at, 7u);
  EXPECT_EQ(t.dos.Seek(h, -2, SeekFrom::kCurrent, &at), DosError::kNone);
  EXPECT_EQ(at, 5u);
  // A write of zero bytes sets the file's end at the current position, here 5, so "0123456789"
  // becomes "01234". The seek to the end that follows reads the new length back.
  EXPECT_EQ(t.dos.Write(h, "x", 0, &n), DosError::kNone);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(t.dos.Seek(h, 0, SeekFrom::kEnd, &at), DosError::kNone);
  EXPECT_EQ(at, 5u);
  // The file now has 5 bytes, so six back from its end would be position -1, which is refused.
  EXPECT_EQ(t.dos.Seek(h, -6, SeekFrom::kEnd, &at), DosError::kSeekError);
  EXPECT_EQ(t.dos.Seek(h, 1, SeekFrom::kStart, &at), DosError::kNone);
  EXPECT_EQ(ReadAll(t.dos, h), "1234");
  EXPECT_EQ(t.dos.Close(h), DosError::kNone);
  EXPECT_EQ(dir.Read("f"), "01234");
}

TEST(DosFiles, CreateNewRefusesAnyExistingNameAndNeverFollowsALink) {
  TempDir dir;
  dir.Write("sw.001", "kept");
  dir.Write("target", "untouched");
  std::filesystem::create_symlink("target", dir.path() / "link");
  // The target of this link does not exist. A create that followed it would succeed and make
  // "absent", so the link itself must count as an existing name; the resolver looks entries up
  // with lstat for that reason.
  std::filesystem::create_symlink("absent", dir.path() / "dangling");
  TestDos t;
  Handle h = 0;
  for (const char* name : {"sw.001", "SW.001", "link", "LINK", "dangling", "CON"}) {
    EXPECT_EQ(t.dos.CreateNew(name, &h), DosError::kFileExists) << name;
  }
  EXPECT_EQ(t.dos.CreateNew("nosuch\\x", &h), DosError::kPathNotFound);
  EXPECT_EQ(dir.Read("sw.001"), "kept");
  EXPECT_EQ(dir.Read("target"), "untouched");
  EXPECT_FALSE(dir.Exists("absent"));
  ASSERT_EQ(t.dos.CreateNew("SW.002", &h), DosError::kNone);
  uint32_t n = 0;
  EXPECT_EQ(t.dos.Write(h, "run", 3, &n), DosError::kNone);
  EXPECT_EQ(t.dos.Close(h), DosError::kNone);
  EXPECT_EQ(dir.Read("SW.002"), "run");
  EXPECT_EQ(t.dos.OpenHandleCount(), 5);
}

// DOS rename has no replacing form, while the host's plain rename would overwrite the target
// without a word. Both files are checked afterwards, since an error code alone would not show that
// "b" was left whole.
TEST(DosFiles, RenameNeverReplacesAnExistingFile) {
  TempDir dir;
  dir.Write("a", "A");
  dir.Write("b", "B");
  TestDos t;
  EXPECT_EQ(t.dos.Rename("a", "b"), DosError::kAccessDenied);
  EXPECT_EQ(t.dos.Rename("A", "B"), DosError::kAccessDenied);
  EXPECT_EQ(t.dos.Rename("nosuch", "c"), DosError::kFileNotFound);
  EXPECT_EQ(t.dos.Rename("a", "nosuch\\c"), DosError::kPathNotFound);
  EXPECT_EQ(dir.Listing(), "a b ");
  EXPECT_EQ(dir.Read("b"), "B");
  // A new spelling of the same file, and a move to a new name.
  EXPECT_EQ(t.dos.Rename("a", "A"), DosError::kNone);
  // The source is matched in any case, so "B" finds "b"; "c.X" does not exist yet and is created
  // exactly as spelled.
  EXPECT_EQ(t.dos.Rename("B", "c.X"), DosError::kNone);
  EXPECT_EQ(dir.Listing(), "A c.X ");
  EXPECT_EQ(dir.Read("A"), "A");
  EXPECT_EQ(dir.Read("c.X"), "B");
  // Two links of one file are still two names.
  std::filesystem::create_hard_link(dir.path() / "A", dir.path() / "hard");
  // "A" and "hard" share one inode, so comparing inodes alone would take this for a respelling of
  // one entry. The entry names differ, so the target counts as another existing file.
  EXPECT_EQ(t.dos.Rename("A", "HARD"), DosError::kAccessDenied);
  EXPECT_EQ(dir.Listing(), "A c.X hard ");
}

// A missing file and a missing directory must give different errors, and a refused delete must
// leave its entry in place, which the closing listing confirms. CON is refused by its name before
// the directory is looked at.
TEST(DosFiles, DeleteResolvesTheNameAndRefusesDirectoriesAndReadOnlyFiles) {
  TempDir dir;
  dir.Write("SW.001", "x");
  dir.Write("ro", "x");
  std::filesystem::permissions(dir.path() / "ro", std::filesystem::perms::owner_read);
  std::filesystem::create_directory(dir.path() / "d");
  TestDos t;
  EXPECT_EQ(t.dos.Delete("sw.001"), DosError::kNone);
  EXPECT_EQ(t.dos.Delete("sw.001"), DosError::kFileNotFound);
  EXPECT_EQ(t.dos.Delete("nosuch\\sw.001"), DosError::kPathNotFound);
  EXPECT_EQ(t.dos.Delete("d"), DosError::kAccessDenied);
  EXPECT_EQ(t.dos.Delete("RO"), DosError::kAccessDenied);
  EXPECT_EQ(t.dos.Delete("CON"), DosError::kAccessDenied);
  EXPECT_EQ(dir.Listing(), "d ro ");
}

TEST(DosFind, WildcardsAttributesAndTheOrderOfTheEntries) {
  TempDir dir;
  for (const char* name : {"SW071542.002", "sw071542.001", "SW0715", "SW071542.00Z", "other.001"}) {
    dir.Write(name, "12345");
  }
  dir.Write("SW0715ro.1", "");
  std::filesystem::permissions(dir.path() / "SW0715ro.1", std::filesystem::perms::owner_read);
  dir.Write(".SW0715h", "");
  std::filesystem::create_directory(dir.path() / "SW0715.DIR");
  TestDos t;
  // Runs a whole search and joins the names in the order found. It also checks how the search
  // ends: kFileNotFound when FindFirst had no match, kNoMoreFiles once at least one name was
  // returned.
  auto find = [&t](std::string_view pattern, uint8_t attributes) {
    std::string names;
    FindData data;
    uint16_t error = t.dos.FindFirst(pattern, attributes, &data);
    while (error == DosError::kNone) {
      names += data.name + " ";
      error = t.dos.FindNext(&data);
    }
    EXPECT_EQ(error, names.empty() ? DosError::kFileNotFound : DosError::kNoMoreFiles);
    return names;
  };
  // Entries come in byte order whatever order the host directory has: '4' sorts before 'r', and
  // capital 'S' before small 's', which puts sw071542.001 last. The directory SW0715.DIR matches
  // the pattern but is left out, as it was not asked for.
  EXPECT_EQ(find("SW0715*.*", 0), "SW0715 SW071542.002 SW071542.00Z SW0715ro.1 sw071542.001 ");
  EXPECT_EQ(find("sw0715*.*", Attr::kDirectory),
            "SW0715 SW0715.DIR SW071542.002 SW071542.00Z SW0715ro.1 sw071542.001 ");
  EXPECT_EQ(find("SW071542.00?", 0), "SW071542.002 SW071542.00Z sw071542.001 ");
  // The leading full stop makes .SW0715h hidden and does not start an extension, so the whole name
  // is matched as the base. Asking for hidden entries does not bring in directories, so SW0715.DIR
  // stays out.
  EXPECT_EQ(find("*.*", Attr::kHidden),
            ".SW0715h SW0715 SW071542.002 SW071542.00Z SW0715ro.1 "
            "other.001 sw071542.001 ");
  EXPECT_EQ(find("SW9*.*", 0), "");
  FindData data;
  ASSERT_EQ(t.dos.FindFirst("sw0715ro.1", 0, &data), DosError::kNone);
  EXPECT_EQ(data.attributes, Attr::kArchive | Attr::kReadOnly);
  ASSERT_EQ(t.dos.FindFirst("other.*", 0, &data), DosError::kNone);
  EXPECT_EQ(data.size, 5u);
  ASSERT_EQ(t.dos.FindFirst("SW0715.DIR", Attr::kDirectory, &data), DosError::kNone);
  EXPECT_EQ(data.attributes, Attr::kDirectory);
  EXPECT_EQ(t.dos.FindFirst("nosuch\\*.*", 0, &data), DosError::kPathNotFound);
}

TEST(DosFind, ASearchInAnotherDirectoryGoesOnWhileItsEntriesAreDeleted) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "Work");
  for (const char* name : {"SW1.001", "SW1.002", "SW1.003", "SW1.00Z"}) {
    dir.Write(std::string("Work/") + name, "x");
  }
  TestDos t;
  FindData data;
  std::string deleted;
  // Each step reads the directory afresh and takes the smallest name above the last one returned.
  // No host directory position is kept between calls, so deleting the entry just found neither
  // skips nor repeats another.
  for (uint16_t error = t.dos.FindFirst("WORK\\SW1.00?", 0, &data); error == DosError::kNone;
       error = t.dos.FindNext(&data)) {
    // The name found has no directory part, so the caller must put it in front again; any letter
    // case of it will do.
    EXPECT_EQ(t.dos.Delete("work\\" + data.name), DosError::kNone);
    deleted += data.name + " ";
  }
  EXPECT_EQ(deleted, "SW1.001 SW1.002 SW1.003 SW1.00Z ");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "Work"));
}

TEST(DosStdin, PipeReadsAreContinuedUntilTheCountOrTheEnd) {
  Pipe input;
  DosConfig config;
  config.stdin_fd = input.fds[0];
  TestDos t(config);
  // The pieces arrive apart, so a single host read returns less than asked. The first three make 2
  // + 5 + 1 = 8 bytes, the fourth 8 more and the last 2, hence the counts 8, 8, 2.
  std::thread writer([&input] {
    for (const char* piece : {"ab", "cdefg", "h", "ijklmnop", "qr"}) {
      input.Put(piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Closing the write end is what gives the reader an end of input; without it the last read
    // would wait for six more bytes.
    input.CloseWriter();
  });
  char buffer[8];
  uint32_t got = 0;
  std::string text;
  std::vector<uint32_t> counts;
  do {
    ASSERT_EQ(t.dos.Read(kStdinHandle, buffer, sizeof buffer, &got), DosError::kNone);
    text.append(buffer, got);
    counts.push_back(got);
  } while (got == sizeof buffer);
  writer.join();
  EXPECT_EQ(text, "abcdefghijklmnopqr");
  EXPECT_EQ(counts, (std::vector<uint32_t>{8, 8, 2}));
  EXPECT_EQ(t.dos.Read(kStdinHandle, buffer, sizeof buffer, &got), DosError::kNone);
  EXPECT_EQ(got, 0u);
}

// The input is 22 bytes long, three records of 6 and a rest of 4. The positions below follow two
// numbers: the bytes taken from the pipe so far and how many of them are still to be replayed.
TEST(DosStdin, AStepBackOverTheLastReadReplaysItsBytes) {
  Pipe input;
  input.Put("rec1\r\nrec2\r\nrec3\r\nrest");
  input.CloseWriter();
  DosConfig config;
  config.stdin_fd = input.fds[0];
  TestDos t(config);
  char buffer[10];
  uint32_t got = 0;
  uint64_t at = 0;
  ASSERT_EQ(t.dos.Read(kStdinHandle, buffer, 10, &got), DosError::kNone);
  EXPECT_EQ(std::string(buffer, got), "rec1\r\nrec2");
  // The unfinished record is read again into the next buffer, as on a disk file.
  ASSERT_EQ(t.dos.Seek(kStdinHandle, -4, SeekFrom::kCurrent, &at), DosError::kNone);
  EXPECT_EQ(at, 6u);
  // Both bytes come from the kept copy, which stays as it is because nothing fresh was read. The
  // next read takes "c2" from the copy and 8 new bytes from the pipe, and only then is the copy
  // replaced.
  ASSERT_EQ(t.dos.Read(kStdinHandle, buffer, 2, &got), DosError::kNone);
  EXPECT_EQ(std::string(buffer, got), "re");
  ASSERT_EQ(t.dos.Read(kStdinHandle, buffer, 10, &got), DosError::kNone);
  EXPECT_EQ(std::string(buffer, got), "c2\r\nrec3\r\n");
  // Only the bytes of the last read are kept; the end of a pipe is unknown.
  EXPECT_EQ(t.dos.Seek(kStdinHandle, -11, SeekFrom::kCurrent, &at), DosError::kSeekError);
  EXPECT_EQ(t.dos.Seek(kStdinHandle, 0, SeekFrom::kStart, &at), DosError::kSeekError);
  EXPECT_EQ(t.dos.Seek(kStdinHandle, 0, SeekFrom::kEnd, &at), DosError::kSeekError);
  // The position is 18 here, so adding INT64_MAX would overflow; the seek must report an error
  // instead of wrapping round.
  EXPECT_EQ(t.dos.Seek(kStdinHandle, INT64_MAX, SeekFrom::kCurrent, &at), DosError::kSeekError);
  // 18 bytes were taken and the last read returned 10, so position 8 is the earliest one still
  // kept. That is why -11 from 18, which is 7, failed above.
  ASSERT_EQ(t.dos.Seek(kStdinHandle, 8, SeekFrom::kStart, &at), DosError::kNone);
  EXPECT_EQ(at, 8u);
  // Forward past the kept bytes: the bytes in between are read and dropped.
  ASSERT_EQ(t.dos.Seek(kStdinHandle, 20, SeekFrom::kStart, &at), DosError::kNone);
  EXPECT_EQ(at, 20u);
  ASSERT_EQ(t.dos.Read(kStdinHandle, buffer, 10, &got), DosError::kNone);
  // Bytes 18 and 19, the "re" of "rest", were dropped by the forward seek, which leaves two bytes
  // before the end at 22.
  EXPECT_EQ(std::string(buffer, got), "st");
  EXPECT_EQ(t.dos.Seek(kStdinHandle, 0, SeekFrom::kCurrent, &at), DosError::kNone);
  EXPECT_EQ(at, 22u);
}

TEST(DosStdin, ClosingHandleZeroKeepsTheProcessStandardInput) {
  Pipe input;
  input.Put("first second");
  input.CloseWriter();
  DosConfig config;
  config.stdin_fd = input.fds[0];
  TestDos t(config);
  char buffer[6];
  uint32_t got = 0;
  ASSERT_EQ(t.dos.Read(kStdinHandle, buffer, 6, &got), DosError::kNone);
  uint64_t at = 0;
  // Leaves one byte, the space after "first", waiting to be replayed when the handle is closed.
  ASSERT_EQ(t.dos.Seek(kStdinHandle, -1, SeekFrom::kCurrent, &at), DosError::kNone);
  EXPECT_EQ(t.dos.Close(kStdinHandle), DosError::kNone);
  EXPECT_NE(fcntl(input.fds[0], F_GETFD), -1) << "the host descriptor is still open";
  // The count is still five after the close, so handle 0 keeps its place in the table.
  EXPECT_EQ(t.dos.OpenHandleCount(), 5);
  // Handle 0 still means standard input, and the byte asked for again is not lost.
  EXPECT_EQ(ReadAll(t.dos, kStdinHandle), " second");
  EXPECT_FALSE(t.dos.IsDevice(kStdinHandle));
  FileId id;
  EXPECT_EQ(t.dos.IdentifyHandle(kStdinHandle, &id), DosError::kInvalidHandle);
}

TEST(DosFaults, TheNthCallFailsOrComesUpShort) {
  TempDir dir;
  TestDos t;
  // Each entry gives the service, which call of it is meant, the DOS error and, where present, the
  // most bytes to transfer. So write 2 passes only 3 bytes without error, write 3 fails with 29,
  // read 1 returns 2 bytes, open 2 fails with 5 and close 1 with 6.
  ASSERT_TRUE(t.faults.Parse("write:2:0:3,write:3:29,read:1:0:2,open:2:5,close:1:6"));
  Handle h = 0;
  ASSERT_EQ(t.dos.Create("f", 0, &h), DosError::kNone);
  uint32_t n = 0;
  EXPECT_EQ(t.dos.Write(h, "abcdef", 6, &n), DosError::kNone);
  EXPECT_EQ(n, 6u);
  // A short write is reported as DOS reports a full disk: no error, fewer bytes.
  EXPECT_EQ(t.dos.Write(h, "ghijkl", 6, &n), DosError::kNone);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(t.dos.Write(h, "mnopqr", 6, &n), DosError::kWriteFault);
  EXPECT_EQ(n, 0u);
  // A failing close still frees the handle.
  EXPECT_EQ(t.dos.Close(h), DosError::kInvalidHandle);
  EXPECT_EQ(t.dos.OpenHandleCount(), 5);
  // Six bytes from the first write and three from the short second one; the failed third write
  // added nothing.
  EXPECT_EQ(dir.Read("f"), "abcdefghi");
  ASSERT_EQ(t.dos.Open("f", 0, &h), DosError::kNone);
  char buffer[8];
  EXPECT_EQ(t.dos.Read(h, buffer, 8, &n), DosError::kNone);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(t.dos.Read(h, buffer, 8, &n), DosError::kNone);
  EXPECT_EQ(std::string(buffer, n), "cdefghi");
  EXPECT_EQ(t.dos.Close(h), DosError::kNone);
  // This is the second open: the earlier Create is counted as its own service and does not use up
  // a call of "open".
  EXPECT_EQ(t.dos.Open("f", 0, &h), DosError::kAccessDenied);
  EXPECT_EQ(t.dos.OpenHandleCount(), 5);
}

TEST(DosFaults, EveryServiceIsAFaultPoint) {
  TempDir dir;
  dir.Write("a", "x");
  const struct {
    const char* service;
    uint16_t (*call)(Dos&);
  } cases[] = {
      {"open",
       [](Dos& d) {
         Handle h;
         return d.Open("a", 0, &h);
       }},
      {"create",
       [](Dos& d) {
         Handle h;
         return d.Create("b", 0, &h);
       }},
      {"createnew",
       [](Dos& d) {
         Handle h;
         return d.CreateNew("b", &h);
       }},
      {"read",
       [](Dos& d) {
         // Handles 3 and 4 are open from the start, so the transfer, seek and close cases can
         // reach their fault without opening a file first, which would need a service of its own.
         char c;
         uint32_t n;
         return d.Read(3, &c, 1, &n);
       }},
      {"write",
       [](Dos& d) {
         uint32_t n;
         return d.Write(3, "x", 1, &n);
       }},
      {"seek",
       [](Dos& d) {
         uint64_t at;
         return d.Seek(3, 0, SeekFrom::kStart, &at);
       }},
      {"close", [](Dos& d) { return d.Close(3); }},
      {"delete", [](Dos& d) { return d.Delete("a"); }},
      {"rename", [](Dos& d) { return d.Rename("a", "b"); }},
      {"findfirst",
       [](Dos& d) {
         FindData f;
         return d.FindFirst("*.*", 0, &f);
       }},
      {"findnext",
       [](Dos& d) {
         FindData f;
         // The search must begin well before findnext can be reached. 99 marks a failed start and
         // differs from the expected fault; it is typed uint16_t because every return of the
         // lambda must have one type.
         if (d.FindFirst("*.*", 0, &f) != DosError::kNone) return uint16_t{99};
         return d.FindNext(&f);
       }},
  };
  for (const auto& c : cases) {
    // A new set of services for each row, so that only this row's fault is planned and its count
    // of calls starts from nothing.
    TestDos t;
    t.faults.Add({c.service, 1, DosError::kReadFault, -1, false});
    EXPECT_EQ(c.call(t.dos), DosError::kReadFault) << c.service;
    EXPECT_EQ(dir.Listing(), "a ") << c.service << ": nothing done by the fault";
    EXPECT_NE(c.call(t.dos), DosError::kReadFault) << c.service << ": only the first call";
    std::error_code ignored;
    // The second, unfaulted call really acts: create and rename leave a "b", and delete and rename
    // take "a" away. Both are put right so that the next row again starts with "a" alone.
    std::filesystem::remove(dir.path() / "b", ignored);
    if (!dir.Exists("a")) dir.Write("a", "x");
  }
}

TEST(DosFiles, AFullDiskIsAShortWriteWithoutError) {
  // Writes to /dev/full fail with the host's "no space left" error, which gives a full disk
  // without filling one. The starting value 99 of n shows that the call itself sets the count to
  // 0.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this host";
  TestDos t;
  Handle h = 0;
  ASSERT_EQ(t.dos.Open("/dev/full", 1, &h), DosError::kNone);
  uint32_t n = 99;
  EXPECT_EQ(t.dos.Write(h, "abc", 3, &n), DosError::kNone);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(t.dos.IsDevice(h));
  EXPECT_EQ(t.dos.Close(h), DosError::kNone);
}

TEST(DosIdentity, OneFileUnderTwoSpellingsAndThroughALink) {
  TempDir dir;
  dir.Write("x.dat", "1");
  dir.Write("y.dat", "2");
  std::filesystem::create_directory(dir.path() / "sub");
  // The link's target is relative to "sub", where the link lies, so it leads to the x.dat one
  // level up.
  std::filesystem::create_symlink("../x.dat", dir.path() / "sub/link");
  TestDos t;
  FileId x, other;
  ASSERT_EQ(t.dos.Identify("x.dat", &x), DosError::kNone);
  for (const char* name : {"X.DAT", ".\\x.dat", "sub\\..\\X.Dat", "SUB/LINK"}) {
    ASSERT_EQ(t.dos.Identify(name, &other), DosError::kNone) << name;
    EXPECT_EQ(other, x) << name;
  }
  ASSERT_EQ(t.dos.Identify("y.dat", &other), DosError::kNone);
  EXPECT_NE(other, x);
  EXPECT_EQ(t.dos.Identify("new.dat", &other), DosError::kFileNotFound);
  EXPECT_EQ(t.dos.Identify("CON", &other), DosError::kFileNotFound);
  Handle h = 0;
  // An opened handle must give the same identity as the name did, here through a link and in
  // another letter case, so that a caller can compare an open file with a name.
  ASSERT_EQ(t.dos.Open("Sub\\Link", 0, &h), DosError::kNone);
  ASSERT_EQ(t.dos.IdentifyHandle(h, &other), DosError::kNone);
  EXPECT_EQ(other, x);
  EXPECT_FALSE(t.dos.IsDevice(h));
  EXPECT_EQ(t.dos.Close(h), DosError::kNone);
}

TEST(DosConsole, ConWorksWithoutATerminal) {
  TestDos t;
  t.console.QueueLine("typed");
  t.console.QueueLine("more");
  Handle con = 0;
  ASSERT_EQ(t.dos.Open("con", 2, &con), DosError::kNone);
  EXPECT_TRUE(t.dos.IsDevice(con));
  uint32_t n = 0;
  ASSERT_EQ(t.dos.Write(con, "to screen\r\n", 11, &n), DosError::kNone);
  EXPECT_EQ(n, 11u);
  ASSERT_EQ(t.dos.Write(kStdoutHandle, "out", 3, &n), DosError::kNone);
  // The 11 bytes written to CON and the 3 written to handle 1 arrive in one stream and in the
  // order of the calls.
  EXPECT_EQ(t.console.output.substr(0, 14), "to screen\r\nout");
  uint64_t at = 99;
  // A seek on the console succeeds but goes nowhere; at starts as 99 so that the 0 is seen to come
  // from the call.
  EXPECT_EQ(t.dos.Seek(con, 10, SeekFrom::kStart, &at), DosError::kNone);
  EXPECT_EQ(at, 0u);
  char buffer[32];
  // Reads less than the line typed. The remaining "d" and its line end must be kept for the next
  // read, which goes on with the second line because 32 bytes are asked for and the input has not
  // ended.
  ASSERT_EQ(t.dos.Read(con, buffer, 4, &n), DosError::kNone);
  EXPECT_EQ(std::string(buffer, n), "type");
  // Lines typed are read with their line end until the input ends.
  ASSERT_EQ(t.dos.Read(con, buffer, sizeof buffer, &n), DosError::kNone);
  EXPECT_EQ(std::string(buffer, n), "d\r\nmore\r\n");
  ASSERT_EQ(t.dos.Read(con, buffer, sizeof buffer, &n), DosError::kNone);
  EXPECT_EQ(n, 0u);
  FileId id;
  EXPECT_EQ(t.dos.IdentifyHandle(con, &id), DosError::kInvalidHandle);
  EXPECT_EQ(t.dos.Close(con), DosError::kNone);
  // Creating CON opens the device; it never makes a file of that name.
  TempDir dir;
  ASSERT_EQ(t.dos.Create("CON", 0, &con), DosError::kNone);
  ASSERT_EQ(t.dos.Write(con, "!", 1, &n), DosError::kNone);
  EXPECT_EQ(t.dos.Close(con), DosError::kNone);
  // The temporary directory is made before the create, so a host file called CON would show up in
  // this listing.
  EXPECT_EQ(dir.Listing(), "");
  EXPECT_EQ(t.console.output.back(), '!');
}

// The console output waiting in its buffer goes out before a call on anything that may
// share the screen's stream; regular files do not wait for it.
TEST(DosConsole, WaitingOutputGoesOutBeforeCallsOnDevicesOnly) {
  struct CountingConsole : MemoryConsole {
    void Flush() override { ++flushes; }
    int flushes = 0;
  };
  CountingConsole console;
  FaultPlan faults;
  Dos dos({}, &faults, &console);
  TempDir dir;
  dir.Write("data", "0123456789");
  Handle file = 0, device = 0;
  ASSERT_EQ(dos.Open("data", 2, &file), DosError::kNone);
  ASSERT_EQ(dos.Open("/dev/null", 2, &device), DosError::kNone);
  // Taken after both opens, as name services send the output themselves; the later checks count
  // only what the calls on the handles add.
  const int at_open = console.flushes;
  EXPECT_GT(at_open, 0) << "opening a file is a point where the output is sent";
  char buffer[4];
  uint32_t n = 0;
  uint64_t at = 0;
  ASSERT_EQ(dos.Read(file, buffer, 4, &n), DosError::kNone);
  ASSERT_EQ(dos.Seek(file, 0, SeekFrom::kStart, &at), DosError::kNone);
  ASSERT_EQ(dos.Write(file, "ab", 2, &n), DosError::kNone);
  ASSERT_EQ(dos.Close(file), DosError::kNone);
  EXPECT_EQ(console.flushes, at_open) << "calls on a regular file";
  ASSERT_EQ(dos.Write(device, "ab", 2, &n), DosError::kNone);
  EXPECT_EQ(console.flushes, at_open + 1) << "a write to a device";
  ASSERT_EQ(dos.Close(device), DosError::kNone);
  EXPECT_EQ(console.flushes, at_open + 2) << "closing a device";
  // Asking for no bytes is enough: the output goes out at the start of the call, and the test does
  // not wait on the real standard input.
  ASSERT_EQ(dos.Read(kStdinHandle, buffer, 0, &n), DosError::kNone);
  EXPECT_EQ(console.flushes, at_open + 3) << "standard input";
}

TEST(DosMachine, VersionAndClock) {
  DosConfig config;
  config.version_major = 3;
  config.version_minor = 30;
  TestDos t(config);
  uint8_t major = 0, minor = 0;
  t.dos.Version(&major, &minor);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 30);
  const Clock now = t.dos.GetTime();
  EXPECT_LT(now.hour, 24);
  EXPECT_LT(now.minute, 60);
  EXPECT_LT(now.second, 60);
  EXPECT_LT(now.hundredths, 100);
  struct Script {
    int calls = 0;
    // The clock source is a plain function pointer with a context, so the function is static and
    // gets its object back through self. It puts the number of earlier calls in the hundredths,
    // which shows that GetTime asks the source once for each call.
    static Clock Next(void* self) {
      auto* s = static_cast<Script*>(self);
      return Clock{1, 2, 3, static_cast<uint8_t>(s->calls++)};
    }
  } script;
  t.dos.SetClockSource(&Script::Next, &script);
  EXPECT_EQ(t.dos.GetTime().hundredths, 0);
  EXPECT_EQ(t.dos.GetTime().hundredths, 1);
  EXPECT_EQ(script.calls, 2);
}

}  // namespace
}  // namespace platform
