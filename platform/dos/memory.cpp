// DOS memory blocks over host memory: blocks are laid out in a 16-bit segment space above
// 0x800 (first fit, in segment order), each backed by host memory of its own size, so that a
// segment and the paragraphs after it inside the same block address real bytes.
#include "platform/dos/memory.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/dos/dos.h"

namespace platform {

namespace {

// The segment space handed out: from the first segment above 0x800 to the top of 16 bits, so
// that segment + size of every block fits in 16 bits. Free memory beyond that space (more than
// 63,487 paragraphs) cannot be offered.
constexpr uint32_t kFirstSegment = 0x0801;
constexpr uint32_t kEndSegment = 0x10000;
constexpr uint32_t kParagraph = 16;

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

struct Block {
  uint32_t segment = 0;
  uint32_t paragraphs = 0;  // as requested
  uint32_t span = 0;        // paragraphs taken in the segment space (a block of 0 takes 1)
  std::unique_ptr<uint8_t, FreeDeleter> data;
};

}  // namespace

struct DosMemory::Impl {
  FaultPlan* faults = nullptr;
  std::vector<Block> blocks;    // in segment order
  const Block* last = nullptr;  // the block of the last Address call

  uint32_t Taken() const {
    uint32_t taken = 0;
    for (const Block& b : blocks) taken += b.span;
    return taken;
  }

  // The largest gap of the segment space and where it starts.
  uint32_t LargestGap(uint32_t* where) const {
    uint32_t best = 0, best_at = kFirstSegment, at = kFirstSegment;
    for (const Block& b : blocks) {
      if (b.segment - at > best) best = b.segment - at, best_at = at;
      at = b.segment + b.span;
    }
    if (kEndSegment - at > best) best = kEndSegment - at, best_at = at;
    *where = best_at;
    return best;
  }

  // The first gap that holds `span` paragraphs; false when none does.
  bool FirstFit(uint32_t span, uint32_t* where, size_t* index) const {
    uint32_t at = kFirstSegment;
    for (size_t i = 0; i <= blocks.size(); ++i) {
      const uint32_t end = i < blocks.size() ? blocks[i].segment : kEndSegment;
      if (end - at >= span) {
        *where = at;
        *index = i;
        return true;
      }
      if (i < blocks.size()) at = blocks[i].segment + blocks[i].span;
    }
    return false;
  }
};

DosMemory::DosMemory(MemoryConfig config, FaultPlan* faults)
    : impl_(std::make_unique<Impl>()), config_(config) {
  impl_->faults = faults;
}

DosMemory::~DosMemory() = default;

uint16_t DosMemory::Allocate(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) {
  Impl& m = *impl_;
  // What can be granted: the free memory not yet taken, within the largest gap of the
  // segment space.
  const uint32_t taken = m.Taken();
  const uint32_t left = config_.free_paragraphs > taken ? config_.free_paragraphs - taken : 0;
  uint32_t gap_at = 0;
  const uint32_t grantable = std::min(left, m.LargestGap(&gap_at));
  *largest = static_cast<uint16_t>(std::min<uint32_t>(grantable, UINT16_MAX));

  // A fault without a DOS error (a short transfer, meaningless here) fails as lack of memory.
  if (m.faults != nullptr) {
    if (const Fault* f = m.faults->Hit("alloc")) {
      return f->error != 0 ? f->error : DosError::kInsufficientMemory;
    }
  }

  uint32_t want = paragraphs;
  if (want > grantable) {
    // A DOS that grants the impossible: the request is given all that is left.
    if (!(config_.grant_impossible && paragraphs == UINT16_MAX && grantable != 0)) {
      return DosError::kInsufficientMemory;
    }
    want = grantable;
  }
  const uint32_t span = std::max<uint32_t>(want, 1);
  if (span > left) return DosError::kInsufficientMemory;  // a block of 0 with nothing left
  uint32_t where = 0;
  size_t index = 0;
  if (!m.FirstFit(span, &where, &index)) return DosError::kInsufficientMemory;

  Block block;
  block.segment = where;
  block.paragraphs = want;
  block.span = span;
  block.data.reset(static_cast<uint8_t*>(std::calloc(span, kParagraph)));
  if (block.data == nullptr) return DosError::kInsufficientMemory;
  m.blocks.insert(m.blocks.begin() + static_cast<std::ptrdiff_t>(index), std::move(block));
  m.last = nullptr;
  *segment = static_cast<uint16_t>(where);
  return DosError::kNone;
}

uint16_t DosMemory::Free(uint16_t segment) {
  Impl& m = *impl_;
  if (m.faults != nullptr) {
    if (const Fault* f = m.faults->Hit("free")) {
      return f->error != 0 ? f->error : DosError::kInvalidBlock;
    }
  }
  for (auto it = m.blocks.begin(); it != m.blocks.end(); ++it) {
    if (it->segment == segment) {
      m.blocks.erase(it);
      m.last = nullptr;
      return DosError::kNone;
    }
  }
  return DosError::kInvalidBlock;
}

uint8_t* DosMemory::Address(uint16_t segment) {
  Impl& m = *impl_;
  auto inside = [segment](const Block& b) {
    return segment >= b.segment && segment < b.segment + b.paragraphs;
  };
  if (m.last == nullptr || !inside(*m.last)) {
    m.last = nullptr;
    for (const Block& b : m.blocks) {
      if (inside(b)) {
        m.last = &b;
        break;
      }
    }
    if (m.last == nullptr) return nullptr;
  }
  return m.last->data.get() + (segment - m.last->segment) * kParagraph;
}

}  // namespace platform
