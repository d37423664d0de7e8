// SPDX-License-Identifier: GPL-3.0-or-later
// Vectors left unset: large ones start on large-page boundaries, and every
// block, large or small, goes back the way it came (a block freed the
// other way fails under the sanitizer or unmaps memory still in use).
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/left_unset.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool on_large_page_boundary(const void* block) {
  return reinterpret_cast<std::uintptr_t>(block) % kLargePage == 0;
}

TEST(LeftUnset, LargeBlocksStartOnLargePageBoundaries) {
  struct Case {
    std::size_t bytes;
    bool large;
  };
  const Case cases[] = {{kLargePage - 8, false}, {kLargePage, true}, {3 * kMiB + 8, true}, {17 * kMiB, true}};
  for (const Case& c : cases) {
    UnsetVector<uint64_t> values(c.bytes / sizeof(uint64_t));
    if (c.large) {
      EXPECT_TRUE(on_large_page_boundary(values.data())) << c.bytes << " bytes";
    }
    values.front() = 1;
    values.back() = 2;
    EXPECT_EQ(values.front() + values.back(), 3u);
  }
}

TEST(LeftUnset, ContentsSurviveGrowingPastTheLargeSizeAndShrinkingBack) {
  const std::size_t small = kLargePage / sizeof(uint32_t) / 4;
  UnsetVector<uint32_t> values(small);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(i * 7);
  values.resize(small * 8);  // from an ordinary block to a large one
  EXPECT_TRUE(on_large_page_boundary(values.data()));
  values.resize(small);
  values.shrink_to_fit();  // and back
  ASSERT_EQ(values.size(), small);
  for (std::size_t i = 0; i < small; i += 4099) EXPECT_EQ(values[i], i * 7) << i;
  UnsetVector<uint32_t>().swap(values);
  EXPECT_EQ(values.capacity(), 0u);
}

}  // namespace
