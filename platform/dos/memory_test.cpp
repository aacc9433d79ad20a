// DOS memory blocks: the largest-block query, the segment space, freeing, addresses inside a
// block, and faults of the fault plan.
#include "platform/dos/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dos/dos.h"

namespace platform {
namespace {

// No grant reaches this size, as the segment space holds 63,487 paragraphs, so the request fails
// and leaves the grantable size in `largest`; only grant_impossible turns it into a grant.
constexpr uint16_t kQuery = 65535;
constexpr uint32_t kSegmentSpace = 0x10000 - 0x801;  // paragraphs above 0x800

TEST(DosMemory, SizeQueryFailsAndTellsTheLargestBlock) {
  struct Case {
    uint32_t free;
    uint16_t largest;
  };
  // The smaller of free memory and largest gap decides: 0xF000 is 61,440 and fits the space whole,
  // while 65,534 is cut to 63,487.
  const Case cases[] = {{0, 0},
                        {10, 10},
                        {600, 600},
                        {6250, 6250},
                        {0xF000, 0xF000},
                        {kSegmentSpace, kSegmentSpace},
                        // More than the segment space holds cannot be offered as one block.
                        {65534, kSegmentSpace}};
  for (const Case& c : cases) {
    FaultPlan faults;
    DosMemory memory({c.free, false}, &faults);
    // `largest` starts at 1 so that the row with nothing free passes only if Allocate really
    // writes the 0.
    uint16_t segment = 0, largest = 1;
    EXPECT_EQ(memory.Allocate(kQuery, &segment, &largest), DosError::kInsufficientMemory)
        << "free " << c.free;
    EXPECT_EQ(largest, c.largest) << "free " << c.free;
    // With nothing free even a request for 0 paragraphs fails, because such a block still takes
    // one paragraph of the space.
    if (c.largest == 0) continue;
    // The largest block is really granted, and lies wholly in the 16-bit segment space.
    ASSERT_EQ(memory.Allocate(largest, &segment, &largest), DosError::kNone) << "free " << c.free;
    EXPECT_GT(segment, 0x800);
    // The end may be exactly 0x10000, as in 0x801 + 63,487, so the sum needs more than 16 bits.
    EXPECT_LE(uint32_t{segment} + c.largest, 0x10000u);
    // In the last row 2,047 paragraphs are still free here, but no gap is left in the segment
    // space, so the answer is 0 all the same.
    EXPECT_EQ(memory.Allocate(1, &segment, &largest), DosError::kInsufficientMemory);
    EXPECT_EQ(largest, 0);
  }
}

TEST(DosMemory, ImpossibleGrantOnlyWhenAsked) {
  FaultPlan faults;
  DosMemory memory({1000, true}, &faults);
  uint16_t segment = 0, largest = 0;
  // The call reports success, yet the block gets only the 1,000 paragraphs that are left.
  ASSERT_EQ(memory.Allocate(kQuery, &segment, &largest), DosError::kNone);
  // The block must go back first; while it holds all 1,000 paragraphs, the next call would report
  // 0 as the largest.
  EXPECT_EQ(memory.Free(segment), DosError::kNone);
  // An ordinary request beyond the free memory still fails.
  EXPECT_EQ(memory.Allocate(1001, &segment, &largest), DosError::kInsufficientMemory);
  EXPECT_EQ(largest, 1000);
}

TEST(DosMemory, BlocksAreDistinctAndFreedMemoryIsReused) {
  FaultPlan faults;
  DosMemory memory({3000, false}, &faults);
  uint16_t a = 0, b = 0, c = 0, largest = 0;
  ASSERT_EQ(memory.Allocate(1000, &a, &largest), DosError::kNone);
  ASSERT_EQ(memory.Allocate(1000, &b, &largest), DosError::kNone);
  ASSERT_EQ(memory.Allocate(1000, &c, &largest), DosError::kNone);
  for (uint16_t s : {a, b, c}) EXPECT_GT(s, 0x800);
  // Either order is accepted for each pair, so the checks hold wherever the allocator places the
  // blocks.
  EXPECT_TRUE(a + 1000 <= b || b + 1000 <= a);
  EXPECT_TRUE(b + 1000 <= c || c + 1000 <= b);
  EXPECT_TRUE(a + 1000 <= c || c + 1000 <= a);
  uint16_t d = 0;
  EXPECT_EQ(memory.Allocate(1, &d, &largest), DosError::kInsufficientMemory);

  EXPECT_EQ(memory.Free(b), DosError::kNone);
  EXPECT_EQ(memory.Allocate(kQuery, &d, &largest), DosError::kInsufficientMemory);
  // The free amount sets this limit: 3,000 less the 2,000 of `a` and `c`. The gap behind `c` is
  // far larger.
  EXPECT_EQ(largest, 1000);
  ASSERT_EQ(memory.Allocate(1000, &d, &largest), DosError::kNone);

  // Less free memory set later limits the next request.
  EXPECT_EQ(memory.Free(d), DosError::kNone);
  // Allocate reads the configuration on each call, so the change counts at once: 2,500 less the
  // 2,000 still taken leaves 500.
  memory.config().free_paragraphs = 2500;
  EXPECT_EQ(memory.Allocate(kQuery, &d, &largest), DosError::kInsufficientMemory);
  EXPECT_EQ(largest, 500);
}

TEST(DosMemory, FreeOfNoBlockIsError9) {
  FaultPlan faults;
  DosMemory memory({2000, false}, &faults);
  uint16_t segment = 0, largest = 0;
  ASSERT_EQ(memory.Allocate(100, &segment, &largest), DosError::kNone);
  // Free matches a block's first segment only, whereas Address accepts any paragraph inside it.
  EXPECT_EQ(memory.Free(static_cast<uint16_t>(segment + 1)), DosError::kInvalidBlock)
      << "a paragraph inside a block is no block";
  EXPECT_EQ(memory.Free(0x0100), DosError::kInvalidBlock);
  EXPECT_EQ(memory.Free(segment), DosError::kNone);
  EXPECT_EQ(memory.Free(segment), DosError::kInvalidBlock) << "freed twice";
  EXPECT_EQ(memory.Address(segment), nullptr) << "a freed block has no address";
}

TEST(DosMemory, SegmentArithmeticReachesTheSameBlock) {
  FaultPlan faults;
  DosMemory memory({0xF000, false}, &faults);
  uint16_t small = 0, big = 0, largest = 0;
  ASSERT_EQ(memory.Allocate(3, &small, &largest), DosError::kNone);
  ASSERT_EQ(memory.Allocate(0xE000, &big, &largest), DosError::kNone);
  uint8_t* base = memory.Address(big);
  ASSERT_NE(base, nullptr);
  std::memset(base, 0xA5, size_t{0xE000} * 16);  // the whole block is real memory

  // 0xDFFF is the last paragraph of the block; one more is outside, as checked at the end of the
  // test.
  for (uint32_t n : {1u, 0x1000u, 0xDFFFu}) {
    uint8_t* p = memory.Address(static_cast<uint16_t>(big + n));
    ASSERT_EQ(p, base + n * 16) << "paragraph " << n;
    p[0] = static_cast<uint8_t>(n);
    p[15] = 0x5A;
    EXPECT_EQ(base[n * 16], static_cast<uint8_t>(n));
    EXPECT_EQ(base[n * 16 + 15], 0x5A);
  }
  // The small block keeps its own bytes.
  uint8_t* other = memory.Address(small);
  ASSERT_NE(other, nullptr);
  other[0] = 1;
  EXPECT_EQ(memory.Address(static_cast<uint16_t>(small + 2)), other + 32);
  // The loop starts at paragraph 1, so byte 0 still has the fill value unless the write to the
  // small block reached it.
  EXPECT_EQ(base[0], 0xA5);

  EXPECT_EQ(memory.Address(0x0800), nullptr);
  EXPECT_EQ(memory.Address(static_cast<uint16_t>(big + 0xE000)), nullptr) << "past the last block";
}

TEST(DosMemory, AllocAndFreeAreFaultPoints) {
  FaultPlan faults;
  ASSERT_TRUE(faults.Parse("alloc:2:8,free:1:7"));
  DosMemory memory({5000, false}, &faults);
  uint16_t segment = 0, largest = 0;
  // The query uses up the first "alloc" hit although it fails anyway, because Allocate asks the
  // fault plan before it compares sizes.
  EXPECT_EQ(memory.Allocate(kQuery, &segment, &largest), DosError::kInsufficientMemory);
  EXPECT_EQ(largest, 5000);
  // The request that follows the query is the one made to fail; the block is not taken.
  EXPECT_EQ(memory.Allocate(3500, &segment, &largest), DosError::kInsufficientMemory);
  ASSERT_EQ(memory.Allocate(3500, &segment, &largest), DosError::kNone);
  // The plan's own code comes back unchanged, and Free returns before it looks for the block.
  EXPECT_EQ(memory.Free(segment), 7);
  EXPECT_NE(memory.Address(segment), nullptr) << "a failed free keeps the block";
  EXPECT_EQ(memory.Free(segment), DosError::kNone);
  EXPECT_EQ(memory.Allocate(kQuery, &segment, &largest), DosError::kInsufficientMemory);
  // All 5,000 are free again, so neither the faulted request nor the freed block still counts as
  // taken.
  EXPECT_EQ(largest, 5000);
}

}  // namespace
}  // namespace platform
