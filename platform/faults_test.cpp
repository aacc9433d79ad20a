// Tests of the fault plan: the text form read from the environment, which call of a
// service a fault hits, and the call log that tells which calls a run made.
#include "platform/faults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(FaultPlan, ParsesTheTextFormAndRefusesMalformedTexts) {
  const struct {
    std::string_view text;
    bool ok;
  } cases[] = {
      {"", true},
      {"  ", true},
      {"read:3:30", true},
      {"write:2:0:10", true},
      {"write:2:29:-", true},
      {"open:1+:4, close:2:6", true},
      {"emsalloc:1:135", true},
      {"read:0:30", false},  // calls count from 1
      {"read::30", false},
      {"read:1", false},
      {"read:1:30:4:5", false},
      {"Read:1:30", false},  // service names are lower case
      {":1:30", false},
      {"read:x:30", false},
      {"read:1:70000", false},  // not a 16-bit error
      {"read:1:30:", false},
      {"read:1:30:-1", false},
      {"read:1:30,", false},  // a trailing comma
      {",read:1:30", false},
      {"read:1+1:30", false},
  };
  for (const auto& c : cases) {
    FaultPlan plan;
    EXPECT_EQ(plan.Parse(c.text), c.ok) << "'" << c.text << "'";
  }
}

TEST(FaultPlan, ParsedFieldsReachTheCallTheyName) {
  FaultPlan plan;
  ASSERT_TRUE(plan.Parse("write:2:0:10, open:3+:4,read:1:30:-"));
  EXPECT_EQ(plan.Hit("write"), nullptr);
  const Fault* w = plan.Hit("write");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->error, 0);
  EXPECT_EQ(w->short_count, 10);
  EXPECT_EQ(plan.Hit("write"), nullptr);
  const Fault* r = plan.Hit("read");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->error, 30);
  EXPECT_EQ(r->short_count, -1);
  // "3+" fails the third call and every one after it; other services count apart.
  std::vector<bool> hits;
  for (int call = 1; call <= 5; ++call) hits.push_back(plan.Hit("open") != nullptr);
  EXPECT_EQ(hits, (std::vector<bool>{false, false, true, true, true}));
  EXPECT_EQ(plan.Hit("close"), nullptr);
}

TEST(FaultPlan, AMalformedTextAddsNothingAndClearStartsTheCountsAgain) {
  FaultPlan plan;
  EXPECT_FALSE(plan.Parse("read:1:30,bad"));
  EXPECT_EQ(plan.Hit("read"), nullptr) << "the valid part of a refused text is not kept";
  plan.Add({"read", 2, 5, -1, false});
  EXPECT_NE(plan.Hit("read"), nullptr) << "the second call since the plan started";
  plan.Clear();
  plan.Add({"read", 2, 5, -1, false});
  EXPECT_EQ(plan.Hit("read"), nullptr);
  EXPECT_NE(plan.Hit("read"), nullptr);
  EXPECT_EQ(plan.Hit("read"), nullptr);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FaultPlan, TheCallLogListsEveryCallAndMarksTheOnesMadeToFail) {
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / "faults_test_call.log";
  {
    FaultPlan plan;
    ASSERT_TRUE(plan.Parse("write:2:0:10,open:2+:4"));
    ASSERT_TRUE(plan.StartLog(path.string()));
    for (const char* service : {"write", "open", "write", "open", "write", "open"}) {
      (void)plan.Hit(service);
    }
    // A call made to fail is in the file at once, before the plan ends.
    EXPECT_NE(ReadAll(path).find("write 2 fault\n"), std::string::npos);
  }
  EXPECT_EQ(ReadAll(path), "write 1\nopen 1\nwrite 2 fault\nopen 2 fault\nwrite 3\nopen 3 fault\n");
  {
    // A new log starts empty; a plan without faults logs its calls all the same.
    FaultPlan plan;
    ASSERT_TRUE(plan.StartLog(path.string()));
    (void)plan.Hit("findfirst");
  }
  EXPECT_EQ(ReadAll(path), "findfirst 1\n");
  std::filesystem::remove(path);
  FaultPlan plan;
  EXPECT_FALSE(plan.StartLog((path / "no" / "such" / "dir").string()));
}

}  // namespace
}  // namespace platform
