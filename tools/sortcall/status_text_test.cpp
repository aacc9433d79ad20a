// The status line of sortcall covers every family of statuses.
#include "tools/sortcall/status_text.h"

#include <gtest/gtest.h>

namespace sortcall {
namespace {

// Neighbours check the order of the look-ups: 620 and 632 have their own text while 612 and 637
// get the computed one, and 10120 and 15255 stand in the same way against 11439. 10099 covers a
// command number without a word.
TEST(StatusText, EveryFamilyHasAMeaning) {
  const struct {
    uint16_t status;
    const char* text;
  } cases[] = {
      {0, ""},
      {201, "a command word that matches no command"},
      {211, "the output file is one of the input files"},
      {612, "the indexed-record manager returned status 12"},
      {620, "the indexed-record manager is not available"},
      {632, "the record file has an owner and the owner name given is not it"},
      {637, "the indexed-record manager returned status 37"},
      {10019, "wrong arguments of SORT"},
      {10041, "wrong arguments of FILE(GP/LGP)"},
      {10099, "wrong arguments of a command"},
      {11439, "two commands that cannot be combined (numbers 14 and 39)"},
      {10120, "TAG with more than one input file"},
      {15255, "SUM together with a duplicate command"},
  };
  // The status is added to the failure message because the loop does not show which row failed.
  for (const auto& c : cases) EXPECT_EQ(StatusText(c.status), c.text) << c.status;
}

}  // namespace
}  // namespace sortcall
