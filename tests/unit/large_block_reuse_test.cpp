// SPDX-License-Identifier: GPL-3.0-or-later
// Large blocks freed while a LargeBlockReuse lives: handed out again, whole
// or in part, pieced into larger ones with their pages' contents, never
// across page kinds, from whichever thread freed them, and resting between
// scopes for the next; pages never touched are not kept. Contents written
// before a free and found after the next allocation show the pages were
// reused rather than mapped afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/large_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__)

constexpr Pages kBothKinds[] = {Pages::kOrdinary, Pages::kLarge};

char* allocate(std::size_t large_pages, Pages pages) {
  return static_cast<char*>(allocate_large_block(large_pages * kLargePage, pages));
}
void release(char* block, std::size_t large_pages, Pages pages) {
  free_large_block(block, large_pages * kLargePage, pages);
}

// Each large page of a block stamped with its own mark.
void stamp(char* block, std::size_t large_pages, uint64_t first) {
  for (std::size_t p = 0; p < large_pages; ++p) {
    const uint64_t mark = first + p;
    std::memcpy(block + p * kLargePage, &mark, sizeof mark);
  }
}
uint64_t mark_at(const char* block, std::size_t page) {
  uint64_t mark = 0;
  std::memcpy(&mark, block + page * kLargePage, sizeof mark);
  return mark;
}

bool mapped(char* block, std::size_t large_pages) {
  std::vector<unsigned char> resident(large_pages * kLargePage / 4096 + 1);
  return mincore(block, large_pages * kLargePage, resident.data()) == 0;
}

// Each test from nothing kept: what earlier ones left resting is unmapped.
class LargeBlocks : public ::testing::Test {
 protected:
  void SetUp() override { unmap_resting_blocks(); }
  void TearDown() override { unmap_resting_blocks(); }
};

TEST_F(LargeBlocks, AFreedBlockIsHandedOutAgainWithItsContents) {
  for (const Pages pages : kBothKinds) {
    const LargeBlockReuse reuse;
    char* block = allocate(2, pages);
    stamp(block, 2, 11);
    release(block, 2, pages);
    // Not a whole number of large pages: rounded up to the kept block.
    char* again = static_cast<char*>(allocate_large_block(2 * kLargePage - 100, pages));
    EXPECT_EQ(again, block);
    EXPECT_EQ(mark_at(again, 0), 11u);
    EXPECT_EQ(mark_at(again, 1), 12u);
    free_large_block(again, 2 * kLargePage - 100, pages);
  }
}

TEST_F(LargeBlocks, ASmallerBlockTakesTheHeadAndLeavesTheRestKept) {
  for (const Pages pages : kBothKinds) {
    const LargeBlockReuse reuse;
    char* block = allocate(3, pages);
    stamp(block, 3, 20);
    release(block, 3, pages);
    char* head = allocate(1, pages);
    char* rest = allocate(2, pages);
    EXPECT_EQ(head, block);
    EXPECT_EQ(rest, block + kLargePage);
    EXPECT_EQ(mark_at(rest, 0), 21u);
    EXPECT_EQ(mark_at(rest, 1), 22u);
    release(head, 1, pages);
    release(rest, 2, pages);
  }
}

TEST_F(LargeBlocks, ABlockLargerThanAnyKeptIsPiecedFromThemAndFreshPages) {
  for (const Pages pages : kBothKinds) {
    const LargeBlockReuse reuse;
    char* one = allocate(1, pages);
    char* two = allocate(2, pages);
    stamp(one, 1, 100);
    stamp(two, 2, 200);
    release(one, 1, pages);
    release(two, 2, pages);
    char* whole = allocate(5, pages);
    // The largest kept first, then the other, then a fresh page.
    EXPECT_EQ(mark_at(whole, 0), 200u);
    EXPECT_EQ(mark_at(whole, 1), 201u);
    EXPECT_EQ(mark_at(whole, 2), 100u);
    EXPECT_EQ(mark_at(whole, 3), 0u);
    EXPECT_EQ(mark_at(whole, 4), 0u);
    EXPECT_FALSE(mapped(one, 1));  // moved away, not left behind
    EXPECT_FALSE(mapped(two, 2));
    std::memset(whole, 7, 5 * kLargePage);  // every page there and writable
    release(whole, 5, pages);
  }
}

// A block is made of kept ones on its own kind of pages only; what it needs
// fresh, kept blocks of the other kind give back, so that they do not lie
// unused beside it.
TEST_F(LargeBlocks, KeptBlocksServeTheirOwnKindAndMakeWayForFreshOnes) {
  const LargeBlockReuse reuse;
  char* large = allocate(2, Pages::kLarge);
  char* ordinary = allocate(1, Pages::kOrdinary);
  stamp(large, 2, 300);
  stamp(ordinary, 1, 310);
  release(large, 2, Pages::kLarge);
  release(ordinary, 1, Pages::kOrdinary);
  char* again = allocate(1, Pages::kOrdinary);  // from its own kind: the other stays kept
  EXPECT_EQ(again, ordinary);
  EXPECT_TRUE(mapped(large, 2));
  char* fresh = allocate(1, Pages::kOrdinary);  // none of its kind left
  EXPECT_NE(fresh, large);
  EXPECT_EQ(mark_at(fresh, 0), 0u);
  EXPECT_FALSE(mapped(large, 2));
  release(again, 1, Pages::kOrdinary);
  release(fresh, 1, Pages::kOrdinary);
}

TEST_F(LargeBlocks, BlocksFreedOnAnotherThreadAreKept) {
  const LargeBlockReuse reuse;
  char* block = nullptr;
  std::thread([&] {
    block = allocate(2, Pages::kOrdinary);
    stamp(block, 2, 400);
    release(block, 2, Pages::kOrdinary);
  }).join();
  char* again = allocate(2, Pages::kOrdinary);
  EXPECT_EQ(again, block);
  EXPECT_EQ(mark_at(again, 1), 401u);
  release(again, 2, Pages::kOrdinary);
}

// Threads allocating and freeing at once never get overlapping blocks.
TEST_F(LargeBlocks, ThreadsAllocatingTogetherGetBlocksOfTheirOwn) {
  const LargeBlockReuse reuse;
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      for (int r = 0; r < kRounds; ++r) {
        const std::size_t pages = 1 + static_cast<std::size_t>((t + r) % 3);
        const Pages kind = r % 2 == 0 ? Pages::kOrdinary : Pages::kLarge;
        char* block = allocate(pages, kind);
        const uint64_t first = static_cast<uint64_t>(t) << 32 | static_cast<uint64_t>(r) << 8;
        stamp(block, pages, first);
        std::this_thread::yield();
        for (std::size_t p = 0; p < pages; ++p) faults[t] += mark_at(block, p) != first + p;
        release(block, pages, kind);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

// What the last scope kept rests, mapped, and the next scope's blocks are
// made of it; until then no block is, and unmapping it leaves nothing.
TEST_F(LargeBlocks, WhatTheLastScopeKeptRestsForTheNext) {
  char* block = nullptr;
  {
    const LargeBlockReuse outer;
    {
      const LargeBlockReuse inner;
      block = allocate(2, Pages::kLarge);
      stamp(block, 2, 500);
      release(block, 2, Pages::kLarge);
    }
    EXPECT_TRUE(mapped(block, 2));  // the outer scope still keeps it
  }
  EXPECT_TRUE(mapped(block, 2));  // resting
  char* between = allocate(2, Pages::kLarge);  // no scope: a block of its own
  EXPECT_NE(between, block);
  release(between, 2, Pages::kLarge);
  {
    const LargeBlockReuse next;
    char* again = allocate(2, Pages::kLarge);
    EXPECT_EQ(again, block);
    stamp(again, 2, 510);  // the system may have taken the pages back meanwhile
    release(again, 2, Pages::kLarge);
  }
  unmap_resting_blocks();
  EXPECT_FALSE(mapped(block, 2));
}

TEST_F(LargeBlocks, LargePagesPastTheLastTouchedOneAreNotKept) {
  const LargeBlockReuse reuse;
  char* block = allocate(4, Pages::kOrdinary);
  block[kLargePage + 5] = 1;  // in the second large page only
  release(block, 4, Pages::kOrdinary);
  EXPECT_TRUE(mapped(block, 2));
  EXPECT_FALSE(mapped(block + 2 * kLargePage, 1));
  EXPECT_FALSE(mapped(block + 3 * kLargePage, 1));
  char* untouched = allocate(1, Pages::kLarge);
  release(untouched, 1, Pages::kLarge);
  EXPECT_FALSE(mapped(untouched, 1));
}

TEST_F(LargeBlocks, OutsideAScopeAFreedBlockIsUnmapped) {
  char* block = allocate(2, Pages::kOrdinary);
  stamp(block, 2, 600);
  release(block, 2, Pages::kOrdinary);
  EXPECT_FALSE(mapped(block, 2));
}

#endif  // elsewhere nothing is kept

}  // namespace
