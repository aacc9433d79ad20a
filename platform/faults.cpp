// The fault plan: counts the calls of every named service and tells a service when its
// call is the one a test (or NGLIST_FAULTS) wants to fail or to come up short; the call log
// (NGLIST_FAULTS_LOG) writes down each call and whether it was made to fail.
#include "platform/faults.h"

#include <charconv>

namespace platform {

namespace {

// The whole text must be decimal digits: from_chars takes no leading space or sign for an unsigned
// value, and the end check refuses leftovers, so "1+1" and "-1" both fail. *value may already be
// overwritten when the result is false because of max.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t* value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && *value <= max;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One item "service:nth:error[:short]".
bool ParseFault(std::string_view item, Fault* fault) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t colon = item.find(':');
    // Without a colon, substr takes all that is left. Empty fields are kept, so "read:1:30:" gives
    // four fields and fails on the empty last one.
    fields.push_back(item.substr(0, colon));
    if (colon == std::string_view::npos) break;
    item.remove_prefix(colon + 1);
  }
  if (fields.size() < 3 || fields.size() > 4) return false;
  const size_t count = fields.size();
  const std::string_view service = fields[0];
  if (service.empty()) return false;
  for (char c : service) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  fault->service = std::string(service);
  std::string_view nth = fields[1];
  fault->repeat = !nth.empty() && nth.back() == '+';
  // "3+" becomes 3 with repeat set; a lone "+" leaves an empty text, which ParseNumber refuses.
  if (fault->repeat) nth.remove_suffix(1);
  uint64_t value = 0;
  if (!ParseNumber(nth, UINT32_MAX, &value) || value == 0) return false;
  fault->nth = static_cast<uint32_t>(value);
  if (!ParseNumber(fields[2], UINT16_MAX, &value)) return false;
  fault->error = static_cast<uint16_t>(value);
  fault->short_count = -1;
  if (count == 4 && fields[3] != "-") {
    if (!ParseNumber(fields[3], INT32_MAX, &value)) return false;
    fault->short_count = static_cast<int32_t>(value);
  }
  return true;
}

}  // namespace

void FaultPlan::Add(Fault f) { faults_.push_back(std::move(f)); }

// Forgets the counts too, so the next call of a service is its first again; a running log stays
// open.
void FaultPlan::Clear() {
  faults_.clear();
  calls_.clear();
}

// Faults gather in a local list and join the plan only once every item has parsed, so a refused
// text leaves the plan unchanged.
bool FaultPlan::Parse(std::string_view text) {
  std::vector<Fault> parsed;
  text = Trim(text);
  while (!text.empty()) {
    const size_t comma = text.find(',');
    Fault fault;
    if (!ParseFault(Trim(text.substr(0, comma)), &fault)) return false;
    parsed.push_back(std::move(fault));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (Trim(text).empty()) return false;  // a trailing comma
  }
  for (Fault& f : parsed) faults_.push_back(std::move(f));
  return true;
}

// Calls count even when no fault names the service. The result points into faults_, so it holds
// only until Add, Parse or Clear changes that list.
const Fault* FaultPlan::Hit(std::string_view service) {
  uint32_t count = 0;
  for (auto& [name, calls] : calls_) {
    if (name == service) {
      count = ++calls;
      break;
    }
  }
  if (count == 0) {
    calls_.emplace_back(std::string(service), 1);
    count = 1;
  }
  const Fault* fired = nullptr;
  for (const Fault& f : faults_) {
    // The first match in the order added wins. With nth 3, call 3 fires; with repeat, calls 4 and
    // 5 do too.
    if (f.service == service && (count == f.nth || (f.repeat && count > f.nth))) {
      fired = &f;
      break;
    }
  }
  if (log_ != nullptr) {
    std::fprintf(log_.get(), "%.*s %u%s\n", static_cast<int>(service.size()), service.data(), count,
                 fired != nullptr ? " fault" : "");
    if (fired != nullptr) std::fflush(log_.get());
  }
  return fired;
}

bool FaultPlan::StartLog(const std::string& path) {
  // Replacing the pointer closes an earlier log, even when the new file cannot be opened; logging
  // is then off.
  log_.reset(std::fopen(path.c_str(), "w"));
  return log_ != nullptr;
}

}  // namespace platform
