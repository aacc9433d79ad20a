// The report rewrites of the two result lists.
#include <gtest/gtest.h>

#include <memory>

#include "driver/reconcile.h"
#include "driver/runtime/run_error.h"
#include "platform/machine.h"
#include "tests/support/temp_dir.h"

namespace driver {
namespace {

using testing_support::TempDir;

// Checks the two report rewrites end to end: a test writes a result list into the temporary
// directory, runs the rewrite through the machine's DOS services and compares the file left under
// the same name byte for byte. Both expected headings are built here. The title follows 29 blanks
// because it starts in column 30, and "Newsgroup" plus 55 blanks fills 64 columns, so "Conference
// #" starts in column 65.
const std::string kCusHead = std::string(29, ' ') + "Newsgroups Configured but Unprovided\r\n\r\n" +
                             "Newsgroup" + std::string(55, ' ') + "Conference #\r\n\r\n";
const std::string kAucHead =
    std::string(29, ' ') + "Newsgroups Provided but Uncarried\r\n\r\nNewsgroup\r\n\r\n";

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() : machine_(platform::MachineConfig{}, std::make_unique<platform::MemoryConsole>()) {}
  platform::Dos& dos() { return machine_.dos(); }
  // Declared before the machine, so it is constructed first and destroyed last.
  TempDir dir_;
  platform::Machine machine_;
};

TEST_F(ReportTest, ConfiguredUnprovidedColumns) {
  // The names straddle the conference column: after 64 characters the next one already goes to
  // column 65, so no blank is written, while 65 characters overshoot it and push the number to a
  // new line behind 64 blanks.
  const std::string n64(64, 'a'), n65(65, 'b');
  dir_.Write("CUS.LST", "alt.test,G,12\r\n" + n64 + ",G,7\r\n" + n65 + ",G,8\r\n" +
                            "\"q.name\",G,\r\n" + "\x1a");
  RewriteConfiguredUnprovided(dos());
  EXPECT_EQ(dir_.Read("CUS.LST"), kCusHead + "alt.test" + std::string(56, ' ') + "12\r\n" + n64 +
                                      "7\r\n" + n65 + "\r\n" + std::string(64, ' ') + "8\r\n" +
                                      "q.name" + std::string(58, ' ') + "\r\n");
  EXPECT_FALSE(dir_.Exists("CUSO.LST"));
}

TEST_F(ReportTest, EmptyListsGiveTheHeadingLinesOnly) {
  // An empty list is at its end before the first field is read, so the row loop never runs.
  dir_.Write("CUS.LST", "");
  dir_.Write("AUC.LST", "");
  RewriteConfiguredUnprovided(dos());
  RewriteProvidedUncarried(dos());
  EXPECT_EQ(dir_.Read("CUS.LST"), kCusHead);
  EXPECT_EQ(dir_.Read("AUC.LST"), kAucHead);
  EXPECT_EQ(dir_.Listing(), "AUC.LST CUS.LST ");
}

TEST_F(ReportTest, ProvidedUncarriedOneNameALine) {
  dir_.Write("AUC.LST", "comp.lang.c,A\r\nalt.x,A\r\n");
  RewriteProvidedUncarried(dos());
  EXPECT_EQ(dir_.Read("AUC.LST"), kAucHead + "comp.lang.c\r\nalt.x\r\n");
}

TEST_F(ReportTest, MissingListAndShortLastLineStopTheRewrite) {
  // The list is opened before the new report is created, so a missing list leaves no CUSO.LST
  // behind.
  EXPECT_THROW(RewriteConfiguredUnprovided(dos()), RunError);
  EXPECT_FALSE(dir_.Exists("CUSO.LST"));
  // The second row ends after its marker, so reading its conference field throws. That happens
  // before the list is deleted, which is why it must survive unchanged.
  dir_.Write("CUS.LST", "alt.a,G,1\r\nalt.b,G\r\n");
  try {
    RewriteConfiguredUnprovided(dos());
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), RunMessage::kInputPastEnd);
  }
  EXPECT_EQ(dir_.Read("CUS.LST"), "alt.a,G,1\r\nalt.b,G\r\n");  // the list is kept
}

// A list is read block by block as its report is written: a list that cannot be read to its
// end stops the rewrite with the run time's message, leaves the list as it was and no report
// begun from it.
TEST(ReportReadFault, LeavesTheListAndNoReport) {
  TempDir dir;
  platform::MachineConfig config;
  config.faults = "read:2:5";  // the second block of the list
  platform::Machine machine(config, std::make_unique<platform::MemoryConsole>());
  std::string list;
  for (int i = 0; list.size() < 200000; ++i) list += "alt.group" + std::to_string(i) + ",G,7\r\n";
  dir.Write("CUS.LST", list);
  try {
    RewriteConfiguredUnprovided(machine.dos());
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), RunMessage::kPathFileAccess);
  }
  EXPECT_EQ(dir.Read("CUS.LST"), list);
  EXPECT_FALSE(dir.Exists("CUSO.LST"));
  EXPECT_EQ(dir.Listing(), "CUS.LST ");
}

// A long list gives the report line for line.
TEST_F(ReportTest, LongListsAreRewrittenWhole) {
  std::string list, report = kAucHead;
  for (int i = 0; list.size() < 300000; ++i) {
    const std::string name = "comp.group." + std::to_string(i * 7919 % 100003);
    list += name + ",A\r\n";
    report += name + "\r\n";
  }
  dir_.Write("AUC.LST", list);
  RewriteProvidedUncarried(dos());
  EXPECT_EQ(dir_.Read("AUC.LST"), report);
}

}  // namespace
}  // namespace driver
