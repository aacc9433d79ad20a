// The report rewrites: each result list becomes a titled, column-aligned report under the same
// name. The list is deleted first, then the new report renamed into its place.
#include <string>

#include "driver/reconcile.h"
#include "driver/runtime/files.h"
#include "driver/runtime/printer.h"
#include "driver/runtime/text_input.h"

namespace driver {

namespace {
constexpr int kTitleColumn = 30;
constexpr int kConferenceColumn = 65;
}  // namespace

void RewriteConfiguredUnprovided(platform::Dos& dos) {
  TextInputFile list(dos, "CUS.LST");
  TextOutputFile report(dos, "CUSO.LST");
  report.MoveToColumn(kTitleColumn);
  report.Print("Newsgroups Configured but Unprovided");
  report.EndLine();
  report.EndLine();
  report.Print("Newsgroup");
  report.MoveToColumn(kConferenceColumn);
  report.Print("Conference #");
  report.EndLine();
  report.EndLine();
  while (!list.AtEnd()) {
    std::string name = list.ReadField();
    std::string marker = list.ReadField();
    std::string conference = list.ReadField();
    report.Print(name);
    report.MoveToColumn(kConferenceColumn);
    report.Print(conference);
    report.EndLine();
  }
  list.Close();
  report.Close();
  Kill(dos, "CUS.LST");
  NameAs(dos, "CUSO.LST", "CUS.LST");
}

void RewriteProvidedUncarried(platform::Dos& dos) {
  TextInputFile list(dos, "AUC.LST");
  TextOutputFile report(dos, "AUCO.LST");
  report.MoveToColumn(kTitleColumn);
  report.Print("Newsgroups Provided but Uncarried");
  report.EndLine();
  report.EndLine();
  report.Print("Newsgroup");
  report.EndLine();
  report.EndLine();
  while (!list.AtEnd()) {
    std::string name = list.ReadField();
    std::string marker = list.ReadField();
    report.Print(name);
    report.EndLine();
  }
  list.Close();
  report.Close();
  Kill(dos, "AUC.LST");
  NameAs(dos, "AUCO.LST", "AUC.LST");
}

}  // namespace driver
