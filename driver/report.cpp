// The report rewrites: each result list becomes a titled, column-aligned report under the same
// name. The list is deleted first, then the new report renamed into its place.
#include <string>
#include <string_view>

#include "driver/reconcile.h"
#include "driver/runtime/files.h"
#include "driver/runtime/printer.h"
#include "driver/runtime/run_error.h"
#include "driver/runtime/text_input.h"

namespace driver {

namespace {

constexpr int kTitleColumn = 30;
constexpr int kConferenceColumn = 65;

struct Report {
  std::string_view list;       // the list written by the engine
  std::string_view rewritten;  // the new report, renamed to the list's name at the end
  std::string_view title;
  bool with_conference;  // a "Conference #" column (the list has three fields)
};

void Rewrite(platform::Dos& dos, const Report& r) {
  TextInputFile list(dos, r.list);
  TextOutputFile report(dos, r.rewritten);
  report.MoveToColumn(kTitleColumn);
  report.Print(r.title);
  report.EndLine();
  report.EndLine();
  report.Print("Newsgroup");
  if (r.with_conference) {
    report.MoveToColumn(kConferenceColumn);
    report.Print("Conference #");
  }
  report.EndLine();
  report.EndLine();
  std::string name, marker, conference;  // their room serves every line
  const int fields = r.with_conference ? 3 : 2;
  std::string_view plain[3];
  try {
    while (!list.AtEnd()) {
      // A plain line in one step; any other field by field.
      if (list.TakePlainLine(plain, fields)) {
        report.Print(plain[0]);
        if (r.with_conference) {
          report.MoveToColumn(kConferenceColumn);
          report.Print(plain[2]);
        }
        report.EndLine();
        continue;
      }
      list.ReadField(&name);
      list.ReadField(&marker);  // G or A, not written
      report.Print(name);
      if (r.with_conference) {
        list.ReadField(&conference);
        report.MoveToColumn(kConferenceColumn);
        report.Print(conference);
      }
      report.EndLine();
    }
  } catch (const RunError&) {
    // A list that cannot be read leaves no report begun from it: the list is read as the
    // report is written, and the rewrite stops with the list as it was.
    if (list.ReadFailed()) report.Discard();
    throw;
  }
  list.Close();
  report.Close();
  Kill(dos, r.list);
  NameAs(dos, r.rewritten, r.list);
}

}  // namespace

void RewriteConfiguredUnprovided(platform::Dos& dos) {
  Rewrite(dos, {"CUS.LST", "CUSO.LST", "Newsgroups Configured but Unprovided", true});
}

void RewriteProvidedUncarried(platform::Dos& dos) {
  Rewrite(dos, {"AUC.LST", "AUCO.LST", "Newsgroups Provided but Uncarried", false});
}

}  // namespace driver
