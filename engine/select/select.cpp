// Selection: evaluates the postfix condition list on each record of a memory load and keeps
// the records INCL selects (or OMIT does not), moving their table rows together in input
// order. Records stay where they were read; only table rows move.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/memory/work_memory.h"
#include "engine/select/select.h"
#include "engine/services/services.h"
#include "engine/input/field_locate.h"
#include "engine/sort/compare.h"
#include "engine/state/work_area.h"
#include "platform/machine.h"

namespace engine {
namespace {

// Types of a fixed size: a test compares them on the field's width (the operand's bytes are
// as many as the field has), not on the number of characters written for the operand.
bool FixedWidth(DataType type) {
  switch (type) {
    case DataType::kBin:
    case DataType::kBr6:
    case DataType::kBr1:
    case DataType::kDp:
    case DataType::kDfp:
    case DataType::kE:
    case DataType::kInt:
    case DataType::kPac:
    case DataType::kSp:
    case DataType::kTs:
    case DataType::kWor:
    case DataType::kZon:
    case DataType::kFi:
    case DataType::kBda:
      return true;
    default:
      return false;
  }
}

uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// CO: the operand occurs somewhere in the field (ALP: letters without case). An empty operand
// is in every field; a field shorter than the operand holds none.
bool Contains(FieldView field, const uint8_t* operand, uint16_t n, bool fold) {
  if (n == 0) return true;
  if (field.length < n) return false;
  if (n == 1 && !fold) return std::memchr(field.data, operand[0], field.length) != nullptr;
  const uint8_t* last = field.data + (field.length - n);
  if (!fold) {
    for (const uint8_t* p = field.data; p <= last; ++p) {
      p = static_cast<const uint8_t*>(
          std::memchr(p, operand[0], static_cast<size_t>(last - p) + 1));
      if (p == nullptr) return false;
      if (std::memcmp(p, operand, n) == 0) return true;
    }
    return false;
  }
  for (const uint8_t* p = field.data; p <= last; ++p) {
    uint16_t i = 0;
    while (i < n && Upper(p[i]) == Upper(operand[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

// Field against operand: < 0 field smaller, 0 equal, > 0 field greater.
int CompareWithOperand(const SortSettings& s, const Condition& c, FieldView field) {
  if (!FixedWidth(c.type)) {
    return TypeCompare(s, c.type, field.data, field.length, c.operand.data(), c.operand_length);
  }
  // An empty field (a missing delimited field, or a position behind the record) is smaller
  // than any operand; it has no width to compare on.
  if (field.length == 0) return c.operand_length == 0 ? 0 : -1;
  const auto width = static_cast<uint16_t>(std::min<size_t>(field.length, kOperandSize));
  return TypeCompare(s, c.type, field.data, field.length, c.operand.data(), width);
}

bool TestHolds(const SortSettings& s, const Condition& c, FieldView field) {
  if (c.op == RelOp::kCo) {
    return Contains(field, c.operand.data(), c.operand_length, c.type == DataType::kAlp);
  }
  const int order = CompareWithOperand(s, c, field);
  switch (c.op) {
    case RelOp::kEq:
      return order == 0;
    case RelOp::kNe:
      return order != 0;
    case RelOp::kGt:
      return order > 0;
    case RelOp::kGe:
      return order >= 0;
    case RelOp::kLt:
      return order < 0;
    case RelOp::kLe:
      return order <= 0;
    case RelOp::kCo:
      break;
  }
  return false;
}

class Evaluator {
 public:
  explicit Evaluator(const SortSettings& s)
      : s_(s), lus_copy_(s.Has(FileType::kLus) && s.lus_format != 253) {}

  // The value of the list on one record. Every test is evaluated; connectors combine the two
  // values below them, strictly in list order.
  bool Evaluate(const uint8_t* record, uint16_t length) {
    size_t top = 0;
    // Tests one after another on the same field (the main road's three on field 1) locate
    // it once.
    const Condition* located = nullptr;
    FieldView field{};
    for (uint16_t i = 0; i < s_.condition_count; ++i) {
      const Condition& c = s_.conditions[i];
      if (c.kind == ConditionKind::kTest) {
        if (located == nullptr || c.start != located->start || c.length != located->length) {
          field = Locate(c, record, length);
          located = &c;
        }
        stack_[top++] = TestHolds(s_, c, field);
        continue;
      }
      const bool right = top > 0 ? stack_[--top] : false;
      const bool left = top > 0 ? stack_[--top] : false;
      stack_[top++] = c.kind == ConditionKind::kAnd ? (left && right) : (left || right);
    }
    return top > 0 ? stack_[top - 1] : true;
  }

 private:
  FieldView Locate(const Condition& c, const uint8_t* record, uint16_t length) {
    FieldView field = LocateField(s_, record, length, c.start, c.length);
    if (!lus_copy_) return field;
    // LUS fields are compared without their escape bytes.
    if (work_.size() < field.length) work_.resize(field.length);
    const uint16_t stored =
        UnescapeLusField(field, record + length, work_.data(), static_cast<uint16_t>(work_.size()));
    return FieldView{work_.data(), stored};
  }

  const SortSettings& s_;
  const bool lus_copy_;
  std::array<bool, kMaxConditions> stack_{};
  std::vector<uint8_t> work_;
};

// A load of at least twice this many records is evaluated in parts on the worker threads.
constexpr uint32_t kMinRecordsPerPart = 1024;

// Whether each record of the load stays, into stays[], evaluated in parts on the machine's
// worker threads, each part with an evaluator of its own, the records reached without the
// machine. The pages of expanded memory are then mapped as the evaluation in row order maps
// them, so that the calls to the memory manager are the same. False, with no page mapped,
// where the load is too small to share out or a record can only be reached by a mapping.
bool EvaluateOnWorkers(WorkArea& ctx, bool omit, std::vector<uint8_t>& stays) {
  const RecordTable& table = ctx.memory.table;
  const uint32_t n = table.count;
  if (ctx.machine == nullptr) return false;
  platform::Workers& workers = ctx.machine->workers();
  const uint32_t parts = std::min(workers.count(), n / kMinRecordsPerPart);
  if (parts < 2) return false;
  stays.resize(n);
  std::atomic<bool> unreached{false};
  workers.Run(parts, [&](unsigned p) {
    const auto from = static_cast<uint32_t>(uint64_t{n} * p / parts);
    const auto to = static_cast<uint32_t>(uint64_t{n} * (p + 1) / parts);
    Evaluator evaluator(ctx.settings);
    for (uint32_t k = from; k < to; ++k) {
      const uint8_t* record = RecordAddressUnmapped(ctx, table.ref[k]);
      if (record == nullptr) {
        unreached.store(true, std::memory_order_relaxed);
        return;
      }
      stays[k] = evaluator.Evaluate(record, table.length[k]) != omit;
    }
  });
  if (unreached.load(std::memory_order_relaxed)) return false;
  // A page is mapped where the window does not show it already, as ReachRecord maps it.
  const MappingWindow& window = ctx.memory.windows[0];
  for (uint32_t k = 0; k < n; ++k) {
    const RecordRef ref = table.ref[k];
    if (ref.base <= kLargestPageNumber && (ref.base != window.page || window.data == nullptr)) {
      (void)ReachRecord(ctx, ref, 0);
    }
  }
  return true;
}

}  // namespace

bool SelectsRecord(const SortSettings& settings, const uint8_t* record, uint16_t length) {
  Evaluator evaluator(settings);
  return evaluator.Evaluate(record, length) != settings.Given(Command::kOmit);
}

void SelectRecords(WorkArea& ctx) {
  ShowPhase(ctx, "SELECTING.");
  const bool omit = ctx.settings.Given(Command::kOmit);
  RecordTable& table = ctx.memory.table;
  std::vector<uint8_t> evaluated;
  const bool shared = EvaluateOnWorkers(ctx, omit, evaluated);
  Evaluator evaluator(ctx.settings);
  // Each record that stays moves to the first row not yet holding one that stays; rows are
  // only ever moved towards the front, after the record in them has been evaluated.
  uint32_t kept = 0;
  for (uint32_t k = 0; k < table.count; ++k) {
    const bool stays =
        shared ? evaluated[k] != 0
               : evaluator.Evaluate(ReachRecord(ctx, table.ref[k], 0), table.length[k]) != omit;
    if (table.selected != nullptr) table.selected[k] = stays ? 1 : 0;
    if (!stays) continue;
    if (kept != k) {
      table.ref[kept] = table.ref[k];
      table.length[kept] = table.length[k];
      if (table.rrn != nullptr) table.rrn[kept] = table.rrn[k];
      if (table.rba != nullptr) table.rba[kept] = table.rba[k];
      if (table.selected != nullptr) table.selected[kept] = 1;
    }
    ++kept;
  }
  table.count = kept;
}

}  // namespace engine
