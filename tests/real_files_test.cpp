// sortcall on real third-party files: news-feed active lists, dBASE tables, packed-decimal and
// length-prefixed record files, fixed-position text. Each result is compared with an
// independent reading: awk, GNU sort and comm for the text lists, the small Python readers in
// tests/peers for the binary formats. The files are read where they lie (or copied into the
// test's temporary directory); every test skips when the folder or a peer tool is missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::RunProgram;
using testing_support::ShellQuote;
using testing_support::TempDir;

// A small machine: little memory, no expanded memory, few handles, so that a list of a few
// thousand lines already needs work files and intermediate merges.
const std::vector<std::string> kSmall = {"NGLIST_FREE_MEMORY=2000", "NGLIST_EMS_PAGES=0",
                                         "NGLIST_OPEN_FILES=12"};
// The least memory the engine accepts: even the small binary files need work files.
const std::vector<std::string> kTiny = {"NGLIST_FREE_MEMORY=600", "NGLIST_EMS_PAGES=0",
                                        "NGLIST_OPEN_FILES=12"};

// The first command text of the reconciliation.
const char kActiveCall[] =
    "S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26)) APOST OM(#1,C,CO ' ' OR #1,C,CO,'&H0D' OR "
    "#1,C,CO,'&H0A' ) OUTREC(#1,',A',CRLF)";

std::string RealDir() { return testing_support::SourcePath() + "/../shared/data/real"; }

std::string Real(const std::string& name) { return RealDir() + "/" + name; }

std::string Peer(const std::string& name) {
  return "python3 " + ShellQuote(testing_support::SourcePath() + "/tests/peers/" + name);
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A Python interpreter that can import the module (the one on the PATH or the system's own),
// or "" when there is none.
std::string PythonWith(const std::string& module) {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (Shell(std::string(python) + " -c 'import " + module + "' >/dev/null 2>&1")) return python;
  }
  return "";
}

bool Have(const std::string& tools) {
  return Shell("for t in " + tools + "; do command -v $t >/dev/null 2>&1 || exit 1; done");
}

#define REQUIRE_REAL_FILES()                                                  \
  if (!std::filesystem::exists(RealDir())) {                                  \
    GTEST_SKIP() << "the real data files are not here (" << RealDir() << ")"; \
  }
#define REQUIRE_TOOLS(tools) \
  if (!Have(tools)) GTEST_SKIP() << "a peer tool is not installed: one of " << tools

// The bytes of a file (relative names: in the current directory, the test's own); empty when
// it does not exist. Read in one piece: the outputs compared here run to megabytes.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0) return "";
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  return bytes;
}

std::string Lines(long count, long status) {
  auto number = [](long v) { return std::string(9, ' ') + std::to_string(v) + " "; };
  return "NUMBER OF RECORDS = " + number(count) + "\n" + "SORT STATUS       = " + number(status) +
         "\n";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The last lines of what a run printed (with VERBOSE the phase messages run to megabytes).
std::string Tail(const std::string& text) {
  return text.size() > 300 ? "..." + text.substr(text.size() - 300) : text;
}

long CountLines(const std::string& text) {
  long n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The records of the awk reading of the first reconciliation call: the first blank-separated
// field of every line whose first field holds no CR, followed by ",A" and CR LF, in byte order.
const char kActiveReference[] =
    "LC_ALL=C awk -F'[ ]' '{ if (index($1, \"\\r\") == 0) printf \"%s,A\\r\\n\", $1 }' active | "
    "LC_ALL=C sort -s -t, -k1,1 > ref";

TEST(RealFiles, ActiveListsGoThroughTheFirstReconciliationCall) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("awk sort");
  for (const char* name :
       {"pugleaf-merged.active.2025-06", "isc.active.2025-07-15", "i2pn2.org.active",
        "inn2-2.7.1.examples.active", "isc.newsgroups.2025-07-15"}) {
    TempDir dir;
    const std::string input = ReadFile(Real(std::string("active/") + name));
    ASSERT_FALSE(input.empty()) << name;
    dir.Write("active", input);
    ASSERT_TRUE(Shell(kActiveReference));
    const std::string ref = ReadFile("ref");
    for (const bool small : {false, true}) {
      const auto r = RunProgram(
          "sortcall", {"active", "active.s", std::string(kActiveCall) + (small ? " VERBOSE" : "")},
          "", small ? kSmall : std::vector<std::string>{});
      // The count is the true one, also above 65,535 (117,336 for the biggest list).
      EXPECT_TRUE(EndsWith(r.out, Lines(CountLines(ref), 0))) << name << "\n" << Tail(r.out);
      EXPECT_TRUE(ReadFile("active.s") == ref) << name << (small ? " on the small machine" : "");
      if (small && input.size() > 1000000) {
        EXPECT_NE(r.out.find("INT-MERGE"), std::string::npos)
            << name << ": the small machine should need intermediate merges";
      }
      EXPECT_EQ(dir.Listing(), "active active.s ref ") << name << ": no work file is left";
    }
    EXPECT_TRUE(ReadFile("active") == input) << name << ": the input is never changed";
  }
}

TEST(RealFiles, TwoRealListsReconcileAndMergeAsCommAndSortSay) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("bash awk sort comm cut tr sed");
  TempDir dir;
  dir.Write("isc", ReadFile(Real("active/isc.active.2025-07-15")));
  dir.Write("pug", ReadFile(Real("active/pugleaf-merged.active.2025-06")));
  dir.Write("i2p", ReadFile(Real("active/i2pn2.org.active")));
  // The names that only one of the two lists holds (neither list repeats a name).
  auto r = RunProgram(
      "sortcall",
      {"isc + pug", "uniq", "S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26)) DUPEX(#1) OUTREC(#1,CRLF)"},
      "", kSmall);
  ASSERT_TRUE(Shell("bash -c " + ShellQuote("LC_ALL=C comm -3 <(cut -d' ' -f1 isc | LC_ALL=C "
                                            "sort) <(cut -d' ' -f1 pug | LC_ALL=C sort) | "
                                            "tr -d '\\t' | sed 's/$/\\r/' > ref")));
  EXPECT_EQ(r.out, Lines(CountLines(ReadFile("ref")), 0));
  EXPECT_TRUE(ReadFile("uniq") == ReadFile("ref"));
  // A merge job of three ordered lists, plain and keeping the first of each name.
  ASSERT_TRUE(
      Shell("LC_ALL=C sort -s -t' ' -k1,1 pug > pug.s && "
            "LC_ALL=C sort -s -t' ' -k1,1 i2p > i2p.s"));
  r = RunProgram("sortcall",
                 {"isc pug.s i2p.s", "merged", "M(#1,C,A) DEL(32) FILETYPE(GP,(10),(26))"}, "",
                 kSmall);
  ASSERT_TRUE(Shell("LC_ALL=C sort -s -m -t' ' -k1,1 isc pug.s i2p.s > ref"));
  EXPECT_EQ(r.out, Lines(CountLines(ReadFile("ref")), 0));
  EXPECT_TRUE(ReadFile("merged") == ReadFile("ref"));
  r = RunProgram("sortcall",
                 {"isc pug.s i2p.s", "merged", "M(#1,C,A) DEL(32) FILETYPE(GP,(10),(26)) DUPO(#1)"},
                 "", kSmall);
  ASSERT_TRUE(
      Shell("LC_ALL=C sort -s -m -t' ' -k1,1 isc pug.s i2p.s | "
            "LC_ALL=C awk -F'[ ]' '!seen[$1]++' > ref"));
  EXPECT_EQ(r.out, Lines(CountLines(ReadFile("ref")), 0));
  EXPECT_TRUE(ReadFile("merged") == ReadFile("ref"));
  EXPECT_EQ(dir.Listing(), "i2p i2p.s isc merged pug pug.s ref uniq ");
}

TEST(RealFiles, ActiveListKeysSelectionsAndOutputItems) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("awk sort cut uniq");
  TempDir dir;
  dir.Write("pug", ReadFile(Real("active/pugleaf-merged.active.2025-06")));
  dir.Write("i2p", ReadFile(Real("active/i2pn2.org.active")));
  const std::string list = "DEL(32) FILETYPE(GP,(10),(26)) APOS ";
  const struct {
    const char* input;
    std::string command;
    const char* reference;  // the same job by GNU sort and awk, written to "ref"
  } cases[] = {
      {"pug", "S(#1,ALP,A)", "LC_ALL=C sort -s -f -t' ' -k1,1 pug"},
      // Names that only differ in case are neighbours under ALP, and one of them is kept.
      {"pug", "S(#1,ALP,A) DUPO(A,#1)",
       "LC_ALL=C sort -s -f -t' ' -k1,1 pug | LC_ALL=C awk -F'[ ]' '!seen[toupper($1)]++'"},
      {"pug", "S(#1,C,A) INCL(#1,ALP,CO,'LINUX')",
       "LC_ALL=C awk -F'[ ]' 'toupper($1) ~ /LINUX/' pug | LC_ALL=C sort -s -t' ' -k1,1"},
      // By flag, then by name downwards; the NNTP end line "." and the empty line have no flag.
      {"i2p", "S(#4,C,A,#1,C,D)", "LC_ALL=C sort -s -t' ' -k4,4 -k1,1r i2p"},
      // The high-water marks as numbers, largest first.
      {"i2p", "S(#2,NUM,D)", "LC_ALL=C sort -s -t' ' -k2,2nr i2p"},
      {"i2p", "S(#2,JN,D)", "LC_ALL=C sort -s -t' ' -k2,2nr i2p"},
      {"i2p", "OUTREC(#2,' ',#1,CRLF)",
       "LC_ALL=C awk -F'[ ]' '{ printf \"%s %s\\r\\n\", $2, $1 }' i2p"},
      // One line per flag with the number of groups that carry it.
      {"i2p", "S(#4,C,A) DUPO(#4) OUTREC(#4,' ',DUPC,CRLF)",
       "LC_ALL=C awk -F'[ ]' '{ n[$4]++ } END { for (f in n) printf \"%s %07d\\r\\n\", f, n[f] }' "
       "i2p | LC_ALL=C sort"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Shell(std::string(c.reference) + " > ref")) << c.reference;
    const auto r = RunProgram("sortcall", {c.input, "out", list + c.command}, "", kSmall);
    const std::string ref = ReadFile("ref");
    EXPECT_EQ(r.out, Lines(CountLines(ref), 0)) << c.command;
    EXPECT_TRUE(ReadFile("out") == ref) << c.command;
  }
  EXPECT_EQ(dir.Listing(), "i2p out pug ref ");
}

TEST(RealFiles, AListSortedOntoItselfAndCopiesOntoItselfRefused) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("sort");
  TempDir dir;
  const std::string input = ReadFile(Real("active/pugleaf-merged.active.2025-06"));
  dir.Write("active", input);
  ASSERT_TRUE(Shell("LC_ALL=C sort -s -t' ' -k1,1 active > ref"));
  // A plain sort may write over its input: the output is made only after the last read.
  auto r = RunProgram("sortcall", {"active", "active", "S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26))"},
                      "", kSmall);
  EXPECT_EQ(r.out, Lines(117336, 0));
  EXPECT_TRUE(ReadFile("active") == ReadFile("ref"));
  dir.Write("active", input);
  std::filesystem::create_symlink("active", dir.path() / "link");
  std::filesystem::create_hard_link(dir.path() / "active", dir.path() / "hard");
  std::filesystem::create_directory(dir.path() / "sub");
  // Any job that writes while it still reads must not name its input as output, however
  // the name is written.
  const std::string absolute = (dir.path() / "active").string();
  const std::vector<std::string> outputs = {"active", "./active", "ACTIVE", "sub/../active",
                                            absolute, "link",     "hard"};
  for (const std::string& output : outputs) {
    for (const char* command :
         {"", "DEL(32) FILETYPE(GP,(10),(26)) APOS INCL(#4,C,EQ,'m')", kActiveCall}) {
      r = RunProgram("sortcall", {"active", output, command});
      EXPECT_EQ(r.out, Lines(0, 211)) << output << " / " << command;
    }
  }
  EXPECT_TRUE(ReadFile("active") == input) << "the input is never changed";
  EXPECT_EQ(dir.Listing(), "active hard link ref sub ");
}

// Reads the little-endian 32-bit count at offset 4 of a dBASE header.
long HeaderCount(const std::string& table) {
  if (table.size() < 8) return -1;
  uint32_t n = 0;
  for (int i = 7; i >= 4; --i) n = n << 8 | static_cast<uint8_t>(table[i]);
  return n;
}

TEST(RealFiles, DbaseTablesSortByEachOfTheirFields) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("python3");
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "expect");
  int sorts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(RealDir() + "/dbf")) {
    const std::string table = entry.path().string();
    const std::string ext = entry.path().extension().string();
    if (ext != ".dbf" && ext != ".DBF") continue;
    ASSERT_TRUE(Shell(Peer("dbf_peer.py") + " every " + ShellQuote(table) + " expect > fields"));
    std::istringstream fields(ReadFile("fields"));
    std::string position, length, kind, name;
    while (fields >> position >> length >> kind >> name) {
      for (const char* order : {"A", "D"}) {
        const std::string command = "S(" + position + "," + length + "," +
                                    (kind == "number" ? "NUM" : "C") + "," + order +
                                    ") FILETYPE(DB3)";
        const std::string expected = ReadFile("expect/" + position + order);
        const auto r = RunProgram("sortcall", {table, "out.dbf", command});
        ASSERT_EQ(r.out, Lines(HeaderCount(expected), 0)) << table << " " << command;
        EXPECT_TRUE(ReadFile("out.dbf") == expected) << table << " " << name << " " << command;
        ++sorts;
      }
    }
  }
  EXPECT_GT(sorts, 400) << "every table should give its text and number fields";
  // The biggest table through work files: the header is retained and comes back once.
  const std::string big = Real("dbf/WSPMST.DBF");
  ASSERT_TRUE(Shell(Peer("dbf_peer.py") + " sort " + ShellQuote(big) + " ref 2 D"));
  const auto r =
      RunProgram("sortcall", {big, "out.dbf", "S(2,15,C,D) FILETYPE(DB3) VERB"}, "", kSmall);
  EXPECT_NE(r.out.find("MERGING"), std::string::npos) << "work files were expected";
  EXPECT_TRUE(EndsWith(r.out, Lines(6802, 0))) << Tail(r.out);
  EXPECT_TRUE(ReadFile("out.dbf") == ReadFile("ref"));
  EXPECT_EQ(dir.Listing(), "expect fields out.dbf ref ") << "no work file or header file is left";
}

TEST(RealFiles, DbaseSelectionDeletedRecordsAndListsOfTables) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("python3");
  TempDir dir;
  const std::string accounts = Real("dbf/PYACFL.DBF");
  const std::string cities = Real("dbf/rgdal-cities.dbf");
  const struct {
    std::string inputs;
    std::string command;
    std::string peer;  // the peer's sort arguments after the tables and the output
    std::vector<std::string> env;
  } cases[] = {
      // Records marked deleted are records like any other: sorted and written with their mark.
      {accounts, "S(2,2,C,A) FILETYPE(DB3)", "2 A", {}},
      // ... unless a selection drops them.
      {accounts, "S(2,2,C,A) FILETYPE(DB3) APOS OMIT(1,1,C,EQ,'*')", "2 A live", {}},
      {cities,
       "S(54,11,NUM,D) FILETYPE(DB3) APOS INCL(54,11,NUM,GT,'1000000')",
       "54 D above 1000000",
       {}},
      // Two tables: the header of the first, the records of both, equal keys in list order.
      {cities + " + " + cities, "S(42,12,C,A) FILETYPE(DB3)", "42 A", kTiny},
  };
  for (const auto& c : cases) {
    std::string tables = c.inputs;
    for (size_t at; (at = tables.find(" + ")) != std::string::npos;) tables.replace(at, 3, "+");
    ASSERT_TRUE(Shell(Peer("dbf_peer.py") + " sort " + ShellQuote(tables) + " ref " + c.peer));
    const auto r = RunProgram("sortcall", {c.inputs, "out.dbf", c.command}, "", c.env);
    EXPECT_EQ(r.out, Lines(HeaderCount(ReadFile("ref")), 0)) << c.command;
    EXPECT_TRUE(ReadFile("out.dbf") == ReadFile("ref")) << c.command;
  }
  // Two tables sorted apart (the big cities and the others), merged again.
  RunProgram("sortcall",
             {cities, "a.dbf", "S(42,12,C,A) FILETYPE(DB3) APOS INCL(54,11,NUM,GT,'1000000')"});
  RunProgram("sortcall",
             {cities, "b.dbf", "S(42,12,C,A) FILETYPE(DB3) APOS INCL(54,11,NUM,LE,'1000000')"});
  const auto r = RunProgram("sortcall", {"a.dbf b.dbf", "out.dbf", "M(42,12,C,A) FILETYPE(DB3)"});
  ASSERT_TRUE(Shell(Peer("dbf_peer.py") + " sort a.dbf+b.dbf ref 42 A"));
  EXPECT_EQ(r.out, Lines(606, 0));
  EXPECT_TRUE(ReadFile("out.dbf") == ReadFile("ref"));
  EXPECT_EQ(dir.Listing(), "a.dbf b.dbf out.dbf ref ");
  // A dBASE reader of its own finds the live and the deleted records in the engine's output.
  const std::string python = PythonWith("dbfread");
  if (python.empty()) GTEST_SKIP() << "python3-dbfread is not installed";
  const std::string check =
      python + " " + ShellQuote(testing_support::SourcePath() + "/tests/peers/dbfread_check.py") +
      " " + ShellQuote(accounts) + " out.dbf AFACCD ";
  RunProgram("sortcall", {accounts, "out.dbf", "S(2,2,C,D) FILETYPE(DB3)"});
  EXPECT_TRUE(Shell(check + "D"));
  RunProgram("sortcall", {accounts, "out.dbf", "S(2,2,C,A) FILETYPE(DB3) APOS OMIT(1,1,C,EQ,'*')"});
  EXPECT_TRUE(Shell(check + "A live"));
}

TEST(RealFiles, PackedDecimalSalesRecordsSortSelectAndDropDuplicates) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("python3 tail tr diff");
  TempDir dir;
  const std::string sales = Real("cobol/DTAR020.bin");
  // The peer's decoding agrees with the decoded copy published with the file.
  ASSERT_TRUE(Shell(Peer("records_peer.py") + " decode " + ShellQuote(sales) + " > decoded && " +
                    "tail -n +2 " + ShellQuote(Real("cobol/DTAR020.csv")) +
                    " | tr -d '\\r' | diff -q - decoded >/dev/null"));
  const struct {
    std::string command;
    std::string peer;
  } cases[] = {
      {"S(22,6,PAC,A)", "22,6,PAC,A"},  // sale price
      {"S(22,6,PAC,D)", "22,6,PAC,D"},
      {"S(9,2,PAC,A,11,4,PAC,A)", "9,2,PAC,A 11,4,PAC,A"},  // store, then date
      {"S(17,5,PAC,D,1,8,C,A)", "17,5,PAC,D 1,8,CHA,A"},    // quantity down, then key code
      {"S(11,4,PAC,D,15,2,PAC,A,22,6,PAC,D)", "11,4,PAC,D 15,2,PAC,A 22,6,PAC,D"},
      // One record per key code, and the other three duplicate modes.
      {"S(1,8,C,A,22,6,PAC,D) DUPO(1,8)", "1,8,CHA,A 22,6,PAC,D dup first 1,8"},
      {"S(1,8,C,A,22,6,PAC,D) DUPE(1,8)", "1,8,CHA,A 22,6,PAC,D dup unique 1,8"},
      {"S(1,8,C,A,22,6,PAC,D) DUPI(1,8)", "1,8,CHA,A 22,6,PAC,D dup groups 1,8"},
      {"S(1,8,C,A,22,6,PAC,D) DUPS(1,8)", "1,8,CHA,A 22,6,PAC,D dup later 1,8"},
      // The refunds: a price below +0.
      {"S(22,6,PAC,A) APOS INCL(22,6,PAC,LT,'&H00000000000C')", "22,6,PAC,A keep 22,6,PAC,LT,0"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(
        Shell(Peer("records_peer.py") + " sort 27 " + ShellQuote(sales) + " ref " + c.peer));
    const std::string ref = ReadFile("ref");
    for (const bool tiny : {false, true}) {
      const auto r = RunProgram("sortcall", {sales, "out", c.command + " FILETYPE(FIX,27)"}, "",
                                tiny ? kTiny : std::vector<std::string>{});
      EXPECT_EQ(r.out, Lines(static_cast<long>(ref.size() / 27), 0)) << c.command;
      EXPECT_TRUE(ReadFile("out") == ref) << c.command << (tiny ? " with work files" : "");
    }
  }
  EXPECT_EQ(dir.Listing(), "decoded out ref ");
}

// A COBOL program that sorts the store-sales records by the given keys (SORT phrases, one a
// line), keeping equal keys in their input order.
std::string CobolSalesSort(const std::string& keys) {
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. SORTSALES.\n"
         "       ENVIRONMENT DIVISION.\n"
         "       INPUT-OUTPUT SECTION.\n"
         "       FILE-CONTROL.\n"
         "           SELECT IN-F ASSIGN TO \"in.bin\" ORGANIZATION SEQUENTIAL.\n"
         "           SELECT OUT-F ASSIGN TO \"ref\" ORGANIZATION SEQUENTIAL.\n"
         "           SELECT WRK ASSIGN TO \"wrk\".\n"
         "       DATA DIVISION.\n"
         "       FILE SECTION.\n"
         "       FD IN-F.\n"
         "       01 IN-REC PIC X(27).\n"
         "       FD OUT-F.\n"
         "       01 OUT-REC PIC X(27).\n"
         "       SD WRK.\n"
         "       01 WRK-REC.\n"
         "          05 W-KEYCODE PIC X(8).\n"
         "          05 W-STORE PIC S9(3) COMP-3.\n"
         "          05 W-DATE PIC S9(7) COMP-3.\n"
         "          05 W-DEPT PIC S9(3) COMP-3.\n"
         "          05 W-QTY PIC S9(9) COMP-3.\n"
         "          05 W-PRICE PIC S9(9)V99 COMP-3.\n"
         "       PROCEDURE DIVISION.\n"
         "           SORT WRK " +
         keys +
         "\n"
         "               WITH DUPLICATES IN ORDER\n"
         "               USING IN-F GIVING OUT-F.\n"
         "           STOP RUN.\n";
}

TEST(RealFiles, PackedDecimalSortsAgreeWithGnuCobol) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("cobc");
  TempDir dir;
  dir.Write("in.bin", ReadFile(Real("cobol/DTAR020.bin")));
  const struct {
    const char* command;
    const char* cobol_keys;
  } cases[] = {
      {"S(22,6,PAC,D,9,2,PAC,A)",
       "ON DESCENDING KEY W-PRICE\n               ON ASCENDING KEY W-STORE"},
      {"S(11,4,PAC,A,17,5,PAC,D,1,8,C,D)",
       "ON ASCENDING KEY W-DATE\n               ON DESCENDING KEY W-QTY W-KEYCODE"},
  };
  for (const auto& c : cases) {
    dir.Write("sort.cob", CobolSalesSort(c.cobol_keys));
    ASSERT_TRUE(Shell("cobc -x -o sortsales sort.cob && ./sortsales")) << c.cobol_keys;
    const auto r =
        RunProgram("sortcall", {"in.bin", "out", std::string(c.command) + " FILETYPE(FIX,27)"});
    EXPECT_EQ(r.out, Lines(379, 0));
    EXPECT_TRUE(ReadFile("out") == ReadFile("ref")) << c.command;
  }
}

TEST(RealFiles, LengthPrefixedRecordsAreReadAsMV) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("python3");
  TempDir dir;
  const std::string stores = Real("cobol/DTAR1000_Store_file_std.bin");
  const std::string customers = Real("cobol/ZOS.FCUSTDAT_150.vb.bin");
  // The length word at the record start counts the whole record, most significant byte
  // first: a copy gives the file back unchanged.
  for (const auto& [file, count] : {std::pair{stores, 147L}, std::pair{customers, 150L}}) {
    const auto r = RunProgram("sortcall", {file, "out", "FILETYPE(MV)"});
    EXPECT_EQ(r.out, Lines(count, 0)) << file;
    EXPECT_TRUE(ReadFile("out") == ReadFile(file)) << file;
  }
  const struct {
    std::string file;
    std::string command;
    std::string peer;
  } cases[] = {
      // Store and region numbers: signed binary words after the 4-byte descriptor.
      {stores, "S(5,2,FI,D)", "5,2,FI,D"},
      {stores, "S(7,2,FI,A,5,2,FI,D)", "7,2,FI,A 5,2,FI,D"},
      {stores, "S(9,50,C,A)", "9,50,CHA,A"},
      // Customer numbers in zoned decimal, names, records of 62 to 187 bytes.
      {customers, "S(5,6,ZON,D)", "5,6,ZON,D"},
      {customers, "S(11,20,C,A,5,6,ZON,D)", "11,20,CHA,A 5,6,ZON,D"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(
        Shell(Peer("records_peer.py") + " sort rdw " + ShellQuote(c.file) + " ref " + c.peer));
    const auto r = RunProgram("sortcall", {c.file, "out", c.command + " FILETYPE(MV)"}, "", kTiny);
    EXPECT_EQ(r.out, Lines(c.file == stores ? 147 : 150, 0)) << c.command;
    EXPECT_TRUE(ReadFile("out") == ReadFile("ref")) << c.command;
  }
  EXPECT_EQ(dir.Listing(), "out ref ");
}

TEST(RealFiles, FixedPositionTextLines) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("grep sort");
  TempDir dir;
  dir.Write("po", ReadFile(Real("cobol/Ams_PODownload_20041231.txt")));
  const struct {
    const char* command;
    const char* reference;  // the same job by grep and sort on the whole line as field 1
  } cases[] = {
      {"S(1,2,C,A)", "LC_ALL=C sort -s -t'|' -k1.1,1.2 po"},
      // Product lines by pack cost (13 digits, implied decimals), dearest first.
      {"S(12,13,JN,D) INCL(1,2,C,EQ,\"D1\")",
       "grep -a '^D1' po | LC_ALL=C sort -s -r -t'|' -k1.12,1.24"},
      {"S(3,5,NUM,D) OMIT(1,2,C,NE,\"H1\")",
       "grep -a '^H1' po | LC_ALL=C sort -s -r -t'|' -k1.3,1.7"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Shell(std::string(c.reference) + " > ref"));
    const auto r = RunProgram("sortcall", {"po", "out", c.command}, "", kTiny);
    EXPECT_EQ(r.out, Lines(CountLines(ReadFile("ref")), 0)) << c.command;
    EXPECT_TRUE(ReadFile("out") == ReadFile("ref")) << c.command;
  }
  // The lines differ in length, so they are no FTX records: 325 and no output.
  std::filesystem::remove(dir.path() / "out");
  const auto r = RunProgram("sortcall", {"po", "out", "S(1,2,C,A) FILETYPE(FTX)"});
  EXPECT_EQ(r.out, Lines(0, 325));
  EXPECT_EQ(dir.Listing(), "po ref ");
}

TEST(RealFiles, ErrorsAUserMeets) {
  REQUIRE_REAL_FILES();
  TempDir dir;
  // The smallest real list: it fits in memory, so that no job below has made work files
  // by the time it fails (a job that fails after writing some leaves them).
  const std::string input = ReadFile(Real("active/inn2-2.7.1.examples.active"));
  dir.Write("active", input);
  std::filesystem::create_directory(dir.path() / "d");
  const struct {
    const char* input;
    const char* output;
    std::string command;
    long status;
  } cases[] = {
      {"missing", "active.s", kActiveCall, 214},
      {"active", "nowhere/active.s", kActiveCall, 210},
      {"active", "d", kActiveCall, 210},

      // Slips in the reconciliation's command text.
      {"active", "active.s", "S(#1,C,A) DEL(32) FILETYPE(GP,10,26)", 10041},
      {"active", "active.s", "S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26)) APOST OM(#1,C,CO ' ' OR",
       10012},
      {"active", "active.s", "S(#1,C,A) DEL(32) FILETYPE(GP,(10),(26)) OUTREC(#1,',A',CRLF)", 202},
      {"active", "active.s", "S(#1,C,A) DEL 32", 10005},
      {"active", "active.s", "S(#1,C,A) M(#1,C,A)", 11019},
  };
  for (const auto& c : cases) {
    const auto r = RunProgram("sortcall", {c.input, c.output, c.command});
    EXPECT_EQ(r.out, Lines(0, c.status)) << c.output << " / " << c.command;
    EXPECT_EQ(r.exit_code, 1) << c.command;
  }
  // The biggest list read as TXT: its lines end in LF alone, so the whole file would be one
  // record, larger than any piece of memory.
  const std::string big = ReadFile(Real("active/pugleaf-merged.active.2025-06"));
  dir.Write("big", big);
  const auto r = RunProgram("sortcall", {"big", "big.s", "S(#1,C,A)"});
  EXPECT_EQ(r.out, Lines(0, 245));
  EXPECT_EQ(dir.Listing(), "active big d ") << "a failed job leaves nothing behind";
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "d"));
  EXPECT_TRUE(ReadFile("active") == input);
  EXPECT_TRUE(ReadFile("big") == big);
}

// SUM over packed fields: each group of one key code becomes its first record holding the
// group's totals, compared with the peer's decimal sums.
TEST(RealFiles, SummaryFieldsTotalPackedQuantitiesAndPrices) {
  REQUIRE_REAL_FILES();
  REQUIRE_TOOLS("python3");
  TempDir dir;
  const std::string sales = Real("cobol/DTAR020.bin");
  // One record per key code holding the group's total quantity and total price.
  ASSERT_TRUE(Shell(Peer("records_peer.py") + " sort 27 " + ShellQuote(sales) +
                    " ref 1,8,CHA,A total 17,5 22,6"));
  const auto r =
      RunProgram("sortcall", {sales, "out", "S(1,8,C,A) SUM(17,5,PAC,22,6,PAC) FILETYPE(FIX,27)"});
  EXPECT_EQ(r.out, Lines(283, 0));
  EXPECT_TRUE(ReadFile("out") == ReadFile("ref"));
}

}  // namespace
